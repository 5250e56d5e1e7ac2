// The file-system calls of a test process, as the cache's tests watch them. The test programs are
// linked with the linker's --wrap for fsync, rename, renameat, renameat2, unlink and unlinkat (see
// CMakeLists.txt), so each such call of the cache's file writer passes here on its way to the
// system: a test sees a batch of files reach a step, or holds the calling thread there until the
// rest of the test has caught up. The calls themselves are the system's own and are never changed.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace cachetest {

enum class FileCall {
  FileFlushed,    // fsync of a file has returned
  FolderFlushed,  // fsync of a folder has returned
  Renaming,       // a rename, renameat, renameat2, unlink or unlinkat is about to start
  Renamed,        // ... and has succeeded
};

// Called on the thread that makes the call; path is the file's (the source of a rename; a name
// given within an open folder is joined to the folder's path), or empty when it is not known.
using FileCallWatcher = std::function<void(FileCall call, const std::string& path)>;

// Watches the process's file calls for its lifetime. Declare it after whatever the watcher
// uses and after the cache or journal it watches: calls that come after its end are not watched.
class FileCallWatch {
 public:
  explicit FileCallWatch(FileCallWatcher watcher);
  ~FileCallWatch();
  FileCallWatch(const FileCallWatch&) = delete;
  FileCallWatch& operator=(const FileCallWatch&) = delete;
};

}  // namespace cachetest
