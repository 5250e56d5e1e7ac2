// The local server of wait_server.h. It ends when its last object is released.
#include "platform/com/tests/wait_server.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/com/com_runtime.h"
#include "platform/sync/events.h"
#include "platform/window/message.h"

namespace {

// Serves one class from an apartment chosen on the command line and runs until the last object is
// released. main makes the quit event, registers the static factory and waits. The factory creates
// objects, each adding one to the global count, and a client's Invoke on them sends or posts
// window messages, returns a number or ends the process. The release that brings the count back to
// zero sets the event, after which main revokes the class and returns.
HANDLE g_quit = nullptr;
std::atomic<int> g_objects{0};

// Counts from the front: with cArgs 3, index 0 reads rgvarg[2] and index 2 reads rgvarg[0]. Invoke
// checks cArgs first, so the subtraction does not wrap. An argument that is not VT_I4 counts as 0.
LONG IntArg(const DISPPARAMS* params, UINT index) {
  // Arguments arrive last first.
  const VARIANT& v = params->rgvarg[params->cArgs - 1 - index];
  return v.vt == VT_I4 ? v.lVal : 0;
}

HWND HandleArg(const DISPPARAMS* params, UINT index) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(IntArg(params, index)));
}

class WaitObject final : public IDispatch {
 public:
  WaitObject() { ++g_objects; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      delete this;
      if (--g_objects == 0) SetEvent(g_quit);
    }
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    // Argument counts indexed by method number; slot 0 belongs to no method. The range check below
    // comes before the lookup, so the index stays within 1 to 4.
    const UINT wanted[] = {0, 2, 3, 0, 0};
    if (id < kWaitSendTo || id > kWaitExit) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || params->cArgs != wanted[id]) return DISP_E_BADPARAMCOUNT;
    LRESULT answer = 0;
    switch (id) {
      case kWaitSendTo:
        answer = SendMessageA(HandleArg(params, 0), static_cast<UINT>(IntArg(params, 1)), 0, 0);
        break;
      case kWaitPostAndSend:
        if (!PostMessageA(HandleArg(params, 0), static_cast<UINT>(IntArg(params, 1)), 7, 0))
          return E_FAIL;
        answer = SendMessageA(HandleArg(params, 0), static_cast<UINT>(IntArg(params, 2)), 0, 0);
        break;
      case kWaitValue:
        answer = 42;
        break;
      case kWaitExit:
        _exit(0);
    }
    if (result != nullptr) {
      VariantInit(result);
      result->vt = VT_I4;
      result->lVal = static_cast<LONG>(answer);
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

class WaitFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }  // static lifetime
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* object = new WaitObject();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    // The object starts with one reference and QueryInterface adds the caller's, so the first is
    // dropped here. If the interface was refused, this deletes the object and may end the server.
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

int main(int argc, char** argv) {
  bool mta = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "mta") == 0) mta = true;
  if (FAILED(CoInitializeEx(nullptr, mta ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED)))
    return 1;
  // Manual-reset, so it stays set once signalled. It must exist before the class is registered,
  // because a client may create and release an object from then on.
  g_quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  static WaitFactory factory;
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(mta ? CLSID_KrWaitMta : CLSID_KrWaitSta, &factory,
                                   CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
    return 2;
  // The single-threaded apartment takes its calls while it waits.
  DWORD index = 0;
  while (CoWaitForMultipleHandles(0, INFINITE, 1, &g_quit, &index) != S_OK) {
  }
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}
