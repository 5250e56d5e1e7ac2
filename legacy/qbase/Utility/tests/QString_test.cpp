#include <gtest/gtest.h>

#include <string>

#include "formserver/strings/QString.h"
#include "legacy/qbase/Exception/QException.h"

namespace {

TEST(QStringTest, ExtractToken) {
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
  const std::pair<const char*, int> cases[] = {{"a;b", 2}, {"a;b;", 2}, {"a;;b", 3},
                                               {";a", 2},  {"", 0},     {"abc", 1}};
  for (const auto& [text, count] : cases) {
    EXPECT_EQ(QString(text).CountTokens(";"), count) << text;
  }
  EXPECT_EQ(QString("a;b").CountTokens(""), 0);
}

TEST(QStringTest, ReplaceAll) {
  QString text("aaa");
  text.ReplaceAll("a", "aa");
  EXPECT_EQ(text, "aaaaaa");
  QString lines("x<newline>y<newline>");
  lines.ReplaceAll("<newline>", "\r\n");
  EXPECT_EQ(lines, "x\r\ny\r\n");
  QString unchanged("abc");
  unchanged.ReplaceAll("", "z");
  EXPECT_EQ(unchanged, "abc");
}

TEST(QStringTest, FormatStringLimit) {
  QString text("before");
  text.FormatString("%s-%d", "n", 7);
  EXPECT_EQ(text, "n-7");
  text.FormatString("%s", std::string(1023, 'x').c_str());
  EXPECT_EQ(text.size(), 1023u);
  QString kept("kept");
  try {
    kept.FormatString("%s", std::string(1024, 'x').c_str());
    ADD_FAILURE() << "no exception";
  } catch (const QGenException& failure) {
    EXPECT_EQ(failure.GetFirstInfo().GetErrorCode(), 2005);
    EXPECT_EQ(failure.GetFirstInfo().GetMethod(), "FormatString");
    EXPECT_EQ(failure.GetFirstInfo().GetLine(), 633);
    EXPECT_EQ(failure.GetFirstInfo().GetDescription(), "Buffer overflow on FormatString");
    EXPECT_EQ(failure.GetFirstInfo().GetWin32ErrorCode(), 0);
  }
  EXPECT_EQ(kept, "kept");
}

}  // namespace
