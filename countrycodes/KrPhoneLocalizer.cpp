/*
 * Turns phone numbers typed by people into international or diallable form, and answers questions
 * about countries from a country table that uses this object as its context. Initialize loads the
 * country names on first use, and the public calls go through it before they touch the table. A
 * conversion picks the country, cleans the number, switches country if the number belongs to
 * another one, and leaves the rest to that country's masks. Only ProcessDetach takes m_lock here,
 * so callers must keep calls that change the shared state from overlapping.
 */
#include "countrycodes/KrPhoneLocalizer.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "legacy/qbase/Exception/QException.h"
#include "platform/sync/thread_ids.h"

namespace {

// compare cuts the range at the end of the text, so a text shorter than the prefix is simply
// unequal.
bool BeginsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Translates the configured level to the bits Log tests. 15 is 1+2+4+8 and 23 is 1+2+4+16, so
// level 3 drops entries of bit 8 that level 2 keeps. Any value not listed, such as 1 or 4, gives
// errors only.
int LevelMaskOf(DWORD log_level) {
  switch (log_level) {
    case 0:
      return 0;
    case 2:
      return 15;
    case 3:
      return 23;
    case 5:
      return -1;  // every bit
    default:
      return 1;  // errors only
  }
}

}  // namespace

KrPhoneLocalizer::KrPhoneLocalizer() : m_countryTable(std::make_unique<KrCountryCodes>(*this)) {}

KrPhoneLocalizer::~KrPhoneLocalizer() {
  if (m_log) Log(4, "KrPhoneLocalizer::~KrPhoneLocalizer", "Destructor");
  // The table holds this object as its context, so it goes first, while the log and the registry
  // it may call for still exist.
  m_countryTable.reset();
  m_log.reset();
  m_registry.reset();
}

bool KrPhoneLocalizer::ProcessDetach(HINSTANCE instance) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Once the log is gone Logs answers false, so later calls still work but write nothing.
  if (m_log) {
    Log(4, "KrPhoneLocalizer::~KrPhoneLocalizer", "Destructor");
    m_log.reset();
  }
  return true;
}

// Also asked by callers before they build a costly text or choose a slower, logged path.
bool KrPhoneLocalizer::Logs(int level) const {
  return m_log && (level & m_logLevelMask) != 0;
}

void KrPhoneLocalizer::Log(int level, const char* method, const std::string& text) {
  // An entry the log would drop is not even formatted: conversions log at every call.
  if (!Logs(level)) return;
  try {
    m_log->BeginEntry(level, method) << text;
    m_log->EndEntry();
  } catch (...) {
    // A log that cannot be written loses the entry; the conversion goes on.
  }
}

void KrPhoneLocalizer::SetLastError(const std::string& key) {
  m_lastError = key;
}

// The reader is rebuilt when the key has changed, so a reference from an earlier call must not be
// kept across InitLog.
KrRegistry& KrPhoneLocalizer::GetRegistry() {
  if (!m_registry || m_registry->GetKey() != m_registryKey) {
    m_registry = std::make_unique<KrRegistry>(m_registryKey);
  }
  return *m_registry;
}

void KrPhoneLocalizer::InitLog(const std::string& registry_key) {
  m_registryKey = registry_key;
  // The key is taken over at every call, but the log is set up only once.
  if (m_log) return;
  KrRegistry& settings = GetRegistry();
  std::string folder = settings.GetLogDirectory();
  DWORD log_level = settings.GetLogLevel(1);
  m_log = std::make_unique<QLog>(QLog::LineStyle::kCountryCodes);
  // Only a real folder: without a temporary folder there is no safe place for the log.
  if (folder.empty() || folder[0] != '/') return;
  // Each process takes the first number no other process holds open.
  for (int i = 0; i < 10 && m_logFileName.empty(); ++i) {
    // The number is added straight to the folder, which must therefore end with a separator:
    // "/tmp/" gives "/tmp/KrCountryCodes0.log".
    std::string name = folder + "KrCountryCodes" + std::to_string(i) + ".log";
    try {
      m_log->Open(name, false);
      m_logFileName = name;
    } catch (const QFileException&) {
    }
  }
  // When all ten names are refused, the log object stays without a file and the masks are left as
  // they were; a later InitLog does not try again.
  if (m_logFileName.empty()) return;
  m_logLevelMask = LevelMaskOf(log_level);
  m_log->SetLevelMask(m_logLevelMask);
  m_log->SetOutput(QLog::kOutputFile);
  m_log->TimeFlag() = true;
  m_log->ThreadIdFlag() = true;
}

std::string KrPhoneLocalizer::GetInstallPath() {
  // Only a folder that was found is remembered; an empty result is looked up again at the next
  // call. A remembered folder is returned without another look at the registry key.
  if (!m_installPath.empty()) return m_installPath;
  std::string root;
  try {
    root = GetRegistry().GetInstallRoot();
  } catch (const QException&) {
    root.clear();
  }
  if (!root.empty() && root[0] != '/') {
    // Files are read only from an absolute installation folder, never relative to the caller.
    Log(1, "KrPhoneLocalizer::GetInstallPath", "InstallRoot is not an absolute path: " + root);
    root.clear();
  }
  m_installPath = root;
  return m_installPath;
}

std::string KrPhoneLocalizer::LookupName(const std::string& key) {
  // Until Initialize has succeeded, every name is empty.
  if (!m_names) return std::string();
  return m_names->Lookup(key, "");
}

// Answers 0 when the names are loaded and 1 otherwise. A failure leaves m_initialised false, so
// each later call tries again, and a folder or file that appears meanwhile is picked up.
int KrPhoneLocalizer::Initialize() {
  if (m_initialised) return 0;
  Log(4, "KrPhoneLocalizer::Initialize", "");
  std::string folder = GetInstallPath();
  if (folder.empty()) return 1;
  // The table reads the "LogLangFile" switch itself: a translator then sees in
  // "country.lang.log" which country keys have no name.
  auto names = std::make_unique<KrLanguageTable>();
  try {
    names->Load(folder + "/countrycompany.lang");
  } catch (const QException&) {
    // The company file is optional.
  }
  try {
    names->Load(folder + "/country.lang");
  } catch (const QException&) {
    Log(4, "KrPhoneLocalizer::Initialize", "errMissingOrCorruptFile [" + folder + "]");
    SetLastError("errMissingOrCorruptFile");
    return 1;
  }
  // Published only after the required file has loaded, so a failed attempt never leaves a partly
  // filled table in use.
  m_names = std::move(names);
  m_initialised = true;
  return 0;
}

KrCountryCodes& KrPhoneLocalizer::GetCountryTable() {
  // The result is ignored: the table is handed out even when the names could not be loaded.
  Initialize();
  return *m_countryTable;
}

// Keeps the digits and a leading "+", and drops a bracketed trunk prefix that is not dialled from
// abroad. "+46 (0)8-123 456" becomes "+468123456" if "0" is a trunk prefix for "46"; otherwise the
// bracket's digits stay and the result is "+4608123456". Without a test function no group is
// dropped.
std::string KrPhoneLocalizer::CleanNumber(const std::string& number,
                                          const TrunkPrefixTest& is_trunk_prefix) {
  std::string cleaned;
  cleaned.reserve(number.size());
  for (size_t i = 0; i < number.size(); ++i) {
    char c = number[i];
    if (c == '(' && is_trunk_prefix && cleaned.size() > 1 && cleaned[0] == '+') {
      size_t close = number.find(')', i + 1);
      if (close != std::string::npos) {
        std::string group;
        bool only_digits = true;
        for (size_t j = i + 1; j < close && only_digits; ++j) {
          char g = number[j];
          if (g >= '0' && g <= '9') {
            group.push_back(g);
          } else if (g != ' ' && g != '\t') {
            only_digits = false;
          }
        }
        // All digits read so far count as the calling code, so a group is dropped only directly
        // after the code: in "+46 8 (0)" the question is asked for "468".
        if (only_digits && !group.empty() && is_trunk_prefix(cleaned.substr(1), group)) {
          // Lands on the closing bracket; the loop's own increment then steps past it.
          i = close;
          continue;
        }
      }
    }
    if ((c == '+' && cleaned.empty()) || (c >= '0' && c <= '9')) cleaned.push_back(c);
  }
  return cleaned;
}

// Moves an international number to the country its calling code names, changing both cleaned and
// country. With IDD "00" and country code 46, "00358401234567" becomes "+358401234567" with the
// country found for 358. False only when the table names a country it cannot then supply.
bool KrPhoneLocalizer::DoUglyFix(std::string& cleaned, const KrCountryCode*& country) {
  // In these numbers a carrier prefix can stand between IDD and calling code, so the digits after
  // the IDD do not reliably name a country.
  if (country->GetCallingCode() == "55") return true;
  size_t prefix = 0;
  if (!cleaned.empty() && cleaned[0] == '+') {
    prefix = 1;
  } else if (!country->GetIdd().empty() && BeginsWith(cleaned, country->GetIdd())) {
    prefix = country->GetIdd().size();
  } else {
    // Without an international prefix the number is a national one and stays with the country
    // given.
    return true;
  }
  // Quietly when nothing is logged: the country is found without copying the number, and the
  // full path below (which logs every step) runs only to tell why none was found.
  if (!Logs(4)) {
    const KrCountryCode* found =
        m_countryTable->FindCountryOnCode(std::string_view(cleaned).substr(prefix));
    if (found != nullptr) {
      // For the same country the IDD is kept, since its own masks know it.
      if (found != country) {
        country = found;
        cleaned.replace(0, prefix, "+");
      }
      return true;
    }
  }
  const std::string rest = cleaned.substr(prefix);
  std::string key = m_countryTable->GetCountryOnCode(rest);
  // An empty key means no country was found; the number then stays with the given country, whose
  // masks decide.
  if (!key.empty() && key != country->GetKey()) {
    if (Logs(4))
      Log(4, "KrPhoneLocalizer::DoUglyFix",
          "The number does not belong to the default country. Switching to [" + key + "]");
    const KrCountryCode* other = m_countryTable->GetCountry(key);
    if (other == nullptr) {
      Log(1, "KrPhoneLocalizer::DoUglyFix", "Country code [" + key + "] not found");
      return false;
    }
    country = other;
    // The international prefix belonged to the country the caller named; the new country's
    // masks would read another country's prefix as digits of the number.
    cleaned = "+" + rest;
  }
  return true;
}

// The common path of both conversions. An empty result stands for every failure: unknown country,
// nothing left after cleaning, or a number no mask accepts.
std::string KrPhoneLocalizer::Convert(const char* method, const std::string& number,
                                      const std::string& country_key,
                                      const std::string* caller_msisdn) {
  // A failure is not fatal here, as the conversion itself does not need the names.
  Initialize();
  std::string key = country_key;
  if (key.empty()) {
    key = m_countryTable->GetHomeCountry();
    Log(4, method, "Country code not supplied. Defaulting to [" + key + "]");
  }
  const KrCountryCode* country = m_countryTable->GetCountry(key);
  if (country == nullptr) {
    Log(1, method, "Country code [" + key + "] not found");
    return std::string();
  }
  std::string cleaned =
      CleanNumber(number, [this](const std::string& calling_code, const std::string& group) {
        return m_countryTable->IsTrunkPrefix(calling_code, group);
      });
  if (cleaned.empty()) return std::string();
  if (!DoUglyFix(cleaned, country)) return std::string();
  const KrCallingCodes& codes = m_countryTable->GetCallingCodeIndex();
  // The pointer selects the conversion, not its content: an empty caller number still asks for an
  // MSISDN.
  return caller_msisdn != nullptr ? country->ToMsisdn(cleaned, *caller_msisdn, codes)
                                  : country->ToNumber(cleaned, codes);
}

std::string KrPhoneLocalizer::ConvertToMsisdn(const std::string& number,
                                              const std::string& country_key,
                                              const std::string& caller_msisdn) {
  return Convert("KrPhoneLocalizer::ConvertToMsisdn", number, country_key, &caller_msisdn);
}

std::string KrPhoneLocalizer::ConvertToNumber(const std::string& number,
                                              const std::string& country_key) {
  return Convert("KrPhoneLocalizer::ConvertToNumber", number, country_key, nullptr);
}

int KrPhoneLocalizer::GetCountries(std::list<std::string>& keys) {
  int result = Initialize();
  if (result != 0) {
    // Cleared so that the caller cannot mistake keys from an earlier call for an answer.
    keys.clear();
    return result;
  }
  return m_countryTable->GetCountries(keys);
}

int KrPhoneLocalizer::SetHomeCountry(const std::string& key) {
  int result = Initialize();
  return result != 0 ? result : m_countryTable->SetHomeCountry(key);
}

int KrPhoneLocalizer::Load() {
  // Comes before Reload because LookupName has no names to give until it has succeeded.
  int result = Initialize();
  return result != 0 ? result : m_countryTable->Reload();
}

// An empty text means either no match or a failed Initialize; the caller cannot tell them apart.
// The three lookups below behave alike.
std::string KrPhoneLocalizer::GetCountryOnName(const std::string& text) {
  return Initialize() != 0 ? std::string() : m_countryTable->GetCountryOnName(text);
}
std::string KrPhoneLocalizer::GetCountryOnCode(const std::string& number) {
  return Initialize() != 0 ? std::string() : m_countryTable->GetCountryOnCode(number);
}
std::string KrPhoneLocalizer::GetCountryOnPrefix(const std::string& number) {
  return Initialize() != 0 ? std::string() : m_countryTable->GetCountryOnPrefix(number);
}
std::string KrPhoneLocalizer::GetHomeCountry() {
  return Initialize() != 0 ? std::string() : m_countryTable->GetHomeCountry();
}

// Copies the country's texts to buffers the caller owns, each of which must have the full
// KR_COUNTRY size for its field. Answers 1 for an unknown key, a null info or a text that does not
// fit.
int KrPhoneLocalizer::GetCountryInfo(const std::string& key, KrCountryInfo* info) {
  int result = Initialize();
  if (result != 0) return result;
  const KrCountryCode* country = m_countryTable->GetCountry(key);
  if (country == nullptr || info == nullptr) return 1;
  const std::string* texts[5] = {&country->GetKey(), &country->GetName(),
                                 &country->GetCallingCode(), &country->GetIdd(),
                                 &country->GetNdd()};
  char* buffers[5] = {info->key, info->name, info->callingCode, info->idd, info->ndd};
  const size_t sizes[5] = {KR_COUNTRY_KEY_SIZE, KR_COUNTRY_NAME_SIZE, KR_COUNTRY_KEY_SIZE,
                           KR_COUNTRY_KEY_SIZE, KR_COUNTRY_KEY_SIZE};
  // All or nothing: check every text before any buffer is written.
  for (int i = 0; i < 5; ++i) {
    // ">=" keeps room for the terminator: a buffer of n characters takes a text of at most n-1.
    if (buffers[i] == nullptr || texts[i]->size() >= sizes[i]) {
      Log(1, "KrPhoneLocalizer::GetCountryInfo",
          "Result does not fit the buffer for [" + key + "]");
      return 1;
    }
  }
  for (int i = 0; i < 5; ++i) std::memcpy(buffers[i], texts[i]->c_str(), texts[i]->size() + 1);
  return 0;
}

namespace {

// One thread's country list; freed when the thread ends. The count lets tests see that.
std::atomic<size_t> g_countryListsInUse{0};

struct CountryListOfOneThread {
  CountryListOfOneThread() { ++g_countryListsInUse; }
  CountryListOfOneThread(const CountryListOfOneThread&) = delete;
  CountryListOfOneThread& operator=(const CountryListOfOneThread&) = delete;
  ~CountryListOfOneThread() { --g_countryListsInUse; }
  std::string text;
};

// A thread key rather than a thread_local object: the library is loaded at run time, and its
// dynamic thread storage trips the leak checker's scan of thread blocks at process exit.
pthread_key_t CountryListKey() {
  // A local static is initialised once even when several threads arrive together, so all of them
  // share one key.
  static const pthread_key_t key = [] {
    pthread_key_t k;
    // Called at thread end with that thread's list, and only if it has set one.
    pthread_key_create(&k, [](void* list) { delete static_cast<CountryListOfOneThread*>(list); });
    return k;
  }();
  return key;
}

}  // namespace

// The text belongs to the calling thread: the reference ends with that thread, and later use in
// the same thread changes the same string.
std::string& KrPhoneLocalizer::CountryListOfThisThread() {
  auto* list = static_cast<CountryListOfOneThread*>(pthread_getspecific(CountryListKey()));
  if (!list) {
    // Owned here until the thread key has accepted the pointer, so a failed pthread_setspecific
    // frees the list before the exception leaves.
    auto owned = std::make_unique<CountryListOfOneThread>();
    if (pthread_setspecific(CountryListKey(), owned.get()) == 0)
      list = owned.release();
    else
      throw std::bad_alloc();
  }
  return list->text;
}

size_t KrPhoneLocalizer::CountryListsInUse() {
  return g_countryListsInUse.load();
}
