/*
 * Runs the Win32-style file calls against real files in a sandbox folder and checks the result
 * together with the last error. Files are laid out with POSIX calls such as mkdir and chmod, so
 * the setup does not lean on the calls being tested. Searches go through a helper that opens,
 * steps and closes, and hands back the names and the final error. The wildcard matcher is also
 * tested directly, without files.
 */
#include "platform/base/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/find_file.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::SandboxTest;
using platform::testing::WriteFile;

// Matches none of the error codes expected below, so a last error still equal to it means the call
// left it alone.
constexpr DWORD kSentinel = 0xdeadbeef;

using FileOps = SandboxTest;

// The rows run in order on one sandbox: the first deletes plain.txt, which is why the same name is
// missing in the second.
TEST_F(FileOps, DeleteTable) {
  WriteFile(sandbox_.Path("plain.txt"), "x");
  WriteFile(sandbox_.Path("readonly.txt"), "x");
  // POSIX unlink looks at the folder's permissions, not the file's mode, so the refusal expected
  // for this file has to come from a separate check.
  chmod(sandbox_.Path("readonly.txt").c_str(), 0444);
  mkdir(sandbox_.Path("folder").c_str(), 0755);
  struct Case {
    const char* name;
    BOOL result;
    DWORD error;
  } cases[] = {
      {"plain.txt", TRUE, kSentinel},
      {"plain.txt", FALSE, ERROR_FILE_NOT_FOUND},
      {"nowhere/plain.txt", FALSE, ERROR_PATH_NOT_FOUND},
      {"readonly.txt", FALSE, ERROR_ACCESS_DENIED},
      {"folder", FALSE, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SetLastError(kSentinel);
    EXPECT_EQ(DeleteFileA(sandbox_.Path(c.name).c_str()), c.result) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
}

TEST_F(FileOps, MoveAndCopy) {
  std::string a = sandbox_.Path("a.txt"), b = sandbox_.Path("b.txt"), c = sandbox_.Path("c.txt");
  WriteFile(a, "alpha");
  WriteFile(b, "beta");
  SetLastError(kSentinel);
  // A bare rename() would overwrite b without complaint, so an existing target has to be detected
  // separately.
  EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str())) << "MoveFileA never replaces";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadFile(b), "beta");
  EXPECT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadFile(b), "alpha");
  EXPECT_EQ(access(a.c_str(), F_OK), -1);
  SetLastError(kSentinel);
  EXPECT_FALSE(MoveFileA(a.c_str(), c.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetLastError(kSentinel);
  // The refused call must leave b in place and create no c, because the next copy reads b and
  // needs c absent.
  EXPECT_FALSE(MoveFileExA(b.c_str(), c.c_str(), 0x4 /* delay until reboot */));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

  EXPECT_TRUE(CopyFileA(b.c_str(), c.c_str(), TRUE));
  EXPECT_EQ(ReadFile(c), "alpha");
  WriteFile(b, "again");
  SetLastError(kSentinel);
  EXPECT_FALSE(CopyFileA(b.c_str(), c.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadFile(c), "alpha");
  EXPECT_TRUE(CopyFileA(b.c_str(), c.c_str(), FALSE));
  EXPECT_EQ(ReadFile(c), "again");
  SetLastError(kSentinel);
  // Opening the target with truncation before reading the source would empty the file here, as
  // both are the same one.
  EXPECT_FALSE(CopyFileA(c.c_str(), c.c_str(), FALSE)) << "copying onto itself never truncates";
  EXPECT_EQ(ReadFile(c), "again");
  SetLastError(kSentinel);
  EXPECT_FALSE(CopyFileA(a.c_str(), c.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileOps, FoldersAndAttributes) {
  std::string dir = sandbox_.Path("d");
  EXPECT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  SetLastError(kSentinel);
  EXPECT_FALSE(CreateDirectoryA(dir.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  SetLastError(kSentinel);
  // POSIX reports ENOENT for a missing file and for a missing parent alike, so errno alone cannot
  // choose between the two Win32 codes.
  EXPECT_FALSE(CreateDirectoryA(sandbox_.Path("x/y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  WriteFile(dir + "/f.txt", "x");
  WriteFile(dir + "/ro.txt", "x");
  chmod((dir + "/ro.txt").c_str(), 0444);

  struct AttrCase {
    std::string path;
    DWORD attributes;
    DWORD error;
  } attrs[] = {
      {dir, FILE_ATTRIBUTE_DIRECTORY, kSentinel},
      {dir + "/f.txt", FILE_ATTRIBUTE_NORMAL, kSentinel},
      {dir + "/ro.txt", FILE_ATTRIBUTE_READONLY, kSentinel},
      {dir + "/none.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {dir + "/none/x.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : attrs) {
    SetLastError(kSentinel);
    EXPECT_EQ(GetFileAttributesA(c.path.c_str()), c.attributes) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }

  struct RmCase {
    std::string path;
    BOOL result;
    DWORD error;
  } removes[] = {
      {dir, FALSE, ERROR_DIR_NOT_EMPTY},
      {dir + "/f.txt", FALSE, ERROR_DIRECTORY},
      {sandbox_.Path("none"), FALSE, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : removes) {
    SetLastError(kSentinel);
    EXPECT_EQ(RemoveDirectoryA(c.path.c_str()), c.result) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // unlink is used directly because DeleteFileA refuses the read-only file, and the folder must be
  // empty before it can go.
  unlink((dir + "/f.txt").c_str());
  unlink((dir + "/ro.txt").c_str());
  EXPECT_TRUE(RemoveDirectoryA((dir + "\\").c_str()));
}

// Paths are tidied as text: the rows name folders that the test does not create. A trailing slash
// is kept.
TEST_F(FileOps, FullPathNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/b/../c/./d.txt", "/a/c/d.txt"},
      {"\\a\\b\\file.ini", "/a/b/file.ini"},
      {"/a/b/", "/a/b/"},
      {"/..", "/"},
  };
  for (const auto& c : cases) {
    char buf[64];
    // The filler makes stray writes visible: after n characters and the zero, buf[n + 1] must
    // still hold 0xbd.
    std::memset(buf, 0xbd, sizeof buf);
    LPSTR part = reinterpret_cast<LPSTR>(0xdeadbeef);
    DWORD n = GetFullPathNameA(c.in, sizeof buf, buf, &part);
    EXPECT_EQ(n, std::strlen(c.out)) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
    EXPECT_EQ(static_cast<unsigned char>(buf[n + 1]), 0xbd) << c.in;
    const char* slash = std::strrchr(buf, '/');
    // The part begins after the last slash, so /a/c/d.txt gives d.txt, while /a/b/ ends in a slash
    // and gives null.
    EXPECT_EQ(part, slash[1] ? buf + (slash - buf) + 1 : nullptr) << c.in;
  }
  char small[4];
  std::memset(small, 0xbd, sizeof small);
  // The path has 10 characters, hence 11 here; a successful call returns the length without the
  // zero.
  EXPECT_EQ(GetFullPathNameA("/a/c/d.txt", sizeof small, small, nullptr), 11u)
      << "too small: the size needed with the zero";
  EXPECT_EQ(static_cast<unsigned char>(small[0]), 0xbd);

  ASSERT_EQ(chdir(sandbox_.root().c_str()), 0);
  char buf[512];
  ASSERT_GT(GetFullPathNameA("rel.txt", sizeof buf, buf, nullptr), 0u);
  char cwd[512];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(std::string(buf), std::string(cwd) + "/rel.txt");
  // The working directory belongs to the whole process, so it is moved out of the sandbox before
  // later tests run.
  ASSERT_EQ(chdir("/"), 0);
}

// Collects the names a pattern finds, in the order delivered. error receives the code that ended
// the search: from FindFirstFileA when it fails, otherwise from the FindNextFileA that returned
// false.
std::vector<std::string> Find(const std::string& pattern, DWORD* error) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  std::memset(&data, 0xbd, sizeof data);
  SetLastError(kSentinel);
  HANDLE h = FindFirstFileA(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return names;
  }
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileA(h, &data));
  *error = GetLastError();
  // Closed after the error is saved, as closing could overwrite it.
  EXPECT_TRUE(FindClose(h));
  return names;
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

// The expected lists are sorted, so raw directory order will not do. *.* also takes names without
// a dot, such as noext. A pattern without a match fails at once with ERROR_FILE_NOT_FOUND, while a
// search that found something ends with ERROR_NO_MORE_FILES.
TEST_F(FileOps, FindPatterns) {
  std::string dir = sandbox_.Path("logs");
  mkdir(dir.c_str(), 0755);
  for (const char* name : {"a.log", "b.LOG", "ab.txt", "abc.txt", "noext", "x1.tmp", "x22.tmp"})
    WriteFile(dir + "/" + name, "12345");
  mkdir((dir + "/sub").c_str(), 0755);
  struct Case {
    const char* pattern;
    const char* names;
    DWORD error;
  } cases[] = {
      {"*", ".,..,a.log,ab.txt,abc.txt,b.LOG,noext,sub,x1.tmp,x22.tmp", ERROR_NO_MORE_FILES},
      {"*.*", ".,..,a.log,ab.txt,abc.txt,b.LOG,noext,sub,x1.tmp,x22.tmp", ERROR_NO_MORE_FILES},
      {"*.log", "a.log,b.LOG", ERROR_NO_MORE_FILES},
      {"a?.txt", "ab.txt", ERROR_NO_MORE_FILES},
      {"x?.tmp", "x1.tmp", ERROR_NO_MORE_FILES},
      {"x*.tmp", "x1.tmp,x22.tmp", ERROR_NO_MORE_FILES},
      {"ABC.TXT", "abc.txt", ERROR_NO_MORE_FILES},
      {"*.doc", "", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(Join(Find(dir + "/" + c.pattern, &error)), c.names) << c.pattern;
    EXPECT_EQ(error, c.error) << c.pattern;
  }
  DWORD error = 0;
  EXPECT_TRUE(Find(sandbox_.Path("nothere/*"), &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((dir + "\\*.log").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(FindClose(h));
  SetLastError(kSentinel);
  // The handle is stale now, so a second close must be recognised and refused.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  h = FindFirstFileA((dir + "/s*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  FindClose(h);
}

// A pattern must cover the whole name: a*c fits abbbc but not abcd. A star may stand for nothing;
// a question mark needs one character. The last row folds case beyond ASCII: 0xC4 and 0xE4 are the
// two cases of one letter in Latin-1.
TEST(Wildcard, MatchTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "", true},          {"*", "abc", true},       {"?", "", false},
      {"a*c", "abbbc", true},   {"a*c", "abcd", false},   {"*.*", "a.b.c", true},
      {"*.txt", "A.TXT", true}, {"?b?", "abc", true},     {"**x", "yyx", true},
      {"a", "A", true},         {"\xC4*", "\xE4x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
