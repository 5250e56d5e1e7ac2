/*
 * Reads and writes the program's settings in the registry, as thin named functions over a few
 * shared helpers. A read looks in HKEY_CURRENT_USER, then in HKEY_LOCAL_MACHINE, and then falls
 * back to a default; a write goes to HKEY_CURRENT_USER alone, so a written value hides the
 * machine-wide one. Account settings live in a subkey named after the stored default account, and
 * that name is looked up again at every call. Without a usable account the path is empty, which
 * makes reads give their default and writes return false. Nothing is cached, so a change made
 * elsewhere is seen at the next read.
 */
#include "common/krserver/settings/KrSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "countrycodes/KrAccountName.h"
#include "platform/base/debug_output.h"
#include "platform/base/filetime.h"
#include "platform/registry/registry.h"

namespace KrSettings {

namespace {

constexpr DWORD kTextBuffer = 255;  // terminating zero included

// One hive's number; false when the key or a 4-byte REG_DWORD is not there.
bool QueryDword(HKEY hive, const std::string& key_path, const char* name, DWORD* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(hive, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = REG_NONE;
  DWORD data = 0;
  DWORD size = sizeof(data);
  // The type is checked as well as the size: a REG_SZ holding "12" takes 3 bytes and would fit
  // into the number's buffer.
  bool ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof(data);
  RegCloseKey(key);
  // The caller's variable is set on success alone, so a failed lookup in one hive leaves nothing
  // behind for the next.
  if (ok) *value = data;
  return ok;
}

// One hive's text; false when missing, not a text or longer than the read buffer.
bool QueryString(HKEY hive, const std::string& key_path, const char* name, std::string* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(hive, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char buffer[kTextBuffer] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof(buffer);
  bool ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ;
  RegCloseKey(key);
  // Registry text need not end in a zero, so the length is bounded by the bytes read: "abc" gives
  // 3 characters whether 4 bytes were stored or 3.
  if (ok) value->assign(buffer, strnlen(buffer, std::min<DWORD>(size, sizeof(buffer))));
  return ok;
}

// Stores one value under HKEY_CURRENT_USER, creating the key when it can't be opened. Every setter
// ends here, and false means that nothing was stored.
bool WriteValue(const std::string& key_path, const char* name, DWORD type, const void* data,
                DWORD size) {
  if (key_path.empty()) return false;  // no usable key (an account that cannot be named)
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS) {
    // Creates missing parent keys too, so the first setting of a new account needs no preparation.
    // Non-volatile keys survive a restart.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
  }
  bool ok =
      RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Brings a stored number down to 0 or 1 for the on/off getters: a stored 7 reads as 1.
DWORD Flag(DWORD value) {
  return value != 0 ? 1 : 0;
}

}  // namespace

// A stored 0 counts as found and wins over the machine's value. A value of another type counts as
// missing, so the search goes on to the next hive and then to the default.
DWORD ReadDword(DWORD default_value, const std::string& key_path, const char* name) {
  DWORD value = 0;
  if (key_path.empty()) return default_value;
  if (QueryDword(HKEY_CURRENT_USER, key_path, name, &value)) return value;
  if (QueryDword(HKEY_LOCAL_MACHINE, key_path, name, &value)) return value;
  return default_value;
}

// An empty text stored for the user is a found value: it is returned as it is, and neither the
// machine's text nor the default replaces it.
std::string ReadString(const std::string& default_value, const std::string& key_path,
                       const char* name) {
  std::string value;
  if (key_path.empty()) return default_value;
  if (QueryString(HKEY_CURRENT_USER, key_path, name, &value)) return value;
  if (QueryString(HKEY_LOCAL_MACHINE, key_path, name, &value)) return value;
  return default_value;
}

bool WriteDword(DWORD value, const std::string& key_path, const char* name) {
  return WriteValue(key_path, name, REG_DWORD, &value, sizeof(value));
}

bool WriteString(const std::string& value, const std::string& key_path, const char* name) {
  // The size counts the terminating zero, as REG_SZ expects: "ACC1" is written as 5 bytes.
  return WriteValue(key_path, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

// Stores the time as 8 bytes, low half first and lowest byte first, whatever the byte order of the
// machine. A low half of 0x01020304 becomes 04 03 02 01.
bool WriteBinary(const std::string& key_path, const char* name, const FILETIME& time) {
  unsigned char bytes[8];
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>(time.dwLowDateTime >> (8 * i));
    bytes[4 + i] = static_cast<unsigned char>(time.dwHighDateTime >> (8 * i));
  }
  return WriteValue(key_path, name, REG_BINARY, bytes, sizeof(bytes));
}

// All the other paths are built on this one, so changing it moves every setting at once and leaves
// the stored ones behind.
std::string GetAddinKey() {
  return "Software\\Korvanta\\OutlookAddin\\2.0";
}
std::string GetRootKey() {
  return GetAddinKey() + "\\";
}
// The closing backslash is needed: GetAccountKey appends the account name directly.
std::string GetAccountsKey() {
  return GetAddinKey() + "\\Accounts\\";
}
std::string GetDebugKey() {
  return GetAddinKey() + "\\Debug";
}
std::string GetAddressBookKey() {
  return GetAddinKey() + "\\AddressBook";
}
std::string GetSignatureKey() {
  return GetAddinKey() + "\\Templates\\SmsSignature";
}
std::string GetNotificationsKey() {
  return GetAddinKey() + "\\Notifications";
}
std::string GetSmsNotificationKey() {
  return GetAddinKey() + "\\Notifications\\SmsNotification";
}
std::string GetAppointmentKey() {
  return GetAddinKey() + "\\Notifications\\Appointment";
}

// This getter can write: a valid name found only in the root key is copied to the accounts key,
// and the old value stays where it was. If that copy fails, the name is still returned and the
// copy is tried again at the next call. An invalid name is returned but not copied, so code that
// needs a path has to use GetAccountKey.
std::string GetDefaultAccount() {
  std::string account = ReadString("", GetAccountsKey(), "DefaultAccount");
  if (account.empty()) {
    account = ReadString("", GetRootKey(), "DefaultAccount");
    // The older place: moved to the accounts key on first read.
    if (!account.empty() && KrIsValidAccountName(account)) SetDefaultAccount(account);
  }
  return account;
}

// The name becomes part of a registry path in GetAccountKey, hence the check before it is stored.
// An empty text is accepted and leaves no default under the accounts key.
bool SetDefaultAccount(const std::string& account) {
  if (!account.empty() && !KrIsValidAccountName(account)) {
    OutputDebugStringA("KrSettings::SetDefaultAccount: account name refused as a key name\n");
    return false;
  }
  return WriteString(account, GetAccountsKey(), "DefaultAccount");
}

// Gives the path that all account settings use, or an empty text when there is no usable account.
// ReadDword, ReadString and WriteValue test for that empty text, so callers need no check of their
// own.
std::string GetAccountKey() {
  std::string account = GetDefaultAccount();
  // Checked here as well as in SetDefaultAccount, because the registry value may have been written
  // by other means.
  if (!KrIsValidAccountName(account)) {
    if (!account.empty()) {
      OutputDebugStringA("KrSettings::GetAccountKey: DefaultAccount is not a usable key name\n");
    }
    return std::string();
  }
  return GetAccountsKey() + account + "\\";
}

// An empty text stands for the current time in UTC. The parts are not padded: 5 March 2030, 14:07
// is stored as "5-3-2030 14:7".
bool SetLastUsed(const std::string& text) {
  std::string value = text;
  if (value.empty()) {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%d-%d-%d %d:%d", now.wDay, now.wMonth, now.wYear,
                  now.wHour, now.wMinute);
    value = buffer;
  }
  return WriteString(value, GetRootKey(), "LastUsed");
}

// An unusable account name also gives false, since GetAuthId then has no key to read and returns
// an empty text.
bool IsAccountRegistered() {
  return !GetDefaultAccount().empty() && !GetAuthId().empty();
}

// ForceMMS wins over everything else. Otherwise the account must have capability bit 0x2, and only
// then does EnableMMS count, which is on when missing. A capability of 0x8 gives false whatever
// EnableMMS holds.
bool IsMMSEnabled() {
  if (GetForceMMS() != 0) return true;
  if ((GetServerCapability() & 0x2) == 0) return false;
  return ReadDword(1, GetRootKey(), "EnableMMS") != 0;
}

// Without capability bit 0x20 the stored value is ignored and the answer is 0.
DWORD GetUpdateReminderDisable() {
  if ((GetServerCapability() & 0x20) == 0) return 0;
  return ReadDword(0, GetRootKey(), "UpdateReminderDisable");
}

// Classes 0, 1 and 2 are small, medium and large; 3 means the stored selection, medium if there is
// none. The range check must come after that lookup, because it also keeps the table index valid:
// class 3 with a stored 7 ends as 1, which is 200 x 300 by default. Width and height are separate
// values, so one can be overridden without the other.
void GetMMSImageSize(DWORD size_class, DWORD& width, DWORD& height) {
  if (size_class == 3) size_class = GetMMSImageDimensionSelection(1);
  // Resolved once: an odd stored selection never leads back here.
  if (size_class > 2) size_class = 1;
  static const struct {
    const char* cx;
    const char* cy;
    DWORD width;
    DWORD height;
  } kClasses[] = {{"MMSImageSmallCX", "MMSImageSmallCY", 128, 128},
                  {"MMSImageMediumCX", "MMSImageMediumCY", 200, 300},
                  {"MMSImageLargeCX", "MMSImageLargeCY", 480, 640}};
  width = ReadDword(kClasses[size_class].width, GetRootKey(), kClasses[size_class].cx);
  height = ReadDword(kClasses[size_class].height, GetRootKey(), kClasses[size_class].cy);
}

DWORD GetDebugValue(const char* name, DWORD default_value) {
  return ReadDword(default_value, GetDebugKey(), name);
}

const char* GetFixedFlag() {
  return "1";
}

// ---- root -------------------------------------------------------------------------------------

#define KR_ROOT_DWORD_GET(Name, Default)            \
  DWORD Get##Name() {                               \
    return ReadDword(Default, GetRootKey(), #Name); \
  }
// #Name turns the macro's argument into the registry value's name, so renaming a function made
// this way also changes which value it uses.
#define KR_ROOT_DWORD_SET(Name)                    \
  bool Set##Name(DWORD value) {                    \
    return WriteDword(value, GetRootKey(), #Name); \
  }
#define KR_ROOT_BOOL_GET(Name, Default)                   \
  DWORD Get##Name() {                                     \
    return Flag(ReadDword(Default, GetRootKey(), #Name)); \
  }
// For settings whose default is chosen by the caller, so two callers may get different answers
// while nothing is stored.
#define KR_ROOT_CALLER_GET(Name)              \
  DWORD Get##Name(DWORD d) {                  \
    return ReadDword(d, GetRootKey(), #Name); \
  }

// These getters return stored numbers without a range check, apart from the BOOL ones. Settings
// with limits, such as MMSImageQuality and MMSPageDuration, have handwritten setters further down
// that apply them.
KR_ROOT_DWORD_GET(AccDefOriginator, 0)
KR_ROOT_DWORD_SET(AccDefOriginator)
KR_ROOT_BOOL_GET(AdvancedOptions, 0)
KR_ROOT_DWORD_GET(AlertBalance, 1)
KR_ROOT_DWORD_SET(AlertBalance)
KR_ROOT_DWORD_GET(AlertPrepaidBalance, 5)
KR_ROOT_DWORD_SET(AlertPrepaidBalance)
KR_ROOT_DWORD_GET(ConvertToMsisdn, 1)
KR_ROOT_BOOL_GET(DisableEmailAddress, 0)
KR_ROOT_BOOL_GET(DisableRegister, 0)
KR_ROOT_BOOL_GET(EnableCalendarReminder, 1)
KR_ROOT_CALLER_GET(EnableReminder)
KR_ROOT_DWORD_SET(EnableSignature)
KR_ROOT_BOOL_GET(ForceMMS, 0)
KR_ROOT_CALLER_GET(MMSImageDimensionSelection)
KR_ROOT_DWORD_SET(MMSImageDimensionSelection)
KR_ROOT_CALLER_GET(MMSImageQuality)
KR_ROOT_DWORD_GET(MMSPageDuration, 10)
KR_ROOT_CALLER_GET(NotifActivationWarning)
KR_ROOT_DWORD_GET(ProdMode, 0)
KR_ROOT_DWORD_GET(RememberOriginator, 0)
KR_ROOT_DWORD_SET(RememberOriginator)
KR_ROOT_CALLER_GET(ReminderActivationWarning)
KR_ROOT_DWORD_GET(SplitUpCharLimit, 640)
KR_ROOT_DWORD_GET(SplitUpType, 0)
KR_ROOT_DWORD_GET(TimeSpan, 5)
KR_ROOT_DWORD_GET(TruncationMode, 0)
KR_ROOT_DWORD_SET(TruncationMode)

std::string GetAlertListbox() {
  return ReadString("1,1,1,1,1,1", GetRootKey(), "AlertListbox");
}
bool SetAlertListbox(const std::string& v) {
  return WriteString(v, GetRootKey(), "AlertListbox");
}
std::string GetInstallRoot() {
  return ReadString("", GetRootKey(), "InstallRoot");
}
std::string GetLanguage() {
  return ReadString("", GetRootKey(), "Language");
}
std::string GetLastUsed() {
  return ReadString("", GetRootKey(), "LastUsed");
}
std::string GetProductName(const std::string& d) {
  return ReadString(d, GetRootKey(), "ProductName");
}
std::string GetProductVersion() {
  return ReadString("", GetRootKey(), "ProductVersion");
}
// Kept as text, unlike UpdateReminderDisable: a REG_DWORD stored under this name counts as missing
// and reads as "0".
std::string GetUsageReminderDisable() {
  return ReadString("0", GetRootKey(), "UsageReminderDisable");
}

// A stored 0 is treated like a missing value, so the limit used by the two functions below is at
// least 1.
DWORD GetMMSMaxMessageSizeKb() {
  DWORD value = ReadDword(100, GetRootKey(), "MMSMaxMessageSizeKb");
  return value == 0 ? 100 : value;
}
DWORD GetMMSDefaultMessageSize() {
  return ReadDword(GetMMSMaxMessageSizeKb(), GetRootKey(), "MMSDefaultMessageSize");
}
// Limited to the maximum in force at the time of writing: with a maximum of 100, 250 is stored as
// 100 and 60 stays 60.
bool SetMMSDefaultMessageSize(DWORD kb) {
  DWORD largest = GetMMSMaxMessageSizeKb();
  return WriteDword(kb < largest ? kb : largest, GetRootKey(), "MMSDefaultMessageSize");
}
bool SetMMSImageQuality(DWORD value) {
  return WriteDword(value < 100 ? value : 100, GetRootKey(), "MMSImageQuality");
}
// Keeps the duration within 1 to 999 seconds: 0 becomes 1 and 5000 becomes 999.
bool SetMMSPageDuration(DWORD seconds) {
  DWORD clamped = seconds < 1 ? 1 : (seconds > 999 ? 999 : seconds);
  return WriteDword(clamped, GetRootKey(), "MMSPageDuration");
}

// ---- account ----------------------------------------------------------------------------------

#define KR_ACCOUNT_TEXT_GET(Name)                  \
  std::string Get##Name() {                        \
    return ReadString("", GetAccountKey(), #Name); \
  }
// The account is resolved on each call, so a row of setters fills one account only as long as the
// default account stays the same between them.
#define KR_ACCOUNT_TEXT_SET(Name)                  \
  bool Set##Name(const std::string& v) {           \
    return WriteString(v, GetAccountKey(), #Name); \
  }
#define KR_ACCOUNT_DWORD_SET(Name)                \
  bool Set##Name(DWORD v) {                       \
    return WriteDword(v, GetAccountKey(), #Name); \
  }

KR_ACCOUNT_TEXT_GET(AccountID)
KR_ACCOUNT_TEXT_SET(AccountID)
KR_ACCOUNT_TEXT_GET(AccountType)
KR_ACCOUNT_TEXT_SET(AccountType)
KR_ACCOUNT_DWORD_SET(AllowMsIsdnOriginator)
KR_ACCOUNT_DWORD_SET(AllowOriginator)
KR_ACCOUNT_TEXT_SET(AllowSignup)
KR_ACCOUNT_TEXT_SET(AllowedToSend)
KR_ACCOUNT_TEXT_GET(AuthId)
KR_ACCOUNT_TEXT_SET(ErrorLabel)
KR_ACCOUNT_TEXT_SET(ErrorMessage)
KR_ACCOUNT_TEXT_SET(GroupID)
KR_ACCOUNT_DWORD_SET(MessageLength)
KR_ACCOUNT_TEXT_SET(MsgsPeriod)
KR_ACCOUNT_TEXT_SET(MsgsTotal)
KR_ACCOUNT_TEXT_GET(MsisdnOriginator)
KR_ACCOUNT_TEXT_SET(MsisdnOriginator)
KR_ACCOUNT_TEXT_SET(Period)
KR_ACCOUNT_TEXT_SET(ReplyEmailSenderDomain)
KR_ACCOUNT_TEXT_GET(ReplyOriginator)
KR_ACCOUNT_TEXT_SET(ReplyOriginator)
KR_ACCOUNT_TEXT_SET(ReplyType)
KR_ACCOUNT_DWORD_SET(ServerCapability)
KR_ACCOUNT_TEXT_GET(TextOriginator)
KR_ACCOUNT_TEXT_SET(TextOriginator)
KR_ACCOUNT_TEXT_GET(UserEmail)
KR_ACCOUNT_TEXT_SET(UserEmail)
KR_ACCOUNT_TEXT_SET(UserName)

DWORD GetMessageLength(DWORD d) {
  return ReadDword(d, GetAccountKey(), "MessageLength");
}
// With no usable account this is 0, so the checks that test a capability bit find it clear.
DWORD GetServerCapability() {
  return ReadDword(0, GetAccountKey(), "ServerCapability");
}

DWORD GetPrepaidBalance() {
  std::string key = GetAccountKey();
  if (key.empty()) return 0;
  // The account settings of the other components store the balance as text: read the text and
  // convert it; a number stored by an older writer is taken as it is. HKCU still comes first.
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    // Both forms are tried in one hive before the next, so a number stored for the user wins over
    // a text stored for the machine. ReadString followed by ReadDword would turn that order round.
    std::string text;
    if (QueryString(hive, key, "PrepaidBalance", &text)) {
      // Conversion stops at the first character that is not a digit: "120" gives 120, and a text
      // without a leading number gives 0.
      return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    }
    DWORD number = 0;
    if (QueryDword(hive, key, "PrepaidBalance", &number)) return number;
  }
  return 0;
}

// Written as text, the form GetPrepaidBalance looks for first; it replaces a number stored under
// the same name.
bool SetPrepaidBalance(DWORD value) {
  return WriteString(std::to_string(value), GetAccountKey(), "PrepaidBalance");
}

// ---- other subkeys ----------------------------------------------------------------------------

DWORD GetLogLevel() {
  return ReadDword(5, GetDebugKey(), "LogLevel");
}
DWORD GetPreferredAB(DWORD d) {
  return ReadDword(d, GetAddressBookKey(), "PreferredAB");
}
bool SetPreferredAB(DWORD v) {
  return WriteDword(v, GetAddressBookKey(), "PreferredAB");
}
DWORD GetDynamicAB(DWORD d) {
  return ReadDword(d, GetAddressBookKey(), "DynamicAB");
}
DWORD GetR2MSignature() {
  return ReadDword(0, GetSignatureKey(), "R2MSignature");
}
bool SetR2MSignature(DWORD v) {
  return WriteDword(v, GetSignatureKey(), "R2MSignature");
}
DWORD GetR2ISignature() {
  return ReadDword(0, GetSignatureKey(), "R2ISignature");
}
bool SetR2ISignature(DWORD v) {
  return WriteDword(v, GetSignatureKey(), "R2ISignature");
}
std::string GetNotificationNumber(const std::string& d) {
  return ReadString(d, GetNotificationsKey(), "NotificationNumber");
}
bool SetNotificationNumber(const std::string& v) {
  return WriteString(v, GetNotificationsKey(), "NotificationNumber");
}
// Stores the current UTC time in the byte layout of WriteBinary.
bool SetLastNotificationTime() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return WriteBinary(GetNotificationsKey(), "LastNotificationTime", now);
}
DWORD GetSmsReminder(DWORD d) {
  return ReadDword(d, GetSmsNotificationKey(), "SmsReminder");
}
bool SetSmsReminder(DWORD v) {
  return WriteDword(v, GetSmsNotificationKey(), "SmsReminder");
}
// Uses the same value name as GetSmsReminder but under the appointment key, so the two settings
// are independent.
DWORD GetAppointmentSmsReminder(DWORD d) {
  return ReadDword(d, GetAppointmentKey(), "SmsReminder");
}
bool SetAppointmentSmsReminder(DWORD v) {
  return WriteDword(v, GetAppointmentKey(), "SmsReminder");
}
// A value of its own: GetAppointmentSmsReminder does not consult it, so a caller who wants it as
// the fallback has to pass it in.
DWORD GetAppointmentSmsReminderDefault(DWORD d) {
  return ReadDword(d, GetAppointmentKey(), "SmsReminderDefault");
}
bool SetAppointmentSmsReminderDefault(DWORD v) {
  return WriteDword(v, GetAppointmentKey(), "SmsReminderDefault");
}

}  // namespace KrSettings
