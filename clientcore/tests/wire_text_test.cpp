/*
 * Checks the text helpers of the wire format: field escaping and its inverse, the one-line form,
 * cutting tokens, reading numbers and HTTP status codes, joining and splitting message ids,
 * request GUIDs and the masking of secrets. Most tests run a table of inputs and expected results.
 * The one-pass escaping is also compared with a slow model, EscapeByReplacing, that applies the
 * replacements one after the other.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "clientcore/KrWireText.h"
#include "platform/base/guid.h"

namespace clientcore {
namespace {

TEST(EscapeFieldTest, Table) {
  struct Case {
    std::string plain;
    std::string escaped;
  };
  // A percent sign is escaped as well, so a text that already reads "%2C" comes back as "%2C" and
  // not as a comma. A carriage return gets a code only directly before a line feed: in "\r\r\n"
  // the first one stays as it is.
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a,b;c:d%e", "a%2Cb%3Bc%3Ad%25e"},
      {"%2C", "%252C"},
      {"%0D%0A", "%250D%250A"},
      {"one\r\ntwo", "one%0D%0Atwo"},
      {"one\ntwo", "one%0Atwo"},
      {"lone\rcr", "lone\rcr"},
      {"\r\r\n", "\r%0D%0A"},
      {"%%", "%25%25"},
      {",,", "%2C%2C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeField(c.plain), c.escaped) << "plain [" << c.plain << "]";
    EXPECT_EQ(UnescapeField(c.escaped), c.plain) << "escaped [" << c.escaped << "]";
  }
}

TEST(EscapeFieldTest, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // The counter is an int because a char could not reach 256 and the loop would not end. It starts
  // at 1, so the zero byte is not covered.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  // Plain text that looks like escape codes, with a lone percent sign at the very end where no two
  // digits can follow.
  all += "%25%2C%0A%0D%0A%3A%3B%";
  EXPECT_EQ(UnescapeField(EscapeField(all)), all);
  // Escaped text never holds a separator or a line feed.
  std::string escaped = EscapeField(all);
  // Carriage returns are left out of this check, since one without a line feed behind it passes
  // unescaped.
  EXPECT_EQ(escaped.find_first_of(",;:\n"), std::string::npos) << escaped;
}

// The escaping as its rule is written: each replacement over the whole text, in order.
std::string EscapeByReplacing(std::string text) {
  // The order matters. With "%" later in the list, the codes already put in would be escaped again
  // and "," would end as "%252C". With "\n" before "\r\n", the pair would become "\r%0A" and keep
  // its carriage return.
  const std::pair<std::string, std::string> steps[] = {
      {"%", "%25"}, {"\r\n", "%0D%0A"}, {"\n", "%0A"}, {",", "%2C"}, {";", "%3B"}, {":", "%3A"}};
  for (const auto& [pattern, replacement] : steps) {
    // The search goes on behind the inserted text. "%25" itself holds a percent sign, so starting
    // again at the same place would never end.
    for (size_t pos = 0; (pos = text.find(pattern, pos)) != std::string::npos;
         pos += replacement.size())
      text.replace(pos, pattern.size(), replacement);
  }
  return text;
}

TEST(EscapeFieldTest, OnePassGivesTheOrderedReplacements) {
  // Every pair and triple of the bytes that matter, and a few of them amid plain text.
  const std::string alphabet = "%\r\n,;:a";
  // The seven bytes give 49 pairs and 343 triples; with the mixed text below that makes 393 texts.
  std::vector<std::string> texts;
  for (char a : alphabet)
    for (char b : alphabet) {
      texts.push_back({a, b});
      for (char c : alphabet) texts.push_back({a, b, c});
    }
  texts.push_back("text %0D%0A\r\r\n\n\r,end:");
  for (const std::string& text : texts) {
    EXPECT_EQ(EscapeField(text), EscapeByReplacing(text)) << "[" << text << "]";
    // The text already there ends in a comma on purpose: only the appended part may be escaped.
    std::string appended = "keep,";
    AppendEscaped(appended, text);
    EXPECT_EQ(appended, "keep," + EscapeByReplacing(text));
  }
}

// Unlike EscapeField, this form also codes a lone carriage return, and it leaves separators and
// percent signs alone. It therefore cannot be undone: a "%0A" in the result may have been in the
// text before.
TEST(KeepOnOneLineTest, LineBreaksBecomeTheirCodes) {
  EXPECT_EQ(KeepOnOneLine("a\r\nb\rc\nd,;:%"), "a%0D%0Ab%0Dc%0Ad,;:%");
  EXPECT_EQ(KeepOnOneLine(""), "");
  std::string appended = "x";
  AppendOnOneLine(appended, "\n\n");
  EXPECT_EQ(appended, "x%0A%0A");
}

// The token is removed from the text together with its separator. When no separator is left, the
// whole rest is the token and the text ends up empty.
TEST(ExtractTokenTest, CutsBeforeTheSeparator) {
  std::string text = "a;b";
  EXPECT_EQ(ExtractToken(text, ";"), "a");
  EXPECT_EQ(text, "b");
  EXPECT_EQ(ExtractToken(text, ";"), "b");
  EXPECT_EQ(text, "");
  // A separator of two characters is matched as a whole, and only its first occurrence cuts.
  text = "key: value: more";
  EXPECT_EQ(ExtractToken(text, ": "), "key");
  EXPECT_EQ(text, "value: more");
  // Two separators in a row give an empty token, so an empty result does not mean that the text is
  // used up.
  std::string_view view = "x,,y";
  EXPECT_EQ(CutToken(view, ","), "x");
  EXPECT_EQ(CutToken(view, ","), "");
  EXPECT_EQ(CutToken(view, ","), "y");
  EXPECT_TRUE(view.empty());
}

TEST(NumberTest, LeadingDecimalValue) {
  struct Case {
    const char* text;
    std::int64_t value64;
    int value32;
  };
  // Reading stops at the first character that is no digit. Values out of range stop at the limit
  // instead of wrapping: 4294967296 is 2^32, whose low 32 bits are 0, yet the 32-bit reading gives
  // INT_MAX.
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"42", 42, 42},
      {"42abc", 42, 42},
      {" -7", -7, -7},
      {"+5", 5, 5},
      {"4294967296", 4294967296LL, INT_MAX},
      {"-1", -1, -1},
      {"99999999999999999999999", INT64_MAX, INT_MAX},
      {"-99999999999999999999999", INT64_MIN, INT_MIN},
      {"-9223372036854775808", INT64_MIN, INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Int64Value(c.text), c.value64) << "[" << c.text << "]";
    EXPECT_EQ(IntegerValue(c.text), c.value32) << "[" << c.text << "]";
  }
}

TEST(NumberTest, MessageIdHalves) {
  struct Case {
    LONG high;
    DWORD low;
    std::int64_t value;
  };
  // The high half carries the sign and the low half counts as unsigned: 0 and 0xffffffff make
  // 4294967295. If the low half were sign-extended, that pair would be -1, the same as the pair
  // with high -1.
  const Case cases[] = {{0, 0, 0},
                        {1, 0, 4294967296LL},
                        {-1, 0xffffffffu, -1},
                        {0, 0xffffffffu, 4294967295LL},
                        {0x7fffffff, 0xffffffffu, INT64_MAX},
                        {INT32_MIN, 0, INT64_MIN}};
  for (const Case& c : cases) {
    EXPECT_EQ(JoinMsgId(c.high, c.low), c.value) << c.high << "/" << c.low;
    // Start values that no case expects, so a half that SplitMsgId fails to write shows up.
    LONG high = 0x0badbeef;
    DWORD low = 0xdeadbeef;
    SplitMsgId(c.value, &high, &low);
    EXPECT_EQ(high, c.high) << c.value;
    EXPECT_EQ(low, c.low) << c.value;
  }
}

TEST(HttpStatusTest, StatusLines) {
  struct Case {
    const char* line;
    int status;
  };
  // The code must be followed by a space on the same line: "HTTP/1.1 200" gives -1, and so does a
  // line break right after the number, although a space comes later in the header. A word in the
  // place of the number gives 0.
  const Case cases[] = {{"HTTP/1.1 200 OK", 200},
                        {"HTTP/1.1 500 Internal Server Error\r\nServer: x y z", 500},
                        {"HTTP/1.1 200", -1},
                        {"HTTP/1.1 200\r\nContent-Type: text/plain", -1},
                        {"", -1},
                        {"garbage", -1},
                        {"HTTP/1.1 abc OK", 0}};
  for (const Case& c : cases) EXPECT_EQ(HttpStatusOf(c.line), c.status) << "[" << c.line << "]";
}

TEST(WireTextTest, KeepOnOneLineAndGuidForm) {
  EXPECT_EQ(KeepOnOneLine("+4912,+4913"), "+4912,+4913");
  // A line break inside a value must not begin a new "reqsend00" line of the request.
  EXPECT_EQ(KeepOnOneLine("+49\r\nreqsend00: x\n"), "+49%0D%0Areqsend00: x%0A");
  EXPECT_TRUE(IsRequestGuidText("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
  EXPECT_TRUE(IsRequestGuidText("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));
  // Refused in turn: braces, one digit too few, a digit where a hyphen belongs, a letter beyond F,
  // and the empty text.
  EXPECT_FALSE(IsRequestGuidText("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
  EXPECT_FALSE(IsRequestGuidText("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F"));
  EXPECT_FALSE(IsRequestGuidText("0A1B2C3D04E5F-6071-8293-A4B5C6D7E8F9"));
  EXPECT_FALSE(IsRequestGuidText("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG"));
  EXPECT_FALSE(IsRequestGuidText(""));
}

// Request identifiers: every field in upper-case hexadecimal at its full width, in the order the
// GUID's fields are written; new ones are of that form and differ.
TEST(WireTextTest, RequestGuidTextWritesEveryFieldAtItsWidth) {
  // The first two bytes of the GUID's last array form the fourth group and the other six the
  // fifth. The case with small values shows that leading zeros are kept.
  const struct {
    GUID guid;
    const char* text;
  } cases[] = {
      {{0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}},
       "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"},
      {{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, "00000000-0000-0000-0000-000000000000"},
      {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
      {{0x00000001, 0x0002, 0x0003, {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B}},
       "00000001-0002-0003-0405-060708090A0B"},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestGuidText(c.guid), c.text);
  const std::string first = NewRequestGuidText();
  const std::string second = NewRequestGuidText();
  EXPECT_TRUE(IsRequestGuidText(first)) << first;
  // IsRequestGuidText takes either case, so reading the text and writing it again is what pins the
  // exact form.
  EXPECT_EQ(first, platform::GuidToText(*platform::GuidFromText(first), false));
  EXPECT_NE(first, second);
}

TEST(WireTextTest, MaskSecretHidesAllButAShortPrefix) {
  EXPECT_EQ(MaskSecret(""), "");
  EXPECT_EQ(MaskSecret("short"), "*****");
  // Only the length can be read from the result: all 22 characters become asterisks.
  EXPECT_EQ(MaskSecret("fedcba9876543210auth-1"), "**********************");
}

}  // namespace
}  // namespace clientcore
