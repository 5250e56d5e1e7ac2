/*
 * Pins down how registry values behave through the Reg* and SH* calls: storing, querying,
 * enumerating, deleting and expanding. Every test works on one key that the fixture opens before
 * it and closes after it. Outputs are filled with kSentinel or kMarker before a call, so a test
 * can tell an untouched variable or buffer from one that was written. Sizes are both input and
 * output, so they are set again before a call that depends on the capacity.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/tests/test_util.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace registry_test;
using platform::testing::SandboxTest;

class ValuesTest : public SandboxTest {
 protected:
  void SetUp() override { key_ = Create(HKEY_CURRENT_USER, "Software\\Korvanta\\Values"); }
  void TearDown() override { RegCloseKey(key_); }
  HKEY key_ = nullptr;
};

struct KindCase {
  const char* name;
  DWORD type;
  std::string data;
};

TEST_F(ValuesTest, EveryKindReadsBackAsStored) {
  const std::vector<KindCase> cases = {
      {"Text", REG_SZ, Bytes("hello\0", 6)},
      {"Empty", REG_SZ, Bytes("\0", 1)},
      {"Expand", REG_EXPAND_SZ, Bytes("%TEMP%\\x\0", 9)},
      {"Number", REG_DWORD, Dword(0x0a0b0c0d)},
      {"ShortDword", REG_DWORD, Bytes("\x01\x02", 2)},  // kept as stored, not padded
      {"Time", REG_BINARY, Bytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {"NoBytes", REG_BINARY, std::string()},
      {"Multi", REG_MULTI_SZ, Bytes("a\0bc\0\0", 6)},
      {"Quad", REG_QWORD, Bytes("\x11\x22\x33\x44\x55\x66\x77\x88", 8)},
      {"Latin", REG_SZ, Bytes("\xc4rger \xae\0", 8)},
  };
  // All values are stored before the first is read, so one value disturbing another would show up
  // here.
  for (const KindCase& c : cases) Set(key_, c.name, c.type, c.data);
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD type = kSentinel, size = kSentinel;
    // A null data pointer answers the size; REG_SZ sizes include the zero.
    ASSERT_EQ(RegQueryValueExA(key_, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.data.size()) << "size=" << size << " instead of " << c.data.size();
    // The buffer has one byte more than the value but the call is told only the value's size, so
    // the last byte must keep its marker. For "NoBytes" the extra byte also keeps the data pointer
    // from being null.
    std::vector<unsigned char> buf(c.data.size() + 1, kMarker);
    size = static_cast<DWORD>(c.data.size());
    type = kSentinel;
    ASSERT_EQ(RegQueryValueExA(key_, c.name, nullptr, &type, buf.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.data.size());
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + c.data.size()), c.data);
    EXPECT_EQ(buf[c.data.size()], kMarker) << "wrote past the value";
  }
}

TEST_F(ValuesTest, ShortBufferAnswersMoreDataAndTheSize) {
  SetSz(key_, "Text", std::string(300, 'x'));
  unsigned char buf[256];
  std::memset(buf, kMarker, sizeof buf);
  // 300 letters and the zero make 301 stored bytes, so a capacity of 255 is too small. The answer
  // must be the full size needed, with no partial copy.
  DWORD type = kSentinel, size = 255;
  EXPECT_EQ(RegQueryValueExA(key_, "Text", nullptr, &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 301u) << "size=" << size << " instead of 301";
  EXPECT_EQ(type, REG_SZ);  // the type is answered even so
  for (unsigned char b : buf) ASSERT_EQ(b, kMarker) << "the buffer was written";

  // A DWORD read of a longer value fails the same way.
  DWORD number = kSentinel;
  size = sizeof number;
  EXPECT_EQ(
      RegQueryValueExA(key_, "Text", nullptr, nullptr, reinterpret_cast<LPBYTE>(&number), &size),
      ERROR_MORE_DATA);
  EXPECT_EQ(number, kSentinel);
}

TEST_F(ValuesTest, MissingValueLeavesOutParametersAlone) {
  // The size starts at 4, a real capacity, so a failed lookup that reset it to 0 would be noticed.
  DWORD type = kSentinel, size = 4, data = kSentinel;
  EXPECT_EQ(
      RegQueryValueExA(key_, "Nothing", nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size),
      ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(type, kSentinel);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(data, kSentinel);
  EXPECT_EQ(RegDeleteValueA(key_, "Nothing"), ERROR_FILE_NOT_FOUND);
}

TEST_F(ValuesTest, BadArgumentsAreRefused) {
  DWORD reserved = 0, data = 0;
  // A non-null reserved pointer is refused, and so is a data buffer without a size, since its
  // capacity would be unknown.
  EXPECT_EQ(RegQueryValueExA(key_, "x", &reserved, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(key_, "x", nullptr, nullptr, reinterpret_cast<LPBYTE>(&data), nullptr),
            ERROR_INVALID_PARAMETER);
  // A null data pointer fails only when it claims to have bytes: length 4 is refused, while length
  // 0 stores an empty value.
  EXPECT_EQ(RegSetValueExA(key_, "x", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
  EXPECT_EQ(RegSetValueExA(key_, "x", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
}

TEST_F(ValuesTest, TextStoredWithoutZeroGetsOneWhenThereIsRoom) {
  Set(key_, "Bare", REG_SZ, "abc");  // as a caller passing the length without the zero does
  char buf[8];
  std::memset(buf, kMarker, sizeof buf);
  // Eight bytes leave room after the three stored ones, so a zero is added at buf[3]. The reported
  // size stays 3 because the added zero is not part of the value.
  DWORD size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key_, "Bare", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 3u);
  EXPECT_STREQ(buf, "abc");
  // With exactly the stored size there is no room, and nothing is written past it.
  std::memset(buf, kMarker, sizeof buf);
  size = 3;
  ASSERT_EQ(RegQueryValueExA(key_, "Bare", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(static_cast<unsigned char>(buf[3]), kMarker);
}

TEST_F(ValuesTest, NamesMatchWithoutCaseAndKeepTheirFirstCase) {
  SetSz(key_, "First", "1");
  SetSz(key_, "MixedCase", "a");
  SetSz(key_, "Last", "3");
  SetSz(key_, "MIXEDCASE", "b");  // overwrites, keeping name and place
  SetSz(key_, "\xc4rger", "u");   // windows-1252 letters fold too
  // The bytes 0xC4 and 0xE4 are the upper and lower case of the same windows-1252 letter, so
  // folding only A to Z would fail the second lookup.
  EXPECT_EQ(Get(key_, "mixedcase"), Bytes("b\0", 2));
  EXPECT_EQ(Get(key_, "\xe4RGER"), Bytes("u\0", 2));
  // "MixedCase" still stands second with its first spelling, although the later write spelled it
  // differently. Deleting it closes the gap and leaves the others in order.
  EXPECT_EQ(ValueNames(key_), (std::vector<std::string>{"First", "MixedCase", "Last", "\xc4rger"}));
  EXPECT_EQ(RegDeleteValueA(key_, "mIxEdCaSe"), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(key_), (std::vector<std::string>{"First", "Last", "\xc4rger"}));
}

TEST_F(ValuesTest, EnumerationAnswersNamesTypesAndData) {
  SetSz(key_, "Alpha", "one");
  Set(key_, "Beta", REG_DWORD, Dword(7));
  SetSz(key_, "Gamma", "three");
  char name[16];
  unsigned char data[16];
  DWORD name_size = sizeof name, data_size = sizeof data, type = kSentinel;
  // Index 1 is "Beta" because enumeration follows the order of creation. On success the name size
  // leaves out the zero, giving 4.
  ASSERT_EQ(RegEnumValueA(key_, 1, name, &name_size, nullptr, &type, data, &data_size),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "Beta");
  EXPECT_EQ(name_size, 4u);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(data_size, 4u);

  // The name buffer too small: ERROR_MORE_DATA with the size needed, counting the zero.
  std::memset(name, kMarker, sizeof name);
  // "Gamma" needs 5 letters and a zero, so 3 is too small and the answer is 6. This count includes
  // the zero, unlike the one returned on success.
  name_size = 3;
  EXPECT_EQ(RegEnumValueA(key_, 2, name, &name_size, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  EXPECT_EQ(name_size, 6u);
  EXPECT_EQ(static_cast<unsigned char>(name[0]), kMarker);

  // The data buffer too small: the name and type come back, the data does not.
  std::memset(data, kMarker, sizeof data);
  name_size = sizeof name;
  // "three" with its zero takes 6 bytes, so a capacity of 2 fails for the data alone.
  data_size = 2;
  type = kSentinel;
  EXPECT_EQ(RegEnumValueA(key_, 2, name, &name_size, nullptr, &type, data, &data_size),
            ERROR_MORE_DATA);
  EXPECT_STREQ(name, "Gamma");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(data_size, 6u);
  EXPECT_EQ(data[0], kMarker);

  // The three values have indexes 0 to 2, so index 3 is the first past the end.
  name_size = sizeof name;
  EXPECT_EQ(RegEnumValueA(key_, 3, name, &name_size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
}

TEST_F(ValuesTest, DefaultValueThroughRegSetValueAndRegQueryValue) {
  // A key without a default value reads as the empty text.
  RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Korvanta\\Values\\Sub"));
  char buf[32];
  std::memset(buf, kMarker, sizeof buf);
  LONG size = sizeof buf;
  ASSERT_EQ(RegQueryValueA(key_, "Sub", buf, &size), ERROR_SUCCESS);
  // The size counts the closing zero, so an empty text answers 1 and not 0.
  EXPECT_EQ(size, 1);
  EXPECT_EQ(buf[0], '\0');

  // RegSetValueA ignores the size passed in and creates the sub-key.
  ASSERT_EQ(RegSetValueA(key_, "New\\Deeper", REG_SZ, "default text", 3), ERROR_SUCCESS);
  // The previous query left 1 in size, which would be too small for the 12 letters and the zero
  // expected now.
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueA(key_, "New\\Deeper", buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 13);
  EXPECT_STREQ(buf, "default text");
  HKEY deeper = Create(key_, "New\\Deeper");
  DWORD type = 0;
  // An empty name and a null name both reach the default value.
  EXPECT_EQ(Get(deeper, "", &type), Bytes("default text\0", 13));
  EXPECT_EQ(Get(deeper, nullptr), Bytes("default text\0", 13));
  EXPECT_EQ(type, REG_SZ);
  RegCloseKey(deeper);
  // A type of REG_DWORD is refused here. A missing sub-key is an error, whereas an existing one
  // without a default value reads as empty text.
  EXPECT_EQ(RegSetValueA(key_, "X", REG_DWORD, "1", 2), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueA(key_, "Missing", buf, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(ValuesTest, ShellValueHelpers) {
  // Neither "Shell" nor "Sub" exists yet; the call creates the path on its way to the value.
  ASSERT_EQ(SHSetValueA(key_, "Shell\\Sub", "Num", REG_DWORD, Dword(42).data(), 4), ERROR_SUCCESS);
  DWORD type = kSentinel, value = kSentinel, size = sizeof value;
  ASSERT_EQ(SHGetValueA(key_, "Shell\\Sub", "Num", &type, &value, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 42u);
  setenv("KR_REGISTRY_TEST_VAR", "expanded", 1);
  // One variable is defined and one is not: the first is replaced, the second must stay in the
  // text with its percent signs.
  std::string text = "a%KR_REGISTRY_TEST_VAR%b%NO_SUCH_VAR_HERE%";
  ASSERT_EQ(SHSetValueA(key_, "Shell", "Path", REG_EXPAND_SZ, text.c_str(), text.size() + 1),
            ERROR_SUCCESS);
  char buf[64];
  size = sizeof buf;
  ASSERT_EQ(SHGetValueA(key_, "Shell", "Path", &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);  // expanded
  EXPECT_STREQ(buf, "aexpandedb%NO_SUCH_VAR_HERE%");
  // The size describes the expanded text, not the stored one: 28 characters and the zero make 29.
  EXPECT_EQ(size, std::strlen(buf) + 1);
  EXPECT_EQ(SHGetValueA(key_, "Shell\\Missing", "Path", nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
}

}  // namespace
