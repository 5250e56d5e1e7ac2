/*
 * Runs KrHtmlLog against a sandboxed temporary folder and judges it by the files it leaves on
 * disk. The usual path is to construct a log, call Enable with a maximum level, write entries,
 * close the session file and then read its text back. The fixture predicts the numbered file names
 * and can fill the folder with old files beforehand, so that number selection, links and folder
 * permissions can be checked. A plain TEST at the end covers the static escaping function, which
 * needs no folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/shared/trace/KrHtmlLog.h"
#include "platform/base/paths.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::WriteFile;

class HtmlLogTest : public platform::testing::SandboxTest {
 protected:
  std::string Folder() { return platform::JoinPath(platform::PrivateTempDir(), "Korvanta"); }
  std::string File(int n) { return Folder() + "/KrCore" + std::to_string(n) + ".htm"; }
  // Uses lstat, so a symbolic link counts as existing even when its target is gone.
  bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  // Creates the private folder first, then gives each file a text with its own number, so a later
  // check can tell an untouched old file from a new session.
  void Seed(std::initializer_list<int> numbers) {
    ASSERT_TRUE(platform::EnsurePrivateDir(Folder()));
    for (int n : numbers) WriteFile(File(n), "old " + std::to_string(n));
  }
};

TEST_F(HtmlLogTest, FolderIsPrivateAndFileStartsWithTheSessionLine) {
  KrHtmlLog log("KrCore");
  log.Enable(true, 4);
  ASSERT_TRUE(log.IsOpen());
  EXPECT_EQ(log.GetSessionPath(), File(0));
  struct stat st {};
  ASSERT_EQ(::stat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << (st.st_mode & 0777);
  // The group and other bits must be clear on the file itself, not only on the folder around it.
  ASSERT_EQ(::stat(File(0).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << (st.st_mode & 0777);
  log.CloseSessionFile();
  const std::string text = ReadFile(File(0));
  EXPECT_TRUE(std::regex_search(
      text, std::regex("^<html>\r\n<font color=\"#800080\"><b>--- Session Start : \\w+, \\w+ "
                       "\\d+, \\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ---</b></font>")))
      << text;
  EXPECT_NE(text.find("--- Session Ended : "), std::string::npos);
}

// Kinds 1, 5, 6 and 7 are expected as one unbroken run of text, which proves that no line break is
// written between them; only the kind 0 entry is followed by one.
TEST_F(HtmlLogTest, KindsHaveTheirColoursAndOnlyKindZeroEndsALine) {
  KrHtmlLog log("KrCore");
  log.Enable(true, 4);
  EXPECT_GT(log.Write(0, "head"), 0);
  log.Write(1, "green");
  log.Write(5, "red5");
  log.Write(6, "blue");
  log.Write(7, "red7");
  log.Write(12, "above nine");
  log.CloseSessionFile();
  const std::string text = ReadFile(File(0));
  EXPECT_NE(text.find("head<br>\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<font color=\"#008000\">green</font><br><font color=\"#ff0000\">red5"
                      "</font><br><font color=\"#0000ff\">blue</font><br><font "
                      "color=\"#ff0000\">red7</font><br>"),
            std::string::npos)
      << text;
  // Kind 12 is above the maximum level 4 and not one of the kinds that always pass.
  EXPECT_EQ(text.find("above nine"), std::string::npos);
}

TEST_F(HtmlLogTest, AnEntryIsCutAt8192Characters) {
  KrHtmlLog log("KrCore");
  log.Enable(true, 4);
  // The return value is the length after the cut. The file holds a run of at least 8000 but fewer
  // than 8192 x's, so the 8192 covers more than the body passed in.
  EXPECT_EQ(log.Write(1, std::string(20000, 'x')), 8192);
  log.CloseSessionFile();
  const std::string text = ReadFile(File(0));
  EXPECT_NE(text.find(std::string(8000, 'x')), std::string::npos);
  EXPECT_EQ(text.find(std::string(8192, 'x')), std::string::npos);
}

TEST_F(HtmlLogTest, ADisabledLogWritesNothing) {
  KrHtmlLog log("KrCore");
  log.Enable(false, 4);
  EXPECT_EQ(log.Write(5, "nothing"), 0);
  EXPECT_FALSE(Exists(File(0)));
  // An empty name keeps the log from writing just as disabling it does, although Enable(true, 4)
  // was called.
  KrHtmlLog nameless("");
  nameless.Enable(true, 4);
  EXPECT_EQ(nameless.Write(5, "nothing"), 0);
}

TEST_F(HtmlLogTest, RotationFillsTheFirstGapAndStartsAgainAfterTen) {
  // Number 2 is the first free one among 0, 1 and 3, so the session takes it and file 3 keeps its
  // old text.
  Seed({0, 1, 3});
  {
    KrHtmlLog log("KrCore");
    log.Enable(true, 4);
    EXPECT_EQ(log.GetSessionPath(), File(2));
  }
  EXPECT_EQ(ReadFile(File(3)), "old 3");

  // With numbers 0 to 9 taken there is no gap: the session restarts at 0, replaces the old text
  // there and removes files 1 to 9.
  Seed({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  {
    KrHtmlLog log("KrCore");
    log.Enable(true, 4);
    EXPECT_EQ(log.GetSessionPath(), File(0));
    log.Write(4, "new series");
  }
  for (int n = 1; n <= 9; ++n) EXPECT_FALSE(Exists(File(n))) << n;
  const std::string text = ReadFile(File(0));
  EXPECT_EQ(text.find("old 0"), std::string::npos);
  EXPECT_NE(text.find("new series"), std::string::npos);
}

TEST_F(HtmlLogTest, ALinkInTheFolderIsNeverFollowed) {
  ASSERT_TRUE(platform::EnsurePrivateDir(Folder()));
  const std::string target = sandbox_.Path("victim.txt");
  WriteFile(target, "keep");
  // The link occupies the name that an empty folder would give to the first session. The log has
  // to leave it alone, and the target's text shows whether anything was written through it.
  ASSERT_EQ(::symlink(target.c_str(), File(0).c_str()), 0);
  {
    KrHtmlLog log("KrCore");
    log.Enable(true, 4);
    log.Write(5, "entry");
    EXPECT_NE(log.GetSessionPath(), File(0));
  }
  EXPECT_EQ(ReadFile(target), "keep");
}

TEST_F(HtmlLogTest, AnUnsafeFolderLeavesTheLogClosed) {
  const std::string temp = platform::PrivateTempDir();
  ASSERT_FALSE(temp.empty());
  ASSERT_EQ(::mkdir(Folder().c_str(), 0777), 0);
  // mkdir's mode is reduced by the process umask, so chmod is needed to make the folder really
  // open to others.
  ASSERT_EQ(::chmod(Folder().c_str(), 0777), 0);
  KrHtmlLog log("KrCore");
  log.Enable(true, 4);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(log.Write(5, "entry"), 0);
}

TEST_F(HtmlLogTest, EntriesOfThreadsDoNotInterleave) {
  KrHtmlLog log("KrCore");
  log.Enable(true, 4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // The log is shared by reference, but t is copied because the loop changes it while the
    // threads run.
    threads.emplace_back([&log, t] {
      const std::string body(300, static_cast<char>('a' + t));
      for (int i = 0; i < 100; ++i) log.Write(4, body);
    });
  }
  for (auto& th : threads) th.join();
  log.CloseSessionFile();
  const std::string text = ReadFile(File(0));
  for (int t = 0; t < 6; ++t) {
    // The pattern includes the markup on both sides of the 300 letters, so an entry split by
    // another thread's output would not match and the count would fall below 100.
    const std::string entry =
        "<font color=\"#008000\">" + std::string(300, static_cast<char>('a' + t)) + "</font><br>";
    size_t count = 0;
    for (size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 100u) << "thread " << t;
  }
}

TEST(HtmlLogEscape, Table) {
  // The ampersand is replaced once and not again inside the entities produced for the other
  // characters; the apostrophe passes unchanged.
  EXPECT_EQ(KrHtmlLog::Escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
  EXPECT_EQ(KrHtmlLog::Escape(""), "");
}

}  // namespace
