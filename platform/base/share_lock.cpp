/*
 * Emulates Windows share modes with byte locks that belong to an open file description. An opener
 * passes the flock gate, tests the marks of others with Held and then sets its own with Place,
 * which stay until its description is closed. The gate and the marks use separate kinds of lock,
 * so they do not block each other.
 */
#include "platform/base/share_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/errors.h"

namespace platform {
namespace {

// Far beyond any file this system writes; 64-bit offsets leave room for the marks.
constexpr off_t kMarkBase = 0x7000000000000000LL;
// Each value is a byte offset from kMarkBase. Processes running together must agree on these
// numbers.
enum Mark : off_t {
  kHasRead = 1,
  kHasWrite,
  kHasRemove,
  kDeniesRead,
  kDeniesWrite,
  kDeniesRemove,
};

bool Held(int fd, Mark mark) {
  // Asking for a write lock finds shared locks too, and locks of the same open file description
  // never conflict, so an opener does not see its own marks.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkBase + mark;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool Place(int fd, Mark mark) {
  // Shared, so that many openers can hold the same mark; a read lock needs a descriptor open for
  // reading.
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkBase + mark;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

class Gate {
 public:
  explicit Gate(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~Gate() { flock(fd_, LOCK_UN); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

 private:
  int fd_;
};

}  // namespace

DWORD AcquireShareMarks(int fd, const ShareRequest& r) {
  Gate gate(fd);
  // Conflicts are tested both ways: what this opener wants against what others deny, and what it
  // denies against what others have. If one opener reads and denies writing, a second that wants
  // to write fails on kDeniesWrite.
  if ((r.read && Held(fd, kDeniesRead)) || (r.write && Held(fd, kDeniesWrite)) ||
      (r.remove && Held(fd, kDeniesRemove)) || (!r.share_read && Held(fd, kHasRead)) ||
      (!r.share_write && Held(fd, kHasWrite)) || (!r.share_remove && Held(fd, kHasRemove)))
    return ERROR_SHARING_VIOLATION;
  bool ok = (!r.read || Place(fd, kHasRead)) && (!r.write || Place(fd, kHasWrite)) &&
            (!r.remove || Place(fd, kHasRemove)) && (r.share_read || Place(fd, kDeniesRead)) &&
            (r.share_write || Place(fd, kDeniesWrite)) &&
            (r.share_remove || Place(fd, kDeniesRemove));
  return ok ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
}

bool RemoveAllowed(int fd) {
  Gate gate(fd);
  return !Held(fd, kDeniesRemove);
}

}  // namespace platform
