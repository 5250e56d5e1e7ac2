/*
 * Checks where each folder and hive file is placed, first under a sandbox root and then, with
 * KR_ROOT unset, under the XDG and home folders. It also covers the rules for private folders,
 * which must be real directories closed to other users, and the joining of paths. The tests
 * without a root change environment variables before asking for a path, so the functions are
 * expected to read the environment at the time of the call.
 */
#include "platform/base/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/testing/sandbox.h"

namespace {

using platform::testing::SandboxTest;

TEST_F(SandboxTest, EverythingLivesUnderTheRoot) {
  const std::string& root = sandbox_.root();
  EXPECT_EQ(platform::HiveFile(platform::Hive::CurrentUser), root + "/hkcu.db");
  EXPECT_EQ(platform::HiveFile(platform::Hive::LocalMachine), root + "/hklm.db");
  EXPECT_EQ(platform::AppDataDir(), root + "/appdata");
  EXPECT_EQ(platform::MapiDir(), root + "/mapi");
  EXPECT_EQ(platform::PrivateTempDir(), root + "/temp");
  EXPECT_EQ(platform::RunDir(), root + "/run");
  EXPECT_EQ(platform::SpoolDir(), root + "/spool");
  EXPECT_EQ(platform::PicturesDir(), root + "/pictures");
}

TEST_F(SandboxTest, PrivateFoldersAre0700) {
  std::string temp = platform::PrivateTempDir();
  struct stat st {};
  ASSERT_EQ(stat(temp.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: full access for the owner and
  // none for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SandboxTest, PrivateFolderRefusesLinksAndOpenModes) {
  std::string target = sandbox_.Path("elsewhere");
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  // The link is laid at the very path PrivateTempDir uses, before its first call in this test. Its
  // target is a proper 0700 folder, so only the link itself can be the reason for the refusal.
  ASSERT_EQ(symlink(target.c_str(), sandbox_.Path("temp").c_str()), 0);
  EXPECT_EQ(platform::PrivateTempDir(), "") << "a link in place of the temp folder is refused";

  std::string open_dir = sandbox_.Path("open");
  ASSERT_EQ(mkdir(open_dir.c_str(), 0755), 0);
  // mkdir's mode is cut by the umask, so under 077 the folder would come out as 0700 and be
  // accepted; chmod sets 0755 whatever the umask is.
  ASSERT_EQ(chmod(open_dir.c_str(), 0755), 0);
  EXPECT_FALSE(platform::EnsurePrivateDir(open_dir));
}

// One slash stands between the parts however many the two sides bring, so "a/" and "/b" give
// "a/b". An empty side adds no slash, which keeps "b" relative instead of turning it into "/b".
TEST(Paths, JoinPath) {
  struct Case {
    const char *a, *b, *want;
  } cases[] = {{"a", "b", "a/b"},   {"a/", "b", "a/b"}, {"a", "/b", "a/b"},
               {"a/", "/b", "a/b"}, {"", "b", "b"},     {"a", "", "a"}};
  for (const auto& c : cases)
    EXPECT_EQ(platform::JoinPath(c.a, c.b), c.want) << c.a << " + " << c.b;
}

TEST(Paths, WithoutRootUsesXdgFolders) {
  unsetenv("KR_ROOT");
  setenv("XDG_CONFIG_HOME", "/x/config", 1);
  setenv("XDG_DATA_HOME", "/x/data", 1);
  // The user's hive counts as configuration, while the machine hive goes to the data folder under
  // "machine".
  EXPECT_EQ(platform::HiveFile(platform::Hive::CurrentUser), "/x/config/korvanta/hkcu.db");
  EXPECT_EQ(platform::HiveFile(platform::Hive::LocalMachine), "/x/data/korvanta/machine/hklm.db");
  EXPECT_EQ(platform::AppDataDir(), "/x/data/korvanta/appdata");
  EXPECT_EQ(platform::CommonAppDataDir(), "/x/data/korvanta/commonappdata");
  EXPECT_EQ(platform::ProgramFilesDir(), "/x/data/korvanta/programfiles");
  EXPECT_EQ(platform::WindowsDir(), "/x/data/korvanta/windows");
  EXPECT_EQ(platform::SystemDir(), "/x/data/korvanta/windows/system32");
  // The document and media folders follow HOME, not XDG_DATA_HOME; with no user-dirs.dirs entry
  // they take their English default names.
  setenv("HOME", "/x/home", 1);
  EXPECT_EQ(platform::DocumentsDir(), "/x/home/Documents");
  EXPECT_EQ(platform::PicturesDir(), "/x/home/Pictures");
  EXPECT_EQ(platform::MusicDir(), "/x/home/Music");
  EXPECT_EQ(platform::VideosDir(), "/x/home/Videos");
  EXPECT_EQ(platform::SpoolDir(), "/x/data/korvanta/spool");
}

TEST_F(SandboxTest, WithoutRootTheUsersOwnFoldersComeFromUserDirs) {
  std::string home = sandbox_.Path("home");
  std::string config = sandbox_.Path("config");
  ASSERT_TRUE(platform::CreateDirectories(config));
  // The entries cover the accepted forms, a $HOME prefix and an absolute path, and one relative
  // path that must be passed over.
  platform::testing::WriteFile(config + "/user-dirs.dirs",
                               "# written by xdg-user-dirs-update\n"
                               "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                               "XDG_MUSIC_DIR=\"/srv/musik\"\n"
                               "XDG_VIDEOS_DIR=\"relative/ignored\"\n"
                               "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // The files are written first; removing KR_ROOT then switches the lookups from the sandbox root
  // to HOME and XDG_CONFIG_HOME.
  unsetenv("KR_ROOT");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(platform::PicturesDir(), home + "/Bilder");
  EXPECT_EQ(platform::MusicDir(), "/srv/musik");
  // The relative entry is ignored, so the default name under HOME is used.
  EXPECT_EQ(platform::VideosDir(), home + "/Videos");
  EXPECT_EQ(platform::DocumentsDir(), home + "/Dokumente");
}

}  // namespace
