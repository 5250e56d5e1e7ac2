/*
 * Checks creation, text output and parsing of GUIDs. Output buffers are filled with a marker
 * pattern first, so a field or character the call left alone can be told from one it wrote.
 * GuidToText also serves as the comparison form: the creation test keeps texts in a set, and the
 * fork test sends the child's text to the parent through a pipe.
 */
#include "platform/base/guid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <cctype>
#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/errors.h"

namespace {

TEST(Guid, FreshGuidsAreRandomVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    GUID g;
    // With this fill an untouched Data3 would give 0xB as its top nibble, so finding 4 shows that
    // the call wrote the field.
    std::memset(&g, 0xbd, sizeof g);
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    EXPECT_EQ(g.Data3 >> 12, 4) << "version nibble";
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80) << "variant bits";
    EXPECT_TRUE(seen.insert(platform::GuidToText(g)).second) << "repeated GUID";
  }
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

// The random bytes are read ahead: a forked child must not hand out the parent's next GUIDs.
TEST(Guid, AForkedChildMakesOtherGuidsThanItsParent) {
  // This call comes before the fork so that bytes read ahead are already in memory and both
  // processes inherit the same unread ones.
  GUID first;
  ASSERT_EQ(CoCreateGuid(&first), S_OK);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    GUID g;
    const std::string text = CoCreateGuid(&g) == S_OK ? platform::GuidToText(g) : "";
    const bool written =
        write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // _exit ends the child without running the test runner's exit handlers or flushing buffers
    // inherited from the parent.
    _exit(written ? 0 : 1);
  }
  // The parent drops its write end before reading; otherwise a child that died without writing
  // would leave read() waiting for an end of file that cannot come.
  close(pipe_fds[1]);
  GUID next;
  ASSERT_EQ(CoCreateGuid(&next), S_OK);
  char buffer[64] = {};
  const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer - 1);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // 32 hex digits, 4 hyphens and 2 braces make 38; a failed CoCreateGuid in the child sends an
  // empty text, so n would be 0.
  ASSERT_EQ(n, 38) << "the child made no GUID";
  EXPECT_NE(std::string(buffer), platform::GuidToText(next));
  EXPECT_NE(std::string(buffer), platform::GuidToText(first));
}

TEST(Guid, TextFormsAreUpperCase) {
  GUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(platform::GuidToText(g), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(platform::GuidToText(g, false), "01234567-89AB-CDEF-0123-456789ABCDEF");

  WCHAR wide[40];
  for (auto& w : wide) w = 0xBDBD;
  // The result counts the closing zero: 38 characters fill wide[0] to wide[37], the zero goes to
  // wide[38], and wide[39] must keep its fill although the size passed was 40.
  ASSERT_EQ(StringFromGUID2(g, wide, 40), 39);
  EXPECT_EQ(std::u16string(wide), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(wide[39], 0xBDBD);
  EXPECT_EQ(StringFromGUID2(g, wide, 38), 0) << "no room for the zero";
}

TEST(Guid, ParsesBothFormsAndRefusesOthers) {
  GUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  for (const char* text :
       {"{01234567-89AB-CDEF-0123-456789ABCDEF}", "01234567-89ab-cdef-0123-456789abcdef"}) {
    auto parsed = platform::GuidFromText(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_TRUE(*parsed == g) << text;
  }
  // Each text breaks one rule, such as a brace without its partner or a digit outside hex. The
  // fourth has the right 36 characters, but its hyphens are in the wrong places.
  for (const char* text :
       {"", "{01234567-89AB-CDEF-0123-456789ABCDEF", "01234567-89AB-CDEF-0123",
        "0123456789AB-CDEF-0123-456789ABCDEF-", "01234567-89AB-CDEF-0123-456789ABCDEG",
        "(01234567-89AB-CDEF-0123-456789ABCDEF)"})
    EXPECT_FALSE(platform::GuidFromText(text)) << text;
}

}  // namespace
