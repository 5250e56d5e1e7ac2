// The MAPI form interfaces: implemented by the form server, called in process by the host
// stand-in. Declarations only (besides the local form container, see MAPIOpenLocalFormContainer).
#pragma once

#include <string>

#include "platform/mapi/mapi_interfaces.h"

DEFINE_MAPI_IID(IID_IMAPIViewContext, 0x00020321);
DEFINE_MAPI_IID(IID_IMAPIForm, 0x00020327);
DEFINE_MAPI_IID(IID_IPersistMessage, 0x0002032A);
DEFINE_MAPI_IID(IID_IMAPIViewAdviseSink, 0x0002032B);
DEFINE_MAPI_IID(IID_IMAPIFormContainer, 0x0002032E);
DEFINE_MAPI_IID(IID_IMAPIFormAdviseSink, 0x0002032F);
DEFINE_MAPI_IID(IID_IMAPIMessageSite, 0x00020370);

// Message status bits a viewer hands to IPersistMessage::Load and OnActivateNext.
#define MSGSTATUS_HIGHLIGHTED 0x00000001u
#define MSGSTATUS_TAGGED 0x00000002u
#define MSGSTATUS_HIDDEN 0x00000004u
#define MSGSTATUS_DELMARKED 0x00000008u
// Site status bits (IMAPIMessageSite::GetSiteStatus).
#define VCSTATUS_NEXT 0x00000001u
#define VCSTATUS_PREV 0x00000002u
#define VCSTATUS_MODAL 0x00000004u
#define VCSTATUS_INTERACTIVE 0x00000008u
#define VCSTATUS_READONLY 0x00000010u
#define VCSTATUS_DELETE 0x00010000u
#define VCSTATUS_COPY 0x00020000u
#define VCSTATUS_MOVE 0x00040000u
#define VCSTATUS_SUBMIT 0x00080000u
#define VCSTATUS_DELETE_IS_MOVE 0x00100000u
#define VCSTATUS_SAVE 0x00200000u
#define VCSTATUS_NEW_MESSAGE 0x00400000u
// Verbs.
#define EXCHIVERB_OPEN 0
#define EXCHIVERB_RESERVED_COMPOSE 100
#define EXCHIVERB_RESERVED_OPEN 101
#define EXCHIVERB_REPLYTOSENDER 102
#define EXCHIVERB_REPLYTOALL 103
#define EXCHIVERB_FORWARD 104
#define EXCHIVERB_PRINT 105
#define EXCHIVERB_SAVEAS 106
#define EXCHIVERB_RESERVED_DELIVERY 107

struct IMAPIViewContext;
struct IMAPIViewAdviseSink;
struct IMAPIMessageSite;
struct IPersistMessage;

struct IMAPIViewAdviseSink : IUnknown {
  static constexpr const IID& kIid = IID_IMAPIViewAdviseSink;
  STDMETHOD(OnShutdown)() PURE;
  STDMETHOD(OnNewMessage)() PURE;
  STDMETHOD(OnPrint)(ULONG dwPageNumber, HRESULT hrStatus) PURE;
  STDMETHOD(OnSubmitted)() PURE;
  STDMETHOD(OnSaved)() PURE;

 protected:
  ~IMAPIViewAdviseSink() = default;
};
using LPMAPIVIEWADVISESINK = IMAPIViewAdviseSink*;

struct IMAPIFormAdviseSink : IUnknown {
  static constexpr const IID& kIid = IID_IMAPIFormAdviseSink;
  STDMETHOD(OnChange)(ULONG ulDir) PURE;
  STDMETHOD(OnActivateNext)
  (LPSTR lpszMessageClass, ULONG ulMessageStatus, ULONG ulMessageFlags,
   IPersistMessage** ppPersistMessage) PURE;

 protected:
  ~IMAPIFormAdviseSink() = default;
};
using LPMAPIFORMADVISESINK = IMAPIFormAdviseSink*;

struct IMAPIViewContext : IUnknown {
  static constexpr const IID& kIid = IID_IMAPIViewContext;
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
  STDMETHOD(SetAdviseSink)(LPMAPIFORMADVISESINK pmvns) PURE;
  STDMETHOD(ActivateNext)(ULONG ulDir, LPCRECT prcPosRect) PURE;
  STDMETHOD(GetPrintSetup)(ULONG ulFlags, LPVOID* lppFormPrintSetup) PURE;
  STDMETHOD(GetSaveStream)(ULONG* pulFlags, ULONG* pulFormat, LPSTREAM* ppstm) PURE;
  STDMETHOD(GetViewStatus)(ULONG* lpulStatus) PURE;

 protected:
  ~IMAPIViewContext() = default;
};
using LPMAPIVIEWCONTEXT = IMAPIViewContext*;

struct IMAPIForm : IUnknown {
  static constexpr const IID& kIid = IID_IMAPIForm;
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
  STDMETHOD(SetViewContext)(LPMAPIVIEWCONTEXT pViewContext) PURE;
  STDMETHOD(GetViewContext)(LPMAPIVIEWCONTEXT* ppViewContext) PURE;
  STDMETHOD(ShutdownForm)(ULONG ulSaveOptions) PURE;
  STDMETHOD(DoVerb)
  (LONG iVerb, LPMAPIVIEWCONTEXT lpViewContext, ULONG_PTR hwndParent, LPCRECT lprcPosRect) PURE;
  STDMETHOD(Advise)(LPMAPIVIEWADVISESINK pAdvise, ULONG* pdwStatus) PURE;
  STDMETHOD(Unadvise)(ULONG ulConnection) PURE;

 protected:
  ~IMAPIForm() = default;
};
using LPMAPIFORM = IMAPIForm*;

struct IPersistMessage : IUnknown {
  static constexpr const IID& kIid = IID_IPersistMessage;
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
  STDMETHOD(GetClassID)(CLSID* lpClassID) PURE;
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(InitNew)(IMAPIMessageSite* pMessageSite, LPMESSAGE pMessage) PURE;
  STDMETHOD(Load)
  (IMAPIMessageSite* pMessageSite, LPMESSAGE pMessage, ULONG ulMessageStatus,
   ULONG ulMessageFlags) PURE;
  STDMETHOD(Save)(LPMESSAGE pMessage, ULONG fSameAsLoad) PURE;
  STDMETHOD(SaveCompleted)(LPMESSAGE pMessage) PURE;
  STDMETHOD(HandsOffMessage)() PURE;

 protected:
  ~IPersistMessage() = default;
};
using LPPERSISTMESSAGE = IPersistMessage*;

struct IMAPIMessageSite : IUnknown {
  static constexpr const IID& kIid = IID_IMAPIMessageSite;
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
  STDMETHOD(GetSession)(LPMAPISESSION* ppSession) PURE;
  STDMETHOD(GetStore)(LPMDB* ppStore) PURE;
  STDMETHOD(GetFolder)(LPMAPIFOLDER* ppFolder) PURE;
  STDMETHOD(GetMessage)(LPMESSAGE* ppmsg) PURE;
  STDMETHOD(GetFormManager)(LPVOID* ppFormMgr) PURE;
  STDMETHOD(NewMessage)
  (ULONG fComposeInFolder, LPMAPIFOLDER pFolderFocus, IPersistMessage* pPersistMessage,
   LPMESSAGE* ppMessage, IMAPIMessageSite** ppMessageSite, LPMAPIVIEWCONTEXT* ppViewContext) PURE;
  STDMETHOD(CopyMessage)(LPMAPIFOLDER pFolderDestination) PURE;
  STDMETHOD(MoveMessage)
  (LPMAPIFOLDER pFolderDestination, LPMAPIVIEWCONTEXT pViewContext, LPCRECT prcPosRect) PURE;
  STDMETHOD(DeleteMessage)(LPMAPIVIEWCONTEXT pViewContext, LPCRECT prcPosRect) PURE;
  STDMETHOD(SaveMessage)() PURE;
  STDMETHOD(SubmitMessage)(ULONG ulFlags) PURE;
  STDMETHOD(GetSiteStatus)(ULONG* lpulStatus) PURE;

 protected:
  ~IMAPIMessageSite() = default;
};
using LPMAPIMESSAGESITE = IMAPIMessageSite*;

// The local form container: forms installed for message classes on this machine (a small
// SQLite file "forms.db" in platform::MapiDir()).
struct IMAPIFormContainer : IUnknown {
  static constexpr const IID& kIid = IID_IMAPIFormContainer;
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
  // Installs the form of a message class (the configuration file is not read here; the class
  // is its name without directory and extension). MAPI_E_NOT_FOUND for a missing file.
  STDMETHOD(InstallForm)(ULONG_PTR ulUIParam, ULONG ulFlags, LPCSTR szCfgPathName) PURE;
  // MAPI_E_NOT_FOUND when no form of that class is installed. The class compares without case.
  STDMETHOD(RemoveForm)(LPCSTR szMessageClass) PURE;

 protected:
  ~IMAPIFormContainer() = default;
};
using LPMAPIFORMCONTAINER = IMAPIFormContainer*;

// The container of locally installed forms. Needs MAPIInitialize (MAPI_E_NOT_INITIALIZED).
HRESULT MAPIOpenLocalFormContainer(LPMAPIFORMCONTAINER* ppfcnt);

namespace platform::mapi {
// Test and set-up helpers of the local form container.
bool InstallLocalForm(const std::string& message_class);
bool LocalFormInstalled(const std::string& message_class);
}  // namespace platform::mapi

// What IMAPIViewContext::GetPrintSetup hands out: one MAPIAllocateBuffer block the caller frees
// with MAPIFreeBuffer; the two handles are the caller's too (GlobalFree).
struct FORMPRINTSETUP {
  ULONG ulFlags;         // MAPI_UNICODE when the texts of the device names are wide
  HGLOBAL hDevMode;      // DEVMODEA
  HGLOBAL hDevNames;     // DEVNAMES
  ULONG ulFirstPageNumber;
  ULONG fPrintAttachments;
};
using LPFORMPRINTSETUP = FORMPRINTSETUP*;
