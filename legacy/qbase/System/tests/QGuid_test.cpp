/*
 * Checks the form of the GUID texts and the treatment of the buffer. ExpectGuidText holds the rule
 * for the form, which both the buffer and the string variant must meet.
 */
#include "legacy/qbase/System/QGuid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

void ExpectGuidText(const std::string& text) {
  // Stops this helper at a wrong length, so that the loop's fixed hyphen positions are meaningful.
  ASSERT_EQ(text.size(), 36u) << text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(text[i], '-') << "position " << i << " of " << text;
    } else {
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) &&
                  !std::islower(static_cast<unsigned char>(text[i])))
          << "position " << i << " of " << text;
    }
  }
}

TEST(QGuidTest, CreateGuidTextWritesThirtySixUpperCaseCharactersAndAZero) {
  char buffer[40];
  // A fill byte that cannot occur in the text shows any write beyond the 37 bytes.
  std::memset(buffer, 0xbd, sizeof buffer);
  ASSERT_TRUE(CreateGuidText(buffer, 37));
  EXPECT_EQ(buffer[36], '\0');
  EXPECT_EQ(static_cast<unsigned char>(buffer[37]), 0xbd) << "written past the text";
  ExpectGuidText(buffer);

  char second[37];
  // Here the template overload takes the size 37 from the array.
  ASSERT_TRUE(CreateGuidText(second));
  EXPECT_STRNE(buffer, second) << "two GUIDs alike";
}

TEST(QGuidTest, ShortBufferIsRefusedUntouched) {
  // One byte short: the 36 characters would fit, but not the zero.
  char buffer[36];
  std::memset(buffer, 0xbd, sizeof buffer);
  EXPECT_FALSE(CreateGuidText(buffer));
  for (char c : buffer) EXPECT_EQ(static_cast<unsigned char>(c), 0xbd);
  EXPECT_FALSE(CreateGuidText(nullptr, 37));
}

TEST(QGuidTest, CreateGuidStringHasTheSameForm) {
  ExpectGuidText(CreateGuidString());
}

}  // namespace
