// The message object: one CKrMessage behind IKrCMessage, so an automation client can build, read
// and change a message without knowing the envelope format. Each object is independent (an
// ordinary factory; it may be aggregated) and lives on the engine's main thread.
#pragma once

#include <memory>

#include "common/krserver/app/KrServerInterfaces.h"
#include "platform/framework/atl_dispatch.h"
#include "platform/framework/atl_module.h"

class CKrMessage;

// Property tags of GetProperty and SetProperty.
enum KrCMessageTag : LONG {
  KRTAG_ENTRYID = 1,
  KRTAG_STOREENTRYID,
  KRTAG_PARENTENTRYID,
  KRTAG_GLOBALID,
  KRTAG_SENDERMSISDN,
  KRTAG_SUBJECT,
  KRTAG_TEXT,
  KRTAG_GUID,
  KRTAG_MSGID_HIGH,
  KRTAG_MSGID_LOW,
  KRTAG_STATUS,
  KRTAG_MSGSTATUS,
  KRTAG_SENDDATE,
  KRTAG_CREATEDATE,
  KRTAG_STATUSTEXT,
  KRTAG_STATUSTEXT2,
  KRTAG_STATUSLABEL,
  KRTAG_MESSAGETYPE,
};

class CKrCMessage : public CComObjectRootEx<CComSingleThreadModel>,
                    public IDispatchImpl<IKrCMessage, &kIKrCMessageDesc>,
                    public CComCoClass<CKrCMessage, &CLSID_KrCMessage> {
 public:
  CKrCMessage();
  ~CKrCMessage();
  static HRESULT UpdateRegistry(BOOL bRegister);

  BEGIN_COM_MAP(CKrCMessage)
  COM_INTERFACE_ENTRY(IKrCMessage)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT LoadXml(BSTR bstrXml) override;
  HRESULT GetXml(BSTR* pbstrXml) override;
  HRESULT GetProperty(LONG lTagId, VARIANT* pvarProp) override;
  HRESULT SetProperty(LONG lTagId, VARIANT* pvarProp) override;
  HRESULT AddRecipient(BSTR bstrDisplay, BSTR bstrMSISDN, LONG lType) override;
  HRESULT HasFinalStatus(LONG* pbIsFinal) override;

 private:
  std::unique_ptr<CKrMessage> m_message;
};
