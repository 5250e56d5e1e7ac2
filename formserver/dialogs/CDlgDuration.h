// CDlgDuration: Page Duration, the display time of an MMS page in seconds (1 to 1000). The opener
// sets m_nDuration, runs RunModal with its view as parent and, on IDOK, takes m_nDuration. A text
// that is no whole number or lies outside 1..1000 is refused with the framework's message and the
// focus goes back to the field. The arrows step between 1 and 1000; typing takes three digits.
// F1 opens the general online help.
//
// Lives on the opener's stack for one RunModal on the user-interface thread.
#pragma once

#include "formserver/dialogs/KrDialogSupport.h"
#include "platform/framework/afx_controls.h"

class CDlgDuration : public CKrFormDialog {
 public:
  explicit CDlgDuration(CWnd* parent = nullptr);
  ~CDlgDuration() override;

  // IDOK after OK, IDCANCEL after Escape or the title bar's close.
  virtual INT_PTR RunModal(CWnd* parent);

  int m_nDuration = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  HICON m_hIcon = nullptr;
  CSpinButtonCtrl m_spin;
  CStatic m_icon;
};
