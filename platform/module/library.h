// Run-time loaded libraries: LoadLibrary, GetProcAddress and friends over dlopen.
//
// A module handle is the dynamic loader's handle of the object (dlopen's result); the main
// program's handle is dlopen(nullptr)'s. Libraries load only from absolute paths (a bare or
// relative name is refused with ERROR_MOD_NOT_FOUND and never searched), with RTLD_NOW |
// RTLD_LOCAL | RTLD_NODELETE: a library's last FreeLibrary runs its detach hook and hides it from
// GetModuleHandleA, but its code stays mapped, so late calls into it cannot crash. A name ending
// in ".dll" (any case) names the ".so" file of the same stem, so
// "<root>/KrCountryCodes.dll" loads "<root>/KrCountryCodes.so".
//
// Hooks a library may export (extern "C", all optional):
//   BOOL kr_dll_main(HMODULE module, DWORD reason);
//     called with DLL_PROCESS_ATTACH when LoadLibrary first loads the library and with
//     DLL_PROCESS_DETACH when the FreeLibrary that balances the last LoadLibrary unloads it;
//     loads are counted per library as Windows counts them. An attach answering FALSE gets
//     the detach notice at once, and LoadLibrary fails with ERROR_DLL_INIT_FAILED and unloads.
//     The hook runs under the process's loader lock (a recursive lock: it may call these
//     functions itself). Not delivered: DLL_THREAD_ATTACH/DETACH, notices for libraries the
//     program was linked with (until a LoadLibrary of them), and detach at process exit.
//   const KrOrdinalEntry kr_ordinal_table[];
//     the library's export ordinals: {ordinal, export name} pairs ended by {0, nullptr}.
//     GetProcAddress(module, MAKEINTRESOURCEA(n)) looks n up there and binds that name.
//     Define it `extern "C" extern const KrOrdinalEntry kr_ordinal_table[]` first: a const
//     array is otherwise local to its file and not exported.
#pragma once

#include "platform/base/process_facts.h"

#include "platform/base/errors.h"
#include "platform/base/types.h"

#include <string>

using FARPROC = INT_PTR (*)();

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u

#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif

#ifndef MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif

// One entry of a library's `kr_ordinal_table` export.
struct KrOrdinalEntry {
  WORD ordinal;
  const char* name;
};

// Absolute path only (".dll" maps to ".so"); a library already loaded gains one reference. The
// platform's own libraries by bare name give their alias modules (platform/module/aliases.h).
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
// As LoadLibraryA; flags 0 or LOAD_WITH_ALTERED_SEARCH_PATH (paths are absolute anyway), any
// other flag fails with ERROR_INVALID_PARAMETER; hFile must be null.
// LOAD_LIBRARY_AS_DATAFILE reads the resource table of any of our built programs or libraries
// (absolute path, ".dll" mapped to ".so") without running or mapping it: the handle (odd, as
// Windows makes them) serves the resource functions and FreeLibrary only. Not an ELF file of
// this machine: ERROR_BAD_FORMAT.
HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// By name, or by ordinal (MAKEINTRESOURCEA) through the library's kr_ordinal_table; a missing
// export or ordinal fails with ERROR_PROC_NOT_FOUND. A null module means the main program.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// Drops one reference taken by LoadLibrary; the last one runs the detach hook and unloads.
// The main program's handle is accepted and ignored; an unknown handle gives ERROR_INVALID_HANDLE.
BOOL FreeLibrary(HMODULE hLibModule);
// nullptr: the main program. An absolute path or a file name (without regard to case, ".dll"
// mapped to ".so") of a loaded library (by LoadLibrary or linked); takes no reference.
// Not loaded: null, ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
// GetModuleFileNameA is declared in platform/base/process_facts.h; module handles from this area
// resolve to their library file.

namespace platform {

// The module that holds the code or data at `address` (a library's way to find its own handle);
// null when the address belongs to no loaded object.
HMODULE ModuleHandleForAddress(const void* address);

// The address of `name` when the module itself defines it (the main program included: a symbol a
// linked library defines does not count as the program's); null otherwise.
const void* ModuleOwnSymbol(HMODULE module, const char* name);

// The resource-table bytes of a module loaded with LOAD_LIBRARY_AS_DATAFILE (empty when the file
// has none); false when `module` is not such a handle.
bool DataFileModuleBytes(HMODULE module, const std::string** bytes);

// The loader's message of the calling thread's last failed LoadLibrary or GetProcAddress.
std::string LastLoaderMessage();

// The file a LoadLibrary path names: ".dll" (any case) at the end becomes ".so".
std::string MapLibraryPath(const std::string& path);

}  // namespace platform
