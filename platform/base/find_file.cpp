/*
 * Lists the entries of one folder that match a wildcard pattern, through a Windows find handle.
 * FindFirstFileA reads the folder, filters and sorts the names, and stores the filled entries in a
 * FindObject. FindNextFileA only walks that snapshot, so later changes to the folder do not show,
 * and FindClose gives the handle up.
 */
#include "platform/base/find_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/base/file_ops.h"
#include "platform/base/filetime.h"
#include "platform/base/handles.h"
#include "platform/base/native_path.h"

namespace platform {
namespace {

// Letter case folding of 1252 (ASCII and the Latin-1 letters).
unsigned char Fold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // Capitals lie 32 below their small letters here too: 0xC9 becomes 0xE9. 0xD7 is the
  // multiplication sign and has no case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  return c;
}

struct FoundEntry {
  WIN32_FIND_DATAA data;
};

// One running search. The lock guards next, the index of the entry to hand out; FindFirstFileA
// sets it without locking because no handle exists yet.
class FindObject : public KernelObject {
 public:
  const char* Kind() const override { return "find"; }
  std::mutex lock;
  std::vector<FoundEntry> entries;
  size_t next = 0;
};

// Times before 1601 would be negative and become 0.
FILETIME FromTimespec(const struct timespec& ts) {
  std::int64_t ticks = static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100 +
                       kUnixEpochFileTimeTicks;
  return FileTimeFromTicks(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

// Answers false for an entry to leave out: a name that does not fit MAX_PATH with its zero, or one
// that stat cannot reach, such as a dangling link or a file removed since the folder was read.
bool FillEntry(const std::string& folder, const std::string& native_name, FoundEntry* out) {
  std::string name = FromNativePath(native_name);
  if (name.size() >= MAX_PATH) return false;
  struct stat st {};
  if (stat((folder + "/" + native_name).c_str(), &st) != 0) return false;
  WIN32_FIND_DATAA& d = out->data;
  std::memset(&d, 0, sizeof d);
  d.dwFileAttributes = AttributesFromMode(st.st_mode);
  // This stat structure carries no creation time, so the modification time stands in for it.
  d.ftCreationTime = FromTimespec(st.st_mtim);
  d.ftLastAccessTime = FromTimespec(st.st_atim);
  d.ftLastWriteTime = FromTimespec(st.st_mtim);
  auto size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  d.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
  std::memcpy(d.cFileName, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace

// On a mismatch the last '*' takes one more character and matching resumes behind it. For "*ab"
// and "aab", 'b' fails at the second 'a', so the star takes the first 'a' and "ab" then fits.
bool WildcardMatch(const char* pattern, const char* name) {
  // Iterative match with one back-tracking point for the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && Fold(static_cast<unsigned char>(*pattern)) ==
                                                   Fold(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

}  // namespace platform

HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = platform::ToNativePath(lpFileName);
  // Only the last component is a pattern: "logs/a*.txt" searches logs for a*.txt, "/x" searches
  // the root and "x" the working folder.
  auto slash = path.find_last_of('/');
  std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string pattern_native = slash == std::string::npos ? path : path.substr(slash + 1);
  if (pattern_native.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Matching uses 1252 text on both sides, where a character is one byte, so '?' covers a whole
  // character.
  std::string pattern = platform::FromNativePath(pattern_native);
  // On Windows "*.*" also matches names without a dot.
  if (pattern == "*.*") pattern = "*";

  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                 : platform::Win32ErrorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (platform::WildcardMatch(pattern.c_str(), platform::FromNativePath(name).c_str()))
      names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order. "." and ".." come first, the rest by byte value of the native
  // names.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    bool a_dot = a == "." || a == "..";
    bool b_dot = b == "." || b == "..";
    if (a_dot != b_dot) return a_dot;
    return a < b;
  });
  auto find = std::make_shared<platform::FindObject>();
  for (const auto& name : names) {
    platform::FoundEntry entry{};
    if (platform::FillEntry(folder, name, &entry)) find->entries.push_back(entry);
  }
  // Reached both when nothing matched and when FillEntry left out every match.
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *lpFindFileData = find->entries[0].data;
  find->next = 1;
  return platform::RegisterHandle(std::move(find));
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  auto find = platform::LookupHandleAs<platform::FindObject>(hFindFile);
  if (!find) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Keeps two threads on one handle from getting the same entry.
  std::lock_guard guard(find->lock);
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = find->entries[find->next++].data;
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  // The kind is tested first, so a handle of another kind is refused and stays open.
  if (!platform::LookupHandleAs<platform::FindObject>(hFindFile) ||
      !platform::UnregisterHandle(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
