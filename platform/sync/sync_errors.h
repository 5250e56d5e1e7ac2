// Error codes and access rights the sync area answers that the base headers do not carry
// (values are the public Windows numbers), and the one place the area complains loudly.
#pragma once

#include "platform/base/access_rights.h"

#include "platform/base/errors.h"

#ifndef ERROR_BAD_LENGTH
#define ERROR_BAD_LENGTH 24L
#endif
#ifndef ERROR_TOO_MANY_POSTS
#define ERROR_TOO_MANY_POSTS 298L
#endif
#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444L
#endif

#define STILL_ACTIVE 259u

namespace platform {
// Writes one line to standard error about a call the substitute refuses or cannot honour.
void ComplainUnsupported(const char* function, const char* what);
}  // namespace platform
