/*
 * Answers Windows queries about language, version, user and computer from POSIX sources and one
 * process-wide version record. Languages come from the locale environment through two lookup
 * tables. The version record sits behind a mutex and is copied out, so each query works on one
 * consistent snapshot. VerSetConditionMask packs comparison conditions in three-bit fields that
 * VerifyVersionInfoA unpacks again. The name functions fetch their text from the machine facts
 * provider and follow the Windows buffer-size protocol.
 */
#include "platform/module/system_info.h"

#include "platform/module/machine_facts.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

std::mutex& VersionLock() {
  static std::mutex lock;
  return lock;
}

// Use only with VersionLock held; the setter and getter copy the whole record, including its
// string, under it.
ReportedWindowsVersion& Reported() {
  static ReportedWindowsVersion version;
  return version;
}

// Pairs a lower-case language code with the low ten bits of a LANGID; the sub-language is added at
// lookup.
struct LanguageName {
  const char* name;
  WORD primary;
};
// Primary language ids by ISO 639 code.
constexpr LanguageName kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16},
    {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D},
    {"th", 0x1E}, {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25},
    {"lv", 0x26}, {"lt", 0x27},
};
// Holds complete ids, with the sub-language in the bits from 10 up: en_GB is 0x0809, primary 0x09
// plus sub-language 2 shifted left by 10.
struct LocaleName {
  const char* name;
  LANGID id;
};
// Language and country pairs whose id is not the language's default sub-language.
constexpr LocaleName kLocales[] = {
    {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809},
    {"en_ZA", 0x1C09}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407},
    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"sv_FI", 0x081D},
    {"nl_BE", 0x0813}, {"it_CH", 0x0810}, {"pt_PT", 0x0816}, {"es_ES", 0x0C0A}, {"es_MX", 0x080A},
    {"nn_NO", 0x0814}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04},
};

constexpr LANGID kEnglishUs = 0x0409;

LANGID LocaleLanguage() {
  for (const char* variable : {"LC_ALL", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty LC_ALL counts as unset and lets LANG decide. A non-empty one is final, even if its
    // language is unknown.
    if (value != nullptr && *value != '\0') return LangIdFromLocaleName(value);
  }
  return kEnglishUs;
}

// The reported value stands on the left, so VER_GREATER asks for a system newer than the wanted
// one. An unknown condition never holds.
bool Holds(DWORD actual, DWORD wanted, int condition) {
  switch (condition) {
    case VER_EQUAL:
      return actual == wanted;
    case VER_GREATER:
      return actual > wanted;
    case VER_GREATER_EQUAL:
      return actual >= wanted;
    case VER_LESS:
      return actual < wanted;
    case VER_LESS_EQUAL:
      return actual <= wanted;
    default:
      return false;
  }
}

// Expects a single type bit, whose position selects the three-bit field: VER_SERVICEPACKMAJOR is
// 0x20, position 5, so its condition starts at bit 15.
int ConditionOf(DWORDLONG mask, DWORD type_bit) {
  int index = 0;
  while (index < 8 && (type_bit >> index) != 1u) ++index;
  return static_cast<int>((mask >> (3 * index)) & 7u);
}

}  // namespace

void SetReportedWindowsVersion(const ReportedWindowsVersion& version) {
  std::lock_guard lock(VersionLock());
  Reported() = version;
}

ReportedWindowsVersion GetReportedWindowsVersion() {
  std::lock_guard lock(VersionLock());
  return Reported();
}

LANGID LangIdFromLocaleName(const std::string& locale) {
  // "ll_CC.codeset@modifier": only the language and country count.
  const std::string name = locale.substr(0, locale.find_first_of(".@"));
  const std::string language = name.substr(0, name.find('_'));
  // Full names go first because they override the default sub-language: "pt_PT" gives 0x0816,
  // while "pt_BR" falls through to "pt" and 0x0416. This match is case-sensitive; the language
  // match below is not.
  for (const auto& entry : kLocales)
    if (name == entry.name) return entry.id;
  std::string lower;
  for (char c : language)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const auto& entry : kLanguages)
    if (lower == entry.name) return static_cast<LANGID>(MAKELANGID(entry.primary, SUBLANG_DEFAULT));
  return kEnglishUs;
}

}  // namespace platform

LANGID GetUserDefaultLangID() {
  return platform::LocaleLanguage();
}

LANGID GetSystemDefaultLangID() {
  return platform::LocaleLanguage();
}

BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
  if (lpVersionInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  // The size tells which structure the caller passed, so it is checked before anything is written.
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const auto version = platform::GetReportedWindowsVersion();
  auto* info = lpVersionInformation;
  info->dwMajorVersion = version.major;
  info->dwMinorVersion = version.minor;
  info->dwBuildNumber = version.build;
  info->dwPlatformId = version.platform_id;
  // string::copy adds no terminator; clearing the field and copying at most 127 characters keeps
  // the text terminated.
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  version.service_pack_text.copy(info->szCSDVersion, sizeof info->szCSDVersion - 1);
  if (size == sizeof(OSVERSIONINFOEXA)) {
    // Both structures begin with the same fields, so the pointer can be reinterpreted. Without the
    // size test these writes would run past the end of the shorter structure.
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXA>(info);
    ex->wServicePackMajor = version.service_pack_major;
    ex->wServicePackMinor = version.service_pack_minor;
    ex->wSuiteMask = version.suite_mask;
    ex->wProductType = version.product_type;
    ex->wReserved = 0;
  }
  return TRUE;
}

ULONGLONG VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition) {
  for (int index = 0; index < 8; ++index) {
    if ((TypeMask & (1u << index)) == 0) continue;
    // Clearing the field first lets a later call replace a condition instead of mixing its bits
    // with the old one. VER_MAJORVERSION with VER_GREATER_EQUAL stores 3 at bit 3, which adds
    // 0x18.
    ConditionMask &= ~(7ull << (3 * index));
    ConditionMask |= static_cast<ULONGLONG>(Condition & 7u) << (3 * index);
  }
  return ConditionMask;
}

BOOL VerifyVersionInfoA(LPOSVERSIONINFOEXA lpVersionInformation, DWORD dwTypeMask,
                        DWORDLONG dwlConditionMask) {
  using platform::ConditionOf;
  using platform::Holds;
  constexpr DWORD kSupported = VER_MINORVERSION | VER_MAJORVERSION | VER_BUILDNUMBER |
                               VER_PLATFORMID | VER_SERVICEPACKMINOR | VER_SERVICEPACKMAJOR |
                               VER_PRODUCT_TYPE;
  if (lpVersionInformation == nullptr || dwTypeMask == 0 || (dwTypeMask & ~kSupported) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Conditions are validated before any comparison, so a requested field with no condition set
  // reports a bad parameter, not a version mismatch.
  for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1) {
    const int condition = ConditionOf(dwlConditionMask, bit);
    if ((dwTypeMask & bit) != 0 && (condition < VER_EQUAL || condition > VER_LESS_EQUAL)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  const auto actual = platform::GetReportedWindowsVersion();
  const auto& wanted = *lpVersionInformation;
  bool ok = true;
  if (dwTypeMask & VER_PLATFORMID)
    ok &= Holds(actual.platform_id, wanted.dwPlatformId,
                ConditionOf(dwlConditionMask, VER_PLATFORMID));
  if (dwTypeMask & VER_BUILDNUMBER)
    ok &= Holds(actual.build, wanted.dwBuildNumber, ConditionOf(dwlConditionMask, VER_BUILDNUMBER));
  if (dwTypeMask & VER_PRODUCT_TYPE)
    ok &= Holds(actual.product_type, wanted.wProductType,
                ConditionOf(dwlConditionMask, VER_PRODUCT_TYPE));
  // Major, minor and service pack numbers form one version: the first that differs decides,
  // under the condition of the most significant one asked for.
  const struct {
    DWORD bit;
    DWORD actual;
    DWORD wanted;
  } parts[] = {
      {VER_MAJORVERSION, actual.major, wanted.dwMajorVersion},
      {VER_MINORVERSION, actual.minor, wanted.dwMinorVersion},
      {VER_SERVICEPACKMAJOR, actual.service_pack_major, wanted.wServicePackMajor},
      {VER_SERVICEPACKMINOR, actual.service_pack_minor, wanted.wServicePackMinor},
  };
  int condition = 0;
  DWORD a = 0, w = 0;
  for (const auto& part : parts) {
    if ((dwTypeMask & part.bit) == 0) continue;
    // Zero can mean "not chosen yet" because the check above has limited requested conditions to 1
    // through 5. Conditions given for later parts are not used.
    if (condition == 0) condition = ConditionOf(dwlConditionMask, part.bit);
    if (part.actual != part.wanted) {
      a = part.actual;
      w = part.wanted;
      break;
    }
  }
  // If all requested parts were equal, a and w are both still 0, so the equality conditions hold
  // and the strict ones fail. Condition 0 means that no part was requested.
  if (condition != 0) ok &= Holds(a, w, condition);
  if (!ok) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}

BOOL GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer) {
  if (pcbBuffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string name = platform::GetMachineFacts()->UserName();
  if (name.empty()) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  const auto needed = static_cast<DWORD>(name.size() + 1);
  // A null buffer serves as a size query. For "anna" the needed size is 5, and success reports 5
  // as well.
  if (lpBuffer == nullptr || *pcbBuffer < needed) {
    *pcbBuffer = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpBuffer, name.c_str(), needed);
  *pcbBuffer = needed;
  return TRUE;
}

BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
  if (nSize == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string name = platform::GetMachineFacts()->ComputerName();
  if (name.empty()) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  const auto needed = static_cast<DWORD>(name.size() + 1);
  // For "BOX" a failed call reports 4, with the zero, but a successful one reports 3, without it.
  if (lpBuffer == nullptr || *nSize < needed) {
    *nSize = needed;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(lpBuffer, name.c_str(), needed);
  *nSize = needed - 1;
  return TRUE;
}
