// Conversion throughput of KrConvertToMsisdn and KrConvertToNumber, called through the library's
// exports as the programs call them, with the home country SE, over 100,000 generated numbers of
// each written form: national (with the national prefix), "+" and the international prefix (00),
// the latter two for SE and for foreign countries. numbers_per_second is the figure to read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "countrycodes/KrCountryCodesApi.h"
#include "platform/module/library.h"
#include "platform/registry/registry.h"

namespace {

constexpr size_t kNumbers = 100000;

enum Form { kNational, kPlus, kInternationalPrefix, kForms };

struct Installed {
  HMODULE module = nullptr;
  KrConvertFn to_msisdn = nullptr;
  KrConvertFn to_number = nullptr;
  std::vector<std::string> numbers[kForms];
};

// A private sandbox root with an install root of the library and its data files.
Installed& Setup() {
  static Installed installed = [] {
    Installed result;
    char pattern[] = "/tmp/kr-bench-XXXXXX";
    static std::string root = mkdtemp(pattern);
    setenv("KR_ROOT", root.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    });
    std::string install = root + "/install";
    std::filesystem::create_directories(install);
    std::filesystem::copy_file(KR_COUNTRYCODES_SO, install + "/KrCountryCodes.so");
    for (const char* name : {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang"}) {
      std::filesystem::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + name,
                                 install + "/" + name);
    }
    const std::string key = "Software\\Korvanta\\OutlookAddin\\2.0";
    HKEY handle = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                    nullptr);
    RegSetValueExA(handle, "InstallRoot", 0, REG_SZ, reinterpret_cast<const BYTE*>(install.c_str()),
                   static_cast<DWORD>(install.size() + 1));
    RegSetValueExA(handle, "Country", 0, REG_SZ, reinterpret_cast<const BYTE*>("SE"), 3);
    RegCloseKey(handle);
    result.module = LoadLibraryA((install + "/KrCountryCodes.dll").c_str());
    if (result.module == nullptr) {
      std::fprintf(stderr, "cannot load the library: %s\n", platform::LastLoaderMessage().c_str());
      std::exit(1);
    }
    auto init = reinterpret_cast<KrCountryInitFn>(
        reinterpret_cast<void*>(GetProcAddress(result.module, "KrCountryInit")));
    result.to_msisdn = reinterpret_cast<KrConvertFn>(
        reinterpret_cast<void*>(GetProcAddress(result.module, "KrConvertToMsisdn")));
    result.to_number = reinterpret_cast<KrConvertFn>(
        reinterpret_cast<void*>(GetProcAddress(result.module, "KrConvertToNumber")));
    init(key.c_str());
    // Numbers as people type them (blanks, dashes), half for SE and half for other countries
    // where the form allows it.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> digit(0, 9);
    const char* foreign[] = {"47", "45", "44", "49", "1", "358"};
    for (auto& numbers : result.numbers) numbers.reserve(kNumbers);
    for (size_t i = 0; i < kNumbers; ++i) {
      std::string subscriber;
      for (int d = 0; d < 7; ++d) subscriber += static_cast<char>('0' + digit(random));
      const bool home = i % 2 == 0;
      const std::string code = home ? "46" : foreign[(i / 2) % 6];
      const std::string rest = home ? " 8 " + subscriber : " 2" + subscriber;
      // A landline (08 and seven digits) or a mobile (070 and seven digits).
      result.numbers[kNational].push_back(home ? "08-" + subscriber : "070 " + subscriber);
      result.numbers[kPlus].push_back("+" + code + rest);
      result.numbers[kInternationalPrefix].push_back("00" + code + rest);
    }
    return result;
  }();
  return installed;
}

void Convert(benchmark::State& state, bool to_msisdn, Form form) {
  Installed& installed = Setup();
  KrConvertFn convert = to_msisdn ? installed.to_msisdn : installed.to_number;
  const std::vector<std::string>& numbers = installed.numbers[form];
  char buffer[KR_COUNTRY_NUMBER_SIZE];
  size_t converted = 0;
  for (auto _ : state) {
    for (const std::string& number : numbers) {
      buffer[0] = '\0';
      convert(number.c_str(), "SE", buffer);
      converted += buffer[0] != '\0';
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.counters["numbers_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * numbers.size()), benchmark::Counter::kIsRate);
  state.counters["converted_share"] =
      static_cast<double>(converted) / static_cast<double>(state.iterations() * numbers.size());
}

BENCHMARK_CAPTURE(Convert, ToMsisdn_national, true, kNational)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ToMsisdn_plus, true, kPlus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ToMsisdn_international_prefix, true, kInternationalPrefix)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ToNumber_national, false, kNational)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ToNumber_plus, false, kPlus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ToNumber_international_prefix, false, kInternationalPrefix)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
