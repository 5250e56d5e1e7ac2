// The dialog in which the user picks, for each recipient of a list with more than one usable
// phone number, the one number to send to: a row per usable number (name, type with a check box,
// number), the rows of one recipient behaving as radio buttons. OK writes the checked number and
// its type into each recipient; Cancel, Escape or the close box change nothing. The address-book
// component and the composer frame both show it, after the address book returned recipients.
//
// Runs modally on its caller's thread; the list it edits stays the caller's.
#pragma once

#include <string>

#include "common/shared/recipient/CRecipientList.h"
#include "common/shared/xlist/XListCtrl.h"
#include "platform/framework/afx_dialog.h"

class CSelectNumbers : public CDialog {
 public:
  explicit CSelectNumbers(CWnd* parent = nullptr);

  // The list to edit; not owned, set before DoModal.
  void SetRecipientList(CRecipientList* list) { m_pRecipients = list; }
  // "Mobile" ... "Business 2" for the types 1 to 6 (from the text table), else empty.
  static std::string GetNumberTypeText(int type);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnClickNumbers(NMHDR* header, LRESULT* result);

  DECLARE_MESSAGE_MAP()

 private:
  CXListCtrl m_listNumbers;
  CRecipientList* m_pRecipients = nullptr;
};
