/*
 * Checks reading and writing of INI files through the profile functions. The reading tests share
 * one text that packs the odd cases together, and the writing tests compare the whole file byte
 * for byte, so line ends, order and spelling count. The last test forks several writers on one
 * file and then looks for every key, since a write that overwrote another process's change would
 * leave a key missing.
 */
#include "platform/base/profile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::SandboxTest;
using platform::testing::WriteFile;

constexpr DWORD kSentinel = 0xdeadbeef;

using Profile = SandboxTest;

// Holds a duplicate key, quoted padding, an empty value, numbers with extra text and a second
// section that differs from the first only in case.
const char kLanguageFile[] =
    "; comment line\r\n"
    "[Labels]\r\n"
    "Title = Hello World  \r\n"
    "title=second wins never\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Empty=\r\n"
    "Number= 42abc\r\n"
    "Negative=-7\r\n"
    "[Other]\r\n"
    "Title=Other title\r\n"
    "[labels]\r\n"
    "Late=ignored: only the first section of a name counts\r\n";

TEST_F(Profile, ReadsValuesAsWindowsDoes) {
  std::string file = sandbox_.Path("en.lang");
  WriteFile(file, kLanguageFile);
  // The first matching key and section win, whatever their case. Spaces around a value are cut,
  // but those inside quotes stay while the quotes go. An empty value is a found value, so the
  // fallback is not used; the fallback loses its trailing spaces, and a null one counts as empty.
  struct Case {
    const char* section;
    const char* key;
    const char* fallback;
    const char* expected;
  } cases[] = {
      {"Labels", "Title", "def", "Hello World"}, {"LABELS", "TITLE", "def", "Hello World"},
      {"Labels", "Quoted", "def", "  padded  "}, {"Labels", "Empty", "def", ""},
      {"Labels", "Missing", "def  ", "def"},     {"Labels", "Missing", nullptr, ""},
      {"Labels", "Late", "def", "def"},          {"Other", "Title", "def", "Other title"},
      {"Nope", "Title", "def", "def"},
  };
  for (const auto& c : cases) {
    char buf[64];
    std::memset(buf, 0xbd, sizeof buf);
    DWORD n = GetPrivateProfileStringA(c.section, c.key, c.fallback, buf, sizeof buf, file.c_str());
    EXPECT_STREQ(buf, c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(n, std::strlen(c.expected)) << c.section << "/" << c.key;
    // Index n holds the closing zero, so the byte after it must still have the fill: the rest of
    // the buffer is not cleared.
    EXPECT_EQ(static_cast<unsigned char>(buf[n + 1]), 0xbd) << c.section << "/" << c.key;
  }
  // Leading spaces are skipped and reading stops at the first non-digit, so " 42abc" gives 42.
  EXPECT_EQ(GetPrivateProfileIntA("Labels", "Number", 5, file.c_str()), 42u);
  // The function returns an unsigned value; the cast brings -7 back.
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Labels", "Negative", 5, file.c_str())), -7);
  // A key that exists but holds no number gives 0; the default 5 is only for a missing key, as the
  // next line shows.
  EXPECT_EQ(GetPrivateProfileIntA("Labels", "Title", 5, file.c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileIntA("Labels", "Missing", 5, file.c_str()), 5u);
}

TEST_F(Profile, ShortBuffersListsAndMissingFiles) {
  std::string file = sandbox_.Path("en.lang");
  WriteFile(file, kLanguageFile);
  char buf[6];
  std::memset(buf, 0xbd, sizeof buf);
  // Six bytes take five characters and the zero, so "Hello World" is cut to "Hello" and the result
  // is 5.
  EXPECT_EQ(GetPrivateProfileStringA("Labels", "Title", "", buf, sizeof buf, file.c_str()), 5u);
  EXPECT_STREQ(buf, "Hello");

  char list[64];
  std::memset(list, 0xbd, sizeof list);
  // A null section lists the section names, each ended by a zero, with one more zero after the
  // last. Repeated sections are listed too. The result, 20, leaves out that final zero, so n + 1
  // characters are compared, and the expected text needs an explicit length because of the zeros
  // inside it.
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, file.c_str());
  EXPECT_EQ(std::string(list, n + 1), std::string("Labels\0Other\0labels\0\0", 21));
  // A null key lists the keys of the section in the same form.
  n = GetPrivateProfileStringA("Other", nullptr, "", list, sizeof list, file.c_str());
  EXPECT_EQ(std::string(list, n + 1), std::string("Title\0\0", 7));
  std::memset(list, 0xbd, sizeof list);
  // Of the 10 bytes, 8 hold list text and the last two are zeros, so the list still ends properly.
  n = GetPrivateProfileStringA(nullptr, nullptr, "", list, 10, file.c_str());
  EXPECT_EQ(n, 8u) << "a list cut short answers size - 2";
  EXPECT_EQ(list[8], 0);
  EXPECT_EQ(list[9], 0);

  std::memset(buf, 0xbd, sizeof buf);
  SetLastError(kSentinel);
  // A missing file still yields the fallback; only the last error tells it from a missing key.
  n = GetPrivateProfileStringA("Labels", "Title", "dflt", buf, sizeof buf,
                               sandbox_.Path("missing.lang").c_str());
  EXPECT_EQ(n, 4u);
  EXPECT_STREQ(buf, "dflt");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Profile, WritesKeysAndSections) {
  std::string file = sandbox_.Path("settings.ini");
  EXPECT_TRUE(WritePrivateProfileStringA("Main", "Name", "First", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Main", "Size", "10", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Extra", "Flag", "1", file.c_str()));
  // The match ignores case and the line is replaced where it stands. The key takes the new
  // spelling "name", while the header keeps the old "[Main]".
  EXPECT_TRUE(WritePrivateProfileStringA("main", "name", "Second", file.c_str()));
  EXPECT_EQ(ReadFile(file), "[Main]\r\nname=Second\r\nSize=10\r\n[Extra]\r\nFlag=1\r\n");
  // A null value deletes the key; a null key, as in the next call, deletes the whole section with
  // its header.
  EXPECT_TRUE(WritePrivateProfileStringA("Main", "Size", nullptr, file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Extra", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(ReadFile(file), "[Main]\r\nname=Second\r\n");
  char buf[32];
  EXPECT_EQ(GetPrivateProfileStringA("Main", "Name", "", buf, sizeof buf, file.c_str()), 6u);
  EXPECT_STREQ(buf, "Second");
  SetLastError(kSentinel);
  // A missing file is created on writing, but missing folders above it are not.
  EXPECT_FALSE(WritePrivateProfileStringA("Main", "Name", "x",
                                          sandbox_.Path("no/dir/settings.ini").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Profile, WritersInSeveralProcessesLoseNothing) {
  std::string file = sandbox_.Path("shared.ini");
  constexpr int kWriters = 4;
  constexpr int kKeys = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 0; k < kKeys; ++k) {
        // Each writer has its own key names, so all 4 * 25 = 100 keys must be there at the end.
        std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
        if (!WritePrivateProfileStringA("Keys", key.c_str(), "1", file.c_str())) _exit(1);
      }
      // The child must leave here, or it would go on with the loop and fork writers of its own.
      _exit(0);
    }
    children.push_back(pid);
  }
  // All writers have ended before the file is read back.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
      // The default of 0 makes a lost key differ from a stored 1.
      EXPECT_EQ(GetPrivateProfileIntA("Keys", key.c_str(), 0, file.c_str()), 1u) << key;
    }
  }
}

}  // namespace
