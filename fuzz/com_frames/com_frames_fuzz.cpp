// Feeds arbitrary bytes as frames to a local COM server's endpoint, as any process of the same
// user can write them: this process serves the run-time tests' object class (CLSCTX_LOCAL_SERVER,
// multi-threaded apartment), and each input goes over a new connection right after a valid
// creation request, so its frames can name the object made (export 1). The server must answer
// what it can, refuse the rest and close the connection when the peer goes, releasing whatever
// the peer held.
//
// Frames may be up to 64 MiB; inputs of a few kilobytes reach every reader of a frame's body,
// and a length beyond what follows ends the connection the same way at any size.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/common/exchange.h"
#include "platform/com/com_runtime.h"
#include "platform/com/tests/test_object.h"

namespace {

class Factory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new PlainTestObject();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

std::string g_endpoint;

std::string CreateFrame() {
  std::string body(reinterpret_cast<const char*>(&CLSID_KrTestObject), sizeof(CLSID));
  body.append(reinterpret_cast<const char*>(&IID_IKrTest), sizeof(IID));
  const std::uint32_t length = static_cast<std::uint32_t>(5 + body.size());
  std::string frame(reinterpret_cast<const char*>(&length), 4);
  frame.push_back(1);  // create
  const std::uint32_t call = 1;
  frame.append(reinterpret_cast<const char*>(&call), 4);
  return frame + body;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static Factory factory;
  DWORD cookie = 0;
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK ||
      CoRegisterClassObject(CLSID_KrTestObject, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                            &cookie) != S_OK)
    __builtin_trap();
  g_endpoint = platform::com::ClassEndpointPath(CLSID_KrTestObject);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string out = CreateFrame() + std::string(reinterpret_cast<const char*>(data), size);
  // The server answers as it reads.
  kr_fuzz::ExchangeUntilClosed(g_endpoint, out, -1, [] {});
  return 0;
}
