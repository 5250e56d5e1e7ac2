/*
 * Tests two pieces of the version record code without any file: the search for a language entry in
 * a table of DWORDs, and the split of a file version into its four parts. The inputs are built by
 * hand, so each expected value follows from the bits shown.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/shared/Utils/CVersionInfo.h"

namespace {

constexpr DWORD kUsEnglish = 0x04E40409;  // language 0x0409, code page 1252
constexpr DWORD kSwedish = 0x04E4041D;
// Preset in the result to show that a failed search does not write to it.
constexpr DWORD kUntouched = 0xDEADBEEF;

TEST(VersionHelpers, FindKeyedEntry) {
  const DWORD table[] = {kUsEnglish, kSwedish};
  struct Case {
    UINT length;
    DWORD key;
    BOOL byLowByte;
    BOOL found;
    DWORD result;
  };
  // The length is in bytes: 8 covers both entries, 6 only the first. By low byte, 0x0809 and
  // 0x0409 both give 0x09 and match.
  const std::vector<Case> cases = {
      {8, 0x041D, FALSE, TRUE, kSwedish},
      {8, 0x0809, TRUE, TRUE, kUsEnglish},  // the primary language of British English
      {8, 0x0809, FALSE, FALSE, kUntouched},
      {8, 0xFFFF0409, FALSE, TRUE, kUsEnglish},  // only the key's low word counts
      {6, 0x041D, FALSE, FALSE, kUntouched},     // one whole entry in six bytes
      {6, 0x0409, FALSE, TRUE, kUsEnglish},
      {0, 0x0409, TRUE, FALSE, kUntouched},
  };
  for (const auto& c : cases) {
    DWORD result = kUntouched;
    EXPECT_EQ(FindKeyedEntry(table, c.length, c.key, &result, c.byLowByte), c.found)
        << std::hex << c.key << " in " << std::dec << c.length;
    EXPECT_EQ(result, c.result) << std::hex << c.key;
  }
}

TEST(VersionHelpers, VersionPartsMostSignificantAtThree) {
  CVersionInfo info;
  // MAKELONG takes the low word first, so the two values stand for version 4.6.0.5.
  info.m_fileVersionMS = MAKELONG(6, 4);
  info.m_fileVersionLS = MAKELONG(5, 0);
  EXPECT_EQ(info.GetVersionPart(3), 4u);
  EXPECT_EQ(info.GetVersionPart(2), 6u);
  EXPECT_EQ(info.GetVersionPart(1), 0u);
  EXPECT_EQ(info.GetVersionPart(0), 5u);
  // 0x10003 has 3 in its low word; an index cut to 16 bits would wrongly give 4.
  for (int outside : {4, -1, 0x10003}) EXPECT_EQ(info.GetVersionPart(outside), 0u) << outside;
}

}  // namespace
