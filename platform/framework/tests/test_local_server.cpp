// A local server for the tests: KrTest.Singleton (one shared object) and KrTest.Object (one
// object per activation). KR_TEST_IDLE_MS sets the idle time before it ends.
#include <cstdlib>

#include "platform/base/process_facts.h"
#include "platform/framework/tests/test_objects.h"

class CKrTestServerModule : public CAtlExeModuleT<CKrTestServerModule> {
 public:
  DECLARE_LIBID(kKrTestLib)
  DECLARE_REGISTRY_APPID_RESOURCEID(101, "{3F1B6C40-7D4A-4C2E-9A10-5E4421B76C20}")
};

REGISTRY_RESOURCE(101, kTestAppIdScript)
OBJECT_ENTRY_AUTO(CLSID_KrTestSingleton, CKrTestSingleton)
OBJECT_ENTRY_AUTO(CLSID_KrTestObject, CKrTestObject)

// A static module object, as servers keep it: constructed before main (COM initialised for the
// main thread), destroyed at exit.
CKrTestServerModule _AtlModule;

int main() {
  RegisterKrTestInterfaces();
  CKrTestServerModule& module = _AtlModule;
  if (const char* idle = std::getenv("KR_TEST_IDLE_MS")) {
    module.m_dwTimeOut = static_cast<DWORD>(std::atoi(idle));
    module.m_dwPause = 10;
  }
  return module.Run(GetCommandLineA());
}
