/*
 * Lets processes that share a file take turns and never see it half written. A SharedFileLock
 * serialises writers through a separate lock file; while it is held, the caller reads, then may
 * keep the old content with SetFileAside, and then calls ReplaceFileAtomically. Neither of those
 * functions takes the lock itself, so holding it is the caller's part. Failures come back as
 * false, or as held() being false, rather than as exceptions from the system calls.
 */
#include "common/shared/files/SharedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/shared/trace/WriteTrace.h"

namespace {

// Uses lstat, so a symbolic link with no target still counts as a taken name.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// "history.dat" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncFile(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // EINVAL means the file system cannot sync this kind of descriptor, which is no write error, so
  // it passes.
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

// Copies the file's bytes to a new file, created exclusively; false (and no new file) on any
// failure.
bool CopyFile(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (ssize_t got; ok && (got = read(in, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      // An interrupted read keeps ok true and is tried again; any other error ends the loop.
      ok = errno == EINTR;
      continue;
    }
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0) {
        ok = errno == EINTR;
        continue;
      }
      // A write may take fewer bytes than asked, so the rest is sent from the new offset.
      done += put;
    }
  }
  ok = ok && fsync(out) == 0;
  close(in);
  // Some file systems report a failed write only at close, so its result counts too.
  if (close(out) != 0) ok = false;
  // O_EXCL proved that this call created the file, so the unlink cannot hit somebody else's.
  if (!ok) unlink(to.c_str());
  return ok;
}

}  // namespace

SharedFileLock::SharedFileLock(const std::string& path)
    : m_fd(open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
  if (m_fd < 0) return;
  // Blocks until the lock is free; a signal only restarts the wait.
  while (flock(m_fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(m_fd);
      m_fd = -1;
      return;
    }
  }
}

SharedFileLock::~SharedFileLock() {
  // Closing the descriptor releases the lock. The lock file stays, since removing it would let a
  // newcomer lock a new file while a waiter still gets the old one.
  if (m_fd >= 0) close(m_fd);
}

bool SetFileAside(const std::string& path, const char* method, SetAsideHow how) {
  const bool copy = how == SetAsideHow::kCopy;
  for (int n = 0; n < 1000; ++n) {
    const std::string bad = path + ".bad" + (n ? std::to_string(n) : std::string());
    // rename replaces an existing target silently, so taken names are skipped first: ".bad",
    // ".bad1" and so on up to ".bad999".
    if (Exists(bad)) continue;
    if (copy ? !CopyFile(path, bad) : rename(path.c_str(), bad.c_str()) != 0) break;
    auto record = KR_TRACE_RECORD(1, method);
    if (copy)
      WriteTrace(&record, "The file %s says more than a rewrite would keep; it was copied to %s",
                 path.c_str(), bad.c_str());
    else
      WriteTrace(&record, "The file %s could not be read; it was kept as %s", path.c_str(),
                 bad.c_str());
    return true;
  }
  auto record = KR_TRACE_RECORD(1, method);
  WriteTrace(&record, "The file %s could not be set aside", path.c_str());
  return false;
}

bool ReplaceFileAtomically(const std::string& path,
                           const std::function<bool(const std::string& temporary)>& write) {
  std::string temporary;
  for (int n = 0; n < 1000 && temporary.empty(); ++n) {
    // Process 4711 first tries "history.dat.tmp4711_0"; a leftover or another thread's file of
    // that name gives EEXIST and moves on to "_1".
    const std::string name = path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(n);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      close(fd);
      temporary = name;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  if (temporary.empty()) return false;
  bool ok = false;
  try {
    ok = write(temporary);
  } catch (...) {
    ok = false;
  }
  // The data must reach the disk before the rename; the other way round, a crash could leave the
  // final name on incomplete content.
  ok = ok && SyncFile(temporary, O_RDWR) && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  // The new file is already in place here, so a failed sync must not turn the answer into false,
  // which promises the old file.
  SyncFile(Folder(path), O_RDONLY | O_DIRECTORY);  // the rename itself; best effort
  return true;
}
