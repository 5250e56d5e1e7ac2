// The country-code library's one working object (its QDll application object): owns the country
// table, the country names of the language files, the log and the settings object; finds the
// installation folder, cleans numbers and decides which country's masks convert a number.
//
// Not locked itself: the exported functions hold GetLock() around every call, so one thread at
// a time uses the object (the lock is recursive).
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "countrycodes/KrCountryCodes.h"
#include "countrycodes/KrCountryCodesApi.h"
#include "countrycodes/KrCountryContext.h"
#include "foundation/settings/KrRegistry.h"
#include "foundation/strings/KrLanguageTable.h"
#include "legacy/qbase/Application/QDll.h"
#include "legacy/qbase/File/QLog.h"

class KrPhoneLocalizer : public QDll, public KrCountryContext {
 public:
  KrPhoneLocalizer();
  KrPhoneLocalizer(const KrPhoneLocalizer&) = delete;
  KrPhoneLocalizer& operator=(const KrPhoneLocalizer&) = delete;
  ~KrPhoneLocalizer() override;

  UINT GetResourceId() override { return 101; }
  // The library is being unloaded: the last log entry, then the log is closed.
  bool ProcessDetach(HINSTANCE instance) override;
  std::recursive_mutex& GetLock() { return m_lock; }

  // Stores the key; the first call also opens the log file "KrCountryCodes<n>.log" (n 0..9, the
  // first that this process can have to itself) in the log folder.
  void InitLog(const std::string& registry_key);
  // Loads the country names once; 1 without an installation folder or "country.lang".
  int Initialize();
  KrRegistry& GetRegistry();
  KrCountryCodes& GetCountryTable();
  QLog* GetLogObject() { return m_log.get(); }
  // The file the log writes ("" without one) and the level mask it was given.
  const std::string& GetLogFileName() const { return m_logFileName; }
  int GetLogLevelMask() const { return m_logLevelMask; }
  const std::string& GetLastErrorKey() const { return m_lastError; }

  // Answers whether `group` is the trunk prefix of a country whose calling code is `calling_code`.
  using TrunkPrefixTest =
      std::function<bool(const std::string& calling_code, const std::string& group)>;
  // "+" only in front, digits kept, everything else dropped. With a trunk-prefix test, a
  // bracketed group right after "+" and a calling code that holds exactly that country's trunk
  // prefix ("+44 (0) 20 ...") is dropped too: written that way, the prefix is not dialled from
  // abroad.
  static std::string CleanNumber(const std::string& number,
                                 const TrunkPrefixTest& is_trunk_prefix = nullptr);
  // An international number (leading "+" or the country's IDD) of another country switches
  // `country` to that country and hands it the number as "+" and the rest, so its masks never
  // meet the first country's international prefix; false when that country's record is missing.
  bool DoUglyFix(std::string& cleaned, const KrCountryCode*& country);
  std::string ConvertToMsisdn(const std::string& number, const std::string& country_key,
                              const std::string& caller_msisdn);
  std::string ConvertToNumber(const std::string& number, const std::string& country_key);

  int GetCountries(std::list<std::string>& keys);
  int SetHomeCountry(const std::string& key);
  int Load();
  std::string GetCountryOnName(const std::string& text);
  std::string GetCountryOnCode(const std::string& number);
  std::string GetCountryOnPrefix(const std::string& number);
  std::string GetHomeCountry();
  int GetCountryInfo(const std::string& key, KrCountryInfo* info);

  // The calling thread's country list text (what KrGetCountries hands out). Each thread has its
  // own, so another thread's call never moves the text a caller still reads; it is freed when
  // its thread ends.
  static std::string& CountryListOfThisThread();
  // How many threads hold a country list now.
  static size_t CountryListsInUse();

  // Whether an entry of this level reaches the log (an open log file whose level mask has it).
  bool Logs(int level) const;
  // KrCountryContext
  void Log(int level, const char* method, const std::string& text) override;
  void SetLastError(const std::string& key) override;
  std::string GetInstallPath() override;
  std::string LookupName(const std::string& key) override;
  std::string GetRegistryKey() override { return m_registryKey; }
  bool ReadConfigFile(const std::string& path, std::string& content) override {
    return KrCountryCodes::ReadWholeFile(path, content);
  }

 private:
  std::string Convert(const char* method, const std::string& number, const std::string& country_key,
                      const std::string* caller_msisdn);

  std::recursive_mutex m_lock;
  std::unique_ptr<QLog> m_log;
  std::string m_logFileName;
  int m_logLevelMask = 0;
  std::unique_ptr<KrCountryCodes> m_countryTable;
  std::unique_ptr<KrRegistry> m_registry;
  std::unique_ptr<KrLanguageTable> m_names;
  std::string m_registryKey;
  std::string m_lastError;
  std::string m_installPath;
  bool m_initialised = false;
};
