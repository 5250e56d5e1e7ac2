/*
 * Loads the country and calling code files into memory and answers lookups by key, number or name,
 * and keeps the home country in the registry. The public lookups, apart from IsTrunkPrefix, call
 * Initialize first, so the files are read on first use and again after a failed reload. Load
 * parses both files and then builds the indexes, which refer to countries by their rank in key
 * order. Raw record pointers, both the cached one and those handed to callers, are valid only
 * until Clear.
 */
#include "countrycodes/KrCountryCodes.h"

#include <algorithm>
#include <cctype>

#include "platform/base/file_io.h"  // before the registry header, which defines the same rights

#include "countrycodes/KrCountryContext.h"
#include "foundation/strings/QString.h"
#include "platform/base/handles.h"
#include "platform/registry/registry.h"

namespace {

// An empty prefix matches every text; a text shorter than the prefix does not match.
bool BeginsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A text of nothing but white space becomes "". The casts matter because isspace is undefined for
// negative char values.
std::string Trim(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// The text value "Country" of the key in one hive; false when the key or value cannot be read
// or the value is not a text. The key is closed on every path.
bool ReadCountryValue(HKEY root, const std::string& key_path, std::string& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  // The first query passes no buffer and only learns the type and the size in bytes.
  bool ok = RegQueryValueExA(key, "Country", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            type == REG_SZ;
  if (ok) {
    // The extra byte keeps the text terminated even when the stored value has no zero of its own.
    // "NL" stored with its zero takes 3 bytes, so the buffer has 4.
    std::string buffer(size + 1, '\0');
    DWORD read = size;
    // The type is checked again because the value may have changed between the two queries.
    ok = RegQueryValueExA(key, "Country", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                          &read) == ERROR_SUCCESS &&
         type == REG_SZ;
    if (ok) value.assign(buffer.c_str());
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace

KrCountryCodes::KrCountryCodes(KrCountryContext& context) : m_context(context) {}

bool KrCountryCodes::ReadWholeFile(const std::string& path, std::string& content) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  // A non-zero high part means 4 GiB or more. The limit itself is still accepted: 4194304 bytes
  // pass, 4194305 do not.
  bool ok = low != INVALID_FILE_SIZE && high == 0 && low <= kLargestFile;
  if (ok) {
    content.assign(low, '\0');
    DWORD total = 0;
    // One ReadFile may deliver less than was asked for, so reading goes on until the expected size
    // is reached. Zero bytes before that point mean the file ended early, which counts as a
    // failure. An empty file skips the loop and succeeds.
    while (ok && total < low) {
      DWORD read = 0;
      ok = ReadFile(file, content.data() + total, low - total, &read, nullptr) && read > 0;
      total += read;
    }
    // After a failed read the content keeps the bytes read so far, so callers must go by the
    // return value.
    content.resize(total);
  }
  CloseHandle(file);
  return ok;
}

int KrCountryCodes::Initialize() {
  // After a failed reload the table is empty: every use tries to read the files again.
  if (m_initialised) return m_loaded ? 0 : Load();
  m_context.Log(4, "KrCountryCodes::Initialize", "");
  int result = Load();
  // The flag stays unset after a failure, so the next call repeats the whole start-up, home
  // country included.
  if (result != 0) return result;
  LoadDefaultCountry();
  m_initialised = true;
  return 0;
}

int KrCountryCodes::Load() {
  // A loaded table is not read again; Reload has to clear it first.
  if (m_loaded) return 0;
  const char* method = "KrCountryCodes::Load";
  m_context.Log(4, method, "");
  std::string folder = m_context.GetInstallPath();
  auto missing = [&]() {
    m_context.Log(4, method, "errMissingOrCorruptFile");
    m_context.SetLastError("errMissingOrCorruptFile");
    return 1;
  };
  // Without an install folder there is nothing to read: the bare names would point at the
  // root of the file system.
  if (folder.empty()) return missing();
  std::string countries;
  if (!m_context.ReadConfigFile(folder + m_countryFile, countries)) return missing();
  // Read the codes before anything is added, so a failure leaves the table as empty as before.
  std::string codes;
  if (!m_context.ReadConfigFile(folder + m_codesFile, codes)) return missing();

  QString rest(std::move(countries));
  while (!rest.empty()) {
    std::string line = rest.ExtractToken("\r\n");
    if (line.empty() || line[0] == '#') continue;
    auto record = std::make_unique<KrCountryCode>();
    // A line that cannot be used is logged and skipped; it does not make the load fail.
    if (record->SetFromFileString(line, m_context) != 0) {
      m_context.Log(4, method, "Invalid Line: " + line);
      continue;
    }
    // The first line with a key wins; later ones are dropped.
    if (m_countries.count(record->GetKey()) != 0) {
      m_context.Log(4, method, "Duplicate Line: " + line);
      continue;
    }
    std::string key = record->GetKey();
    m_countries.emplace(std::move(key), std::move(record));
  }
  QString code_lines(std::move(codes));
  while (!code_lines.empty()) {
    std::string line = Trim(code_lines.ExtractToken("\r\n"));
    if (line.empty() || line[0] == '#') continue;
    m_callingCodes.push_back(std::move(line));
  }
  // Ranks depend on the complete set of keys, so the indexes can only be built once all records
  // are in the map.
  BuildIndexes();
  m_loaded = true;
  return 0;
}

void KrCountryCodes::BuildIndexes() {
  m_codeIndex = KrCallingCodes(m_callingCodes);
  m_keysInOrder.clear();
  m_recordsInOrder.clear();
  m_countryByCode.Clear();
  m_scanCountries = false;
  // Each calling code with the rank of its country in key order: of the countries a number
  // begins with the code of, the search in key order meets the smallest rank first.
  for (const auto& [key, record] : m_countries) {
    // The size before the push is the rank of this country: keys BE, DE and NL get 0, 1 and 2. One
    // code the index refuses switches all searches by number to walking the map.
    if (!m_countryByCode.Add(record->GetCallingCode(), m_keysInOrder.size()))
      m_scanCountries = true;
    m_keysInOrder.push_back(key);
    m_recordsInOrder.push_back(record.get());
  }
}

// The home country and the initialised flag survive, so a reload does not read the registry again.
void KrCountryCodes::Clear() {
  m_countries.clear();
  m_callingCodes.clear();
  m_codeIndex = KrCallingCodes();
  m_keysInOrder.clear();
  m_recordsInOrder.clear();
  m_countryByCode.Clear();
  m_scanCountries = false;
  // The cached pointer refers to a record just destroyed.
  m_lastFound = nullptr;
  m_loaded = false;
}

int KrCountryCodes::Reload() {
  Clear();
  return Load();
}

// The user's value goes before the machine's, and an empty user value counts as none. The result
// is 0 even when neither can be read: the error is logged and the home country stays empty.
int KrCountryCodes::LoadDefaultCountry() {
  const char* method = "KrCountryCodes::LoadDefaultCountry";
  m_context.Log(4, method, "");
  std::string key_path = m_context.GetRegistryKey();
  std::string value;
  if (!ReadCountryValue(HKEY_CURRENT_USER, key_path, value)) value.clear();
  m_homeCountry = value;
  if (!m_homeCountry.empty()) return 0;
  if (!ReadCountryValue(HKEY_LOCAL_MACHINE, key_path, value)) {
    m_context.Log(4, method, "errConfigurationFailure");
    m_context.SetLastError("errConfigurationFailure");
    m_homeCountry.clear();
    return 0;
  }
  m_homeCountry = value;
  return 0;
}

int KrCountryCodes::SaveDefaultCountry() {
  const char* method = "KrCountryCodes::SaveDefaultCountry";
  m_context.Log(4, method, "");
  HKEY key = nullptr;
  // Creates the key when it does not exist yet and opens it otherwise.
  LSTATUS status = RegCreateKeyExA(
      HKEY_CURRENT_USER, m_context.GetRegistryKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
      KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExA(key, "Country", 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(m_homeCountry.c_str()),
                            static_cast<DWORD>(m_homeCountry.size() + 1));
    RegCloseKey(key);
  }
  if (status != ERROR_SUCCESS) {
    m_context.Log(4, method, "errConfigurationFailure");
    m_context.SetLastError("errConfigurationFailure");
    return 1;
  }
  return 0;
}

int KrCountryCodes::GetCountries(std::list<std::string>& keys) {
  const char* method = "KrCountryCodes::GetCountries";
  m_context.Log(4, method, "");
  int result = Initialize();
  // The caller's list is emptied on failure too, so no old keys remain in it.
  keys.clear();
  if (result != 0) return result;
  m_context.Log(4, method, "Will add " + std::to_string(m_countries.size()) + " countries");
  for (const auto& [key, record] : m_countries) keys.push_back(key);
  return 0;
}

const KrCountryCode* KrCountryCodes::GetCountry(const std::string& key) {
  if (Initialize() != 0) return nullptr;
  // Repeated requests for the same key skip the map search. The cache is only looked at after
  // Initialize, and Clear resets it.
  if (m_lastFound != nullptr && m_lastFound->GetKey() == key) return m_lastFound;
  auto found = m_countries.find(key);
  if (found == m_countries.end()) {
    m_context.Log(4, "KrCountryCodes::GetCountry", "errCountryNotSupported");
    m_context.SetLastError("errCountryNotSupported");
    return nullptr;
  }
  m_lastFound = found->second.get();
  return m_lastFound;
}

const KrCountryCode* KrCountryCodes::FindCountryOnCode(std::string_view number) {
  if (Initialize() != 0) return nullptr;
  if (m_scanCountries) {
    for (const auto& [key, record] : m_countries) {
      // substr shortens its count to what is there, so the number "3" gives "3" and does not match
      // the code "31".
      if (number.substr(0, record->GetCallingCode().size()) == record->GetCallingCode())
        return record.get();
    }
    return nullptr;
  }
  size_t length = 0;
  const size_t rank = m_countryByCode.Smallest(number, &length);
  return rank != KrDigitPrefixIndex::kNone ? m_recordsInOrder[rank] : nullptr;
}

// Shared by the searches on code and on prefix, which differ only in the method name logged. On
// failure it returns "" and sets the last error.
std::string KrCountryCodes::SearchOnCode(const char* method, const std::string& number) {
  m_context.Log(4, method, number);
  if (Initialize() == 0) {
    if (m_scanCountries) {
      for (const auto& [key, record] : m_countries) {
        // Key order decides, not the length of the code. If key AA has code 1 and key BB has code
        // 124, the number 1245 gives AA.
        if (BeginsWith(number, record->GetCallingCode())) return key;
      }
    } else {
      size_t length = 0;
      const size_t rank = m_countryByCode.Smallest(number, &length);
      if (rank != KrDigitPrefixIndex::kNone) return m_keysInOrder[rank];
    }
  }
  m_context.Log(4, method, "errCountryNotSupported");
  m_context.SetLastError("errCountryNotSupported");
  return std::string();
}

std::string KrCountryCodes::GetCountryOnCode(const std::string& number) {
  return SearchOnCode("KrCountryCodes::GetCountryOnCode", number);
}

std::string KrCountryCodes::GetCountryOnPrefix(const std::string& number) {
  return SearchOnCode("KrCountryCodes::GetCountryOnPrefix", number);
}

std::string KrCountryCodes::GetCountryOnName(const std::string& text) {
  const char* method = "KrCountryCodes::GetCountryOnName";
  m_context.Log(4, method, text);
  if (Initialize() == 0) {
    for (const auto& [key, record] : m_countries) {
      // The text must start with the whole country name, in the same case: "Belgium, Ghent" finds
      // "Belgium", but "Belg" does not.
      if (BeginsWith(text, record->GetName())) return key;
    }
  }
  m_context.Log(4, method, "errCountryNotSupported");
  m_context.SetLastError("errCountryNotSupported");
  return std::string();
}

bool KrCountryCodes::IsTrunkPrefix(const std::string& calling_code,
                                   const std::string& prefix) const {
  // Countries can share a calling code and differ in trunk prefix, so a country with the right
  // code and another prefix does not end the search.
  for (const auto& [key, record] : m_countries) {
    if (record->GetCallingCode() == calling_code && !record->GetNdd().empty() &&
        record->GetNdd() == prefix) {
      return true;
    }
  }
  return false;
}

std::string KrCountryCodes::GetHomeCountry() {
  // The result is ignored: until a load has succeeded, the text returned is empty.
  Initialize();
  return m_homeCountry;
}

int KrCountryCodes::SetHomeCountry(const std::string& key) {
  int result = Initialize();
  if (result != 0) return result;
  if (GetCountry(key) == nullptr) {
    m_context.SetLastError("errCountryNotSupported");
    return 1;
  }
  // SaveDefaultCountry writes this member, so it must be set first. If the registry write fails,
  // the result is 1 but the new key stays in use in memory.
  m_homeCountry = key;
  return SaveDefaultCountry();
}
