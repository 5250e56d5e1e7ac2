#include "formserver/frame/KrFormServer.h"

#include <sstream>

#include "formserver/frame/KrClassFactory.h"
#include "formserver/frame/KrFormServerProcess.h"

namespace {

void Log(int level, const char* method, const std::string& text) {
  if (KrFormServerProcess* process = KrFormServerProcess::Current())
    process->Log(level, method, text);
}

std::string CountText(const void* self, LONG count) {
  std::ostringstream text;
  text << self << " _ulRefCounter:" << count;
  return text.str();
}

}  // namespace

KrFormServer::KrFormServer(KrClassFactory* factory) : m_factory(factory) {
  try {
    if (m_factory != nullptr) m_factory->AddRef();
    if (KrFormServerProcess* process = KrFormServerProcess::Current()) process->AddFormServer(this);
  } catch (...) {
    Log(1, "KrFormServer::KrFormServer", "Failed to store the pointer to the form server object.");
  }
}

KrFormServer::~KrFormServer() {
  try {
    KrFormServerProcess* process = KrFormServerProcess::Current();
    if (process != nullptr) process->RemoveFormServer(this);
    // Once the process has taken its factory down there is nobody to tell.
    if (m_factory != nullptr && process != nullptr && !process->IsClassFactoryGone() &&
        process->GetClassFactory() == m_factory) {
      KrClassFactory* factory = m_factory;
      m_factory = nullptr;
      factory->Release();
      factory->ObjDestroyedCallback();
    }
  } catch (...) {
    Log(1, "KrFormServer::~KrFormServer", "Failed to store the pointer to the form server object.");
  }
}

STDMETHODIMP KrFormServer::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch)) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) KrFormServer::AddRef() {
  const LONG count = ++m_refCount;
  Log(4, "KrFormServer::AddRef", "AddRef:" + CountText(this, count));
  return static_cast<ULONG>(count);
}

STDMETHODIMP_(ULONG) KrFormServer::Release() {
  const LONG count = --m_refCount;
  Log(4, "KrFormServer::Release", "Release:" + CountText(this, count));
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP KrFormServer::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP KrFormServer::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  return E_FAIL;
}

STDMETHODIMP KrFormServer::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                         DISPID* ids) {
  if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  if (count != 1) return E_INVALIDARG;
  return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP KrFormServer::Invoke(DISPID, REFIID riid, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                  EXCEPINFO*, UINT*) {
  if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (params == nullptr) return E_POINTER;
  return DISP_E_MEMBERNOTFOUND;
}

void KrFormServer::UpdateStatusWindow(const char*, const char*, const char*) {}

HRESULT KrFormServer::CmdCloseEx(ULONG, bool) {
  return S_OK;
}

bool KrFormServer::WantsAccountChanges() const {
  return false;
}

void KrFormServer::NotifyAccountChanges() {}
