/*
 * Converts text between code page 1252, UTF-16 and UTF-8 through both the Windows-style calls and
 * the platform helpers, then checks the text order defined on 1252 bytes. Tests of a failure
 * preset the last error just before the call, so a code left by an earlier call cannot pass for
 * the expected one. Output buffers are filled with 0xBD where a write past the reported count has
 * to show. The order is reached by two routes, a direct comparison and a sort key, and the last
 * test holds them to the same answer for each pair of its texts.
 */
#include "platform/base/codepage.h"
#include "platform/base/text_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/errors.h"

namespace {

// Differs from the error codes expected below, so a call that fails without setting the last error
// is noticed.
constexpr DWORD kSentinel = 0xdeadbeef;

// CP_ACP and the literal 1252 are used interchangeably below, which relies on this.
TEST(CodePage, AnsiCodePageIs1252) {
  EXPECT_EQ(GetACP(), 1252u);
}

// The five bytes that 1252 leaves unassigned are included: they too must give one UTF-16 unit and
// come back unchanged.
TEST(CodePage, EveryByteSurvivesTheRoundTrip) {
  for (int b = 0; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    // Room for two units although one is converted, so the second shows an overrun.
    WCHAR wide[2] = {0xBDBD, 0xBDBD};
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, in, 1, wide, 2), 1) << "byte " << b;
    EXPECT_EQ(wide[1], 0xBDBD) << "wrote past the count for byte " << b;
    char back[2] = {'\xbd', '\xbd'};
    // Neither TRUE nor FALSE, so the check below passes only if the call stores FALSE itself.
    BOOL used_default = 0x7777;
    ASSERT_EQ(WideCharToMultiByte(1252, 0, wide, 1, back, 2, nullptr, &used_default), 1);
    EXPECT_EQ(static_cast<unsigned char>(back[0]), b) << "U+" << std::hex << int{wide[0]};
    EXPECT_EQ(back[1], '\xbd');
    EXPECT_EQ(used_default, FALSE) << "byte " << b;

    // The count form of the constructor keeps byte 0 as a one-character string; a C string would
    // be empty there.
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(platform::Utf8ToCp1252(platform::Cp1252ToUtf8(one)), one) << "byte " << b;
    EXPECT_EQ(platform::Utf16ToCp1252(platform::Cp1252ToUtf16(one)), one) << "byte " << b;
  }
}

// From 0x80 to 0x9F the page departs from Latin-1: 0x80 is U+20AC, while an unassigned byte such
// as 0x81 keeps its own value, U+0081. From 0xA0 on, byte and code point are equal.
TEST(CodePage, SpecialBytesMapAsWindowsDoes) {
  struct Case {
    unsigned char byte;
    char16_t unicode;
  } cases[] = {{0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F},
               {0x90, 0x0090}, {0x92, 0x2019}, {0x99, 0x2122}, {0x9D, 0x009D}, {0x9F, 0x0178},
               {0xA0, 0x00A0}, {0xAE, 0x00AE}, {0xE4, 0x00E4}, {0xFF, 0x00FF}, {0x41, 0x0041}};
  for (const auto& c : cases)
    EXPECT_EQ(int{platform::Cp1252ToUnicode(c.byte)}, int{c.unicode})
        << "byte 0x" << std::hex << int{c.byte};
  // Three bytes for the euro sign, the blank unchanged, two bytes for U+00AE.
  EXPECT_EQ(platform::Cp1252ToUtf8("\x80 \xAE"), "\xE2\x82\xAC \xC2\xAE");
}

// Entry i is where character i starts in the UTF-8 text, and one more entry holds the total
// length, so n characters give n + 1 offsets. Lengths 3, 2, 1 and 2 add up to 0, 3, 5, 6, 8; empty
// input still gives the single 0.
TEST(CodePage, Utf8OffsetsOfEachCharacter) {
  struct Case {
    std::string cp1252;
    std::string utf8;
    std::vector<size_t> offsets;
  } cases[] = {
      {"", "", {0}},
      {"ab", "ab", {0, 1, 2}},
      // euro sign (3 bytes), e acute (2 bytes), a zero byte, unassigned 0x81 (2 bytes)
      {std::string("\x80\xE9\0\x81", 4),
       std::string("\xE2\x82\xAC\xC3\xA9\0\xC2\x81", 8),
       {0, 3, 5, 6, 8}},
  };
  for (const auto& c : cases) {
    // The junk entry must be gone afterwards: the vector is replaced, not appended to.
    std::vector<size_t> offsets = {0xdeadbeef};
    EXPECT_EQ(platform::Cp1252ToUtf8(c.cp1252, &offsets), c.utf8);
    EXPECT_EQ(offsets, c.offsets) << "input of " << c.cp1252.size() << " bytes, got "
                                  << offsets.size() << " offsets";
  }
  EXPECT_EQ(platform::Cp1252ToUtf8("\x80", nullptr), "\xE2\x82\xAC");
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string expected;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xE4\xB8\xAD", "?"},        // CJK character
      {"\xF0\x9F\x98\x80!", "?!"},  // emoji: one character, one '?'
      {"a\xFF"
       "b",
       "a?b"},               // malformed byte
      {"\xC2\x80", "?"},     // U+0080 has no byte in 1252
      {"\xC2\x81", "\x81"},  // the unassigned bytes come back
      {"\xE2\x82\xAC", "\x80"},
      {"\xE2\x82", "??"},  // cut short
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::Utf8ToCp1252(c.utf8), c.expected) << "input " << c.utf8;
}

TEST(CodePage, WideToMultiByteReportsDefaultCharacter) {
  // 0xD83D 0xDE00 is one surrogate pair, so six units with the zero become five bytes.
  const WCHAR text[] = {u'A', 0x4E2D, 0xD83D, 0xDE00, u'B', 0};
  char out[8];
  std::memset(out, 0xbd, sizeof out);
  BOOL used = 0x7777;
  // Length -1 reads up to the zero and converts it as well, which is why the result counts it.
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, &used);
  ASSERT_EQ(n, 5) << "A, ?, ? (one for the pair), B, zero";
  EXPECT_STREQ(out, "A??B");
  EXPECT_EQ(static_cast<unsigned char>(out[5]), 0xbd);
  EXPECT_EQ(used, TRUE);
  char star = '*';
  // With an explicit length of 2 no zero is written, so the result is built from pointer and
  // count. The caller's '*' replaces '?', and the used-default pointer may be null.
  n = WideCharToMultiByte(CP_ACP, 0, text, 2, out, sizeof out, &star, nullptr);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(std::string(out, 2), "A*");
}

TEST(CodePage, LengthQueriesAndShortBuffers) {
  // Size 0 asks for the space needed: three characters and the zero.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  const WCHAR w[] = u"abc";
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr), 4);

  // One unit short of the four needed; the call answers 0 instead of a shortened count.
  WCHAR wide[3] = {0xBDBD, 0xBDBD, 0xBDBD};
  SetLastError(kSentinel);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char narrow[3];
  SetLastError(kSentinel);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, w, -1, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// Each row spoils one argument of an otherwise valid call. A length of 0 is an error, not an empty
// result, and -2 is refused although -1 means zero-terminated.
TEST(CodePage, BadArgumentsFailWithWindowsErrors) {
  WCHAR wide[4];
  struct Case {
    UINT cp;
    DWORD flags;
    const char* text;
    int count;
    DWORD error;
  } cases[] = {
      {65001, 0, "a", 1, ERROR_INVALID_PARAMETER},  // other code pages are not offered
      {CP_ACP, 0x80, "a", 1, ERROR_INVALID_FLAGS},
      {CP_ACP, 0, nullptr, 1, ERROR_INVALID_PARAMETER},
      {CP_ACP, 0, "a", 0, ERROR_INVALID_PARAMETER},
      {CP_ACP, 0, "a", -2, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(kSentinel);
    EXPECT_EQ(MultiByteToWideChar(c.cp, c.flags, c.text, c.count, wide, 4), 0);
    EXPECT_EQ(GetLastError(), c.error) << "cp " << c.cp << " flags " << c.flags;
  }
}

}  // namespace

namespace {

// Letters decide first, with accents folded and sharp s read as "ss", so "stra\xDFe" comes before
// "strasse2". Case matters only when the letters tie: "apfel" before "Apfel".
TEST(CodePage, SortedListsCompareWithoutCaseOrAccentFirst) {
  // Each text sorts before the next.
  const char* const order[] = {"apfel",
                               "Apfel",
                               "\xC4rger",
                               "birne",
                               "Birnen",
                               "Etage",
                               "\xE9t\xE9",
                               "\x9A"
                               "al",
                               "stra\xDF"
                               "e",
                               "strasse2",
                               "zebra",
                               "\x8Eone"};
  // Only neighbours are compared; writing the bound as i + 1 stops at the last pair.
  for (size_t i = 0; i + 1 < std::size(order); ++i)
    EXPECT_LT(platform::CompareTextNoCase1252(order[i], order[i + 1]), 0)
        << order[i] << " before " << order[i + 1];
  EXPECT_EQ(platform::CompareTextNoCase1252("Same", "Same"), 0);
  // Equality ignores case but not accents, so it is stricter than having the same base letters.
  EXPECT_TRUE(platform::EqualNoCase1252("\xC9t\xE9", "\xE9T\xC9"));
  EXPECT_FALSE(platform::EqualNoCase1252("ete", "\xE9t\xE9"));
}

// The sort key orders every pair as the comparison does, ties (same letters, other case or
// accents) included.
TEST(CodePage, SortKeyOrdersAsTheComparison) {
  // The texts are chosen for near ties: case alone, accents alone, one character against two
  // letters, and blanks, tabs or punctuation inside a word.
  const char* const texts[] = {"",
                               "a",
                               "A",
                               "ab",
                               "aB",
                               "Ab",
                               "AB",
                               "\xC4rger",
                               "\xE4rger",
                               "Arger",
                               "arger",
                               "ae",
                               "\xC6",
                               "\xE6",
                               "AE",
                               "stra\xDF"
                               "e",
                               "strasse",
                               "STRASSE",
                               "Ann 10",
                               "Ann 2",
                               "Anna-Lena",
                               "anna berg",
                               "Anna\tx",
                               "an",
                               "\x9A"
                               "al",
                               "\x8A"
                               "al",
                               "zebra",
                               "a.b"};
  // std::string::compare promises only a sign, so it is reduced to -1, 0 or 1. The comparison's
  // result is used as it is and must therefore be exactly one of these.
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  // Each pair is tried in both orders and each text against itself, so an answer that does not
  // flip with its arguments fails too.
  for (const char* a : texts)
    for (const char* b : texts)
      EXPECT_EQ(sign(platform::SortKeyNoCase1252(a).compare(platform::SortKeyNoCase1252(b))),
                platform::CompareTextNoCase1252(a, b))
          << "\"" << a << "\" against \"" << b << "\"";
}

}  // namespace
