// The form object for one open item of the message class "IPM.Note.Brevix": what the mail client
// talks to (IPersistMessage, IMAPIForm, IMAPIFormAdviseSink and a small IDispatch, all over one
// reference count), what the composer frame and its views ask of the item (KrFormObject and the
// commands), and what the process calls on every open form.
//
// Lives on the form server's one thread; nothing is locked. The count starts at 0;
// KrClassFactory::NewObject hands the object out with one reference. While the class factory
// exists the object holds one reference on it and tells it when it is destroyed, so the last form
// can end the process. The composer frame holds one reference on its form (KrFormFrame.h); every
// operation that may destroy the frame holds one on itself meanwhile and forgets the frame first.
#pragma once

#include <string>

#include "formserver/utils/KrLastError.h"
#include "formserver/views/KrFormObject.h"
#include "platform/com/oleauto.h"
#include "platform/mapi/form_interfaces.h"
#include "platform/mapi/mapi.h"

class KrClassFactory;
class KrFormFrame;

// The view sinks of one form: 32 slots; a connection is its slot number + 1.
class KrViewNotifier {
 public:
  static constexpr ULONG kSlots = 32;
  KrViewNotifier() = default;
  KrViewNotifier(const KrViewNotifier&) = delete;
  KrViewNotifier& operator=(const KrViewNotifier&) = delete;
  virtual ~KrViewNotifier();

  // The first empty slot gets the sink (with a reference); E_OUTOFMEMORY when all are taken.
  HRESULT Advise(IMAPIViewAdviseSink* sink, ULONG* connection);
  // 0, above 32 or an empty slot: E_INVALIDARG.
  HRESULT Unadvise(ULONG connection);
  void OnShutdown();
  void OnNewMessage();
  void OnSubmitted();
  void OnSaved();
  // Every sink in slot order, stopping at the first MAPI_E_USER_CANCEL, which is answered.
  HRESULT OnPrint(ULONG page, HRESULT status);

 private:
  IMAPIViewAdviseSink* m_sinks[kSlots] = {};
};

class KrFormServer : public IDispatch,
                     public IPersistMessage,
                     public IMAPIForm,
                     public IMAPIFormAdviseSink,
                     public KrFormObject {
 public:
  // States of the IPersistMessage protocol.
  enum State : LONG {
    kUninitialized = 0,
    kNormal = 1,
    kNoScribble = 2,
    kHandsOffFromNormal = 3,
    kHandsOffAfterSave = 4,
    kDead = 5,
  };
  // Form types.
  enum FormType : LONG { formtypeRead = 0, formtypeCompose = 1, formtypeReply = 2 };
  // Positions in the value array.
  enum ValueIndex : int {
    kValFlags = 0,
    kValSubject = 1,
    kValNormSubject = 2,
    kValClass = 3,
    kValSender = 4,
    kValSubmitTime = 5,
    kValBody = 6,
    kValDisplayTo = 7,
    kValReportText = 8,
  };

  explicit KrFormServer(KrClassFactory* factory);
  KrFormServer(const KrFormServer&) = delete;
  KrFormServer& operator=(const KrFormServer&) = delete;

  // IUnknown. After shutdown only IID_IUnknown is answered.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  // Deletes the object when the count reaches 0.
  STDMETHODIMP_(ULONG) Release() override;

  // IDispatch: "Display" (0xF0A6) and "Close" (0xF023); 0xF01E reads the entry id in hex.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                             DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

  // IPersistMessage and IMAPIForm (GetLastError serves both).
  STDMETHODIMP GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) override;
  STDMETHODIMP GetClassID(CLSID* lpClassID) override;
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP InitNew(IMAPIMessageSite* site, LPMESSAGE message) override;
  STDMETHODIMP Load(IMAPIMessageSite* site, LPMESSAGE message, ULONG status, ULONG flags) override;
  STDMETHODIMP Save(LPMESSAGE message, ULONG fSameAsLoad) override;
  STDMETHODIMP SaveCompleted(LPMESSAGE message) override;
  STDMETHODIMP HandsOffMessage() override;

  STDMETHODIMP SetViewContext(LPMAPIVIEWCONTEXT context) override;
  STDMETHODIMP GetViewContext(LPMAPIVIEWCONTEXT* context) override;
  STDMETHODIMP ShutdownForm(ULONG saveOptions) override;
  STDMETHODIMP DoVerb(LONG verb, LPMAPIVIEWCONTEXT context, ULONG_PTR parent,
                      LPCRECT position) override;
  STDMETHODIMP Advise(LPMAPIVIEWADVISESINK sink, ULONG* connection) override;
  STDMETHODIMP Unadvise(ULONG connection) override;

  // IMAPIFormAdviseSink.
  STDMETHODIMP OnChange(ULONG viewStatus) override;
  STDMETHODIMP OnActivateNext(LPSTR messageClass, ULONG status, ULONG flags,
                              IPersistMessage** next) override;

  // Own operations: close without saving; open as "Display".
  virtual HRESULT Close();
  virtual HRESULT Display();

  // Opening, verbs and responses.
  void InitializeFormType();
  HRESULT HrOpenForm(HWND parent, LPCRECT position, ULONG viewStatus);
  HRESULT HrRespondForm(HWND parent, LPCRECT position, LONG verb);
  HRESULT HrCreateResponseMsg(LPMESSAGE message, LONG verb);
  HRESULT HrAddressResponseMsg(LPMESSAGE message);
  void CmdNext(ULONG direction);

  // Item values.
  HRESULT HrLoadFrom(LPMESSAGE message, ULONG flags);
  HRESULT HrLoadValFrom(LPMESSAGE message);
  HRESULT HrLoadAdrlistFrom(LPMESSAGE message);
  HRESULT ResetPval(ULONG count);
  HRESULT GetDataFromUI();
  HRESULT HrSaveInto(LPMESSAGE message);
  // The whole text of a property read through a stream, chained to `parent` when given.
  HRESULT HrStreamInAux(LPMAPIPROP object, ULONG tag, LPVOID parent, LPSTR* text);
  // Writes the text and its zero byte into a property through a stream, and commits.
  HRESULT HrStreamOutAux(LPMAPIPROP object, ULONG tag, const char* text);
  void ClearDirty();

  // Commands.
  HRESULT CmdClose(ULONG saveOptions, BOOL destroyFrame);
  // Closes the form with the save options; with destroyFrame its frame window goes too.
  virtual HRESULT CmdCloseEx(ULONG saveOptions, bool destroyFrame);
  HRESULT CmdDelete(BOOL quiet);
  HRESULT OpenAddressBook(HWND window, LPADRBOOK* book) override;
  void CmdCreateOneOff(const std::string& number, const std::string& addressType, ULONG* byteCount,
                       LPBYTE* entryId) override;
  HRESULT CmdAddressDetails(ULONG size, LPENTRYID entryId, HWND window, BOOL quiet);
  HRESULT CmdAddressDetails(ULONG size, LPENTRYID entryId, HWND window) override {
    return CmdAddressDetails(size, entryId, window, FALSE);
  }
  // Takes the list over.
  HRESULT ReplaceMessageRecipients(LPADRLIST list) override;
  HRESULT GetSMSOutboxFolder(LPMAPIFOLDER* folder);
  HRESULT GetDefaultMsgStore(LPMDB* store) override;
  HRESULT GetCurrentMessageItem(LPMESSAGE* message) override;
  LPMAPISESSION GetMAPISession() override { return m_session; }
  bool IsSitePresent() override { return m_site != nullptr; }
  // The add-in's status texts for one message; only an open read form passes them on.
  virtual void UpdateStatusWindow(const char* messageId, const char* recipients,
                                  const char* statuses);
  // Whether the account change concerns this form: a compose form with a frame.
  virtual bool WantsAccountChanges() const;
  // The frame re-reads the account.
  virtual void NotifyAccountChanges();

  // Submission: stamps the item, hands its envelope to the engine and, when the engine took it,
  // closes the form and its frame. Otherwise the form stays open with a box and the item is
  // marked failed, so the user can send again. `resubmit` 1: the item's earlier copy was removed
  // from the engine (RemoveEarlierCopy) and the message goes out under a new identifier.
  HRESULT CmdSubmit(const std::string& numbers, const std::string& recipientsText,
                    const std::string& message, const std::string& originator,
                    const std::string& recipientsTo, const std::string& dcs,
                    const SYSTEMTIME& sendTime, int resubmit);
  HRESULT CmdSubmitMMS(const std::string& numbers, const std::string& recipientsText,
                       const std::string& encoded, const std::string& originator,
                       const std::string& recipientsTo, const std::string& options,
                       const SYSTEMTIME& sendTime, LONG imageQuality, LONG imageDimension,
                       int resubmit);
  // Asks the engine to forget the copy it holds of the current item before it is sent again.
  // False, with an error box on `owner`, when that could not be done: the envelope could not be
  // written, the engine could not be reached, or it refused; sending again would then send twice.
  // The engine's application object is made unless one is given.
  bool RemoveEarlierCopy(HWND owner, IDispatch* engine = nullptr);
  // The item's message identifier (0x8004), empty when it has none.
  std::string GetMessageIdentifier();
  // Whether a submission of this form is running (a second Send is then ignored).
  bool IsSubmitting() const { return m_submitting; }

  // Accessors for the frame and the views.
  int GetFormType() override { return m_formType; }
  LONG GetFormType() const { return m_formType; }
  bool IsComposeForm() const { return m_formType == formtypeCompose; }
  HWND GetFrameHwnd() const;
  LPADRLIST GetAdrList() override { return m_adrList; }
  LPADRLIST GetAdrList() const { return m_adrList; }
  KrFormFrame* GetFrame() const { return m_frame; }
  bool HasMessageId() const { return m_hasMessageId; }
  LONG GetMessageType() const { return m_messageType; }
  LONG GetItemState() const { return m_itemState; }
  LONG GetState() const { return m_state; }
  LPMESSAGE GetItem() const { return m_item; }
  LPMAPIVIEWCONTEXT CurrentViewContext() const;
  ULONG CurrentViewStatus() const;
  ULONG GetSiteStatus() const { return m_siteStatus; }
  LPSPropValue GetValues() const { return m_values; }
  ULONG GetValueCount() const { return m_valueCount; }
  int GetValueIndex(ValueIndex which) const;
  KrViewNotifier& Notifier() { return m_notifier; }
  LONG GetRefCount() const { return m_refCount; }

  // From the frame's destructor: the frame pointer is cleared when it is this frame.
  void FrameGone(KrFormFrame* frame);

 protected:
  // Leaves the process's list and, while the factory exists, gives it back its reference.
  virtual ~KrFormServer();

 private:
  HRESULT HrQuerySave(ULONG saveOptions);
  void ReleaseAll();
  struct SubmitRequest;
  HRESULT Submit(const SubmitRequest& request);
  // The item marked as failed (comment, status 2) and the box with the step's hint.
  void SubmitFailed(LPMESSAGE item, const char* method, const std::string& hint, HRESULT result);
  // Carries out a close that arrived while the submission ran.
  void EndSubmission();
  // The common start of InitNew and Load: checks the state and arguments, then takes the site and
  // the item (status and flags as given) and reads the message type; S_OK or the error to record.
  HRESULT AttachItem(IMAPIMessageSite* site, LPMESSAGE message, ULONG status, ULONG flags);
  // Destroys the frame's window (the frame object goes with it) and forgets the frame.
  void DestroyFrame();
  HRESULT ReadMessageType(LPMESSAGE message);
  HRESULT GetDataFromUIEdit(int* index, ULONG tag);
  // The value at *index (one is chosen when -1) becomes the text under the tag.
  HRESULT SetValueText(int* index, ULONG tag, const std::string& text);
  HRESULT Print();
  HRESULT SaveAs();
  HRESULT LoadInto(KrFormFrame* frame);
  HRESULT Record(HRESULT result);
  HRESULT RecordFrom(HRESULT result, IMAPIProp* object);
  // A named property of the own set as a long; false when absent or not a long.
  bool ReadNamedLong(LPMESSAGE message, LONG id, LONG* value);
  void ShowCommandError(const std::string& hint, HRESULT result, const std::string& key,
                        const std::string& fallback, const char* method, int line);

  LONG m_refCount = 0;
  KrLastError m_lastError{"Brevix Form"};
  KrViewNotifier m_notifier;
  LPMDB m_store = nullptr;
  LONG m_state = kUninitialized;
  LPMESSAGE m_item = nullptr;
  LONG m_itemState = 0;
  LPMAPIMESSAGESITE m_site = nullptr;
  ULONG m_siteStatus = 0;
  LPMAPISESSION m_session = nullptr;
  LPMAPIVIEWCONTEXT m_viewContext = nullptr;
  ULONG m_viewStatus = 0;
  LPMAPIVIEWCONTEXT m_overrideContext = nullptr;
  ULONG m_overrideStatus = 0;
  KrClassFactory* m_factory = nullptr;
  BOOL m_dirty = FALSE;
  BOOL m_dirtyAdrlist = FALSE;
  BOOL m_sameAsLoad = FALSE;
  LPSPropValue m_values = nullptr;
  ULONG m_valueCount = 0;
  int m_indexSubject = -1;
  int m_indexNormSubject = -1;
  int m_indexSender = -1;
  int m_indexSubmitTime = -1;
  int m_indexBody = -1;
  int m_indexDisplayTo = -1;
  int m_indexReportText = -1;
  int m_indexFlags = -1;
  int m_indexClass = -1;
  LPADRLIST m_adrList = nullptr;
  ULONG m_messageStatus = 0;
  ULONG m_messageFlags = MSGFLAG_UNSENT;
  LONG m_messageType = 0;
  LONG m_responseVerb = 0;
  LONG m_formType = formtypeRead;
  KrFormFrame* m_frame = nullptr;
  bool m_hasMessageId = false;
  bool m_submitting = false;    // CmdSubmit or CmdSubmitMMS is running
  bool m_closePending = false;  // a close arrived meanwhile; carried out once it unwinds
};
