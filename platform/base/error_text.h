// The system's message texts for Win32 errors, and the local heap that FormatMessageA allocates
// from.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/base/types.h"

using HLOCAL = void*;

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01

// FORMAT_MESSAGE_FROM_SYSTEM only, with IGNORE_INSERTS, MAX_WIDTH_MASK (closing line break becomes
// a blank) and/or ALLOCATE_BUFFER (then lpBuffer is really an LPSTR*, freed with LocalFree);
// English texts for every language id; Win32 codes and HRESULTs of FACILITY_WIN32 plus the common
// E_ codes. Other sources fail with ERROR_NOT_SUPPORTED, an unknown code with
// ERROR_MR_MID_NOT_FOUND. Answers the length without zero.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list* Arguments);
// LMEM_FIXED with or without LMEM_ZEROINIT; null with ERROR_NOT_ENOUGH_MEMORY when none is left.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
// Answers null on success (also for null).
HLOCAL LocalFree(HLOCAL hMem);

namespace platform {
// The system's text for a Win32 error or HRESULT (ending in "\r\n"); "" when there is none.
std::string SystemErrorText(DWORD code);
}  // namespace platform
