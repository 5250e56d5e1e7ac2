/*
 * Shows the notification mode as four radio buttons, with the senders in a list. OnInitDialog
 * checks the button for the current mode and fills the list, which is enabled only while the
 * fourth button is checked; OnModeClicked keeps that so. OnApply reads the mode back from the
 * buttons and hands it to the shared notification rules, first for a warning and then for
 * confirmation.
 */
#include "common/krserver/ui/options/CProp_EmailNotification.h"

#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/CEmailNotifDlg.h"
#include "common/krserver/ui/EmailNotifRules.h"
#include "common/shared/branding/CBranding.h"
#include "platform/controls/button.h"
#include "platform/controls/dialog.h"
#include "platform/controls/list_box.h"
#include "platform/framework/afx_sheet.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// The index is the mode number, used both to check a button and to read it back, so mode 3 is
// IDC_NOTIF_FROM. CheckRadioButton also needs the four ids to lie in one range from the first to
// the last.
constexpr int kModeButtons[] = {IDC_NOTIF_NONE, IDC_NOTIF_ALL, IDC_NOTIF_HIGH_PRIORITY,
                                IDC_NOTIF_FROM};

}  // namespace

BEGIN_MESSAGE_MAP(CProp_EmailNotification, COptionsPage)
ON_BN_CLICKED(IDC_NOTIF_NONE, OnModeClicked)
ON_BN_CLICKED(IDC_NOTIF_ALL, OnModeClicked)
ON_BN_CLICKED(IDC_NOTIF_HIGH_PRIORITY, OnModeClicked)
ON_BN_CLICKED(IDC_NOTIF_FROM, OnModeClicked)
END_MESSAGE_MAP()

CProp_EmailNotification::CProp_EmailNotification() : COptionsPage(IDD_PROP_EMAIL_NOTIFICATION) {
  m_strCaption = GetBranding().GetText("SMSNotif.txtCaption", "Notification Options").c_str();
}

BOOL CProp_EmailNotification::OnInitDialog() {
  COptionsPage::OnInitDialog();
  // The page is the sheet's only one: no tab to choose.
  if (const HWND sheet = ::GetParent(m_hWnd))
    ::ShowWindow(::GetDlgItem(sheet, AFX_IDC_TAB_CONTROL), SW_HIDE);
  m_label.SubclassDlgItem(IDC_NOTIF_LABEL, this);
  m_list.SubclassDlgItem(IDC_NOTIF_SENDERS, this);
  SetNotificationTexts(*this, m_label);
  const DWORD mode = GetShownNotificationMode();
  ::CheckRadioButton(m_hWnd, IDC_NOTIF_NONE, IDC_NOTIF_FROM, kModeButtons[mode]);
  // The senders for reading; adding, removing and their details belong to the dialog.
  CEmailNotifStore store;
  store.Load();
  for (int i = 0; i < store.GetCount(); ++i) {
    CEmailNotifEntry entry;
    // An entry that can't be read is skipped, so a list position need not equal the store's index.
    if (store.GetEntry(i, entry)) m_list.AddString(entry.name.c_str());
  }
  if (mode == 3 && m_list.GetCount() > 0) m_list.SetCurSel(0);
  ::EnableWindow(m_list.m_hWnd, mode == 3 ? TRUE : FALSE);
  for (int id : {IDC_NOTIF_NEW, IDC_NOTIF_DELETE, IDC_NOTIF_PROPERTIES})
    ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
  return TRUE;
}

void CProp_EmailNotification::OnModeClicked() {
  SetModified(TRUE);
  const bool from = ::SendDlgItemMessageA(m_hWnd, IDC_NOTIF_FROM, BM_GETCHECK, 0, 0) == BST_CHECKED;
  ::EnableWindow(m_list.m_hWnd, from ? TRUE : FALSE);
}

BOOL CProp_EmailNotification::OnApply() {
  // With no button checked the mode stays 0, the one of IDC_NOTIF_NONE.
  DWORD mode = 0;
  for (DWORD m = 0; m < 4; ++m)
    if (::SendDlgItemMessageA(m_hWnd, kModeButtons[m], BM_GETCHECK, 0, 0) == BST_CHECKED) mode = m;
  WarnOfNotificationMode(m_hWnd, mode);
  ConfirmNotificationRules(mode);
  return COptionsPage::OnApply();
}
