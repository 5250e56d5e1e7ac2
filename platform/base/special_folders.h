// Special folders, the temporary folder and temporary files. Every folder maps into the sandbox
// root (or the XDG folders without one) and is created on first use, as Windows always has them.
#pragma once

#include "platform/base/types.h"

#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYMUSIC 0x000D
#define CSIDL_MYVIDEO 0x000E
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// The CSIDL_ folders above (with CSIDL_FLAG_CREATE / DONT_VERIFY) into MAX_PATH characters; another
// folder: E_INVALIDARG; a path that does not fit: HRESULT of ERROR_FILENAME_EXCED_RANGE and "".
HRESULT SHGetFolderPathA(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPSTR pszPath);
// The same folders; FALSE (with the last error) where SHGetFolderPathA fails.
BOOL SHGetSpecialFolderPathA(HWND hwndOwner, LPSTR lpszPath, int csidl, BOOL fCreate);
// The private temporary folder with a trailing '/'. Answers the length without zero, or the size
// needed with the zero when the buffer is too small; 0 with ERROR_ACCESS_DENIED when the folder
// cannot be made safe.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
// "<path>/<first 3 characters of prefix><hex unique>.tmp" into MAX_PATH characters. uUnique 0:
// a free number is chosen and the file created exclusively (0600, links not followed); otherwise
// only the name is made. Missing folder: ERROR_DIRECTORY; too long: ERROR_BUFFER_OVERFLOW.
UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);
// The folders standing in for the Windows and system folders; length rules as GetTempPathA.
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
