#include "formserver/utils/tests/engine_standin.h"

#include "formserver/utils/FormServerUtils.h"

const platform::com::InterfaceDesc& EngineStandInDescription() {
  static const platform::com::InterfaceDesc description = {
      "ICKrApplication",
      Utils::kEngineApplicationIid,
      platform::com::InterfaceKind::DispatchOnly,
      {{"QueryAccountStatus", 1, platform::com::MemberKind::Method, {}, nullptr}},
  };
  return description;
}

std::string EngineStandInRegistration(const std::string& program) {
  const std::string clsid = kEngineStandInClsidText;
  return "REGEDIT4\n"
         "[HKEY_CURRENT_USER\\Software\\Classes\\KrServer.CKrApplication\\CLSID]\n@=\"" +
         clsid +
         "\"\n"
         "[HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\" +
         clsid + "\\LocalServer32]\n@=\"" + program + "\"\n";
}
