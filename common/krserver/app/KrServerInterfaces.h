// The engine's automation contract: the interfaces ICKrApplication, IKrOptions, IKrCMessage and
// the event interface _ICKrApplicationEvents, their identifiers, the type library KrServerLib
// that describes them, and the typed proxies an early-bound caller in another process uses.
//
// The method order of each interface is a binary contract with the form server: dispid n sits
// at vtable position 6 + n (after IUnknown's three and IDispatch's four entries). Never reorder.
#pragma once

#include "platform/com/dispatch_binding.h"
#include "platform/com/type_desc.h"

// {765B83D7-B1EA-4D49-A40E-265036831411}
inline constexpr GUID LIBID_KrServerLib = {
    0x765B83D7, 0xB1EA, 0x4D49, {0xA4, 0x0E, 0x26, 0x50, 0x36, 0x83, 0x14, 0x11}};
// {53F44567-BF0F-4C1D-BC4C-83B3AC30DB7D}
inline constexpr GUID APPID_KrServer = {
    0x53F44567, 0xBF0F, 0x4C1D, {0xBC, 0x4C, 0x83, 0xB3, 0xAC, 0x30, 0xDB, 0x7D}};
// The text form of APPID_KrServer above, which the program's module uses for its registration. The
// two must change together, or the GUID in code and the registered one differ.
inline constexpr const char kKrServerAppId[] = "{53F44567-BF0F-4C1D-BC4C-83B3AC30DB7D}";

// {D91F3590-B17A-47C9-9662-B06E06EFE7A1}
inline constexpr IID DIID__ICKrApplicationEvents = {
    0xD91F3590, 0xB17A, 0x47C9, {0x96, 0x62, 0xB0, 0x6E, 0x06, 0xEF, 0xE7, 0xA1}};
// {30749162-A842-4802-A4C4-EBE16D8A115A}
inline constexpr CLSID CLSID_CKrApplication = {
    0x30749162, 0xA842, 0x4802, {0xA4, 0xC4, 0xEB, 0xE1, 0x6D, 0x8A, 0x11, 0x5A}};
// {47538B9D-027C-4F78-A55F-D81C3B182A55}
inline constexpr IID IID_ICKrApplication = {
    0x47538B9D, 0x027C, 0x4F78, {0xA5, 0x5F, 0xD8, 0x1C, 0x3B, 0x18, 0x2A, 0x55}};
// {E08F1AC5-C833-4A42-BD54-25AED83F99F0}
inline constexpr CLSID CLSID_KrOptions = {
    0xE08F1AC5, 0xC833, 0x4A42, {0xBD, 0x54, 0x25, 0xAE, 0xD8, 0x3F, 0x99, 0xF0}};
// {B6FA1CEB-1CD6-4536-973A-B43661A253AA}
inline constexpr IID IID_IKrOptions = {
    0xB6FA1CEB, 0x1CD6, 0x4536, {0x97, 0x3A, 0xB4, 0x36, 0x61, 0xA2, 0x53, 0xAA}};
// {93514B45-7258-4068-9341-187D3DEBF8AF}
inline constexpr CLSID CLSID_KrCMessage = {
    0x93514B45, 0x7258, 0x4068, {0x93, 0x41, 0x18, 0x7D, 0x3D, 0xEB, 0xF8, 0xAF}};
// {5EA75CC5-C7AB-496A-841E-CEE1D09A03CD}
inline constexpr IID IID_IKrCMessage = {
    0x5EA75CC5, 0xC7AB, 0x496A, {0x84, 0x1E, 0xCE, 0xE1, 0xD0, 0x9A, 0x03, 0xCD}};

// A script client creates objects by these names, which COM looks up in the registry to find the
// CLSID. Renaming one breaks clients that still ask for the old name.
inline constexpr const char kProgIdKrApplication[] = "KrServer.CKrApplication";
inline constexpr const char kProgIdKrOptions[] = "KrServer.KrOptions";
inline constexpr const char kProgIdKrCMessage[] = "KrServer.KrCMessage";

// Dispids of ICKrApplication.
enum KrApplicationDispId : DISPID {
  // Just the first value is written out and the rest count up, so the order here must follow the
  // methods of ICKrApplication. Initialize is 1 and sits at vtable position 7, counted from 0;
  // SetStatus is 17 at position 23; IsIdle is 20 at position 26. A name put in the middle would
  // shift the numbers of those after it for callers already built, so a new one goes at the end.
  DISPID_KRAPP_INITIALIZE = 1,
  DISPID_KRAPP_UNINITIALIZE,
  DISPID_KRAPP_ADDMSG,
  DISPID_KRAPP_COMMITTRANSACTION,
  DISPID_KRAPP_REGISTER,
  DISPID_KRAPP_GETMSGCOUNT,
  DISPID_KRAPP_GETMSG,
  DISPID_KRAPP_DELMSG,
  DISPID_KRAPP_REMOVEMSG,
  DISPID_KRAPP_MODIFYMSG,
  DISPID_KRAPP_NOTIFYCORE,
  DISPID_KRAPP_FINDMSG,
  DISPID_KRAPP_REMOVEMSGFROMCACHE,
  DISPID_KRAPP_PERSISTMESSAGES,
  DISPID_KRAPP_QUERYACCOUNTSTATUS,
  DISPID_KRAPP_GETMSGBYGUID,
  DISPID_KRAPP_SETSTATUS,
  DISPID_KRAPP_TRANSLATETOMSISDN,
  DISPID_KRAPP_ISREGISTERED,
  DISPID_KRAPP_ISIDLE,
};

// Dispids of IKrOptions.
enum KrOptionsDispId : DISPID {
  // Numbering starts again at 1, so a dispid means something only together with its interface: 1
  // is Initialize above, ShowOptions here and LoadXml below. The last one, TryClientUpdateResult,
  // is 9 at vtable position 15.
  DISPID_KROPT_SHOWOPTIONS = 1,
  DISPID_KROPT_SHOWEMAILNOTIFICATIONS,
  DISPID_KROPT_SHOWDELIVERYSTATUS,
  DISPID_KROPT_SHOWABOUT,
  DISPID_KROPT_SHOWUSAGEREMINDER,
  DISPID_KROPT_SHOWSIGNATUREMANAGER,
  DISPID_KROPT_SHOWTEMPLATEMANAGER,
  DISPID_KROPT_SHOWCLIENTUPDATE,
  DISPID_KROPT_TRYCLIENTUPDATERESULT,
};

// Dispids of IKrCMessage.
enum KrCMessageDispId : DISPID {
  DISPID_KRMSG_LOADXML = 1,
  DISPID_KRMSG_GETXML,
  DISPID_KRMSG_GETPROPERTY,
  DISPID_KRMSG_SETPROPERTY,
  DISPID_KRMSG_ADDRECIPIENT,
  DISPID_KRMSG_HASFINALSTATUS,
};

// The one method of _ICKrApplicationEvents.
inline constexpr DISPID DISPID_KREVT_ONMESSAGESTATUSUPDATE = 1;

// The engine's application object: the whole engine behind one interface.
struct ICKrApplication : IDispatch {
  // Lets template code find the identifier from the interface type. A static member takes no
  // vtable entry, so Initialize stays at position 7.
  static constexpr const IID& kIid = IID_ICKrApplication;
  // bstrRegRoot holds its place in the contract, but the engine works under
  // KrEngine::kRegistryRoot whatever is passed; KrEngine::Start takes just the name and the
  // version.
  virtual HRESULT Initialize(BSTR bstrRegRoot, BSTR bstrAppName, BSTR bstrAppVersion) = 0;
  // If an engine dialog is open, the tear-down waits until the last one has closed, so the workers
  // can outlive this call.
  virtual HRESULT UnInitialize() = 0;
  // The true value of VARIANT_BOOL is -1, so pass VARIANT_TRUE or VARIANT_FALSE, not a C++ bool.
  virtual HRESULT AddMsg(BSTR bstrMsg, VARIANT_BOOL vbReserved) = 0;
  virtual HRESULT CommitTransaction() = 0;
  virtual HRESULT Register(VARIANT_BOOL vbFirstTime) = 0;
  virtual HRESULT GetMsgCount(ULONG* lpdwCount) = 0;
  // By COM's rule for returned strings, the caller owns the BSTR that comes back and frees it with
  // SysFreeString; the same holds for the other pbstr out parameters.
  virtual HRESULT GetMsg(ULONG dwx, BSTR* pbstrMsg) = 0;
  virtual HRESULT DelMsg(BSTR bstrMsg, VARIANT_BOOL vbReserved) = 0;
  virtual HRESULT RemoveMsg(BSTR bstrMsg, ULONG dwEIDMask, BSTR* pbstrMsg) = 0;
  virtual HRESULT ModifyMsg(BSTR bstrMsg, ULONG dwEIDMask, BSTR* pbstrMsg) = 0;
  virtual HRESULT NotifyCore(ULONG ulEvent) = 0;
  virtual HRESULT FindMsg(BSTR bstrMsg, BSTR* pbstrMsg) = 0;
  virtual HRESULT RemoveMsgFromCache(BSTR bstrMsg, ULONG dwEIDMask) = 0;
  virtual HRESULT PersistMessages() = 0;
  virtual HRESULT QueryAccountStatus() = 0;
  virtual HRESULT GetMsgByGuid(BSTR bstrGuid, BSTR* pbstrMsg) = 0;
  // The GUID is passed as BSTR* although it is input. The pointer is part of the binary contract,
  // so it cannot become a plain BSTR.
  virtual HRESULT SetStatus(LONG lLowId, LONG lHighId, BSTR* bstrGuid, LONG lStatus) = 0;
  virtual HRESULT TranslateToMSISDN(BSTR bstrNumber, BSTR* pbstrMSISDN) = 0;
  // There is no out parameter: the answer to this and to IsIdle can travel in the HRESULT alone,
  // and SUCCEEDED does not tell S_OK from another success code.
  virtual HRESULT IsRegistered() = 0;
  virtual HRESULT IsIdle() = 0;
};

// The engine's windows, opened over a caller's window (handles as 32-bit values).
struct IKrOptions : IDispatch {
  static constexpr const IID& kIid = IID_IKrOptions;
  // Window handles have 32 significant bits even in a 64-bit process, so a ULONG carries one
  // across without loss.
  virtual HRESULT ShowOptions(ULONG ulParent) = 0;
  virtual HRESULT ShowEmailNotifications(ULONG ulParent) = 0;
  virtual HRESULT ShowDeliveryStatus(ULONG ulParent, BSTR bstrMsg) = 0;
  virtual HRESULT ShowAbout(ULONG ulParent) = 0;
  virtual HRESULT ShowUsageReminder(ULONG ulParent, VARIANT_BOOL vbForceUsageReminder) = 0;
  virtual HRESULT ShowSignatureManager(ULONG ulParent) = 0;
  virtual HRESULT ShowTemplateManager(ULONG ulParent) = 0;
  virtual HRESULT ShowClientUpdate(ULONG ulParent, VARIANT_BOOL vbForceClientUpdate) = 0;
  virtual HRESULT TryClientUpdateResult(ULONG ulParentWnd) = 0;
};

// One message, built and read without knowing the envelope format.
struct IKrCMessage : IDispatch {
  static constexpr const IID& kIid = IID_IKrCMessage;
  virtual HRESULT LoadXml(BSTR bstrXml) = 0;
  virtual HRESULT GetXml(BSTR* pbstrXml) = 0;
  // The caller initialises the VARIANT before the call and clears it with VariantClear afterwards,
  // since it may own a string.
  virtual HRESULT GetProperty(LONG lTagId, VARIANT* pvarProp) = 0;
  virtual HRESULT SetProperty(LONG lTagId, VARIANT* pvarProp) = 0;
  virtual HRESULT AddRecipient(BSTR bstrDisplay, BSTR bstrMSISDN, LONG lType) = 0;
  virtual HRESULT HasFinalStatus(LONG* pbIsFinal) = 0;
};

// The object and the proxy of an interface share one description: CKrOptions and IKrOptionsProxy
// both take kIKrOptionsDesc. A change to a method must therefore reach the interface, its
// description and its proxy together. Without extern, a const at namespace scope would be private
// to each source file.
extern const platform::com::InterfaceDesc kICKrApplicationDesc;
extern const platform::com::InterfaceDesc kIKrOptionsDesc;
extern const platform::com::InterfaceDesc kIKrCMessageDesc;
extern const platform::com::InterfaceDesc kICKrApplicationEventsDesc;
extern const platform::com::TypeLibDesc KrServerLib;

// Typed proxy of ICKrApplication for an early-bound caller in another process.
class ICKrApplicationProxy : public platform::com::DispatchProxy<ICKrApplication> {
 public:
  // The description must belong to the interface in the template argument. Dispids start at 1 in
  // each interface, so a wrong one could still find a method, just not the intended one.
  explicit ICKrApplicationProxy(IDispatch* remote) : DispatchProxy(remote, kICKrApplicationDesc) {}
  HRESULT Initialize(BSTR bstrRegRoot, BSTR bstrAppName, BSTR bstrAppVersion) override {
    // The pattern of the methods below: the dispid, then the arguments in declared order, with the
    // HRESULT of Call returned as it is. The three strings have the same type, so the compiler
    // would not notice two of them swapped.
    return Call(DISPID_KRAPP_INITIALIZE, bstrRegRoot, bstrAppName, bstrAppVersion);
  }
  HRESULT UnInitialize() override { return Call(DISPID_KRAPP_UNINITIALIZE); }
  HRESULT AddMsg(BSTR bstrMsg, VARIANT_BOOL vbReserved) override {
    return Call(DISPID_KRAPP_ADDMSG, bstrMsg, vbReserved);
  }
  HRESULT CommitTransaction() override { return Call(DISPID_KRAPP_COMMITTRANSACTION); }
  HRESULT Register(VARIANT_BOOL vbFirstTime) override {
    return Call(DISPID_KRAPP_REGISTER, vbFirstTime);
  }
  HRESULT GetMsgCount(ULONG* lpdwCount) override {
    return Call(DISPID_KRAPP_GETMSGCOUNT, lpdwCount);
  }
  HRESULT GetMsg(ULONG dwx, BSTR* pbstrMsg) override {
    return Call(DISPID_KRAPP_GETMSG, dwx, pbstrMsg);
  }
  HRESULT DelMsg(BSTR bstrMsg, VARIANT_BOOL vbReserved) override {
    return Call(DISPID_KRAPP_DELMSG, bstrMsg, vbReserved);
  }
  HRESULT RemoveMsg(BSTR bstrMsg, ULONG dwEIDMask, BSTR* pbstrMsg) override {
    return Call(DISPID_KRAPP_REMOVEMSG, bstrMsg, dwEIDMask, pbstrMsg);
  }
  HRESULT ModifyMsg(BSTR bstrMsg, ULONG dwEIDMask, BSTR* pbstrMsg) override {
    return Call(DISPID_KRAPP_MODIFYMSG, bstrMsg, dwEIDMask, pbstrMsg);
  }
  HRESULT NotifyCore(ULONG ulEvent) override { return Call(DISPID_KRAPP_NOTIFYCORE, ulEvent); }
  HRESULT FindMsg(BSTR bstrMsg, BSTR* pbstrMsg) override {
    return Call(DISPID_KRAPP_FINDMSG, bstrMsg, pbstrMsg);
  }
  HRESULT RemoveMsgFromCache(BSTR bstrMsg, ULONG dwEIDMask) override {
    return Call(DISPID_KRAPP_REMOVEMSGFROMCACHE, bstrMsg, dwEIDMask);
  }
  HRESULT PersistMessages() override { return Call(DISPID_KRAPP_PERSISTMESSAGES); }
  HRESULT QueryAccountStatus() override { return Call(DISPID_KRAPP_QUERYACCOUNTSTATUS); }
  HRESULT GetMsgByGuid(BSTR bstrGuid, BSTR* pbstrMsg) override {
    return Call(DISPID_KRAPP_GETMSGBYGUID, bstrGuid, pbstrMsg);
  }
  // The GUID is an [in] argument passed by pointer; a by-reference argument comes back from
  // IDispatch::Invoke, so the call gets a copy and the caller's text stays untouched.
  HRESULT SetStatus(LONG lLowId, LONG lHighId, BSTR* bstrGuid, LONG lStatus) override {
    // SysStringLen counts stored characters, so text with an embedded null is copied whole. For a
    // null pointer or a null string, copy is null, yet the call still gets a valid BSTR* to it.
    BSTR copy = bstrGuid != nullptr && *bstrGuid != nullptr
                    ? SysAllocStringLen(*bstrGuid, SysStringLen(*bstrGuid))
                    : nullptr;
    const HRESULT hr = Call(DISPID_KRAPP_SETSTATUS, lLowId, lHighId, &copy, lStatus);
    // Frees what copy holds after the call, which need not be the string allocated above; null is
    // allowed.
    SysFreeString(copy);
    return hr;
  }
  HRESULT TranslateToMSISDN(BSTR bstrNumber, BSTR* pbstrMSISDN) override {
    return Call(DISPID_KRAPP_TRANSLATETOMSISDN, bstrNumber, pbstrMSISDN);
  }
  HRESULT IsRegistered() override { return Call(DISPID_KRAPP_ISREGISTERED); }
  HRESULT IsIdle() override { return Call(DISPID_KRAPP_ISIDLE); }
};

// Typed proxy of IKrOptions for an early-bound caller in another process.
class IKrOptionsProxy : public platform::com::DispatchProxy<IKrOptions> {
 public:
  explicit IKrOptionsProxy(IDispatch* remote) : DispatchProxy(remote, kIKrOptionsDesc) {}
  // A call that opens a dialog lasts until the user closes it, so the caller's thread waits in
  // Call for that long.
  HRESULT ShowOptions(ULONG ulParent) override { return Call(DISPID_KROPT_SHOWOPTIONS, ulParent); }
  HRESULT ShowEmailNotifications(ULONG ulParent) override {
    return Call(DISPID_KROPT_SHOWEMAILNOTIFICATIONS, ulParent);
  }
  HRESULT ShowDeliveryStatus(ULONG ulParent, BSTR bstrMsg) override {
    return Call(DISPID_KROPT_SHOWDELIVERYSTATUS, ulParent, bstrMsg);
  }
  HRESULT ShowAbout(ULONG ulParent) override { return Call(DISPID_KROPT_SHOWABOUT, ulParent); }
  HRESULT ShowUsageReminder(ULONG ulParent, VARIANT_BOOL vbForceUsageReminder) override {
    return Call(DISPID_KROPT_SHOWUSAGEREMINDER, ulParent, vbForceUsageReminder);
  }
  HRESULT ShowSignatureManager(ULONG ulParent) override {
    return Call(DISPID_KROPT_SHOWSIGNATUREMANAGER, ulParent);
  }
  HRESULT ShowTemplateManager(ULONG ulParent) override {
    return Call(DISPID_KROPT_SHOWTEMPLATEMANAGER, ulParent);
  }
  HRESULT ShowClientUpdate(ULONG ulParent, VARIANT_BOOL vbForceClientUpdate) override {
    return Call(DISPID_KROPT_SHOWCLIENTUPDATE, ulParent, vbForceClientUpdate);
  }
  HRESULT TryClientUpdateResult(ULONG ulParentWnd) override {
    return Call(DISPID_KROPT_TRYCLIENTUPDATERESULT, ulParentWnd);
  }
};

// Typed proxy of IKrCMessage (no deliverable needs it; automation clients and tests do).
class IKrCMessageProxy : public platform::com::DispatchProxy<IKrCMessage> {
 public:
  // The proxy keeps no copy of the message: each read or change is a call of its own, so adding
  // three recipients takes three calls.
  explicit IKrCMessageProxy(IDispatch* remote) : DispatchProxy(remote, kIKrCMessageDesc) {}
  HRESULT LoadXml(BSTR bstrXml) override { return Call(DISPID_KRMSG_LOADXML, bstrXml); }
  HRESULT GetXml(BSTR* pbstrXml) override { return Call(DISPID_KRMSG_GETXML, pbstrXml); }
  HRESULT GetProperty(LONG lTagId, VARIANT* pvarProp) override {
    return Call(DISPID_KRMSG_GETPROPERTY, lTagId, pvarProp);
  }
  HRESULT SetProperty(LONG lTagId, VARIANT* pvarProp) override {
    return Call(DISPID_KRMSG_SETPROPERTY, lTagId, pvarProp);
  }
  HRESULT AddRecipient(BSTR bstrDisplay, BSTR bstrMSISDN, LONG lType) override {
    return Call(DISPID_KRMSG_ADDRECIPIENT, bstrDisplay, bstrMSISDN, lType);
  }
  HRESULT HasFinalStatus(LONG* pbIsFinal) override {
    return Call(DISPID_KRMSG_HASFINALSTATUS, pbIsFinal);
  }
};

// Registers the descriptions of KrServerLib and the typed proxies with the COM run time of the
// calling process; clients call it once before creating the engine's objects.
void RegisterKrServerInterfaces();
