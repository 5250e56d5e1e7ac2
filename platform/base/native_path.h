// Where the system's 8-bit path texts meet the file system: the system writes 1252 texts with '/'
// (or '\', which is taken as '/'); the file system holds UTF-8.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace platform {

// A system path text as a file-system path.
std::string ToNativePath(const char* path);
// A file-system path as a system text (characters without a 1252 byte become '?').
std::string FromNativePath(const std::string& path);
// True when the path lies in the private temporary folder, where links are never followed.
bool IsInPrivateFolder(const std::string& native_path);
// The Win32 error for a path that could not be reached: ERROR_PATH_NOT_FOUND when its folder is
// missing, otherwise the error of errno.
DWORD PathError(const std::string& native_path, int err);
// Copies a text for the "answer the length" family (GetTempPathA ...): the length without the
// zero when it fits, otherwise the size needed with the zero (nothing written).
DWORD CopyTextOut(const std::string& text, LPSTR buffer, DWORD size);

}  // namespace platform
