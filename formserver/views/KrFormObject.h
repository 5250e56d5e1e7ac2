// What a composer document and its views ask of the form object that opened their window. The
// form server's form object implements it; tests answer it over a test profile.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/mapi/mapi_interfaces.h"
#include "platform/mapi/mapi_types.h"

class KrFormObject {
 public:
  // Form types: a read form, a compose form, a reply form.
  enum { kFormRead = 0, kFormCompose = 1, kFormReply = 2 };

  virtual ~KrFormObject() = default;
  // A new one-off entry id for the number with the address type; the caller frees the bytes with
  // MAPIFreeBuffer. 0 and null on failure.
  virtual void CmdCreateOneOff(const std::string& number, const std::string& addressType,
                               ULONG* byteCount, LPBYTE* entryId) = 0;
  virtual int GetFormType() = 0;
  bool IsComposeForm() { return GetFormType() == kFormCompose; }
  // The item the form shows (AddRef'ed for the caller); E_FAIL and null while there is none.
  virtual HRESULT GetCurrentMessageItem(LPMESSAGE* message) = 0;
  // The recipient rows the form object loaded for its item; not the caller's; may be null.
  virtual LPADRLIST GetAdrList() = 0;
  // The session's default store and address book (AddRef'ed for the caller).
  virtual HRESULT GetDefaultMsgStore(LPMDB* store) = 0;
  virtual HRESULT OpenAddressBook(HWND window, LPADRBOOK* book) = 0;
  virtual LPMAPISESSION GetMAPISession() = 0;
  // Whether the mail client's message site is attached (the form shows a real item).
  virtual bool IsSitePresent() = 0;
  // The address-book details dialog of the entry.
  virtual HRESULT CmdAddressDetails(ULONG byteCount, LPENTRYID entryId, HWND window) = 0;
  // Keeps the list (the form object owns it from here) and writes it as the item's recipients.
  virtual HRESULT ReplaceMessageRecipients(LPADRLIST list) = 0;
};
