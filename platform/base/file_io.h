// Files as kernel objects: open, read, write, seek, size, times. Share modes hold across
// processes (see share_lock.h). Paths are the system's 1252 texts with '/' or '\'.
#pragma once

#include "platform/base/access_rights.h"

#include <string>

#include "platform/base/handles.h"
#include "platform/base/types.h"

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

// Access GENERIC_READ, GENERIC_WRITE, DELETE (or 0: no data access, no share check); share
// FILE_SHARE_READ/WRITE/DELETE, checked against every open handle of every process
// (ERROR_SHARING_VIOLATION); all five dispositions (OPEN_ALWAYS/CREATE_ALWAYS on an existing file
// succeed with last error ERROR_ALREADY_EXISTS); attributes NORMAL, READONLY (new file read-only),
// ARCHIVE, HIDDEN, SYSTEM, TEMPORARY, NOT_CONTENT_INDEXED (no effect); flags WRITE_THROUGH,
// RANDOM_ACCESS, SEQUENTIAL_SCAN, BACKUP_SEMANTICS (needed to open a folder). OVERLAPPED,
// DELETE_ON_CLOSE, templates and anything else fail with ERROR_NOT_SUPPORTED. Links are not
// followed in the private temporary folder. Answers INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Synchronous only (lpOverlapped must be null); at the end of a file answers TRUE with 0 bytes.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
// Synchronous only; writes everything or fails (ERROR_DISK_FULL ...).
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// FILE_BEGIN/CURRENT/END with an optional high half; before the start: ERROR_NEGATIVE_SEEK. Without
// a high half the distance is signed 32-bit and a position beyond 4 GB fails.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod);
// Cuts or extends the file at the current position (needs GENERIC_WRITE).
BOOL SetEndOfFile(HANDLE hFile);
// fsync (needs GENERIC_WRITE).
BOOL FlushFileBuffers(HANDLE hFile);
// The low half of the size, the high half through lpFileSizeHigh; INVALID_FILE_SIZE on failure.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
// Creation time is the birth time where the file system keeps one, else the last write time.
BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                 LPFILETIME lpLastWriteTime);
// Sets access and write times (needs GENERIC_WRITE); a creation time is accepted and not kept, as
// the file system has no settable one.
BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime);

namespace platform {

// An open file. Other areas may register their own descriptors (pipes ...) as subclasses, so
// ReadFile and WriteFile reach them too.
class FileObject : public KernelObject {
 public:
  FileObject(int fd, int lock_fd, std::string path, bool can_read, bool can_write);
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;
  const char* Kind() const override { return "file"; }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }  // file-system path
  bool can_read() const { return can_read_; }
  bool can_write() const { return can_write_; }

 private:
  int fd_;
  int lock_fd_;  // a second descriptor holding the share marks when fd_ is not readable; or -1
  std::string path_;
  bool can_read_;
  bool can_write_;
};

}  // namespace platform
