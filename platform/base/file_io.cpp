/*
 * Implements the Win32 file calls on top of Linux descriptors. CreateFileA opens the descriptor,
 * takes the share marks, truncates if asked, and registers a FileObject whose handle it returns;
 * the other calls start by turning that handle back into the object and then work on its
 * descriptor. The kernel keeps the current position with the open descriptor, so ReadFile,
 * WriteFile, SetFilePointer and SetEndOfFile affect one another through it. Failed system calls
 * are translated from errno into the last error, and the return value tells the caller to read it.
 */
#include "platform/base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/base/filetime.h"
#include "platform/base/native_path.h"
#include "platform/base/share_lock.h"

namespace platform {

FileObject::FileObject(int fd, int lock_fd, std::string path, bool can_read, bool can_write)
    : fd_(fd),
      lock_fd_(lock_fd),
      path_(std::move(path)),
      can_read_(can_read),
      can_write_(can_write) {}

// Runs when the last shared_ptr goes, so a call still holding one from LookupFile keeps both
// descriptors open until it returns.
FileObject::~FileObject() {
  if (lock_fd_ >= 0) close(lock_fd_);
  if (fd_ >= 0) close(fd_);
}

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;

// Sets the last error itself when no file is found, so callers only return their own failure
// value.
std::shared_ptr<FileObject> LookupFile(HANDLE h) {
  auto file = LookupHandleAs<FileObject>(h);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// Converts Unix time to 100-nanosecond ticks counted from the FILETIME epoch. One second and 250
// ns give 10,000,002 ticks plus the epoch offset; the 50 ns left over are dropped. Times before
// the FILETIME epoch become 0, since the unsigned result can't hold them.
FILETIME FromTimespec(const struct timespec& ts) {
  std::int64_t ticks = static_cast<std::int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100 +
                       kUnixEpochFileTimeTicks;
  return FileTimeFromTicks(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

struct timespec ToTimespec(const FILETIME& ft) {
  auto rel = static_cast<std::int64_t>(FileTimeTicks(ft)) - kUnixEpochFileTimeTicks;
  std::int64_t sec = rel / kTicksPerSecond;
  std::int64_t rest = rel % kTicksPerSecond;
  // Division rounds toward zero, but tv_nsec must not be negative. For one tick before the Unix
  // epoch rel is -1, giving sec 0 and rest -1; the correction turns this into sec -1 and rest
  // 9,999,999, that is 999,999,900 ns.
  if (rest < 0) {
    rest += kTicksPerSecond;
    --sec;
  }
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}

// A signal can interrupt an open that is waiting; it is simply tried again. The errno of the last
// attempt is left for the caller to read.
int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace
}  // namespace platform

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  using platform::Fail;
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  constexpr DWORD kAttributes =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_RANDOM_ACCESS |
      FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS;
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  // Unsupported bits are refused before the file system is touched, so such a call can't create or
  // truncate a file.
  if ((dwDesiredAccess & ~kAccess) != 0 || (dwShareMode & ~kShare) != 0 ||
      (dwFlagsAndAttributes & ~kAttributes) != 0 || hTemplateFile != nullptr)
    return Fail(ERROR_NOT_SUPPORTED);
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING)
    return Fail(ERROR_INVALID_PARAMETER);
  const bool want_read = (dwDesiredAccess & GENERIC_READ) != 0;
  const bool want_write = (dwDesiredAccess & GENERIC_WRITE) != 0;
  if (dwCreationDisposition == TRUNCATE_EXISTING && !want_write)
    return Fail(ERROR_INVALID_PARAMETER);

  std::string path = platform::ToNativePath(lpFileName);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  const bool private_folder = platform::IsInPrivateFolder(path);
  // O_NONBLOCK keeps a FIFO from stalling the open; it is cleared again below.
  int flags = O_CLOEXEC | O_NONBLOCK | (private_folder ? O_NOFOLLOW : 0) |
              (want_read && want_write ? O_RDWR : (want_write ? O_WRONLY : O_RDONLY));
  if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  // The mode matters only when a file is created. 0444 still leaves this descriptor writable when
  // write access was asked for, because permissions are checked on later opens.
  mode_t mode =
      (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : (private_folder ? 0600 : 0666);

  int fd = -1;
  bool existed = false;
  switch (dwCreationDisposition) {
    case CREATE_NEW:
      fd = platform::OpenRetrying(path, flags | O_CREAT | O_EXCL, mode);
      // Win32ErrorFromErrno would give ERROR_ALREADY_EXISTS for EEXIST; a refused CREATE_NEW
      // answers ERROR_FILE_EXISTS instead.
      if (fd < 0 && errno == EEXIST) return Fail(ERROR_FILE_EXISTS);
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Creating exclusively first and opening second tells for certain whether the file was
      // there, which a plain O_CREAT would hide. If another process deletes the file between the
      // two opens, the second fails with ENOENT and the loop starts again; 100 rounds bound this
      // race.
      for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        fd = platform::OpenRetrying(path, flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) break;
        fd = platform::OpenRetrying(path, flags, 0);
        if (fd >= 0)
          existed = true;
        else if (errno != ENOENT)
          break;
      }
      break;
    default:
      fd = platform::OpenRetrying(path, flags, 0);
      existed = fd >= 0;
      break;
  }
  if (fd < 0) return Fail(platform::PathError(path, errno));
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // The close may change errno, so it is saved first.
    int err = errno;
    close(fd);
    return Fail(platform::Win32ErrorFromErrno(err));
  }
  // On Linux an open with O_RDONLY succeeds on a folder, so the refusal has to be made here.
  if (S_ISDIR(st.st_mode) && !(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
    close(fd);
    return Fail(ERROR_ACCESS_DENIED);
  }

  // The marks need a descriptor open for reading; a write-only handle gets a second one.
  int lock_fd = -1;
  int marks_fd = fd;
  if (!want_read) {
    // Reopening through /proc/self/fd reaches the very file already open, even if its path has
    // since been renamed or replaced.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    lock_fd = platform::OpenRetrying(self, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    marks_fd = lock_fd;
  }
  // Access 0 takes no marks and so never conflicts with other openers here; folders are left out
  // too.
  if (dwDesiredAccess != 0 && marks_fd >= 0 && !S_ISDIR(st.st_mode)) {
    platform::ShareRequest request;
    request.read = want_read;
    request.write = want_write;
    request.remove = (dwDesiredAccess & DELETE) != 0;
    request.share_read = (dwShareMode & FILE_SHARE_READ) != 0;
    request.share_write = (dwShareMode & FILE_SHARE_WRITE) != 0;
    request.share_remove = (dwShareMode & FILE_SHARE_DELETE) != 0;
    DWORD error = platform::AcquireShareMarks(marks_fd, request);
    if (error != ERROR_SUCCESS) {
      if (lock_fd >= 0) close(lock_fd);
      close(fd);
      return Fail(error);
    }
  }
  // Truncation waits for the share check, so a refused opener never destroys another's data.
  if (existed &&
      (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING)) {
    if (ftruncate(fd, 0) != 0) {
      int err = errno;
      if (lock_fd >= 0) close(lock_fd);
      close(fd);
      return Fail(platform::Win32ErrorFromErrno(err));
    }
  }
  auto file = std::make_shared<platform::FileObject>(fd, lock_fd, path, want_read, want_write);
  HANDLE h = platform::RegisterHandle(std::move(file));
  if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// Loops until the request is filled or the file ends, as one read may deliver less than asked. The
// count is cleared first, so it is 0 on every early failure.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto file = platform::LookupFile(hFile);
  if (!file) return FALSE;
  if (lpOverlapped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!lpBuffer && nNumberOfBytesToRead > 0) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  if (!file->can_read()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto* out = static_cast<char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    ssize_t n = read(file->fd(), out + done, nNumberOfBytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the failure stay in the buffer and are counted, though the call fails.
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
      SetLastError(errno == EISDIR ? ERROR_ACCESS_DENIED : platform::Win32ErrorFromErrno(errno));
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto file = platform::LookupFile(hFile);
  if (!file) return FALSE;
  if (lpOverlapped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!lpBuffer && nNumberOfBytesToWrite > 0) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  if (!file->can_write()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const auto* in = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    // One write may take only a part, for example 4096 of 10000 bytes; the loop then goes on at
    // offset 4096 with the remaining 5904.
    ssize_t n = write(file->fd(), in + done, nNumberOfBytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      SetLastError(platform::Win32ErrorFromErrno(errno));
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
  auto file = platform::LookupFile(hFile);
  if (!file) return INVALID_SET_FILE_POINTER;
  // With a high half the two parts form one signed 64-bit number. High 1 and low 0 mean
  // 4,294,967,296; high -1 and low -10 mean -10. The low half goes through uint32_t because sign
  // extension of a negative value would overwrite the high half.
  std::int64_t distance =
      lpDistanceToMoveHigh
          ? static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*lpDistanceToMoveHigh))
                 << 32) |
                static_cast<std::uint32_t>(lDistanceToMove))
          : static_cast<std::int64_t>(lDistanceToMove);
  off_t base = 0;
  if (dwMoveMethod == FILE_CURRENT) {
    base = lseek(file->fd(), 0, SEEK_CUR);
  } else if (dwMoveMethod == FILE_END) {
    base = lseek(file->fd(), 0, SEEK_END);
  } else if (dwMoveMethod != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    SetLastError(platform::Win32ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  std::int64_t target = 0;
  if (__builtin_add_overflow(static_cast<std::int64_t>(base), distance, &target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high half the caller sees 32 bits only. The limit is 0xFFFFFFFE because 0xFFFFFFFF
  // would read as INVALID_SET_FILE_POINTER.
  if (!lpDistanceToMoveHigh && target > 0xFFFFFFFELL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(file->fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastError(platform::Win32ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  // Position 5,000,000,000, for example, is handed back as high 1 and low 705,032,704.
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(target >> 32);
  DWORD low = static_cast<DWORD>(target & 0xFFFFFFFF);
  // A low half that looks like the failure value is told apart by a last error of 0.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
  return low;
}

BOOL SetEndOfFile(HANDLE hFile) {
  auto file = platform::LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->can_write()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  off_t here = lseek(file->fd(), 0, SEEK_CUR);
  // ftruncate leaves the position where it is; when that lies beyond the end, the file grows and
  // the new part reads as zeros.
  if (here < 0 || ftruncate(file->fd(), here) != 0) {
    SetLastError(platform::Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto file = platform::LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->can_write()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // fsync answers EINVAL for descriptors that can't be synchronised, such as pipes; that counts as
  // success, as there is nothing to flush.
  if (fsync(file->fd()) != 0 && errno != EINVAL) {
    SetLastError(platform::Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto file = platform::LookupFile(hFile);
  if (!file) return INVALID_FILE_SIZE;
  struct stat st {};
  if (fstat(file->fd(), &st) != 0) {
    SetLastError(platform::Win32ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  DWORD low = static_cast<DWORD>(size & 0xFFFFFFFF);
  // A file whose size really has 0xFFFFFFFF as its low half gives the same value as a failure; the
  // last error 0 tells them apart.
  if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
  return low;
}

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                 LPFILETIME lpLastWriteTime) {
  auto file = platform::LookupFile(hFile);
  if (!file) return FALSE;
  struct statx sx {};
  if (statx(file->fd(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    SetLastError(platform::Win32ErrorFromErrno(errno));
    return FALSE;
  }
  auto to_ts = [](const struct statx_timestamp& t) {
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(t.tv_sec);
    ts.tv_nsec = static_cast<long>(t.tv_nsec);
    return ts;
  };
  // The mask tells whether the file system supplied a birth time; without that bit stx_btime holds
  // no usable value.
  if (lpCreationTime)
    *lpCreationTime =
        platform::FromTimespec(to_ts((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime));
  if (lpLastAccessTime) *lpLastAccessTime = platform::FromTimespec(to_ts(sx.stx_atime));
  if (lpLastWriteTime) *lpLastWriteTime = platform::FromTimespec(to_ts(sx.stx_mtime));
  return TRUE;
}

BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
  auto file = platform::LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->can_write()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // times[0] is the access time and times[1] the write time, the order futimens expects.
  // UTIME_OMIT keeps a time unchanged, so a null pointer leaves its time alone. lpCreationTime is
  // not read.
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = times[0];
  if (lpLastAccessTime) times[0] = platform::ToTimespec(*lpLastAccessTime);
  if (lpLastWriteTime) times[1] = platform::ToTimespec(*lpLastWriteTime);
  if (futimens(file->fd(), times) != 0) {
    SetLastError(platform::Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}
