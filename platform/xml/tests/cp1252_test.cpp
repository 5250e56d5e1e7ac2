/*
 * Checks the windows-1252 and UTF-8 conversions against known pairs, over the byte values 1 to
 * 255, and with UTF-8 input that is malformed or has no windows-1252 form.
 */
#include "platform/xml/cp1252.h"

#include <gtest/gtest.h>

#include "platform/testing/sandbox.h"

namespace platform::xml::detail {
namespace {

class Cp1252 : public platform::testing::SandboxTest {};

TEST_F(Cp1252, KnownCharactersBothWays) {
  struct Case {
    const char* cp1252;
    const char* utf8;
  } cases[] = {
      {"A", "A"},
      {"\xE9", "\xC3\xA9"},      // e acute
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x9F", "\xC5\xB8"},      // Y diaeresis
      {"\x81", "\xC2\x81"},      // unassigned byte keeps its value
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << "for " << c.cp1252;
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << "for " << c.utf8;
  }
}

TEST_F(Cp1252, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // Starts at 1, so NUL is not covered. The range includes the bytes windows-1252 leaves
  // unassigned, such as 0x81, which survive only because they keep their value.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST_F(Cp1252, UnmappableAndMalformedInput) {
  struct Case {
    const char* utf8;
    Unmappable mode;
    const char* expected;
  } cases[] = {
      {"a\xE2\x98\x83z", Unmappable::kQuestionMark, "a?z"},  // snowman
      {"a\xE2\x98\x83z", Unmappable::kCharRef, "a&#9731;z"},
      {"\xF0\x9F\x98\x80", Unmappable::kCharRef, "&#128512;"},
      {"\xC3", Unmappable::kQuestionMark, "?"},          // cut short
      {"\xC3(", Unmappable::kQuestionMark, "?("},        // bad continuation
      {"\xC0\xAF", Unmappable::kQuestionMark, "?"},      // overlong
      {"\xED\xA0\x80", Unmappable::kQuestionMark, "?"},  // surrogate
  };
  // A malformed sequence gives one '?' as a whole, so ED A0 80 yields "?" and not three, while the
  // '(' after a cut-short C3 is kept.
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp1252(c.utf8, c.mode), c.expected) << "for " << c.utf8;
  }
}

}  // namespace
}  // namespace platform::xml::detail
