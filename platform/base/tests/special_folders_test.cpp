/*
 * Checks the Windows folder functions against a sandbox root: which folder each number names, what
 * lengths are returned, and how temporary names are made. The folder calls report failure in two
 * ways, one by its result code and the other by FALSE with the last error set. Path buffers are
 * mostly filled beforehand, so the tests can see where writing stopped. The temporary file test
 * takes its folder from GetTempPathA, whose trailing slash it relies on when it builds the
 * expected name.
 */
#include "platform/base/special_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/base/errors.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::SandboxTest;

constexpr DWORD kSentinel = 0xdeadbeef;

using SpecialFolders = SandboxTest;

TEST_F(SpecialFolders, FoldersMapUnderTheRootAndExist) {
  struct Case {
    int csidl;
    const char* relative;
  } cases[] = {
      {CSIDL_APPDATA, "appdata"},
      {CSIDL_LOCAL_APPDATA, "localappdata"},
      {CSIDL_PERSONAL, "documents"},
      {CSIDL_COMMON_APPDATA, "commonappdata"},
      {CSIDL_PROGRAM_FILES, "programfiles"},
      {CSIDL_WINDOWS, "windows"},
      {CSIDL_SYSTEM, "windows/system32"},
      {CSIDL_MYPICTURES, "pictures"},
      {CSIDL_MYMUSIC, "music"},
      {CSIDL_MYVIDEO, "videos"},
  };
  for (const auto& c : cases) {
    char path[MAX_PATH + 1];
    std::memset(path, 0xbd, sizeof path);
    // The create flag is combined with the folder number, and the stat below confirms that the
    // folder is now on disk.
    EXPECT_EQ(
        SHGetFolderPathA(nullptr, c.csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path),
        S_OK)
        << c.csidl;
    EXPECT_EQ(std::string(path), sandbox_.Path(c.relative));
    struct stat st {};
    EXPECT_EQ(stat(path, &st), 0) << path;
    std::memset(path, 0xbd, sizeof path);
    // The call does not ask for creation, but the folder exists since the call above.
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, c.csidl, FALSE)) << c.csidl;
    EXPECT_EQ(std::string(path), sandbox_.Path(c.relative));
  }
  char path[MAX_PATH];
  // An unsupported folder number also empties the path, so a caller that ignores the result does
  // not go on with old text.
  EXPECT_EQ(SHGetFolderPathA(nullptr, 0x0002 /* programs menu */, nullptr, 0, path), E_INVALIDARG);
  EXPECT_EQ(path[0], 0);
  SetLastError(kSentinel);
  EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, 0x0002, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SpecialFolders, WindowsAndSystemDirectoriesAndLengths) {
  std::string windows = sandbox_.Path("windows");
  char buf[MAX_PATH];
  std::memset(buf, 0xbd, sizeof buf);
  EXPECT_EQ(GetWindowsDirectoryA(buf, sizeof buf), windows.size());
  EXPECT_EQ(std::string(buf), windows);
  // The extra 9 characters are "/system32".
  EXPECT_EQ(GetSystemDirectoryA(buf, sizeof buf), windows.size() + 9);
  EXPECT_EQ(std::string(buf), windows + "/system32");
  char small[4];
  std::memset(small, 0xbd, sizeof small);
  // A buffer that is too small is left untouched, and the result is larger than the size passed
  // in, which is how a caller tells it from success.
  EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), windows.size() + 1)
      << "too small: the size needed with the zero";
  EXPECT_EQ(static_cast<unsigned char>(small[0]), 0xbd);
}

TEST_F(SpecialFolders, TempPathIsThePrivateFolderWithSlash) {
  std::string expected = sandbox_.Path("temp") + "/";
  char buf[MAX_PATH];
  std::memset(buf, 0xbd, sizeof buf);
  EXPECT_EQ(GetTempPathA(sizeof buf, buf), expected.size());
  EXPECT_EQ(std::string(buf), expected);
  // The zero sits at expected.size(), so the byte after it must be untouched.
  EXPECT_EQ(static_cast<unsigned char>(buf[expected.size() + 1]), 0xbd);
  // With no buffer the call only answers the size needed, including the zero.
  EXPECT_EQ(GetTempPathA(0, nullptr), expected.size() + 1);
  struct stat st {};
  // Asking for the path has also created the folder, closed to everyone but the owner.
  ASSERT_EQ(stat(buf, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SpecialFolders, TempFileNames) {
  char folder[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof folder, folder), 0u);
  char name[MAX_PATH];
  std::memset(name, 0xbd, sizeof name);
  // Only the first three letters of the prefix are used, followed by the number in upper-case hex:
  // "TFRX" and 0x1A2B give TFR1A2B.tmp. The given number is also the result.
  EXPECT_EQ(GetTempFileNameA(folder, "TFRX", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::string(name), std::string(folder) + "TFR1A2B.tmp");
  EXPECT_EQ(access(name, F_OK), -1) << "a given number only makes the name";

  char first[MAX_PATH], second[MAX_PATH];
  // With the number 0 the function picks one and creates the file, which reserves the name, so the
  // second call must arrive at another.
  UINT u1 = GetTempFileNameA(folder, "", 0, first);
  UINT u2 = GetTempFileNameA(folder, "", 0, second);
  ASSERT_NE(u1, 0u);
  ASSERT_NE(u2, 0u);
  EXPECT_STRNE(first, second);
  struct stat st {};
  // lstat does not follow links, so a link at this name would fail the regular-file check below.
  ASSERT_EQ(lstat(first, &st), 0) << "the file is created";
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SetLastError(kSentinel);
  // Picking a number means creating a file, which needs an existing folder.
  EXPECT_EQ(GetTempFileNameA(sandbox_.Path("absent").c_str(), "X", 0, name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  // The folder path alone reaches MAX_PATH, so no file name fits after it. The call must fail even
  // with a given number, where no file would be made; which error it sets is left open.
  std::string deep = sandbox_.root();
  while (deep.size() < MAX_PATH) deep += "/deeper";
  SetLastError(kSentinel);
  EXPECT_EQ(GetTempFileNameA(deep.c_str(), "X", 1, name), 0u);
  EXPECT_NE(GetLastError(), kSentinel);
}

}  // namespace
