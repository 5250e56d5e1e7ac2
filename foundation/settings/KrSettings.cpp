#include "foundation/settings/KrSettings.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "foundation/settings/KrAccountName.h"
#include "foundation/settings/KrSettingsAccessors.h"
#include "platform/base/debug_output.h"
#include "platform/base/filetime.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace KrSettings {

namespace {

constexpr DWORD kTextBuffer = 255;  // terminating zero included

// The keys the reads use, kept open: every message reads the same few settings, and opening a
// key from the hive's predefined handle costs a look at the hive's file each time. So each
// hive's root is kept open, and every key read below it: a kept key reads what any writer, in
// this process or another, committed last, and a key is looked for below the kept root (which
// answers from the registry's own read cache while nothing changed). A key deleted meanwhile is
// looked for again; a missing key is not kept. The keys of another hive file (another sandbox
// root) are not used, and everything is opened afresh after kReopenAfter, so even a hive file
// replaced in place is read again soon.
class KeptKeys {
 public:
  // Runs `read` on the open key and returns its result; ERROR_FILE_NOT_FOUND when the key is
  // missing. Reads are serialised: no key is closed while another thread reads it.
  template <typename Read>
  LONG With(HKEY hive, const std::string& key_path, Read read) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pid != getpid()) {
      // A forked child must not read through its parent's connections: it opens its own.
      for (Hive& forgotten : m_hives) forgotten = Hive();
      m_pid = getpid();
    }
    const bool user = hive == HKEY_CURRENT_USER;
    Hive& kept = m_hives[user ? 0 : 1];
    const std::string file =
        platform::HiveFile(user ? platform::Hive::CurrentUser : platform::Hive::LocalMachine);
    const auto now = std::chrono::steady_clock::now();
    if (kept.root == nullptr || file != kept.file || now - kept.opened > kReopenAfter) {
      CloseAll(kept);
      const LONG opened = RegOpenKeyExA(hive, nullptr, 0, KEY_READ, &kept.root);
      if (opened != ERROR_SUCCESS) {
        kept.root = nullptr;
        return opened;
      }
      kept.file = file;
      kept.opened = now;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto it = kept.keys.find(key_path);
      if (it == kept.keys.end()) {
        HKEY key = nullptr;
        const LONG opened = RegOpenKeyExA(kept.root, key_path.c_str(), 0, KEY_READ, &key);
        if (opened != ERROR_SUCCESS) return opened;
        it = kept.keys.emplace(key_path, key).first;
      }
      const LONG result = read(it->second);
      if (result != ERROR_KEY_DELETED && result != ERROR_INVALID_HANDLE) return result;
      RegCloseKey(it->second);
      kept.keys.erase(it);
    }
    return ERROR_KEY_DELETED;
  }

 private:
  static constexpr std::chrono::seconds kReopenAfter{1};
  struct Hive {
    std::string file;
    HKEY root = nullptr;
    std::chrono::steady_clock::time_point opened;
    std::map<std::string, HKEY> keys;
  };

  static void CloseAll(Hive& hive) {
    for (auto& entry : hive.keys) RegCloseKey(entry.second);
    hive.keys.clear();
    if (hive.root != nullptr) RegCloseKey(hive.root);
    hive.root = nullptr;
  }

  std::mutex m_lock;
  pid_t m_pid = getpid();
  Hive m_hives[2];  // the user's, the machine's
};

KeptKeys& Kept() {
  static auto* kept = new KeptKeys;  // never destroyed: threads may read while the process ends
  return *kept;
}

// One value of a kept key into `data` (room for `capacity` bytes): the read's result, with the
// value's type and size.
LONG ReadValue(HKEY hive, const std::string& key_path, const char* name, void* data, DWORD capacity,
               DWORD* type, DWORD* size) {
  *type = REG_NONE;
  return Kept().With(hive, key_path, [&](HKEY key) {
    *size = capacity;
    return RegQueryValueExA(key, name, nullptr, type, static_cast<BYTE*>(data), size);
  });
}

// One hive's number; false when the key or a 4-byte REG_DWORD is not there.
bool QueryDword(HKEY hive, const std::string& key_path, const char* name, DWORD* value) {
  DWORD type = REG_NONE;
  DWORD data = 0;
  DWORD size = 0;
  const LONG read = ReadValue(hive, key_path, name, &data, sizeof(data), &type, &size);
  const bool ok = read == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(data);
  if (ok) *value = data;
  return ok;
}

// One hive's text; false when missing, not a text or longer than the read buffer.
bool QueryString(HKEY hive, const std::string& key_path, const char* name, std::string* value) {
  char buffer[kTextBuffer] = {};
  DWORD type = REG_NONE;
  DWORD size = 0;
  const LONG read = ReadValue(hive, key_path, name, buffer, sizeof(buffer), &type, &size);
  const bool ok = read == ERROR_SUCCESS && type == REG_SZ;
  if (ok) value->assign(buffer, strnlen(buffer, std::min<DWORD>(size, sizeof(buffer))));
  return ok;
}

bool WriteValue(const std::string& key_path, const char* name, DWORD type, const void* data,
                DWORD size) {
  if (key_path.empty()) return false;  // no usable key (an account that cannot be named)
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS) {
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

// True when the user hive holds exactly this text (REG_SZ, the same bytes and terminating zero).
bool UserHiveHolds(const std::string& key_path, const char* name, const std::string& text) {
  char buffer[kTextBuffer] = {};
  DWORD type = REG_NONE;
  DWORD size = 0;
  const LONG read =
      ReadValue(HKEY_CURRENT_USER, key_path, name, buffer, sizeof(buffer), &type, &size);
  return read == ERROR_SUCCESS && type == REG_SZ && size == text.size() + 1 &&
         std::memcmp(buffer, text.c_str(), size) == 0;
}

DWORD Flag(DWORD value) {
  return value != 0 ? 1 : 0;
}

}  // namespace

DWORD ReadDword(DWORD default_value, const std::string& key_path, const char* name) {
  DWORD value = 0;
  if (key_path.empty()) return default_value;
  if (QueryDword(HKEY_CURRENT_USER, key_path, name, &value)) return value;
  if (QueryDword(HKEY_LOCAL_MACHINE, key_path, name, &value)) return value;
  return default_value;
}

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
  return WriteValue(key_path, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

bool WriteBinary(const std::string& key_path, const char* name, const FILETIME& time) {
  unsigned char bytes[8];
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>(time.dwLowDateTime >> (8 * i));
    bytes[4 + i] = static_cast<unsigned char>(time.dwHighDateTime >> (8 * i));
  }
  return WriteValue(key_path, name, REG_BINARY, bytes, sizeof(bytes));
}

bool WriteChangedValues(const std::string& key_path, const std::vector<NamedValue>& values,
                        size_t* written) {
  if (written != nullptr) *written = 0;
  if (key_path.empty()) return false;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The values that differ go in one transaction: a reader never sees half a reply's values.
  std::vector<platform::ValueWrite> changed;
  std::vector<BYTE> stored;
  for (const NamedValue& v : values) {
    const DWORD type = v.isNumber ? REG_DWORD : REG_SZ;
    const BYTE* data = v.isNumber ? reinterpret_cast<const BYTE*>(&v.number)
                                  : reinterpret_cast<const BYTE*>(v.text.c_str());
    const DWORD size = v.isNumber ? sizeof v.number : static_cast<DWORD>(v.text.size() + 1);
    DWORD storedType = REG_NONE;
    DWORD storedSize = 0;
    if (RegQueryValueExA(key, v.name, nullptr, &storedType, nullptr, &storedSize) ==
            ERROR_SUCCESS &&
        storedType == type && storedSize == size) {
      stored.assign(size, 0);
      if (RegQueryValueExA(key, v.name, nullptr, &storedType, stored.data(), &storedSize) ==
              ERROR_SUCCESS &&
          storedType == type && storedSize == size && std::memcmp(stored.data(), data, size) == 0)
        continue;
    }
    changed.push_back({v.name, type, std::string(reinterpret_cast<const char*>(data), size)});
  }
  bool ok = true;
  if (!changed.empty()) {
    ok = platform::SetValuesTogether(key, changed) == ERROR_SUCCESS;
    if (ok && written != nullptr) *written = changed.size();
  }
  RegCloseKey(key);
  return ok;
}

std::string GetAddinKey() {
  return "Software\\Korvanta\\OutlookAddin\\2.0";
}
std::string GetRootKey() {
  return GetAddinKey() + "\\";
}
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

std::string GetDefaultAccount() {
  std::string account = ReadString("", GetAccountsKey(), "DefaultAccount");
  if (account.empty()) {
    account = ReadString("", GetRootKey(), "DefaultAccount");
    // The older place: moved to the accounts key on first read.
    if (!account.empty() && KrIsValidAccountName(account)) SetDefaultAccount(account);
  }
  return account;
}

bool SetDefaultAccount(const std::string& account) {
  if (!account.empty() && !KrIsValidAccountName(account)) {
    OutputDebugStringA("KrSettings::SetDefaultAccount: account name refused as a key name\n");
    return false;
  }
  return WriteString(account, GetAccountsKey(), "DefaultAccount");
}

std::string GetAccountKey() {
  std::string account = GetDefaultAccount();
  // Without a default account the account values live in the "Accounts" key itself; no key name
  // is built from an empty text.
  if (account.empty()) return GetAccountsKey();
  if (!KrIsValidAccountName(account)) {
    OutputDebugStringA("KrSettings::GetAccountKey: DefaultAccount is not a usable key name\n");
    return std::string();
  }
  return GetAccountsKey() + account + "\\";
}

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
  // Every AddMsg records the use time to the minute: mostly the value is there already, and a
  // read costs far less than a write of the shared hive.
  if (UserHiveHolds(GetRootKey(), "LastUsed", value)) return true;
  return WriteString(value, GetRootKey(), "LastUsed");
}

bool IsAccountRegistered() {
  return !GetDefaultAccount().empty() && !GetAuthId().empty();
}

bool IsMMSEnabled() {
  if (GetForceMMS() != 0) return true;
  if ((GetServerCapability() & 0x2) == 0) return false;
  return ReadDword(1, GetRootKey(), "EnableMMS") != 0;
}

DWORD GetUpdateReminderDisable() {
  if ((GetServerCapability() & 0x20) == 0) return 0;
  return ReadDword(0, GetRootKey(), "UpdateReminderDisable");
}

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

#define KR_ROOT_BOOL_GET(Name, Default)                   \
  DWORD Get##Name() {                                     \
    return Flag(ReadDword(Default, GetRootKey(), #Name)); \
  }

KR_SETTINGS_DWORD_GET(GetRootKey, AccDefOriginator, 0)
KR_SETTINGS_DWORD_SET(GetRootKey, AccDefOriginator)
KR_ROOT_BOOL_GET(AdvancedOptions, 0)
KR_SETTINGS_DWORD_GET(GetRootKey, AlertBalance, 1)
KR_SETTINGS_DWORD_SET(GetRootKey, AlertBalance)
KR_SETTINGS_DWORD_GET(GetRootKey, AlertPrepaidBalance, 5)
KR_SETTINGS_DWORD_SET(GetRootKey, AlertPrepaidBalance)
KR_SETTINGS_DWORD_GET(GetRootKey, ConvertToMsisdn, 1)
KR_ROOT_BOOL_GET(DisableEmailAddress, 0)
KR_ROOT_BOOL_GET(DisableRegister, 0)
KR_ROOT_BOOL_GET(EnableCalendarReminder, 1)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, EnableReminder)
KR_SETTINGS_DWORD_SET(GetRootKey, EnableSignature)
KR_ROOT_BOOL_GET(ForceMMS, 0)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, MMSImageDimensionSelection)
KR_SETTINGS_DWORD_SET(GetRootKey, MMSImageDimensionSelection)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, MMSImageQuality)
KR_SETTINGS_DWORD_GET(GetRootKey, MMSPageDuration, 10)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, NotifActivationWarning)
KR_SETTINGS_DWORD_GET(GetRootKey, ProdMode, 0)
KR_SETTINGS_DWORD_GET(GetRootKey, RememberOriginator, 0)
KR_SETTINGS_DWORD_SET(GetRootKey, RememberOriginator)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, ReminderActivationWarning)
KR_SETTINGS_DWORD_GET(GetRootKey, SplitUpCharLimit, 640)
KR_SETTINGS_DWORD_GET(GetRootKey, SplitUpType, 0)
KR_SETTINGS_DWORD_GET(GetRootKey, TimeSpan, 5)
KR_SETTINGS_DWORD_GET(GetRootKey, TruncationMode, 0)
KR_SETTINGS_DWORD_SET(GetRootKey, TruncationMode)

KR_SETTINGS_TEXT_GET(GetRootKey, AlertListbox, "1,1,1,1,1,1")
KR_SETTINGS_TEXT_SET(GetRootKey, AlertListbox)
KR_SETTINGS_TEXT_GET(GetRootKey, InstallRoot, "")
KR_SETTINGS_TEXT_GET(GetRootKey, Language, "")
KR_SETTINGS_TEXT_GET(GetRootKey, LastUsed, "")
KR_SETTINGS_TEXT_GET_OR(GetRootKey, ProductName)
KR_SETTINGS_TEXT_GET(GetRootKey, ProductVersion, "")
KR_SETTINGS_TEXT_GET(GetRootKey, UsageReminderDisable, "0")

DWORD GetMMSMaxMessageSizeKb() {
  DWORD value = ReadDword(100, GetRootKey(), "MMSMaxMessageSizeKb");
  return value == 0 ? 100 : value;
}
DWORD GetMMSDefaultMessageSize() {
  return ReadDword(GetMMSMaxMessageSizeKb(), GetRootKey(), "MMSDefaultMessageSize");
}
bool SetMMSDefaultMessageSize(DWORD kb) {
  DWORD largest = GetMMSMaxMessageSizeKb();
  return WriteDword(kb < largest ? kb : largest, GetRootKey(), "MMSDefaultMessageSize");
}
bool SetMMSImageQuality(DWORD value) {
  return WriteDword(value < 100 ? value : 100, GetRootKey(), "MMSImageQuality");
}
bool SetMMSPageDuration(DWORD seconds) {
  DWORD clamped = seconds < 1 ? 1 : (seconds > 999 ? 999 : seconds);
  return WriteDword(clamped, GetRootKey(), "MMSPageDuration");
}

// ---- account ----------------------------------------------------------------------------------

KR_SETTINGS_TEXT_GET(GetAccountKey, AccountID, "")
KR_SETTINGS_TEXT_SET(GetAccountKey, AccountID)
KR_SETTINGS_TEXT_GET(GetAccountKey, AccountType, "")
KR_SETTINGS_TEXT_SET(GetAccountKey, AccountType)
KR_SETTINGS_DWORD_SET(GetAccountKey, AllowMsIsdnOriginator)
KR_SETTINGS_DWORD_SET(GetAccountKey, AllowOriginator)
KR_SETTINGS_TEXT_SET(GetAccountKey, AllowSignup)
KR_SETTINGS_TEXT_SET(GetAccountKey, AllowedToSend)
KR_SETTINGS_TEXT_GET(GetAccountKey, AuthId, "")
KR_SETTINGS_TEXT_SET(GetAccountKey, ErrorLabel)
KR_SETTINGS_TEXT_SET(GetAccountKey, ErrorMessage)
KR_SETTINGS_TEXT_SET(GetAccountKey, GroupID)
KR_SETTINGS_DWORD_GET_OR(GetAccountKey, MessageLength)
KR_SETTINGS_DWORD_SET(GetAccountKey, MessageLength)
KR_SETTINGS_TEXT_SET(GetAccountKey, MsgsPeriod)
KR_SETTINGS_TEXT_SET(GetAccountKey, MsgsTotal)
KR_SETTINGS_TEXT_GET(GetAccountKey, MsisdnOriginator, "")
KR_SETTINGS_TEXT_SET(GetAccountKey, MsisdnOriginator)
KR_SETTINGS_TEXT_SET(GetAccountKey, Period)
KR_SETTINGS_TEXT_SET(GetAccountKey, ReplyEmailSenderDomain)
KR_SETTINGS_TEXT_GET(GetAccountKey, ReplyOriginator, "")
KR_SETTINGS_TEXT_SET(GetAccountKey, ReplyOriginator)
KR_SETTINGS_TEXT_SET(GetAccountKey, ReplyType)
KR_SETTINGS_DWORD_GET(GetAccountKey, ServerCapability, 0)
KR_SETTINGS_DWORD_SET(GetAccountKey, ServerCapability)
KR_SETTINGS_TEXT_GET(GetAccountKey, TextOriginator, "")
KR_SETTINGS_TEXT_SET(GetAccountKey, TextOriginator)
KR_SETTINGS_TEXT_GET(GetAccountKey, UserEmail, "")
KR_SETTINGS_TEXT_SET(GetAccountKey, UserEmail)
KR_SETTINGS_TEXT_SET(GetAccountKey, UserName)

DWORD GetPrepaidBalance() {
  std::string key = GetAccountKey();
  if (key.empty()) return 0;
  // The account settings of the other components store the balance as text: read the text and
  // convert it; a number stored by an older writer is taken as it is. HKCU still comes first.
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    std::string text;
    if (QueryString(hive, key, "PrepaidBalance", &text)) {
      return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    }
    DWORD number = 0;
    if (QueryDword(hive, key, "PrepaidBalance", &number)) return number;
  }
  return 0;
}

bool SetPrepaidBalance(DWORD value) {
  return WriteString(std::to_string(value), GetAccountKey(), "PrepaidBalance");
}

// ---- other subkeys ----------------------------------------------------------------------------

KR_SETTINGS_DWORD_GET(GetDebugKey, LogLevel, 5)
KR_SETTINGS_DWORD_GET_OR(GetAddressBookKey, PreferredAB)
KR_SETTINGS_DWORD_SET(GetAddressBookKey, PreferredAB)
KR_SETTINGS_DWORD_GET_OR(GetAddressBookKey, DynamicAB)
KR_SETTINGS_DWORD_GET(GetSignatureKey, R2MSignature, 0)
KR_SETTINGS_DWORD_SET(GetSignatureKey, R2MSignature)
KR_SETTINGS_DWORD_GET(GetSignatureKey, R2ISignature, 0)
KR_SETTINGS_DWORD_SET(GetSignatureKey, R2ISignature)
KR_SETTINGS_TEXT_GET_OR(GetNotificationsKey, NotificationNumber)
KR_SETTINGS_TEXT_SET(GetNotificationsKey, NotificationNumber)
bool SetLastNotificationTime() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return WriteBinary(GetNotificationsKey(), "LastNotificationTime", now);
}
KR_SETTINGS_DWORD_GET_OR(GetSmsNotificationKey, SmsReminder)
KR_SETTINGS_DWORD_SET(GetSmsNotificationKey, SmsReminder)
DWORD GetAppointmentSmsReminder(DWORD d) {
  return ReadDword(d, GetAppointmentKey(), "SmsReminder");
}
bool SetAppointmentSmsReminder(DWORD v) {
  return WriteDword(v, GetAppointmentKey(), "SmsReminder");
}
DWORD GetAppointmentSmsReminderDefault(DWORD d) {
  return ReadDword(d, GetAppointmentKey(), "SmsReminderDefault");
}
bool SetAppointmentSmsReminderDefault(DWORD v) {
  return WriteDword(v, GetAppointmentKey(), "SmsReminderDefault");
}

}  // namespace KrSettings
