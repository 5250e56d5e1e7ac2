// The address book's phone-number conversions through the country-code library: a thin layer
// over its own KrCountryCodesWrapper (not the process-wide one other components share), bound on
// first use from the absolute installation folder "InstallRoot" and initialised with the product
// key. A failed start is retried on the next call. Not locked: the component's thread uses it.
#pragma once

#include <string>

#include "countrycodes/KrCountryCodesWrapper.h"

class CCountryCodesWrapper {
 public:
  // The component's own instance, made on first use (never while the module is being loaded).
  static CCountryCodesWrapper& GetInstance();

  CCountryCodesWrapper();
  virtual ~CCountryCodesWrapper();
  CCountryCodesWrapper(const CCountryCodesWrapper&) = delete;
  CCountryCodesWrapper& operator=(const CCountryCodesWrapper&) = delete;

  // 0 once the library is loaded and initialised; -1 when there is no absolute installation
  // folder or the library cannot be loaded or bound; otherwise the library's own answer.
  int Initialize();
  // The number in international form (MSISDN), or empty text when it cannot be converted.
  std::string ConvertToMsisdn(const std::string& number, const std::string& country,
                              const std::string& callerNumber);
  // The number in the local form, or empty text.
  std::string ConvertToNumber(const std::string& number, const std::string& country,
                              const std::string& callerNumber);

 private:
  KrCountryCodesWrapper m_library;
  bool m_located = false;  // an absolute installation folder has been read
  bool m_initialised = false;
};
