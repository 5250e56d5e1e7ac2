// The engine's settings over a sandbox registry: the value table's defaults, HKCU over HKLM,
// writes to HKCU only and their results, the composite accessors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/settings/KrSettings.h"
#include "platform/base/filetime.h"
#include "platform/registry/registry.h"
#include "platform/sync/manual_clock.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace KrSettings;

// Creates the key when needed, so a test can plant a value in either hive without going through
// the setters under test. A failed ASSERT here ends this helper only, not the test that called it.
void Set(HKEY hive, const std::string& key, const char* name, DWORD value) {
  HKEY handle = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(hive, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
      ERROR_SUCCESS);
  RegSetValueExA(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(handle);
}

// A plain number picks the overload above, because its conversion to DWORD ranks before one to
// std::string; a string literal comes here. The byte count includes the terminating zero, so 254
// characters are stored as 255 bytes.
void Set(HKEY hive, const std::string& key, const char* name, const std::string& value) {
  HKEY handle = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(hive, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
      ERROR_SUCCESS);
  RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(handle);
}

// Looks in the given hive alone, without the fallback from user to machine hive that the getters
// have, so a test can tell where a value really is. The null data pointer asks for presence and
// type only. When the key cannot be opened, the caller's type variable keeps its old content.
bool Stored(HKEY hive, const std::string& key, const char* name, DWORD* type = nullptr) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(hive, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  bool found = RegQueryValueExA(handle, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
  RegCloseKey(handle);
  return found;
}

class KrSettingsTest : public platform::testing::SandboxTest {};

TEST_F(KrSettingsTest, DefaultsOnAnEmptyRegistry) {
  // Each label names the value and its expected default; "caller" marks getters that hand back the
  // default passed in. The comparison's bool becomes a DWORD of 1 or 0, which EXPECT_TRUE tests
  // below.
  const std::pair<const char*, std::function<DWORD()>> numbers[] = {
      {"AccDefOriginator 0", [] { return GetAccDefOriginator() == 0; }},
      {"AdvancedOptions 0", [] { return GetAdvancedOptions() == 0; }},
      {"AlertBalance 1", [] { return GetAlertBalance() == 1; }},
      {"AlertPrepaidBalance 5", [] { return GetAlertPrepaidBalance() == 5; }},
      {"ConvertToMsisdn 1", [] { return GetConvertToMsisdn() == 1; }},
      {"DisableEmailAddress 0", [] { return GetDisableEmailAddress() == 0; }},
      {"DisableRegister 0", [] { return GetDisableRegister() == 0; }},
      {"EnableCalendarReminder 1", [] { return GetEnableCalendarReminder() == 1; }},
      {"EnableReminder caller", [] { return GetEnableReminder(1) == 1; }},
      {"ForceMMS 0", [] { return GetForceMMS() == 0; }},
      {"MMSDefaultMessageSize 100", [] { return GetMMSDefaultMessageSize() == 100; }},
      {"MMSImageDimensionSelection caller", [] { return GetMMSImageDimensionSelection(1) == 1; }},
      {"MMSImageQuality caller", [] { return GetMMSImageQuality(50) == 50; }},
      {"MMSMaxMessageSizeKb 100", [] { return GetMMSMaxMessageSizeKb() == 100; }},
      {"MMSPageDuration 10", [] { return GetMMSPageDuration() == 10; }},
      {"NotifActivationWarning caller", [] { return GetNotifActivationWarning(0) == 0; }},
      {"ProdMode 0", [] { return GetProdMode() == 0; }},
      {"RememberOriginator 0", [] { return GetRememberOriginator() == 0; }},
      {"ReminderActivationWarning caller", [] { return GetReminderActivationWarning(1) == 1; }},
      {"SplitUpCharLimit 640", [] { return GetSplitUpCharLimit() == 640; }},
      {"SplitUpType 0", [] { return GetSplitUpType() == 0; }},
      {"TimeSpan 5", [] { return GetTimeSpan() == 5; }},
      {"TruncationMode 0", [] { return GetTruncationMode() == 0; }},
      {"UpdateReminderDisable 0", [] { return GetUpdateReminderDisable() == 0; }},
      {"MessageLength caller", [] { return GetMessageLength(160) == 160; }},
      {"PrepaidBalance 0", [] { return GetPrepaidBalance() == 0; }},
      {"ServerCapability 0", [] { return GetServerCapability() == 0; }},
      {"LogLevel 5", [] { return GetLogLevel() == 5; }},
      {"FakeInetOffline caller", [] { return GetDebugValue("FakeInetOffline", 0) == 0; }},
      {"PreferredAB caller", [] { return GetPreferredAB(1) == 1; }},
      {"DynamicAB caller", [] { return GetDynamicAB(1) == 1; }},
      {"R2MSignature 0", [] { return GetR2MSignature() == 0; }},
      {"R2ISignature 0", [] { return GetR2ISignature() == 0; }},
      {"SmsReminder caller", [] { return GetSmsReminder(0) == 0; }},
      {"Appointment SmsReminder caller", [] { return GetAppointmentSmsReminder(0) == 0; }},
      {"SmsReminderDefault caller", [] { return GetAppointmentSmsReminderDefault(0) == 0; }},
      {"IsAccountRegistered 0", [] { return !IsAccountRegistered(); }},
      {"IsMMSEnabled 0", [] { return !IsMMSEnabled(); }},
  };
  for (const auto& [what, check] : numbers) EXPECT_TRUE(check()) << what;
  // The expected text comes first here and the failure message carries no label, so a failing row
  // is recognised by its two texts. GetProductName and GetNotificationNumber return their argument
  // when nothing is stored.
  const std::pair<const char*, std::function<std::string()>> texts[] = {
      {"1,1,1,1,1,1", [] { return GetAlertListbox(); }},
      {"", [] { return GetInstallRoot(); }},
      {"", [] { return GetLanguage(); }},
      {"", [] { return GetLastUsed(); }},
      {"App", [] { return GetProductName("App"); }},
      {"", [] { return GetProductVersion(); }},
      {"0", [] { return GetUsageReminderDisable(); }},
      {"", [] { return GetAccountID(); }},
      {"", [] { return GetAccountType(); }},
      {"", [] { return GetAuthId(); }},
      {"", [] { return GetMsisdnOriginator(); }},
      {"", [] { return GetReplyOriginator(); }},
      {"", [] { return GetTextOriginator(); }},
      {"", [] { return GetUserEmail(); }},
      {"", [] { return GetDefaultAccount(); }},
      {"n", [] { return GetNotificationNumber("n"); }},
  };
  for (const auto& [expected, get] : texts) EXPECT_EQ(get(), expected);
  DWORD width = 0, height = 0;
  // No dimension selection is stored yet, and that is not the same as a stored 0:
  // CompositeAccessors gets 128 by 128 for class 3 once the selection is 0.
  GetMMSImageSize(3, width, height);
  EXPECT_EQ(width, 200u);
  EXPECT_EQ(height, 300u);
}

TEST_F(KrSettingsTest, UserHiveShadowsMachineHive) {
  // Only the machine hive holds TimeSpan, so the getter must return its 9 and not the built-in
  // default of 5.
  Set(HKEY_LOCAL_MACHINE, GetRootKey(), "TimeSpan", 9);
  EXPECT_EQ(GetTimeSpan(), 9u);
  EXPECT_TRUE(SetTruncationMode(1));
  // Written after the user value on purpose: the hive decides which value wins, not the order of
  // the writes, so the getter still returns 1.
  Set(HKEY_LOCAL_MACHINE, GetRootKey(), "TruncationMode", 2);
  EXPECT_EQ(GetTruncationMode(), 1u);
  // Checked before and after the setter, so that its success cannot hide a second copy written to
  // the machine hive.
  EXPECT_FALSE(Stored(HKEY_LOCAL_MACHINE, GetRootKey(), "AlertBalance"));
  EXPECT_TRUE(SetAlertBalance(0));
  EXPECT_FALSE(Stored(HKEY_LOCAL_MACHINE, GetRootKey(), "AlertBalance"));
  // A text longer than the read buffer counts as absent in its hive.
  Set(HKEY_CURRENT_USER, GetRootKey(), "Language", std::string(300, 'x'));
  // The 300 characters in the user hive are passed over rather than cut short, and the search goes
  // on to this value.
  Set(HKEY_LOCAL_MACHINE, GetRootKey(), "Language", std::string("sv"));
  EXPECT_EQ(GetLanguage(), "sv");
  // 254 characters and the terminator take 255 bytes and still fit, so the user hive wins again
  // although "sv" remains in the machine hive.
  Set(HKEY_CURRENT_USER, GetRootKey(), "Language", std::string(254, 'y'));
  EXPECT_EQ(GetLanguage(), std::string(254, 'y'));
  // A number stored with another type counts as absent too.
  Set(HKEY_CURRENT_USER, GetRootKey(), "SplitUpType", std::string("1"));
  // The text "1" is not converted to a number: the result is the default 0. PrepaidBalance is the
  // setting that does accept text, as its own test shows.
  EXPECT_EQ(GetSplitUpType(), 0u);
}

TEST_F(KrSettingsTest, FailedWritesReportFalse) {
  // With the user hive closed to writes, each setter has to pass the failure on. The three calls
  // cover a number, a text and a binary time.
  platform::SetHiveReadOnly(platform::Hive::CurrentUser, true);
  EXPECT_FALSE(SetTruncationMode(1));
  EXPECT_FALSE(SetAlertListbox("0,0,0,0,0,0"));
  EXPECT_FALSE(SetLastNotificationTime());
  // Writing has to be possible again before the same setter is expected to succeed below.
  platform::SetHiveReadOnly(platform::Hive::CurrentUser, false);
  // The failed write must not have been diverted to the machine hive.
  EXPECT_FALSE(Stored(HKEY_LOCAL_MACHINE, GetNotificationsKey(), "LastNotificationTime"));
  EXPECT_TRUE(SetLastNotificationTime());
  DWORD type = 0;
  EXPECT_TRUE(Stored(HKEY_CURRENT_USER, GetNotificationsKey(), "LastNotificationTime", &type));
  // The time is kept as raw bytes, not as text or a number, so a reader has to ask for REG_BINARY.
  EXPECT_EQ(type, REG_BINARY);
}

TEST_F(KrSettingsTest, DefaultAccountMovesAndIsValidated) {
  // The name is planted in the root key, and it is the getter that brings it to the accounts key.
  // Calling GetDefaultAccount is therefore more than a read: the Stored check after it depends on
  // that call.
  Set(HKEY_CURRENT_USER, GetRootKey(), "DefaultAccount", std::string("acc"));
  EXPECT_EQ(GetDefaultAccount(), "acc");
  EXPECT_TRUE(Stored(HKEY_CURRENT_USER, GetAccountsKey(), "DefaultAccount"));
  // GetAccountsKey already ends with a backslash and the account key does too, so value names and
  // subkeys can be appended without adding a separator.
  EXPECT_EQ(GetAccountKey(), GetAccountsKey() + "acc\\");
  EXPECT_TRUE(SetAccountType("prepaid"));
  EXPECT_TRUE(SetAllowOriginator(1));
  // AuthId is planted directly. Together with the account name and the values set above it makes
  // the account count as registered.
  Set(HKEY_CURRENT_USER, GetAccountKey(), "AuthId", std::string("token"));
  EXPECT_TRUE(IsAccountRegistered());
  // A name that is no plain key name is never used as one.
  const char* refused[] = {"..", "a\\b", "a/b", "x\ty"};
  for (const char* name : refused) {
    EXPECT_FALSE(SetDefaultAccount(name)) << name;
    // Planting the name directly bypasses the check in SetDefaultAccount, so the readers have to
    // validate what they find as well. A refused name gives an empty account key, unlike a missing
    // name, which gives the accounts key; with the empty key the getter returns its default and
    // the setter fails.
    Set(HKEY_CURRENT_USER, GetAccountsKey(), "DefaultAccount", std::string(name));
    EXPECT_EQ(GetAccountKey(), "") << name;
    EXPECT_EQ(GetAccountType(), "") << name;
    EXPECT_FALSE(SetAccountType("x")) << name;
  }
  // A valid name whose key holds nothing. The type and token stored under "acc" must not show
  // through for it.
  Set(HKEY_CURRENT_USER, GetAccountsKey(), "DefaultAccount", std::string("other"));
  EXPECT_EQ(GetAccountType(), "");
  EXPECT_FALSE(IsAccountRegistered());
}

TEST_F(KrSettingsTest, WithoutADefaultAccountTheAccountValuesLiveInTheAccountsKey) {
  EXPECT_EQ(GetAccountKey(), GetAccountsKey());
  EXPECT_TRUE(SetAccountType("prepaid"));
  EXPECT_TRUE(Stored(HKEY_CURRENT_USER, GetAccountsKey(), "AccountType"));
  EXPECT_EQ(GetAccountType(), "prepaid");
  // The fallback from user to machine hive holds for account values too, not just for those in the
  // root key.
  Set(HKEY_LOCAL_MACHINE, GetAccountsKey(), "MsisdnOriginator", std::string("+4712345678"));
  EXPECT_EQ(GetMsisdnOriginator(), "+4712345678");
  Set(HKEY_CURRENT_USER, GetAccountsKey(), "AuthId", std::string("token"));
  EXPECT_FALSE(IsAccountRegistered()) << "an account needs a name to count as registered";
  // Naming an account moves the account values to its own key.
  ASSERT_TRUE(SetDefaultAccount("acc"));
  // The "prepaid" stored before the account had a name is not carried over: the getter now reads
  // the key of "acc", which has no AccountType.
  EXPECT_EQ(GetAccountType(), "");
}

// The getter turns the text "42" into 42, and the setter writes text as well, so 17 is stored as
// REG_SZ. A REG_DWORD is accepted on reading too, as the last step shows with 5.
TEST_F(KrSettingsTest, PrepaidBalanceIsReadAsText) {
  ASSERT_TRUE(SetDefaultAccount("acc"));
  Set(HKEY_CURRENT_USER, GetAccountKey(), "PrepaidBalance", std::string("42"));
  EXPECT_EQ(GetPrepaidBalance(), 42u);
  EXPECT_TRUE(SetPrepaidBalance(17));
  DWORD type = 0;
  ASSERT_TRUE(Stored(HKEY_CURRENT_USER, GetAccountKey(), "PrepaidBalance", &type));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(GetPrepaidBalance(), 17u);
  Set(HKEY_CURRENT_USER, GetAccountKey(), "PrepaidBalance", 5u);
  EXPECT_EQ(GetPrepaidBalance(), 5u);
}

TEST_F(KrSettingsTest, CompositeAccessors) {
  ASSERT_TRUE(SetDefaultAccount("acc"));
  // Capability 0x8 enables neither feature: MMS stays off, and the UpdateReminderDisable of 1
  // stored below still reads as 0.
  EXPECT_TRUE(SetServerCapability(0x8));
  EXPECT_FALSE(IsMMSEnabled());
  Set(HKEY_CURRENT_USER, GetRootKey(), "UpdateReminderDisable", 1u);
  EXPECT_EQ(GetUpdateReminderDisable(), 0u);
  // A non-zero ForceMMS turns MMS on although the server capability alone does not. It goes back
  // to 0 below so that the next check rests on the capability.
  Set(HKEY_CURRENT_USER, GetRootKey(), "ForceMMS", 2u);
  EXPECT_TRUE(IsMMSEnabled());
  Set(HKEY_CURRENT_USER, GetRootKey(), "ForceMMS", 0u);
  // 0x22 is 0x20 and 0x02 together, and shares no bit with the earlier 0x8. With it MMS is on
  // without being forced, and the UpdateReminderDisable stored earlier takes effect.
  EXPECT_TRUE(SetServerCapability(0x22));
  EXPECT_TRUE(IsMMSEnabled());
  EXPECT_EQ(GetUpdateReminderDisable(), 1u);
  // A stored EnableMMS of 0 switches MMS off even though the capability of 0x22 is still in place.
  Set(HKEY_CURRENT_USER, GetRootKey(), "EnableMMS", 0u);
  EXPECT_FALSE(IsMMSEnabled());

  // A stored 0 is not taken as a limit of zero; the getter answers 100, the same as when nothing
  // is stored.
  Set(HKEY_CURRENT_USER, GetRootKey(), "MMSMaxMessageSizeKb", 0u);
  EXPECT_EQ(GetMMSMaxMessageSizeKb(), 100u);
  // The setter reports success for 500 but the getter returns 100, which is also the maximum
  // message size in force at this point.
  EXPECT_TRUE(SetMMSDefaultMessageSize(500));
  EXPECT_EQ(GetMMSDefaultMessageSize(), 100u);
  // Quality tops out at 100. The argument 0 to the getter is the default and plays no part once a
  // value is stored.
  EXPECT_TRUE(SetMMSImageQuality(250));
  EXPECT_EQ(GetMMSImageQuality(0), 100u);
  // Durations are held within 1 to 999: 0 is raised to 1, 5000 is lowered to 999, and 30 passes
  // unchanged.
  const std::pair<DWORD, DWORD> durations[] = {{0, 1}, {5000, 999}, {30, 30}};
  for (const auto& [given, stored] : durations) {
    EXPECT_TRUE(SetMMSPageDuration(given));
    EXPECT_EQ(GetMMSPageDuration(), stored) << given;
  }
  DWORD width = 0, height = 0;
  // Each row is size class, stored selection, then expected width and height. The selection
  // matters for class 3, where 0 gives 128 by 128 and 7 gives 200 by 300. Class 9 gives 200 by 300
  // even with selection 0.
  const std::tuple<DWORD, DWORD, DWORD, DWORD> sizes[] = {
      {0, 5, 128, 128}, {2, 5, 480, 640}, {3, 0, 128, 128}, {3, 7, 200, 300}, {9, 0, 200, 300}};
  for (const auto& [size_class, selection, w, h] : sizes) {
    EXPECT_TRUE(SetMMSImageDimensionSelection(selection));
    GetMMSImageSize(size_class, width, height);
    EXPECT_EQ(width, w) << size_class << "/" << selection;
    EXPECT_EQ(height, h) << size_class << "/" << selection;
  }

  // 5 March 2007 14:07 UTC.
  std::int64_t ticks = platform::DaysFromCivil(2007, 3, 5) * 864000000000LL +
                       (14 * 3600 + 7 * 60) * 10000000LL + 116444736000000000LL;
  // The ticks count 100-nanosecond steps from 1601: the days since 1970, then 50,820 seconds for
  // 14:07, then the distance from 1601 to 1970. The clock must be in place before SetLastUsed
  // reads the time.
  platform::ScopedManualClock clock(ticks);
  // An empty text asks for the current time, written day-month-year without leading zeros. Any
  // other text is stored as given, here even one older than the value it replaces.
  EXPECT_TRUE(SetLastUsed(""));
  EXPECT_EQ(GetLastUsed(), "5-3-2007 14:7");
  EXPECT_TRUE(SetLastUsed("1-1-2000 0:0"));
  EXPECT_EQ(GetLastUsed(), "1-1-2000 0:0");
}

}  // namespace

namespace {

// The use time is written only when the user hive does not hold that very text already; a copy in
// the machine hive, or the same bytes under another type, still leads to the write.
TEST_F(KrSettingsTest, TheUseTimeIsWrittenUnlessTheUserHiveHoldsIt) {
  const std::string root = GetRootKey();
  const std::string text = "1-1-2000 0:0";
  // Takes the bytes as they are, so the caller has to include the terminator itself: the 12
  // characters of the text make 13 bytes, exactly what a REG_SZ of it would hold.
  auto setBinary = [&](const std::string& bytes) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, root.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(handle, "LastUsed", 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
    RegCloseKey(handle);
  };
  // Arranges one starting state for LastUsed. The longer text begins with the wanted one, so a
  // comparison of the leading part alone would wrongly skip the write.
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"nothing stored", [] {}},
      {"the same text", [&] { Set(HKEY_CURRENT_USER, root, "LastUsed", text); }},
      {"another text", [&] { Set(HKEY_CURRENT_USER, root, "LastUsed", "2-2-2002 2:2"); }},
      {"a longer text", [&] { Set(HKEY_CURRENT_USER, root, "LastUsed", text + " extra"); }},
      {"only the machine hive", [&] { Set(HKEY_LOCAL_MACHINE, root, "LastUsed", text); }},
      {"the same bytes as binary", [&] { setBinary(std::string(text.c_str(), text.size() + 1)); }},
  };
  for (const Case& c : cases) {
    // Every case starts without LastUsed in either hive, otherwise the text written by the
    // previous case would be found. A hive whose root key does not exist has nothing to clear.
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      HKEY handle = nullptr;
      if (RegOpenKeyExA(hive, root.c_str(), 0, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS) continue;
      RegDeleteValueA(handle, "LastUsed");
      RegCloseKey(handle);
    }
    c.arrange();
    EXPECT_TRUE(SetLastUsed(text)) << c.name;
    DWORD type = REG_NONE;
    // Asks the user hive directly, because GetLastUsed would also be satisfied by the copy in the
    // machine hive.
    ASSERT_TRUE(Stored(HKEY_CURRENT_USER, root, "LastUsed", &type)) << c.name;
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << c.name;
    EXPECT_EQ(GetLastUsed(), text) << c.name;
  }
}

// Reads keep their keys open; each read still sees the registry as it is now, whichever way it
// changed since the last read.
TEST_F(KrSettingsTest, EveryReadSeesTheLatestChange) {
  const std::string key = GetRootKey();
  // Removes the whole key, so a handle kept open by an earlier read no longer leads to a live key
  // and the next read has to notice.
  auto deleteKey = [&](HKEY hive) { ASSERT_EQ(SHDeleteKeyA(hive, key.c_str()), ERROR_SUCCESS); };
  auto deleteValue = [&](HKEY hive, const char* name) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExA(hive, key.c_str(), 0, KEY_ALL_ACCESS, &handle), ERROR_SUCCESS);
    RegDeleteValueA(handle, name);
    RegCloseKey(handle);
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    DWORD number;      // ReadDword(99, key, "Number")
    const char* text;  // ReadString("none", key, "Text")
  };
  // The steps build on each other and their order matters. For example, deleting the user's Number
  // uncovers the machine hive's 2 while Text remains "user", and deleting the user key then
  // uncovers "machine".
  const Step steps[] = {
      {"nothing stored", [] {}, 99, "none"},
      {"written to the machine hive",
       [&] {
         Set(HKEY_LOCAL_MACHINE, key, "Number", 2);
         Set(HKEY_LOCAL_MACHINE, key, "Text", "machine");
       },
       2, "machine"},
      {"written to the user hive",
       [&] {
         Set(HKEY_CURRENT_USER, key, "Number", 1);
         Set(HKEY_CURRENT_USER, key, "Text", "user");
       },
       1, "user"},
      {"changed", [&] { Set(HKEY_CURRENT_USER, key, "Number", 3); }, 3, "user"},
      {"a user value deleted", [&] { deleteValue(HKEY_CURRENT_USER, "Number"); }, 2, "user"},
      {"the user key deleted", [&] { deleteKey(HKEY_CURRENT_USER); }, 2, "machine"},
      {"the user key made again", [&] { Set(HKEY_CURRENT_USER, key, "Text", "again"); }, 2,
       "again"},
      {"the machine key deleted", [&] { deleteKey(HKEY_LOCAL_MACHINE); }, 99, "again"},
      {"the machine key made again", [&] { Set(HKEY_LOCAL_MACHINE, key, "Number", 4); }, 4,
       "again"},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(ReadDword(99, key, "Number"), step.number) << step.name;
    EXPECT_EQ(ReadString("none", key, "Text"), step.text) << step.name;
    // Comes after the two reads because it writes to the user hive and so brings back a user key
    // that the step has just deleted.
    EXPECT_EQ(SetLastUsed(step.name), true) << step.name;
    EXPECT_EQ(GetLastUsed(), step.name) << step.name;
  }
  // Another root's registry is another registry, and coming back finds this one again.
  {
    // While this object lives, the same key path leads to a different, empty registry. Keys kept
    // open from the outer one must not answer here, and the 5 written here must not be seen after
    // the block.
    platform::testing::ScopedSandbox other;
    EXPECT_EQ(ReadDword(99, key, "Number"), 99u);
    EXPECT_EQ(ReadString("none", key, "Text"), "none");
    Set(HKEY_CURRENT_USER, key, "Number", 5);
    EXPECT_EQ(ReadDword(99, key, "Number"), 5u);
  }
  EXPECT_EQ(ReadDword(99, key, "Number"), 4u);
  EXPECT_EQ(ReadString("none", key, "Text"), "again");
}

// A batch writes only what differs from what is stored: a changed text, a changed number, a
// value stored with another type, a missing one; the same batch again writes nothing.
TEST_F(KrSettingsTest, ChangedValuesOnlyAreWritten) {
  const std::string key = GetAccountsKey() + "ACC1\\";
  Set(HKEY_CURRENT_USER, key, "Same", "kept");
  Set(HKEY_CURRENT_USER, key, "Text", "old");
  Set(HKEY_CURRENT_USER, key, "Number", 7);
  Set(HKEY_CURRENT_USER, key, "WasNumber", 1);
  // The fields are name, whether it is a number, the text, and the number. "Same" is skipped and
  // the other four are written: "WasNumber" because a stored number 1 is not the text "1", and
  // "Missing" although its 0 equals what many readers would default to.
  const std::vector<NamedValue> batch = {{"Same", false, "kept", 0},
                                         {"Text", false, "new", 0},
                                         {"Number", true, {}, 8},
                                         {"WasNumber", false, "1", 0},
                                         {"Missing", true, {}, 0}};
  size_t written = 0;
  ASSERT_TRUE(WriteChangedValues(key, batch, &written));
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(ReadString("", key, "Text"), "new");
  EXPECT_EQ(ReadDword(0, key, "Number"), 8u);
  EXPECT_EQ(ReadString("", key, "WasNumber"), "1");
  // Presence is checked instead of the value, since a read with default 0 could not tell a stored
  // 0 from a missing one.
  EXPECT_TRUE(Stored(HKEY_CURRENT_USER, key, "Missing"));
  ASSERT_TRUE(WriteChangedValues(key, batch, &written));
  // The count is set anew by each call, not added to the 4 from before.
  EXPECT_EQ(written, 0u);
  // An empty key is refused. GetAccountKey returns one when the default account's name is not
  // acceptable.
  EXPECT_FALSE(WriteChangedValues("", batch, &written));
}

}  // namespace
