// CKrAddressBook: the address-book component's one class. The form server creates it in process
// by its ProgID, initialises it for the mail client's address-book dialog (mode 1) or for the
// component's own viewer over its cache (mode 2), and then shows the address book from the
// composer's To, Cc and Bcc buttons and resolves typed names. Recipients cross the interface as
// recipient-list XML in BSTRs.
//
// Apartment-threaded: every call arrives on the creating thread, and the dialogs run modally on
// it. The dialogs have no owner, so the composer can call again while one runs: such a nested
// call answers MAPI_E_BUSY. A failed log-on, store or load leaves the object uninitialised and
// is returned, so no later call runs on a missing session.
#pragma once

#include <string>

#include "addressbook/CAddressBook.h"
#include "addressbook/KrAddressBookTypeLib.h"
#include "common/shared/MapiUtils/CMsgStoreWrapper.h"
#include "common/shared/recipient/CRecipientList.h"
#include "platform/framework/atl_com.h"
#include "platform/framework/atl_dispatch.h"
#include "platform/mapi/mapi.h"

class CKrAddressBook : public CComObjectRootEx<CComSingleThreadModel>,
                       public CComCoClass<CKrAddressBook, &CLSID_KrAddressBook>,
                       public IDispatchImpl<IKrAddressBook, &kIKrAddressBookDesc> {
 public:
  CKrAddressBook();
  ~CKrAddressBook();

  DECLARE_NOT_AGGREGATABLE(CKrAddressBook)
  static HRESULT UpdateRegistry(BOOL bRegister);

  BEGIN_COM_MAP(CKrAddressBook)
  COM_INTERFACE_ENTRY_IID(IID_IKrAddressBook, IKrAddressBook)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT STDMETHODCALLTYPE Initialize(LONG lAddressBookType) override;
  HRESULT STDMETHODCALLTYPE Uninitialize() override;
  HRESULT STDMETHODCALLTYPE ShowAddressBook(LONG lFlags, BSTR* pbstrTo, BSTR* pbstrCc,
                                            BSTR* pbstrBCc) override;
  HRESULT STDMETHODCALLTYPE UpdateCache() override;
  HRESULT STDMETHODCALLTYPE ResolveName(BSTR* pbstrNames, BSTR* pbstrHits) override;

  // The number in the form the composers send to (MSISDN, or national when ConvertToMsisdn is
  // 0); empty when it is no phone number.
  static std::string ConvertNumber(const std::string& number, const std::string& country,
                                   const std::string& originator);

 private:
  void ReleaseSession();
  HRESULT ShowMapiDialog(BSTR* pbstrTo, BSTR* pbstrCc, BSTR* pbstrBCc);
  HRESULT ShowViewer(LONG lFlags, BSTR* pbstrTo, BSTR* pbstrCc, BSTR* pbstrBCc);
  HRESULT ResolveWithMapi(const std::string& names, CRecipientList& hits);
  // The contact's numbers into the recipient (the nine-tag read); false when the entry cannot
  // be opened or read.
  bool ReadNumbers(IAddrBook* book, const SBinary& id, CRecipient& recipient);

  CMsgStoreWrapper m_storeWrapper;
  IMAPISession* m_spSession = nullptr;
  IMsgStore* m_spDefaultStore = nullptr;
  LONG m_mode = 0;
  std::string m_delimiter = ";";
  CAddressBook m_addressBook;
  bool m_busy = false;  // a dialog of this object is running
};
