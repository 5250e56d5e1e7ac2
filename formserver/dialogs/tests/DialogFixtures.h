// Fixtures of the form server's dialogs, for their tests and the probe program: an install root
// with the shipped data files and pictures, language texts changed in place, and Outlook items
// whose recipients carry status lists (named properties 0x8012 and 0x8014).
#pragma once

#include <string>
#include <vector>

#include "platform/mapi/mapi.h"

namespace dialog_fixtures {

inline constexpr const char* kProductKey = "Software\\Korvanta\\OutlookAddin\\2.0";

// Fills <root> with the data files and the pictures' "Icons" folder, points the product's
// "InstallRoot" at it and registers the controls the dialogs use. False when a copy failed.
bool PrepareInstallRoot(const std::string& root, const std::string& dataDir,
                        const std::string& picturesDir);
// Sets (or adds) a text of the install root's language file.
bool SetLanguageText(const std::string& root, const std::string& key, const std::string& value);

// One recipient of a status item.
struct StatusRecipient {
  std::string msisdn;
  std::string name;
  std::string statusText;   // 0x8012 entry; empty: none
  std::string statusLabel;  // 0x8014 entry
};
// An SMS item in the folder with the recipients' number, name and status lists, the message
// status (0x8100) and the send time as its submit time; saved. S_OK with the item.
HRESULT AddStatusItem(IMAPIFolder* folder, const std::vector<StatusRecipient>& recipients,
                      LONG status, const FILETIME& sendTime, IMessage** item);

}  // namespace dialog_fixtures
