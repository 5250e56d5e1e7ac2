/*
 * Picks one field out of a separated text and creates the parent folders of a path.
 */
#include "common/shared/Utils/Utils.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>

namespace Utils {

int GetField(std::string& field, LPCSTR text, UINT index, char separator) {
  if (text == nullptr) return 0;
  const char* start = text;
  // Each step moves past one separator: in "a,,c" index 1 lands on the empty field and index 2 on
  // "c".
  for (UINT skipped = 0; skipped < index; ++skipped) {
    const char* next = std::strchr(start, separator);
    if (next == nullptr) {
      field.clear();
      return 0;
    }
    start = next + 1;
  }
  const char* end = std::strchr(start, separator);
  field.assign(start, end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start));
  return 1;
}

}  // namespace Utils

void CreateDirectoryPath(const std::string& path) {
  try {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) == 0) return;
    // The search starts at 1 to skip a root slash. Parents come first because mkdir makes one
    // level: "/a/b/f" makes "/a", then "/a/b".
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      const std::string part = path.substr(0, slash);
      if (::stat(part.c_str(), &st) != 0) ::mkdir(part.c_str(), 0700);
    }
  } catch (...) {
    // A folder that cannot be made shows when the caller opens a file in it.
  }
}
