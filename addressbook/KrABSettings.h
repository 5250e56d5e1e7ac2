// The address book's own settings: the values only the address book reads, under the product
// key's "\AddressBook" subkey (OutlookVer directly under the product key). Reads take HKCU, then
// HKLM, then the caller's default; the write goes to HKCU. Callable from any thread.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace KrSettings {

// Rows the trawler asks of a contents table at a time.
DWORD GetChunkSize(DWORD default_value = 255);
// 0 makes the trawler sort each contents table by display name before reading it.
DWORD GetSortDisabled(DWORD default_value = 1);
// 1 shows the viewer's progress bar.
DWORD GetShowProgress(DWORD default_value = 0);
// Entry id (hexadecimal) of the folder the viewer showed last.
std::string GetDefaultFolderEID(const std::string& default_value = std::string());
bool SetDefaultFolderEID(const std::string& value);
// The mail client's version: 9, 10 or 11 choose the walk over the address-book hierarchy.
DWORD GetOutlookVer(DWORD default_value = 9);

}  // namespace KrSettings
