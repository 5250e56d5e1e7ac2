// KrAddressBook.so: the in-process server of the address-book component. It exports only the
// four Dll* entry points; everything else it carries (branding, trace, settings) is its own even
// inside a host that has the same libraries, so its texts and its session log stay its own.
#include "addressbook/component/CKrAddressBook.h"
#include "common/shared/branding/BrandingPictures.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "common/shared/xlist/XListCtrl.h"
#include "platform/com/com_runtime.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_ole_init.h"
#include "platform/framework/atl_module.h"

class CKrAddressBookModule : public CAtlDllModuleT<CKrAddressBookModule> {
 public:
  DECLARE_LIBID(kKrAddressBookLib)
  DECLARE_REGISTRY_APPID_RESOURCEID(101, "{91308CCF-4F12-407C-8170-B3CFF2C60F71}")
};

namespace {

const char kAppIdScript[] = R"(
HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'KrAddressBook'
    'KrAddressBook.DLL'
    {
      val AppID = s '%APPID%'
    }
  }
}
)";

// The library's start-up when it is loaded: COM and OLE for the calling thread, the controls,
// the component's own texts and its session log.
struct LoadTimeStartUp {
  LoadTimeStartUp() {
    CoInitialize(nullptr);
    if (!AfxOleInit()) {
      MessageBoxA(nullptr, "OLE Initialization Failed!", "", MB_OK);
      return;
    }
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    RegisterXListMessages();
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.3.6");
    InstallBrandingPictureLoader();
    OpenSessionLog("KrAddressBook");
  }
};

}  // namespace

CKrAddressBookModule _AtlModule;
REGISTRY_RESOURCE(101, kAppIdScript)
OBJECT_ENTRY_AUTO(CLSID_KrAddressBook, CKrAddressBook)
static LoadTimeStartUp g_startUp;

extern "C" {
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                 void** ppv) {
  return _AtlModule.DllGetClassObject(clsid, iid, ppv);
}
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return _AtlModule.DllCanUnloadNow();
}
__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return _AtlModule.DllRegisterServer();
}
__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return _AtlModule.DllUnregisterServer();
}
}
