// What tells one version of a file (or folder) from the next, for caches that read it again only
// when it changed: its device, inode, size and modification and change times. A stamp taken
// within a second of the last change is not trusted: two writes within one tick of the file
// system's clock could leave every one of those as it was.
#pragma once

#include <sys/stat.h>

#include <ctime>

namespace platform {

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  bool settled = false;  // the last change was old enough when the stamp was taken

  // The stamp of what `st` describes, as of now.
  static FileStamp Of(const struct stat& st);
  // True when this stamp is settled and `st` describes the same version.
  bool Matches(const struct stat& st) const;
};

}  // namespace platform
