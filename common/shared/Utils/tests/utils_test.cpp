/*
 * Covers three small groups of helpers: picking one field out of a separated text, creating the
 * folders of a path, and preparing text for XML or markup. The field and text tests are plain
 * tables and loops, while the folder tests work on real directories inside the sandbox. Much of
 * the checking is at the edges: empty fields, a missing trailing slash, embedded zeros and bytes
 * that resemble markup characters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/shared/Utils/Utils.h"
#include "platform/testing/sandbox.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  // False for a missing path as well as for one that is not a folder; stat follows symbolic links.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(GetField, Table) {
  struct Case {
    const char* text;
    UINT index;
    int result;
    const char* field;
  } cases[] = {
      {"x;;z", 0, 1, "x"}, {"x;;z", 1, 1, ""},      {"x;;z", 2, 1, "z"}, {"x;;z", 3, 0, ""},
      {"", 0, 1, ""},      {"", 1, 0, ""},          {"a;b;", 2, 1, ""},  {"one", 0, 1, "one"},
      {"a;b", 7, 0, ""},   {";lead", 1, 1, "lead"},
  };
  for (const auto& c : cases) {
    // The starting value shows whether the field was written: an index past the end clears it,
    // while a null text leaves it as it was.
    std::string field = "sentinel";
    // The result tells an empty field from a missing one: "a;b;" has an empty third field and
    // returns 1, "a;b" at index 7 returns 0. An empty text still has one field.
    EXPECT_EQ(Utils::GetField(field, c.text, c.index, ';'), c.result)
        << "\"" << c.text << "\" index " << c.index;
    EXPECT_EQ(field, c.field) << "\"" << c.text << "\" index " << c.index;
  }
}

TEST(GetField, NullTextLeavesTheFieldAlone) {
  std::string field = "sentinel";
  EXPECT_EQ(Utils::GetField(field, nullptr, 0, ';'), 0);
  EXPECT_EQ(field, "sentinel");
}

class CreateDirectoryPathTest : public platform::testing::SandboxTest {};

TEST_F(CreateDirectoryPathTest, MakesEveryFolderThatEndsBeforeASlash) {
  const std::string base = sandbox_.Path("appdata");
  // None of the three levels exists yet, so one call has to make them all, parents first.
  CreateDirectoryPath(base + "/OutlookAddin/MsgCache/");
  EXPECT_TRUE(IsFolder(base + "/OutlookAddin/MsgCache"));
  struct stat st {};
  ASSERT_EQ(::stat((base + "/OutlookAddin/MsgCache").c_str(), &st), 0);
  // The mask drops the file type bits. 0700 means that only the owner can enter the cache folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << (st.st_mode & 0777);
}

TEST_F(CreateDirectoryPathTest, WithoutTheTrailingSlashTheLastFolderIsNotMade) {
  const std::string base = sandbox_.Path("data");
  // The parent is made first, so that the missing MsgCache below can only be due to the missing
  // slash.
  CreateDirectoryPath(base + "/");
  ASSERT_TRUE(IsFolder(base));
  CreateDirectoryPath(base + "/MsgCache");
  EXPECT_FALSE(IsFolder(base + "/MsgCache"));
  // An empty path has nothing to create; the call only has to return.
  CreateDirectoryPath("");
}

}  // namespace

#include "common/shared/Utils/XmlText.h"

namespace {

TEST(XmlText, ControlCharactersBecomeQuestionMarks) {
  std::string all;
  for (int c = 1; c < 0x20; ++c) all += static_cast<char>(c);
  std::string expected;
  for (int c = 1; c < 0x20; ++c) {
    expected += (c == '\t' || c == '\r' || c == '\n') ? static_cast<char>(c) : '?';
  }
  EXPECT_EQ(ReplaceXmlControlChars(all), expected);
  // Bytes from 0x80 up are negative where char is signed, and must not pass for values below 0x20.
  EXPECT_EQ(ReplaceXmlControlChars("plain \x80\xe9\xff text"), "plain \x80\xe9\xff text");
}

TEST(XmlText, MarkupCharactersBecomeEntities) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"plain \x80\xe9 text\r\n'", "plain \x80\xe9 text\r\n'"},
      {"&<>\"", "&amp;&lt;&gt;&quot;"},
      {"<a x=\"1\">b&c</a>", "&lt;a x=&quot;1&quot;&gt;b&amp;c&lt;/a&gt;"},
      {std::string("a\0<b", 4), std::string("a\0&lt;b", 7)},
  };
  // The last row has a zero byte inside, so its lengths are given: "a", the zero, the four
  // characters of "&lt;" and "b" make 7. Escaping must go by the string's size and not stop at the
  // zero.
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeMarkup(c.text), c.escaped) << c.text;
    std::string appended = "kept|";
    AppendEscapedMarkup(appended, c.text);
    EXPECT_EQ(appended, "kept|" + c.escaped) << c.text;
  }
  // Each markup character at each place of a longer text, and bytes that are near misses
  // (the same bits but one, high bytes).
  const std::string specials = "&<>\"";
  const std::string entities[] = {"&amp;", "&lt;", "&gt;", "&quot;"};
  // The lengths lie below, at and above multiples of eight, so code that handles eight bytes at a
  // time would meet its block edges and leftovers.
  for (size_t length : {7u, 8u, 9u, 17u, 40u}) {
    for (size_t place = 0; place < length; ++place) {
      for (size_t s = 0; s < specials.size(); ++s) {
        std::string text;
        // Seven of the eight filler bytes differ from a markup character in one bit: 0x27 and 0xA6
        // from "&" (0x26), 0x3D and 0xBC from "<" (0x3C), 0x3F and 0x7E from ">" (0x3E), 0x02 from
        // the quote (0x22).
        for (size_t i = 0; i < length; ++i) text += "'=?~\x80\xa6\xbc\x02"[i % 8];
        std::string expected = text;
        text[place] = specials[s];
        // `expected` was copied before the character went in, so exactly one byte grows into an
        // entity and the filler around it must stay unchanged.
        expected.replace(place, 1, entities[s]);
        EXPECT_EQ(EscapeMarkup(text), expected) << length << " " << place << " " << s;
      }
    }
  }
}

}  // namespace
