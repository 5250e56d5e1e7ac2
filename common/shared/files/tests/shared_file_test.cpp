/*
 * Runs the file helpers against real files in a sandbox folder and checks both the content and the
 * names left behind. Replacing is tested with a writer that succeeds, one that answers false and
 * one that throws; setting aside is tested by move and by copy. The lock test tries to take the
 * lock a second time within the same process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <algorithm>

#include "common/shared/files/SharedFile.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::WriteFile;

// Gives the tests a sorted listing of the sandbox root, so that a stray temporary file shows up as
// an extra name.
class SharedFileTest : public platform::testing::SandboxTest {
 protected:
  // Every name in the folder of the sandbox root.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sandbox_.root()))
      names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SharedFileTest, ReplacesWholeOrLeavesTheOldFileAndNoTemporary) {
  const std::string path = sandbox_.Path("history.dat");
  WriteFile(path, "old");
  EXPECT_TRUE(ReplaceFileAtomically(path, [](const std::string& temporary) {
    WriteFile(temporary, "new");
    return true;
  }));
  EXPECT_EQ(ReadFile(path), "new");

  // The writer has already filled the temporary file when it answers false, so "half" must reach
  // neither the target nor a leftover file.
  EXPECT_FALSE(ReplaceFileAtomically(path, [](const std::string& temporary) {
    WriteFile(temporary, "half");
    return false;
  }));
  EXPECT_FALSE(ReplaceFileAtomically(
      path, [](const std::string&) -> bool { throw std::runtime_error("disk gone"); }));
  EXPECT_EQ(ReadFile(path), "new");
  // One name only: all temporary files are gone, and replacing created no lock file by itself.
  EXPECT_EQ(Names(), (std::vector<std::string>{"history.dat"}));
}

TEST_F(SharedFileTest, SetsUnreadableFilesAsideUnderTheFirstFreeBadName) {
  const std::string path = sandbox_.Path("history.dat");
  for (const char* content : {"one", "two", "three"}) {
    // Each move takes the file away, so every round has to write it again.
    WriteFile(path, content);
    EXPECT_TRUE(SetFileAside(path, "SharedFileTest"));
  }
  EXPECT_EQ(ReadFile(path + ".bad"), "one");
  EXPECT_EQ(ReadFile(path + ".bad1"), "two");
  EXPECT_EQ(ReadFile(path + ".bad2"), "three");
  // The name ".bad3" is free, but the rename fails because the third move took the source.
  EXPECT_FALSE(SetFileAside(path, "SharedFileTest"));  // nothing left to move
}

TEST_F(SharedFileTest, CopiesAsideAFileThatIsReadButKeepsTheOriginal) {
  const std::string path = sandbox_.Path("history.dat");
  // Occupies the first name, so the copy has to go to ".bad1" and leave "older" alone.
  WriteFile(path + ".bad", "older");
  WriteFile(path, "kept");
  EXPECT_TRUE(SetFileAside(path, "SharedFileTest", SetAsideHow::kCopy));
  EXPECT_EQ(ReadFile(path), "kept");
  EXPECT_EQ(ReadFile(path + ".bad"), "older");
  EXPECT_EQ(ReadFile(path + ".bad1"), "kept");
}

TEST_F(SharedFileTest, LockIsHeldByOneHolderAtATime) {
  const std::string path = sandbox_.Path("history.dat");
  SharedFileLock first(path);
  ASSERT_TRUE(first.held());
  // A second open file description of the lock file cannot take it while the first holds it.
  const int fd = open((path + ".lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // flock locks belong to the open file description, so even the same process is refused; LOCK_NB
  // makes that an error instead of an endless wait.
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

}  // namespace
