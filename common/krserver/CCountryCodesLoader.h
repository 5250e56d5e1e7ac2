// The engine's binding of the country-code library: loaded at run time from the installation
// folder ("InstallRoot", absolute only), each export bound by name at its first call and kept
// while the library stays loaded.
// One object, made and used on the engine's main thread; the message cache converts through it
// under its own lock.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/module/library.h"

class CCountryCodesLoader {
 public:
  CCountryCodesLoader();
  virtual ~CCountryCodesLoader();
  CCountryCodesLoader(const CCountryCodesLoader&) = delete;
  CCountryCodesLoader& operator=(const CCountryCodesLoader&) = delete;

  // 0 when the library is loaded (or was already), -1 when not.
  int Load();
  // 0 when KrCountryInit exists and answered 0 for the registry key, else 1.
  int Init(const std::string& registryKey);
  // Converts a number into the international form, or into the national one when the setting
  // "ConvertToMsisdn" is off; an empty country means the home country. `output` may hold the
  // caller's own number on entry. True, with `output` replaced, only when an export ran and
  // wrote a text; false leaves `output` as it was (no library, no export, nothing converted).
  bool Convert(const std::string& number, const std::string& country, std::string& output);
  // 0 after the library was freed, -1 when nothing was loaded.
  int Unload();
  bool IsLoaded() const { return m_module != nullptr; }

 private:
  // An export bound once per load; null when the library lacks it.
  struct Bound {
    bool looked = false;
    FARPROC proc = nullptr;
  };
  FARPROC Export(Bound& bound, const char* name);

  HMODULE m_module = nullptr;
  Bound m_toMsisdn;
  Bound m_toNumber;
};
