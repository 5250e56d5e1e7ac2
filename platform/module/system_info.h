// Facts about the system the programs ask Windows for: languages, the Windows version they run
// on (configurable, since their choices depend on it), the user and computer names.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

#include <string>

#define VER_PLATFORM_WIN32s 0u
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u
#define VER_NT_WORKSTATION 1
#define VER_NT_DOMAIN_CONTROLLER 2
#define VER_NT_SERVER 3

#define VER_MINORVERSION 0x0000001u
#define VER_MAJORVERSION 0x0000002u
#define VER_BUILDNUMBER 0x0000004u
#define VER_PLATFORMID 0x0000008u
#define VER_SERVICEPACKMINOR 0x0000010u
#define VER_SERVICEPACKMAJOR 0x0000020u
#define VER_SUITENAME 0x0000040u
#define VER_PRODUCT_TYPE 0x0000080u
#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5

#ifndef ERROR_OLD_WIN_VERSION
#define ERROR_OLD_WIN_VERSION 1150L
#endif

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_DEFAULT 0x01
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3ff)
#define SUBLANGID(lgid) (static_cast<WORD>(lgid) >> 10)
#define UNLEN 256
#define MAX_COMPUTERNAME_LENGTH 15

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
using LPOSVERSIONINFOEXA = OSVERSIONINFOEXA*;
static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156);

// The user's language from the locale environment (LC_ALL, else LANG: "de_DE.UTF-8" is 0x0407;
// a known language with an unknown country takes its default sub-language); C, POSIX, unset or
// unknown: 0x0409 (English, United States).
LANGID GetUserDefaultLangID();
// The same source: the machine has no separate system language here.
LANGID GetSystemDefaultLangID();
// Fills OSVERSIONINFOA or OSVERSIONINFOEXA (chosen by dwOSVersionInfoSize, any other size:
// ERROR_INSUFFICIENT_BUFFER) with the reported Windows version
// (platform::SetReportedWindowsVersion).
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
// Compares the reported version with the given one under the conditions of dwlConditionMask:
// platform id, build number and product type each by their own condition; major, minor and
// service-pack major and minor together, in that order, by the condition of the first of them
// in the mask. Suite names are not supported (ERROR_INVALID_PARAMETER). Mismatch: FALSE,
// ERROR_OLD_WIN_VERSION.
BOOL VerifyVersionInfoA(LPOSVERSIONINFOEXA lpVersionInformation, DWORD dwTypeMask,
                        DWORDLONG dwlConditionMask);
// Stores the condition (VER_EQUAL .. VER_LESS_EQUAL) for each type bit in the mask, three bits
// each.
ULONGLONG VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition);
// The logged-on user's name (platform::MachineFacts). *pcbBuffer: in the buffer size, out the
// length with the terminating zero; too small: ERROR_INSUFFICIENT_BUFFER with the needed size.
BOOL GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer);
// The computer name (platform::MachineFacts). *nSize: in the buffer size, out the length without
// the zero; too small: ERROR_BUFFER_OVERFLOW with the needed size (with the zero).
BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);

#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif

namespace platform {

// The Windows version the process reports; by default Windows XP (NT 5.1 build 2600, service
// pack 3, workstation).
struct ReportedWindowsVersion {
  DWORD major = 5;
  DWORD minor = 1;
  DWORD build = 2600;
  DWORD platform_id = VER_PLATFORM_WIN32_NT;
  std::string service_pack_text = "Service Pack 3";  // at most 127 characters are reported
  WORD service_pack_major = 3;
  WORD service_pack_minor = 0;
  WORD suite_mask = 0;
  BYTE product_type = VER_NT_WORKSTATION;
};

// Replaces the reported version for the whole process (tests; a setting could use it too).
void SetReportedWindowsVersion(const ReportedWindowsVersion& version);
ReportedWindowsVersion GetReportedWindowsVersion();

// The LANGID of a POSIX locale name ("sv_SE.UTF-8", "de", "C"); 0x0409 when unknown.
LANGID LangIdFromLocaleName(const std::string& locale);

}  // namespace platform
