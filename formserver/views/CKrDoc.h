// The document of a composer window: the form object that opened the window and the To, Cc and
// Bcc recipient lists of the message being composed; it writes those lists as the item's
// recipient table. It holds nothing of the message text. Used on the window's thread.
#pragma once

#include <string>

#include "common/shared/recipient/CRecipientList.h"
#include "formserver/views/KrDocumentBase.h"
#include "formserver/views/KrFormObject.h"
#include "platform/mapi/mapi_types.h"

class CKrDoc : public KrDocumentBase {
 public:
  CKrDoc();
  ~CKrDoc() override;

  // Not owned; set by the frame before the view is made.
  KrFormObject* GetFormServer() const { return m_formServer; }
  void SetFormServer(KrFormObject* formServer) { m_formServer = formServer; }
  CRecipientList& GetToList() { return m_toList; }
  CRecipientList& GetCcList() { return m_ccList; }
  CRecipientList& GetBccList() { return m_bccList; }

  // The three lists as a MAPI address list (the caller frees it with FreePadrlist): one entry per
  // recipient with a valid number, in the order To, Cc, Bcc. Null when memory runs out or on an
  // error. The argument is not used.
  LPADRLIST ConstructAdrlist(int unused);

 private:
  KrFormObject* m_formServer = nullptr;
  CRecipientList m_toList;
  CRecipientList m_ccList;
  CRecipientList m_bccList;
};

// The number in international form relative to the own number (the national form when the
// setting ConvertToMsisdn is 0); empty when the text is no valid phone number.
std::string ConvertNumber(const std::string& number, const std::string& country,
                          const std::string& ownNumber);
