// An in-process server library for the tests: KrTest.Inproc.
#include "platform/framework/tests/test_objects.h"

class CKrTestDllModule : public CAtlDllModuleT<CKrTestDllModule> {
 public:
  DECLARE_LIBID(kKrTestLib)
  DECLARE_REGISTRY_APPID_RESOURCEID(201, "{3F1B6C41-7D4A-4C2E-9A10-5E4421B76C21}")
};

// The single module object of the library; the COM entry points below forward to it.
CKrTestDllModule _AtlModule;

// The id must equal the one in the module class above, which is how the module finds this script.
REGISTRY_RESOURCE(201, kTestDllAppIdScript)
OBJECT_ENTRY_AUTO(CLSID_KrTestInproc, CKrTestInproc)

extern "C" {
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                 void** ppv) {
  return _AtlModule.DllGetClassObject(clsid, iid, ppv);
}
// COM asks this before it unloads the library; S_OK allows it.
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return _AtlModule.DllCanUnloadNow();
}
__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return _AtlModule.DllRegisterServer();
}
__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return _AtlModule.DllUnregisterServer();
}
// Lets a client read the count without creating an object, which would itself raise it.
__attribute__((visibility("default"))) LONG KrTestLiveObjects() {
  return LiveTestObjects();
}
}
