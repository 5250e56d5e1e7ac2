// The engine's application object: the add-in and the form server reach the whole engine
// through ICKrApplication. It keeps no engine state of its own: Initialize builds the worker
// objects into the application context, every other method finds them there at each use (a
// method may outlive them when a dialog's loop serves an UnInitialize), and a method whose
// object is missing fails without touching it.
//
// One object per process (singleton factory); its methods run on the engine's main thread.
// The event interface accepts connections and is never raised: status changes reach the add-in
// as message 1124 from the cache.
#pragma once

#include "common/krserver/app/KrServerInterfaces.h"
#include "platform/framework/atl_connection_points.h"
#include "platform/framework/atl_dispatch.h"
#include "platform/framework/atl_module.h"

class CKrMessage;

class CCKrApplication : public CComObjectRootEx<CComSingleThreadModel>,
                        public IDispatchImpl<ICKrApplication, &kICKrApplicationDesc>,
                        public IConnectionPointContainerImpl<CCKrApplication>,
                        public CComCoClass<CCKrApplication, &CLSID_CKrApplication> {
 public:
  CCKrApplication();

  DECLARE_CLASSFACTORY_SINGLETON(CCKrApplication)
  DECLARE_NOT_AGGREGATABLE(CCKrApplication)
  static HRESULT UpdateRegistry(BOOL bRegister);

  BEGIN_COM_MAP(CCKrApplication)
  COM_INTERFACE_ENTRY(ICKrApplication)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(CCKrApplication)
  CONNECTION_POINT_ENTRY(DIID__ICKrApplicationEvents)
  END_CONNECTION_POINT_MAP()

  HRESULT Initialize(BSTR bstrRegRoot, BSTR bstrAppName, BSTR bstrAppVersion) override;
  HRESULT UnInitialize() override;
  HRESULT AddMsg(BSTR bstrMsg, VARIANT_BOOL vbReserved) override;
  HRESULT CommitTransaction() override;
  HRESULT Register(VARIANT_BOOL vbFirstTime) override;
  HRESULT GetMsgCount(ULONG* lpdwCount) override;
  HRESULT GetMsg(ULONG dwx, BSTR* pbstrMsg) override;
  HRESULT DelMsg(BSTR bstrMsg, VARIANT_BOOL vbReserved) override;
  HRESULT RemoveMsg(BSTR bstrMsg, ULONG dwEIDMask, BSTR* pbstrMsg) override;
  HRESULT ModifyMsg(BSTR bstrMsg, ULONG dwEIDMask, BSTR* pbstrMsg) override;
  HRESULT NotifyCore(ULONG ulEvent) override;
  HRESULT FindMsg(BSTR bstrMsg, BSTR* pbstrMsg) override;
  HRESULT RemoveMsgFromCache(BSTR bstrMsg, ULONG dwEIDMask) override;
  HRESULT PersistMessages() override;
  HRESULT QueryAccountStatus() override;
  HRESULT GetMsgByGuid(BSTR bstrGuid, BSTR* pbstrMsg) override;
  HRESULT SetStatus(LONG lLowId, LONG lHighId, BSTR* bstrGuid, LONG lStatus) override;
  HRESULT TranslateToMSISDN(BSTR bstrNumber, BSTR* pbstrMSISDN) override;
  HRESULT IsRegistered() override;
  HRESULT IsIdle() override;

  // Posts message 1124 with the event code to the core window; E_FAIL when there is none or the
  // post fails.
  static HRESULT NotifyCoreWindow(ULONG event);

 private:
  // The envelope of a cached message as a new BSTR in *out; false when it cannot be written.
  static bool ReturnEnvelope(const CKrMessage& message, BSTR* out);
};
