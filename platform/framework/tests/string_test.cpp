/*
 * Checks the text operations of CString: taking substrings, searching and editing, trimming and
 * tokenizing, case mapping, formatting, direct buffer access and loading from resources. The tests
 * share no strings, but within one test the expectations run in sequence on the same object, so an
 * edit changes what the lines after it see. Out-of-range positions and counts are passed on
 * purpose, to pin down that they clamp to the text.
 */
#include <gtest/gtest.h>

#include "platform/framework/afx_string.h"
#include "platform/framework/tests/ui_resource_ids.h"

namespace {

TEST(CStringTest, SubstringsClampToTheText) {
  const CString s("Hello world");
  struct Case {
    CString got;
    const char* want;
  } cases[] = {
      {s.Mid(6), "world"},
      {s.Mid(6, 100), "world"},
      {s.Mid(-3, 2), "He"},
      {s.Mid(20), ""},
      {s.Left(5), "Hello"},
      {s.Left(-1), ""},
      {s.Left(99), "Hello world"},
      {s.Right(5), "world"},
      {s.Right(99), "Hello world"},
      {s.SpanIncluding("leHo"), "Hello"},
      {s.SpanExcluding(" "), "Hello"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CStringTest, FindReplaceRemoveInsertDelete) {
  CString s("a;b;;c");
  EXPECT_EQ(s.Find(';'), 1);
  // The result counts from the start of the string, not from the search start: in "a;b;;c" the
  // search from 2 finds index 3.
  EXPECT_EQ(s.Find(';', 2), 3);
  EXPECT_EQ(s.Find(";;"), 3);
  EXPECT_EQ(s.Find('x'), -1);
  EXPECT_EQ(s.Find(';', 99), -1);
  EXPECT_EQ(s.ReverseFind(';'), 4);
  // The earliest position of either character wins, whatever their order in the set: 'b' is at 2,
  // 'c' at 5.
  EXPECT_EQ(s.FindOneOf("cb"), 2);
  // The new text contains the old one, so a count of 3 also shows that inserted text is not
  // searched again.
  EXPECT_EQ(s.Replace(";", "; "), 3);
  EXPECT_EQ(s, "a; b; ; c");
  EXPECT_EQ(s.Replace("", "x"), 0);
  EXPECT_EQ(s.Remove(' '), 3);
  // Position 99 clamps to the end, and the result is the new length, 6 + 1.
  EXPECT_EQ(s.Insert(99, "!"), 7);
  EXPECT_EQ(s, "a;b;;c!");
  EXPECT_EQ(s.Delete(1, 100), 1);
  EXPECT_EQ(s, "a");
}

TEST(CStringTest, TrimAndTokenize) {
  CString s(" \t x y \r\n");
  EXPECT_EQ(s.Trim(), "x y");
  CString t("--x--");
  EXPECT_EQ(t.TrimLeft('-'), "x--");
  EXPECT_EQ(t.TrimRight("-"), "x");
  CString all("   ");
  EXPECT_EQ(all.Trim(), "");

  const CString list(";a;;b c;");
  // The cursor carries the position from call to call and becomes -1 when no token is left; empty
  // tokens between separators are skipped.
  int at = 0;
  std::vector<std::string> tokens;
  for (CString tok = list.Tokenize(";", at); at != -1; tok = list.Tokenize(";", at))
    tokens.push_back(tok.str());
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b c"}));
}

TEST(CStringTest, CaseFollowsTheSystemCodePage) {
  // The literal is split because a hex escape would otherwise swallow the following 'e' as another
  // digit.
  CString s(
      "\xE4pfel Stra\xDF"
      "e \x9C");  // ä ... ß ... œ
  s.MakeUpper();
  EXPECT_EQ(s,
            "\xC4PFEL STRA\xDF"
            "E \x8C");
  s.MakeLower();
  EXPECT_EQ(s,
            "\xE4pfel stra\xDF"
            "e \x9C");
  EXPECT_EQ(CString("\xC4rger").CompareNoCase("\xE4RGER"), 0);
  EXPECT_LT(CString("abc").Compare("abd"), 0);
  // The sort order puts an accented letter beside its base letter.
  EXPECT_LT(CString("\xC4rger").Collate("Birne"), 0);
}

TEST(CStringTest, FormatGrowsAsNeeded) {
  CString s;
  const std::string long_text(5000, 'x');
  s.Format("%s-%d-%05.1f", long_text.c_str(), -42, 3.14159);
  // The ten extra characters are "-", "-42", "-" and "003.1", which is padded to width five.
  EXPECT_EQ(s.GetLength(), 5000 + 10);
  EXPECT_EQ(s.Right(10), "--42-003.1");
  s.AppendFormat("%c", '!');
  EXPECT_EQ(s.Right(1), "!");
  CString m;
  m.FormatMessage("%2 before %1, 100%%", "one", "two");
  EXPECT_EQ(m, "two before one, 100%");
}

TEST(CStringTest, BufferRoundTrip) {
  CString s("abc");
  char* p = s.GetBuffer(10);
  // The size counts the terminator, so ten characters need 11; ReleaseBuffer without a length then
  // measures up to that terminator.
  std::snprintf(p, 11, "0123456789");
  s.ReleaseBuffer();
  EXPECT_EQ(s, "0123456789");
  p = s.GetBuffer(0);
  s.ReleaseBuffer(4);
  EXPECT_EQ(s, "0123");
}

TEST(CStringTest, LoadStringFromTheProgramsOwnTable) {
  CString s;
  ASSERT_TRUE(s.LoadString(IDS_GREETING));
  CString formatted;
  formatted.Format(s, "tests", 3);
  EXPECT_EQ(formatted, "Hello from tests, 3 times");
  s = "stale";
  // A failed load empties the string instead of leaving the old text.
  EXPECT_FALSE(s.LoadString(9999));
  EXPECT_TRUE(s.IsEmpty());
}

}  // namespace
