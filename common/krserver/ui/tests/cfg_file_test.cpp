/*
 * Checks the layout file reader through its Open, Read, Close and GetValue or GetRect sequence, on
 * files written into a sandbox and on the layout files of the source tree. The first line of such
 * a file lists integer keys, and each following line is the value of the key at the same position.
 * Values stay readable after Close.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/krserver/ui/CCfgFile.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::SandboxTest;
using platform::testing::WriteFile;

// One expected answer: the key asked for, which is not a line number, and its text.
struct Lookup {
  int index;
  const char* value;
};

// One file content with its lookups; what names the case in a failure message.
struct CfgCase {
  const char* what;
  const char* file;
  std::vector<Lookup> lookups;
};

// Only the key line is split at commas. With keys "0,1,2" and a first value line "A,1", key 0
// gives the whole "A,1". A key whose line is empty or absent gives an empty text, just like an
// unknown key.
TEST_F(SandboxTest, LayoutFileKeysAndValues) {
  const std::vector<CfgCase> cases = {
      {"third line empty", "0,1,2\r\nA,1\r\nB,2\r\n\r\n", {{0, "A,1"}, {1, "B,2"}, {2, ""}}},
      {"a key keeps its leading blank", "0, 1\r\nA\r\nB\r\n", {{0, "A"}, {1, ""}}},
      {"a repeated key keeps the later line", "5,5\r\nfirst\r\nsecond\r\n", {{5, "second"}}},
      {"extra lines ignored", "1\r\nA\r\nB\r\nC\r\n", {{1, "A"}, {2, ""}}},
      {"LF only and no last line end", "1,2\nA\nB", {{1, "A"}, {2, "B"}}},
      {"fewer lines than keys", "1,2,3\r\nA\r\n", {{1, "A"}, {2, ""}, {3, ""}}},
      {"key line only", "1,2\r\n", {{1, ""}, {2, ""}}},
      {"empty file", "", {{0, ""}, {1, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(sandbox_.Path("layout.cfg"), c.file);
    CCfgFile file;
    ASSERT_EQ(file.Open(sandbox_.Path("layout.cfg")), 0);
    ASSERT_EQ(file.Read(), 0);
    EXPECT_EQ(file.Close(), 0);
    for (const auto& l : c.lookups) EXPECT_EQ(file.GetValue(l.index), l.value) << l.index;
  }
}

// One reader opened on a second file (or on a missing one) gives only what that file holds.
TEST_F(SandboxTest, ASecondOpenStartsEmpty) {
  // Takes the message box that opening the missing file below brings up.
  platform::ScriptedInteractions boxes;
  WriteFile(sandbox_.Path("first.cfg"), "1,2\r\nA\r\nB\r\n");
  WriteFile(sandbox_.Path("second.cfg"), "3,1\r\nX\r\nY\r\n");
  CCfgFile file;
  ASSERT_EQ(file.Open(sandbox_.Path("first.cfg")), 0);
  ASSERT_EQ(file.Read(), 0);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.GetValue(2), "B");
  ASSERT_EQ(file.Open(sandbox_.Path("second.cfg")), 0);
  ASSERT_EQ(file.Read(), 0);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.GetValue(3), "X");
  EXPECT_EQ(file.GetValue(1), "Y");
  EXPECT_EQ(file.GetValue(2), "");
  EXPECT_EQ(file.Open(sandbox_.Path("missing.cfg")), 1);
  EXPECT_EQ(file.Read(), 1);
  // Keys 1 and 3 held values from the second file, so this shows that a failed Open clears them as
  // well.
  for (int key : {1, 2, 3}) EXPECT_EQ(file.GetValue(key), "") << key;
}

TEST_F(SandboxTest, LayoutFileRectangles) {
  WriteFile(sandbox_.Path("layout.cfg"),
            "1,2,3,4,5\r\n1,2,3,4\r\n1,2\r\n\r\na,b\r\n -5, 6,7,8\r\n");
  CCfgFile file;
  ASSERT_EQ(file.Open(sandbox_.Path("layout.cfg")), 0);
  ASSERT_EQ(file.Read(), 0);
  struct Case {
    int index;
    RECT rect;
  };
  // Fields that are absent or not numeric count as 0: "1,2" gives {1, 2, 0, 0} and "a,b" gives all
  // zeros. Blanks before a number are accepted, and key 9, which the file does not list, gives an
  // empty rectangle.
  for (const Case& c : std::vector<Case>{{1, {1, 2, 3, 4}},
                                         {2, {1, 2, 0, 0}},
                                         {3, {0, 0, 0, 0}},
                                         {4, {0, 0, 0, 0}},
                                         {5, {-5, 6, 7, 8}},
                                         {9, {0, 0, 0, 0}}}) {
    const RECT r = file.GetRect(c.index);
    EXPECT_EQ(r.left, c.rect.left) << c.index;
    EXPECT_EQ(r.top, c.rect.top) << c.index;
    EXPECT_EQ(r.right, c.rect.right) << c.index;
    EXPECT_EQ(r.bottom, c.rect.bottom) << c.index;
  }
}

TEST_F(SandboxTest, AMissingLayoutFileShowsOneBoxAndReadsEmpty) {
  platform::ScriptedInteractions boxes;
  CCfgFile file;
  const std::string path = sandbox_.Path("missing.cfg");
  EXPECT_EQ(file.Open(path), 1);
  EXPECT_EQ(file.Read(), 1);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.GetValue(1), "");
  // Open, Read and Close all ran by now, so a single box means that only one of them reports the
  // missing file.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(path), std::string::npos);
  EXPECT_EQ(boxes.Boxes()[0].style & MB_TYPEMASK, MB_OK);
}

}  // namespace

namespace {

TEST(ShippedLayoutFiles, EveryKeyHoldsARectangle) {
  for (const char* name : {"firststart.cfg", "about.cfg"}) {
    SCOPED_TRACE(name);
    CCfgFile file;
    ASSERT_EQ(file.Open(std::string(KR_DATA_SOURCE_DIR) + "/" + name), 0);
    ASSERT_EQ(file.Read(), 0);
    for (int key = 1; key <= 15; ++key) {
      const std::string value = file.GetValue(key);
      // Three commas mean four fields. The text is checked itself because GetRect turns an absent
      // field into 0 without a sign of it; a missing key gives an empty text and fails here.
      EXPECT_EQ(std::count(value.begin(), value.end(), ','), 3) << key << ": " << value;
      const RECT r = file.GetRect(key);
      EXPECT_LT(r.left, r.right) << key;
      EXPECT_LT(r.top, r.bottom) << key;
    }
  }
}

}  // namespace
