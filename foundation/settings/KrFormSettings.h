// The form server's own settings accessors (sending limits, message counter, MMS sizes, the MMS
// fields shown per account, signature switches, the phone-number types offered, window
// positions, its temporary folder), beside the engine's KrSettings functions it builds with.
// Stateless: every call opens, reads or writes and closes the key.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "foundation/settings/KrSettings.h"
#include "platform/base/errors.h"

namespace KrSettings {

// Raised for an argument outside what an accessor accepts; carries E_INVALIDARG, the result a
// COM-facing caller hands on.
class InvalidArgument : public std::invalid_argument {
 public:
  explicit InvalidArgument(const char* what) : std::invalid_argument(what) {}
  HRESULT GetResult() const { return E_INVALIDARG; }
};

// The flags of the phone-number types (1 Mobile ... 6 Business 2) offered when none are stored.
inline constexpr const char* kDefaultValidNumber = "11111110000000000000";

DWORD GetTotalSMSCounter();
DWORD GetFlashSMS();
DWORD GetDeliveryNotification(DWORD default_value);
DWORD GetTotalSMSLimit();
DWORD GetTotalSMSRecipientLimit();
DWORD GetTotalMMSRecipientLimit();
DWORD GetConcatMessageLength();
DWORD GetRecipientLimit(DWORD default_value);
std::string GetAllowedRecipientPrefix();
DWORD GetSplitUpInformation(DWORD default_value);
DWORD GetNumberMessagesInformation(DWORD default_value);
DWORD GetMMSImageCX(DWORD default_value);
DWORD GetMMSImageCY(DWORD default_value);
DWORD GetMMSDlgCX(DWORD default_value);
DWORD GetMMSDlgCY(DWORD default_value);
DWORD GetMMSDlgSimpleCX(DWORD default_value);
DWORD GetMMSDlgSimpleCY(DWORD default_value);
std::string GetMMSSupportedAudioExt();
std::string GetMMSSupportedVideoExt();
bool GetMMSEnableVideo();
DWORD GetUseSignature(DWORD default_value);
DWORD GetUseReplySignature(DWORD default_value);
std::string GetValidNumber(const std::string& default_value);
DWORD GetAllowMsIsdnOriginator();
DWORD GetAllowOriginator();
// Per account: each account keeps its own composer layout.
bool GetMMSEnableAdvanced();
bool SetMMSEnableAdvanced(DWORD value);
bool GetMMSShowCC();
bool SetMMSShowCC(DWORD value);
bool GetMMSShowBCC();
bool SetMMSShowBCC(DWORD value);
bool GetMMSShowOriginator();
bool SetMMSShowOriginator(DWORD value);

std::string GetPositionsKey();
// The user's private temporary folder with "Korvanta/" (created when missing); "" without one.
std::string GetTempFolder();
// Whether the "ValidNumber" flag at the position is "1". A position beyond the stored text counts
// as not offered; a negative one raises E_INVALIDARG (InvalidArgument).
bool IsValidNumberType(int position);
// How many of the positions 1 to 19 are offered.
DWORD CountValidNumberTypes();
std::string GetPositionValue(const std::string& name, const std::string& default_value);
bool SetPositionValue(const std::string& name, const std::string& value);

// The fields of a stored position "left,top,height,width," in order; true when all four exist.
// Fields are stored into the position as they are read.
template <typename Position>
bool GetWindowPosition(const std::string& name, Position& position) {
  std::string rest = GetPositionValue(name, "");
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      size_t comma = rest.find(',');
      if (comma == std::string::npos) return false;
      rest.erase(0, comma + 1);
      if (rest.empty()) return false;
    }
    int value = std::atoi(rest.c_str());
    switch (field) {
      case 0:
        position.SetLeft(value);
        break;
      case 1:
        position.SetTop(value);
        break;
      case 2:
        position.SetHeight(value);
        break;
      default:
        position.SetWidth(value);
        break;
    }
  }
  return true;
}

// Writes "left,top,height,width," (height before width).
template <typename Position>
bool SetWindowPosition(const Position& position, const std::string& name) {
  return SetPositionValue(name, std::to_string(position.GetLeft()) + "," +
                                    std::to_string(position.GetTop()) + "," +
                                    std::to_string(position.GetHeight()) + "," +
                                    std::to_string(position.GetWidth()) + ",");
}

}  // namespace KrSettings
