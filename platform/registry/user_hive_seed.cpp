// The values the desktop keeps in a user's hive for programs to read: the "Shell Folders" key
// with the user's special folders. They are written the first time a program looks for them
// (the hive holds nothing a program has not asked for); existing values are kept, so a fixture
// or the user may point a folder elsewhere.
#include <string>
#include <utility>
#include <vector>

#include "platform/base/native_path.h"
#include "platform/base/paths.h"
#include "platform/registry/hive_store.h"

namespace platform {

void SeedUserHive(HiveStore& store) {
  if (store.hive() != Hive::CurrentUser || IsHiveReadOnly(Hive::CurrentUser)) return;
  const std::vector<std::pair<const char*, std::string>> folders = {
      {"AppData", AppDataDir()},
      {"Local AppData", LocalAppDataDir()},
      {"Personal", DocumentsDir()},
      {"My Pictures", PicturesDir()},
      {"My Music", MusicDir()},
      {"My Video", VideosDir()},
      // Read under this name by the MMS composer; the shell itself calls it "My Video".
      {"My Videos", VideosDir()},
  };
  std::int64_t key = 0;
  bool created = false;
  if (store.CreateKey(
          HiveStore::kRootKey,
          {"Software", "Microsoft", "Windows", "CurrentVersion", "Explorer", "Shell Folders"}, &key,
          &created) != ERROR_SUCCESS)
    return;
  for (const auto& [name, folder] : folders) {
    StoredValue existing;
    if (store.QueryValue(key, name, &existing) == ERROR_SUCCESS) continue;
    std::string text = FromNativePath(folder);
    text.push_back('\0');
    store.SetValue(key, name, REG_SZ, text);
  }
}

}  // namespace platform
