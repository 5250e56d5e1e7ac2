/*
 * Exercises QRegEdit on a sandboxed registry. SetUp creates a key with one value of each kind, and
 * the tests then read, enumerate, open and delete from there. ExpectFailure compares the code, the
 * line and the Win32 error of each exception, so the constants passed to Fail in QRegEdit.cpp are
 * part of what is tested. Outputs are often filled with a sentinel first, so that an untouched
 * variable is noticed.
 */
#include "legacy/qbase/System/QRegEdit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "legacy/qbase/Exception/QException.h"
#include "platform/testing/sandbox.h"

namespace {

constexpr const char* kKey = "Software\\Korvanta\\OutlookAddin\\2.0\\Test";

class QRegEditTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    DWORD disposition = 0xdeadbeef;
    key_.CreateKey(&disposition, HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS);
    // A newly created key shows that the test starts without values left over from another one.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // EnumeratesValuesUntilFalse expects the values in this order and exactly three of them; a
    // change here must be repeated there.
    key_.SetValue("Text", std::string("hello"));
    key_.SetValue("Number", DWORD{42});
    const BYTE bytes[3] = {1, 2, 3};
    key_.SetValue("Bytes", bytes, sizeof bytes);
  }

  // The code, line and Win32 error of what f throws.
  template <class F>
  static void ExpectFailure(F f, int code, int line, int win32, const char* what) {
    try {
      f();
      // ADD_FAILURE lets the test go on, so one missing exception does not hide the results after
      // it. An exception of another type is not caught here and fails the test.
      ADD_FAILURE() << what << ": nothing thrown";
    } catch (const QGenException& e) {
      EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), code) << what;
      EXPECT_EQ(e.GetFirstInfo().GetLine(), line) << what;
      EXPECT_EQ(e.GetFirstInfo().GetWin32ErrorCode(), win32) << what;
    }
  }

  QRegEdit key_;
};

TEST_F(QRegEditTest, EachValueKindReadsOnlyAsItsOwnType) {
  std::string text = "sentinel";
  DWORD number = 0xdeadbeef;
  BYTE bytes[4] = {0xbd, 0xbd, 0xbd, 0xbd};

  key_.GetValue("Text", text);
  EXPECT_EQ(text, "hello");
  key_.GetValue("Number", number);
  EXPECT_EQ(number, 42u);
  // Only 3 of the 4 bytes are offered, so the last one must keep its fill byte.
  key_.GetValue("Bytes", bytes, 3);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[3], 0xbd) << "written past the value";

  // name, form read with, line of the wrong-type failure
  struct Case {
    const char* name;
    char form;
    int line;
  };
  // The line tells which overload threw. The cases cover both ways to a wrong type: "Text" needs 6
  // bytes and overflows the 4 offered, whereas "Number" and "Bytes" fit and are recognised by type
  // alone.
  const Case wrong[] = {{"Number", 's', 237}, {"Bytes", 's', 237}, {"Text", 'd', 279},
                        {"Bytes", 'd', 279},  {"Text", 'b', 315},  {"Number", 'b', 315}};
  for (const Case& c : wrong) {
    text = "sentinel";
    number = 0xdeadbeef;
    ExpectFailure(
        [&] {
          if (c.form == 's') key_.GetValue(c.name, text);
          if (c.form == 'd') key_.GetValue(c.name, number);
          if (c.form == 'b') key_.GetValue(c.name, bytes, sizeof bytes);
        },
        1504, c.line, 0, c.name);
    // The text and number forms reset their output before throwing, so the sentinel must be gone.
    if (c.form == 's') EXPECT_EQ(text, "") << c.name << " read as text";
    if (c.form == 'd') EXPECT_EQ(number, 0u) << c.name << " read as number";
  }
}

TEST_F(QRegEditTest, MissingValuesGiveTheDefaultOrThrow1503) {
  std::string text;
  DWORD number = 0xdeadbeef;
  key_.GetValue("Missing", number, 20);
  EXPECT_EQ(number, 20u);
  key_.GetValue("Missing", text, "fallback");
  EXPECT_EQ(text, "fallback");
  // The 2 expected here and below is ERROR_FILE_NOT_FOUND. Without a default the same missing
  // value throws, and the binary form and GetValueLen have no default to offer.
  ExpectFailure([&] { key_.GetValue("Missing", number); }, 1503, 290, 2, "number");
  ExpectFailure([&] { key_.GetValue("Missing", text); }, 1503, 250, 2, "text");
  BYTE bytes[4];
  ExpectFailure([&] { key_.GetValue("Missing", bytes, 4); }, 1503, 320, 2, "binary");
  ExpectFailure([&] { key_.GetValueLen("Missing"); }, 1503, 345, 2, "length");
  ExpectFailure([&] { key_.DeleteValue("Missing"); }, 1505, 165, 2, "delete");
}

TEST_F(QRegEditTest, LongTextIsReadWhole) {
  // Longer than the 255 bytes that GetValue tries first, so this passes only through its second
  // read.
  const std::string long_text(700, 'L');
  key_.SetValue("Long", long_text);
  std::string text;
  key_.GetValue("Long", text);
  EXPECT_EQ(text.size(), 700u);
  EXPECT_EQ(text, long_text);
  // The stored length counts the terminating zero: 700 + 1.
  EXPECT_EQ(key_.GetValueLen("Long"), 701u);
}

TEST_F(QRegEditTest, EnumeratesValuesUntilFalse) {
  std::string name;
  DWORD type = 0xdeadbeef;
  const std::pair<const char*, DWORD> expected[] = {
      {"Text", REG_SZ}, {"Number", REG_DWORD}, {"Bytes", REG_BINARY}};
  for (DWORD i = 0; i < 3; ++i) {
    ASSERT_TRUE(key_.EnumValue(i, name, type)) << "index " << i;
    EXPECT_EQ(name, expected[i].first);
    EXPECT_EQ(type, expected[i].second);
  }
  // Index 3 is one past the last value; the end is reported by false, not by an exception.
  EXPECT_FALSE(key_.EnumValue(3, name, type));
  DWORD sub_keys = 0xdeadbeef, values = 0xdeadbeef;
  key_.QueryInfoKey(&sub_keys, &values);
  EXPECT_EQ(sub_keys, 0u);
  EXPECT_EQ(values, 3u);
}

TEST_F(QRegEditTest, TwoRootOpenFallsBackOnlyWhenTheFirstLacksTheKey) {
  // The parent of the key made in SetUp, which therefore exists under the user root and is found
  // there at once.
  const char* path = "Software\\Korvanta\\OutlookAddin\\2.0";
  QRegEdit machine;
  DWORD disposition = 0;
  // This key exists under the machine root only, so opening it through both roots must take the
  // second and answer true.
  machine.CreateKey(&disposition, HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Only", KEY_ALL_ACCESS);
  machine.SetValue("Where", std::string("machine"));
  machine.CloseKey();

  QRegEdit reg;
  EXPECT_FALSE(reg.OpenKey(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, path, KEY_READ));
  EXPECT_TRUE(
      reg.OpenKey(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Only", KEY_READ));
  std::string where;
  reg.GetValue("Where", where);
  EXPECT_EQ(where, "machine");
  ExpectFailure(
      [&] { reg.OpenKey(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "Software\\Nowhere", KEY_READ); },
      1501, 405, 2, "neither root");
  // The object held a key from the successful open before; the failed one has closed it and put
  // nothing in its place.
  EXPECT_EQ(reg.GetKey(), nullptr) << "a failed open holds no key";
  ExpectFailure([&] { reg.OpenKey(HKEY_CURRENT_USER, "Software\\Nowhere", KEY_READ); }, 1501, 371,
                2, "one root");
}

TEST_F(QRegEditTest, DeniedFirstRootIsNotFallenBackFrom) {
  QRegEdit machine;
  DWORD disposition = 0;
  // The same path also exists under the machine root, so a wrong fallback would succeed and be
  // noticed.
  machine.CreateKey(&disposition, HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS);
  machine.CloseKey();
  // From here on the user hive refuses writing, even through key_, which was opened with full
  // access earlier.
  platform::SetHiveReadOnly(platform::Hive::CurrentUser, true);
  QRegEdit reg;
  ExpectFailure([&] { reg.OpenKey(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS); },
                1501, 405, ERROR_ACCESS_DENIED, "user hive denies writing");
  EXPECT_EQ(reg.GetKey(), nullptr);
  ExpectFailure(
      [&] { reg.CreateKey(&disposition, HKEY_CURRENT_USER, "Software\\New", KEY_ALL_ACCESS); },
      1506, 105, ERROR_ACCESS_DENIED, "create in a read-only hive");
  ExpectFailure([&] { key_.SetValue("Text", std::string("x")); }, 1502, 449, ERROR_ACCESS_DENIED,
                "text");
  ExpectFailure([&] { key_.SetValue("Number", DWORD{1}); }, 1502, 470, ERROR_ACCESS_DENIED,
                "number");
  ExpectFailure([&] { key_.SetValue("Bytes", "ab", 2); }, 1502, 492, ERROR_ACCESS_DENIED, "binary");
  // Makes the hive writable again. The checks above do not end the test when they fail, so this
  // line is still reached.
  platform::SetHiveReadOnly(platform::Hive::CurrentUser, false);
}

TEST_F(QRegEditTest, DeleteKeys) {
  QRegEdit parent;
  DWORD disposition = 0;
  // Creates the whole path, so that Tree has the sub-key A and cannot be removed by DeleteKey.
  parent.CreateKey(&disposition, HKEY_CURRENT_USER, "Software\\Korvanta\\Tree\\A\\B",
                   KEY_ALL_ACCESS);
  // Closes the handle on B and holds the parent instead, because the delete methods take a path
  // below the open key.
  parent.OpenKey(HKEY_CURRENT_USER, "Software\\Korvanta", KEY_ALL_ACCESS);
  ExpectFailure([&] { parent.DeleteKey("Tree"); }, 1508, 125, ERROR_KEY_HAS_CHILDREN,
                "key with sub-keys");
  parent.DeleteKeyAndSubKeys("Tree");
  QRegEdit gone;
  ExpectFailure([&] { gone.OpenKey(HKEY_CURRENT_USER, "Software\\Korvanta\\Tree", KEY_READ); },
                1501, 371, 2, "deleted tree");
  // Deleting a tree that is already gone is an error, not a silent success.
  ExpectFailure([&] { parent.DeleteKeyAndSubKeys("Tree"); }, 1508, 145, 2, "again");
}

}  // namespace
