#include "platform/base/file_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/testing/sandbox.h"

namespace {

using platform::FileStamp;
using platform::testing::SandboxTest;
using platform::testing::WriteFile;

using FileStampTest = SandboxTest;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Puts the file's modification time `seconds` into the past (its change time moves to now).
void Age(const std::string& path, int seconds) {
  timespec times[2]{};
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(FileStampTest, AFreshChangeIsNotTrustedAnOldOneMatchesUntilTheFileChanges) {
  const std::string path = sandbox_.Path("labels.lang");
  WriteFile(path, "one");
  const FileStamp fresh = FileStamp::Of(StatOf(path));
  EXPECT_FALSE(fresh.settled);
  EXPECT_FALSE(fresh.Matches(StatOf(path)));

  Age(path, 5);
  const FileStamp old = FileStamp::Of(StatOf(path));
  EXPECT_TRUE(old.settled);
  EXPECT_TRUE(old.Matches(StatOf(path)));

  WriteFile(path, "two");  // same size, new times
  EXPECT_FALSE(old.Matches(StatOf(path)));
  Age(path, 5);  // the old modification time again: the change time still tells
  EXPECT_FALSE(old.Matches(StatOf(path)));

  EXPECT_FALSE(FileStamp().Matches(StatOf(path)));  // nothing taken yet
}

}  // namespace
