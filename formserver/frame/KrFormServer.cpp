/*
 * Implements a MAPI form object that holds the item, site, session and view context given by the
 * mail client. InitNew and Load attach an item through AttachItem; Save, HandsOffMessage and
 * SaveCompleted then move m_state through the save cycle, and ShutdownForm ends it in kDead.
 * KrViewNotifier passes the form's events to the registered sinks. Reference counts govern the
 * form's life, and since its frame holds one of them, shutdown must destroy the frame too. Many
 * failures pass through Record, which keeps them for GetLastError.
 */
#include "formserver/frame/KrFormServer.h"

#include <strings.h>

#include <cstring>
#include <sstream>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/branding/CBranding.h"
#include "formserver/frame/KrClassFactory.h"
#include "formserver/frame/KrFormFrame.h"
#include "formserver/frame/KrFormServerLog.h"
#include "formserver/frame/KrFormServerProcess.h"
#include "platform/window/window.h"

namespace {

std::string CountText(const void* self, LONG count) {
  std::ostringstream text;
  text << self << " _ulRefCounter:" << count;
  return text.str();
}

constexpr DISPID kDispidDisplay = 0xF0A6;
constexpr DISPID kDispidClose = 0xF023;
// Invoke answers this id, but GetIDsOfNames hands out only the other two.
constexpr DISPID kDispidEntryId = 0xF01E;

}  // namespace

// ---- KrViewNotifier ----

KrViewNotifier::~KrViewNotifier() {
  for (IMAPIViewAdviseSink*& sink : m_sinks) {
    if (sink != nullptr) sink->Release();
    sink = nullptr;
  }
}

HRESULT KrViewNotifier::Advise(IMAPIViewAdviseSink* sink, ULONG* connection) {
  if (sink == nullptr || connection == nullptr) return E_INVALIDARG;
  // The connection number is the slot index plus one, so slot 0 gives 1 and 0 is never valid.
  // Freed slots are used again, so an old number can later mean another sink. With all slots taken
  // the answer is E_OUTOFMEMORY.
  for (ULONG i = 0; i < kSlots; ++i) {
    if (m_sinks[i] == nullptr) {
      m_sinks[i] = sink;
      sink->AddRef();
      *connection = i + 1;
      return S_OK;
    }
  }
  return E_OUTOFMEMORY;
}

HRESULT KrViewNotifier::Unadvise(ULONG connection) {
  if (connection == 0 || connection > kSlots || m_sinks[connection - 1] == nullptr)
    return E_INVALIDARG;
  IMAPIViewAdviseSink* sink = m_sinks[connection - 1];
  // The slot is emptied before Release, so a call coming back in from the sink no longer finds it.
  m_sinks[connection - 1] = nullptr;
  sink->Release();
  return S_OK;
}

// A sink may unadvise itself (or others) while it is told; each call holds its sink.
#define KR_NOTIFY_ALL(call)                 \
  for (ULONG i = 0; i < kSlots; ++i) {      \
    IMAPIViewAdviseSink* sink = m_sinks[i]; \
    if (sink == nullptr) continue;          \
    sink->AddRef();                         \
    sink->call;                             \
    sink->Release();                        \
  }

void KrViewNotifier::OnShutdown() {
  KR_NOTIFY_ALL(OnShutdown())
}
void KrViewNotifier::OnNewMessage() {
  KR_NOTIFY_ALL(OnNewMessage())
}
void KrViewNotifier::OnSubmitted() {
  KR_NOTIFY_ALL(OnSubmitted())
}
void KrViewNotifier::OnSaved(){KR_NOTIFY_ALL(OnSaved())}
#undef KR_NOTIFY_ALL

// Unlike the other notifications, this one heeds the answer: the first sink to return
// MAPI_E_USER_CANCEL ends the round and later sinks are not told. Other failures are ignored.
HRESULT KrViewNotifier::OnPrint(ULONG page, HRESULT status) {
  for (ULONG i = 0; i < kSlots; ++i) {
    IMAPIViewAdviseSink* sink = m_sinks[i];
    if (sink == nullptr) continue;
    sink->AddRef();
    const HRESULT hr = sink->OnPrint(page, status);
    sink->Release();
    if (hr == MAPI_E_USER_CANCEL) return hr;
  }
  return S_OK;
}

// ---- KrFormServer: construction and IUnknown ----

KrFormServer::KrFormServer(KrClassFactory* factory) : m_factory(factory) {
  try {
    // This reference is given back in the destructor, unless the process has already taken its
    // factory down.
    if (m_factory != nullptr) m_factory->AddRef();
    if (KrFormServerProcess* process = KrFormServerProcess::Current()) process->AddFormServer(this);
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0");
  } catch (...) {
    FsLog(1, "KrFormServer::KrFormServer",
          "Failed to store the pointer to the form server object.");
  }
}

KrFormServer::~KrFormServer() {
  // An exception leaving a destructor would end the process, so it is caught and logged here.
  try {
    KrFormServerProcess* process = KrFormServerProcess::Current();
    if (process != nullptr) process->RemoveFormServer(this);
    m_messageType = 0;
    ReleaseAll();
    // A frame still here has no reference on this form (it was never given one or gave it back).
    if (m_frame != nullptr) {
      KrFormFrame* frame = m_frame;
      m_frame = nullptr;
      if (frame->GetHwnd() != nullptr && IsWindow(frame->GetHwnd()))
        DestroyWindow(frame->GetHwnd());
    }
    // Once the process has taken its factory down there is nobody to tell.
    if (m_factory != nullptr && process != nullptr && !process->IsClassFactoryGone() &&
        process->GetClassFactory() == m_factory) {
      KrClassFactory* factory = m_factory;
      m_factory = nullptr;
      // The factory outlives this Release because its owner holds the first reference and Release
      // never deletes it. That is why the callback, which may start the closing of the process,
      // can still be made on it.
      factory->Release();
      factory->ObjDestroyedCallback();
    }
  } catch (...) {
    FsLog(1, "KrFormServer::~KrFormServer",
          "Failed to store the pointer to the form server object.");
  }
}

STDMETHODIMP KrFormServer::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Both ids give the same base pointer, so each query for IUnknown yields one address, as COM
  // requires for comparing object identity.
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPersistMessage)) {
    *ppv = static_cast<IPersistMessage*>(this);
  } else if (m_state != kDead) {
    if (IsEqualGUID(riid, IID_IDispatch))
      *ppv = static_cast<IDispatch*>(this);
    else if (IsEqualGUID(riid, IID_IMAPIForm))
      *ppv = static_cast<IMAPIForm*>(this);
    else if (IsEqualGUID(riid, IID_IMAPIFormAdviseSink))
      *ppv = static_cast<IMAPIFormAdviseSink*>(this);
  }
  // After shutdown only IUnknown itself is answered.
  if (*ppv != nullptr && m_state == kDead && !IsEqualGUID(riid, IID_IUnknown)) *ppv = nullptr;
  if (*ppv == nullptr) return Record(E_NOINTERFACE);
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) KrFormServer::AddRef() {
  const LONG count = ++m_refCount;
  FsLog(4, "KrFormServer::AddRef", "AddRef:" + CountText(this, count));
  return static_cast<ULONG>(count);
}

STDMETHODIMP_(ULONG) KrFormServer::Release() {
  // The count is kept in a local because m_refCount is gone once the object has deleted itself.
  const LONG count = --m_refCount;
  FsLog(4, "KrFormServer::Release", "Release:" + CountText(this, count));
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

// Hands the result back unchanged, so it can wrap a return value. Success codes, S_FALSE included,
// leave the stored error as it was.
HRESULT KrFormServer::Record(HRESULT result) {
  if (FAILED(result)) m_lastError.SetLastError(result);
  return result;
}

// For a failed call on a MAPI object: the object is passed along with the code when there is one.
HRESULT KrFormServer::RecordFrom(HRESULT result, IMAPIProp* object) {
  if (FAILED(result)) {
    if (object != nullptr)
      m_lastError.SetLastErrorFromObject(result, object);
    else
      m_lastError.SetLastError(result);
  }
  return result;
}

// ---- IDispatch ----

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

// Resolves exactly one name per call, and case matters: "Display" is found, "display" gives
// DISP_E_UNKNOWNNAME. Characters from 0x100 up become '?', and reading stops at 511 characters, so
// neither can match a known name by accident.
STDMETHODIMP KrFormServer::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                         DISPID* ids) {
  if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  if (count != 1) return E_INVALIDARG;
  std::string name;
  for (const OLECHAR* c = names[0]; c != nullptr && *c != 0 && name.size() < 511; ++c)
    name += *c < 0x100 ? static_cast<char>(*c) : '?';
  if (name == "Display") {
    ids[0] = kDispidDisplay;
    return S_OK;
  }
  if (name == "Close") {
    ids[0] = kDispidClose;
    return S_OK;
  }
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP KrFormServer::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO*, UINT*) {
  if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (params == nullptr) return E_POINTER;
  switch (id) {
    // These two ids are accepted and do nothing.
    case 0xF003:
    case 0xF004:
      return S_OK;
    case kDispidEntryId: {
      // The entry id is returned as hex text in a BSTR that the caller must free. When it cannot
      // be read, the answer is still S_OK and the result is left untouched.
      if ((flags & DISPATCH_PROPERTYGET) != 0 && m_item != nullptr && result != nullptr) {
        LPSPropValue value = nullptr;
        if (HrGetOneProp(m_item, PR_ENTRYID, &value) == S_OK &&
            PROP_TYPE(value->ulPropTag) == PT_BINARY) {
          std::string hex;
          if (MapiUtils::BinToHex(value->Value.bin.cb, value->Value.bin.lpb, hex) == S_OK) {
            VariantInit(result);
            result->vt = VT_BSTR;
            // Hex digits are plain ASCII, so widening them one by one is exact.
            std::u16string wide(hex.begin(), hex.end());
            result->bstrVal = SysAllocString(wide.c_str());
          }
        }
        MAPIFreeBuffer(value);
      }
      return S_OK;
    }
    case kDispidClose:
      return ShutdownForm(SAVEOPTS_NOSAVE);
    case kDispidDisplay:
      return HrOpenForm(nullptr, nullptr, 4);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// Drops the result of the shutdown, whereas the same request through Invoke returns it.
HRESULT KrFormServer::Close() {
  ShutdownForm(SAVEOPTS_NOSAVE);
  return S_OK;
}

HRESULT KrFormServer::Display() {
  return HrOpenForm(nullptr, nullptr, 4);
}

// ---- IPersistMessage ----

STDMETHODIMP KrFormServer::GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* error) {
  return m_lastError.GetLastError(hResult, ulFlags, error);
}

STDMETHODIMP KrFormServer::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return Record(E_INVALIDARG);
  *clsid = CLSID_KrFormServer;
  return S_OK;
}

// A change seen once stays in m_dirty, so later calls answer from it without asking the view until
// ClearDirty. A changed recipient list is turned into m_dirty as well. With neither flag set and
// no frame, the form counts as unchanged.
STDMETHODIMP KrFormServer::IsDirty() {
  if (m_dirty) {
    FsLog(4, "KrFormServer::IsDirty", "_fDirty=true");
    return S_OK;
  }
  if (m_dirtyAdrlist) {
    FsLog(4, "KrFormServer::IsDirty", "_fDirtyAdrlist=true");
    m_dirty = TRUE;
    return S_OK;
  }
  if (m_frame != nullptr) {
    m_dirty = m_frame->IsViewModified() ? TRUE : FALSE;
    FsLog(4, "KrFormServer::IsDirty", "m_pFrame->IsDirty()=" + std::to_string(m_dirty));
    return m_dirty ? S_OK : S_FALSE;
  }
  FsLog(4, "KrFormServer::IsDirty", "m_pFrame=NULL");
  m_dirty = FALSE;
  return S_FALSE;
}

HRESULT KrFormServer::ReadMessageType(LPMESSAGE message) {
  LONG type = 0;
  // An item without the property leaves m_messageType at its earlier value.
  if (ReadNamedLong(message, NP_MESSAGE_TYPE, &type)) m_messageType = type;
  return S_OK;
}

// Writes the value only when the property exists as PT_LONG; otherwise the caller's variable keeps
// what it had.
bool KrFormServer::ReadNamedLong(LPMESSAGE message, LONG id, LONG* value) {
  if (message == nullptr) return false;
  KrMAPIUtility utility(m_session);
  LPSPropValue prop = nullptr;
  BOOL exists = FALSE;
  const HRESULT hr = utility.GetNamedProp(message, KrNamedProp(id), &prop, &exists, 1);
  bool found = false;
  if (hr == S_OK && prop != nullptr && PROP_TYPE(prop->ulPropTag) == PT_LONG) {
    *value = prop->Value.l;
    found = true;
  }
  MAPIFreeBuffer(prop);
  return found;
}

HRESULT KrFormServer::AttachItem(IMAPIMessageSite* site, LPMESSAGE message, ULONG status,
                                 ULONG flags) {
  // A form in kNormal or kNoScribble must go through HandsOffMessage before it can take another
  // item, and a dead form takes none.
  if (m_state != kUninitialized && m_state != kHandsOffFromNormal && m_state != kHandsOffAfterSave)
    return E_UNEXPECTED;
  if (site == nullptr || message == nullptr) return E_INVALIDARG;
  // The new references are taken before ReleaseAll, since the site passed in may be the one
  // already held and its last reference could go there. ReleaseAll also drops the session and the
  // view context, so the session is fetched again below.
  site->AddRef();
  message->AddRef();
  ReleaseAll();
  m_site = site;
  m_item = message;
  // Zeroed first because the result of GetSiteStatus is not checked.
  m_siteStatus = 0;
  m_site->GetSiteStatus(&m_siteStatus);
  m_site->GetSession(&m_session);
  m_messageStatus = status;
  m_messageFlags = flags;
  ReadMessageType(message);
  return S_OK;
}

STDMETHODIMP KrFormServer::InitNew(IMAPIMessageSite* site, LPMESSAGE message) {
  try {
    // A new item has no stored status or flags, so it starts as unsent with status 0.
    // OnActivateNext later compares that flag.
    const HRESULT attached = AttachItem(site, message, 0, MSGFLAG_UNSENT);
    if (attached != S_OK) return Record(attached);
    ClearDirty();
    m_state = kNormal;
    m_notifier.OnNewMessage();
    return S_OK;
  } catch (...) {
    return Record(E_FAIL);
  }
}

STDMETHODIMP KrFormServer::Load(IMAPIMessageSite* site, LPMESSAGE message, ULONG status,
                                ULONG flags) {
  try {
    const HRESULT attached = AttachItem(site, message, status, flags);
    if (attached != S_OK) return Record(attached);
    {
      KrMAPIUtility utility(m_session);
      LPSPropValue prop = nullptr;
      BOOL exists = FALSE;
      // True only for a non-empty PT_STRING8 value. It has to be worked out before the buffer is
      // freed.
      m_hasMessageId =
          utility.GetNamedProp(message, KrNamedProp(NP_MSG_GUID), &prop, &exists, 1) == S_OK &&
          prop != nullptr && PROP_TYPE(prop->ulPropTag) == PT_STRING8 &&
          prop->Value.lpszA != nullptr && prop->Value.lpszA[0] != 0;
      MAPIFreeBuffer(prop);
    }
    // The state becomes kNormal and the sinks are told of the item only after its content has
    // loaded.
    const HRESULT hr = HrLoadFrom(message, flags);
    if (FAILED(hr)) return Record(hr);
    ClearDirty();
    m_state = kNormal;
    m_notifier.OnNewMessage();
    return S_OK;
  } catch (...) {
    return Record(E_FAIL);
  }
}

STDMETHODIMP KrFormServer::Save(LPMESSAGE message, ULONG fSameAsLoad) {
  if (m_state != kNormal) return Record(E_UNEXPECTED);
  LPMESSAGE target = m_item;
  if (!fSameAsLoad) {
    if (message == nullptr) return Record(E_INVALIDARG);
    // Saving elsewhere first copies the whole item, with nothing excluded, and then writes the
    // form's content into the copy. When fSameAsLoad is set, the message argument is ignored.
    const HRESULT hr =
        m_item->CopyTo(0, nullptr, nullptr, 0, nullptr, &IID_IMessage, message, 0, nullptr);
    if (FAILED(hr)) return RecordFrom(hr, m_item);
    target = message;
  }
  const HRESULT hr = HrSaveInto(target);
  if (FAILED(hr)) return Record(hr);
  // From here a second Save is refused until SaveCompleted. The dirty flags stay set until then,
  // as the client has yet to commit the message.
  m_state = kNoScribble;
  m_sameAsLoad = fSameAsLoad ? TRUE : FALSE;
  return hr;
}

STDMETHODIMP KrFormServer::SaveCompleted(LPMESSAGE message) {
  if (m_state != kNoScribble && m_state != kHandsOffFromNormal && m_state != kHandsOffAfterSave)
    return Record(E_UNEXPECTED);
  // HandsOffMessage gave the item up, so a replacement is needed to go on.
  if ((m_state == kHandsOffFromNormal || m_state == kHandsOffAfterSave) && message == nullptr)
    return Record(E_INVALIDARG);
  if (message != nullptr) {
    // AddRef comes before Release because the client may pass the very message already held.
    message->AddRef();
    if (m_item != nullptr) m_item->Release();
    m_item = message;
  }
  // Decides whether the save counts for this item. Save to another message followed by
  // SaveCompleted(null) is only a copy: no OnSaved, and the form stays dirty. Coming from
  // kHandsOffFromNormal there was no save to report either.
  if ((m_state == kNoScribble && (message != nullptr || m_sameAsLoad)) ||
      m_state == kHandsOffAfterSave) {
    m_notifier.OnSaved();
    ClearDirty();
  }
  m_state = kNormal;
  return S_OK;
}

STDMETHODIMP KrFormServer::HandsOffMessage() {
  if (m_state != kNormal && m_state != kNoScribble) return Record(E_UNEXPECTED);
  // Two hands-off states remember whether a Save was pending, which SaveCompleted needs to decide
  // on OnSaved.
  m_state = m_state == kNormal ? kHandsOffFromNormal : kHandsOffAfterSave;
  if (m_item != nullptr) {
    m_item->Release();
    m_item = nullptr;
  }
  return S_OK;
}

void KrFormServer::ClearDirty() {
  m_dirty = FALSE;
  m_dirtyAdrlist = FALSE;
}

// ---- IMAPIForm ----

STDMETHODIMP KrFormServer::SetViewContext(LPMAPIVIEWCONTEXT context) {
  // The new context is referenced before the old one is released, so setting the same context
  // again is harmless.
  if (context != nullptr) {
    context->AddRef();
    FsLog(4, "KrFormServer::SetViewContext", "pViewContext->AddRef");
  }
  if (m_viewContext != nullptr) {
    // The old context is told to forget this form before it is released, because it may live on in
    // the client.
    m_viewContext->SetAdviseSink(nullptr);
    m_viewContext->Release();
    FsLog(4, "KrFormServer::SetViewContext", "_pvwctx->Release");
  }
  m_viewContext = context;
  m_viewStatus = 0;
  if (m_viewContext != nullptr) {
    m_viewContext->GetViewStatus(&m_viewStatus);
    // With bit 0x8 in the view status the form does not register itself as the context's sink.
    if ((m_viewStatus & 0x8u) == 0) {
      m_viewContext->SetAdviseSink(static_cast<IMAPIFormAdviseSink*>(this));
      FsLog(4, "KrFormServer::SetViewContext", "pViewContext->SetAdviseSink");
    }
  }
  if (m_frame != nullptr) {
    m_frame->AdjustMenu(m_siteStatus, m_viewStatus);
    FsLog(4, "KrFormServer::SetViewContext", "m_pFrame->AdjustMenu");
  }
  return S_OK;
}

// Gives the client's own context, never the override, with a reference the caller must release.
// With none set, the pointer is null and the answer S_FALSE.
STDMETHODIMP KrFormServer::GetViewContext(LPMAPIVIEWCONTEXT* context) {
  if (context == nullptr) return Record(E_INVALIDARG);
  *context = m_viewContext;
  if (m_viewContext == nullptr) return S_FALSE;
  m_viewContext->AddRef();
  return S_OK;
}

HRESULT KrFormServer::HrQuerySave(ULONG saveOptions) {
  // Any option but SAVEOPTS_NOSAVE saves a changed item through the site; the user is not asked
  // here, even for SAVEOPTS_PROMPTSAVE.
  if (saveOptions == SAVEOPTS_NOSAVE || IsDirty() == S_FALSE) return S_OK;
  if (m_site == nullptr) return S_OK;
  const HRESULT hr = m_site->SaveMessage();
  if (FAILED(hr)) Record(hr);
  return hr;
}

STDMETHODIMP KrFormServer::ShutdownForm(ULONG saveOptions) {
  if (saveOptions > SAVEOPTS_PROMPTSAVE) return Record(E_INVALIDARG);
  // A repeated shutdown tells the sinks again but releases nothing twice.
  if (m_state == kDead) {
    m_notifier.OnShutdown();
    return Record(E_UNEXPECTED);
  }
  HRESULT hr = HrQuerySave(saveOptions);
  // A failed save leaves the form open and its state unchanged.
  if (FAILED(hr)) return hr;
  // Sinks, contexts and the frame may all drop their references below; this one keeps the form
  // alive until the last step.
  AddRef();
  m_notifier.OnShutdown();
  m_state = kDead;
  ReleaseAll();
  // A shut-down form keeps no window: the frame's reference would keep it alive for ever.
  DestroyFrame();
  Release();
  return S_OK;
}

STDMETHODIMP KrFormServer::Advise(LPMAPIVIEWADVISESINK sink, ULONG* connection) {
  return Record(m_notifier.Advise(sink, connection));
}

STDMETHODIMP KrFormServer::Unadvise(ULONG connection) {
  return Record(m_notifier.Unadvise(connection));
}

// ---- IMAPIFormAdviseSink ----

STDMETHODIMP KrFormServer::OnChange(ULONG viewStatus) {
  // While an override context is in use, changes reported by the client's view must not alter the
  // status or the menu.
  if (m_overrideContext != nullptr) return S_OK;
  m_viewStatus = viewStatus;
  if (m_frame != nullptr) m_frame->AdjustMenu(m_siteStatus, m_viewStatus);
  return S_OK;
}

STDMETHODIMP KrFormServer::OnActivateNext(LPSTR messageClass, ULONG, ULONG flags,
                                          IPersistMessage** next) {
  if (m_state == kDead) return S_FALSE;
  if (next == nullptr) return Record(E_INVALIDARG);
  *next = nullptr;
  const std::string wanted = messageClass != nullptr ? messageClass : "";
  // Class names are compared without case, first with the fixed class and then with the current
  // item's own class.
  bool ours = strcasecmp(wanted.c_str(), KR_MESSAGE_CLASS) == 0;
  if (!ours && m_item != nullptr) {
    LPSPropValue value = nullptr;
    if (HrGetOneProp(m_item, PR_MESSAGE_CLASS_A, &value) == S_OK &&
        PROP_TYPE(value->ulPropTag) == PT_STRING8)
      ours = strcasecmp(wanted.c_str(), value->Value.lpszA) == 0;
    MAPIFreeBuffer(value);
  }
  if (!ours) return S_FALSE;
  // S_OK with a null next tells the viewer to reuse this form. If one item is unsent and the other
  // is not, say 0x8 against 0, a new form object is made instead.
  if ((flags & MSGFLAG_UNSENT) == (m_messageFlags & MSGFLAG_UNSENT)) return S_OK;
  KrFormServerProcess* process = KrFormServerProcess::Current();
  KrClassFactory* factory = process != nullptr ? process->GetClassFactory() : m_factory;
  if (factory == nullptr) return Record(E_FAIL);
  return Record(
      factory->CreateInstance(nullptr, IID_IPersistMessage, reinterpret_cast<void**>(next)));
}

// ---- shared helpers ----

LPMAPIVIEWCONTEXT KrFormServer::CurrentViewContext() const {
  // The override context wins while set, and CurrentViewStatus follows the same rule, so context
  // and status belong together.
  return m_overrideContext != nullptr ? m_overrideContext : m_viewContext;
}

ULONG KrFormServer::CurrentViewStatus() const {
  return m_overrideContext != nullptr ? m_overrideStatus : m_viewStatus;
}

HWND KrFormServer::GetFrameHwnd() const {
  return m_frame != nullptr ? m_frame->GetHwnd() : nullptr;
}

// The result is a position in m_values, or -1 when there is none, as after ReleaseAll. Callers
// must check for -1 before indexing.
int KrFormServer::GetValueIndex(ValueIndex which) const {
  switch (which) {
    case kValFlags:
      return m_indexFlags;
    case kValSubject:
      return m_indexSubject;
    case kValNormSubject:
      return m_indexNormSubject;
    case kValClass:
      return m_indexClass;
    case kValSender:
      return m_indexSender;
    case kValSubmitTime:
      return m_indexSubmitTime;
    case kValBody:
      return m_indexBody;
    case kValDisplayTo:
      return m_indexDisplayTo;
    case kValReportText:
      return m_indexReportText;
  }
  return -1;
}

void KrFormServer::ReleaseAll() {
  // Each pointer is cleared before its Release, so a call that comes back in finds null and cannot
  // release it twice.
  auto drop = [](auto*& p) {
    if (p != nullptr) {
      auto* held = p;
      p = nullptr;
      held->Release();
    }
  };
  drop(m_store);
  // The context must forget this form as its sink before the reference goes.
  if (m_viewContext != nullptr) m_viewContext->SetAdviseSink(nullptr);
  drop(m_viewContext);
  if (m_overrideContext != nullptr) m_overrideContext->SetAdviseSink(nullptr);
  drop(m_overrideContext);
  MAPIFreeBuffer(m_values);
  m_values = nullptr;
  m_valueCount = 0;
  // These index the array just freed, so they are reset together with it.
  m_indexFlags = m_indexSubject = m_indexNormSubject = m_indexSender = m_indexSubmitTime =
      m_indexBody = m_indexDisplayTo = m_indexReportText = m_indexClass = -1;
  FreePadrlist(m_adrList);
  m_adrList = nullptr;
  drop(m_item);
  drop(m_site);
  drop(m_session);
}

void KrFormServer::DestroyFrame() {
  KrFormFrame* frame = m_frame;
  if (frame == nullptr) return;
  // The frame's destructor releases its reference on the form, which could be the last. Holding
  // one here keeps the form valid until this method is done.
  AddRef();
  m_frame = nullptr;
  frame->Destroy();
  Release();
}

void KrFormServer::FrameGone(KrFormFrame* frame) {
  // The comparison keeps a late call from an old frame from clearing the pointer to a newer one.
  if (m_frame == frame) m_frame = nullptr;
}
