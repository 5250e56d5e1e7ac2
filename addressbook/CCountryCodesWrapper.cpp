/*
 * Converts phone numbers through a country-code library that is set up on first use. Both
 * conversions call Initialize first and answer an empty string if it fails. GetInstance hands
 * every caller the same object, so they share its load state.
 */
#include "addressbook/CCountryCodesWrapper.h"

#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"

CCountryCodesWrapper& CCountryCodesWrapper::GetInstance() {
  static CCountryCodesWrapper wrapper;
  return wrapper;
}

CCountryCodesWrapper::CCountryCodesWrapper() = default;
CCountryCodesWrapper::~CCountryCodesWrapper() = default;

int CCountryCodesWrapper::Initialize() {
  // Two flags record the progress. If InitLibrary fails, m_located stays set, so the next call
  // repeats only that step; after a success later calls return here.
  if (m_initialised) return 0;
  // Without an absolute installation folder nothing is loaded (never "/KrCountryCodes.so" or a
  // name the loader would search for); the folder is read again on the next call.
  if (!m_located) {
    if (m_library.Initialize(KrSettings::GetAddinKey()) != 0) return -1;
    m_located = true;
  }
  const int result = m_library.InitLibrary();
  if (result == 0) m_initialised = true;
  return result;
}

std::string CCountryCodesWrapper::ConvertToMsisdn(const std::string& number,
                                                  const std::string& country,
                                                  const std::string& callerNumber) {
  if (Initialize() != 0) return std::string();
  std::string result = m_library.ConvertToMsisdn(number, country, callerNumber);
  // Reached only when the library is ready, so a failed setup leaves no record here. An empty
  // result is traced with size 0.
  auto record = KR_TRACE_RECORD(4, "CCountryCodesWrapper::ConvertToMsisdn");
  WriteTrace(&record, "%s : %d", result.c_str(), static_cast<int>(result.size()));
  return result;
}

std::string CCountryCodesWrapper::ConvertToNumber(const std::string& number,
                                                  const std::string& country,
                                                  const std::string& callerNumber) {
  if (Initialize() != 0) return std::string();
  std::string result = m_library.ConvertToNumber(number, country, callerNumber);
  auto record = KR_TRACE_RECORD(4, "CCountryCodesWrapper::ConvertToNumber");
  WriteTrace(&record, "%s : %d", result.c_str(), static_cast<int>(result.size()));
  return result;
}
