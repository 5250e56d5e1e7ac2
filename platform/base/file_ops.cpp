/*
 * Implements Windows calls for deleting, moving, copying and querying files and folders on top of
 * POSIX system calls. Paths are turned into native ones first, and failures are stored as a last
 * error before the call returns FALSE, 0 or INVALID_FILE_ATTRIBUTES. POSIX unlink and rename
 * ignore Windows sharing rules, so deletes and moves ask CheckRemovable beforehand, while copies
 * open both ends through CreateFileA. A move between file systems falls back to CopyOne followed
 * by an unlink of the source.
 */
#include "platform/base/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/native_path.h"
#include "platform/base/share_lock.h"

namespace platform {

// Only the owner's write bit counts: mode 0444 gives READONLY, 0644 gives NORMAL, and a 0555
// folder gets DIRECTORY and READONLY together. NORMAL is used only when no other bit is set, since
// Windows defines it as valid only alone.
DWORD AttributesFromMode(unsigned mode) {
  DWORD attributes = 0;
  if (S_ISDIR(mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

namespace {

// Lets a caller store the error and return FALSE in one statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// ERROR_SUCCESS when no open handle of any process refuses the removal of the entry at path (or
// when it is no regular file we could look into).
DWORD CheckRemovable(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. O_NOFOLLOW makes a symbolic
  // link fail to open, so a link is not judged by the handles on its target.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // What cannot be opened is not refused here; the unlink or rename that follows reports its own
  // error.
  if (fd < 0) return ERROR_SUCCESS;
  struct stat st {};
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bool allowed = !regular || RemoveAllowed(fd);
  close(fd);
  return allowed ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION;
}

// lstat does not follow links, so a dangling symbolic link still counts as an existing entry.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Copies a regular file into a new or replaced target through the share-checked open, so a file
// somebody holds without sharing is refused as on Windows.
BOOL CopyOne(LPCSTR from, LPCSTR to, bool fail_if_exists) {
  HANDLE src = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (src == INVALID_HANDLE_VALUE) return FALSE;
  auto source = LookupHandleAs<FileObject>(src);
  struct stat st {};
  // Folders, devices and other special files end here; only regular files have content to copy.
  if (fstat(source->fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseHandle(src);
    return Fail(ERROR_ACCESS_DENIED);
  }
  std::string target_path = ToNativePath(to);
  struct stat tst {};
  // The same device and inode mean both names reach one file, perhaps through a hard or symbolic
  // link. This has to be found before the target is opened, because CREATE_ALWAYS would empty the
  // source.
  if (stat(target_path.c_str(), &tst) == 0 && tst.st_dev == st.st_dev && tst.st_ino == st.st_ino) {
    CloseHandle(src);
    return Fail(fail_if_exists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
  }
  // Share mode 0 asks for exclusive use of the target while it is half written.
  HANDLE dst =
      CreateFileA(to, GENERIC_WRITE, 0, nullptr, fail_if_exists ? CREATE_NEW : CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (dst == INVALID_HANDLE_VALUE) {
    // Saved first, because CloseHandle may replace the last error.
    DWORD error = GetLastError();
    CloseHandle(src);
    return Fail(error);
  }
  auto target = LookupHandleAs<FileObject>(dst);
  // Copies in blocks of 65536 bytes: with full reads, 150000 bytes take 65536, 65536 and 18928,
  // and a read of 0 bytes then ends the loop.
  std::vector<char> buffer(1 << 16);
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(src, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      error = GetLastError();
      break;
    }
    if (got == 0) break;
    if (!WriteFile(dst, buffer.data(), got, nullptr, nullptr)) {
      error = GetLastError();
      break;
    }
  }
  if (error == ERROR_SUCCESS) {
    // Done after the last write, which would otherwise move the modification time again, and
    // before the close, while the descriptor is still valid. The mask 07777 drops the file type
    // bits and keeps the permission, setuid, setgid and sticky bits.
    fchmod(target->fd(), st.st_mode & 07777);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(target->fd(), times);
  }
  CloseHandle(dst);
  CloseHandle(src);
  // Both handles are closed by now, so neither close can replace the error that Fail stores.
  if (error != ERROR_SUCCESS) {
    unlink(target_path.c_str());
    return Fail(error);
  }
  return TRUE;
}

}  // namespace
}  // namespace platform

BOOL DeleteFileA(LPCSTR lpFileName) {
  using platform::Fail;
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  std::string path = platform::ToNativePath(lpFileName);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st {};
  // lstat describes the entry itself, so a link to a folder is deleted as a link and not refused
  // as a folder.
  if (lstat(path.c_str(), &st) != 0) return Fail(platform::PathError(path, errno));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // unlink needs write permission on the folder, not on the file, so it would remove a read-only
  // file; the refusal must be made here.
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return Fail(ERROR_ACCESS_DENIED);
  DWORD share = platform::CheckRemovable(path);
  if (share != ERROR_SUCCESS) return Fail(share);
  if (unlink(path.c_str()) != 0) return Fail(platform::PathError(path, errno));
  return TRUE;
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  return MoveFileExA(lpExistingFileName, lpNewFileName, 0);
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  using platform::Fail;
  constexpr DWORD kKnown =
      MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
  if ((dwFlags & ~kKnown) != 0) return Fail(ERROR_NOT_SUPPORTED);
  if (!lpExistingFileName || !lpNewFileName) return Fail(ERROR_INVALID_PARAMETER);
  std::string from = platform::ToNativePath(lpExistingFileName);
  std::string to = platform::ToNativePath(lpNewFileName);
  if (from.empty() || to.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) return Fail(platform::PathError(from, errno));
  DWORD share = platform::CheckRemovable(from);
  if (share != ERROR_SUCCESS) return Fail(share);
  const bool replace = (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0;
  // Replacing removes the old target entry, so open handles on the target can refuse the move just
  // as those on the source can. A folder as target is refused outright, where rename would accept
  // an empty one for a folder source.
  if (replace) {
    struct stat tst {};
    if (lstat(to.c_str(), &tst) == 0) {
      if (S_ISDIR(tst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
      share = platform::CheckRemovable(to);
      if (share != ERROR_SUCCESS) return Fail(share);
    }
    if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
  } else {
    // RENAME_NOREPLACE tests for the target and renames in one atomic step, so a file created in
    // between is not overwritten.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without no-replace renames: check first, then rename.
      if (platform::Exists(to)) return Fail(ERROR_ALREADY_EXISTS);
      if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
    }
  }
  // Both branches arrive here with errno from their last failed rename; it is saved before other
  // calls can change it.
  int err = errno;
  if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  if (err == EXDEV) {
    // st comes from lstat, so a symbolic link is not regular and is refused here, as a folder is.
    if (!(dwFlags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(st.st_mode))
      return Fail(ERROR_NOT_SAME_DEVICE);
    // CopyOne takes the caller's original texts because it opens them through CreateFileA. It has
    // already set the last error when it fails.
    if (!platform::CopyOne(lpExistingFileName, lpNewFileName, !replace)) return FALSE;
    // The source goes only after the whole copy succeeded, so a failed copy leaves it in place.
    if (unlink(from.c_str()) != 0) return Fail(platform::PathError(from, errno));
    return TRUE;
  }
  // The source was found above, so ENOENT here points to a missing folder on the target side.
  if (err == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
  return Fail(platform::Win32ErrorFromErrno(err));
}

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  if (!lpExistingFileName || !lpNewFileName) return platform::Fail(ERROR_INVALID_PARAMETER);
  return platform::CopyOne(lpExistingFileName, lpNewFileName, bFailIfExists != FALSE);
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  using platform::Fail;
  if (!lpPathName) return Fail(ERROR_INVALID_PARAMETER);
  // Trailing slashes are dropped below, but a lone "/" stays, so the root does not become an empty
  // path.
  std::string path = platform::ToNativePath(lpPathName);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (mkdir(path.c_str(), 0755) != 0) {
    // mkdir also gives EEXIST when the name belongs to a plain file.
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (errno == ENOENT || errno == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(platform::Win32ErrorFromErrno(errno));
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  using platform::Fail;
  if (!lpPathName) return Fail(ERROR_INVALID_PARAMETER);
  std::string path = platform::ToNativePath(lpPathName);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (rmdir(path.c_str()) != 0) {
    // ENOTDIR means that either the path itself or one of its parents is not a folder. lstat tells
    // them apart: it succeeds only in the first case.
    if (errno == ENOTDIR) {
      struct stat st {};
      if (lstat(path.c_str(), &st) == 0) return Fail(ERROR_DIRECTORY);
      return Fail(ERROR_PATH_NOT_FOUND);
    }
    // POSIX lets rmdir report a folder with entries by either code.
    if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    return Fail(platform::PathError(path, errno));
  }
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string path = platform::ToNativePath(lpFileName);
  struct stat st {};
  // stat follows links, so a link answers with its target's attributes and a dangling one fails.
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    // With an empty path stat never ran and errno means nothing, hence the separate test.
    SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : platform::PathError(path, errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return platform::AttributesFromMode(st.st_mode);
}

// Apart from getcwd this works on text alone, so the path need not exist and links are not
// resolved. With working folder /a/x, "../b/./c" becomes /a/x/../b/./c; ".." removes x, "." is
// skipped, and /a/b/c remains.
DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name = platform::ToNativePath(lpFileName);
  if (name.front() != '/') {
    std::string cwd(4096, '\0');
    // ERANGE means the buffer is too small, so it doubles until the folder fits; other errors end
    // the call.
    while (!getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE) {
        SetLastError(platform::Win32ErrorFromErrno(errno));
        return 0;
      }
      cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    name = cwd + "/" + name;
  }
  bool trailing_slash = name.back() == '/';
  std::vector<std::string> parts;
  size_t pos = 0;
  // With <= a trailing slash yields one last empty part, which is skipped; pos then passes the
  // size and the loop ends.
  while (pos <= name.size()) {
    size_t next = name.find('/', pos);
    if (next == std::string::npos) next = name.size();
    std::string part = name.substr(pos, next - pos);
    if (part == "..") {
      // ".." at the root stays there: "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  std::string full;
  for (const auto& p : parts) full += "/" + p;
  if (full.empty() || trailing_slash) full += "/";
  std::string text = platform::FromNativePath(full);
  DWORD result = platform::CopyTextOut(text, lpBuffer, nBufferLength);
  // A result equal to the text length means the text was copied, so the pointer can be set into
  // lpBuffer. A path ending in a slash has no last component and gives nullptr.
  if (result == text.size() && lpFilePart) {
    size_t slash = text.find_last_of('/');
    *lpFilePart = slash + 1 < text.size() ? lpBuffer + slash + 1 : nullptr;
  }
  return result;
}
