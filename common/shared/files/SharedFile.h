// Per-user files that several processes of the system read and rewrite (the template and
// signature files, the notification list, the recipient history). A writer holds the file's
// lock, reads what is there now, merges its own changes and replaces the file atomically, so
// two writers never lose each other's changes and a crash never leaves half a file. A file that
// cannot be read is set aside under a ".bad" name before anything is written over it.
//
// The lock is an exclusive advisory lock on "<file>.lock" beside the file (the file itself is
// replaced, so it cannot carry the lock). Any thread may use these; a lock object belongs to the
// thread that made it.
#pragma once

#include <functional>
#include <string>

class SharedFileLock {
 public:
  // Waits for the lock of `path` (the lock file is created when missing).
  explicit SharedFileLock(const std::string& path);
  ~SharedFileLock();
  SharedFileLock(const SharedFileLock&) = delete;
  SharedFileLock& operator=(const SharedFileLock&) = delete;
  bool held() const { return m_fd >= 0; }

 private:
  int m_fd;
};

// Keeps a file under the first free "<file>.bad", "<file>.bad1", ... name and traces it under
// `method`: moved when it cannot be read at all, copied (created exclusively, flushed) when it was
// read but says more than a rewrite would keep. False when it could not be kept.
enum class SetAsideHow { kMove, kCopy };
bool SetFileAside(const std::string& path, const char* method,
                  SetAsideHow how = SetAsideHow::kMove);

// Replaces `path` with what `write` puts into the temporary file it is given (a fresh, empty
// file beside `path`), after flushing it to disk. False (and the old file whole, the temporary
// file gone) when `write` answers false or throws, or any step fails.
bool ReplaceFileAtomically(const std::string& path,
                           const std::function<bool(const std::string& temporary)>& write);
