// The table of supported countries, read from "country.cfg" (one country per line) and
// "codes.cfg" (the calling codes the masks recognise, in file order) in the installation folder,
// and the home country (registry value "Country": read from HKCU, else HKLM; written to HKCU).
// Lists and searches go in ascending byte-wise key order. Not locked: its owner serialises calls.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "countrycodes/KrCallingCodes.h"
#include "countrycodes/KrCountryCode.h"

class KrCountryContext;

class KrCountryCodes {
 public:
  explicit KrCountryCodes(KrCountryContext& context);
  KrCountryCodes(const KrCountryCodes&) = delete;
  KrCountryCodes& operator=(const KrCountryCodes&) = delete;
  ~KrCountryCodes() = default;

  // Once: Load, then LoadDefaultCountry. 0 or the failed load's result.
  int Initialize();
  // Reads both files; 0, or 1 when either cannot be read (then nothing stays loaded).
  int Load();
  // Empties the records and the calling codes and clears the loaded flag.
  void Clear();
  int Reload();
  int LoadDefaultCountry();
  int SaveDefaultCountry();

  int GetCountries(std::list<std::string>& keys);
  const KrCountryCode* GetCountry(const std::string& key);
  std::string GetCountryOnCode(const std::string& number);
  // The country GetCountryOnCode names, without its log entries; null when none (then
  // GetCountryOnCode tells why).
  const KrCountryCode* FindCountryOnCode(std::string_view number);
  std::string GetCountryOnPrefix(const std::string& number);
  std::string GetCountryOnName(const std::string& text);
  std::string GetHomeCountry();
  // True when a country with exactly this calling code has `prefix` as its (non-empty) trunk
  // prefix. Looks only at what is loaded.
  bool IsTrunkPrefix(const std::string& calling_code, const std::string& prefix) const;
  int SetHomeCountry(const std::string& key);

  const std::list<std::string>& GetCallingCodes() const { return m_callingCodes; }
  // The same codes with their index by leading digits, for the conversions.
  const KrCallingCodes& GetCallingCodeIndex() const { return m_codeIndex; }
  bool IsLoaded() const { return m_loaded; }

  // Largest configuration file read; a bigger one counts as unreadable.
  static constexpr size_t kLargestFile = 4 * 1024 * 1024;
  // The whole file, or false when it cannot be opened or read.
  static bool ReadWholeFile(const std::string& path, std::string& content);

 private:
  std::string SearchOnCode(const char* method, const std::string& number);
  void BuildIndexes();

  KrCountryContext& m_context;
  std::map<std::string, std::unique_ptr<KrCountryCode>> m_countries;
  std::string m_homeCountry;
  std::string m_countryFile = "/country.cfg";
  std::string m_codesFile = "/codes.cfg";
  std::list<std::string> m_callingCodes;
  KrCallingCodes m_codeIndex;
  // The keys in ascending order, and each country's calling code with its key's rank there;
  // a calling code of other characters than digits makes the search walk the countries.
  std::vector<std::string> m_keysInOrder;
  std::vector<const KrCountryCode*> m_recordsInOrder;
  // The country GetCountry found last: conversions name the same country again and again.
  const KrCountryCode* m_lastFound = nullptr;
  KrDigitPrefixIndex m_countryByCode;
  bool m_scanCountries = false;
  bool m_loaded = false;
  bool m_initialised = false;
};
