/*
 * Gives C++ callers string-based access to the country code library, which it loads at run time.
 * Initialize takes the library's folder from the registry and must come first, unless SetPath
 * supplies the folder. The first real call then loads the library, runs its KrCountryInit and
 * looks up the function it needs; Bind does this for each method and caches the pointers. Results
 * come back through fixed-size buffers that are copied into strings.
 */
#include "countrycodes/KrCountryCodesWrapper.h"

#include <cstring>

#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/System/QRegEdit.h"
#include "platform/module/library.h"

namespace {

// A key or value that cannot be read is reported by an exception from QRegEdit, which Initialize
// handles.
std::string ReadInstallRoot(HKEY hive, const std::string& key) {
  QRegEdit reg;
  reg.OpenKey(hive, key.c_str(), KEY_READ);
  std::string value;
  reg.GetValue("InstallRoot", value);
  return value;
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

// Reads a fixed-size result buffer back as a text, up to its first zero.
std::string TextOfBuffer(const std::string& buffer) {
  // c_str() has a zero behind the last character, so even a completely filled buffer ends there.
  return std::string(buffer.c_str());
}

}  // namespace

KrCountryCodesWrapper& KrCountryCodesWrapper::GetInstance() {
  // Created on the first call and destroyed at process exit, when its destructor releases the
  // library.
  static KrCountryCodesWrapper wrapper;
  return wrapper;
}

KrCountryCodesWrapper::KrCountryCodesWrapper() = default;

KrCountryCodesWrapper::~KrCountryCodesWrapper() {
  if (m_module != nullptr) FreeLibrary(m_module);
}

void KrCountryCodesWrapper::SetPath(const std::string& folder) {
  m_installPath = folder;
  // The library name is appended directly, so the folder must end in a slash: "/opt/app" becomes
  // "/opt/app/". An empty folder stays empty and is refused later by InitLibrary.
  if (!m_installPath.empty() && m_installPath.back() != '/') m_installPath += '/';
}

int KrCountryCodesWrapper::Initialize(const std::string& registry_key) {
  m_registryKey = registry_key;
  std::string root;
  try {
    root = ReadInstallRoot(HKEY_CURRENT_USER, registry_key);
  } catch (const QGenException&) {
    root.clear();
  }
  // Reached both when the user's hive has no readable value and when that value is empty.
  if (root.empty()) {
    try {
      root = ReadInstallRoot(HKEY_LOCAL_MACHINE, registry_key);
    } catch (const QException&) {
      return -1;
    }
  }
  // A relative folder would make the loader's result depend on the current directory.
  if (!IsAbsolute(root)) return -1;
  SetPath(root);
  // Makes the next call run KrCountryInit again with the new key. A library that is already loaded
  // stays loaded, whatever the new folder is.
  m_initialised = false;
  return 0;
}

// Each step keeps what it achieved, so after a failure the next call resumes at the step that
// failed. Returns -1 when the library or its KrCountryInit cannot be found, otherwise the result
// of KrCountryInit.
int KrCountryCodesWrapper::InitLibrary() {
  if (m_initialised) return 0;
  if (m_module == nullptr) {
    // Checked here as well because SetPath accepts any folder.
    if (!IsAbsolute(m_installPath)) return -1;
    m_module = LoadLibraryA((m_installPath + m_libraryName).c_str());
    if (m_module == nullptr) return -1;
  }
  if (m_countryInit == nullptr) {
    m_countryInit = reinterpret_cast<KrCountryInitFn>(
        reinterpret_cast<void*>(GetProcAddress(m_module, "KrCountryInit")));
    if (m_countryInit == nullptr) return -1;
  }
  int result = m_countryInit(m_registryKey.c_str());
  if (result == 0) m_initialised = true;
  return result;
}

// Returns the function's address, or null when the library cannot be initialised or lacks the
// name. The failure code is written only in those cases.
template <typename Fn>
Fn KrCountryCodesWrapper::Bind(Fn& slot, const char* name, int* failure) {
  int result = InitLibrary();
  if (result != 0) {
    if (failure != nullptr) *failure = result;
    return nullptr;
  }
  // Looked up once per function; a name that was not found is tried again on the next call.
  if (slot == nullptr)
    slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
  if (slot == nullptr && failure != nullptr) *failure = -1;
  return slot;
}

std::string KrCountryCodesWrapper::GetCountries(int* error) {
  KrGetCountriesFn fn = Bind(m_getCountries, "KrGetCountries", nullptr);
  if (fn == nullptr) return std::string();
  // Counts as an error unless the library writes another value.
  int code = 1;
  const char* text = fn(&code);
  std::string copy = text != nullptr ? std::string(text) : std::string();  // copied at once
  if (error != nullptr) *error = code;
  return copy;
}

int KrCountryCodesWrapper::GetCountryInfo(const std::string& key, KrCountryInfo* info) {
  // Bind overwrites this with the code of the step that failed, so callers can get a result from
  // KrCountryInit as well as -1.
  int failure = -1;
  KrGetCountryInfoFn fn = Bind(m_getCountryInfo, "KrGetCountryInfo", &failure);
  return fn != nullptr ? fn(key.c_str(), info) : failure;
}

// Each lookup passes its own slot, so the three share this code but not their cached pointers.
std::string KrCountryCodesWrapper::KeyLookup(KrGetCountryOnTextFn& slot, const char* name,
                                             const std::string& input) {
  KrGetCountryOnTextFn fn = Bind(slot, name, nullptr);
  if (fn == nullptr) return std::string();
  // Must have the size the library assumes, since no length is passed. The zero fill makes an
  // untouched buffer read as "".
  std::string buffer(KR_COUNTRY_KEY_SIZE, '\0');
  fn(input.c_str(), buffer.data());
  return TextOfBuffer(buffer);
}

std::string KrCountryCodesWrapper::GetCountryOnName(const std::string& text) {
  return KeyLookup(m_getCountryOnName, "KrGetCountryOnName", text);
}
std::string KrCountryCodesWrapper::GetCountryOnCode(const std::string& number) {
  return KeyLookup(m_getCountryOnCode, "KrGetCountryOnCode", number);
}
std::string KrCountryCodesWrapper::GetCountryOnPrefix(const std::string& number) {
  return KeyLookup(m_getCountryOnPrefix, "KrGetCountryOnPrefix", number);
}

std::string KrCountryCodesWrapper::GetHomeCountry() {
  KrGetHomeCountryFn fn = Bind(m_getHomeCountry, "KrGetHomeCountry", nullptr);
  if (fn == nullptr) return std::string();
  // The same 8-byte key buffer as in KeyLookup; this export has no input text, so it needs its own
  // call.
  std::string buffer(KR_COUNTRY_KEY_SIZE, '\0');
  fn(buffer.data());
  return TextOfBuffer(buffer);
}

int KrCountryCodesWrapper::SetHomeCountry(const std::string& key) {
  int failure = -1;
  KrSetHomeCountryFn fn = Bind(m_setHomeCountry, "KrSetHomeCountry", &failure);
  return fn != nullptr ? fn(key.c_str()) : failure;
}

int KrCountryCodesWrapper::CountryLoad() {
  int failure = -1;
  KrCountryLoadFn fn = Bind(m_countryLoad, "KrCountryLoad", &failure);
  return fn != nullptr ? fn() : failure;
}

// Runs either conversion through one 32-byte buffer, which carries the initial text in and the
// result out. Gives "" when the function cannot be bound.
std::string KrCountryCodesWrapper::Convert(KrConvertFn& slot, const char* name,
                                           const std::string& number,
                                           const std::string& country_key,
                                           const std::string& initial_text) {
  KrConvertFn fn = Bind(slot, name, nullptr);
  if (fn == nullptr) return std::string();
  std::string buffer(KR_COUNTRY_NUMBER_SIZE, '\0');
  // An initial text that does not fit the interface's buffer is not passed at all.
  if (initial_text.size() < buffer.size()) {
    std::memcpy(buffer.data(), initial_text.c_str(), initial_text.size() + 1);
  }
  fn(number.c_str(), country_key.c_str(), buffer.data());
  return TextOfBuffer(buffer);
}

std::string KrCountryCodesWrapper::ConvertToMsisdn(const std::string& number,
                                                   const std::string& country_key,
                                                   const std::string& caller_msisdn) {
  // The caller's number travels in the result buffer, from which the library can borrow an area
  // code for a local number.
  return Convert(m_convertToMsisdn, "KrConvertToMsisdn", number, country_key, caller_msisdn);
}

std::string KrCountryCodesWrapper::ConvertToNumber(const std::string& number,
                                                   const std::string& country_key,
                                                   const std::string& initial_text) {
  return Convert(m_convertToNumber, "KrConvertToNumber", number, country_key, initial_text);
}
