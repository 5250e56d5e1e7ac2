// Feeds arbitrary text as the installation's "country.cfg", "codes.cfg", "country.lang" and
// "countrycompany.lang" (in that order, separated by "--8<--" lines) to a fresh localizer, as the
// country-code library meets them, then lists the countries and converts a few numbers both ways
// for each of the first countries and for no country at all.
//
// The files may be up to 4 MiB each, which inputs of a few kilobytes do not reach; the readers
// look at one line at a time, so the size itself decides nothing but the cut-off.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>

#include "countrycodes/KrPhoneLocalizer.h"
#include "fuzz/common/fuzz_root.h"
#include "fuzz/common/parts.h"
#include "platform/registry/registry.h"

namespace {

constexpr const char* kProductKey = "Software\\Korvanta\\OutlookAddin\\2.0";
constexpr const char* kFiles[] = {"country.cfg", "codes.cfg", "country.lang",
                                  "countrycompany.lang"};
constexpr const char* kNumbers[] = {"+4722334455",
                                    "004722334455",
                                    "22334455",
                                    "+44 (0) 20 7946 0000",
                                    "0207946 0000",
                                    "+1-555-0100",
                                    "",
                                    "+",
                                    "0"};

std::string g_install;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_install = kr_fuzz::ScratchRoot() + "/install";
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS ||
      RegSetValueExA(key, "InstallRoot", 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(g_install.c_str()),
                     static_cast<DWORD>(g_install.size() + 1)) != ERROR_SUCCESS)
    __builtin_trap();
  RegCloseKey(key);
  std::filesystem::create_directories(g_install);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = kr_fuzz::SplitParts(data, size, 4);
  for (std::size_t i = 0; i < 4; ++i) {
    std::ofstream out(g_install + "/" + kFiles[i], std::ios::binary | std::ios::trunc);
    out << parts[i];
  }
  KrPhoneLocalizer localizer;
  localizer.InitLog(kProductKey);
  std::list<std::string> keys;
  localizer.GetCountries(keys);
  keys.resize(std::min<std::size_t>(keys.size(), 4));
  keys.push_back("");
  for (const std::string& key : keys) {
    KrCountryInfo info{};
    localizer.GetCountryInfo(key, &info);
    for (const char* number : kNumbers) {
      const std::string msisdn = localizer.ConvertToMsisdn(number, key, "+4790000000");
      localizer.ConvertToNumber(msisdn, key);
      localizer.ConvertToNumber(number, key);
    }
  }
  for (const char* number : kNumbers) {
    localizer.GetCountryOnCode(number);
    localizer.GetCountryOnPrefix(number);
  }
  localizer.GetCountryOnName("Norway");
  localizer.GetHomeCountry();
  return 0;
}
