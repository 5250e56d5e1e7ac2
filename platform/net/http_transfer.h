// One HTTP exchange of a request handle, carried out by libcurl.
#pragma once

#include "platform/base/types.h"
#include "platform/net/internet_objects.h"

namespace platform::net {

// Sends the request with its headers and body and keeps the whole answer in it. Answers
// ERROR_SUCCESS or the Win32 error of the failure (ERROR_INTERNET_*).
DWORD PerformRequest(Request& request, const std::string& body);

// The largest body kept in memory; a longer answer fails with ERROR_NOT_ENOUGH_MEMORY.
inline constexpr std::size_t kMaxBodyBytes = 256u * 1024 * 1024;

}  // namespace platform::net
