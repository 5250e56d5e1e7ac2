// The mail client's side of an open form, as the stand-in plays it: the message site over one
// item of a folder in a logged-on profile, the view context that steps through that folder and
// hands out print setup and a save stream, and a view sink that tells what the form reported.
//
// All objects are reference counted and live on the thread that hosts the forms. A site does not
// hold its form (the form holds the site); the host sets and clears the form's pointer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/mapi/form_interfaces.h"
#include "platform/mapi/mapi.h"

struct IStream;

namespace krhost {

class HostViewContext;

class HostSite final : public IMAPIMessageSite {
 public:
  // Takes a reference on each that is given (the message may be null).
  HostSite(IMAPISession* session, IMsgStore* store, IMAPIFolder* folder, IMessage* message);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override;
  STDMETHODIMP GetSession(LPMAPISESSION* session) override;
  STDMETHODIMP GetStore(LPMDB* store) override;
  STDMETHODIMP GetFolder(LPMAPIFOLDER* folder) override;
  // MAPI_E_NOT_FOUND once the item is deleted.
  STDMETHODIMP GetMessage(LPMESSAGE* message) override;
  STDMETHODIMP GetFormManager(LPVOID* manager) override;
  // A new item in the folder (the site's own when none is given), with its own site and view
  // context; `failNewMessage` makes it fail.
  STDMETHODIMP NewMessage(ULONG composeInFolder, LPMAPIFOLDER folder, IPersistMessage* form,
                          LPMESSAGE* message, IMAPIMessageSite** site,
                          LPMAPIVIEWCONTEXT* context) override;
  STDMETHODIMP CopyMessage(LPMAPIFOLDER) override;
  STDMETHODIMP MoveMessage(LPMAPIFOLDER, LPMAPIVIEWCONTEXT, LPCRECT) override;
  // Deletes the item from its folder; `deleteResult` (a failure) refuses.
  STDMETHODIMP DeleteMessage(LPMAPIVIEWCONTEXT context, LPCRECT position) override;
  // The form saves into its item, the item is saved, the form is told it is done.
  STDMETHODIMP SaveMessage() override;
  // The stand-in does not submit: MAPI_E_NO_SUPPORT.
  STDMETHODIMP SubmitMessage(ULONG flags) override;
  STDMETHODIMP GetSiteStatus(ULONG* status) override;

  // The form this site serves (not held).
  void SetForm(IPersistMessage* form) { m_form = form; }
  // Points the site at another item of its folder (null: none).
  void SetMessage(IMessage* message);
  IMessage* Message() const { return m_message; }
  IMAPIFolder* Folder() const { return m_folder; }
  IMAPISession* Session() const { return m_session; }

  ULONG siteStatus = VCSTATUS_DELETE | VCSTATUS_SAVE | VCSTATUS_SUBMIT | VCSTATUS_NEW_MESSAGE;
  HRESULT deleteResult = S_OK;
  HRESULT failNewMessage = S_OK;
  int saves = 0;
  int deletes = 0;
  // Each new site and view context made by NewMessage.
  std::function<void(HostSite* site, HostViewContext* context)> onNewMessage;

 private:
  ~HostSite();
  LONG m_refs = 1;
  IMAPISession* m_session;
  IMsgStore* m_store;
  IMAPIFolder* m_folder;
  IMessage* m_message;
  IPersistMessage* m_form = nullptr;
};

class HostViewContext final : public IMAPIViewContext {
 public:
  // The site whose folder the context steps through (held).
  explicit HostViewContext(HostSite* site);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override;
  // Keeps the form's advise sink (held; null lets it go).
  STDMETHODIMP SetAdviseSink(LPMAPIFORMADVISESINK sink) override;
  // The next or previous item of the folder, by the form's OnActivateNext: S_FALSE from it ends
  // here; a form it returns gets the item (the current form is handed off and `onNewForm` gets the
  // new one); none: the current form loads the item itself. MAPI_E_NOT_FOUND at either end.
  STDMETHODIMP ActivateNext(ULONG direction, LPCRECT position) override;
  // The default printer's setup; MAPI_E_NOT_FOUND without a printer.
  STDMETHODIMP GetPrintSetup(ULONG flags, LPVOID* setup) override;
  // A memory stream (kept, see SavedBytes) with `saveFlags`.
  STDMETHODIMP GetSaveStream(ULONG* flags, ULONG* format, IStream** stream) override;
  STDMETHODIMP GetViewStatus(ULONG* status) override;

  // The form the context shows (not held).
  void SetForm(IPersistMessage* form) { m_form = form; }
  IMAPIFormAdviseSink* AdviseSink() const { return m_sink; }
  // What was written to the last save stream.
  std::string SavedBytes() const;

  ULONG viewStatus = 0;
  ULONG saveFlags = 0;
  // A new form that took the next item (a reference for the callee to keep or release).
  std::function<void(IPersistMessage* form, HostSite* site)> onNewForm;

 private:
  ~HostViewContext();
  LONG m_refs = 1;
  HostSite* m_site;
  IMAPIFormAdviseSink* m_sink = nullptr;
  IPersistMessage* m_form = nullptr;
  IStream* m_saved = nullptr;
};

class HostViewSink final : public IMAPIViewAdviseSink {
 public:
  // Each notice as one line ("OnNewMessage", "OnPrint 1 0x00000001", ...).
  explicit HostViewSink(std::function<void(const std::string& notice)> report);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP OnShutdown() override;
  STDMETHODIMP OnNewMessage() override;
  STDMETHODIMP OnPrint(ULONG page, HRESULT status) override;
  STDMETHODIMP OnSubmitted() override;
  STDMETHODIMP OnSaved() override;

  // What OnPrint answers.
  HRESULT printAnswer = S_OK;
  std::vector<std::string> notices;

 private:
  ~HostViewSink() = default;
  LONG m_refs = 1;
  std::function<void(const std::string&)> m_report;
};

}  // namespace krhost
