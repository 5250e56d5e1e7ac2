/*
 * Reads and writes the form server's own settings through accessors that each name the registry
 * key they work under: root, signature, address book, account or add-in. Macros from the accessors
 * header generate most of them. IsValidNumberType reads the stored flags afresh and
 * CountValidNumberTypes adds up its answers, while the window-position templates in the header go
 * through GetPositionValue and SetPositionValue.
 */
#include "foundation/settings/KrFormSettings.h"

#include "foundation/settings/KrSettingsAccessors.h"
#include "platform/base/file_ops.h"
#include "platform/base/special_folders.h"

namespace KrSettings {

// The _GET forms fix their default here; the _GET_OR forms take it from the caller, matching the
// header's default_value parameters.
KR_SETTINGS_DWORD_GET(GetRootKey, TotalSMSCounter, 0)
KR_SETTINGS_DWORD_GET(GetRootKey, FlashSMS, 0)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, DeliveryNotification)
KR_SETTINGS_DWORD_GET(GetRootKey, TotalSMSLimit, 0)
KR_SETTINGS_DWORD_GET(GetRootKey, TotalSMSRecipientLimit, 0)
KR_SETTINGS_DWORD_GET(GetRootKey, TotalMMSRecipientLimit, 0)
KR_SETTINGS_DWORD_GET(GetRootKey, ConcatMessageLength, 153)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, RecipientLimit)
KR_SETTINGS_TEXT_GET(GetRootKey, AllowedRecipientPrefix, "")
KR_SETTINGS_DWORD_GET_OR(GetRootKey, SplitUpInformation)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, NumberMessagesInformation)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, MMSImageCX)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, MMSImageCY)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, MMSDlgCX)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, MMSDlgCY)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, MMSDlgSimpleCX)
KR_SETTINGS_DWORD_GET_OR(GetRootKey, MMSDlgSimpleCY)
KR_SETTINGS_TEXT_GET(GetRootKey, MMSSupportedAudioExt, "mid;amr;wav")
KR_SETTINGS_TEXT_GET(GetRootKey, MMSSupportedVideoExt, "3gp")
bool GetMMSEnableVideo() {
  return ReadDword(0, GetRootKey(), "MMSEnableVideo") != 0;
}
KR_SETTINGS_DWORD_GET_OR(GetSignatureKey, UseSignature)
KR_SETTINGS_DWORD_GET_OR(GetSignatureKey, UseReplySignature)
KR_SETTINGS_TEXT_GET_OR(GetAddressBookKey, ValidNumber)
KR_SETTINGS_DWORD_GET(GetAccountKey, AllowMsIsdnOriginator, 0)
KR_SETTINGS_DWORD_GET(GetAccountKey, AllowOriginator, 0)

#define KR_ACCOUNT_SWITCH(Name)                       \
  bool Get##Name() {                                  \
    return ReadDword(0, GetAccountKey(), #Name) != 0; \
  }                                                   \
  KR_SETTINGS_DWORD_SET(GetAccountKey, Name)
KR_ACCOUNT_SWITCH(MMSEnableAdvanced)
KR_ACCOUNT_SWITCH(MMSShowCC)
KR_ACCOUNT_SWITCH(MMSShowBCC)
KR_ACCOUNT_SWITCH(MMSShowOriginator)
#undef KR_ACCOUNT_SWITCH

std::string GetPositionsKey() {
  return GetAddinKey() + "\\Positions";
}

std::string GetTempFolder() {
  // Ask for the length first: a temporary folder of any length fits. Without a private temporary
  // folder there is no place for the logs: "" (a fixed fall-back would put them somewhere shared,
  // or relative to wherever the program runs).
  DWORD needed = GetTempPathA(0, nullptr);
  if (needed == 0) return "";
  std::string path(needed + 1, '\0');
  DWORD length = GetTempPathA(static_cast<DWORD>(path.size()), path.data());
  // On success the length excludes the null and is smaller than the buffer. A value at or above
  // its size means the folder's path grew since the first call and nothing usable was written.
  if (length == 0 || length >= path.size()) return "";
  path.resize(length);
  // A separator is needed before the folder name is appended; back() is valid because length is
  // not 0.
  if (path.back() != '/') path += '/';
  path += "Korvanta/";
  CreateDirectoryA(path.c_str(), nullptr);  // an existing folder is fine
  return path;
}

bool IsValidNumberType(int position) {
  // Checked before the cast below, which would turn -1 into a huge position and report it as
  // merely not offered.
  if (position < 0) throw InvalidArgument("IsValidNumberType: negative position");
  std::string flags = GetValidNumber(kDefaultValidNumber);
  // A stored text shorter than the positions asked for: the missing types are not offered.
  if (static_cast<size_t>(position) >= flags.size()) return false;
  return flags[static_cast<size_t>(position)] == '1';
}

// Position 0 is left out: the default flags start with seven ones, at positions 0 to 6, so the
// count is 6.
DWORD CountValidNumberTypes() {
  DWORD count = 0;
  for (int position = 1; position <= 19; ++position) {
    if (IsValidNumberType(position)) ++count;
  }
  return count;
}

std::string GetPositionValue(const std::string& name, const std::string& d) {
  return ReadString(d, GetPositionsKey(), name.c_str());
}

bool SetPositionValue(const std::string& name, const std::string& value) {
  return WriteString(value, GetPositionsKey(), name.c_str());
}

}  // namespace KrSettings
