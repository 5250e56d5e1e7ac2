/*
 * Passes six file-system calls on to the system and tells a watcher about them. A FileCallWatch
 * puts its function in one process-wide slot; the __wrap_ functions copy it from there under the
 * lock and call it after the lock is released. Name changes are reported before and after through
 * ChangeName, an fsync only afterwards. While the slot is empty, calls just go through.
 */
#include "common/krserver/cache/tests/file_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>

extern "C" {
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
int __real_renameat(int fromDir, const char* from, int toDir, const char* to);
int __real_renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
int __real_unlink(const char* path);
int __real_unlinkat(int dir, const char* path, int flags);
}

namespace cachetest {
namespace {

std::mutex g_lock;
std::shared_ptr<FileCallWatcher> g_watcher;

// The copy keeps the function alive if the watch ends during a call, and lets it run without
// g_lock, so a watcher that blocks its thread does not stop other threads' file calls.
std::shared_ptr<FileCallWatcher> Watcher() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_watcher;
}

std::string PathOf(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminating zero, so the length sets the string's end; a failure (-1) gives
  // an empty path.
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// The path a name given relative to the folder dir stands for.
std::string PathAt(int dir, const char* name) {
  if (name == nullptr) return std::string();
  if (name[0] == '/' || dir == AT_FDCWD) return name;
  return PathOf(dir) + "/" + name;
}

// A name change on its way: watched before and, when it succeeds, after.
template <typename Call>
int ChangeName(int dir, const char* path, Call call) {
  // Taken once, so both reports go to the same watcher even if the watch ends during the call.
  const std::shared_ptr<FileCallWatcher> watcher = Watcher();
  const std::string name = watcher ? PathAt(dir, path) : std::string();
  if (watcher) (*watcher)(FileCall::Renaming, name);
  const int result = call();
  if (watcher && result == 0) {
    const int error = errno;
    (*watcher)(FileCall::Renamed, name);
    errno = error;
  }
  return result;
}

}  // namespace

FileCallWatch::FileCallWatch(FileCallWatcher watcher) {
  std::lock_guard<std::mutex> guard(g_lock);
  // There is one slot: a second watch replaces the first, and the end of either empties it.
  g_watcher = std::make_shared<FileCallWatcher>(std::move(watcher));
}

FileCallWatch::~FileCallWatch() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_watcher.reset();
}

}  // namespace cachetest

extern "C" {

int __wrap_fsync(int fd) {
  const int result = __real_fsync(fd);
  // A failed fsync is reported too. If it gives -1 with EIO, the watcher may change errno, yet the
  // caller still gets -1 and EIO.
  const int error = errno;
  if (const auto watcher = cachetest::Watcher()) {
    struct stat st {};
    const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    (*watcher)(folder ? cachetest::FileCall::FolderFlushed : cachetest::FileCall::FileFlushed,
               cachetest::PathOf(fd));
  }
  errno = error;
  return result;
}

int __wrap_rename(const char* from, const char* to) {
  return cachetest::ChangeName(AT_FDCWD, from, [&] { return __real_rename(from, to); });
}

int __wrap_renameat(int fromDir, const char* from, int toDir, const char* to) {
  return cachetest::ChangeName(fromDir, from,
                               [&] { return __real_renameat(fromDir, from, toDir, to); });
}

int __wrap_renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return cachetest::ChangeName(fromDir, from,
                               [&] { return __real_renameat2(fromDir, from, toDir, to, flags); });
}

int __wrap_unlink(const char* path) {
  return cachetest::ChangeName(AT_FDCWD, path, [&] { return __real_unlink(path); });
}

// Removing a folder with AT_REMOVEDIR is reported just like removing a file.
int __wrap_unlinkat(int dir, const char* path, int flags) {
  return cachetest::ChangeName(dir, path, [&] { return __real_unlinkat(dir, path, flags); });
}

}  // extern "C"
