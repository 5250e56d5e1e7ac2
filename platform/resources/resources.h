// Resources compiled into our programs and libraries (tools/krrc, kr_resources in
// cmake/KrResources.cmake): each module exports its own table as `kr_resource_table`, found on
// the module's own handle, never on a library it links. A module loaded with
// LOAD_LIBRARY_AS_DATAFILE serves its table read from the file. Types and names are numbers
// (MAKEINTRESOURCEA, or "#123") or texts compared without regard to case.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"
#include "platform/module/library.h"

#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_TOOLBAR MAKEINTRESOURCEA(241)

// Null module: the main program. Missing type: ERROR_RESOURCE_TYPE_NOT_FOUND; missing name:
// ERROR_RESOURCE_NAME_NOT_FOUND; a module without a (whole) table:
// ERROR_RESOURCE_DATA_NOT_FOUND; not a module: ERROR_INVALID_HANDLE.
HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
// Languages are not kept apart: every language finds the one resource of that name.
HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage);
// The resource's bytes stay valid while the module is loaded (LockResource answers them).
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
BOOL FreeResource(HGLOBAL hResData);  // nothing to free; FALSE as Windows answers
// Copies at most cchBufferMax - 1 characters and always ends the text with a zero; answers the
// characters copied. A missing or empty string: 0 and ERROR_RESOURCE_NAME_NOT_FOUND (the buffer
// gets an empty text). cchBufferMax of 0 or less (or a null buffer): 0, nothing written,
// ERROR_INVALID_PARAMETER.
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

namespace platform::resources {

// The module's resource bytes (LockResource's view) by type and name; null with the last error
// set as FindResourceA sets it.
const void* FindResourceBytes(HMODULE module, LPCSTR type, LPCSTR name, DWORD* size);

}  // namespace platform::resources
