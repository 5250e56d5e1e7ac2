// Accessors of the product key "Software\Korvanta\OutlookAddin\2.0" and its subkeys: one getter
// and/or setter per value, each knowing the value's name, subkey, type and default. Free
// functions: the keys read are kept open (reopened when deleted, and at least once a second), and
// a value written anywhere, by any process, is seen by the next read. Reads take HKCU, then HKLM,
// then the default; writes go to HKCU only. Callable from any thread.
//
// The account values live below "Accounts\<DefaultAccount>\". A DefaultAccount that is not a plain
// key name (see KrIsValidAccountName) is refused: account reads give their defaults and account
// writes fail.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

namespace KrSettings {

// Primitives.
DWORD ReadDword(DWORD default_value, const std::string& key_path, const char* name);
std::string ReadString(const std::string& default_value, const std::string& key_path,
                       const char* name);
// True when the value was written (the key is created when missing).
bool WriteDword(DWORD value, const std::string& key_path, const char* name);
bool WriteString(const std::string& value, const std::string& key_path, const char* name);
// The FILETIME as an 8-byte REG_BINARY in HKCU, creating the key like the other writers; never in
// the machine hive. A key that is not there yet must not lose the time while reporting success,
// and a per-user time written to the machine hive would become every user's value.
bool WriteBinary(const std::string& key_path, const char* name, const FILETIME& time);

// One value of a batch written by WriteChangedValues: a text (REG_SZ) or a number (REG_DWORD).
struct NamedValue {
  const char* name;
  bool isNumber;
  std::string text;
  DWORD number;
};
// Writes under the key (HKCU, created when missing) only the values whose stored type or data
// differ, all in one registry transaction: a reply that repeats the same values costs reads, not
// writes, and a reader sees all of a reply's changes or none. True when the differing values
// were written (on failure none is); *written (optional) counts them.
bool WriteChangedValues(const std::string& key_path, const std::vector<NamedValue>& values,
                        size_t* written = nullptr);

// Key builders.
std::string GetAddinKey();
std::string GetRootKey();
std::string GetAccountsKey();
// The accounts key, the default account and "\"; the accounts key itself when there is no default
// account; "" when the default account is no usable key name.
std::string GetAccountKey();
std::string GetDebugKey();
std::string GetAddressBookKey();
std::string GetSignatureKey();
std::string GetNotificationsKey();
std::string GetSmsNotificationKey();
std::string GetAppointmentKey();

// Composite accessors.
std::string GetDefaultAccount();
bool SetDefaultAccount(const std::string& account);
bool SetLastUsed(const std::string& text);
bool IsAccountRegistered();
bool IsMMSEnabled();
DWORD GetUpdateReminderDisable();
// Size class 0 small, 1 medium, 2 large, 3 the selected class; a selection that is not 0, 1 or
// 2 (and any class above 3) gives the medium size.
void GetMMSImageSize(DWORD size_class, DWORD& width, DWORD& height);
DWORD GetDebugValue(const char* name, DWORD default_value);
const char* GetFixedFlag();

// Values of the root.
DWORD GetAccDefOriginator();
bool SetAccDefOriginator(DWORD value);
DWORD GetAdvancedOptions();
DWORD GetAlertBalance();
bool SetAlertBalance(DWORD value);
std::string GetAlertListbox();
bool SetAlertListbox(const std::string& value);
DWORD GetAlertPrepaidBalance();
bool SetAlertPrepaidBalance(DWORD value);
DWORD GetConvertToMsisdn();
DWORD GetDisableEmailAddress();
DWORD GetDisableRegister();
DWORD GetEnableCalendarReminder();
DWORD GetEnableReminder(DWORD default_value);
bool SetEnableSignature(DWORD value);
DWORD GetForceMMS();
std::string GetInstallRoot();
std::string GetLanguage();
std::string GetLastUsed();
DWORD GetMMSDefaultMessageSize();
bool SetMMSDefaultMessageSize(DWORD kb);
DWORD GetMMSImageDimensionSelection(DWORD default_value);
bool SetMMSImageDimensionSelection(DWORD value);
DWORD GetMMSImageQuality(DWORD default_value);
bool SetMMSImageQuality(DWORD value);
DWORD GetMMSMaxMessageSizeKb();
DWORD GetMMSPageDuration();
bool SetMMSPageDuration(DWORD seconds);
DWORD GetNotifActivationWarning(DWORD default_value);
DWORD GetProdMode();
std::string GetProductName(const std::string& default_value);
std::string GetProductVersion();
DWORD GetRememberOriginator();
bool SetRememberOriginator(DWORD value);
DWORD GetReminderActivationWarning(DWORD default_value);
DWORD GetSplitUpCharLimit();
DWORD GetSplitUpType();
DWORD GetTimeSpan();
DWORD GetTruncationMode();
bool SetTruncationMode(DWORD value);
std::string GetUsageReminderDisable();

// Values of the account in use.
std::string GetAccountID();
bool SetAccountID(const std::string& value);
std::string GetAccountType();
bool SetAccountType(const std::string& value);
bool SetAllowMsIsdnOriginator(DWORD value);
bool SetAllowOriginator(DWORD value);
bool SetAllowSignup(const std::string& value);
bool SetAllowedToSend(const std::string& value);
std::string GetAuthId();
bool SetErrorLabel(const std::string& value);
bool SetErrorMessage(const std::string& value);
bool SetGroupID(const std::string& value);
DWORD GetMessageLength(DWORD default_value);
bool SetMessageLength(DWORD value);
bool SetMsgsPeriod(const std::string& value);
bool SetMsgsTotal(const std::string& value);
std::string GetMsisdnOriginator();
bool SetMsisdnOriginator(const std::string& value);
bool SetPeriod(const std::string& value);
// Stored as text by the account settings of the other components; a number is accepted too.
DWORD GetPrepaidBalance();
bool SetPrepaidBalance(DWORD value);
bool SetReplyEmailSenderDomain(const std::string& value);
std::string GetReplyOriginator();
bool SetReplyOriginator(const std::string& value);
bool SetReplyType(const std::string& value);
DWORD GetServerCapability();
bool SetServerCapability(DWORD value);
std::string GetTextOriginator();
bool SetTextOriginator(const std::string& value);
std::string GetUserEmail();
bool SetUserEmail(const std::string& value);
bool SetUserName(const std::string& value);

// Values of the other subkeys.
DWORD GetLogLevel();
DWORD GetPreferredAB(DWORD default_value);
bool SetPreferredAB(DWORD value);
DWORD GetDynamicAB(DWORD default_value);
DWORD GetR2MSignature();
bool SetR2MSignature(DWORD value);
DWORD GetR2ISignature();
bool SetR2ISignature(DWORD value);
std::string GetNotificationNumber(const std::string& default_value);
bool SetNotificationNumber(const std::string& value);
// The current UTC time.
bool SetLastNotificationTime();
DWORD GetSmsReminder(DWORD default_value);
bool SetSmsReminder(DWORD value);
DWORD GetAppointmentSmsReminder(DWORD default_value);
bool SetAppointmentSmsReminder(DWORD value);
DWORD GetAppointmentSmsReminderDefault(DWORD default_value);
bool SetAppointmentSmsReminderDefault(DWORD value);

}  // namespace KrSettings
