/*
 * Covers the life of registry keys: creating, opening, listing and deleting them, the rules for
 * paths and handles, and the answer to a damaged hive file. Output arguments are often loaded with
 * a sentinel first, so that a failing call that still writes to them is noticed. The tests run in
 * the sandbox fixture and build the keys they need themselves.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/tests/test_util.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace registry_test;
using platform::testing::SandboxTest;

// Stands in output handles before a call; finding it afterwards shows that the call left the
// argument alone.
const HKEY kSentinelKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(kSentinel));

TEST_F(SandboxTest, CreateReportsNewOrExistingAndMakesParents) {
  HKEY key = kSentinelKey;
  DWORD disposition = kSentinel;
  // None of the four levels exists yet, so the three parents have to be created along with the
  // last key.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta\\OutlookAddin\\2.0", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_LE(reinterpret_cast<ULONG_PTR>(key), 0xffffffffu) << "handles fit in 32 bits";
  RegCloseKey(key);
  disposition = kSentinel;
  // The same path in other letter case and with one backslash at the end must reach the same key.
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\korvanta\\OutlookAddin\\2.0\\", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Korvanta\\OutlookAddin"));
  // The first spelling stays.
  HKEY software = Create(HKEY_CURRENT_USER, "software");
  // A single entry also shows that the second spelling made no key of its own beside the first.
  EXPECT_EQ(SubKeys(software), std::vector<std::string>{"Korvanta"});
  RegCloseKey(software);
  EXPECT_EQ(SubKeys(HKEY_CURRENT_USER), std::vector<std::string>{"Software"});
  // Hives are separate files; the user's is private to its owner.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software"));
  struct stat st {};
  ASSERT_EQ(stat(platform::HiveFile(platform::Hive::CurrentUser).c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SandboxTest, OpenOfMissingKeyLeavesTheResultAlone) {
  HKEY key = kSentinelKey;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nothing", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, kSentinelKey);
  EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Nothing", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, kSentinelKey);
}

TEST_F(SandboxTest, PathSyntax) {
  // One backslash at the end is accepted. A leading one, a doubled one or a lone one would mean an
  // empty key name and is refused.
  struct Case {
    const char* path;
    LONG create;
  } cases[] = {
      {"A\\B\\", ERROR_SUCCESS},
      {"\\A", ERROR_BAD_PATHNAME},
      {"A\\\\B", ERROR_BAD_PATHNAME},
      {"\\", ERROR_BAD_PATHNAME},
  };
  for (const Case& c : cases) {
    HKEY key = kSentinelKey;
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, c.path, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
        c.create)
        << c.path;
    // Only a successful create gives a handle to close; otherwise key is still the sentinel.
    if (c.create == ERROR_SUCCESS) RegCloseKey(key);
  }
  // One character more than the 255 that Windows allows for a key name.
  std::string long_name(256, 'n');
  HKEY key = kSentinelKey;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, long_name.c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                            &key, nullptr),
            ERROR_INVALID_PARAMETER);
  // Volatile keys are refused openly instead of being stored as permanent ones.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "V", 0, nullptr, REG_OPTION_VOLATILE, KEY_READ,
                            nullptr, &key, nullptr),
            ERROR_NOT_SUPPORTED);
  // Neither of the two refused calls may have written a handle.
  EXPECT_EQ(key, kSentinelKey);
}

TEST_F(SandboxTest, SubKeysEnumerateSortedWithoutCase) {
  HKEY parent = Create(HKEY_CURRENT_USER, "Software\\Enum");
  for (const char* name : {"delta", "Bravo", "alpha", "Charlie", "_under"})
    RegCloseKey(Create(parent, name));
  // The place of _under shows how case is folded: the underscore (0x5f) comes after 'Z' (0x5a) but
  // before 'a' (0x61), so names compare as upper case. Folding to lower case would put it first.
  std::vector<std::string> expected{"alpha", "Bravo", "Charlie", "delta", "_under"};
  EXPECT_EQ(SubKeys(parent), expected);
  EXPECT_EQ(SubKeys(parent), expected) << "the order is stable";

  char name[8];
  // Filled with a known byte to show below that a call with too small a buffer writes no partial
  // name.
  std::memset(name, kMarker, sizeof name);
  EXPECT_EQ(RegEnumKeyA(parent, 2, name, 7), ERROR_MORE_DATA);  // "Charlie" needs 8
  EXPECT_EQ(static_cast<unsigned char>(name[0]), kMarker);
  // The size means two things: after ERROR_MORE_DATA it is the space needed with the zero, 8 for
  // "Charlie"; after success it is the length without it, 7.
  DWORD size = 3;
  EXPECT_EQ(RegEnumKeyExA(parent, 2, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  size = sizeof name;
  // The sentinel in both halves shows whether a write time was filled in at all.
  FILETIME written{kSentinel, kSentinel};
  ASSERT_EQ(RegEnumKeyExA(parent, 2, name, &size, nullptr, nullptr, nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 7u);
  EXPECT_NE(written.dwHighDateTime, kSentinel);
  // The indexes of the five sub-keys are 0 to 4, so 5 is the first one past the end.
  EXPECT_EQ(RegEnumKeyA(parent, 5, name, sizeof name), ERROR_NO_MORE_ITEMS);

  // These two values set the maxima checked below. Name lengths leave out the zero:
  // "LongestValueName" gives 16. Data sizes include it: ten digits give 11.
  SetSz(parent, "LongestValueName", "0123456789");
  Set(parent, "N", REG_DWORD, Dword(1));
  DWORD sub_keys = kSentinel, max_sub = kSentinel, values = kSentinel, max_name = kSentinel,
        max_data = kSentinel, class_len = kSentinel;
  ASSERT_EQ(RegQueryInfoKeyA(parent, nullptr, &class_len, nullptr, &sub_keys, &max_sub, nullptr,
                             &values, &max_name, &max_data, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(class_len, 0u);
  EXPECT_EQ(sub_keys, 5u);
  EXPECT_EQ(max_sub, 7u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(max_name, 16u);
  EXPECT_EQ(max_data, 11u);
  RegCloseKey(parent);
}

TEST_F(SandboxTest, DeleteKeyRefusesKeysWithSubKeys) {
  HKEY parent = Create(HKEY_CURRENT_USER, "Software\\Del");
  // Creates both levels, but only the handle of the lower one is returned and closed.
  RegCloseKey(Create(parent, "Child\\Grandchild"));
  // As on Windows, a key with sub-keys answers ERROR_ACCESS_DENIED.
  EXPECT_EQ(RegDeleteKeyA(parent, "Child"), ERROR_ACCESS_DENIED);
  // The same refusal has another error code in this function, so callers can't treat the two
  // alike.
  EXPECT_EQ(SHDeleteEmptyKeyA(parent, "Child"), ERROR_KEY_HAS_CHILDREN);
  // A path may go down several levels, and it matches without regard to case.
  EXPECT_EQ(RegDeleteKeyA(parent, "child\\GRANDCHILD"), ERROR_SUCCESS);
  HKEY child = Create(parent, "Child");
  SetSz(child, "Value", "values do not keep a key alive");
  EXPECT_EQ(SHDeleteEmptyKeyA(parent, "Child"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(parent, "Child"), ERROR_FILE_NOT_FOUND);
  // Null is an error here, while the empty string below is a valid request with a very different
  // effect.
  EXPECT_EQ(RegDeleteKeyA(parent, nullptr), ERROR_INVALID_PARAMETER);
  // An empty sub-key deletes the key itself; the root cannot be deleted.
  EXPECT_EQ(RegDeleteKeyA(parent, ""), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Del"));
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
  // Both keys are gone by now, but their handles are still open and have to be closed.
  RegCloseKey(child);
  RegCloseKey(parent);
}

TEST_F(SandboxTest, ShDeleteKeyRemovesTheWholeTree) {
  // Three branches lie below the key to be deleted; the last path is a neighbour that must
  // survive.
  for (const char* path :
       {"Software\\Korvanta\\OutlookAddin\\2.0\\Accounts\\A1",
        "Software\\Korvanta\\OutlookAddin\\2.0\\Accounts\\A2\\Deep\\Deeper",
        "Software\\Korvanta\\OutlookAddin\\2.0\\Debug", "Software\\Korvanta\\Keep"}) {
    HKEY key = Create(HKEY_CURRENT_USER, path);
    SetSz(key, "V", path);
    RegCloseKey(key);
  }
  EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Korvanta\\OutlookAddin"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Korvanta\\OutlookAddin"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Korvanta\\Keep"));
  // Deleting again is reported as not found, not quietly accepted.
  EXPECT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Korvanta\\OutlookAddin"),
            ERROR_FILE_NOT_FOUND);
  // Recreating gives an empty key: nothing of the old tree comes back.
  HKEY again = Create(HKEY_CURRENT_USER, "Software\\Korvanta\\OutlookAddin\\2.0\\Accounts\\A1");
  // A1 held the value V before the delete, so an orphaned value would show up here.
  EXPECT_TRUE(ValueNames(again).empty());
  RegCloseKey(again);
}

TEST_F(SandboxTest, HandleOfDeletedKeyAnswersKeyDeleted) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Gone");
  SetSz(key, "V", "x");
  ASSERT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Gone"), ERROR_SUCCESS);
  // The old handle stands for the deleted key, not for its path: it must not start working on this
  // new one.
  RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Gone"));  // a new key of the same name
  char name[16];
  DWORD size = sizeof name;
  HKEY sub = kSentinelKey;
  EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExA(key, "V", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
            ERROR_KEY_DELETED);
  // An empty path would reopen the handle's own key, which fails too once that key is deleted.
  EXPECT_EQ(RegOpenKeyExA(key, "", 0, KEY_READ, &sub), ERROR_KEY_DELETED);
  EXPECT_EQ(sub, kSentinelKey);
  EXPECT_EQ(RegFlushKey(key), ERROR_KEY_DELETED);
  // Closing is the one call that still succeeds on such a handle.
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(SandboxTest, HandlesAreCheckedAndPredefinedKeysNeedNoClosing) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\H");
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle is recognized as such, so closing twice is an error and not a silent success.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExA(nullptr, "V", 0, REG_SZ, nullptr, 0), ERROR_INVALID_HANDLE);
  // Closing a predefined key succeeds but has no effect: the calls below go on using both of them.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // The predefined handles have the same numeric values as on Windows.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT), 0x80000000u);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE), 0x80000002u);
  HKEY same = kSentinelKey;
  // RegOpenKeyA and RegCreateKeyA answer the same handle for an empty sub-key.
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "", &same), ERROR_SUCCESS);
  EXPECT_EQ(same, HKEY_CURRENT_USER);
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, nullptr, &same), ERROR_SUCCESS);
  EXPECT_EQ(same, HKEY_LOCAL_MACHINE);
  // RegOpenKeyExA opens a new handle instead.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &same), ERROR_SUCCESS);
  EXPECT_NE(same, HKEY_CURRENT_USER);
  // Unlike the two handles above, this one belongs to the caller and has to be closed.
  EXPECT_EQ(RegCloseKey(same), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

}  // namespace

namespace {

TEST_F(SandboxTest, DamagedHiveFileIsReportedAndLeftAlone) {
  std::string file = platform::HiveFile(platform::Hive::CurrentUser);
  // A file full of one letter is no valid hive; it is put in place before the test first touches
  // the registry.
  const std::string garbage(4096, 'G');
  platform::testing::WriteFile(file, garbage);
  HKEY key = kSentinelKey;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key),
            ERROR_REGISTRY_CORRUPT);
  // Writing has to fail as well: a hive created afresh at this point would destroy whatever could
  // still be recovered.
  EXPECT_EQ(
      RegSetValueExA(HKEY_CURRENT_USER, "V", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
      ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(key, kSentinelKey);
  // Compares the whole content, so a repair, a truncation or an appended byte would be noticed.
  EXPECT_EQ(platform::testing::ReadFile(file), garbage);
  // The other hive works on.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software"));
}

}  // namespace
