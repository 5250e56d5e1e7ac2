// The registry and file helpers of the clean-up programs (Washkit, Washstart). Each removes what
// it is asked to and counts what it could not remove: something missing is no failure, something
// present that stays is one. Nothing here loops on a key or value it cannot delete; every walk
// reads its list first and then works through it once.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/registry/registry.h"

namespace washkit {

// What was left behind: keys, values or files that exist and could not be removed or written.
struct CleanResult {
  int failures = 0;
  void Add(const CleanResult& other) { failures += other.failures; }
  bool Ok() const { return failures == 0; }
};

// Deletes one value of a key; a missing key or value is no failure.
CleanResult DeleteRegistryValue(HKEY root, const std::string& key_path, const std::string& name);
// Writes a REG_SZ value into an existing key, stored with its terminating zero as the installer
// stores the same value (so no reader runs past its end); a missing key is left missing and is no
// failure.
CleanResult SetStringValue(HKEY root, const std::string& key_path, const std::string& name,
                           const std::string& text);
// Deletes the key "<parent_path><key_name>" with everything below it, depth first. A sub-key
// that cannot be deleted is skipped and counted; its parents then stay too.
CleanResult DeleteKeyTree(HKEY root, const std::string& parent_path, const std::string& key_name);
// The same for a key of HKEY_CLASSES_ROOT: deleted in the user's and the machine's branch
// (HKCU and HKLM "Software\Classes\") each on its own, so a branch that refuses does not keep
// the other.
CleanResult DeleteClassesKeyTree(const std::string& parent_path, const std::string& key_name);

// The file name that the library field (the second ";" field) of an extension value names: the
// text after its last "/" or "\"; "" when the data has no second field.
std::string ExtensionLibraryFileName(const std::string& data);
// Deletes every value of the key whose library field names one of the file names (compared
// without case, whole names only).
CleanResult DeleteValuesNamingLibrary(HKEY root, const std::string& key_path,
                                      const std::vector<std::string>& library_file_names);

// Where Outlook keeps its extension cache files: the folder of a special folder number (26 the
// application data, 28 the local application data, each with "Microsoft/Outlook/"; 36 the
// Windows folder itself), with a trailing "/"; "" when the folder is not known.
std::string OutlookCacheFolder(int special_folder);
// Deletes one cache file: 1 deleted, 0 not there (or no such folder), -1 present and not deleted.
int DeleteOutlookCacheFile(int special_folder, const std::string& file_name);

// The extension key and the reset value that makes Outlook read its extensions again.
inline constexpr const char* kExtensionKey = "Software\\Microsoft\\Exchange\\Client\\Extensions";
inline constexpr const char* kResetValueName = "Outlook Setup Extension";
inline constexpr const char* kResetValueData = "4.0;Outxxx.dll;7;000000000000000;0000000000;OutXXX";

// Special folder numbers of the cache files, in the order they are looked at.
inline constexpr int kAppDataFolder = 26;
inline constexpr int kLocalAppDataFolder = 28;
inline constexpr int kWindowsFolder = 36;

}  // namespace washkit
