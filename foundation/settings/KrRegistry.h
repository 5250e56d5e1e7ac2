// The product settings below "Software\Korvanta\OutlookAddin\2.0" (or another key given to the
// constructor) and its subkeys: one getter and, where the value is written, one setter per value.
// Reads look in HKCU and, by the value's rule, in HKLM; writes go to HKCU only.
//
// Read rules: A HKCU then HKLM, a HKCU value equal to the sentinel counting as absent; B HKCU only;
// C HKCU, else HKLM; M HKLM only; D (texts) HKCU, and HKLM when that gives an empty text;
// E (texts) HKCU only. Failing setters throw the QException of the registry with an entry naming
// the setter; the quiet setters swallow it. Getters never throw, except GetInstallRoot (when HKLM
// fails too), GetWindowPosition, GetCommandBarPosition and GetAppointmentCmdBarPos.
//
// Every accessor holds the object's recursive lock for its registry work and closes the key it
// opened before it returns, also after a failure. Two objects do not exclude each other.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include "foundation/time/KrFileTime.h"
#include "foundation/time/KrWindowPosition.h"
#include "legacy/qbase/Synchronization/QCriticalSection.h"
#include "legacy/qbase/System/QRegEdit.h"
#include "platform/base/types.h"

class KrRegistry {
 public:
  static constexpr const char* kProductKey = "Software\\Korvanta\\OutlookAddin\\2.0";
  static constexpr DWORD kSentinel = 0xFFFFFFFF;

  KrRegistry();
  explicit KrRegistry(const std::string& key);
  KrRegistry(const KrRegistry&) = delete;
  KrRegistry& operator=(const KrRegistry&) = delete;
  virtual ~KrRegistry();

  std::string GetKey() const { return m_key; }
  bool IsFirstStart();
  void CheckFirstStart();

  // Generic access below the key.
  DWORD GetRegDWORD(const char* name, DWORD default_value);
  void SetRegDWORD(const char* name, DWORD value);
  DWORD GetSupportValue(const char* name, DWORD default_value);
  void SetDebugFlag(const char* name, DWORD value);

  // MMS values.
  DWORD GetMMSDefaultMessageSize(DWORD default_value);
  void SetMMSDefaultMessageSize(DWORD value);
  DWORD GetMMSMaxMessageSizeKb(DWORD default_value);
  void SetMMSDefaultMaxSize(DWORD value);
  DWORD GetMMSDuration(DWORD default_value);
  void SetMMSDuration(DWORD value);
  DWORD GetMMSImageQuality(DWORD default_value);
  void SetMMSImageQuality(DWORD value);
  DWORD GetMMSImageDimensionSelection(DWORD default_value);
  void SetMMSImageDimensionSelection(DWORD value);
  DWORD GetMMSImageCX(DWORD default_value);
  DWORD GetMMSImageCY(DWORD default_value);
  DWORD GetMMSEnableAdvanced(DWORD default_value);
  void SetMMSEnableAdvanced(DWORD value);
  DWORD GetMMSDlgSimpleCX(DWORD default_value);
  DWORD GetMMSDlgSimpleCY(DWORD default_value);
  DWORD GetMMSDlgCX(DWORD default_value);
  DWORD GetMMSDlgCY(DWORD default_value);
  bool GetMMSShowCC(bool default_value);
  void SetMMSShowCC(DWORD value);
  bool GetMMSShowBCC(bool default_value);
  void SetMMSShowBCC(DWORD value);
  bool GetMMSShowOriginator(bool default_value);
  void SetMMSShowOriginator(DWORD value);
  bool GetMMSEnableVideo(bool default_value);
  // Selection 0 small, 1 medium, 2 large, 3 the stored choice. A stored choice that is not 0, 1
  // or 2 (none stored included), and any other selection, give the medium size.
  void GetMMSImageSize(DWORD selection, DWORD& width, DWORD& height);
  std::string GetMMSSupportedAudioExt(const std::string& default_value);
  std::string GetMMSSupportedVideoExt(const std::string& default_value);
  bool GetEnableMMS(bool default_value);

  // Other values below the key.
  bool GetClientUpdateDisable(bool default_value);
  void SetClientUpdateDisable(bool value);
  bool GetEnableReminder(bool default_value);
  std::string GetCampaignID();
  DWORD GetConvertToMsisdn(DWORD default_value);
  KrFileTime GetInstallDate();
  void SetInstallDate(HKEY hive);
  std::string GetInstallRoot();
  KrFileTime GetLastUsed();
  void SetLastUsed();
  DWORD GetTruncationMode(DWORD default_value);
  void SetTruncationMode(DWORD value);
  bool GetSplitUpInformation(bool default_value);
  void SetSplitUpInformation(bool value);
  DWORD GetSplitUpCharLimit(DWORD default_value);
  void SetSplitUpCharLimit(DWORD value);
  DWORD GetSplitUpType(DWORD default_value);
  void SetSplitUpType(DWORD value);
  DWORD GetConcatMessageLength(DWORD default_value);
  void SetConcatMessageLength(DWORD value);
  bool GetNotifActivationWarning(bool default_value);
  void SetNotifActivationWarning(bool value);
  bool GetStartupNotifStatus(bool default_value);
  void SetStartupNotifStatus(bool value);
  bool GetNumberMessagesInformation(bool default_value);
  void SetNumberMessagesInformation(bool value);
  bool GetReminderActivationWarning(bool default_value);
  void SetReminderActivationWarning(bool value);
  bool GetFlashSMS(bool default_value);
  void SetFlashSMS(bool value);
  bool GetDisplayEmailNotifFrom(bool default_value);
  void SetDisplayEmailNotifFrom(bool value);
  bool GetTotalSMSCounter(bool default_value);
  void SetTotalSMSCounter(bool value);
  DWORD GetTotalSMSLimit(DWORD default_value);
  void SetTotalSMSLimit(DWORD value);
  DWORD GetRecipientLimit(DWORD default_value);
  void SetRecipientLimit(DWORD value);
  std::string GetAllowedRecipientPrefix();
  void SetAllowedRecipientPrefix(const std::string& value);
  bool GetDisableRegister(bool default_value);
  bool GetDisableEmailAddress(bool default_value);
  bool GetConfirmEmailAddress(bool default_value);
  void SetConfirmEmailAddress(bool value);
  std::string GetDefaultReplyText();
  void SetDefaultReplyText(const std::string& value);
  DWORD GetDefaultOriginator(DWORD default_value);
  void SetDefaultOriginator(DWORD value);
  bool GetDeliveryNotification();
  void SetDeliveryNotification(DWORD value);
  std::string GetLanguage(const std::string& default_value);
  DWORD GetOutlookVersion(DWORD default_value);
  std::string GetProductVersion(const std::string& default_value);
  std::string GetOutboxEID();
  void SetOutboxEID(const std::string& value);
  std::string GetSentEID();
  void SetSentEID(const std::string& value);

  // Accounts. An account name that is not a plain key name (KrIsValidAccountName) is refused:
  // getters give their default, setters throw QGenException.
  bool GetFirstAccountQuery(bool default_value);
  void SetFirstAccountQuery(bool value);
  std::string GetDefaultAccountHandle();
  void SetDefaultAccountHandle(const std::string& value);
  DWORD GetServerCapability(const std::string& account, DWORD default_value);
  void SetServerCapability(const std::string& account, DWORD value);
  std::string GetAccountMsisdnOriginator(const std::string& account);
  void SetAccountMsisdnOriginator(const std::string& account, const std::string& value);
  std::string GetAccountTextOriginator(const std::string& account);
  void SetAccountTextOriginator(const std::string& account, const std::string& value);
  std::string GetAccountReplyOriginator(const std::string& account);
  void SetAccountReplyOriginator(const std::string& account, const std::string& value);
  std::string GetAccountType(const std::string& account);
  void SetAccountType(const std::string& account, const std::string& value);
  std::string GetAccountMSISDN(const std::string& account);
  void SetAccountMSISDN(const std::string& account, const std::string& value);
  std::string GetAccountGroupId(const std::string& account);
  void SetAccountGroupId(const std::string& account, const std::string& value);
  std::string GetAccountUserName(const std::string& account);
  void SetAccountUserName(const std::string& account, const std::string& value);
  std::string GetAccountUserEmail(const std::string& account);
  void SetAccountUserEmail(const std::string& account, const std::string& value);
  std::string GetAccountReplyEmailSenderDomain(const std::string& account);
  void SetAccountReplyEmailSenderDomain(const std::string& account, const std::string& value);
  std::string GetAccountReplyType(const std::string& account);
  void SetAccountReplyType(const std::string& account, const std::string& value);
  std::string GetAccountPrepaidBalance(const std::string& account);
  void SetAccountPrepaidBalance(const std::string& account, const std::string& value);
  std::string GetAccountMsgsTotal(const std::string& account);
  void SetAccountMsgsTotal(const std::string& account, const std::string& value);
  std::string GetAccountMsgsPeriod(const std::string& account);
  void SetAccountMsgsPeriod(const std::string& account, const std::string& value);
  std::string GetAccountPeriod(const std::string& account);
  void SetAccountPeriod(const std::string& account, const std::string& value);
  DWORD GetAccountMessageLength(const std::string& account, DWORD default_value);
  void SetAccountMessageLength(const std::string& account, DWORD value);
  DWORD GetAccountAllowedToSend(const std::string& account, DWORD default_value);
  void SetAccountAllowedToSend(const std::string& account, DWORD value);
  DWORD GetAccountAllowOriginator(const std::string& account, DWORD default_value);
  void SetAccountAllowOriginator(const std::string& account, DWORD value);
  DWORD GetAccountAllowMsisdnOriginator(const std::string& account, DWORD default_value);
  void SetAccountAllowMsisdnOriginator(const std::string& account, DWORD value);
  DWORD GetAccountAllowSignup(const std::string& account, DWORD default_value);
  void SetAccountAllowSignup(const std::string& account, DWORD value);

  // Notifications, alerts and templates.
  std::string GetNotificationNumber(const std::string& default_value);
  void SetNotificationNumber(const std::string& value);
  KrFileTime GetLastTimeCheckedEmail();
  void SetLastTimeCheckedEmail();
  bool GetEnableNotifications(bool default_value);
  DWORD GetHowOftenCheckInbox(DWORD default_value);
  void SetHowOftenCheckInbox(DWORD value);
  bool GetFirstSmsReminderCreation(bool default_value);
  void SetFirstSmsReminderCreation(bool value);
  bool GetSmsReminderActivation(bool default_value);
  void SetSmsReminderActivation(bool value);
  bool GetSmsReminderDefaultBehaviour(bool default_value);
  void SetSmsReminderDefaultBehaviour(bool value);
  DWORD GetSmsNotificationType(DWORD default_value);
  void SetSmsNotificationType(DWORD value);
  DWORD GetSmsNotificationContactsCount(DWORD default_value);
  void SetSmsNotificationContactsCount(DWORD value);
  std::string GetSmsNotificationContact(DWORD index);
  void SetSmsNotificationContact(const std::string& value, DWORD index);
  void ClearSmsNotificationContacts();
  bool GetAlertUsageReminder(bool default_value);
  void SetAlertUsageReminder(bool value);
  bool GetSmsUseReplySignature(bool default_value);
  void SetSmsUseReplySignature(bool value);
  bool GetSmsUseSignature(bool default_value);
  void SetSmsUseSignature(bool value);
  std::string GetSmsSignature();
  void SetSmsSignature(const std::string& value);
  DWORD GetSmsTemplatesCount(DWORD default_value);
  void SetSmsTemplatesCount(DWORD value);
  std::string GetSmsTemplate(DWORD index);
  void SetSmsTemplate(const std::string& value, DWORD index);
  void ClearSmsTemplates();

  // Placements (HKCU only).
  KrWindowPosition GetWindowPosition(const std::string& name);
  void SetWindowPosition(const std::string& name, const KrWindowPosition& position);
  std::string GetPositionText(const std::string& name, const std::string& default_value);
  void SetPositionText(const std::string& name, const std::string& value);
  void GetCommandBarPosition(int32_t& a, int32_t& b, int32_t& c, int32_t& d);
  void SetCommandBarPosition(int32_t a, int32_t b, int32_t c, int32_t d);
  void GetAppointmentCmdBarPos(int32_t& a, int32_t& b, int32_t& c, int32_t& d);
  void SetAppointmentCmdBarPos(int32_t a, int32_t b, int32_t c, int32_t d);

  // Diagnostics, core and address book.
  // The folder for log files: the user's temporary folder and "Korvanta/", created when missing;
  // "c:\" when there is no temporary folder.
  std::string GetLogDirectory();
  DWORD GetLogLevel(DWORD default_value);
  std::string GetLogNames();
  DWORD GetUSType(DWORD default_value);
  std::string GetValidNumber(const std::string& default_value);
  DWORD GetCacheContacts(DWORD default_value);
  DWORD GetChunkSize(DWORD default_value);

 private:
  std::string Path(const char* subkey) const;
  std::string AccountPath(const std::string& account) const;

  DWORD ReadNumberA(const std::string& path, const char* name, DWORD default_value,
                    DWORD sentinel = kSentinel);
  DWORD ReadNumberB(const std::string& path, const char* name, DWORD default_value);
  DWORD ReadNumberC(const std::string& path, const char* name, DWORD default_value);
  DWORD ReadNumberM(const std::string& path, const char* name, DWORD default_value);
  std::string ReadTextC(const std::string& path, const char* name,
                        const std::string& default_value);
  std::string ReadTextM(const std::string& path, const char* name,
                        const std::string& default_value);
  std::string ReadTextD(const std::string& path, const char* name,
                        const std::string& default_value);
  std::string ReadTextE(const std::string& path, const char* name,
                        const std::string& default_value);
  KrFileTime ReadTime(HKEY hive, const std::string& path, const char* name,
                      const KrFileTime& default_value);
  // One read in one hive; throws the registry's QException. The key is closed afterwards.
  DWORD ReadNumber(HKEY hive, const std::string& path, const char* name,
                   const DWORD* missing_default);
  std::string ReadText(HKEY hive, const std::string& path, const char* name,
                       const char* missing_default);
  // The same, the value's type chosen by the missing default's.
  DWORD ReadIn(HKEY hive, const std::string& path, const char* name, const DWORD* missing_default);
  std::string ReadIn(HKEY hive, const std::string& path, const char* name,
                     const std::string* missing_default);
  // Rules B, E and M: one hive, its missing value and any failure giving the default.
  template <typename T>
  T ReadOneHive(HKEY hive, const std::string& path, const char* name, const T& default_value);
  // Rules A, C and D: HKCU, then HKLM when HKCU fails or its value is `absent`; the default when
  // HKLM fails too. Both reads under one hold of the lock.
  template <typename T, typename Absent>
  T ReadUserThenMachine(const std::string& path, const char* name, const T& default_value,
                        Absent absent);
  // Runs `work` on the handle under the lock and closes the key afterwards; a failure gets an
  // entry naming `method` and the accessor's own line before it is passed on.
  template <typename Work>
  void Guarded(const char* method, int line, Work work);

  // The write rule; `setter` names the accessor in the exception's chain, and `where` (the
  // accessor's call, filled in by the compiler) gives the entry the accessor's own line.
  using Where = std::source_location;
  void WriteNumber(const std::string& path, const char* name, DWORD value, const char* setter,
                   Where where = Where::current());
  void WriteText(const std::string& path, const char* name, const std::string& value,
                 const char* setter, Where where = Where::current());
  void WriteBinary(HKEY hive, const std::string& path, const char* name, const void* data,
                   DWORD size, const char* setter, Where where = Where::current());
  void WriteTimeNow(HKEY hive, const std::string& path, const char* name, const char* setter,
                    Where where = Where::current());
  void ReadBinary(const std::string& path, const char* name, void* data, DWORD size,
                  const char* getter, Where where = Where::current());
  void ClearList(const char* subkey, const char* count_name, const char* entry_prefix,
                 const char* operation, Where where = Where::current());
  void CheckAccount(const std::string& account, const char* method);

  QRegEdit m_reg;
  QCriticalSection m_lock;
  bool m_firstStart = true;
  std::string m_key;
};
