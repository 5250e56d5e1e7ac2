// The library's exported functions: each takes the library lock, hands the work to the one
// KrPhoneLocalizer and copies the result into the caller's buffer, whose size the interface
// fixes (8 bytes for a key, 32 for a number). Nothing leaves an export by an exception.
#include <cstring>
#include <exception>
#include <string>

#include "countrycodes/KrCountryCodesApi.h"
#include "countrycodes/KrPhoneLocalizer.h"
#include "platform/module/library.h"

// Keeps a function visible to name lookup even when the library is built with hidden symbols as
// the default.
#define KR_EXPORT __attribute__((visibility("default")))

namespace {

// Made when the library is loaded; its log is closed when the library is unloaded. The object
// itself is never destroyed: at process exit the statics it would still use (the clock, the
// handle table) may already be gone.
KrPhoneLocalizer* const g_localizer = new KrPhoneLocalizer;

KrPhoneLocalizer& Localizer() {
  return *g_localizer;
}

// Callers may pass a null pointer for a text; it is read as "".
std::string TextOf(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

// A caller's text buffer of `size` bytes read as a text: "" when it holds no terminating zero.
std::string BoundedText(const char* buffer, size_t size) {
  if (buffer == nullptr) return std::string();
  // The search stops at the buffer's end, so a buffer without a terminator is not read past its
  // size.
  const void* zero = std::memchr(buffer, '\0', size);
  if (zero == nullptr) return std::string();
  return std::string(buffer, static_cast<const char*>(zero) - buffer);
}

void CopyResult(KrPhoneLocalizer& localizer, const char* method, const std::string& result,
                char* buffer, size_t size) {
  if (buffer == nullptr) return;
  // The terminating zero needs a byte too: a key buffer of 8 takes at most 7 characters, a number
  // buffer of 32 at most 31.
  if (result.size() >= size) {
    localizer.Log(1, method,
                  "Result [" + result + "] does not fit the caller's buffer of " +
                      std::to_string(size) + " bytes");
    buffer[0] = '\0';
    return;
  }
  std::memcpy(buffer, result.c_str(), result.size() + 1);
}

// Common body of the three lookups that turn a text into a key; the member pointer selects the
// search. The lock is held from the first log entry until the result is in the caller's buffer.
void LookupExport(const char* method, const char* input, char* key_buffer,
                  std::string (KrPhoneLocalizer::*lookup)(const std::string&)) {
  KrPhoneLocalizer& localizer = Localizer();
  std::lock_guard<std::recursive_mutex> lock(localizer.GetLock());
  std::string result;
  try {
    localizer.Log(4, method, TextOf(input));
    result = (localizer.*lookup)(TextOf(input));
  } catch (...) {
    // The result lives outside the try block, so after an exception the caller's buffer still gets
    // "" instead of keeping its old content.
    result.clear();
  }
  CopyResult(localizer, method, result, key_buffer, KR_COUNTRY_KEY_SIZE);
}

}  // namespace

QDLL_DEFINE_ENTRY_POINT()

extern "C" {

// A const array at namespace scope has internal linkage by default; this declaration makes it
// external, so that it can be found by name.
KR_EXPORT extern const KrOrdinalEntry kr_ordinal_table[];
// The numbers must agree with those in the interface header, because callers may bind by them. The
// entry with a null name ends the table.
const KrOrdinalEntry kr_ordinal_table[] = {
    {1, "KrCountryInit"},      {2, "KrGetCountries"},     {3, "KrGetCountryInfo"},
    {4, "KrGetCountryOnName"}, {5, "KrGetCountryOnCode"}, {6, "KrGetCountryOnPrefix"},
    {7, "KrGetHomeCountry"},   {8, "KrSetHomeCountry"},   {9, "KrCountryLoad"},
    {10, "KrConvertToMsisdn"}, {11, "KrConvertToNumber"}, {0, nullptr}};

KR_EXPORT int KrCountryInit(const char* registry_key) {
  KrPhoneLocalizer& localizer = Localizer();
  std::lock_guard<std::recursive_mutex> lock(localizer.GetLock());
  try {
    localizer.InitLog(TextOf(registry_key));
    localizer.Log(4, "KrCountryInit", TextOf(registry_key));
  } catch (...) {
  }
  return 0;
}

KR_EXPORT const char* KrGetCountries(int* error) {
  KrPhoneLocalizer& localizer = Localizer();
  std::lock_guard<std::recursive_mutex> lock(localizer.GetLock());
  int result = 1;
  // The text is kept per thread, so a call on another thread does not invalidate the pointer this
  // thread was given.
  std::string& list = localizer.CountryListOfThisThread();
  try {
    localizer.Log(4, "KrGetCountries", "");
    std::list<std::string> keys;
    result = localizer.GetCountries(keys);
    // Cleared before the keys are added, since it still holds the text of this thread's previous
    // call.
    list.clear();
    if (result == 0) {
      for (const std::string& key : keys) {
        // The separator goes before each key except the first: BE and NL give "BE;NL", with none
        // at the end.
        if (!list.empty()) list += ';';
        list += key;
      }
    }
  } catch (...) {
    result = 1;
    list.clear();
  }
  // The error pointer may be null. Any non-zero result is reported as 1.
  if (error != nullptr) *error = result == 0 ? 0 : 1;
  return list.c_str();
}

KR_EXPORT int KrGetCountryInfo(const char* key, KrCountryInfo* info) {
  KrPhoneLocalizer& localizer = Localizer();
  std::lock_guard<std::recursive_mutex> lock(localizer.GetLock());
  try {
    // Inner result codes are reduced to the 0 or 1 the interface promises; an exception also gives
    // 1.
    return localizer.GetCountryInfo(TextOf(key), info) == 0 ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

KR_EXPORT void KrGetCountryOnName(const char* text, char* key_buffer) {
  LookupExport("KrGetCountryOnName", text, key_buffer, &KrPhoneLocalizer::GetCountryOnName);
}

KR_EXPORT void KrGetCountryOnCode(const char* number, char* key_buffer) {
  LookupExport("KrGetCountryOnCode", number, key_buffer, &KrPhoneLocalizer::GetCountryOnCode);
}

KR_EXPORT void KrGetCountryOnPrefix(const char* number, char* key_buffer) {
  LookupExport("KrGetCountryOnPrefix", number, key_buffer, &KrPhoneLocalizer::GetCountryOnPrefix);
}

KR_EXPORT void KrGetHomeCountry(char* key_buffer) {
  KrPhoneLocalizer& localizer = Localizer();
  std::lock_guard<std::recursive_mutex> lock(localizer.GetLock());
  std::string result;
  try {
    localizer.Log(4, "KrGetHomeCountry", "");
    result = localizer.GetHomeCountry();
  } catch (...) {
    result.clear();
  }
  // The home country comes from the registry and may have any length; one of 8 or more characters
  // is logged and returned as "".
  CopyResult(localizer, "KrGetHomeCountry", result, key_buffer, KR_COUNTRY_KEY_SIZE);
}

KR_EXPORT int KrSetHomeCountry(const char* key) {
  KrPhoneLocalizer& localizer = Localizer();
  std::lock_guard<std::recursive_mutex> lock(localizer.GetLock());
  try {
    localizer.Log(4, "KrSetHomeCountry", TextOf(key));
    // Gives 1 both for an unknown key and for a failed save; the last error and the log tell them
    // apart.
    return localizer.SetHomeCountry(TextOf(key)) == 0 ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

// Takes the same lock as the lookups, so no other export sees a half-filled table while the files
// are read.
KR_EXPORT int KrCountryLoad() {
  KrPhoneLocalizer& localizer = Localizer();
  std::lock_guard<std::recursive_mutex> lock(localizer.GetLock());
  try {
    localizer.Log(4, "KrCountryLoad", "");
    return localizer.Load() == 0 ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

KR_EXPORT void KrConvertToMsisdn(const char* number, const char* country_key, char* msisdn_buffer) {
  KrPhoneLocalizer& localizer = Localizer();
  std::lock_guard<std::recursive_mutex> lock(localizer.GetLock());
  std::string result;
  try {
    // The buffer serves as input and output, so the caller's number must be copied out before
    // CopyResult overwrites it.
    std::string caller = BoundedText(msisdn_buffer, KR_COUNTRY_NUMBER_SIZE);
    result = localizer.ConvertToMsisdn(TextOf(number), TextOf(country_key), caller);
    // Asking for the log level first saves building the text when it would not be written.
    if (localizer.Logs(4)) localizer.Log(4, "KrConvertToMsisdn", TextOf(number) + " => " + result);
  } catch (...) {
    result.clear();
  }
  CopyResult(localizer, "KrConvertToMsisdn", result, msisdn_buffer, KR_COUNTRY_NUMBER_SIZE);
}

KR_EXPORT void KrConvertToNumber(const char* number, const char* country_key, char* number_buffer) {
  KrPhoneLocalizer& localizer = Localizer();
  std::lock_guard<std::recursive_mutex> lock(localizer.GetLock());
  std::string result;
  try {
    result = localizer.ConvertToNumber(TextOf(number), TextOf(country_key));
    if (localizer.Logs(4)) localizer.Log(4, "KrConvertToNumber", TextOf(number) + " => " + result);
  } catch (...) {
    result.clear();
  }
  // Unlike in KrConvertToMsisdn, what the buffer holds on entry is not read.
  CopyResult(localizer, "KrConvertToNumber", result, number_buffer, KR_COUNTRY_NUMBER_SIZE);
}

}  // extern "C"
