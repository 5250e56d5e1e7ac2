// The product settings class over a sandbox registry: read rules with HKCU over HKLM, the
// catalogue's defaults, setters, failures and the composite operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "foundation/settings/KrAccountName.h"
#include "foundation/settings/KrRegistry.h"
#include "foundation/settings/tests/RegistryTestValues.h"
#include "legacy/qbase/Exception/QException.h"
#include "platform/base/filetime.h"
#include "platform/sync/manual_clock.h"
#include "platform/testing/sandbox.h"

namespace {

using settingstest::kProductKey;
using settingstest::SetNumber;
using settingstest::SetText;

// Plants raw values in the two sandboxed hives with the settingstest helpers, calls KrRegistry,
// and checks either the returned value or, through GetRaw, the bytes and type that were stored.
// Getters differ in which hives they ask, which stored values count as absent and whether a
// missing value gives a default or throws, so the expected results are specific to each getter.
// Failures arrive as QException, whose first entry describes the throw site and whose last entry
// names the accessor that passed it on. Write failures are provoked by making the user hive
// read-only.
const std::string kKey = kProductKey;
HKEY const kUser = HKEY_CURRENT_USER;
HKEY const kMachine = HKEY_LOCAL_MACHINE;

// GoogleTest builds a new fixture for each test, so registry_ carries nothing over from one test
// to the next. It works on the default key, the one addressed here as kKey; tests that need
// another root build their own KrRegistry.
class KrRegistryTest : public platform::testing::SandboxTest {
 protected:
  KrRegistry registry_;
};

TEST_F(KrRegistryTest, NumberRulesWithUserOverMachine) {
  // The letter in `what` names the read rule. A asks user, then machine, then the default, and
  // takes a user value of 0xFFFFFFFF as absent; a number after A replaces that sentinel, so with
  // "A,2" a stored 2 is absent and 0xFFFFFFFF is an ordinary value. C is A without a sentinel, B
  // asks the user hive only and M the machine hive only.
  struct Case {
    const char* what;
    const char* subkey;
    const char* name;
    // The flags keep "not stored" apart from a stored 0.
    bool user_set;
    DWORD user;
    bool machine_set;
    DWORD machine;
    std::function<DWORD(KrRegistry&)> get;
    DWORD expected;
  };
  // The default 42 occurs nowhere else in the table, so a result of 42 can only mean that neither
  // hive supplied a value.
  auto truncation = [](KrRegistry& r) { return r.GetTruncationMode(42); };
  auto convert = [](KrRegistry& r) { return r.GetConvertToMsisdn(42); };
  auto log_level = [](KrRegistry& r) { return r.GetLogLevel(1); };
  auto us_type = [](KrRegistry& r) { return r.GetUSType(42); };
  auto outlook = [](KrRegistry& r) { return r.GetOutlookVersion(42); };
  auto templates = [](KrRegistry& r) { return r.GetSmsTemplatesCount(42); };
  // The bool result is cast so that this getter fits the common DWORD signature of the table.
  auto campaign_free = [](KrRegistry& r) {
    return static_cast<DWORD>(r.GetEnableNotifications(false));
  };
  const Case cases[] = {
      {"A: user wins", "", "TruncationMode", true, 3, true, 9, truncation, 3},
      {"A: machine only", "", "TruncationMode", false, 0, true, 9, truncation, 9},
      {"A: user sentinel is absent", "", "TruncationMode", true, 0xFFFFFFFF, true, 7, truncation,
       7},
      {"A: nothing", "", "TruncationMode", false, 0, false, 0, truncation, 42},
      {"C: no sentinel", "", "ConvertToMsisdn", true, 0xFFFFFFFF, true, 7, convert, 0xFFFFFFFF},
      {"C: machine only", "", "ConvertToMsisdn", false, 0, true, 7, convert, 7},
      {"A,10: user 10 alone", "\\Debug", "LogLevel", true, 10, false, 0, log_level, 1},
      {"A,10: user 10 over 4", "\\Debug", "LogLevel", true, 10, true, 4, log_level, 4},
      {"A,10: user 9", "\\Core", "USType", true, 9, true, 4, us_type, 9},
      {"A,10: user 10", "\\Core", "USType", true, 10, true, 4, us_type, 4},
      {"A,2: user 2", "", "OutlookVersion", true, 2, true, 3, outlook, 3},
      {"A,2: user -1 is a value", "", "OutlookVersion", true, 0xFFFFFFFF, true, 3, outlook,
       0xFFFFFFFF},
      {"B: machine ignored", "\\Templates\\SmsTemplate", "TemplatesCount", false, 0, true, 5,
       templates, 42},
      {"M: user ignored", "\\Notifications", "EnableNotifications", true, 1, false, 0,
       campaign_free, 0},
  };
  for (const Case& c : cases) {
    // Several rows use the same value name, TruncationMode for example, so each row needs empty
    // hives; otherwise a value left by the row before would answer.
    platform::testing::ScopedSandbox fresh;
    KrRegistry registry;
    if (c.user_set) SetNumber(kUser, kKey + c.subkey, c.name, c.user);
    if (c.machine_set) SetNumber(kMachine, kKey + c.subkey, c.name, c.machine);
    EXPECT_EQ(c.get(registry), c.expected) << c.what;
  }
}

TEST_F(KrRegistryTest, TextRulesAndWrongKinds) {
  SetText(kUser, kKey, "AllowedRecipientPrefix", "");
  SetText(kMachine, kKey, "AllowedRecipientPrefix", "abc");
  // For this getter an empty user text counts as absent, so the machine text wins.
  EXPECT_EQ(registry_.GetAllowedRecipientPrefix(), "abc");
  SetText(kUser, kKey, "CampaignID", "user");
  SetText(kUser, kKey, "Productversion", "user");
  // Both values are read from the machine hive only: the user texts just stored are ignored, and
  // the version appears once it is stored under HKLM.
  EXPECT_EQ(registry_.GetCampaignID(), "");
  EXPECT_EQ(registry_.GetProductVersion("dflt"), "dflt");
  SetText(kMachine, kKey, "Productversion", "4.2");
  EXPECT_EQ(registry_.GetProductVersion("dflt"), "4.2");
  // A number stored as text fails like a missing value and falls through to the machine hive.
  SetText(kUser, kKey + "\\AddressBook", "CacheContacts", "7");
  SetNumber(kMachine, kKey + "\\AddressBook", "CacheContacts", 5);
  EXPECT_EQ(registry_.GetCacheContacts(1), 5u);
  SetText(kMachine, kKey + "\\AddressBook", "ValidNumber", "101");
  EXPECT_EQ(registry_.GetValidNumber("111"), "101");
  SetNumber(kUser, kKey, "ClientUpdateDisable", 2);
  SetNumber(kUser, kKey, "FlashSMS", 2);
  // The two flags read a stored 2 differently: ClientUpdateDisable is true only for exactly 1,
  // while FlashSMS is true for a number other than 0. The caller's default is the opposite of the
  // expected result, so it cannot be what comes back.
  EXPECT_FALSE(registry_.GetClientUpdateDisable(true));
  EXPECT_TRUE(registry_.GetFlashSMS(false));
  SetNumber(kUser, kKey, "ClientUpdateDisable", 1);
  EXPECT_TRUE(registry_.GetClientUpdateDisable(false));
  SetText(kUser, kKey + "\\Accounts\\acc", "AllowedToSend", "1");
  EXPECT_EQ(registry_.GetAccountAllowedToSend("acc", 9), 1u);
  SetText(kUser, kKey + "\\Accounts\\acc", "AllowedToSend", "x");
  // Text that is no number gives 0, not the caller's 9; the default is used only when the value is
  // missing, as for account "other".
  EXPECT_EQ(registry_.GetAccountAllowedToSend("acc", 9), 0u);
  EXPECT_EQ(registry_.GetAccountAllowedToSend("other", 9), 9u);
  // Texts longer than one read buffer come back whole.
  SetText(kUser, kKey + "\\Positions", "Long", std::string(300, 'p'));
  EXPECT_EQ(registry_.GetPositionText("Long", ""), std::string(300, 'p'));
}

TEST_F(KrRegistryTest, CatalogueDefaultsOnAnEmptyRegistry) {
  EXPECT_EQ(registry_.GetMMSDefaultMessageSize(11), 11u);
  EXPECT_EQ(registry_.GetMMSImageQuality(50), 50u);
  EXPECT_FALSE(registry_.GetMMSShowCC(false));
  EXPECT_TRUE(registry_.GetEnableMMS(true));
  EXPECT_EQ(registry_.GetMMSSupportedAudioExt("mid"), "mid");
  EXPECT_EQ(registry_.GetCampaignID(), "");
  EXPECT_EQ(registry_.GetConvertToMsisdn(1), 1u);
  EXPECT_EQ(registry_.GetDefaultReplyText(), "");
  EXPECT_EQ(registry_.GetNotificationNumber("x"), "x");
  EXPECT_FALSE(registry_.GetDeliveryNotification());
  EXPECT_EQ(registry_.GetLanguage("en"), "en");
  EXPECT_EQ(registry_.GetDefaultAccountHandle(), "");
  EXPECT_EQ(registry_.GetServerCapability("acc", 8), 1u);  // a default other than 0 is 1
  EXPECT_EQ(registry_.GetAccountMessageLength("acc", 160), 160u);
  EXPECT_EQ(registry_.GetAccountPrepaidBalance("acc"), "");
  EXPECT_EQ(registry_.GetSmsTemplate(0), "");
  EXPECT_EQ(registry_.GetLogNames(), "");
  EXPECT_EQ(registry_.GetChunkSize(25), 25u);
  EXPECT_EQ(registry_.GetSupportValue("LogLangFile", 0), 0u);
  // The caller's 5000 does not come back unchanged: the result is 60000 even though nothing is
  // stored.
  EXPECT_EQ(registry_.GetHowOftenCheckInbox(5000), 60000u);
  EXPECT_EQ(registry_.GetDefaultOriginator(2), 2u);
  // A missing install date or last use gives a default-constructed KrFileTime, whereas a missing
  // e-mail check time gives about the current time. The difference from now is therefore zero or
  // slightly negative, within one second.
  EXPECT_TRUE(registry_.GetInstallDate().IsEqual(KrFileTime()));
  EXPECT_TRUE(registry_.GetLastUsed().IsEqual(KrFileTime()));
  int64_t since = registry_.GetLastTimeCheckedEmail().GetMillisecondsFromNow();
  EXPECT_LE(since, 0);
  EXPECT_GT(since, -1000);
  // These getters take no default, so a missing value is an exception that callers must be ready
  // for.
  EXPECT_THROW(registry_.GetInstallRoot(), QException);
  EXPECT_THROW(registry_.GetWindowPosition("Main"), QException);
  int32_t a = 1, b = 2, c = 3, d = 4;
  EXPECT_THROW(registry_.GetCommandBarPosition(a, b, c, d), QException);
  EXPECT_EQ(a + b + c + d, 10) << "the references are written only after a successful read";
  EXPECT_EQ(registry_.GetPositionText("Main", "dflt"), "dflt");
  DWORD width = 0, height = 0;
  // Classes 0, 1 and 2 are fixed sizes. Class 3 looks up the stored selection, which is missing
  // here and so gives the medium 200 x 300, as does the unknown class 4.
  const std::tuple<DWORD, DWORD, DWORD> sizes[] = {
      {0, 128, 128}, {1, 200, 300}, {2, 480, 640}, {3, 200, 300}, {4, 200, 300}};
  for (const auto& [selection, w, h] : sizes) {
    registry_.GetMMSImageSize(selection, width, height);
    EXPECT_EQ(width, w) << "selection " << selection;
    EXPECT_EQ(height, h) << "selection " << selection;
  }
  // A stored choice out of range gives the medium size too, and a valid one its own size.
  SetNumber(kUser, kKey, "MMSImageDimensionSelection", 7);
  registry_.GetMMSImageSize(3, width, height);
  // Packs both results into one number: 200 * 1000 + 300 = 200300. This stays unambiguous because
  // the heights are below 1000.
  EXPECT_EQ(width * 1000 + height, 200300u);
  SetNumber(kUser, kKey, "MMSImageDimensionSelection", 2);
  registry_.GetMMSImageSize(3, width, height);
  EXPECT_EQ(width * 1000 + height, 480640u);
}

TEST_F(KrRegistryTest, SettersWriteTheUserHiveWithTheirClamps) {
  registry_.SetTruncationMode(2);
  registry_.SetFlashSMS(true);
  // The quality is capped at 100 when it is written, so the 150 is read back as 100.
  registry_.SetMMSImageQuality(150);
  // With no MMSMaxMessageSizeKb stored the limit is 100, so 500 becomes 100. Once 300 is stored
  // below, the same call keeps 300. The cap is applied on writing, so the setter has to be called
  // again to benefit from a raised limit.
  registry_.SetMMSDefaultMessageSize(500);
  registry_.SetAccountPrepaidBalance("acc", "12");
  DWORD type = 0;
  std::string bytes;
  // GetRaw shows the stored type and hive directly; a getter could hide a wrong type or answer
  // from the other hive.
  ASSERT_TRUE(settingstest::GetRaw(kUser, kKey, "TruncationMode", &type, &bytes));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_FALSE(settingstest::GetRaw(kMachine, kKey, "TruncationMode", &type, &bytes));
  EXPECT_TRUE(registry_.GetFlashSMS(false));
  EXPECT_EQ(registry_.GetMMSImageQuality(0), 100u);
  EXPECT_EQ(registry_.GetMMSDefaultMessageSize(0), 100u);
  SetNumber(kUser, kKey, "MMSMaxMessageSizeKb", 300);
  registry_.SetMMSDefaultMessageSize(500);
  EXPECT_EQ(registry_.GetMMSDefaultMessageSize(0), 300u);
  EXPECT_EQ(registry_.GetAccountPrepaidBalance("acc"), "12");
  ASSERT_TRUE(
      settingstest::GetRaw(kUser, kKey + "\\Accounts\\acc", "PrepaidBalance", &type, &bytes));
  // The account balance is kept as text, although it holds a number.
  EXPECT_EQ(type, REG_SZ);
}

TEST_F(KrRegistryTest, FailedWritesThrowExceptQuietSetters) {
  platform::SetHiveReadOnly(platform::Hive::CurrentUser, true);
  try {
    registry_.SetTruncationMode(1);
    ADD_FAILURE() << "no exception";
  } catch (const QException& failure) {
    // The last entry names the accessor the caller used, while the first keeps the Win32 code of
    // the registry call that failed.
    EXPECT_EQ(failure.GetLastInfo().GetMethod(), "SetTruncationMode");
    EXPECT_EQ(failure.GetFirstInfo().GetWin32ErrorCode(), ERROR_ACCESS_DENIED);
  }
  EXPECT_THROW(registry_.SetSmsTemplate("t", 0), QException);
  // From here on a failed write is swallowed, so callers of these setters get no sign that nothing
  // was stored.
  EXPECT_NO_THROW(registry_.SetWindowPosition("Main", KrWindowPosition(1, 2, 3, 4)));
  EXPECT_NO_THROW(registry_.SetPositionText("Main", "x"));
  EXPECT_NO_THROW(registry_.SetCommandBarPosition(1, 2, 3, 4));
  EXPECT_NO_THROW(registry_.SetOutboxEID("00"));
  EXPECT_NO_THROW(registry_.SetInstallDate(kUser));
  EXPECT_NO_THROW(registry_.CheckFirstStart());
  platform::SetHiveReadOnly(platform::Hive::CurrentUser, false);
  // A failed read leaves no key open: the object goes on reading and writing normally.
  EXPECT_EQ(registry_.GetTruncationMode(5), 5u);
  registry_.SetTruncationMode(1);
  EXPECT_EQ(registry_.GetTruncationMode(5), 1u);
}

TEST_F(KrRegistryTest, SupportValueFromSupportElseDebugOfTheUserHiveOnly) {
  const std::string support = kKey + "\\Support";
  const std::string debug = kKey + "\\Debug";
  // Each case reads its own value name; 7 is the caller's default.
  SetNumber(kUser, support, "BothKeys", 3);
  SetNumber(kUser, debug, "BothKeys", 5);
  SetNumber(kUser, debug, "DebugOnly", 5);
  SetText(kUser, support, "SupportAsText", "3");
  SetNumber(kUser, debug, "SupportAsText", 5);
  // Both machine subkeys hold 9, so a fall-through to HKLM would show as 9 instead of the default
  // 7.
  SetNumber(kMachine, support, "MachineOnly", 9);
  SetNumber(kMachine, debug, "MachineOnly", 9);
  const std::pair<const char*, DWORD> cases[] = {
      {"BothKeys", 3},
      {"DebugOnly", 7},      // "Support" exists without the value: its default, Debug unread
      {"SupportAsText", 5},  // a value of the wrong kind fails the read: Debug is asked
      {"MachineOnly", 7},    // the machine hive is never asked
      {"Nowhere", 7},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(registry_.GetSupportValue(name, 7), expected) << name;
  }
  // Without a "Support" key at all, "Debug" answers.
  KrRegistry other("Software\\Other");
  // A separate root is needed because the product key already has a "Support" subkey by now, and
  // an existing one keeps "Debug" from being asked for a missing value.
  SetNumber(kUser, "Software\\Other\\Debug", "LogLangFile", 1);
  EXPECT_EQ(other.GetSupportValue("LogLangFile", 0), 1u);
  EXPECT_EQ(other.GetSupportValue("Missing", 4), 4u);
}

TEST_F(KrRegistryTest, InstallRootFromTheUserHiveElseTheMachineHive) {
  struct Case {
    const char* user;     // nullptr: not stored
    const char* machine;  // nullptr: not stored
    const char* expected;
  };
  const Case cases[] = {
      {"/user/root", "/machine/root", "/user/root"},
      {nullptr, "/machine/root", "/machine/root"},
      {"", "/machine/root", "/machine/root"},  // stored empty counts as absent
      {nullptr, "", ""},                       // stored empty in the machine hive is returned
  };
  int number = 0;
  for (const Case& c : cases) {
    // Each case gets its own root, Software\Root0 onwards, so the values of earlier cases cannot
    // answer for it.
    const std::string key = "Software\\Root" + std::to_string(number++);
    if (c.user != nullptr) SetText(kUser, key, "InstallRoot", c.user);
    if (c.machine != nullptr) SetText(kMachine, key, "InstallRoot", c.machine);
    KrRegistry registry(key);
    EXPECT_EQ(registry.GetInstallRoot(), c.expected) << key;
  }
}

// Every accessor that passes a failure on adds the entry of a catch site: where it is, with an
// empty description and codes 0, at a line of its own.
TEST_F(KrRegistryTest, FailuresPassedOnCarryTheAccessorsOwnCatchSiteEntry) {
  // Pairs the method name expected in the last entry with a call that must fail. The two getters
  // at the end fail because nothing is stored; the read-only hive does not matter to them.
  const std::pair<const char*, std::function<void(KrRegistry&)>> cases[] = {
      {"SetTruncationMode", [](KrRegistry& r) { r.SetTruncationMode(1); }},
      {"SetFlashSMS", [](KrRegistry& r) { r.SetFlashSMS(true); }},
      {"SetMMSImageQuality", [](KrRegistry& r) { r.SetMMSImageQuality(5); }},
      {"SetRegDWORD", [](KrRegistry& r) { r.SetRegDWORD("Any", 5); }},
      {"SetDebugFlag", [](KrRegistry& r) { r.SetDebugFlag("Any", 5); }},
      {"SetSmsTemplate", [](KrRegistry& r) { r.SetSmsTemplate("t", 0); }},
      {"SetAccountPrepaidBalance", [](KrRegistry& r) { r.SetAccountPrepaidBalance("acc", "1"); }},
      {"SetLastUsed", [](KrRegistry& r) { r.SetLastUsed(); }},
      {"ClearSmsTemplates", [](KrRegistry& r) { r.ClearSmsTemplates(); }},
      {"GetWindowPosition", [](KrRegistry& r) { r.GetWindowPosition("Main"); }},
      {"GetInstallRoot", [](KrRegistry& r) { r.GetInstallRoot(); }},
  };
  platform::SetHiveReadOnly(platform::Hive::CurrentUser, true);
  // Maps each reported line to the first method that reported it. If a second method reports the
  // same line, emplace inserts nothing and returns the earlier entry, which the message then
  // names.
  std::map<int, std::string> lines;
  for (const auto& [method, call] : cases) {
    try {
      call(registry_);
      ADD_FAILURE() << method << ": no exception";
    } catch (const QException& failure) {
      // Entries are added as the exception travels up: the first comes from the throw site and has
      // a non-zero error code, the last from the accessor's own catch.
      const QExceptionInfo& first = failure.GetFirstInfo();
      const QExceptionInfo& last = failure.GetLastInfo();
      EXPECT_NE(first.GetErrorCode(), 0) << method << ": the throw site keeps its reason";
      EXPECT_EQ(last.GetTypeName(), "QException") << method;
      EXPECT_EQ(last.GetMethod(), method);
      EXPECT_EQ(last.GetDescription(), "") << method;
      EXPECT_EQ(last.GetErrorCode(), 0) << method;
      EXPECT_EQ(last.GetWin32ErrorCode(), 0) << method;
      EXPECT_EQ(last.GetFile(), "foundation/settings/KrRegistry.cpp") << method;
      auto [place, added] = lines.emplace(last.GetLine(), method);
      EXPECT_TRUE(added) << method << " shares line " << last.GetLine() << " with "
                         << place->second;
    }
  }
  platform::SetHiveReadOnly(platform::Hive::CurrentUser, false);
}

TEST_F(KrRegistryTest, AccountNamesMustBePlainKeyNames) {
  // The longest accepted name has 31 characters. A dot inside a name is allowed, but "." and ".."
  // as whole names are not, and neither are separators or control characters, including 0x7f.
  const std::pair<std::string, bool> names[] = {
      {"acc", true},
      {"", false},
      {"a\\b", false},
      {"a/b", false},
      {".", false},
      {"..", false},
      {"a.b", true},
      {std::string(31, 'x'), true},
      {std::string(32, 'x'), false},
      {"tab\there", false},
      {"line\n", false},
      {"\x7f", false},
  };
  for (const auto& [name, valid] : names) {
    EXPECT_EQ(KrIsValidAccountName(name), valid) << name;
  }
  EXPECT_THROW(registry_.SetAccountType("..\\Debug", "x"), QException);
  EXPECT_THROW(registry_.SetDefaultAccountHandle("a\\b"), QException);
  // Puts a value where "Accounts\..\Debug" would lead if ".." were resolved. The getter must give
  // its empty default instead of this text. Reads with an unusable name fall back quietly, while
  // the setters above throw.
  SetText(kUser, kKey + "\\Debug", "AccountType", "leak");
  EXPECT_EQ(registry_.GetAccountType("..\\Debug"), "");
  EXPECT_EQ(registry_.GetAccountMessageLength("a/b", 160), 160u);
}

TEST_F(KrRegistryTest, DefaultOriginatorDerivedFromTheDefaultAccount) {
  SetText(kUser, kKey + "\\Accounts", "DefaultAccount", "acc");
  SetText(kUser, kKey + "\\Accounts\\acc", "TextOriginator", "Shop");
  // With no DefaultOriginator stored, the answer is derived from the default account: a text
  // originator alone gives 1, and an MSISDN originator gives 0 and takes precedence over the text.
  // The caller's 2 would mean that neither was found.
  EXPECT_EQ(registry_.GetDefaultOriginator(2), 1u);
  SetText(kUser, kKey + "\\Accounts\\acc", "MsisdnOriginator", "+46700000000");
  EXPECT_EQ(registry_.GetDefaultOriginator(2), 0u);
  registry_.SetDefaultOriginator(2);
  // A stored choice overrides the derived one, which would still be 0 here; the default is 0 too,
  // so the 2 can only come from the registry.
  EXPECT_EQ(registry_.GetDefaultOriginator(0), 2u);
}

TEST_F(KrRegistryTest, FirstStartAndInstallDate) {
  // The clock stands still unless the test advances it, so the install date can be compared
  // exactly. The unit is the 100 ns tick of FILETIME.
  platform::ScopedManualClock clock(130000000000000000LL);
  EXPECT_TRUE(registry_.IsFirstStart());
  registry_.CheckFirstStart();
  // The first CheckFirstStart leaves the first-start state on and the second ends it, so an extra
  // call within one start would end it too early.
  EXPECT_TRUE(registry_.IsFirstStart());
  registry_.CheckFirstStart();
  EXPECT_FALSE(registry_.IsFirstStart());
  // The new install date must be later than the recorded start for the first-start state to
  // return. 60000 ms are 600000000 ticks, the amount added in the check below.
  clock->AdvanceMs(60000);
  registry_.SetInstallDate(kUser);  // a newer installation
  registry_.CheckFirstStart();
  EXPECT_TRUE(registry_.IsFirstStart());
  EXPECT_EQ(registry_.GetInstallDate().GetTicks(), 130000000000000000ULL + 600000000ULL);
  // An install date of the wrong size is ignored; the machine hive's is used.
  settingstest::SetBinary(kUser, kKey, "InstallDate", std::string(4, '\1'));
  // This time differs from the user hive's earlier date, so the result shows which hive answered.
  FILETIME machine = platform::FileTimeFromTicks(120000000000000000ULL);
  settingstest::SetBinary(kMachine, kKey, "InstallDate",
                          std::string(reinterpret_cast<const char*>(&machine), 8));
  EXPECT_EQ(registry_.GetInstallDate().GetTicks(), 120000000000000000ULL);
}

TEST_F(KrRegistryTest, PlacementsRoundTrip) {
  // RECT holds left, top, right and bottom, so the width is 110 - 10 = 100 and the height 220 - 20
  // = 200.
  KrWindowPosition position(RECT{10, 20, 110, 220});
  position.SetReserved(-7);
  registry_.SetWindowPosition("Main", position);
  KrWindowPosition back = registry_.GetWindowPosition("Main");
  EXPECT_EQ(back.GetReserved(), -7);
  EXPECT_EQ(back.GetLeft(), 10);
  EXPECT_EQ(back.GetTop(), 20);
  EXPECT_EQ(back.GetWidth(), 100);
  EXPECT_EQ(back.GetHeight(), 200);
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(settingstest::GetRaw(kUser, kKey + "\\Positions", "Main", &type, &bytes));
  EXPECT_EQ(type, REG_BINARY);
  // Five 4-byte words: the reserved one, then the four of the placement. Changing this layout
  // would make stored positions unreadable.
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 10);  // x after the extra word, little-endian
  // The negative coordinate checks that the sign survives storage, as on a screen left of the
  // primary one.
  registry_.SetCommandBarPosition(-1, 2, 3, 4);
  int32_t a = 0, b = 0, c = 0, d = 0;
  registry_.GetCommandBarPosition(a, b, c, d);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(d, 4);
  // 24 bytes are more than the 20 of a placement; such a value is refused, not cut to size.
  settingstest::SetBinary(kUser, kKey + "\\Positions", "Big", std::string(24, '\0'));
  EXPECT_THROW(registry_.GetWindowPosition("Big"), QException);
}

TEST_F(KrRegistryTest, ClearListsDeleteUpToTheCount) {
  registry_.SetSmsTemplatesCount(3);
  for (DWORD i = 0; i < 3; ++i) registry_.SetSmsTemplate("t" + std::to_string(i), i);
  registry_.ClearSmsTemplates();
  EXPECT_EQ(registry_.GetSmsTemplate(2), "");
  // Clearing deletes the templates but leaves the count at 3, and that count decides how many the
  // next clear tries to delete.
  EXPECT_EQ(registry_.GetSmsTemplatesCount(0), 3u);
  registry_.SetSmsTemplate("a", 0);
  registry_.SetSmsTemplate("b", 1);
  try {
    // The count is still 3 but only templates 0 and 1 exist, so the clear fails at index 2. The
    // first two are already gone by then: a failed clear is not rolled back.
    registry_.ClearSmsTemplates();
    ADD_FAILURE() << "no exception";
  } catch (const QException& failure) {
    EXPECT_EQ(failure.GetLastInfo().GetMethod(), "ClearSmsTemplates");
  }
  EXPECT_EQ(registry_.GetSmsTemplate(0), "");
  EXPECT_EQ(registry_.GetSmsTemplate(1), "");
  EXPECT_THROW(registry_.ClearSmsNotificationContacts(), QException);  // no such key
}

TEST_F(KrRegistryTest, LogDirectoryIsAFolderInTheTemporaryFolder) {
  std::string folder = registry_.GetLogDirectory();
  // Guards the next line: with fewer than 9 characters the unsigned subtraction would wrap and
  // substr would throw.
  ASSERT_GE(folder.size(), 9u);
  EXPECT_EQ(folder.substr(folder.size() - 9), "Korvanta/");
  EXPECT_EQ(folder.rfind(sandbox_.root(), 0), 0u) << folder;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A second call finds the folder already there and must give the same path.
  EXPECT_EQ(registry_.GetLogDirectory(), folder);
}

}  // namespace
