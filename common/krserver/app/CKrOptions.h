// The options object: opens the engine's own windows over a caller's window (options sheet,
// e-mail notifications, delivery status, about, usage reminder, signature and template
// managers) and starts the client-update check. It has no state; each dialog runs modally on
// the engine's main thread, and the method returns once it has closed.
//
// Without the engine's worker objects (before Initialize, after UnInitialize) it degrades: the
// dialogs that need none still open; the usage reminder and the update check do nothing.
#pragma once

#include "common/krserver/app/KrServerInterfaces.h"
#include "platform/framework/atl_dispatch.h"
#include "platform/framework/atl_module.h"

class CKrOptions : public CComObjectRootEx<CComSingleThreadModel>,
                   public IDispatchImpl<IKrOptions, &kIKrOptionsDesc>,
                   public CComCoClass<CKrOptions, &CLSID_KrOptions> {
 public:
  DECLARE_NOT_AGGREGATABLE(CKrOptions)
  static HRESULT UpdateRegistry(BOOL bRegister);

  BEGIN_COM_MAP(CKrOptions)
  COM_INTERFACE_ENTRY(IKrOptions)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // The delay before the tray's usage reminder, and the message of an update answer.
  static constexpr UINT kReminderDelayMs = 90000;
  static constexpr UINT kUpdateAnswerMessage = 1152;

  HRESULT ShowOptions(ULONG ulParent) override;
  HRESULT ShowEmailNotifications(ULONG ulParent) override;
  HRESULT ShowDeliveryStatus(ULONG ulParent, BSTR bstrMsg) override;
  HRESULT ShowAbout(ULONG ulParent) override;
  HRESULT ShowUsageReminder(ULONG ulParent, VARIANT_BOOL vbForceUsageReminder) override;
  HRESULT ShowSignatureManager(ULONG ulParent) override;
  HRESULT ShowTemplateManager(ULONG ulParent) override;
  HRESULT ShowClientUpdate(ULONG ulParent, VARIANT_BOOL vbForceClientUpdate) override;
  HRESULT TryClientUpdateResult(ULONG ulParentWnd) override;

  // Whole days from the date of "LastUsed" ("d-m-y ...", missing parts 31, 12, 9999) at 00:00
  // to the local time `now`, truncated.
  static long IdleDays(const std::string& lastUsed, const SYSTEMTIME& now);

 private:
  static HRESULT ShowManager(ULONG ulParent, bool templateMode);
};
