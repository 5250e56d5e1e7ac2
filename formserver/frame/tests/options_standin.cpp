// A stand-in for the engine's options object: serves one IKrOptions whose every method appends a
// line to "options_calls.txt" in the sandbox root and answers as the engine does (its windows are
// not shown). Ends once the object has been released (or after a minute without a client).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/krserver/app/KrServerInterfaces.h"
#include "formserver/frame/tests/options_standin.h"
#include "platform/base/handles.h"
#include "platform/com/com_runtime.h"
#include "platform/sync/events.h"

namespace {

HANDLE g_done = nullptr;
int g_live = 0;  // objects not yet released; the calls arrive on the main thread only

void Record(const std::string& line) {
  const char* root = std::getenv("KR_ROOT");
  if (root == nullptr) return;
  if (FILE* file = std::fopen((std::string(root) + "/options_calls.txt").c_str(), "a")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

class Options : public IKrOptions {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IKrOptions) {
      *ppv = static_cast<IKrOptions*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) {
      if (--g_live == 0) SetEvent(g_done);
      delete this;
    }
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return platform::com::GetIDsOfNamesDescribed(kIKrOptionsDesc, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override {
    return platform::com::InvokeDescribed(kIKrOptionsDesc, static_cast<IKrOptions*>(this), id,
                                          flags, params, result, exception, argError);
  }

  // The engine answers E_FAIL where its result carries nothing.
  HRESULT ShowOptions(ULONG parent) override { return Call("ShowOptions", parent, E_FAIL); }
  HRESULT ShowEmailNotifications(ULONG parent) override {
    return Call("ShowEmailNotifications", parent, E_FAIL);
  }
  HRESULT ShowDeliveryStatus(ULONG parent, BSTR) override {
    return Call("ShowDeliveryStatus", parent, E_FAIL);
  }
  HRESULT ShowAbout(ULONG parent) override { return Call("ShowAbout", parent, E_FAIL); }
  HRESULT ShowUsageReminder(ULONG parent, VARIANT_BOOL force) override {
    Record("ShowUsageReminder " + std::to_string(parent) + " " + std::to_string(force));
    return S_OK;
  }
  HRESULT ShowSignatureManager(ULONG parent) override {
    return Call("ShowSignatureManager", parent, E_FAIL);
  }
  HRESULT ShowTemplateManager(ULONG parent) override {
    return Call("ShowTemplateManager", parent, E_FAIL);
  }
  HRESULT ShowClientUpdate(ULONG parent, VARIANT_BOOL force) override {
    Record("ShowClientUpdate " + std::to_string(parent) + " " + std::to_string(force));
    return S_OK;
  }
  HRESULT TryClientUpdateResult(ULONG parent) override {
    return Call("TryClientUpdateResult", parent, E_FAIL);
  }

 private:
  static HRESULT Call(const char* method, ULONG parent, HRESULT answer) {
    Record(std::string(method) + " " + std::to_string(parent));
    return answer;
  }
  ULONG m_refs = 1;
};

class Factory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* object = new Options();
    ++g_live;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

int main() {
  if (FAILED(CoInitialize(nullptr))) return 1;
  g_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Factory factory;
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(kOptionsStandInClsid, &factory, CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE, &cookie)))
    return 2;
  // The wait serves calls one at a time on this thread, so another client may have created an
  // object after the last release set the event: stop only when none is left.
  DWORD index = 0;
  while (CoWaitForMultipleHandles(0, 60000, 1, &g_done, &index) == S_OK && g_live > 0)
    ResetEvent(g_done);
  CoRevokeClassObject(cookie);
  CloseHandle(g_done);
  CoUninitialize();
  return 0;
}
