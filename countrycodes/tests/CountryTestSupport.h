// Helpers of the country-code tests: registry values in a hive of the sandbox (the settings'
// helpers), fixture files with CR LF line ends, and install roots laid out from the repository's
// data files.
#pragma once

#include <string>
#include <vector>

#include "foundation/settings/tests/RegistryTestValues.h"

namespace countrytest {

using settingstest::GetRaw;
using settingstest::kProductKey;
using settingstest::SetBinary;
using settingstest::SetNumber;
using settingstest::SetText;

// The lines joined with CR LF (and one at the end).
std::string CrLf(const std::vector<std::string>& lines);
// Copies the data files of the repository into the folder (created when missing).
void CopyDataFiles(const std::string& folder);
std::string ReadAll(const std::string& path);

}  // namespace countrytest
