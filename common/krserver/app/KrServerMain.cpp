// The engine program KrServer: a local COM server for the classes CKrApplication, KrOptions and
// KrCMessage, which registers and unregisters itself and writes the language template.
#include "common/krserver/app/CCKrApplication.h"
#include "common/krserver/app/CKrCMessage.h"
#include "common/krserver/app/CKrOptions.h"
#include "common/krserver/app/CServerApp.h"
#include "common/krserver/app/KrServerInterfaces.h"
#include "common/krserver/app/KrServerScripts.h"
#include "platform/framework/atl_module.h"
#include "platform/window/message.h"

namespace {

class CKrServerModule : public CAtlExeModuleT<CKrServerModule> {
 public:
  DECLARE_LIBID(KrServerLib)
  DECLARE_REGISTRY_APPID_RESOURCEID(kAppIdScriptId, kKrServerAppId)
};

// The app's view of the module.
class ModuleAdapter : public CServerApp::Module {
 public:
  explicit ModuleAdapter(CKrServerModule& module) : m_module(module) {}
  HRESULT RegisterServer() override { return m_module.RegisterServer(TRUE); }
  HRESULT UnregisterServer() override { return m_module.UnregisterServer(TRUE); }
  HRESULT RegisterClassObjects() override {
    return m_module.RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE);
  }
  HRESULT RevokeClassObjects() override { return m_module.RevokeClassObjects(); }
  void RunMessageLoop() override { m_module.RunMessageLoop(); }

 private:
  CKrServerModule& m_module;
};

}  // namespace

REGISTRY_RESOURCE(kAppIdScriptId, kAppIdScript)
REGISTRY_RESOURCE(kKrApplicationScriptId, kKrApplicationScript)
REGISTRY_RESOURCE(kKrOptionsScriptId, kKrOptionsScript)
REGISTRY_RESOURCE(kKrCMessageScriptId, kKrCMessageScript)
OBJECT_ENTRY_AUTO(CLSID_CKrApplication, CCKrApplication)
OBJECT_ENTRY_AUTO(CLSID_KrOptions, CKrOptions)
OBJECT_ENTRY_AUTO(CLSID_KrCMessage, CKrCMessage)

// The process's static objects, constructed in this order before main and destroyed in the
// reverse order at exit.
// The tray icon's notification message of the GUI management window.
const UINT g_trayNotifyMessage = RegisterWindowMessageA("KrTrayNotifyMsg");
// The local-server module; its construction initialises COM for the main thread.
CKrServerModule _AtlModule;
ModuleAdapter g_moduleAdapter(_AtlModule);
CServerApp theApp(g_moduleAdapter);

int main(int argc, char** argv) {
  RegisterKrServerInterfaces();
  return AfxRunMain(argc, argv);
}
