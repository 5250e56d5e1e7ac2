/*
 * Exercises CAutoCompleteHistory on real files in a sandbox folder. The tests build a history on a
 * path, add texts, and check either its entries or what a save left on disk, as raw bytes or
 * through a second object that loads the same path. Saving happens when a history goes out of
 * scope or at Persist, so the inner braces decide when the file is written. The last test lets two
 * helper processes save to one file at the same time.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/shared/controls/CAutoCompleteEdit.h"
#include "platform/testing/sandbox.h"

extern char** environ;

namespace {

using platform::testing::ReadFile;
using platform::testing::WriteFile;

// Takes a list, not a literal, so zero bytes count: {5, 0} gives a two-byte string.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}
// An entry in the archive's short form.
std::string Entry(const std::string& text) {
  // The length is a single byte, so this holds only for texts too short to need the 0xFF marker:
  // "bo" becomes 02 'b' 'o'.
  return static_cast<char>(text.size()) + text;
}

std::vector<std::string> Entries(const CAutoCompleteHistory& history) {
  std::vector<std::string> out;
  for (INT_PTR i = 0; i < history.GetSize(); ++i) out.emplace_back(history.GetAt(i));
  return out;
}

class HistoryTest : public platform::testing::SandboxTest {
 protected:
  std::string path_ = sandbox_.Path("autocomplete.dat");
  bool Exists(const std::string& p) const { return std::filesystem::exists(p); }
  // Directory iteration has no defined order; sorting makes the result comparable with a fixed
  // list.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sandbox_.root()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(HistoryTest, WritesCountsAndLengthsInTheArchiveForms) {
  {
    CAutoCompleteHistory history(path_.c_str());
    // 299 short names and one long text make 300 entries, too many for a one-byte count.
    for (int i = 0; i < 299; ++i) history.Add(("n" + std::to_string(i)).c_str());
    history.Add(std::string(300, 'x').c_str());
  }
  const std::string file = ReadFile(path_);
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file.substr(0, 2), Bytes({0x2C, 0x01}));  // 300 entries
  // A length that does not fit the short form is 0xFF and then two bytes, low byte first: 0x012C
  // is 300.
  const std::string tail = Bytes({0xFF, 0x2C, 0x01}) + std::string(300, 'x');
  ASSERT_GE(file.size(), tail.size());
  EXPECT_EQ(file.substr(file.size() - tail.size()), tail);  // a 300-character entry

  CAutoCompleteHistory again(path_.c_str());
  EXPECT_EQ(again.GetSize(), 300);
  EXPECT_EQ(std::string(again.GetAt(0)), "n0");
}

TEST_F(HistoryTest, AddKeepsOneOfEachIgnoringCaseAndNoBlanks) {
  CAutoCompleteHistory history(path_.c_str());
  // 0xC4 and 0xE4 are the two cases of one accented letter in the Western code page, so folding
  // must reach beyond ASCII. The spelling added first stays.
  for (const char* text : {"Anna", "ANNA", "", "   ", "\t", "Bo", "\xC4sa", "\xE4SA"})
    history.Add(text);
  EXPECT_EQ(Entries(history), (std::vector<std::string>{"Anna", "Bo", "\xC4sa"}));
}

TEST_F(HistoryTest, DamagedOrOddFilesLoadWhatTheyHoldAndAreSetAsideAtTheNextSave) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> loaded;
    bool set_aside;
  };
  // The count promises five entries but three follow. Cutting at six bytes keeps the count and two
  // entries of two bytes each.
  const std::string five = Bytes({5, 0}) + Entry("a") + Entry("b") + Entry("c");
  // A file is set aside when it ends before its count or a length is satisfied. Dropped empty
  // entries still count as read, so that file is not damaged.
  const Case cases[] = {
      {"zero bytes", "", {}, false},
      {"cut after 2 of 5", five.substr(0, 2 + 2 + 2), {"a", "b"}, true},
      // Nothing is sized by the count: the two entries there are read, then the file ends.
      {"count 2^32-1 in 10 bytes",
       Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 'a', 1, 'b'}),
       {"a", "b"},
       true},
      {"a length claiming 4 GB",
       Bytes({1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + "abc",
       {},
       true},
      {"a wide entry",
       Bytes({2, 0, 0xFF, 0xFE, 0xFF, 3, 'A', 0, 0xE4, 0, 'x', 0}) + Entry("bo"),
       {"A\xE4x", "bo"},
       false},
      {"empty entries dropped", Bytes({3, 0, 0}) + Entry("a") + Bytes({0}), {"a"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from an empty folder keeps one case's ".bad" file from answering for the next.
    std::filesystem::remove_all(sandbox_.root());
    std::filesystem::create_directories(sandbox_.root());
    WriteFile(path_, c.file);
    {
      CAutoCompleteHistory history(path_.c_str());
      EXPECT_EQ(Entries(history), c.loaded);
      history.Add("new");
    }
    EXPECT_EQ(Exists(path_ + ".bad"), c.set_aside);
    if (c.set_aside) EXPECT_EQ(ReadFile(path_ + ".bad"), c.file);  // kept whole
    CAutoCompleteHistory after(path_.c_str());
    std::vector<std::string> expected = c.loaded;
    expected.push_back("new");
    EXPECT_EQ(Entries(after), expected);
  }
}

TEST_F(HistoryTest, SaveMergesWhatAnotherComposerSavedMeanwhile) {
  CAutoCompleteHistory first(path_.c_str());
  first.Add("Anna");
  first.Add("Bo");
  {
    CAutoCompleteHistory second(path_.c_str());
    second.Add("Cleo");
    second.Add("ANNA");
  }  // the second composer closes first
  first.Persist(TRUE);
  // The saved entries come first with their own spelling, then those only this history has: "Anna"
  // matches "ANNA" and disappears, "Bo" is appended.
  EXPECT_EQ(Entries(first), (std::vector<std::string>{"Cleo", "ANNA", "Bo"}));
  CAutoCompleteHistory reread(path_.c_str());
  EXPECT_EQ(Entries(reread), (std::vector<std::string>{"Cleo", "ANNA", "Bo"}));
}

TEST_F(HistoryTest, MissingFileOrFolderIsAnEmptyHistoryAndAFailedSaveKeepsNothingHalf) {
  const std::string nowhere = sandbox_.Path("missing/autocomplete.dat");
  {
    CAutoCompleteHistory history(nowhere.c_str());
    EXPECT_EQ(history.GetSize(), 0);
    history.Add("Anna");
  }  // the save fails (no folder) and is logged
  EXPECT_FALSE(Exists(nowhere));
  EXPECT_TRUE(FolderNames().empty());
}

// Returns the child's pid, which the caller must wait for, or -1. The first argument must be a
// path, since posix_spawn does not search PATH, and the pointer array must end in null.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

TEST_F(HistoryTest, TwoProcessesSavingAtOnceLoseNothing) {
  std::vector<std::string> all;
  for (int round = 0; round < 4; ++round) {
    const std::string a = "a" + std::to_string(round) + "_", b = "b" + std::to_string(round) + "_";
    const pid_t one = Spawn({KR_HISTORY_WRITER, path_, a, "50", "Anna"});
    // Started before the first child is waited for, so that their loads and saves can overlap.
    const pid_t two = Spawn({KR_HISTORY_WRITER, path_, b, "50", "ANNA"});
    ASSERT_GT(one, 0);
    ASSERT_GT(two, 0);
    for (pid_t pid : {one, two}) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < 50; ++i)
      all.push_back(a + std::to_string(i)), all.push_back(b + std::to_string(i));
  }
  CAutoCompleteHistory history(path_.c_str());
  std::map<std::string, int> seen;
  for (const std::string& e : Entries(history)) {
    std::string lower = e;
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    ++seen[lower];
  }
  // A lost entry reads as 0 here and a doubled one as 2. With 4 rounds of 2 times 50 names plus
  // one "anna", the history holds 401.
  for (const std::string& e : all) EXPECT_EQ(seen[e], 1) << e;
  EXPECT_EQ(seen["anna"], 1);
  EXPECT_EQ(history.GetSize(), static_cast<INT_PTR>(all.size() + 1));
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"autocomplete.dat", "autocomplete.dat.lock"}));
}

}  // namespace
