// Whole-file and folder operations on paths (the system's 1252 texts with '/' or '\').
#pragma once

#include "platform/base/file_io.h"
#include "platform/base/types.h"

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

// Refuses folders and read-only files (ERROR_ACCESS_DENIED) and files held open without
// FILE_SHARE_DELETE (ERROR_SHARING_VIOLATION).
BOOL DeleteFileA(LPCSTR lpFileName);
// Never replaces: an existing target fails with ERROR_ALREADY_EXISTS.
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
// MOVEFILE_REPLACE_EXISTING, MOVEFILE_COPY_ALLOWED (files across file systems), WRITE_THROUGH;
// other flags fail with ERROR_NOT_SUPPORTED. Without COPY_ALLOWED another file system fails with
// ERROR_NOT_SAME_DEVICE.
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
// Copies bytes, permission bits and the last write time; bFailIfExists refuses an existing target
// (ERROR_FILE_EXISTS). A failed copy leaves no partial target behind.
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
// One folder (0755); an existing one fails with ERROR_ALREADY_EXISTS, a missing parent with
// ERROR_PATH_NOT_FOUND. Security attributes are ignored.
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Empty folders only (ERROR_DIR_NOT_EMPTY); a file fails with ERROR_DIRECTORY.
BOOL RemoveDirectoryA(LPCSTR lpPathName);
// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY (no write bit for the owner),
// FILE_ATTRIBUTE_NORMAL when neither; INVALID_FILE_ATTRIBUTES with the error otherwise.
DWORD GetFileAttributesA(LPCSTR lpFileName);
// Absolute, with "." and ".." resolved textually and '/' separators; relative names start from the
// working folder. Answers the length without zero, or the size needed with the zero when the
// buffer is too small (nothing written); lpFilePart (optional) points at the last component.
DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart);

namespace platform {
// The attributes of a stat result, as GetFileAttributesA and FindFirstFileA answer them.
DWORD AttributesFromMode(unsigned mode);
}  // namespace platform
