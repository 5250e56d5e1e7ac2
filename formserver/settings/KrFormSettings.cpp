/*
 * Gives the form server typed access to its stored settings, with each getter naming the key, the
 * value and the fallback in one place. The general values come from the root key, others from the
 * signature, address book, account and positions keys. Nothing is cached here, so each call reads
 * again and a caller that needs one consistent value should keep it. The functions at the end
 * build on these reads: they derive the temporary folder and interpret the stored text of number
 * types.
 */
#include "formserver/settings/KrFormSettings.h"

#include <stdexcept>

#include "platform/base/file_ops.h"
#include "platform/base/special_folders.h"

namespace KrSettings {

DWORD GetTotalSMSCounter() {
  return ReadDword(0, GetRootKey(), "TotalSMSCounter");
}
DWORD GetFlashSMS() {
  return ReadDword(0, GetRootKey(), "FlashSMS");
}
// The parameter is the fallback handed to the read. Getters that take one leave the default to the
// caller, so two callers can see different results for the same missing value.
DWORD GetDeliveryNotification(DWORD d) {
  return ReadDword(d, GetRootKey(), "DeliveryNotification");
}
DWORD GetTotalSMSLimit() {
  return ReadDword(0, GetRootKey(), "TotalSMSLimit");
}
DWORD GetTotalSMSRecipientLimit() {
  return ReadDword(0, GetRootKey(), "TotalSMSRecipientLimit");
}
DWORD GetTotalMMSRecipientLimit() {
  return ReadDword(0, GetRootKey(), "TotalMMSRecipientLimit");
}
// The only number in these getters with a built-in fallback other than 0.
DWORD GetConcatMessageLength() {
  return ReadDword(153, GetRootKey(), "ConcatMessageLength");
}
DWORD GetRecipientLimit(DWORD d) {
  return ReadDword(d, GetRootKey(), "RecipientLimit");
}
std::string GetAllowedRecipientPrefix() {
  return ReadString("", GetRootKey(), "AllowedRecipientPrefix");
}
DWORD GetSplitUpInformation(DWORD d) {
  return ReadDword(d, GetRootKey(), "SplitUpInformation");
}
DWORD GetNumberMessagesInformation(DWORD d) {
  return ReadDword(d, GetRootKey(), "NumberMessagesInformation");
}
DWORD GetMMSImageCX(DWORD d) {
  return ReadDword(d, GetRootKey(), "MMSImageCX");
}
DWORD GetMMSImageCY(DWORD d) {
  return ReadDword(d, GetRootKey(), "MMSImageCY");
}
DWORD GetMMSDlgCX(DWORD d) {
  return ReadDword(d, GetRootKey(), "MMSDlgCX");
}
DWORD GetMMSDlgCY(DWORD d) {
  return ReadDword(d, GetRootKey(), "MMSDlgCY");
}
DWORD GetMMSDlgSimpleCX(DWORD d) {
  return ReadDword(d, GetRootKey(), "MMSDlgSimpleCX");
}
DWORD GetMMSDlgSimpleCY(DWORD d) {
  return ReadDword(d, GetRootKey(), "MMSDlgSimpleCY");
}
// Extensions are listed without dots and separated by semicolons.
std::string GetMMSSupportedAudioExt() {
  return ReadString("mid;amr;wav", GetRootKey(), "MMSSupportedAudioExt");
}
std::string GetMMSSupportedVideoExt() {
  return ReadString("3gp", GetRootKey(), "MMSSupportedVideoExt");
}
bool GetMMSEnableVideo() {
  return ReadDword(0, GetRootKey(), "MMSEnableVideo") != 0;
}
DWORD GetUseSignature(DWORD d) {
  return ReadDword(d, GetSignatureKey(), "UseSignature");
}
DWORD GetUseReplySignature(DWORD d) {
  return ReadDword(d, GetSignatureKey(), "UseReplySignature");
}
std::string GetValidNumber(const std::string& d) {
  return ReadString(d, GetAddressBookKey(), "ValidNumber");
}
DWORD GetAllowMsIsdnOriginator() {
  return ReadDword(0, GetAccountKey(), "AllowMsIsdnOriginator");
}
DWORD GetAllowOriginator() {
  return ReadDword(0, GetAccountKey(), "AllowOriginator");
}

// Makes a getter and a setter from one name, so both use the same value: MMSShowCC gives
// GetMMSShowCC and SetMMSShowCC on "MMSShowCC". The setter stores the number unchanged, and the
// getter turns whatever is not 0 into true.
#define KR_ACCOUNT_SWITCH(Name)                       \
  bool Get##Name() {                                  \
    return ReadDword(0, GetAccountKey(), #Name) != 0; \
  }                                                   \
  bool Set##Name(DWORD value) {                       \
    return WriteDword(value, GetAccountKey(), #Name); \
  }
KR_ACCOUNT_SWITCH(MMSEnableAdvanced)
KR_ACCOUNT_SWITCH(MMSShowCC)
KR_ACCOUNT_SWITCH(MMSShowBCC)
KR_ACCOUNT_SWITCH(MMSShowOriginator)
#undef KR_ACCOUNT_SWITCH

std::string GetPositionsKey() {
  return GetAddinKey() + "\\Positions";
}

// The result ends with a separator, so a file name can be appended directly, except that the
// fallback is the drive's root without a subfolder.
std::string GetTempFolder() {
  // Ask for the length first: a temporary folder of any length fits.
  DWORD needed = GetTempPathA(0, nullptr);
  if (needed == 0) return "c:\\";
  std::string path(needed + 1, '\0');
  DWORD length = GetTempPathA(static_cast<DWORD>(path.size()), path.data());
  // On success the length leaves out the terminating zero: for "/tmp/" the first call gives 6, the
  // buffer is 7 and this call gives 5. A length that reaches the buffer size means the path grew
  // between the two calls.
  if (length == 0 || length >= path.size()) return "c:\\";
  path.resize(length);
  if (path.back() != '/') path += '/';
  path += "Korvanta/";
  CreateDirectoryA(path.c_str(), nullptr);  // an existing folder is fine
  return path;
}

// The position is a zero-based index into a text of flags. With "0110", positions 1 and 2 are
// valid, 3 is not, and 4 lies past the end and is not either.
bool IsValidNumberType(int position) {
  // Checked before the casts below, which would turn a negative number into a huge index.
  if (position < 0) throw std::invalid_argument("IsValidNumberType: negative position");
  std::string flags = GetValidNumber(kDefaultValidNumber);
  // A stored text shorter than the positions asked for: the missing types are not offered.
  if (static_cast<size_t>(position) >= flags.size()) return false;
  return flags[static_cast<size_t>(position)] == '1';
}

DWORD CountValidNumberTypes() {
  DWORD count = 0;
  // Position 0 is left out of the count: the flags "1101" give 2, for positions 1 and 3. Each step
  // reads the setting again.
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
