// The plumbing shared by the form server's local stand-in servers: each serves one kind of object
// from its main thread, writes what it is asked to a file in the sandbox root ($KR_ROOT), and ends
// once no object is left (or after a minute without a client).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/handles.h"
#include "platform/com/com_runtime.h"
#include "platform/com/type_desc.h"
#include "platform/sync/events.h"

namespace standin {

// The calls arrive on the main thread only, so plain values do.
inline HANDLE g_done = nullptr;
inline int g_live = 0;  // objects not yet released

// An object's last Release calls this.
inline void ObjectGone() {
  if (--g_live == 0) SetEvent(g_done);
}

// Appends line to the file name in the sandbox root; nothing without a sandbox.
inline void AppendLine(const char* name, const std::string& line) {
  const char* root = std::getenv("KR_ROOT");
  if (root == nullptr) return;
  if (FILE* file = std::fopen((std::string(root) + "/" + name).c_str(), "a")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

// The IUnknown and type-name part of a stand-in object: `Interface` (an IDispatch) answered
// for IUnknown, IDispatch and the interface `desc` describes, names looked up in `desc`. Starts
// with one reference; the last Release ends the object.
template <class Interface>
class DispatchObject : public Interface {
 public:
  explicit DispatchObject(const platform::com::InterfaceDesc& desc) : m_desc(desc) {}
  virtual ~DispatchObject() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == m_desc.iid) {
      *ppv = static_cast<Interface*>(this);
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
      ObjectGone();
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
    return platform::com::GetIDsOfNamesDescribed(m_desc, names, count, ids);
  }

 private:
  const platform::com::InterfaceDesc& m_desc;
  ULONG m_refs = 1;
};

// Makes a new Object (reference count 1) for each client.
template <class Object>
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
    auto* object = new Object();
    ++g_live;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

// The server's main: serves Object under clsid until none is left. 1 when COM would not start,
// 2 when the class could not be registered.
template <class Object>
int Serve(REFCLSID clsid) {
  if (FAILED(CoInitialize(nullptr))) return 1;
  g_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Factory<Object> factory;
  DWORD cookie = 0;
  if (FAILED(
          CoRegisterClassObject(clsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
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

}  // namespace standin
