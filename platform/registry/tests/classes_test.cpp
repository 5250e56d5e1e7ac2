/*
 * Checks HKEY_CLASSES_ROOT as one merged view over Software\Classes in the machine and the user
 * hive. The fixture fills both hives with overlapping and separate keys; the tests then read,
 * write or delete through the view and look into the hives directly to see where a change landed.
 * Reads prefer the user's data, and writes go to the user's key if there is one, otherwise to the
 * machine, unless the machine hive is read-only.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/tests/test_util.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace registry_test;
using platform::Hive;
using platform::testing::SandboxTest;

class ClassesTest : public SandboxTest {
 protected:
  void SetUp() override {
    // Shared is in both hives, spelled differently, with Who on both sides; CLSID and MachineOnly
    // are in the machine's copy alone. Machine.Prog and User.Prog live in one hive each. A failed
    // import is a fatal failure here, and gtest then skips the test body.
    ASSERT_EQ(platform::ImportRegText("REGEDIT4\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Shared]\n"
                                      "\"Who\"=\"machine\"\n"
                                      "\"MachineOnly\"=dword:00000001\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Shared\\CLSID]\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Machine.Prog]\n"
                                      "@=\"machine prog\"\n"
                                      "[HKEY_CURRENT_USER\\Software\\Classes\\shared]\n"
                                      "\"Who\"=\"user\"\n"
                                      "[HKEY_CURRENT_USER\\Software\\Classes\\User.Prog]\n"
                                      "@=\"user prog\"\n"),
              ERROR_SUCCESS);
  }
  // gtest runs this even after a failed ASSERT in the body, so a machine hive left read-only does
  // not carry over into the next test.
  void TearDown() override { platform::SetHiveReadOnly(Hive::LocalMachine, false); }

  static std::string MachineValue(const char* path, const char* name) {
    return Value(HKEY_LOCAL_MACHINE, path, name);
  }
  static std::string UserValue(const char* path, const char* name) {
    return Value(HKEY_CURRENT_USER, path, name);
  }
  // Reads past the view, straight from one hive. The two marker texts tell a missing key from a
  // missing value in the failure output, and neither can equal the expected data, which ends in a
  // zero byte.
  static std::string Value(HKEY root, const char* path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
    LONG rc = 0;
    std::string v = Get(key, name, nullptr, &rc);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? v : "(no value)";
  }
};

TEST_F(ClassesTest, ReadsSeeBothHivesUserFirst) {
  HKEY shared = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Shared", 0, KEY_READ, &shared), ERROR_SUCCESS);
  // The terminating zero is part of the stored data, hence 5 bytes for a four-letter text.
  EXPECT_EQ(Get(shared, "Who"), Bytes("user\0", 5));
  EXPECT_EQ(Get(shared, "MachineOnly"), Dword(1));
  EXPECT_EQ(ValueNames(shared), (std::vector<std::string>{"Who", "MachineOnly"}));
  EXPECT_EQ(SubKeys(shared), std::vector<std::string>{"CLSID"});
  // The counts must be those of the merged key: the hives hold three values between them, but Who
  // counts once, which leaves 2.
  DWORD sub_keys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKeyA(shared, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr,
                             &values, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(sub_keys, 1u);
  EXPECT_EQ(values, 2u);
  RegCloseKey(shared);
  // Each key once, sorted, the user's spelling first.
  EXPECT_EQ(SubKeys(HKEY_CLASSES_ROOT),
            (std::vector<std::string>{"Machine.Prog", "shared", "User.Prog"}));
  char text[32];
  LONG size = sizeof text;
  ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Machine.Prog", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "machine prog");
  size = sizeof text;
  ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "User.Prog", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "user prog");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Nowhere"));
}

TEST_F(ClassesTest, WritesGoToTheUserKeyWhenItExistsElseTheMachine) {
  // The length argument is 0, yet the whole string is stored with its zero: 7 + 1 = 8 bytes.
  ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Shared", REG_SZ, "to user", 0), ERROR_SUCCESS);
  EXPECT_EQ(UserValue("Software\\Classes\\Shared", ""), Bytes("to user\0", 8));
  ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Machine.Prog", REG_SZ, "to machine", 0),
            ERROR_SUCCESS);
  EXPECT_EQ(MachineValue("Software\\Classes\\Machine.Prog", ""), Bytes("to machine\0", 11));
  HKEY created = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{0001}\\LocalServer32", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &created, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  SetSz(created, "", "/opt/korvanta/KrServer");
  RegCloseKey(created);
  EXPECT_EQ(MachineValue("Software\\Classes\\CLSID\\{0001}\\LocalServer32", ""),
            Bytes("/opt/korvanta/KrServer\0", 23));
  // The missing parent keys went to the machine as well, not just the last key of the path.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\CLSID"));
}

TEST_F(ClassesTest, ReadOnlyMachineHiveSendsWritesToTheUser) {
  platform::SetHiveReadOnly(Hive::LocalMachine, true);
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Per.User", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &created, nullptr),
            ERROR_SUCCESS);
  SetSz(created, "V", "u");
  RegCloseKey(created);
  EXPECT_EQ(UserValue("Software\\Classes\\Per.User", "V"), Bytes("u\0", 2));
  // A machine-only key written through the view gets a user key of its own.
  ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Machine.Prog", REG_SZ, "mine", 0), ERROR_SUCCESS);
  EXPECT_EQ(UserValue("Software\\Classes\\Machine.Prog", ""), Bytes("mine\0", 5));
  EXPECT_EQ(MachineValue("Software\\Classes\\Machine.Prog", ""), Bytes("machine prog\0", 13));
  // Deleting a key the machine holds too is refused as a whole.
  EXPECT_EQ(SHDeleteKeyA(HKEY_CLASSES_ROOT, "Shared"), ERROR_ACCESS_DENIED);
  // The user hive is still writable, so a delete that went hive by hive could have removed this
  // half before failing on the machine's.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\Shared"));
}

TEST_F(ClassesTest, DeleteRemovesTheKeyFromBothHives) {
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Shared"), ERROR_ACCESS_DENIED);  // has CLSID
  // One spelling reaches both copies, and the machine's CLSID goes with them.
  EXPECT_EQ(SHDeleteKeyA(HKEY_CLASSES_ROOT, "SHARED"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Shared"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\Shared"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\Shared"));
  EXPECT_EQ(SHDeleteKeyA(HKEY_CLASSES_ROOT, "Shared"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "User.Prog"), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(HKEY_CLASSES_ROOT), std::vector<std::string>{"Machine.Prog"});
}

}  // namespace
