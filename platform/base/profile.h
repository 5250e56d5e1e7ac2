// Profile ("ini") files: [sections] of key=value lines. Section and key names match without regard
// to case, the first match wins, blanks around a value and one pair of enclosing quotes are
// removed, lines starting with ';' are comments. A file name without a folder lives in the Windows
// folder (GetWindowsDirectoryA).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/types.h"

// lpAppName null lists the section names, lpKeyName null the keys of the section (each ended by a
// zero, the list by a second one; a list cut short answers nSize - 2). A missing file, section or
// key gives lpDefault (trailing blanks removed; null = ""); a missing file also sets
// ERROR_FILE_NOT_FOUND. A value cut short answers nSize - 1. Answers the count without the zero.
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);
// The value's leading decimal number (optionally signed); no digits give 0, no value nDefault.
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
// Sets a key (lpString), removes a key (lpString null) or a whole section (lpKeyName null); creates
// the file and section as needed; the file is replaced atomically. All three null: nothing to do.
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                LPCSTR lpFileName);

namespace platform {

// The entries of the first section of that name, in file order, each as GetPrivateProfileStringA
// reads it (blanks and one pair of quotes removed); nullopt when the file cannot be read. For
// callers that keep a section and look keys up themselves (key names compare without regard to
// case).
std::optional<std::vector<std::pair<std::string, std::string>>> ReadProfileSection(
    const char* file, const char* section);

}  // namespace platform
