// Helpers of the country-code tests: registry values in a hive of the sandbox, fixture files with
// CR LF line ends, and install roots laid out from the repository's data files.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/registry/registry.h"

namespace countrytest {

inline constexpr const char* kProductKey = "Software\\Korvanta\\OutlookAddin\\2.0";

void SetText(HKEY hive, const std::string& key, const char* name, const std::string& value);
void SetNumber(HKEY hive, const std::string& key, const char* name, DWORD value);
void SetBinary(HKEY hive, const std::string& key, const char* name, const std::string& bytes);
// The stored value as the registry has it (type, bytes); false when missing.
bool GetRaw(HKEY hive, const std::string& key, const char* name, DWORD* type, std::string* bytes);
// The lines joined with CR LF (and one at the end).
std::string CrLf(const std::vector<std::string>& lines);
// Copies the data files of the repository into the folder (created when missing).
void CopyDataFiles(const std::string& folder);
std::string ReadAll(const std::string& path);

}  // namespace countrytest
