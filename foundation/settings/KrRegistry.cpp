/*
 * Reads and writes the program's settings in the Windows registry, taking values from the user's
 * hive, the machine's hive, or the first and then the second. Named getters and setters choose a
 * key, a value name and a reading rule, then pass them to a few primitives that open the key, move
 * the value and close the key again. The primitives share the single handle m_reg under m_lock,
 * and composed operations take that lock again on the same thread, so it has to be re-entrant.
 * Account names are checked before they become part of a key path.
 */
#include "foundation/settings/KrRegistry.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "foundation/settings/KrAccountName.h"
#include "legacy/qbase/Exception/QException.h"
#include "platform/base/debug_output.h"
#include "platform/base/file_ops.h"
#include "platform/base/special_folders.h"

namespace {

// KEY_SET_VALUE covers deleting a value as well as writing one, which is why ClearList opens its
// key with this mask too.
constexpr REGSAM kWriteAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Closes whatever key the handle holds when the scope ends, so no key stays open after a failure.
class KeyCloser {
 public:
  explicit KeyCloser(QRegEdit& reg) : m_reg(reg) {}
  // A destructor is noexcept by default, so an exception leaving it would end the program,
  // possibly while another failure is still unwinding. That is why a failed close stops here.
  ~KeyCloser() {
    try {
      m_reg.CloseKey();
    } catch (const QException&) {
      // The handle is forgotten either way.
    }
  }

 private:
  QRegEdit& m_reg;
};

// A catch site's own entry: where it is, nothing of the failure itself (the throw site's entry
// already says what went wrong).
void AddCatchSiteInfo(QException& failure, const char* method, int line) {
  failure.AddInfo(__FILE__, method, line, "", 0, 0);
}

// The rule C reads: any value the user's hive gives counts.
template <typename T>
bool NeverAbsent(const T&) {
  return false;
}

// Serves as the marker for "no time stored" in the time getters, which compare against it with
// IsEqual. The function-local static is built on first use, so it does not depend on the order in
// which other globals are initialised.
const KrFileTime& ZeroTime() {
  static const KrFileTime zero;
  return zero;
}

}  // namespace

KrRegistry::KrRegistry() : m_key(kProductKey) {}
KrRegistry::KrRegistry(const std::string& key) : m_key(key) {}
KrRegistry::~KrRegistry() = default;

// Nothing is inserted between the two parts, so the subkey has to bring its own leading backslash,
// as in Path("\\Debug").
std::string KrRegistry::Path(const char* subkey) const {
  return m_key + subkey;
}

// The account name goes into the path unchanged, and a backslash in it would lead to a different,
// deeper key. Callers therefore test the name first, with KrIsValidAccountName in getters and
// CheckAccount in setters.
std::string KrRegistry::AccountPath(const std::string& account) const {
  return m_key + "\\Accounts\\" + account;
}

// Used by setters, where a bad name has to stop the write and reach the caller. Account getters
// test the name themselves and answer with their default instead of throwing.
void KrRegistry::CheckAccount(const std::string& account, const char* method) {
  if (KrIsValidAccountName(account)) return;
  OutputDebugStringA(
      ("KrRegistry::" + std::string(method) + ": account name refused as a registry key name\n")
          .c_str());
  throw QGenException(__FILE__, method, __LINE__, "Invalid account name", 1501,
                      ERROR_INVALID_PARAMETER);
}

// ---- primitives -------------------------------------------------------------------------------

DWORD KrRegistry::ReadNumber(HKEY hive, const std::string& path, const char* name,
                             const DWORD* missing_default) {
  QCriticalSectionLock lock(m_lock);
  // Declared after the lock and so destroyed before it: the key is closed while the lock is still
  // held, and no other thread finds the shared handle with a key open. Each primitive keeps this
  // order.
  KeyCloser closer(m_reg);
  m_reg.OpenKey(hive, path.c_str(), KEY_READ);
  DWORD value = 0;
  // An empty optional says that the caller has no default, which is different from a default of 0.
  // A null missing_default leaves it empty.
  std::optional<DWORD> fallback;
  if (missing_default != nullptr) fallback = *missing_default;
  m_reg.GetValue(name, value, fallback);
  return value;
}

std::string KrRegistry::ReadText(HKEY hive, const std::string& path, const char* name,
                                 const char* missing_default) {
  QCriticalSectionLock lock(m_lock);
  KeyCloser closer(m_reg);
  m_reg.OpenKey(hive, path.c_str(), KEY_READ);
  std::string value;
  m_reg.GetValue(name, value, missing_default);
  return value;
}

// The two ReadIn overloads let the templates below read either type: the pointer type of the last
// argument selects the number or the text version.
DWORD KrRegistry::ReadIn(HKEY hive, const std::string& path, const char* name,
                         const DWORD* missing_default) {
  return ReadNumber(hive, path, name, missing_default);
}

std::string KrRegistry::ReadIn(HKEY hive, const std::string& path, const char* name,
                               const std::string* missing_default) {
  return ReadText(hive, path, name,
                  missing_default != nullptr ? missing_default->c_str() : nullptr);
}

// The default is used twice: it is handed down for the value read, and it is returned here when
// that read throws, for example because the key cannot be opened. Callers therefore see no
// QException from this method.
template <typename T>
T KrRegistry::ReadOneHive(HKEY hive, const std::string& path, const char* name,
                          const T& default_value) {
  try {
    return ReadIn(hive, path, name, &default_value);
  } catch (const QException&) {
    return default_value;
  }
}

// Tries the user's hive, then the machine's, then the default. The absent test is applied to the
// user's value only, so a machine value is returned as it is, even one that the test would reject.
// Both reads run under one lock, so no other thread can write through this object between them.
template <typename T, typename Absent>
T KrRegistry::ReadUserThenMachine(const std::string& path, const char* name, const T& default_value,
                                  Absent absent) {
  QCriticalSectionLock lock(m_lock);
  try {
    // No default is passed, because one would be returned like a stored value and hide the
    // machine's. The cast is needed to pick the overload: a bare nullptr would fit both versions
    // of ReadIn.
    T result = ReadIn(HKEY_CURRENT_USER, path, name, static_cast<const T*>(nullptr));
    if (!absent(result)) return result;
  } catch (const QException&) {
    // Not readable in the user's hive: the machine's value counts.
  }
  try {
    return ReadIn(HKEY_LOCAL_MACHINE, path, name, static_cast<const T*>(nullptr));
  } catch (const QException&) {
    return default_value;
  }
}

// Rule A: a user value equal to the sentinel counts as not set. With sentinel 10, a user value of
// 10 and a machine value of 3 give 3, a user value of 4 gives 4, and a user value of 10 with no
// readable machine value gives default_value.
DWORD KrRegistry::ReadNumberA(const std::string& path, const char* name, DWORD default_value,
                              DWORD sentinel) {
  return ReadUserThenMachine(path, name, default_value,
                             [sentinel](DWORD value) { return value == sentinel; });
}

// Rule B: the user's hive alone decides, and a machine value is not consulted.
DWORD KrRegistry::ReadNumberB(const std::string& path, const char* name, DWORD default_value) {
  return ReadOneHive(HKEY_CURRENT_USER, path, name, default_value);
}

// Rule C differs from rule A in having no sentinel: whatever number can be read from the user's
// hive hides the machine's.
DWORD KrRegistry::ReadNumberC(const std::string& path, const char* name, DWORD default_value) {
  return ReadUserThenMachine(path, name, default_value, NeverAbsent<DWORD>);
}

// Rule M: only the machine's hive is read, so a value of the same name in the user's hive has no
// effect.
DWORD KrRegistry::ReadNumberM(const std::string& path, const char* name, DWORD default_value) {
  return ReadOneHive(HKEY_LOCAL_MACHINE, path, name, default_value);
}

std::string KrRegistry::ReadTextC(const std::string& path, const char* name,
                                  const std::string& default_value) {
  return ReadUserThenMachine(path, name, default_value, NeverAbsent<std::string>);
}

std::string KrRegistry::ReadTextM(const std::string& path, const char* name,
                                  const std::string& default_value) {
  return ReadOneHive(HKEY_LOCAL_MACHINE, path, name, default_value);
}

// Rule D treats an empty user text as not set. With an empty text in the user's hive and "abc" in
// the machine's, this gives "abc", while ReadTextC gives the empty text.
std::string KrRegistry::ReadTextD(const std::string& path, const char* name,
                                  const std::string& default_value) {
  return ReadUserThenMachine(path, name, default_value,
                             [](const std::string& value) { return value.empty(); });
}

// Rule E reads the user's hive only and returns a stored empty text as it is, so with an empty
// default the caller cannot tell "stored empty" from "not stored".
std::string KrRegistry::ReadTextE(const std::string& path, const char* name,
                                  const std::string& default_value) {
  return ReadOneHive(HKEY_CURRENT_USER, path, name, default_value);
}

// Does not let a QException out. Callers that must know whether a time was stored pass ZeroTime()
// as the default and compare the result with it.
KrFileTime KrRegistry::ReadTime(HKEY hive, const std::string& path, const char* name,
                                const KrFileTime& default_value) {
  QCriticalSectionLock lock(m_lock);
  KeyCloser closer(m_reg);
  KrFileTime result(default_value);
  try {
    m_reg.OpenKey(hive, path.c_str(), KEY_READ);
    // A FILETIME is 8 bytes long, so a value of any other length is not read into the structure
    // and the default stands.
    if (m_reg.GetValueLen(name) == 8) {
      FILETIME time{};
      m_reg.GetValue(name, &time, sizeof(time));
      result = KrFileTime(time);
    }
  } catch (const QException&) {
    // A missing or odd value leaves the default.
  }
  return result;
}

// Common frame for work on an open key: lock, run, close. The work must not call another
// primitive, because that one would reopen the shared handle and close it again before the work is
// finished. The line is passed in, so the added entry carries the line given by where and not one
// inside this helper.
template <typename Work>
void KrRegistry::Guarded(const char* method, int line, Work work) {
  QCriticalSectionLock lock(m_lock);
  KeyCloser closer(m_reg);
  try {
    work();
  } catch (QException& failure) {
    AddCatchSiteInfo(failure, method, line);
    // A bare throw passes on the same exception object, so the entry just added and the object's
    // real type are kept. Catching by non-const reference is what makes adding the entry possible.
    throw;
  }
}

void KrRegistry::WriteNumber(const std::string& path, const char* name, DWORD value,
                             const char* setter, Where where) {
  // The work may capture everything by reference because Guarded runs it before returning.
  Guarded(setter, static_cast<int>(where.line()), [&] {
    // The key is created rather than opened, so the first write of a setting works when its subkey
    // does not exist yet.
    m_reg.CreateKey(nullptr, HKEY_CURRENT_USER, path.c_str(), kWriteAccess);
    m_reg.SetValue(name, value);
  });
}

void KrRegistry::WriteText(const std::string& path, const char* name, const std::string& value,
                           const char* setter, Where where) {
  Guarded(setter, static_cast<int>(where.line()), [&] {
    m_reg.CreateKey(nullptr, HKEY_CURRENT_USER, path.c_str(), kWriteAccess);
    m_reg.SetValue(name, value);
  });
}

void KrRegistry::WriteBinary(HKEY hive, const std::string& path, const char* name, const void* data,
                             DWORD size, const char* setter, Where where) {
  Guarded(setter, static_cast<int>(where.line()), [&] {
    m_reg.CreateKey(nullptr, hive, path.c_str(), kWriteAccess);
    m_reg.SetValue(name, data, size);
  });
}

// Stores the FILETIME as raw bytes, which is the 8-byte form that ReadTime accepts.
void KrRegistry::WriteTimeNow(HKEY hive, const std::string& path, const char* name,
                              const char* setter, Where where) {
  FILETIME now{};
  KrFileTime::Now().GetFileTime(now);
  WriteBinary(hive, path, name, &now, sizeof(now), setter, where);
}

// There is no default here: a failure goes to the caller with the getter's name added. The
// caller's buffer must hold at least size bytes.
void KrRegistry::ReadBinary(const std::string& path, const char* name, void* data, DWORD size,
                            const char* getter, Where where) {
  Guarded(getter, static_cast<int>(where.line()), [&] {
    m_reg.OpenKey(HKEY_CURRENT_USER, path.c_str(), KEY_READ);
    m_reg.GetValue(name, data, size);
  });
}

// ---- general ----------------------------------------------------------------------------------

bool KrRegistry::IsFirstStart() {
  // Answers from the flag that CheckFirstStart sets and does not look into the registry, so
  // CheckFirstStart has to run first.
  QCriticalSectionLock lock(m_lock);
  return m_firstStart;
}

// Must read the old stamp before writing the new one, since the write replaces the only trace of
// the earlier start. Afterwards the stamp holds the current time, so a second check normally finds
// no first start.
void KrRegistry::CheckFirstStart() {
  QCriticalSectionLock lock(m_lock);
  KrFileTime first = ReadTime(HKEY_CURRENT_USER, m_key, "FirstStartDate", ZeroTime());
  KrFileTime installed = GetInstallDate();
  // A stamp older than the installation counts as a first start too, so installing again brings it
  // back. With a stamp of 150 and an install time of 200 the result is true, with a stamp of 250
  // it is false. If no install time is known, it is zero and only a missing stamp counts.
  m_firstStart = first.IsEqual(ZeroTime()) || first.IsEarlier(installed);
  try {
    WriteTimeNow(HKEY_CURRENT_USER, m_key, "FirstStartDate", "CheckFirstStart");
  } catch (const QException&) {
    // The next check simply reports a first start again.
  }
}

DWORD KrRegistry::GetRegDWORD(const char* name, DWORD default_value) {
  return ReadNumberA(m_key, name, default_value);
}
void KrRegistry::SetRegDWORD(const char* name, DWORD value) {
  WriteNumber(m_key, name, value, "SetRegDWORD");
}

// Looks below Support first; the Debug key is tried only when that read throws. If the Debug read
// throws as well, the default is returned. Only the user's hive is involved.
DWORD KrRegistry::GetSupportValue(const char* name, DWORD default_value) {
  QCriticalSectionLock lock(m_lock);
  try {
    return ReadNumber(HKEY_CURRENT_USER, Path("\\Support"), name, &default_value);
  } catch (const QException&) {
  }
  try {
    return ReadNumber(HKEY_CURRENT_USER, Path("\\Debug"), name, &default_value);
  } catch (const QException&) {
    return default_value;
  }
}

void KrRegistry::SetDebugFlag(const char* name, DWORD value) {
  WriteNumber(Path("\\Debug"), name, value, "SetDebugFlag");
}

// ---- MMS --------------------------------------------------------------------------------------

DWORD KrRegistry::GetMMSDefaultMessageSize(DWORD d) {
  return ReadNumberA(m_key, "MMSDefaultMessageSize", d);
}
// Caps the value at the stored maximum, or at 100 when none is stored. With a maximum of 300, 500
// is stored as 300 and 200 stays 200. The lock spans both steps, so the maximum cannot be changed
// through this object between reading it and writing. Lowering the maximum later does not adjust a
// size already stored.
void KrRegistry::SetMMSDefaultMessageSize(DWORD value) {
  QCriticalSectionLock lock(m_lock);
  DWORD largest = GetMMSMaxMessageSizeKb(100);
  WriteNumber(m_key, "MMSDefaultMessageSize", value < largest ? value : largest,
              "SetMMSDefaultMessageSize");
}
DWORD KrRegistry::GetMMSMaxMessageSizeKb(DWORD d) {
  return ReadNumberA(m_key, "MMSMaxMessageSizeKb", d);
}
void KrRegistry::SetMMSDefaultMaxSize(DWORD v) {
  WriteNumber(m_key, "MMSMaxMessageSizeKb", v, "SetMMSDefaultMaxSize");
}
DWORD KrRegistry::GetMMSDuration(DWORD d) {
  return ReadNumberA(m_key, "MMSPageDuration", d);
}
void KrRegistry::SetMMSDuration(DWORD v) {
  WriteNumber(m_key, "MMSPageDuration", v, "SetMMSDuration");
}
DWORD KrRegistry::GetMMSImageQuality(DWORD d) {
  return ReadNumberA(m_key, "MMSImageQuality", d);
}
void KrRegistry::SetMMSImageQuality(DWORD v) {
  // Values above 100 are stored as 100. The getter has no such limit, so a larger number written
  // to the registry by other means is returned unchanged.
  WriteNumber(m_key, "MMSImageQuality", v < 100 ? v : 100, "SetMMSImageQuality");
}
DWORD KrRegistry::GetMMSImageDimensionSelection(DWORD d) {
  return ReadNumberA(m_key, "MMSImageDimensionSelection", d);
}
void KrRegistry::SetMMSImageDimensionSelection(DWORD v) {
  WriteNumber(m_key, "MMSImageDimensionSelection", v, "SetMMSImageDimensionSelection");
}
DWORD KrRegistry::GetMMSImageCX(DWORD d) {
  return GetRegDWORD("MMSImageCX", d);
}
DWORD KrRegistry::GetMMSImageCY(DWORD d) {
  return GetRegDWORD("MMSImageCY", d);
}
DWORD KrRegistry::GetMMSEnableAdvanced(DWORD d) {
  return GetRegDWORD("MMSEnableAdvanced", d);
}
void KrRegistry::SetMMSEnableAdvanced(DWORD v) {
  SetRegDWORD("MMSEnableAdvanced", v);
}
DWORD KrRegistry::GetMMSDlgSimpleCX(DWORD d) {
  return GetRegDWORD("MMSDlgSimpleCX", d);
}
DWORD KrRegistry::GetMMSDlgSimpleCY(DWORD d) {
  return GetRegDWORD("MMSDlgSimpleCY", d);
}
DWORD KrRegistry::GetMMSDlgCX(DWORD d) {
  return GetRegDWORD("MMSDlgCX", d);
}
DWORD KrRegistry::GetMMSDlgCY(DWORD d) {
  return GetRegDWORD("MMSDlgCY", d);
}
bool KrRegistry::GetMMSShowCC(bool d) {
  return GetRegDWORD("MMSShowCC", d ? 1 : 0) != 0;
}
void KrRegistry::SetMMSShowCC(DWORD v) {
  SetRegDWORD("MMSShowCC", v);
}
bool KrRegistry::GetMMSShowBCC(bool d) {
  return GetRegDWORD("MMSShowBCC", d ? 1 : 0) != 0;
}
void KrRegistry::SetMMSShowBCC(DWORD v) {
  SetRegDWORD("MMSShowBCC", v);
}
bool KrRegistry::GetMMSShowOriginator(bool d) {
  return GetRegDWORD("MMSShowOriginator", d ? 1 : 0) != 0;
}
void KrRegistry::SetMMSShowOriginator(DWORD v) {
  SetRegDWORD("MMSShowOriginator", v);
}
bool KrRegistry::GetMMSEnableVideo(bool d) {
  return GetRegDWORD("MMSEnableVideo", d ? 1 : 0) != 0;
}

// Takes 0 for small, 1 for medium and 2 for large, while 3 means "use the stored choice". With
// selection 3 and a stored 2, the result is the large size, 480 by 640 unless other numbers are
// stored. A stored 3 is not looked up again but ends as medium.
void KrRegistry::GetMMSImageSize(DWORD selection, DWORD& width, DWORD& height) {
  QCriticalSectionLock lock(m_lock);
  if (selection == 3) selection = GetRegDWORD("MMSImageDimensionSelection", 100);
  // No stored choice (100) or a choice out of range: the medium size, as the engine does.
  if (selection > 2) selection = 1;
  switch (selection) {
    case 0:
      width = GetRegDWORD("MMSImageSmallCX", 128);
      height = GetRegDWORD("MMSImageSmallCY", 128);
      break;
    case 1:
      width = GetRegDWORD("MMSImageMediumCX", 200);
      height = GetRegDWORD("MMSImageMediumCY", 300);
      break;
    // Only 2 arrives here, because anything larger was turned into 1 above.
    default:
      width = GetRegDWORD("MMSImageLargeCX", 480);
      height = GetRegDWORD("MMSImageLargeCY", 640);
      break;
  }
}

std::string KrRegistry::GetMMSSupportedAudioExt(const std::string& d) {
  return ReadTextD(m_key, "MMSSupportedAudioExt", d);
}
std::string KrRegistry::GetMMSSupportedVideoExt(const std::string& d) {
  return ReadTextD(m_key, "MMSSupportedVideoExt", d);
}
bool KrRegistry::GetEnableMMS(bool d) {
  return ReadNumberA(m_key, "EnableMMS", d ? 1 : 0) != 0;
}

// ---- other values below the key --------------------------------------------------------------

bool KrRegistry::GetClientUpdateDisable(bool d) {
  // Only a stored 1 counts as true. The other flag getters accept any number but 0, so a stored 2
  // is false here and would be true there.
  return ReadNumberB(m_key, "ClientUpdateDisable", d ? 1 : 0) == 1;
}
void KrRegistry::SetClientUpdateDisable(bool v) {
  WriteNumber(m_key, "ClientUpdateDisable", v ? 1 : 0, "SetClientUpdateDisable");
}
bool KrRegistry::GetEnableReminder(bool d) {
  return ReadNumberA(m_key, "EnableReminder", d ? 1 : 0) != 0;
}
std::string KrRegistry::GetCampaignID() {
  return ReadTextM(m_key, "CampaignID", "");
}
DWORD KrRegistry::GetConvertToMsisdn(DWORD d) {
  return ReadNumberC(m_key, "ConvertToMsisdn", d);
}

// Takes the user's date first and the machine's only if that is missing or zero. When neither hive
// has one the result is zero, which callers have to read as "unknown".
KrFileTime KrRegistry::GetInstallDate() {
  QCriticalSectionLock lock(m_lock);
  KrFileTime result = ReadTime(HKEY_CURRENT_USER, m_key, "InstallDate", ZeroTime());
  if (result.IsEqual(ZeroTime())) {
    result = ReadTime(HKEY_LOCAL_MACHINE, m_key, "InstallDate", ZeroTime());
  }
  return result;
}

// The caller chooses the hive. Writing to HKEY_LOCAL_MACHINE usually needs administrator rights,
// and a refused write is dropped here, leaving the previous date in place.
void KrRegistry::SetInstallDate(HKEY hive) {
  try {
    WriteTimeNow(hive, m_key, "InstallDate", "SetInstallDate");
  } catch (const QException&) {
  }
}

// Unlike most text getters this one has no default: if the machine's hive cannot supply the value
// either, the exception reaches the caller. A user value that is empty is passed over in the same
// way as one that cannot be read.
std::string KrRegistry::GetInstallRoot() {
  QCriticalSectionLock lock(m_lock);
  std::string result;
  try {
    result = ReadText(HKEY_CURRENT_USER, m_key, "InstallRoot", nullptr);
  } catch (const QException&) {
    result.clear();
  }
  if (!result.empty()) return result;
  try {
    return ReadText(HKEY_LOCAL_MACHINE, m_key, "InstallRoot", nullptr);
  } catch (QException& failure) {
    AddCatchSiteInfo(failure, "GetInstallRoot", __LINE__);
    throw;
  }
}

KrFileTime KrRegistry::GetLastUsed() {
  return ReadTime(HKEY_CURRENT_USER, m_key, "LastUsed", ZeroTime());
}
// A failed write reaches the caller here, whereas SetInstallDate drops it.
void KrRegistry::SetLastUsed() {
  WriteTimeNow(HKEY_CURRENT_USER, m_key, "LastUsed", "SetLastUsed");
}

// Defines a getter and setter pair from one line. Name builds the method names and the name
// reported on failure, and Value is the registry name: KR_NUMBER_A(SplitUpType, "SplitUpType")
// gives GetSplitUpType and SetSplitUpType. The getter follows rule A over both hives while the
// setter writes the user's hive only, so a number once set hides the machine's unless it equals
// the sentinel.
#define KR_NUMBER_A(Name, Value)               \
  DWORD KrRegistry::Get##Name(DWORD d) {       \
    return ReadNumberA(m_key, Value, d);       \
  }                                            \
  void KrRegistry::Set##Name(DWORD v) {        \
    WriteNumber(m_key, Value, v, "Set" #Name); \
  }
// As above for flags: stored as 1 or 0, and any number other than 0 is read as true.
#define KR_BOOL_A(Name, Value)                         \
  bool KrRegistry::Get##Name(bool d) {                 \
    return ReadNumberA(m_key, Value, d ? 1 : 0) != 0;  \
  }                                                    \
  void KrRegistry::Set##Name(bool v) {                 \
    WriteNumber(m_key, Value, v ? 1 : 0, "Set" #Name); \
  }

KR_NUMBER_A(TruncationMode, "TruncationMode")
KR_BOOL_A(SplitUpInformation, "SplitUpInformation")
KR_NUMBER_A(SplitUpCharLimit, "SplitUpCharLimit")
KR_NUMBER_A(SplitUpType, "SplitUpType")
KR_NUMBER_A(ConcatMessageLength, "ConcatMessageLength")
KR_BOOL_A(NotifActivationWarning, "NotifActivationWarning")
KR_BOOL_A(StartupNotifStatus, "StartupNotifStatus")
KR_BOOL_A(NumberMessagesInformation, "NumberMessagesInformation")
KR_BOOL_A(ReminderActivationWarning, "ReminderActivationWarning")
KR_BOOL_A(FlashSMS, "FlashSMS")
KR_BOOL_A(DisplayEmailNotifFrom, "DisplayEmailNotifFrom")
KR_BOOL_A(TotalSMSCounter, "TotalSMSCounter")
KR_NUMBER_A(TotalSMSLimit, "TotalSMSLimit")
KR_NUMBER_A(RecipientLimit, "RecipientLimit")
KR_BOOL_A(ConfirmEmailAddress, "ConfirmEmailAddress")

std::string KrRegistry::GetAllowedRecipientPrefix() {
  return ReadTextD(m_key, "AllowedRecipientPrefix", "");
}
void KrRegistry::SetAllowedRecipientPrefix(const std::string& v) {
  WriteText(m_key, "AllowedRecipientPrefix", v, "SetAllowedRecipientPrefix");
}
bool KrRegistry::GetDisableRegister(bool d) {
  return ReadNumberA(m_key, "DisableRegister", d ? 1 : 0) != 0;
}
bool KrRegistry::GetDisableEmailAddress(bool d) {
  return ReadNumberA(m_key, "DisableEmailAddress", d ? 1 : 0) != 0;
}
std::string KrRegistry::GetDefaultReplyText() {
  return ReadTextE(m_key, "DefaultReplyText", "");
}
void KrRegistry::SetDefaultReplyText(const std::string& v) {
  WriteText(m_key, "DefaultReplyText", v, "SetDefaultReplyText");
}

// Without a stored choice, the result is derived from the default account: 0 if it has an Msisdn
// originator, otherwise 1 for a text originator, otherwise 2 for a reply originator. An account
// with both a text and a reply originator gives 1, so the order of the tests is the order of
// preference. An account name that fails the check yields empty texts and so ends at
// default_value.
DWORD KrRegistry::GetDefaultOriginator(DWORD default_value) {
  QCriticalSectionLock lock(m_lock);
  // kSentinel is passed as the default so that "nothing stored" can be told apart from a stored 0,
  // which is a real choice.
  DWORD result = ReadNumberA(m_key, "DefaultOriginator", kSentinel);
  if (result != kSentinel) return result;
  std::string account = GetDefaultAccountHandle();
  if (!GetAccountMsisdnOriginator(account).empty()) return 0;
  if (!GetAccountTextOriginator(account).empty()) return 1;
  if (!GetAccountReplyOriginator(account).empty()) return 2;
  return default_value;
}
void KrRegistry::SetDefaultOriginator(DWORD v) {
  WriteNumber(m_key, "DefaultOriginator", v, "SetDefaultOriginator");
}
bool KrRegistry::GetDeliveryNotification() {
  return ReadNumberA(m_key, "DeliveryNotification", 0) != 0;
}
void KrRegistry::SetDeliveryNotification(DWORD v) {
  WriteNumber(m_key, "DeliveryNotification", v, "SetDeliveryNotification");
}
std::string KrRegistry::GetLanguage(const std::string& d) {
  return ReadTextD(m_key, "Language", d);
}
// Here 2 is the sentinel, so a 2 in the user's hive sends the lookup on to the machine's hive, and
// a 2 found there is returned.
DWORD KrRegistry::GetOutlookVersion(DWORD d) {
  return ReadNumberA(m_key, "OutlookVersion", d, 2);
}
std::string KrRegistry::GetProductVersion(const std::string& d) {
  return ReadTextM(m_key, "Productversion", d);
}
std::string KrRegistry::GetOutboxEID() {
  return ReadTextE(m_key, "OutboxEID", "");
}
// A failed write is dropped, so the caller gets no sign that the old value is still stored.
// SetSentEID behaves the same way.
void KrRegistry::SetOutboxEID(const std::string& v) {
  try {
    WriteText(m_key, "OutboxEID", v, "SetOutboxEID");
  } catch (const QException&) {
  }
}
std::string KrRegistry::GetSentEID() {
  return ReadTextE(m_key, "SentEID", "");
}
void KrRegistry::SetSentEID(const std::string& v) {
  try {
    WriteText(m_key, "SentEID", v, "SetSentEID");
  } catch (const QException&) {
  }
}

// ---- accounts ---------------------------------------------------------------------------------

bool KrRegistry::GetFirstAccountQuery(bool d) {
  return ReadNumberB(Path("\\Accounts"), "FirstAccountQuery", d ? 1 : 0) != 0;
}
void KrRegistry::SetFirstAccountQuery(bool v) {
  WriteNumber(Path("\\Accounts"), "FirstAccountQuery", v ? 1 : 0, "SetFirstAccountQuery");
}
std::string KrRegistry::GetDefaultAccountHandle() {
  return ReadTextE(Path("\\Accounts"), "DefaultAccount", "");
}
void KrRegistry::SetDefaultAccountHandle(const std::string& v) {
  // The stored name becomes a key name at every account access: refuse what cannot be one.
  if (!v.empty()) CheckAccount(v, "SetDefaultAccountHandle");
  WriteText(Path("\\Accounts"), "DefaultAccount", v, "SetDefaultAccountHandle");
}

// The default is reduced to 0 or 1, so a d of 5 gives 1, but a stored number comes back unreduced.
// Rule A applies, so the machine's hive can supply this value, unlike the account values defined
// by the macros below.
DWORD KrRegistry::GetServerCapability(const std::string& account, DWORD d) {
  DWORD fallback = d != 0 ? 1 : 0;
  if (!KrIsValidAccountName(account)) return fallback;
  return ReadNumberA(AccountPath(account), "ServerCapability", fallback);
}
void KrRegistry::SetServerCapability(const std::string& account, DWORD v) {
  CheckAccount(account, "SetServerCapability");
  WriteNumber(AccountPath(account), "ServerCapability", v, "SetServerCapability");
}

// Getter and setter for a text of one account, in the user's hive only. With an invalid account
// name the getter returns an empty text and the setter throws before it touches the registry.
#define KR_ACCOUNT_TEXT(Name, Value)                                             \
  std::string KrRegistry::Get##Name(const std::string& account) {                \
    if (!KrIsValidAccountName(account)) return std::string();                    \
    return ReadTextE(AccountPath(account), Value, "");                           \
  }                                                                              \
  void KrRegistry::Set##Name(const std::string& account, const std::string& v) { \
    CheckAccount(account, "Set" #Name);                                          \
    WriteText(AccountPath(account), Value, v, "Set" #Name);                      \
  }
// The number version: the caller's default takes the place of the empty text, both for an invalid
// account name and for a value that cannot be read.
#define KR_ACCOUNT_NUMBER(Name, Value)                               \
  DWORD KrRegistry::Get##Name(const std::string& account, DWORD d) { \
    if (!KrIsValidAccountName(account)) return d;                    \
    return ReadNumberB(AccountPath(account), Value, d);              \
  }                                                                  \
  void KrRegistry::Set##Name(const std::string& account, DWORD v) {  \
    CheckAccount(account, "Set" #Name);                              \
    WriteNumber(AccountPath(account), Value, v, "Set" #Name);        \
  }

KR_ACCOUNT_TEXT(AccountMsisdnOriginator, "MsisdnOriginator")
KR_ACCOUNT_TEXT(AccountTextOriginator, "TextOriginator")
KR_ACCOUNT_TEXT(AccountReplyOriginator, "ReplyOriginator")
KR_ACCOUNT_TEXT(AccountType, "AccountType")
KR_ACCOUNT_TEXT(AccountMSISDN, "MSISDN")
KR_ACCOUNT_TEXT(AccountGroupId, "GroupId")
KR_ACCOUNT_TEXT(AccountUserName, "UserName")
KR_ACCOUNT_TEXT(AccountUserEmail, "UserEmail")
KR_ACCOUNT_TEXT(AccountReplyEmailSenderDomain, "ReplyEmailSenderDomain")
KR_ACCOUNT_TEXT(AccountReplyType, "ReplyType")
KR_ACCOUNT_TEXT(AccountPrepaidBalance, "PrepaidBalance")
KR_ACCOUNT_TEXT(AccountMsgsTotal, "MessagesTotal")
KR_ACCOUNT_TEXT(AccountMsgsPeriod, "MessagesPeriod")
KR_ACCOUNT_TEXT(AccountPeriod, "Period")
KR_ACCOUNT_NUMBER(AccountMessageLength, "MessageLength")
KR_ACCOUNT_NUMBER(AccountAllowOriginator, "AllowOriginator")
KR_ACCOUNT_NUMBER(AccountAllowMsisdnOriginator, "AllowMsisdnOriginator")
KR_ACCOUNT_NUMBER(AccountAllowSignup, "AllowSignup")

DWORD KrRegistry::GetAccountAllowedToSend(const std::string& account, DWORD d) {
  if (!KrIsValidAccountName(account)) return d;
  QCriticalSectionLock lock(m_lock);
  std::string path = AccountPath(account);
  // The text form is tried only if reading the number throws. The lock is held over both attempts,
  // so they see the same state of this object.
  try {
    return ReadNumber(HKEY_CURRENT_USER, path, "AllowedToSend", &d);
  } catch (const QException&) {
  }
  // Stored as text by some writers: read the text and convert it as atoi does.
  std::string fallback = std::to_string(static_cast<int>(d));
  std::string text = ReadTextE(path, "AllowedToSend", fallback);
  // A stored text that does not start with a number gives 0, not the default d.
  return static_cast<DWORD>(std::atoi(text.c_str()));
}
void KrRegistry::SetAccountAllowedToSend(const std::string& account, DWORD v) {
  CheckAccount(account, "SetAccountAllowedToSend");
  WriteNumber(AccountPath(account), "AllowedToSend", v, "SetAccountAllowedToSend");
}

// ---- notifications, alerts, templates --------------------------------------------------------

std::string KrRegistry::GetNotificationNumber(const std::string& d) {
  return ReadTextE(Path("\\Notifications"), "NotificationNumber", d);
}
void KrRegistry::SetNotificationNumber(const std::string& v) {
  WriteText(Path("\\Notifications"), "NotificationNumber", v, "SetNotificationNumber");
}
// The default is the current time, so before the first check is recorded the mailbox counts as
// checked just now and not as never checked.
KrFileTime KrRegistry::GetLastTimeCheckedEmail() {
  return ReadTime(HKEY_CURRENT_USER, Path("\\Notifications"), "LastTimeCheckedEmail",
                  KrFileTime::Now());
}
void KrRegistry::SetLastTimeCheckedEmail() {
  WriteTimeNow(HKEY_CURRENT_USER, Path("\\Notifications"), "LastTimeCheckedEmail",
               "SetLastTimeCheckedEmail");
}
bool KrRegistry::GetEnableNotifications(bool d) {
  // Rule M: the machine's hive alone switches this on or off, whatever the user's hive holds.
  return ReadNumberM(Path("\\Notifications"), "EnableNotifications", d ? 1 : 0) != 0;
}
DWORD KrRegistry::GetHowOftenCheckInbox(DWORD d) {
  DWORD value = ReadNumberB(Path("\\Notifications"), "HowOftenCheckInbox", d);
  // The lower limit is applied when reading, and to the default as well: a stored 5000 gives
  // 60000, while 90000 stays 90000. The setter stores what it is given, so the registry may hold a
  // smaller number than the one returned here.
  return value < 60000 ? 60000 : value;
}
void KrRegistry::SetHowOftenCheckInbox(DWORD v) {
  WriteNumber(Path("\\Notifications"), "HowOftenCheckInbox", v, "SetHowOftenCheckInbox");
}

// Rule is a letter pasted onto ReadNumber, so A becomes ReadNumberA and also consults the
// machine's hive, while B stays with the user's. Sub needs its leading backslash because it goes
// through Path.
#define KR_SUB_BOOL(Name, Sub, Value, Rule)                    \
  bool KrRegistry::Get##Name(bool d) {                         \
    return ReadNumber##Rule(Path(Sub), Value, d ? 1 : 0) != 0; \
  }                                                            \
  void KrRegistry::Set##Name(bool v) {                         \
    WriteNumber(Path(Sub), Value, v ? 1 : 0, "Set" #Name);     \
  }
#define KR_SUB_NUMBER(Name, Sub, Value, Rule)      \
  DWORD KrRegistry::Get##Name(DWORD d) {           \
    return ReadNumber##Rule(Path(Sub), Value, d);  \
  }                                                \
  void KrRegistry::Set##Name(DWORD v) {            \
    WriteNumber(Path(Sub), Value, v, "Set" #Name); \
  }

// The value name SmsReminder occurs under both the Appointment and the SmsNotification key. The
// key keeps the two settings apart, so a change to either subkey must not make them meet.
KR_SUB_BOOL(FirstSmsReminderCreation, "\\Notifications\\Appointment", "FirstSmsReminder", A)
KR_SUB_BOOL(SmsReminderActivation, "\\Notifications\\Appointment", "SmsReminder", A)
KR_SUB_BOOL(SmsReminderDefaultBehaviour, "\\Notifications\\Appointment", "SmsReminderDefault", A)
KR_SUB_NUMBER(SmsNotificationType, "\\Notifications\\SmsNotification", "SmsReminder", A)
KR_SUB_NUMBER(SmsNotificationContactsCount, "\\Notifications\\SmsNotification",
              "NotifContactsCount", B)
KR_SUB_BOOL(AlertUsageReminder, "\\Alerts", "UsageReminder", A)
KR_SUB_BOOL(SmsUseReplySignature, "\\Templates\\SmsSignature", "UseReplySignature", B)
KR_SUB_BOOL(SmsUseSignature, "\\Templates\\SmsSignature", "UseSignature", B)
KR_SUB_NUMBER(SmsTemplatesCount, "\\Templates\\SmsTemplate", "TemplatesCount", B)

std::string KrRegistry::GetSmsSignature() {
  return ReadTextE(Path("\\Templates\\SmsSignature"), "Signature", "");
}
void KrRegistry::SetSmsSignature(const std::string& v) {
  WriteText(Path("\\Templates\\SmsSignature"), "Signature", v, "SetSmsSignature");
}
// Entries are numbered values next to their count, so index 0 reads NotifContact0. A missing entry
// gives an empty text.
std::string KrRegistry::GetSmsNotificationContact(DWORD index) {
  std::string name = "NotifContact" + std::to_string(index);
  return ReadTextE(Path("\\Notifications\\SmsNotification"), name.c_str(), "");
}
// Writes the entry only. The caller has to keep NotifContactsCount in step, because clearing the
// list goes by that number; the templates work the same way.
void KrRegistry::SetSmsNotificationContact(const std::string& v, DWORD index) {
  std::string name = "NotifContact" + std::to_string(index);
  WriteText(Path("\\Notifications\\SmsNotification"), name.c_str(), v, "SetSmsNotificationContact");
}
std::string KrRegistry::GetSmsTemplate(DWORD index) {
  std::string name = "Template" + std::to_string(index);
  return ReadTextE(Path("\\Templates\\SmsTemplate"), name.c_str(), "");
}
void KrRegistry::SetSmsTemplate(const std::string& v, DWORD index) {
  std::string name = "Template" + std::to_string(index);
  WriteText(Path("\\Templates\\SmsTemplate"), name.c_str(), v, "SetSmsTemplate");
}

// Deletes the entries numbered from 0 up to the stored count: with a count of 3 it removes
// NotifContact0, NotifContact1 and NotifContact2. It has to run while the count still describes
// the old list, since after the count is set to 0 no entry would be deleted.
void KrRegistry::ClearList(const char* subkey, const char* count_name, const char* entry_prefix,
                           const char* operation, Where where) {
  std::string path = Path(subkey);
  // Read before entering Guarded, because this call opens and closes the shared handle itself and
  // would close the key that the loop works on.
  DWORD count = ReadNumberB(path, count_name, 0);
  Guarded(operation, static_cast<int>(where.line()), [&] {
    m_reg.OpenKey(HKEY_CURRENT_USER, path.c_str(), kWriteAccess);
    for (DWORD i = 0; i < count; ++i) {
      m_reg.DeleteValue((entry_prefix + std::to_string(i)).c_str());
    }
  });
}
void KrRegistry::ClearSmsNotificationContacts() {
  ClearList("\\Notifications\\SmsNotification", "NotifContactsCount", "NotifContact",
            "ClearSmsNotificationContacts");
}
void KrRegistry::ClearSmsTemplates() {
  ClearList("\\Templates\\SmsTemplate", "TemplatesCount", "Template", "ClearSmsTemplates");
}

// ---- placements -------------------------------------------------------------------------------

KrWindowPosition KrRegistry::GetWindowPosition(const std::string& name) {
  KrWindowPosition position(0, 0, 0, 0);
  ReadBinary(Path("\\Positions"), name.c_str(), position.GetData(), position.GetDataSize(),
             "GetWindowPosition");
  return position;
}
void KrRegistry::SetWindowPosition(const std::string& name, const KrWindowPosition& position) {
  try {
    WriteBinary(HKEY_CURRENT_USER, Path("\\Positions"), name.c_str(), position.GetData(),
                position.GetDataSize(), "SetWindowPosition");
  } catch (const QException&) {
  }
}
// Texts and binary placements share the Positions key, so a name can hold only one of the two:
// writing a text under a window's name replaces its placement.
std::string KrRegistry::GetPositionText(const std::string& name, const std::string& d) {
  return ReadTextE(Path("\\Positions"), name.c_str(), d);
}
void KrRegistry::SetPositionText(const std::string& name, const std::string& v) {
  try {
    WriteText(Path("\\Positions"), name.c_str(), v, "SetPositionText");
  } catch (const QException&) {
  }
}

namespace {
// The array reference fixes the length at four, so an array of another size does not compile. The
// order must match the one in which the setters fill their arrays.
void ReadFour(const int32_t (&values)[4], int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
  a = values[0];
  b = values[1];
  c = values[2];
  d = values[3];
}
}  // namespace

void KrRegistry::GetCommandBarPosition(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
  // Reading into a local array first means the caller's four variables keep their old values if
  // the read throws.
  int32_t values[4] = {0, 0, 0, 0};
  ReadBinary(Path("\\Positions"), "CommandBar", values, sizeof(values), "GetCommandBarPosition");
  ReadFour(values, a, b, c, d);
}
void KrRegistry::SetCommandBarPosition(int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t values[4] = {a, b, c, d};
  try {
    WriteBinary(HKEY_CURRENT_USER, Path("\\Positions"), "CommandBar", values, sizeof(values),
                "SetCommandBarPosition");
  } catch (const QException&) {
  }
}
void KrRegistry::GetAppointmentCmdBarPos(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
  int32_t values[4] = {0, 0, 0, 0};
  ReadBinary(Path("\\Positions"), "AppointmentCmdBar", values, sizeof(values),
             "GetAppointmentCmdBarPos");
  ReadFour(values, a, b, c, d);
}
// Writes the four numbers as one value, so they are replaced together. A failure is dropped, and
// the old placement stays stored.
void KrRegistry::SetAppointmentCmdBarPos(int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t values[4] = {a, b, c, d};
  try {
    WriteBinary(HKEY_CURRENT_USER, Path("\\Positions"), "AppointmentCmdBar", values, sizeof(values),
                "SetAppointmentCmdBarPos");
  } catch (const QException&) {
  }
}

// ---- diagnostics, core, address book ---------------------------------------------------------

std::string KrRegistry::GetLogDirectory() {
  // Ask for the length first, so a temporary folder of any length fits.
  DWORD needed = GetTempPathA(0, nullptr);
  if (needed == 0) return "c:\\";
  std::string path(needed + 1, '\0');
  DWORD length = GetTempPathA(static_cast<DWORD>(path.size()), path.data());
  // On success the length excludes the terminating zero, while a result as large as the buffer or
  // larger means the path did not fit, which can happen if the setting changed between the two
  // calls.
  if (length == 0 || length >= path.size()) return "c:\\";
  // Cuts off the unused zero bytes of the buffer; otherwise the folder name would be added behind
  // them and C functions would stop reading before it.
  path.resize(length);
  if (!path.empty() && path.back() != '/') path += '/';
  path += "Korvanta/";
  CreateDirectoryA(path.c_str(), nullptr);  // an existing folder is fine
  return path;
}

DWORD KrRegistry::GetLogLevel(DWORD d) {
  // With 10 as the sentinel, a user level of 10 gives way to the machine's level. GetUSType uses
  // the same number in the same way.
  return ReadNumberA(Path("\\Debug"), "LogLevel", d, 10);
}
std::string KrRegistry::GetLogNames() {
  return ReadTextD(Path("\\Debug"), "LogNames", "");
}
DWORD KrRegistry::GetUSType(DWORD d) {
  return ReadNumberA(Path("\\Core"), "USType", d, 10);
}
std::string KrRegistry::GetValidNumber(const std::string& d) {
  // Rule C: an empty number in the user's hive is a valid answer and hides the machine's.
  return ReadTextC(Path("\\AddressBook"), "ValidNumber", d);
}
DWORD KrRegistry::GetCacheContacts(DWORD d) {
  return ReadNumberC(Path("\\AddressBook"), "CacheContacts", d);
}
DWORD KrRegistry::GetChunkSize(DWORD d) {
  return ReadNumberC(Path("\\AddressBook"), "ChunkSize", d);
}
