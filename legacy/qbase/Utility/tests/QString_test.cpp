/*
 * Checks splitting, replacing, formatting and resource loading, mostly through tables of inputs
 * and expected results. The failure cases start from a string with known content, so they also
 * show whether a throw keeps it, as formatting does, or empties it, as loading does. The loading
 * tests read their strings from a separate probe program, which must have been built with the ids
 * and digit patterns expected here.
 */
#include <gtest/gtest.h>

#include <string>

#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Utility/QString.h"
#include "platform/base/errors.h"
#include "platform/module/library.h"

namespace {

TEST(QStringTest, ExtractToken) {
  // Only one separator is removed per call, so "a;;b" leaves ";b" and the next token would be
  // empty.
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      {"a;b", ";", "a", "b"},       {"abc", ";", "abc", ""},  {";a", ";", "", "a"},
      {"a\r\nb", "\r\n", "a", "b"}, {"a;;b", ";", "a", ";b"}, {"", ";", "", ""},
  };
  for (const auto& [text, separator, token, rest] : cases) {
    QString value(text);
    EXPECT_EQ(value.ExtractToken(separator), token) << text;
    EXPECT_EQ(value, rest) << text;
  }
}

TEST(QStringTest, CountTokens) {
  // A separator at the end adds no token, because nothing is left after it: "a;b;" counts 2. One
  // at the start or a doubled one does add an empty token.
  const std::pair<const char*, int> cases[] = {{"a;b", 2}, {"a;b;", 2}, {"a;;b", 3},
                                               {";a", 2},  {"", 0},     {"abc", 1}};
  for (const auto& [text, count] : cases) {
    EXPECT_EQ(QString(text).CountTokens(";"), count) << text;
  }
  EXPECT_EQ(QString("a;b").CountTokens(""), 0);
}

TEST(QStringTest, ReplaceAll) {
  QString text("aaa");
  // The replacement contains the pattern; the loop ends because the search resumes behind each
  // inserted "aa", turning three letters into six.
  text.ReplaceAll("a", "aa");
  EXPECT_EQ(text, "aaaaaa");
  QString lines("x<newline>y<newline>");
  lines.ReplaceAll("<newline>", "\r\n");
  EXPECT_EQ(lines, "x\r\ny\r\n");
  QString unchanged("abc");
  unchanged.ReplaceAll("", "z");
  EXPECT_EQ(unchanged, "abc");
}

void ExpectOverflow(const QGenException& failure, int line) {
  const QExceptionInfo& info = failure.GetFirstInfo();
  EXPECT_EQ(info.GetErrorCode(), 2005);
  EXPECT_EQ(info.GetMethod(), "FormatString");
  EXPECT_EQ(info.GetLine(), line);
  EXPECT_EQ(info.GetDescription(), "Buffer overflow on FormatString");
  EXPECT_EQ(info.GetWin32ErrorCode(), 0);
  // The name comes from __FILE__ in the header, so this holds only when the build passes the path
  // relative to the source root.
  EXPECT_EQ(info.GetFile(), "legacy/qbase/Utility/QString.h") << "the string header is the source";
}

TEST(QStringTest, FormatStringLimit) {
  QString text("before");
  text.FormatString("%s-%d", "n", 7);
  EXPECT_EQ(text, "n-7");
  // 1023 characters and the terminating zero fill the default 1024 bytes exactly; one more
  // character, as below, throws.
  text.FormatString("%s", std::string(1023, 'x').c_str());
  EXPECT_EQ(text.size(), 1023u);
  QString kept("kept");
  try {
    kept.FormatString("%s", std::string(1024, 'x').c_str());
    ADD_FAILURE() << "no exception";
  } catch (const QGenException& failure) {
    ExpectOverflow(failure, 633);
  }
  EXPECT_EQ(kept, "kept");
}

TEST(QStringTest, FormatStringIntoAGivenBufferSize) {
  struct Case {
    size_t buffer_size;
    bool append;
    int width;             // characters the format produces
    const char* expected;  // null: overflow
  };
  // The size limits the formatted piece and not the joined string: with 5 bytes, "xxxx" fits and
  // the appended result has 8 characters. An empty result still needs one byte for its zero, so
  // size 1 succeeds and size 0 throws.
  const Case cases[] = {
      {5, false, 4, "xxxx"},   {5, true, 4, "old-xxxx"}, {5, false, 5, nullptr},
      {5, true, 5, nullptr},   {1, false, 0, ""},        {0, false, 0, nullptr},
      {2000, true, 0, "old-"},
  };
  for (const Case& c : cases) {
    QString text("old-");
    try {
      text.FormatString(c.buffer_size, c.append, "%s", std::string(c.width, 'x').c_str());
      if (c.expected) {
        EXPECT_EQ(text, c.expected) << c.buffer_size << " " << c.append;
      } else {
        ADD_FAILURE() << "no exception for " << c.width << " characters in " << c.buffer_size;
      }
    } catch (const QGenException& failure) {
      EXPECT_FALSE(c.expected) << c.buffer_size << " " << c.width;
      ExpectOverflow(failure, 666);
      EXPECT_EQ(text, "old-") << "a failure leaves the string as it was";
    }
  }
  QString large;
  large.FormatString(5000, false, "%s", std::string(4999, 'y').c_str());
  EXPECT_EQ(large.size(), 4999u) << "larger than the default buffer";
}

}  // namespace

// String resources of the start-up probe program, read from its file.
class QStringLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading as a data file gives access to the resources without running the program's code.
    module_ = LoadLibraryExA(QBASE_QAPP_PROBE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override { FreeLibrary(module_); }
  // The repeating digits make a lost or shifted character visible where a single repeated letter
  // would show only a wrong length.
  static std::string Digits(size_t length) {
    std::string text;
    while (text.size() < length) text += "0123456789";
    return text.substr(0, length);
  }
  HMODULE module_ = nullptr;
};

TEST_F(QStringLoad, TextsOfEveryLengthArriveWhole) {
  // The three lengths cover a text that fits the first buffer, one that exactly fills it and one
  // that is longer than it.
  const std::pair<UINT, std::string> cases[] = {
      {100, "QApp Probe"},
      {200, Digits(1023)},  // fills the first buffer: read again through the string's block
      {201, Digits(1500)},
  };
  for (const auto& [id, text] : cases) {
    QString loaded("before");
    loaded.LoadString(id, module_);
    EXPECT_EQ(loaded, text) << "id " << id;
  }
}

TEST_F(QStringLoad, AMissingStringEmptiesTheTextAndThrows2003WithTheLoadersError) {
  QString loaded("before");
  try {
    loaded.LoadString(150, module_);
    FAIL() << "no exception";
  } catch (const QGenException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 2003);
    EXPECT_EQ(e.GetFirstInfo().GetWin32ErrorCode(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // This line number belongs to the first lookup, so the missing id is reported before the block
    // is searched.
    EXPECT_EQ(e.GetFirstInfo().GetLine(), 781);
  }
  EXPECT_EQ(loaded, "");
}
