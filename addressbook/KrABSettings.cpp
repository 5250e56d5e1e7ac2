/*
 * Defines the address-book settings accessors by macro: a line pairs a key getter with a value
 * name, and OutlookVer alone uses GetAddinKey.
 */
#include "addressbook/KrABSettings.h"

#include "foundation/settings/KrSettingsAccessors.h"

namespace KrSettings {

KR_SETTINGS_DWORD_GET_OR(GetAddressBookKey, ChunkSize)
KR_SETTINGS_DWORD_GET_OR(GetAddressBookKey, SortDisabled)
KR_SETTINGS_DWORD_GET_OR(GetAddressBookKey, ShowProgress)
KR_SETTINGS_TEXT_GET_OR(GetAddressBookKey, DefaultFolderEID)
KR_SETTINGS_TEXT_SET(GetAddressBookKey, DefaultFolderEID)
KR_SETTINGS_DWORD_GET_OR(GetAddinKey, OutlookVer)

}  // namespace KrSettings
