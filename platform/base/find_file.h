// Folder listings by wildcard pattern.
#pragma once

#include "platform/base/types.h"

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// "folder/pattern" with '*' and '?' matched without regard to case ("*.*" matches every name, as
// on Windows); "." and ".." are listed like any entry; names sorted, "." and ".." first; names that
// do not fit cFileName are skipped. No match: ERROR_FILE_NOT_FOUND; missing folder:
// ERROR_PATH_NOT_FOUND. The handle is closed with FindClose.
HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
// ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

namespace platform {
// Windows wildcard match, '*' any run, '?' one character, letters without regard to case.
bool WildcardMatch(const char* pattern, const char* name);
}  // namespace platform
