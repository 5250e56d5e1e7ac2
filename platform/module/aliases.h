// Alias modules: the platform libraries the system loads by bare name ("comctl32.dll",
// "shell32.dll", "kernel32.dll", "psapi.dll", "riched20.dll"; any case, ".dll" optional) are
// answered by our own platform. LoadLibraryA and GetModuleHandleA give an alias handle (always
// loaded, FreeLibrary is a no-op); GetProcAddress answers from the functions the areas register
// for that alias, ERROR_PROC_NOT_FOUND for any other. Every other bare or relative name is still
// refused: libraries load only from an absolute path.
//
// Registered here: comctl32 "DllGetVersion" (6.0), shell32 "SHGetFolderPathA" and
// "SHGetSpecialFolderPathA", kernel32's tool-help calls "CreateToolhelp32Snapshot",
// "Process32First", "Process32Next", "Module32First", "Module32Next". "psapi.dll" and
// "riched20.dll" load and answer no functions yet.
#pragma once

#include <initializer_list>

#include "platform/base/types.h"
#include "platform/module/library.h"

struct DLLVERSIONINFO {
  DWORD cbSize;  // sizeof(DLLVERSIONINFO) before the call
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformID;
};
#define DLLVER_PLATFORM_WINDOWS 0x00000001u

// Module lists of a snapshot: processes of this platform have none to show.
struct MODULEENTRY32 {
  DWORD dwSize;
  DWORD th32ModuleID;
  DWORD th32ProcessID;
  DWORD GlblcntUsage;
  DWORD ProccntUsage;
  BYTE* modBaseAddr;
  DWORD modBaseSize;
  HMODULE hModule;
  CHAR szModule[256];
  CHAR szExePath[MAX_PATH];
};
using LPMODULEENTRY32 = MODULEENTRY32*;

// FALSE with ERROR_NO_MORE_FILES: a snapshot holds no modules.
BOOL Module32First(HANDLE snapshot, LPMODULEENTRY32 entry);
BOOL Module32Next(HANDLE snapshot, LPMODULEENTRY32 entry);

namespace platform {

struct AliasExport {
  const char* name;
  FARPROC address;
};

// Adds functions to an alias module ("comctl32" or "comctl32.dll"); an area registers its own
// once, typically from a static initialiser. A later registration of a name replaces it.
// Unknown alias names are a programming error (logged, ignored).
void RegisterAliasExports(const char* alias, std::initializer_list<AliasExport> exports);

// The alias module a name stands for, or null.
HMODULE AliasModuleForName(const char* name);
// The registered function, or null when `module` is not an alias (`is_alias` false) or the
// alias has no such function.
FARPROC AliasProcAddress(HMODULE module, const char* name, bool* is_alias);
bool IsAliasModule(HMODULE module);

// The version comctl32's DllGetVersion reports (6.0 unless a test sets another).
void SetCommonControlsVersionForTesting(DWORD major, DWORD minor);

}  // namespace platform
