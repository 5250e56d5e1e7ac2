/*
 * Checks the text escaping with two tables, one for wrapping and one for unwrapping, and then
 * sends texts through both. Wrapping puts a backslash before markup characters and quotes and
 * shortens CR LF to LF; unwrapping undoes both.
 */
#include <gtest/gtest.h>

#include "common/shared/recipient/CDataText.h"

namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(CDataText, WrapTable) {
  const Case cases[] = {
      {"plain", "plain"},
      {"a&b", "a\\&b"},
      {"<x>", "\\<x\\>"},
      {"it's", "it\\'s"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"l1\r\nl2", "l1\nl2"},
      {"l1\nl2", "l1\nl2"},
      {"a\\&b", "a\\&b"},  // wrapping twice equals wrapping once
      {"<![CDATA[x&y]]>", "x\\&y"},
      {"back\\slash", "back\\slash"},  // a backslash itself is not escaped
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapCData(c.in), c.out) << "WrapCData(" << c.in << ")";
}

TEST(CDataText, UnwrapTable) {
  const Case cases[] = {
      {"a\\&b", "a&b"},
      {"\\<\\>\\'\\\"", "<>'\""},
      {"l1\nl2", "l1\r\nl2"},
      {"l1\r\nl2", "l1\r\nl2"},
      {"<![CDATA[a\\&b]]>", "a\\&b"},  // markers removed, nothing else
      {"&lt;![CDATA[x]]&gt;", "x"},
      {"x]]>y", "x]]>y"},  // no start marker: only the escapes count
      {"\\q", "\\q"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnwrapCData(c.in), c.out) << "UnwrapCData(" << c.in << ")";
  }
}

// Texts with backslashes are left out because wrapping does not escape them: "a\&b" stays as it is
// when wrapped and then unwraps to "a&b".
TEST(CDataText, RoundTripOfTextsWithoutBackslashes) {
  const char* texts[] = {"O'Brien & Sons", "\"quoted\" <tag>", "two\r\nlines", "caf\xe9"};
  for (const char* text : texts) EXPECT_EQ(UnwrapCData(WrapCData(text)), text);
  // After wrapping, a lone LF looks the same as a shortened CR LF, so it comes back as CR LF.
  EXPECT_EQ(UnwrapCData(WrapCData("lf\nonly")), "lf\r\nonly");
}

}  // namespace
