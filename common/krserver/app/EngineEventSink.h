// A client's sink for the engine's event interface. The engine accepts the connection but never
// raises an event, so a call that does arrive is only handed to OnEvent. The sink is never freed by
// its count: a release of the engine's reference may still be on its way when the client ends, so
// the owner keeps it for the life of the process (or of the test).
#pragma once

#include <atomic>

#include "common/krserver/app/KrServerInterfaces.h"

class EngineEventSink : public IDispatch {
 public:
  virtual ~EngineEventSink() = default;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__ICKrApplicationEvents) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    OnEvent(id);
    return S_OK;
  }

 protected:
  virtual void OnEvent(DISPID) {}

 private:
  std::atomic<ULONG> m_refs{1};
};
