/*
 * Turns Win32 error codes and HRESULTs into English message texts and hands them out through a
 * FormatMessageA that supports system messages alone. A request goes from FormatMessageA to
 * SystemErrorText and from there to Lookup, which scans two constant tables; the text comes back
 * with a line break added and is copied into the caller's buffer or into a fresh block. LocalAlloc
 * and LocalFree wrap the C heap, and LocalAlloc supplies that block. FormatMessageA and LocalAlloc
 * report failure as 0 or null, with the reason in the last error.
 */
#include "platform/base/error_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/errors.h"

namespace platform {
namespace {

struct ErrorText {
  DWORD code;
  const char* text;
};

// Keyed by the plain Win32 code, so a wrapped HRESULT has to be reduced to its low 16 bits before
// it can match. Entries carry no line break, since SystemErrorText appends it. The scan stops at
// the first match, so a second entry for the same code would never be reached.
constexpr ErrorText kWin32Texts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the "
     "file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK,
     "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT_ERROR, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_PARTIAL_COPY,
     "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {ERROR_MR_MID_NOT_FOUND,
     "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {ERROR_INVALID_ADDRESS, "Attempt to access invalid address."},
    {ERROR_OPERATION_ABORTED,
     "The I/O operation has been aborted because of either a thread exit or an application "
     "request."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_REGISTRY_CORRUPT,
     "The registry is corrupted. The structure of one of the files containing registry data is "
     "corrupted, or the system's memory image of the file is corrupted, or the file could not be "
     "recovered because the alternate copy or log was absent or corrupted."},
    {ERROR_KEY_DELETED,
     "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started."},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_INVALID_MENU_HANDLE, "Invalid menu handle."},
    {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class."},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist."},
    {ERROR_CLASS_HAS_WINDOWS, "Class still has open windows."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND,
     "The specified resource type cannot be found in the image file."},
    {ERROR_RESOURCE_NAME_NOT_FOUND,
     "The specified resource name cannot be found in the image file."},
};

// HRESULTs outside FACILITY_WIN32 that have texts of their own.
const ErrorText kHresultTexts[] = {
    {static_cast<DWORD>(E_UNEXPECTED), "Catastrophic failure"},
    {static_cast<DWORD>(E_NOTIMPL), "Not implemented"},
    {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported"},
    {static_cast<DWORD>(E_POINTER), "Invalid pointer"},
    {static_cast<DWORD>(E_ABORT), "Operation aborted"},
    {static_cast<DWORD>(E_FAIL), "Unspecified error"},
    {static_cast<DWORD>(E_PENDING),
     "The data necessary to complete this operation is not yet "
     "available."},
    {static_cast<DWORD>(CLASS_E_NOAGGREGATION),
     "Class does not support aggregation (or class "
     "object is remote)"},
    {static_cast<DWORD>(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class"},
    {static_cast<DWORD>(REGDB_E_CLASSNOTREG), "Class not registered"},
    {static_cast<DWORD>(CO_E_NOTINITIALIZED), "CoInitialize has not been called."},
    {static_cast<DWORD>(CO_E_CLASSSTRING), "Invalid class string"},
    {static_cast<DWORD>(CO_E_SERVER_EXEC_FAILURE), "Server execution failed"},
    {static_cast<DWORD>(RPC_E_DISCONNECTED),
     "The object invoked has disconnected from its clients."},
    {static_cast<DWORD>(DISP_E_MEMBERNOTFOUND), "Member not found."},
    {static_cast<DWORD>(DISP_E_TYPEMISMATCH), "Type mismatch."},
    {static_cast<DWORD>(DISP_E_UNKNOWNNAME), "Unknown name."},
    {static_cast<DWORD>(DISP_E_EXCEPTION), "Exception occurred."},
    {static_cast<DWORD>(DISP_E_BADPARAMCOUNT), "Invalid number of parameters."},
};

// Searches the HRESULT table with the whole code first, then the Win32 table with a FACILITY_WIN32
// wrapper stripped off. Returns a pointer to a string literal, which lives as long as the program
// and must not be freed, or null when neither table knows the code.
const char* Lookup(DWORD code) {
  for (const auto& e : kHresultTexts)
    if (e.code == code) return e.text;
  // An HRESULT of the form 0x8007xxxx wraps a Win32 code in its low 16 bits. For example
  // 0x80070005 becomes 5 and finds the text of ERROR_ACCESS_DENIED, the same as a plain 5. A code
  // such as 0x80040005 has another upper half, stays whole and so can't pick up that text by
  // accident.
  if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFF;
  for (const auto& e : kWin32Texts)
    if (e.code == code) return e.text;
  return nullptr;
}

}  // namespace

// The line break is added here, so a found text has at least two characters and an empty string
// can only mean an unknown code. Code 0 is known and gives the success text.
std::string SystemErrorText(DWORD code) {
  const char* text = Lookup(code);
  return text ? std::string(text) + "\r\n" : std::string();
}

}  // namespace platform

// Checks the flags and the buffer pointer before looking anything up, so a refused call writes
// nothing to lpBuffer. lpSource, dwLanguageId and Arguments are not read.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  constexpr DWORD kKnown = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                           FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  if ((dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (dwFlags & ~kKnown) != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  // Only "no line breaks" (the whole mask) is offered, not wrapping at a width.
  const DWORD width = dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  // The low 8 bits are a number, not separate flags: 0 and 255 pass, while a width of 80 is
  // refused.
  if (width != 0 && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  // Needed in both modes: lpBuffer is either the target of the copy or the place where the new
  // block's address is stored.
  if (!lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string text = platform::SystemErrorText(dwMessageId);
  if (text.empty()) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  // Without line breaks the text's closing line break becomes a blank, as Windows writes it.
  if (width == FORMAT_MESSAGE_MAX_WIDTH_MASK) text.replace(text.size() - 2, 2, " ");
  // Our texts carry no inserts, so a call without IGNORE_INSERTS formats them just the same.
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // nSize is a minimum here, not a limit. "Access is denied." with its line break has 19
    // characters, so nSize 0 gives a block of 20 bytes and nSize 64 one of 64, the rest being
    // zeros because of LPTR.
    size_t size = std::max<size_t>(text.size() + 1, nSize);
    auto* block = static_cast<char*>(LocalAlloc(LPTR, size));
    // LocalAlloc has already set the last error, and the caller's pointer is still untouched.
    if (!block) return 0;
    std::memcpy(block, text.c_str(), text.size() + 1);
    *reinterpret_cast<LPSTR*>(lpBuffer) = block;
    return static_cast<DWORD>(text.size());
  }
  // The closing zero counts: for those 19 characters nSize 19 fails and 20 is enough. Nothing is
  // cut short; a buffer that is too small is left as it was.
  if (nSize < text.size() + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpBuffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// The returned handle is the address of the memory itself, so callers may use it directly as a
// pointer.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  if ((uFlags & ~static_cast<UINT>(LMEM_ZEROINIT)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A request for 0 bytes is raised to 1, because malloc and calloc may answer null for 0 and that
  // would look like a lack of memory.
  void* block = (uFlags & LMEM_ZEROINIT) ? std::calloc(uBytes ? uBytes : 1, 1)
                                         : std::malloc(uBytes ? uBytes : 1);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

// Takes only blocks from LocalAlloc, since they go straight to free, which ignores null. The last
// error stays unchanged.
HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}
