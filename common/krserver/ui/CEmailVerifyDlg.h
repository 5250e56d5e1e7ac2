// Asks for a new reply e-mail address twice before the account page takes it. The first field
// starts with the current address, the second empty; OK ends the dialog only when both are filled
// and equal (compared exactly, letter case included). No Cancel button: the close box or Esc ends
// it with IDCANCEL and the address stays as it was.
//
// Runs modally on the thread of its owner.
#pragma once

#include <string>

#include "platform/framework/afx_dialog.h"

class CEmailVerifyDlg : public CDialog {
 public:
  explicit CEmailVerifyDlg(CWnd* parent = nullptr);

  // The current address; also the new-address field's starting text.
  void SetEmail(const std::string& address);
  const std::string& GetEmail() const { return m_address; }

  // Disables the owner (a window that is not one means none), runs the dialog with it as parent
  // and enables it again: IDOK or IDCANCEL.
  INT_PTR RunModal(HWND owner);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  std::string m_address;
  std::string m_newAddress;
  std::string m_confirmation;
};
