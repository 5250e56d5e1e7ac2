/*
 * Translates paths between code page 1252 and UTF-8, and errno values into Win32 path errors. It
 * also tests whether a path is under the private temporary folder and copies result texts out by
 * the Win32 length convention.
 */
#include "platform/base/native_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/base/paths.h"

namespace platform {

std::string ToNativePath(const char* path) {
  // A null path counts as empty. The slash pass can follow the conversion, since UTF-8 multi-byte
  // characters hold no byte equal to a backslash.
  std::string native = Cp1252ToUtf8(path ? path : "");
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

std::string FromNativePath(const std::string& path) {
  return Utf8ToCp1252(path);
}

bool IsInPrivateFolder(const std::string& native_path) {
  std::string root = SandboxRoot().empty() ? std::string() : JoinPath(SandboxRoot(), "temp");
  if (root.empty()) {
    root = PrivateTempDir();
    if (root.empty()) return false;
  }
  // The slash test keeps /x/temp2/a from matching the root /x/temp; the root itself does not match
  // either.
  return native_path.size() > root.size() && native_path.compare(0, root.size(), root) == 0 &&
         native_path[root.size()] == '/';
}

DWORD PathError(const std::string& native_path, int err) {
  if (err == ENOENT) {
    auto slash = native_path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      struct stat st {};
      std::string parent = native_path.substr(0, slash);
      if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    }
    return ERROR_FILE_NOT_FOUND;
  }
  if (err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  // A link where links are not followed is refused like a file we may not open.
  if (err == ELOOP) return ERROR_ACCESS_DENIED;
  return Win32ErrorFromErrno(err);
}

DWORD CopyTextOut(const std::string& text, LPSTR buffer, DWORD size) {
  // A 4-character text needs size 5 and answers 4; with size 4 it answers 5, so with a buffer a
  // result below size means success.
  if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace platform
