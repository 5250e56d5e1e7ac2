/*
 * Keeps the Win32 last error and translates errno values into Win32 codes. The last error is
 * thread-local, so a failure on one thread can't overwrite what another is about to read. The
 * translation only returns a code; callers store it with SetLastError themselves.
 */
#include "platform/base/errors.h"

#include <cerrno>

namespace {
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

DWORD GetLastError() {
  return t_last_error;
}
void SetLastError(DWORD error) {
  t_last_error = error;
}

namespace platform {
DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBUSY:
      return ERROR_BUSY;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ELOOP:
      return ERROR_CANTOPEN;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    case ENOSYS:
      return ERROR_CALL_NOT_IMPLEMENTED;
    // An errno without a case of its own, such as EIO or ESPIPE, still becomes an error code, so a
    // failure never reads as ERROR_SUCCESS.
    default:
      return ERROR_INVALID_FUNCTION;
  }
}
}  // namespace platform
