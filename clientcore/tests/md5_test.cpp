/*
 * Compares CMD5 with the known digests of RFC 1321, then checks that its two constructors agree
 * around the block boundaries and that a null text gives no digest.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "clientcore/CMD5.h"

namespace clientcore {
namespace {

TEST(CMD5Test, Rfc1321Suite) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    CMD5 md5(c.text);
    ASSERT_NE(md5.GetDigest(), nullptr) << c.text;
    EXPECT_STREQ(md5.GetDigest(), c.digest) << "input \"" << c.text << "\"";
  }
}

TEST(CMD5Test, BlockBoundariesAndNoUpperCase) {
  // Lengths around the padding boundary (55, 56, 63, 64, 65 bytes) digest like any other.
  for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u}) {
    // MD5 pads with at least one byte and an 8-byte length. 55 bytes therefore still fit one block
    // (55 + 1 + 8 = 64) while 56 need a second, and 119 and 120 are the same edge one block later.
    std::string text(n, 'x');
    CMD5 a(text.c_str());
    CMD5 b(text.data(), text.size());
    ASSERT_STREQ(a.GetDigest(), b.GetDigest()) << "length " << n;
    EXPECT_EQ(std::strlen(a.GetDigest()), 32u);
    for (const char* p = a.GetDigest(); *p; ++p)
      EXPECT_TRUE((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')) << a.GetDigest();
  }
  // The machine identifier takes this value when there is no network adapter.
  EXPECT_EQ(CMD5::Hex("0"), "cfcd208495d565ef66e7dff9f98764da");
}

TEST(CMD5Test, NullTextHasNoDigest) {
  CMD5 md5(static_cast<const char*>(nullptr));
  // Null differs from the empty text, which has a digest of its own in the table above, so a
  // caller has to check the pointer.
  EXPECT_EQ(md5.GetDigest(), nullptr);
}

}  // namespace
}  // namespace clientcore
