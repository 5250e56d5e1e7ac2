/*
 * Registers a COM class object for a local server, makes form objects for its clients and asks the
 * process's utility window to close once nothing needs the server. A client's CreateInstance goes
 * through NewObject and MakeForm, and the new form is counted until ObjDestroyedCallback takes it
 * off. LockServer keeps a second count. When either count drops, or the references fall back to
 * one, CloseServerCheck looks at both counts. The reference count never deletes the factory, whose
 * lifetime is its owner's affair.
 */
#include "formserver/frame/KrClassFactory.h"

#include <string>

#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerProcess.h"
#include "formserver/frame/KrUtilityWin.h"
#include "platform/base/codepage.h"
#include "platform/com/atoms.h"
#include "platform/com/com_runtime.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// The text is dropped when there is no current process object.
void Log(int level, const char* method, const std::string& text = "") {
  if (KrFormServerProcess* process = KrFormServerProcess::Current())
    process->Log(level, method, text);
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; "" when it cannot be made.
std::string ClsidText(REFCLSID clsid) {
  LPOLESTR wide = nullptr;
  if (FAILED(StringFromCLSID(clsid, &wide)) || wide == nullptr) return "";
  std::string text;
  for (const OLECHAR* c = wide; *c != 0; ++c) {
    // A class id's text is plain ASCII, so the narrowing cast loses nothing; any other character
    // voids the whole text.
    if (*c > 0x7F) {
      text.clear();
      break;
    }
    text += static_cast<char>(*c);
  }
  // StringFromCLSID allocates with COM's task allocator, so the text must be freed here, also
  // after the break above.
  CoTaskMemFree(wide);
  // The normal length is 38: 32 hex digits, four hyphens and two braces.
  return text.size() <= 40 ? text : "";
}

}  // namespace

// A constructor has no result to return, so failures are logged and leave the factory
// unregistered. The class is registered last, after the atom exists.
KrClassFactory::KrClassFactory(REFCLSID clsid) {
  constexpr const char* kMethod = "KrClassFactory::KrClassFactory";
  Log(4, kMethod, "Constructor");
  const std::string text = ClsidText(clsid);
  if (text.empty()) {
    Log(1, kMethod, "Failed to convert widechar to multibyte.");
    return;
  }
  m_atom = GlobalAddAtomA(text.c_str());
  if (m_atom == 0) {
    Log(1, kMethod, "Failed to add atom.");
    return;
  }
  // With REGCLS_MULTIPLEUSE, one registration serves any number of client requests.
  if (FAILED(
          CoRegisterClassObject(clsid, this, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie))) {
    m_cookie = 0;
    Log(1, kMethod, "Failed to CoRegisterClassObject.");
  }
}

KrClassFactory::~KrClassFactory() {
  if (m_cookie != 0) {
    // Revoking makes COM release the factory, which can run Release and CloseServerCheck inside
    // this destructor. The cookie is cleared before that call.
    const DWORD cookie = m_cookie;
    m_cookie = 0;
    CoRevokeClassObject(cookie);
  }
  if (m_atom != 0) {
    // Global atoms outlive the process that added them, so this one has to be deleted explicitly.
    GlobalDeleteAtom(m_atom);
    m_atom = 0;
  }
  Log(4, "KrClassFactory::~KrClassFactory", "Destructor");
}

STDMETHODIMP KrClassFactory::QueryInterface(REFIID riid, void** ppv) {
  Log(4, "KrClassFactory::QueryInterface");
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) KrClassFactory::AddRef() {
  const LONG count = ++m_refCount;
  Log(4, "KrClassFactory::AddRef", "_ulRefCounter = " + std::to_string(count));
  return static_cast<ULONG>(count);
}

STDMETHODIMP_(ULONG) KrClassFactory::Release() {
  const LONG count = --m_refCount;
  Log(4, "KrClassFactory::Release", "_ulRefCounter = " + std::to_string(count));
  // Back at the owner's reference: COM has let go of the class object.
  if (count == 1) CloseServerCheck();
  return static_cast<ULONG>(count);
}

STDMETHODIMP KrClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  Log(4, "KrClassFactory::CreateInstance");
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  KrFormServer* form = nullptr;
  HRESULT hr = NewObject(&form);
  if (FAILED(hr)) return hr;
  // NewObject's reference is held during the query. On success the query adds the caller's own,
  // and the release below leaves just that one.
  hr = form->QueryInterface(riid, ppv);
  // A failed query leaves the form without a holder: this release destroys it.
  form->Release();
  return hr;
}

HRESULT KrClassFactory::NewObject(KrFormServer** out) {
  Log(4, "KrClassFactory::NewObject");
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  KrFormServer* form = nullptr;
  // No exception may cross the COM boundary, so whatever MakeForm throws ends as E_OUTOFMEMORY.
  try {
    form = MakeForm();
  } catch (...) {
    form = nullptr;
  }
  if (form == nullptr) {
    Log(1, "KrClassFactory::NewObject",
        "Failed to create a new form server object. Out of memory.");
    return E_OUTOFMEMORY;
  }
  // Counted before the form is handed out, so the count is up before a caller can release it.
  ++m_objects;
  form->AddRef();
  *out = form;
  return S_OK;
}

// The form receives the factory's pointer, so the factory has to outlive its forms.
KrFormServer* KrClassFactory::MakeForm() {
  return new KrFormServer(this);
}

STDMETHODIMP KrClassFactory::LockServer(BOOL lock) {
  Log(4, "KrClassFactory::LockServer");
  if (lock) {
    ++m_locks;
  } else {
    --m_locks;
  }
  Log(4, "KrClassFactory::LockServer", "_ulLocksCounter = " + std::to_string(m_locks));
  if (!lock) CloseServerCheck();
  return S_OK;
}

void KrClassFactory::ObjDestroyedCallback() {
  --m_objects;
  Log(4, "KrClassFactory::ObjDestroyedCallback", "_ulObjCounter = " + std::to_string(m_objects));
  CloseServerCheck();
}

void KrClassFactory::CloseServerCheck() {
  Log(4, "KrClassFactory::CloseServerCheck");
  // One form with no locks keeps the server up; once that form is gone, both counts are 0 and the
  // close goes ahead.
  if (m_locks != 0 || m_objects != 0) return;
  KrFormServerProcess* process = KrFormServerProcess::Current();
  if (process == nullptr) return;
  KrUtilityWin* window = process->TakeUtilityWindowForClose();
  // The handle may belong to a window already destroyed, hence IsWindow. SendMessage returns after
  // WM_CLOSE has been handled, so window is not touched afterwards.
  if (window != nullptr && window->GetHwnd() != nullptr && IsWindow(window->GetHwnd()))
    SendMessageA(window->GetHwnd(), WM_CLOSE, 0, 0);
}
