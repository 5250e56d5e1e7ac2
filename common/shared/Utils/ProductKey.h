// Reads of the product key "Software\Korvanta\OutlookAddin\2.0" for the shared groups that need
// a setting before the settings accessors exist: the user hive first, then the machine hive,
// then the caller's default. Nothing is written and nothing is cached.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace ProductKey {

inline constexpr const char* kAddinKey = "Software\\Korvanta\\OutlookAddin\\2.0";

// A text value of the key or of a subkey ("" = the key itself); at most 254 characters count,
// a longer value counts as absent in that hive.
std::string ReadString(const std::string& fallback, const std::string& subkey,
                       const std::string& name);
// A REG_DWORD value.
DWORD ReadDword(DWORD fallback, const std::string& subkey, const std::string& name);

// "InstallRoot": the installation folder; "" when missing or not an absolute path.
std::string GetInstallRoot();
// "ProductName", with the caller's name as default.
std::string GetProductName(const std::string& fallback);
// "LogLevel" under "Debug", default 5.
DWORD GetLogLevel();

}  // namespace ProductKey
