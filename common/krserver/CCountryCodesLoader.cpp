#include "common/krserver/CCountryCodesLoader.h"

#include <cstring>
#include <vector>

#include "common/shared/Utils/ProductKey.h"
#include "common/shared/trace/WriteTrace.h"
#include "countrycodes/KrCountryCodesApi.h"
#include "foundation/settings/KrSettings.h"
#include "platform/module/library.h"

CCountryCodesLoader::CCountryCodesLoader() = default;

CCountryCodesLoader::~CCountryCodesLoader() {
  Unload();
}

int CCountryCodesLoader::Load() {
  if (m_module != nullptr) return 0;
  // Never through a search path: without an absolute installation folder nothing is loaded.
  const std::string root = ProductKey::GetInstallRoot();
  if (root.empty()) {
    auto record = KR_TRACE_RECORD(7, "CCountryCodesLoader::Load");
    WriteTrace(&record, "No absolute install root; numbers are not converted");
    return -1;
  }
  const std::string path = root + "/KrCountryCodes.so";
  m_module = LoadLibraryA(path.c_str());
  if (m_module == nullptr) {
    auto record = KR_TRACE_RECORD(7, "CCountryCodesLoader::Load");
    WriteTrace(&record, "Failed to load [%s]", path.c_str());
    return -1;
  }
  return 0;
}

int CCountryCodesLoader::Init(const std::string& registryKey) {
  if (m_module == nullptr) return 1;
  auto init = reinterpret_cast<KrCountryInitFn>(GetProcAddress(m_module, "KrCountryInit"));
  if (init == nullptr) return 1;
  return init(registryKey.c_str()) == 0 ? 0 : 1;
}

bool CCountryCodesLoader::Convert(const std::string& number, const std::string& country,
                                  std::string& output) {
  if (m_module == nullptr) return false;
  const bool msisdn = KrSettings::GetConvertToMsisdn() != 0;
  auto convert = reinterpret_cast<KrConvertFn>(msisdn ? Export(m_toMsisdn, "KrConvertToMsisdn")
                                                      : Export(m_toNumber, "KrConvertToNumber"));
  if (convert == nullptr) return false;
  // The library writes at most the interface's number size; a caller's number that does not fit
  // is not passed at all.
  std::vector<char> buffer(KR_COUNTRY_NUMBER_SIZE, '\0');
  if (output.size() < buffer.size()) std::memcpy(buffer.data(), output.c_str(), output.size());
  convert(number.c_str(), country.c_str(), buffer.data());
  buffer.back() = '\0';
  const std::string converted(buffer.data());
  if (converted.empty()) return false;
  output = converted;
  return true;
}

FARPROC CCountryCodesLoader::Export(Bound& bound, const char* name) {
  // Every message converts its numbers: the name is looked up once per load, not per call.
  if (!bound.looked) {
    bound.proc = GetProcAddress(m_module, name);
    bound.looked = true;
  }
  return bound.proc;
}

int CCountryCodesLoader::Unload() {
  if (m_module == nullptr) return -1;
  FreeLibrary(m_module);
  m_module = nullptr;
  m_toMsisdn = Bound{};
  m_toNumber = Bound{};
  return 0;
}
