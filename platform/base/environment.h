// The process environment, seen as 1252 texts (the environment itself holds UTF-8). Variable names
// match without regard to case when no exact match exists, as Windows programs expect.
#pragma once

#include <string>

#include "platform/base/types.h"

// Answers the length without zero; too small: the size needed with the zero (nothing written);
// missing: 0 and ERROR_ENVVAR_NOT_FOUND.
DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
// lpValue null removes the variable; a name with '=' or an empty name fails with
// ERROR_INVALID_PARAMETER.
BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);
// Replaces each %NAME% of a set variable by its value (unknown ones stay as written). Answers the
// size needed with the zero; the text is written only when it fits.
DWORD ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);

namespace platform {
// The value of a variable, if set (same lookup as GetEnvironmentVariableA).
bool FindEnvironmentVariable(const std::string& name, std::string* value);
}  // namespace platform
