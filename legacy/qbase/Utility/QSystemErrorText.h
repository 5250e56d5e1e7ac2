// The system's message text for a Win32 error, as FormatMessageA gives it from the system table
// (inserts ignored, the user's default language), line end included; "" when there is none.
#pragma once

#include <string>

#include "platform/base/types.h"

std::string QSystemErrorText(DWORD error);
