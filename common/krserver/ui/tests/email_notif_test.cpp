/*
 * Checks, without opening a dialog, how notification senders are kept on file and how the
 * notification mode is read, warned about and stored. The store tests add entries, save them and
 * load them into a new store object, so what they compare has been through the file. Two of them
 * start from a file the store would not have written itself, and expect its old text under the
 * same name with ".bad" added after the save. The mode tests put values into the registry first
 * and then ask the rule functions about them.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/krserver/ui/CEmailNotifStore.h"
#include "common/krserver/ui/EmailNotifRules.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/filetime.h"
#include "platform/registry/registry.h"
#include "platform/testing/registry_values.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::SandboxTest;
using platform::testing::WriteFile;

TEST_F(SandboxTest, NotificationSendersFileFormat) {
  CEmailNotifStore store;
  EXPECT_EQ(store.GetNextId(), 1);
  store.AddEntry({1, "Ex User", "00000000DCA740C8", "ex.user@corp.example"});
  store.AddEntry({2, "Team List", "0000000081AB", ""});
  store.AddEntry({5, "Smtp <Contact>", "00AB", "smtp@example.org"});
  // One past the highest id, not one past the count: three entries with highest id 5 give 6.
  EXPECT_EQ(store.GetNextId(), 6);
  ASSERT_TRUE(store.Save());
  // Entries are written last to first, and the number in the tag is the index, not the id. Each
  // text is wrapped in CDATA marks that are themselves escaped as attribute text, so loading has
  // to undo both layers to get "Smtp <Contact>" back.
  const std::string expected =
      "<root><header count=\"3\"/>"
      "<Entry2 id=\"5\" name=\"&lt;![CDATA[Smtp &lt;Contact&gt;]]&gt;\" "
      "eid=\"&lt;![CDATA[00AB]]&gt;\" email=\"&lt;![CDATA[smtp@example.org]]&gt;\"/>"
      "<Entry1 id=\"2\" name=\"&lt;![CDATA[Team List]]&gt;\" "
      "eid=\"&lt;![CDATA[0000000081AB]]&gt;\" "
      "email=\"&lt;![CDATA[]]&gt;\"/>"
      "<Entry0 id=\"1\" name=\"&lt;![CDATA[Ex User]]&gt;\" "
      "eid=\"&lt;![CDATA[00000000DCA740C8]]&gt;\" "
      "email=\"&lt;![CDATA[ex.user@corp.example]]&gt;\"/></root>\r\n";
  EXPECT_EQ(ReadFile(store.GetPath()), expected);

  CEmailNotifStore again;
  ASSERT_EQ(again.Load(), 3);
  CEmailNotifEntry e;
  ASSERT_TRUE(again.FindEntry(5, e));
  EXPECT_EQ(e.name, "Smtp <Contact>");
  EXPECT_EQ(e.email, "smtp@example.org");
  ASSERT_TRUE(again.FindEntry(2, e));
  EXPECT_EQ(e.email, "");
  // Indexes run from 0 to 2 here, so 3 is the first one past the end.
  EXPECT_FALSE(again.GetEntry(3, e));
}

TEST_F(SandboxTest, NotificationSendersSurviveAnUnreadableFile) {
  CEmailNotifStore store;
  WriteFile(store.GetPath(), "not xml");
  // An unreadable file counts as empty and the store stays usable: the next id is 1 again.
  EXPECT_EQ(store.Load(), 0);
  store.AddEntry({store.GetNextId(), "A", "01", "a@example.org"});
  ASSERT_TRUE(store.Save());
  EXPECT_EQ(ReadFile(store.GetPath() + ".bad"), "not xml");
  EXPECT_EQ(CEmailNotifStore().Load(), 1);
}

TEST_F(SandboxTest, NotificationSendersBeyondTheHeaderCountAreKept) {
  CEmailNotifStore store;
  // The header promises one entry but two follow, and their values have no CDATA marks. Both
  // entries have to load all the same.
  const std::string file =
      R"(<root><header count="1"/><Entry1 id="2" name="B" eid="02" email="b@example.org"/>)"
      R"(<Entry0 id="1" name="A" eid="01" email="a@example.org"/></root>)";
  WriteFile(store.GetPath(), file);
  ASSERT_EQ(store.Load(), 2);
  EXPECT_EQ(store.GetNextId(), 3);
  store.AddEntry({store.GetNextId(), "C", "03", "c@example.org"});
  ASSERT_TRUE(store.Save());
  // A wrong count is reason enough to keep the old text, although nothing was lost in loading it.
  EXPECT_EQ(ReadFile(store.GetPath() + ".bad"), file);
  CEmailNotifStore again;
  ASSERT_EQ(again.Load(), 3);
  CEmailNotifEntry e;
  ASSERT_TRUE(again.FindEntry(2, e));
  EXPECT_EQ(e.email, "b@example.org");
}

void SetDword(const std::string& key, const char* name, DWORD value) {
  platform::testing::SetUserDword(key, name, value);
}

TEST_F(SandboxTest, NotificationModeShown) {
  EXPECT_EQ(GetShownNotificationMode(), 0u);  // missing
  for (DWORD stored : {0u, 1u, 2u, 3u, 7u}) {
    SetDword(KrSettings::GetSmsNotificationKey(), "SmsReminder", stored);
    // 7 is shown as 0, while 0 to 3 are shown as stored.
    EXPECT_EQ(GetShownNotificationMode(), stored <= 3 ? stored : 0u) << stored;
  }
}

TEST_F(SandboxTest, NotificationWarningIsDueOnlyForActiveModesWithTheFlag) {
  // Without the flag no mode warns. With it, 1, 2 and 3 do, and 0 and the out-of-range 4 still
  // don't.
  for (DWORD mode = 0; mode <= 4; ++mode) EXPECT_FALSE(IsNotificationWarningDue(mode)) << mode;
  SetDword(KrSettings::GetRootKey(), "NotifActivationWarning", 1);
  for (DWORD mode = 0; mode <= 4; ++mode)
    EXPECT_EQ(IsNotificationWarningDue(mode), mode >= 1 && mode <= 3) << mode;
}

TEST_F(SandboxTest, ConfirmingStoresTheModeAndTheTime) {
  FILETIME before{}, after{}, stored{};
  // Clock readings before and after the call bracket the stored time, whose exact value can't be
  // known.
  GetSystemTimeAsFileTime(&before);
  ASSERT_TRUE(ConfirmNotificationRules(2));
  GetSystemTimeAsFileTime(&after);
  EXPECT_EQ(KrSettings::GetSmsReminder(0), 2u);
  HKEY h = nullptr;
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_CURRENT_USER, KrSettings::GetNotificationsKey().c_str(), 0, KEY_READ, &h),
      ERROR_SUCCESS);
  // The size goes in as the room in the buffer and comes back as the length of the value, which is
  // checked below.
  DWORD type = 0, size = sizeof stored;
  ASSERT_EQ(RegQueryValueExA(h, "LastNotificationTime", nullptr, &type,
                             reinterpret_cast<BYTE*>(&stored), &size),
            ERROR_SUCCESS);
  RegCloseKey(h);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(size, 8u);
  // A FILETIME is two 32-bit halves, and only the joined number orders correctly: high 1, low 0 is
  // later than high 0 with the largest low half.
  auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // Equality is allowed, since the system clock may not advance between two readings.
  EXPECT_LE(ticks(before), ticks(stored));
  EXPECT_LE(ticks(stored), ticks(after));
}

}  // namespace
