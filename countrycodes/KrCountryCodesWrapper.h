// The run-time binding of the KrCountryCodes library: finds the installation folder ("InstallRoot"
// under the product key, HKCU then HKLM), loads the library from it on first use (absolute
// folders only, never through a search path), calls KrCountryInit once per registry key and binds
// each export when first needed. One global object per program (GetInstance); not locked, used
// by the thread that owns it.
#pragma once

#include <string>

#include "countrycodes/KrCountryCodesApi.h"
#include "platform/base/types.h"

class KrCountryCodesWrapper {
 public:
  static KrCountryCodesWrapper& GetInstance();

  KrCountryCodesWrapper();
  KrCountryCodesWrapper(const KrCountryCodesWrapper&) = delete;
  KrCountryCodesWrapper& operator=(const KrCountryCodesWrapper&) = delete;
  virtual ~KrCountryCodesWrapper();

  void SetLibraryName(const std::string& file_name) { m_libraryName = file_name; }
  // Stores the folder with a path separator at the end (when not empty).
  void SetPath(const std::string& folder);
  const std::string& GetPath() const { return m_installPath; }
  // Reads the installation folder for the key; 0, or -1 when neither hive has an absolute one
  // (the previous folder is kept). The next library call runs KrCountryInit with the new key.
  int Initialize(const std::string& registry_key);
  // 0 once the library is loaded and KrCountryInit answered 0; -1 or KrCountryInit's answer.
  int InitLibrary();

  std::string GetCountries(int* error);
  int GetCountryInfo(const std::string& key, KrCountryInfo* info);
  std::string GetCountryOnName(const std::string& text);
  std::string GetCountryOnCode(const std::string& number);
  std::string GetCountryOnPrefix(const std::string& number);
  std::string GetHomeCountry();
  int SetHomeCountry(const std::string& key);
  int CountryLoad();
  std::string ConvertToMsisdn(const std::string& number, const std::string& country_key,
                              const std::string& caller_msisdn);
  std::string ConvertToNumber(const std::string& number, const std::string& country_key,
                              const std::string& initial_text);

 private:
  // InitLibrary, then the export bound into `slot` (bound on first use); null when unusable.
  template <typename Fn>
  Fn Bind(Fn& slot, const char* name, int* failure);
  std::string KeyLookup(KrGetCountryOnTextFn& slot, const char* name, const std::string& input);
  std::string Convert(KrConvertFn& slot, const char* name, const std::string& number,
                      const std::string& country_key, const std::string& initial_text);

  std::string m_installPath;
  std::string m_libraryName = "KrCountryCodes.dll";
  std::string m_registryKey;
  bool m_initialised = false;
  HMODULE m_module = nullptr;
  KrCountryInitFn m_countryInit = nullptr;
  KrGetCountriesFn m_getCountries = nullptr;
  KrGetCountryInfoFn m_getCountryInfo = nullptr;
  KrGetCountryOnTextFn m_getCountryOnName = nullptr;
  KrGetCountryOnTextFn m_getCountryOnCode = nullptr;
  KrGetCountryOnTextFn m_getCountryOnPrefix = nullptr;
  KrGetHomeCountryFn m_getHomeCountry = nullptr;
  KrSetHomeCountryFn m_setHomeCountry = nullptr;
  KrCountryLoadFn m_countryLoad = nullptr;
  KrConvertFn m_convertToMsisdn = nullptr;
  KrConvertFn m_convertToNumber = nullptr;
};
