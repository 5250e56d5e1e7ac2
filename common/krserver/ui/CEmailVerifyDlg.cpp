/*
 * Lets the user type an address twice and accepts it only when both texts agree. SetEmail seeds
 * the fields, RunModal shows them, and OnOK reads them back and decides whether the dialog may
 * end. Only an accepted OK changes what GetEmail returns.
 */
#include "common/krserver/ui/CEmailVerifyDlg.h"

#include "common/krserver/resources/resource.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "platform/window/window.h"

namespace {

std::string ItemText(HWND dialog, int id) {
  char buffer[1024] = {};
  GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

CEmailVerifyDlg::CEmailVerifyDlg(CWnd* parent) : CDialog(IDD_EMAIL_VERIFY, parent) {}

void CEmailVerifyDlg::SetEmail(const std::string& address) {
  m_address = address;
  m_newAddress = address;
  // SetEmail belongs before each run: a refused OK leaves the typed texts in both members, and
  // OnInitDialog fills the fields from them.
  m_confirmation.clear();
}

INT_PTR CEmailVerifyDlg::RunModal(HWND owner) {
  // Replaces the parent given to the constructor, so the owner passed here decides for this run.
  m_pParentWnd = owner != nullptr && IsWindow(owner) ? CWnd::FromHandle(owner) : nullptr;
  return DoModal();
}

BOOL CEmailVerifyDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const CBranding& text = GetBranding();
  SetWindowText(text.GetText("EmailVerifyDlg.txtDialogName", "Reply e-mail verification").c_str());
  SetDlgItemText(IDC_VERIFY_NEW_LABEL,
                 text.GetText("EmailVerifyDlg.LabelNewEmailID1", "New e-mail").c_str());
  SetDlgItemText(IDC_VERIFY_CONFIRM_LABEL,
                 text.GetText("EmailVerifyDlg.LabelNewEmailID2", "Confirm e-mail").c_str());
  SetDlgItemText(IDC_VERIFY_NEW_EMAIL, m_newAddress.c_str());
  SetDlgItemText(IDC_VERIFY_CONFIRM_EMAIL, m_confirmation.c_str());
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  return TRUE;
}

void CEmailVerifyDlg::OnOK() {
  m_newAddress = ItemText(m_hWnd, IDC_VERIFY_NEW_EMAIL);
  m_confirmation = ItemText(m_hWnd, IDC_VERIFY_CONFIRM_EMAIL);
  const CBranding& text = GetBranding();
  if (m_newAddress.empty() || m_confirmation.empty()) {
    KrMessageBox(
        m_hWnd, FALSE,
        text.GetText("EmailVerifyDlg.emptyIDMsgBoxCaption", "Empty fields are not allowed"),
        MB_OK | MB_ICONERROR);
    // Returning without EndDialog keeps the dialog open with the typed texts still in the fields.
    return;
  }
  if (m_newAddress != m_confirmation) {
    KrMessageBox(
        m_hWnd, FALSE,
        text.GetText("EmailVerifyDlg.alertMsgBoxMessage", "The e-mail addresses don't match"),
        MB_OK | MB_ICONWARNING);
    return;
  }
  // Reached only after both checks, so a refused or cancelled entry never gets into m_address.
  m_address = m_newAddress;
  EndDialog(IDOK);
}
