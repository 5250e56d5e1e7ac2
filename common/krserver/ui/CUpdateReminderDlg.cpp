/*
 * Shows an update message and hands the check box state back through m_dontShow, whichever button
 * ends it. If PublishTo was called before the dialog ran, OnInitDialog stores the window handle in
 * the owner's slot and PostNcDestroy clears it, so another thread sees a handle only in between.
 */
#include "common/krserver/ui/CUpdateReminderDlg.h"

#include "common/krserver/resources/resource.h"
#include "common/shared/branding/CBranding.h"
#include "platform/controls/button.h"
#include "platform/window/window.h"

CUpdateReminderDlg::CUpdateReminderDlg(CWnd* parent) : CDialog(IDD_UPDATE_REMINDER, parent) {}

BOOL CUpdateReminderDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const CBranding& text = GetBranding();
  SetWindowText(text.GetText("UpdateReminder.txtDialogName", "<appname>").c_str());
  SetDlgItemText(IDC_UPDATE_DONT_SHOW,
                 text.GetText("UpdateReminder.lblDontshow", "Do not show me again").c_str());
  CheckDlgButton(m_hWnd, IDC_UPDATE_DONT_SHOW, m_dontShow ? BST_CHECKED : BST_UNCHECKED);
  const std::string message =
      m_message + "\r\n" +
      text.GetText("UpdateReminder.lblAddedInfo", "Do you want to go to the update page?");
  SetDlgItemText(IDC_UPDATE_MESSAGE, message.c_str());
  SetDlgItemText(IDOK, text.GetText("UpdateReminder.btnYes", "Yes").c_str());
  SetDlgItemText(IDCANCEL, text.GetText("UpdateReminder.btnNo", "No").c_str());
  // The handle is stored before the flag is read, so an owner that sets the flag and then reads
  // the slot is noticed on at least one side.
  if (m_slot != nullptr) {
    m_slot->store(m_hWnd);
    // The owner may have begun to stop before the window was published: then nobody will close
    // it, so it closes itself.
    if (m_closing != nullptr && m_closing->load()) ::PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

void CUpdateReminderDlg::TakeCheckBox() {
  m_dontShow = IsDlgButtonChecked(m_hWnd, IDC_UPDATE_DONT_SHOW) == BST_CHECKED;
}

void CUpdateReminderDlg::OnOK() {
  TakeCheckBox();
  EndDialog(IDOK);
}

void CUpdateReminderDlg::OnCancel() {
  TakeCheckBox();
  EndDialog(IDCANCEL);
}

// Clears the slot before the base class does its own cleanup.
void CUpdateReminderDlg::PostNcDestroy() {
  if (m_slot != nullptr) m_slot->store(nullptr);
  CDialog::PostNcDestroy();
}
