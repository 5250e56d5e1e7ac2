/*
 * Checks which registry calls are refused because of a handle's rights and which because a hive is
 * read-only. The first test runs each entry of kOperations under several access masks against a
 * freshly built key. The others switch the machine hive to read-only, by SetHiveReadOnly or
 * through the environment, and check the error codes. Some also check that a refused call changed
 * neither the stored data nor the caller's key variable.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/tests/test_util.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace registry_test;
using platform::Hive;
using platform::SetHiveReadOnly;
using platform::testing::SandboxTest;

// Put into key variables before a call, so a test can tell that a refused open did not write to
// its output.
const HKEY kSentinelKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(kSentinel));

// Leaves the process's hives writable whatever a test did.
class AccessTest : public SandboxTest {
 protected:
  // GoogleTest runs this even after a failed ASSERT has ended the test early, so the reset does
  // not depend on reaching the last line.
  void TearDown() override {
    SetHiveReadOnly(Hive::CurrentUser, false);
    SetHiveReadOnly(Hive::LocalMachine, false);
  }
};

// One registry call whose result code is the outcome. The calls use fixed names, so the key passed
// in must hold the values "V" and "Other" and the sub-key "Sub", but no sub-key "New".
struct Operation {
  const char* name;
  std::function<LONG(HKEY)> run;
};

// The position of an entry picks its column in the expected table of the test below; adding or
// moving one means changing each row there.
const Operation kOperations[] = {
    {"query", [](HKEY k) { return RegQueryValueExA(k, "V", nullptr, nullptr, nullptr, nullptr); }},
    {"enum value",
     [](HKEY k) {
       // Room for the longest value name used, "Other" with its null, so that a short buffer
       // cannot cause an error of its own.
       char n[8];
       DWORD s = sizeof n;
       return RegEnumValueA(k, 0, n, &s, nullptr, nullptr, nullptr, nullptr);
     }},
    {"enum key",
     [](HKEY k) {
       char n[8];
       return RegEnumKeyA(k, 0, n, sizeof n);
     }},
    {"set",
     [](HKEY k) {
       return RegSetValueExA(k, "V", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
     }},
    {"delete value", [](HKEY k) { return RegDeleteValueA(k, "Other"); }},
    {"create new sub-key",
     [](HKEY k) {
       HKEY s = nullptr;
       // "New" does not exist, so this needs the right to create. The entry after it names the
       // existing "Sub", where create comes down to an open and succeeds under each mask.
       LONG rc = RegCreateKeyExA(k, "New", 0, nullptr, 0, KEY_READ, nullptr, &s, nullptr);
       if (rc == ERROR_SUCCESS) RegCloseKey(s);
       return rc;
     }},
    {"open existing sub-key through create",
     [](HKEY k) {
       HKEY s = nullptr;
       LONG rc = RegCreateKeyExA(k, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &s, nullptr);
       if (rc == ERROR_SUCCESS) RegCloseKey(s);
       return rc;
     }},
    {"delete sub-key", [](HKEY k) { return RegDeleteKeyA(k, "Sub"); }},
};

TEST_F(AccessTest, HandleRightsDecideWhatItMayDo) {
  struct Case {
    const char* access_name;
    REGSAM access;
    // 0 stands for success and 5 for ERROR_ACCESS_DENIED. In the KEY_SET_VALUE row, creating "New"
    // is refused while deleting "Sub" works, because deletion accepts any write right.
    LONG expected[8];  // in the order of kOperations
  } cases[] = {
      {"KEY_READ", KEY_READ, {0, 0, 0, 5, 5, 5, 0, 5}},
      {"KEY_WRITE", KEY_WRITE, {5, 5, 5, 0, 0, 0, 0, 0}},
      {"KEY_QUERY_VALUE", KEY_QUERY_VALUE, {0, 0, 5, 5, 5, 5, 0, 5}},
      {"KEY_SET_VALUE", KEY_SET_VALUE, {5, 5, 5, 0, 0, 5, 0, 0}},
      {"KEY_ALL_ACCESS", KEY_ALL_ACCESS, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"GENERIC_READ", GENERIC_READ, {0, 0, 0, 5, 5, 5, 0, 5}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < std::size(kOperations); ++i) {
      // Built again for each pair of mask and operation, since several operations change the key.
      // The setup handle stays open beside the one under test.
      HKEY setup = Create(HKEY_CURRENT_USER, "Software\\Rights");
      SetSz(setup, "V", "v");
      SetSz(setup, "Other", "o");
      RegCloseKey(Create(setup, "Sub"));
      HKEY key = kSentinelKey;
      ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Rights", 0, c.access, &key),
                ERROR_SUCCESS);
      LONG rc = kOperations[i].run(key);
      EXPECT_EQ(rc, c.expected[i] == 5 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS)
          << c.access_name << " " << kOperations[i].name << ": rc=" << rc;
      RegCloseKey(key);
      // Clears what the round left behind. A "New" surviving from the KEY_WRITE row would let the
      // KEY_QUERY_VALUE row open it, giving 0 where 5 is expected.
      ASSERT_EQ(SHDeleteKeyA(setup, ""), ERROR_SUCCESS);
      RegCloseKey(setup);
    }
  }
}

TEST_F(AccessTest, RefusedWriteChangesNothing) {
  HKEY setup = Create(HKEY_CURRENT_USER, "Software\\R");
  SetSz(setup, "V", "before");
  HKEY reader = kSentinelKey;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\R", 0, KEY_READ, &reader), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(reader, "V", 0, REG_SZ, reinterpret_cast<const BYTE*>("after"), 6),
            ERROR_ACCESS_DENIED);
  // Read through the other handle, which shows the stored data itself: six letters and the
  // terminating null.
  EXPECT_EQ(Get(setup, "V"), Bytes("before\0", 7));
  RegCloseKey(reader);
  RegCloseKey(setup);
}

TEST_F(AccessTest, ReadOnlyHiveRefusesWritesAndWriteRights) {
  HKEY machine = Create(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\OutlookAddin\\2.0");
  SetSz(machine, "InstallRoot", "/opt/korvanta");
  // Taken before the switch and compared after the refused calls, to show that none of them left a
  // trace.
  std::string before = platform::ExportHive(Hive::LocalMachine);
  SetHiveReadOnly(Hive::LocalMachine, true);

  // A handle opened with write rights before keeps them on paper, but the hive refuses.
  EXPECT_EQ(RegSetValueExA(machine, "X", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(machine, "InstallRoot"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(
      RegSetValueExA(HKEY_LOCAL_MACHINE, "X", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
      ERROR_ACCESS_DENIED);
  EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Korvanta"), ERROR_ACCESS_DENIED);
  RegCloseKey(machine);

  // Asking for write rights is refused at open, as for a user without rights on the machine.
  HKEY key = kSentinelKey;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Korvanta", 0, KEY_ALL_ACCESS, &key),
            ERROR_ACCESS_DENIED);
  // The key exists, so it is the request for KEY_SET_VALUE that is refused. In the next call only
  // KEY_READ is asked for, but the key is missing, and creating it is what fails.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Korvanta", 0, nullptr, 0,
                            KEY_READ | KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_READ, nullptr,
                            &key, nullptr),
            ERROR_ACCESS_DENIED);
  // Holds after three refused calls, none of which may touch the output.
  EXPECT_EQ(key, kSentinelKey);
  // Reading still works, and MAXIMUM_ALLOWED gives read rights only.
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\OutlookAddin\\2.0", &key),
            ERROR_SUCCESS);
  // 13 characters and the terminating null.
  EXPECT_EQ(Get(key, "InstallRoot"), Bytes("/opt/korvanta\0", 14));
  EXPECT_EQ(RegSetValueExA(key, "X", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
            ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  EXPECT_EQ(platform::ExportHive(Hive::LocalMachine), before);

  // The user's hive is not affected.
  HKEY user = Create(HKEY_CURRENT_USER, "Software\\Korvanta");
  SetSz(user, "X", "x");
  RegCloseKey(user);

  SetHiveReadOnly(Hive::LocalMachine, false);
  // The same open that was refused above now succeeds, so the refusal came from the switch and not
  // from the key.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Korvanta", 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The fall-back pattern of the settings code: a missing user key means "try the machine", while
// a refused machine key is an error of its own.
TEST_F(AccessTest, TwoRootOpenSeesNotFoundThenAccessDenied) {
  HKEY machine = Create(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\OutlookAddin\\2.0\\Core");
  RegCloseKey(machine);
  // Has to follow the creation above, which a read-only hive would refuse.
  SetHiveReadOnly(Hive::LocalMachine, true);
  HKEY key = kSentinelKey;
  // The user's hive still takes writes, so asking for full access is no obstacle and the missing
  // key is the only reason to fail.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta\\OutlookAddin\\2.0\\Core", 0,
                          KEY_ALL_ACCESS, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\OutlookAddin\\2.0\\Core", 0,
                          KEY_ALL_ACCESS, &key),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(key, kSentinelKey);
}

}  // namespace

namespace {

// A child process gets a read-only machine hive through its environment, and only inside a
// sandbox root.
TEST_F(AccessTest, EnvironmentSwitchMakesTheMachineHiveReadOnlyInASandbox) {
  auto set_value = [](HKEY root) { return SHSetValueA(root, "Software\\T", "V", REG_SZ, "x", 2); };
  ASSERT_EQ(setenv("KR_READ_ONLY_MACHINE_HIVE", "1", 1), 0);
  // No restart is needed: the variable takes effect in the running process as soon as it is set.
  EXPECT_TRUE(platform::IsHiveReadOnly(Hive::LocalMachine));
  EXPECT_FALSE(platform::IsHiveReadOnly(Hive::CurrentUser));
  EXPECT_EQ(set_value(HKEY_LOCAL_MACHINE), ERROR_ACCESS_DENIED);
  EXPECT_EQ(set_value(HKEY_CURRENT_USER), ERROR_SUCCESS);

  ASSERT_EQ(setenv("KR_READ_ONLY_MACHINE_HIVE", "0", 1), 0);
  EXPECT_FALSE(platform::IsHiveReadOnly(Hive::LocalMachine)) << "only 1 switches it on";
  EXPECT_EQ(set_value(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

  ASSERT_EQ(setenv("KR_READ_ONLY_MACHINE_HIVE", "1", 1), 0);
  // Copied into a string because the pointer from getenv may not stay valid once the variable is
  // removed.
  const std::string root = getenv("KR_ROOT");
  ASSERT_EQ(unsetenv("KR_ROOT"), 0);
  // Only the flag is asked for while KR_ROOT is unset; the test writes to no hive until it is
  // back.
  EXPECT_FALSE(platform::IsHiveReadOnly(Hive::LocalMachine)) << "ignored without a sandbox root";
  ASSERT_EQ(setenv("KR_ROOT", root.c_str(), 1), 0);
  // TearDown resets only the SetHiveReadOnly switches, so the test has to restore both environment
  // variables itself.
  ASSERT_EQ(unsetenv("KR_READ_ONLY_MACHINE_HIVE"), 0);
}

}  // namespace
