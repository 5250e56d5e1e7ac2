// The folder record and the address book's settings.
#include <gtest/gtest.h>

#include "addressbook/CABFolder.h"
#include "addressbook/KrABSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

// The tests cover a folder record that holds contacts and the settings the address book reads from
// the registry. For the folder they follow the duplicate rule, the ownership handed over by
// AddContact, and the reset done by Clear. For the settings they go from built-in defaults to
// per-user values and then to machine values, so the steps of that test depend on their order.
std::unique_ptr<CRecipient> Contact(const std::string& name, const std::string& number) {
  RecipientData data;
  data.displayName = name;
  data.selectedNumber = number;
  return std::make_unique<CRecipient>(data);
}

TEST(CABFolderTest, ConstructionKeepsTheValuesAndAZeroTimeWhenNoneIsGiven) {
  CABFolder folder("Contacts", "00AB", CABFolder::kContainer, "0FFB", 1, 0, KrFileTime(), 42);
  EXPECT_EQ("Contacts", folder.GetName());
  EXPECT_EQ("00AB", folder.GetEntryId());
  EXPECT_EQ(CABFolder::kContainer, folder.GetKind());
  EXPECT_EQ("0FFB", folder.GetStoreEntryId());
  EXPECT_EQ(1, folder.GetLevel());
  EXPECT_EQ(42, folder.GetItemCount());
  EXPECT_EQ(0u, folder.GetModificationTime().GetTicks());
  EXPECT_EQ(0, folder.GetStarted());
  EXPECT_FALSE(folder.IsLoading());
}

TEST(CABFolderTest, AddsFollowTheFirstLoadFlagAndClearEmptiesBothLists) {
  CABFolder folder("Contacts", "00AB", CABFolder::kContactFolder, "", 0, 0, KrFileTime(), 0);
  // First load: every entry, even one shown like another.
  auto first = Contact("Anna", "+4917");
  auto twin = Contact("Anna", "+4917");
  // A result of 1 means the folder has taken the pointer, so release() must follow at once or the
  // contact would have two owners. Asserting first matters: if the add is refused, the test stops
  // while the unique_ptr still owns the contact and frees it.
  ASSERT_EQ(1, folder.AddContact(first.get(), 1));
  first.release();
  ASSERT_EQ(1, folder.AddContact(twin.get(), 1));
  twin.release();
  // A later pass: only what is new; what is refused stays the caller's.
  auto again = Contact("Anna", "+4917");
  // With the flag at 0 the entry is compared with those already held. Anna with +4917 is there
  // twice, so it is refused and nothing is released.
  EXPECT_EQ(0, folder.AddContact(again.get(), 0));
  auto changed = Contact("Anna", "+4918");
  // The same name with a different number counts as new, so both fields matter to the comparison.
  EXPECT_EQ(1, folder.AddContact(changed.get(), 0));
  changed.release();
  // The number list is checked on its own: the entry just refused by the contact list is accepted
  // here once, then refused as a duplicate.
  EXPECT_EQ(1, folder.AddNumberContact(again.get(), 0));
  EXPECT_EQ(0, folder.AddNumberContact(again.get(), 0));
  // The three are first, twin and changed.
  EXPECT_EQ(3, folder.GetContactCount());
  EXPECT_EQ(1, folder.GetNumberContactCount());

  // A fetch hands out a copy; outside the list nothing.
  auto fetched = folder.GetContact(2);
  ASSERT_TRUE(fetched);
  EXPECT_EQ("+4918", fetched->GetSelectedNumber());
  EXPECT_FALSE(folder.GetContact(3));
  EXPECT_FALSE(folder.GetNumberContact(-1));

  // Nonzero values are set first so that the checks after Clear can tell a reset from a value that
  // was never changed.
  folder.SetUsableCount(3);
  folder.SetLoading(1);
  folder.Clear();
  EXPECT_EQ(0, folder.GetContactCount());
  EXPECT_EQ(0, folder.GetNumberContactCount());
  EXPECT_EQ(0, folder.GetUsableCount());
  EXPECT_FALSE(folder.IsLoading());
  EXPECT_EQ("", folder.GetName());
}

class AbSettingsTest : public platform::testing::SandboxTest {};

TEST_F(AbSettingsTest, DefaultsStoredValuesAndTheMachineFallBack) {
  // These reads must come before any write, since they expect the defaults for values that are
  // missing.
  EXPECT_EQ(255u, KrSettings::GetChunkSize());
  EXPECT_EQ(1u, KrSettings::GetSortDisabled());
  EXPECT_EQ(0u, KrSettings::GetShowProgress());
  EXPECT_EQ(9u, KrSettings::GetOutlookVer());
  EXPECT_EQ("", KrSettings::GetDefaultFolderEID());
  // The argument replaces the built-in default of 9 when nothing is stored.
  EXPECT_EQ(7u, KrSettings::GetOutlookVer(7));

  const std::string ab = KrSettings::GetAddressBookKey();
  ASSERT_TRUE(KrSettings::WriteDword(17, ab, "ChunkSize"));
  // The default is 1, so reading back 0 proves that a stored zero counts as a value and isn't
  // taken for a missing one.
  ASSERT_TRUE(KrSettings::WriteDword(0, ab, "SortDisabled"));
  ASSERT_TRUE(KrSettings::WriteDword(1, ab, "ShowProgress"));
  ASSERT_TRUE(KrSettings::WriteDword(11, KrSettings::GetAddinKey(), "OutlookVer"));
  EXPECT_EQ(17u, KrSettings::GetChunkSize());
  EXPECT_EQ(0u, KrSettings::GetSortDisabled());
  EXPECT_EQ(1u, KrSettings::GetShowProgress());
  EXPECT_EQ(11u, KrSettings::GetOutlookVer());
  // OutlookVer lives beside the product's values, not in the address book's subkey.
  ASSERT_TRUE(KrSettings::WriteDword(10, ab, "OutlookVer"));
  // The 10 just written to the subkey is ignored, and the 11 stored under the add-in key still
  // counts.
  EXPECT_EQ(11u, KrSettings::GetOutlookVer());

  ASSERT_TRUE(KrSettings::SetDefaultFolderEID("00AA11"));
  EXPECT_EQ("00AA11", KrSettings::GetDefaultFolderEID());

  // The machine's value stands in for a missing per-user one.
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, ab.c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  // 3 differs from the ShowProgress default of 0 and the user's 1, so the result shows which
  // source was read.
  DWORD value = 3;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "ShowProgress", 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&value), sizeof(value)));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "ChunkSize", 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&value), sizeof(value)));
  RegCloseKey(key);
  EXPECT_EQ(17u, KrSettings::GetChunkSize());  // the user's own wins
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, ab.c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  // Only the value is deleted and the user's key stays, so the fallback is decided for each value,
  // not for the key as a whole.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "ShowProgress"));
  RegCloseKey(key);
  // The order is user, machine, default: with the user's 1 gone, the machine's 3 is returned
  // before the default of 0 is considered.
  EXPECT_EQ(3u, KrSettings::GetShowProgress());
}

}  // namespace
