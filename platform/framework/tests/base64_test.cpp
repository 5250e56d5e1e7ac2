/*
 * Checks Base64 encoding and decoding against results worked out by hand. A shared helper sizes a
 * buffer from the required length, encodes into it and cuts it to the length that came back, so
 * the tests compare plain strings. They cover padding, line ends, the size estimate, and a decoder
 * that skips foreign characters and reports the room it needs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/framework/atl_base64.h"

namespace {

std::string Encode(const std::string& data, DWORD flags = ATL_BASE64_FLAG_NONE) {
  // The length works both ways: it goes in as the room available and comes back as the characters
  // written. For "f" it goes in as 6 and returns as 4.
  int len = Base64EncodeGetRequiredLength(static_cast<int>(data.size()), flags);
  // The extra byte keeps the check below inside the buffer even when the output fills all its
  // room. 0xbd is no Base64 character, so a stray write shows.
  std::string out(static_cast<std::size_t>(len) + 1, '\xbd');
  EXPECT_TRUE(Base64Encode(reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<int>(data.size()), out.data(), &len, flags));
  EXPECT_EQ(out[static_cast<std::size_t>(len)], '\xbd') << "nothing written past the length";
  out.resize(static_cast<std::size_t>(len));
  return out;
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(Encode(""), "");
  EXPECT_EQ(Encode("f"), "Zg==");
  EXPECT_EQ(Encode("fo"), "Zm8=");
  EXPECT_EQ(Encode("foo"), "Zm9v");
  EXPECT_EQ(Encode("fo", ATL_BASE64_FLAG_NOPAD), "Zm8");
  // The explicit length keeps the zero byte. The bits of ff fe 00 split into 63, 63, 56 and 0,
  // which are "//4A".
  EXPECT_EQ(Encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(Base64, LinesOf76SeparatedByCrLf) {
  const std::string data(114, 'a');  // 152 characters: exactly two lines
  const std::string text = Encode(data);
  ASSERT_EQ(text.size(), 156u);
  EXPECT_EQ(text.substr(76, 2), "\r\n");
  EXPECT_EQ(text.substr(154, 2), "\r\n") << "a full last line ends with its line end";
  EXPECT_EQ(Encode(data, ATL_BASE64_FLAG_NOCRLF).size(), 152u);
}

// A line end follows 57 input bytes, not 76 characters: 56 bytes also fill 76 characters, but the
// last one is padding and no line end follows.
TEST(Base64, LineEndsWorkedOutByHand) {
  const std::string line(76, 'A');
  const struct {
    std::size_t zeros;
    std::string expected;
  } cases[] = {
      {0, ""},
      {56, std::string(75, 'A') + "="},
      {57, line + "\r\n"},
      {58, line + "\r\n" + "AA=="},
      {114, line + "\r\n" + line + "\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Encode(std::string(c.zeros, '\0')), c.expected) << c.zeros << " zero bytes";
  EXPECT_EQ(Encode("M"), "TQ==");
}

// The estimate is 4 characters per started group of 3 bytes, plus 2 per full 76 characters, plus 2
// more. For 100 bytes that is 136 + 2 + 2 = 140. Without line ends only the first part counts, so
// 10 bytes need 16.
TEST(Base64, RequiredLengthFormula) {
  const struct {
    int n;
    DWORD flags;
    int expected;
  } cases[] = {
      {0, 0, 2},     {1, 0, 6},   {3, 0, 6},
      {57, 0, 80},   {58, 0, 84}, {10, ATL_BASE64_FLAG_NOCRLF, 16},
      {100, 0, 140},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Base64EncodeGetRequiredLength(c.n, c.flags), c.expected)
        << "n=" << c.n << " flags=" << c.flags;
  EXPECT_EQ(Base64DecodeGetRequiredLength(12), 12);
}

TEST(Base64, DecodeSkipsForeignCharactersAndChecksRoom) {
  const char text[] = "Zm9v\r\nYmFy\n";
  BYTE out[16];
  std::memset(out, 0xbd, sizeof out);
  int len = sizeof out;
  ASSERT_TRUE(Base64Decode(text, static_cast<int>(std::strlen(text)), out, &len));
  EXPECT_EQ(len, 6);
  EXPECT_EQ(std::memcmp(out, "foobar", 6), 0);
  EXPECT_EQ(out[6], 0xbd);
  len = 2;
  EXPECT_FALSE(Base64Decode(text, static_cast<int>(std::strlen(text)), out, &len));
  EXPECT_EQ(len, 6) << "the needed size comes back";
  len = sizeof out;
  EXPECT_FALSE(Base64Decode("Zm9vY", 5, out, &len)) << "a lone character makes no byte";
  // These 204 bytes encode to more than one line, so the way back also has to skip line ends, with
  // room for exactly the decoded size.
  const std::string round = std::string("\x00\x01\x80\xff", 4) + std::string(200, 'x');
  const std::string encoded = Encode(round);
  std::string back(round.size(), '\0');
  len = static_cast<int>(back.size());
  ASSERT_TRUE(Base64Decode(encoded.data(), static_cast<int>(encoded.size()),
                           reinterpret_cast<BYTE*>(back.data()), &len));
  EXPECT_EQ(back, round);
}

}  // namespace
