/*
 * Checks that the per-user "Shell Folders" key answers folder paths even when no program wrote
 * them, as SeedUserHive fills in whatever is absent. The tests read through one helper that turns
 * a failed lookup into a text no folder path equals. They cover the defaults under the sandbox, a
 * folder imported by the user, and folders taken from the XDG settings. Imports and environment
 * changes come before the first read, because seeded values are kept from then on.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::SandboxTest;

constexpr const char* kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string Read(const char* value) {
  char buffer[1024];
  DWORD type = 0, size = sizeof buffer;
  if (SHGetValueA(HKEY_CURRENT_USER, kShellFolders, value, &type, buffer, &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return "<missing>";
  return buffer;
}

TEST_F(SandboxTest, ShellFoldersNameTheUsersFoldersUnderTheRoot) {
  struct Case {
    const char* value;
    const char* folder;
  } cases[] = {
      {"My Pictures", "pictures"},       {"My Music", "music"},
      {"My Videos", "videos"},           {"My Video", "videos"},
      {"Personal", "documents"},         {"AppData", "appdata"},
      {"Local AppData", "localappdata"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.value), sandbox_.Path(c.folder)) << c.value;

  // The key opened relative to its parent is filled the same way.
  HKEY explorer = nullptr, folders = nullptr;
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer", 0,
                    KEY_READ, &explorer),
      ERROR_SUCCESS);
  // The lower-case spelling also shows that key names match without regard to case.
  EXPECT_EQ(RegOpenKeyExA(explorer, "shell folders", 0, KEY_READ, &folders), ERROR_SUCCESS);
  RegCloseKey(folders);
  RegCloseKey(explorer);
}

TEST_F(SandboxTest, ShellFoldersKeepAFolderTheUserChose) {
  // Seeding skips single values, not the whole key: the imported folder stays while "My Music"
  // still gets its default.
  ASSERT_EQ(platform::ImportRegText("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
                                    "CurrentVersion\\Explorer\\Shell Folders]\n"
                                    "\"My Pictures\"=\"/srv/photos\"\n"),
            ERROR_SUCCESS);
  EXPECT_EQ(Read("My Pictures"), "/srv/photos");
  EXPECT_EQ(Read("My Music"), sandbox_.Path("music"));
}

TEST_F(SandboxTest, ShellFoldersWithoutRootFollowTheXdgUserFolders) {
  std::string home = sandbox_.Path("home"), config = sandbox_.Path("config");
  ASSERT_TRUE(platform::CreateDirectories(config));
  platform::testing::WriteFile(config + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  unsetenv("KR_ROOT");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_HOME", sandbox_.Path("data").c_str(), 1);
  EXPECT_EQ(Read("My Pictures"), home + "/Bilder");
  // The user-dirs.dirs file names only the pictures folder, so videos fall back to a folder under
  // HOME.
  EXPECT_EQ(Read("My Videos"), home + "/Videos");
}

}  // namespace
