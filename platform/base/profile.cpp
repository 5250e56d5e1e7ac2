/*
 * Reads and edits ini files as plain lists of lines, with no cache: every call opens the file
 * again. Readers walk the lines once, with SectionHeader and KeyLine deciding what each line is. A
 * write locks the file's folder, reads the lines, changes or removes only those concerned, and
 * replaces the file through a temporary one, so comments and unknown lines survive outside a
 * removed section. Readers take no lock, since the rename shows them either the old file or the
 * new one.
 */
#include "platform/base/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/native_path.h"
#include "platform/base/special_folders.h"

namespace platform {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Folds only A to Z, independent of the locale; bytes above 127 must match exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// A name with either kind of slash is used as given; a bare one such as app.ini is placed in the
// Windows folder. The joined text is converted to a native path only at the end, because
// GetWindowsDirectoryA answers in the Windows form.
std::string ProfilePath(const char* file) {
  std::string text = file ? file : "";
  bool has_folder = text.find('/') != std::string::npos || text.find('\\') != std::string::npos;
  if (!has_folder) {
    char folder[MAX_PATH];
    UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
    if (n > 0 && n < MAX_PATH) text = std::string(folder) + "/" + text;
  }
  return ToNativePath(text.c_str());
}

// The file's lines without their line ends; nullopt when it cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::string& path, bool* crlf) {
  // Inside a private folder a link as the last part of the path makes the open fail; elsewhere
  // links are followed.
  int flags = O_RDONLY | O_CLOEXEC | (IsInPrivateFolder(path) ? O_NOFOLLOW : 0);
  int fd = open(path.c_str(), flags);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  // One CRLF anywhere marks the whole file as CRLF, and an empty file counts as CRLF too. The
  // writer uses this for every line it puts back.
  if (crlf) *crlf = content.empty() || content.find("\r\n") != std::string::npos;
  std::vector<std::string> lines;
  size_t pos = 0;
  // A final line end adds no empty line: "a\r\nb\n" gives the two lines a and b.
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

bool SectionHeader(const std::string& line, std::string* name) {
  std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return false;
  // Text after the bracket is ignored, so "[ Main ] x" names Main. Without a closing bracket the
  // rest of the line is the name.
  size_t close = t.find(']');
  *name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// Splits at the first '=', so a value may contain more of them. Callers try SectionHeader first,
// so a line starting with '[' never gets here as a key.
bool KeyLine(const std::string& line, std::string* key, std::string* value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(t.substr(0, eq));
  // Blanks go before the quotes do, so blanks inside quotes survive: k = " x " gives the value " x
  // " with both blanks. A single lone quote is shorter than a pair and stays.
  std::string v = Trim(t.substr(eq + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  *value = v;
  return true;
}

// Needs a size of at least 1, since size - 1 would wrap at 0. "hello" into 4 bytes leaves "hel"
// and answers 3.
DWORD CopyValue(const std::string& text, LPSTR out, DWORD size) {
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return static_cast<DWORD>(n);
}

// The items a and bc make five bytes with their zeros and need a buffer of six; the answer is 5.
// In a buffer of five, three bytes are copied, two zeros follow and the answer is 3. An empty list
// writes a single zero and answers 0.
DWORD CopyList(const std::vector<std::string>& items, LPSTR out, DWORD size) {
  std::string list;
  for (const auto& item : items) {
    list += item;
    list += '\0';
  }
  if (list.size() + 1 <= size) {
    std::memcpy(out, list.data(), list.size());
    out[list.size()] = 0;
    return static_cast<DWORD>(list.size());
  }
  // Cut short: still ended by two zeros.
  if (size < 2) {
    out[0] = 0;
    return 0;
  }
  std::memcpy(out, list.data(), size - 2);
  out[size - 2] = 0;
  out[size - 1] = 0;
  return size - 2;
}

// The temporary file lies beside the target because rename is atomic only within one file system.
// Any failure removes it and leaves the target as it was.
bool WriteAtomically(const std::string& path, const std::string& content) {
  struct stat st {};
  // A replaced file keeps its permission bits; a new one gets 0644.
  mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  std::string temp;
  int fd = -1;
  for (int i = 0; i < 100 && fd < 0; ++i) {
    temp = path + ".kr" + std::to_string(getpid()) + "-" + std::to_string(i);
    // O_EXCL refuses a name that already exists, and the next number is then tried. Mode 0600
    // keeps the unfinished content private until fchmod sets the final mode.
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the new name with missing
  // content.
  ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  int saved = errno;
  close(fd);
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  saved = errno;
  unlink(temp.c_str());
  errno = saved;
  return false;
}

// Holds an exclusive lock on the folder for the object's lifetime. The file itself would not
// serve: each write replaces it, so a waiting writer would end up with a lock on the old file.
class FolderLock {
 public:
  explicit FolderLock(const std::string& path) {
    auto slash = path.find_last_of('/');
    // For a file directly under the root, such as /a.ini, the slash is at 0 and the folder is "/"
    // rather than an empty name.
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace
}  // namespace platform

namespace platform {

// A readable file without the section gives an empty list, not nullopt. Repeated keys are all
// kept, so a caller that wants the usual rule must take the first.
std::optional<std::vector<std::pair<std::string, std::string>>> ReadProfileSection(
    const char* file, const char* section) {
  if (!file || !section) return std::nullopt;
  auto lines = ReadLines(ProfilePath(file), nullptr);
  if (!lines) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> entries;
  bool in_section = false, section_seen = false;
  for (const auto& line : *lines) {
    std::string name, key, value;
    if (SectionHeader(line, &name)) {
      // Only the first section of a name counts.
      in_section = !section_seen && SameName(name, section);
      if (in_section) section_seen = true;
      continue;
    }
    if (in_section && KeyLine(line, &key, &value)) entries.emplace_back(key, value);
  }
  return entries;
}

}  // namespace platform

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return 0;
  std::string fallback = lpDefault ? lpDefault : "";
  while (!fallback.empty() && fallback.back() == ' ') fallback.pop_back();
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return platform::CopyValue(fallback, lpReturnedString, nSize);
  }
  auto lines = platform::ReadLines(platform::ProfilePath(lpFileName), nullptr);
  if (!lines) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    // Requests for a list get an empty list, never the default text.
    if (!lpAppName || !lpKeyName) return platform::CopyList({}, lpReturnedString, nSize);
    return platform::CopyValue(fallback, lpReturnedString, nSize);
  }
  std::vector<std::string> sections, keys;
  std::optional<std::string> found;
  bool in_section = false, section_seen = false;
  for (const auto& line : *lines) {
    std::string name, key, value;
    if (platform::SectionHeader(line, &name)) {
      sections.push_back(name);
      // Only the first section of a name counts.
      in_section = lpAppName && !section_seen && platform::SameName(name, lpAppName);
      if (in_section) section_seen = true;
      continue;
    }
    if (!in_section || !platform::KeyLine(line, &key, &value)) continue;
    keys.push_back(key);
    // found is optional so that a key with an empty value answers "" instead of the default.
    if (lpKeyName && !found && platform::SameName(key, lpKeyName)) found = value;
  }
  if (!lpAppName) return platform::CopyList(sections, lpReturnedString, nSize);
  if (!lpKeyName) return platform::CopyList(keys, lpReturnedString, nSize);
  return platform::CopyValue(found ? *found : fallback, lpReturnedString, nSize);
}

// Reads the value as text and converts its leading digits: "12abc" gives 12 and "0x1F" gives 0.
// Only the first 63 characters of a value are looked at.
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
  std::string buffer(64, '\0');
  // A default no real value can equal tells a missing key from a present one.
  static constexpr char kMissing[] = "\x01missing\x01";
  DWORD n = GetPrivateProfileStringA(lpAppName, lpKeyName, kMissing, buffer.data(),
                                     static_cast<DWORD>(buffer.size()), lpFileName);
  std::string text(buffer.data(), n);
  if (text == kMissing) return static_cast<UINT>(nDefault);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Unsigned arithmetic wraps without undefined behaviour: "4294967297" gives 1, and "-5" gives
  // 4294967291, which is -5 again once cast to INT.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  return negative ? 0u - value : value;
}

BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                LPCSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!lpAppName) {
    if (!lpKeyName && !lpString) return TRUE;  // a flush request: every write is already on disk
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = platform::ProfilePath(lpFileName);
  // Writers in any process take turns on the file's folder, so no update is lost between one
  // writer's read and another's replace.
  platform::FolderLock folder_lock(path);
  bool crlf = true;
  std::vector<std::string> lines;
  // ReadLines fails only when its open fails, so errno still tells a missing file, which is
  // started empty with CRLF line ends, from one that must not be overwritten.
  if (auto existing = platform::ReadLines(path, &crlf)) {
    lines = std::move(*existing);
  } else if (errno != ENOENT) {
    SetLastError(platform::PathError(path, errno));
    return FALSE;
  }
  // Locate the first section of that name: its header line and the line after its last entry.
  size_t header = lines.size(), end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (!platform::SectionHeader(lines[i], &name)) continue;
    if (header == lines.size()) {
      if (platform::SameName(name, lpAppName)) header = i;
    } else {
      end = i;
      break;
    }
  }
  if (!lpKeyName) {
    if (header == lines.size()) return TRUE;
    // Removes everything up to the next header, including the section's comments and blank lines.
    lines.erase(lines.begin() + static_cast<long>(header), lines.begin() + static_cast<long>(end));
  } else {
    std::string entry = std::string(lpKeyName) + "=" + (lpString ? lpString : "");
    if (header == lines.size()) {
      // There is nothing to remove, so the file is neither rewritten nor created.
      if (!lpString) return TRUE;
      lines.push_back("[" + std::string(lpAppName) + "]");
      lines.push_back(entry);
    } else {
      // key_line equal to end means the key was not found. A new key goes after the last entry,
      // ahead of trailing blank lines: with [A], x=1, a blank line and [B], last_entry is 1 and
      // the new line becomes index 2. In a section without entries it goes right below the header.
      size_t key_line = end, last_entry = header;
      for (size_t i = header + 1; i < end; ++i) {
        std::string key, value;
        if (!platform::KeyLine(lines[i], &key, &value)) continue;
        last_entry = i;
        if (key_line == end && platform::SameName(key, lpKeyName)) key_line = i;
      }
      if (key_line != end) {
        if (lpString)
          lines[key_line] = entry;
        else
          lines.erase(lines.begin() + static_cast<long>(key_line));
      } else if (lpString) {
        lines.insert(lines.begin() + static_cast<long>(last_entry) + 1, entry);
      }
    }
  }
  std::string content;
  for (const auto& line : lines) content += line + (crlf ? "\r\n" : "\n");
  if (!platform::WriteAtomically(path, content)) {
    SetLastError(platform::PathError(path, errno));
    return FALSE;
  }
  return TRUE;
}
