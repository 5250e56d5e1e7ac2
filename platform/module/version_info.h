// Version records of our programs and libraries (cmake/KrVersion.cmake embeds them in the ELF
// section "kr_version") read back from the file on disk, with the Windows version functions.
//
// A record has one translation (language, code page) and one string table. The block that
// GetFileVersionInfoA fills is our own layout: pass it only to VerQueryValueA, whose answers
// point into it. Files named "X.dll" or "X.exe" that do not exist are looked up as "X.so" and "X".
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

#include <string>

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_UNKNOWN 0u
#define VFT_APP 1u
#define VFT_DLL 2u

using PUINT = UINT*;

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// Size of the block for the file's record, 0 on failure: ERROR_FILE_NOT_FOUND (no file),
// ERROR_BAD_FORMAT (not one of our binaries), ERROR_RESOURCE_TYPE_NOT_FOUND (a binary without a
// record), ERROR_INVALID_DATA (a damaged record). *lpdwHandle (optional) is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
// Fills the block; dwHandle is ignored. A block smaller than the record needs fails with
// ERROR_INSUFFICIENT_BUFFER and leaves the block untouched; other failures as above.
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// "\" (VS_FIXEDFILEINFO, 52 bytes), "\VarFileInfo\Translation" (DWORD pairs: language in the
// low word, code page in the high word; length in bytes) and "\StringFileInfo\llllcccc\Name"
// (hexadecimal language and code page, names without regard to case; the length counts the
// characters with the terminating zero). Anything else: FALSE, ERROR_RESOURCE_NAME_NOT_FOUND;
// a block that is not ours: FALSE, ERROR_INVALID_PARAMETER. On failure *puLen is 0.
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
