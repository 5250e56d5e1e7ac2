/*
 * Implements the COM objects that a form expects of its mail client. The site hands out session,
 * store, folder and message, and saves or deletes the message; the view context holds a reference
 * on its site and moves to a neighbouring message or supplies a print setup and a save stream; the
 * view sink records what the form reports. Each object deletes itself when its count reaches zero,
 * so it must be made with new and let go through Release. Status fields set by the host are given
 * to the form as they stand.
 */
#include "tools/host/forms/HostSite.h"

#include <cstdio>
#include <cstring>

#include "platform/base/global_memory.h"
#include "platform/com/hglobal_stream.h"
#include "platform/com/stream.h"
#include "platform/gdi/printers.h"

namespace krhost {

namespace {

// Null is accepted here and in Drop, so a site can be built without one of its objects, as
// ActivateNext does with the store.
template <class T>
void Hold(T* p) {
  if (p != nullptr) p->AddRef();
}
template <class T>
void Drop(T*& p) {
  if (p != nullptr) {
    T* held = p;
    p = nullptr;
    held->Release();
  }
}

// The string serves as a byte buffer: an entry id may contain zero bytes, so it is assigned with
// its length. Empty means no message or no readable id.
std::string EntryIdOf(IMessage* message) {
  std::string id;
  LPSPropValue value = nullptr;
  if (message != nullptr && HrGetOneProp(message, PR_ENTRYID, &value) == S_OK &&
      PROP_TYPE(value->ulPropTag) == PT_BINARY)
    id.assign(reinterpret_cast<const char*>(value->Value.bin.lpb), value->Value.bin.cb);
  MAPIFreeBuffer(value);
  return id;
}

}  // namespace

// ---- HostSite ----

HostSite::HostSite(IMAPISession* session, IMsgStore* store, IMAPIFolder* folder, IMessage* message)
    : m_session(session), m_store(store), m_folder(folder), m_message(message) {
  Hold(m_session);
  Hold(m_store);
  Hold(m_folder);
  Hold(m_message);
}

HostSite::~HostSite() {
  Drop(m_message);
  Drop(m_folder);
  Drop(m_store);
  Drop(m_session);
}

// The caller owns the reference added on success. For an unknown interface the pointer is set to
// null, as COM requires, so it never keeps an old value. The context and the sink follow the same
// pattern.
STDMETHODIMP HostSite::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMAPIMessageSite)) {
    *ppv = static_cast<IMAPIMessageSite*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) HostSite::AddRef() {
  return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) HostSite::Release() {
  const LONG left = --m_refs;
  // The count is copied first because the member no longer exists once the object has deleted
  // itself.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP HostSite::GetLastError(HRESULT, ULONG, LPMAPIERROR* error) {
  // A null error with S_OK says that there are no further details, and leaves the caller nothing
  // to free.
  if (error != nullptr) *error = nullptr;
  return S_OK;
}

// As in the three getters below, the object goes out with a reference that the caller must
// release. A missing one gives null and MAPI_E_NOT_FOUND, which is what GetMessage answers after a
// successful DeleteMessage.
STDMETHODIMP HostSite::GetSession(LPMAPISESSION* session) {
  *session = m_session;
  Hold(m_session);
  return m_session != nullptr ? S_OK : MAPI_E_NOT_FOUND;
}

STDMETHODIMP HostSite::GetStore(LPMDB* store) {
  *store = m_store;
  Hold(m_store);
  return m_store != nullptr ? S_OK : MAPI_E_NOT_FOUND;
}

STDMETHODIMP HostSite::GetFolder(LPMAPIFOLDER* folder) {
  *folder = m_folder;
  Hold(m_folder);
  return m_folder != nullptr ? S_OK : MAPI_E_NOT_FOUND;
}

STDMETHODIMP HostSite::GetMessage(LPMESSAGE* message) {
  *message = m_message;
  Hold(m_message);
  return m_message != nullptr ? S_OK : MAPI_E_NOT_FOUND;
}

STDMETHODIMP HostSite::GetFormManager(LPVOID* manager) {
  if (manager != nullptr) *manager = nullptr;
  return MAPI_E_NO_SUPPORT;
}

// Makes a message with a site and context of its own for the form to go on with. The caller
// receives one reference on each object handed out; the new site holds a further one on the
// message, and the new context one on the site.
STDMETHODIMP HostSite::NewMessage(ULONG, LPMAPIFOLDER folder, IPersistMessage* form,
                                  LPMESSAGE* message, IMAPIMessageSite** site,
                                  LPMAPIVIEWCONTEXT* context) {
  *message = nullptr;
  *site = nullptr;
  if (context != nullptr) *context = nullptr;
  // A failure code set beforehand is returned before anything is created, so no message is left
  // behind in the folder.
  if (FAILED(failNewMessage)) return failNewMessage;
  // Without a folder from the form, the new message goes into the folder of this site.
  IMAPIFolder* target = folder != nullptr ? folder : m_folder;
  if (target == nullptr) return MAPI_E_NOT_FOUND;
  IMessage* created = nullptr;
  const HRESULT hr = target->CreateMessage(nullptr, 0, &created);
  if (FAILED(hr)) return hr;
  auto* newSite = new HostSite(m_session, m_store, target, created);
  newSite->SetForm(form);
  newSite->siteStatus = siteStatus;
  auto* newContext = new HostViewContext(newSite);
  newContext->SetForm(form);
  // The callback is lent both pointers and must add a reference to keep either. If the form asked
  // for no context, the new one is released just below and goes away unless the callback held it.
  if (onNewMessage) onNewMessage(newSite, newContext);
  *message = created;
  *site = newSite;
  if (context != nullptr)
    *context = newContext;
  else
    newContext->Release();
  return S_OK;
}

STDMETHODIMP HostSite::CopyMessage(LPMAPIFOLDER) {
  return MAPI_E_NO_SUPPORT;
}

STDMETHODIMP HostSite::MoveMessage(LPMAPIFOLDER, LPMAPIVIEWCONTEXT, LPCRECT) {
  return MAPI_E_NO_SUPPORT;
}

STDMETHODIMP HostSite::DeleteMessage(LPMAPIVIEWCONTEXT, LPCRECT) {
  if (FAILED(deleteResult)) return deleteResult;
  if (m_message == nullptr || m_folder == nullptr) return MAPI_E_NOT_FOUND;
  // The entry list points into this string, so it has to live until DeleteMessages has returned.
  std::string id = EntryIdOf(m_message);
  if (id.empty()) return MAPI_E_NOT_FOUND;
  SBinary bin{static_cast<ULONG>(id.size()), reinterpret_cast<LPBYTE>(id.data())};
  ENTRYLIST list{1, &bin};
  const HRESULT hr = m_folder->DeleteMessages(&list, 0, nullptr, 0);
  if (SUCCEEDED(hr)) {
    ++deletes;
    // The site lets go of the deleted message, so a later save fails and a second delete finds
    // nothing.
    Drop(m_message);
  }
  return hr;
}

// Follows the MAPI order: the form writes its data into the message, the message is saved, and
// SaveCompleted tells the form that it may change the message again.
STDMETHODIMP HostSite::SaveMessage() {
  if (m_form == nullptr || m_message == nullptr) return E_FAIL;
  HRESULT hr = m_form->Save(m_message, TRUE);
  if (SUCCEEDED(hr)) hr = m_message->SaveChanges(KEEP_OPEN_READWRITE);
  // Called even when a step before it failed, because Save leaves the form barred from writing to
  // the message until SaveCompleted. The earlier error still wins over this result.
  const HRESULT done = m_form->SaveCompleted(nullptr);
  if (SUCCEEDED(hr)) hr = done;
  if (SUCCEEDED(hr)) ++saves;
  return hr;
}

STDMETHODIMP HostSite::SubmitMessage(ULONG) {
  return MAPI_E_NO_SUPPORT;
}

STDMETHODIMP HostSite::GetSiteStatus(ULONG* status) {
  *status = siteStatus;
  return S_OK;
}

void HostSite::SetMessage(IMessage* message) {
  // Held before the old one is dropped: if both are the same object, the other order could destroy
  // it in between.
  Hold(message);
  Drop(m_message);
  m_message = message;
}

// ---- HostViewContext ----

HostViewContext::HostViewContext(HostSite* site) : m_site(site) {
  Hold(m_site);
}

HostViewContext::~HostViewContext() {
  Drop(m_saved);
  Drop(m_sink);
  Drop(m_site);
}

STDMETHODIMP HostViewContext::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMAPIViewContext)) {
    *ppv = static_cast<IMAPIViewContext*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) HostViewContext::AddRef() {
  return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) HostViewContext::Release() {
  const LONG left = --m_refs;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP HostViewContext::GetLastError(HRESULT, ULONG, LPMAPIERROR* error) {
  if (error != nullptr) *error = nullptr;
  return S_OK;
}

STDMETHODIMP HostViewContext::SetAdviseSink(LPMAPIFORMADVISESINK sink) {
  // Same order as in SetMessage, for the same reason. A null sink simply ends the connection.
  Hold(sink);
  Drop(m_sink);
  m_sink = sink;
  return S_OK;
}

// Finds the current message in the folder's table by its entry id, takes the row next to it and
// asks the form's sink who shall show that message. The sink either names another form, which is
// given a site of its own, or leaves it to the present form, which is then loaded anew.
STDMETHODIMP HostViewContext::ActivateNext(ULONG direction, LPCRECT position) {
  IMAPIFolder* folder = m_site->Folder();
  if (folder == nullptr || m_sink == nullptr) return MAPI_E_NOT_FOUND;
  const std::string current = EntryIdOf(m_site->Message());
  LPMAPITABLE table = nullptr;
  HRESULT hr = folder->GetContentsTable(0, &table);
  if (FAILED(hr)) return hr;
  // The order matters: the code below reads id, class and flags as columns 0, 1 and 2.
  SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_MESSAGE_CLASS, PR_MESSAGE_FLAGS}};
  LPSRowSet rows = nullptr;
  hr = HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0,
                      &rows);
  table->Release();
  if (FAILED(hr)) return hr;
  long at = -1;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue& id = rows->aRow[i].lpProps[0];
    // A column without a value comes back with an error type, so the type is checked before the
    // value is read.
    if (PROP_TYPE(id.ulPropTag) == PT_BINARY &&
        std::string(reinterpret_cast<const char*>(id.Value.bin.lpb), id.Value.bin.cb) == current)
      at = static_cast<long>(i);
  }
  // Direction 2 goes one row up and any other value one row down, without wrapping. With 3 rows
  // and the current message in row 2, down gives 3 and ends in MAPI_E_NOT_FOUND. A message that is
  // not in the table gives -1 and not row 0.
  const long next = at < 0 ? -1 : direction == 2 ? at - 1 : at + 1;
  if (next < 0 || next >= static_cast<long>(rows->cRows)) {
    FreeProws(rows);
    return MAPI_E_NOT_FOUND;
  }
  const SRow& row = rows->aRow[next];
  // Id, class and flags are copied out because FreeProws frees the memory they lie in.
  std::string id(reinterpret_cast<const char*>(row.lpProps[0].Value.bin.lpb),
                 row.lpProps[0].Value.bin.cb);
  std::string messageClass =
      PROP_TYPE(row.lpProps[1].ulPropTag) == PT_STRING8 ? row.lpProps[1].Value.lpszA : "";
  const ULONG flags = PROP_TYPE(row.lpProps[2].ulPropTag) == PT_LONG
                          ? static_cast<ULONG>(row.lpProps[2].Value.l)
                          : 0;
  FreeProws(rows);
  IMessage* message = nullptr;
  ULONG type = 0;
  hr = folder->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                         nullptr, MAPI_MODIFY, &type, reinterpret_cast<LPUNKNOWN*>(&message));
  if (FAILED(hr)) return hr;
  IPersistMessage* other = nullptr;
  IMAPIFormAdviseSink* sink = m_sink;
  // The form may replace or remove its sink during the call, which would drop the context's
  // reference; this one keeps the sink alive until it returns.
  sink->AddRef();
  hr = sink->OnActivateNext(messageClass.data(), 0, flags, &other);
  sink->Release();
  // S_FALSE ends the move as well, although it is no error: the message is released and the
  // present form keeps its own.
  if (hr != S_OK) {
    message->Release();
    return hr == S_FALSE ? S_FALSE : hr;
  }
  IPersistMessage* current_form = m_form;
  if (other != nullptr) {
    // Another form takes the item; this one lets go of its own.
    if (current_form != nullptr) current_form->HandsOffMessage();
    auto* site = new HostSite(m_site->Session(), nullptr, folder, message);
    site->SetForm(other);
    hr = other->Load(site, message, 0, flags);
    // The callback takes over the reference on the new form, while the site is only lent to it.
    // Without a callback the form is released here.
    if (onNewForm)
      onNewForm(other, site);
    else
      other->Release();
    site->Release();
  } else if (current_form != nullptr) {
    // Keeps the form alive through the calls below, any of which could make others let go of it.
    current_form->AddRef();
    current_form->HandsOffMessage();
    // Comes after HandsOffMessage, so the form has given up the old message, and before Load, so
    // that the site already answers with the new one.
    m_site->SetMessage(message);
    hr = current_form->Load(m_site, message, 0, flags);
    IMAPIForm* form = nullptr;
    if (SUCCEEDED(hr) &&
        SUCCEEDED(current_form->QueryInterface(IID_IMAPIForm, reinterpret_cast<void**>(&form)))) {
      // Loading alone does not show the message; the open verb does, with the caller's rectangle
      // for the window.
      hr = form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, position);
      form->Release();
    }
    current_form->Release();
  }
  // Gives back the reference from OpenEntry; the site and the form hold their own.
  message->Release();
  return hr;
}

// On success both global handles go to the caller inside the record. If the record cannot be
// allocated they are freed here, since nobody else knows of them.
STDMETHODIMP HostViewContext::GetPrintSetup(ULONG, LPVOID* setup) {
  *setup = nullptr;
  HGLOBAL mode = nullptr;
  HGLOBAL names = nullptr;
  if (!platform::DefaultPrintSetup(&mode, &names)) return MAPI_E_NOT_FOUND;
  LPVOID buffer = nullptr;
  if (MAPIAllocateBuffer(sizeof(FORMPRINTSETUP), &buffer) != S_OK) {
    GlobalFree(mode);
    GlobalFree(names);
    return E_OUTOFMEMORY;
  }
  auto* record = static_cast<LPFORMPRINTSETUP>(buffer);
  std::memset(record, 0, sizeof *record);
  record->hDevMode = mode;
  record->hDevNames = names;
  record->ulFirstPageNumber = 1;
  *setup = record;
  return S_OK;
}

// Each call starts a new empty stream. The context keeps one reference and the form gets another,
// so SavedBytes can still read the data after the form has released its own.
STDMETHODIMP HostViewContext::GetSaveStream(ULONG* flags, ULONG* format, IStream** stream) {
  *flags = saveFlags;
  *format = 0;
  Drop(m_saved);
  const HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &m_saved);
  if (FAILED(hr)) return hr;
  m_saved->AddRef();
  *stream = m_saved;
  return S_OK;
}

STDMETHODIMP HostViewContext::GetViewStatus(ULONG* status) {
  *status = viewStatus;
  return S_OK;
}

std::string HostViewContext::SavedBytes() const {
  std::string bytes;
  if (m_saved == nullptr) return bytes;
  // A clone shares the bytes but has its own position, so reading from the start does not move the
  // place where the form goes on writing.
  IStream* clone = nullptr;
  if (FAILED(m_saved->Clone(&clone))) return bytes;
  LARGE_INTEGER zero{};
  clone->Seek(zero, STREAM_SEEK_SET, nullptr);
  char chunk[256];
  for (;;) {
    ULONG got = 0;
    // Reads until nothing more comes: 600 bytes arrive as 256, 256 and 88, and the fourth read
    // gets 0 and ends the loop.
    if (FAILED(clone->Read(chunk, sizeof chunk, &got)) || got == 0) break;
    bytes.append(chunk, got);
  }
  clone->Release();
  return bytes;
}

// ---- HostViewSink ----

HostViewSink::HostViewSink(std::function<void(const std::string&)> report)
    : m_report(std::move(report)) {}

STDMETHODIMP HostViewSink::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMAPIViewAdviseSink)) {
    *ppv = static_cast<IMAPIViewAdviseSink*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) HostViewSink::AddRef() {
  return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) HostViewSink::Release() {
  const LONG left = --m_refs;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// The recorded text is the method's own name, which is the text HostForms::WaitSink compares with.
// Notices are added at the end only, so an index into the list stays valid. Each is recorded
// before it is reported, so the callback already finds it in the list.
#define KR_SINK_NOTICE(name)          \
  STDMETHODIMP HostViewSink::name() { \
    notices.push_back(#name);         \
    if (m_report) m_report(#name);    \
    return S_OK;                      \
  }
KR_SINK_NOTICE(OnShutdown)
KR_SINK_NOTICE(OnNewMessage)
KR_SINK_NOTICE(OnSubmitted)
KR_SINK_NOTICE(OnSaved)
#undef KR_SINK_NOTICE

STDMETHODIMP HostViewSink::OnPrint(ULONG page, HRESULT status) {
  // Large enough for the longest result: 8 characters of text, up to 20 digits, a space, 10 for
  // the status and the null make 40.
  char text[48];
  std::snprintf(text, sizeof text, "OnPrint %lu 0x%08X", static_cast<unsigned long>(page),
                static_cast<unsigned>(status));
  notices.push_back(text);
  if (m_report) m_report(text);
  // The host decides through this field what the form is told after each page; the other notices
  // answer S_OK.
  return printAnswer;
}

}  // namespace krhost
