#include "formserver/utils/tests/engine_standin.h"

#include "formserver/utils/FormServerUtils.h"

const platform::com::InterfaceDesc& EngineStandInDescription() {
  // Built on the first call and kept until the program ends, so the address that a test registers
  // stays valid.
  static const platform::com::InterfaceDesc description = {
      "ICKrApplication",
      Utils::kEngineApplicationIid,
      platform::com::InterfaceKind::DispatchOnly,
      {{"QueryAccountStatus", kQueryAccountStatus, platform::com::MemberKind::Method, {}, nullptr},
       {"AddMsg",
        kAddMsg,
        platform::com::MemberKind::Method,
        {{"bstrMsg", VT_BSTR, platform::com::kParamIn},
         {"vbReserved", VT_BOOL, platform::com::kParamIn}},
        nullptr},
       {"RemoveMsg",
        kRemoveMsg,
        platform::com::MemberKind::Method,
        {{"bstrMsg", VT_BSTR, platform::com::kParamIn},
         {"dwEIDMask", VT_UI4, platform::com::kParamIn},
         {"pbstrMsg", VT_BYREF | VT_BSTR, platform::com::kParamOut | platform::com::kParamRetval}},
        nullptr},
       {"ModifyMsg",
        kModifyMsg,
        platform::com::MemberKind::Method,
        {{"bstrMsg", VT_BSTR, platform::com::kParamIn},
         {"dwEIDMask", VT_UI4, platform::com::kParamIn},
         {"pbstrMsg", VT_BYREF | VT_BSTR, platform::com::kParamOut | platform::com::kParamRetval}},
        nullptr}},
  };
  return description;
}

std::string EngineStandInRegistration(const std::string& program) {
  const std::string clsid = kEngineStandInClsidText;
  // The program path goes in unescaped, so it must hold no quotes or backslashes, which have a
  // meaning in registry text.
  return "REGEDIT4\n"
         "[HKEY_CURRENT_USER\\Software\\Classes\\KrServer.CKrApplication\\CLSID]\n@=\"" +
         clsid +
         "\"\n"
         "[HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\" +
         clsid + "\\LocalServer32]\n@=\"" + program + "\"\n";
}
