/*
 * Shows a two-entry list and turns its position into a stored number: position 0 is 1, position 1
 * is 2. OnInitDialog selects the entry for the stored value and remembers it in m_shown; a new
 * choice only marks the page changed. Apply and OK both go through Store, which writes when the
 * choice differs from m_shown.
 */
#include "common/krserver/ui/options/CProp_AddressBook.h"

#include "common/krserver/resources/resource.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/combo_box.h"
#include "platform/window/window.h"

BEGIN_MESSAGE_MAP(CProp_AddressBook, COptionsPage)
ON_CBN_SELCHANGE(IDC_AB_VIEWER, OnViewerChanged)
END_MESSAGE_MAP()

CProp_AddressBook::CProp_AddressBook() : COptionsPage(IDD_PROP_ADDRESS_BOOK) {
  m_strCaption =
      GetBranding().GetText("PropSheet.AddressBook.lblAddressBook", "Addressbook").c_str();
}

BOOL CProp_AddressBook::OnInitDialog() {
  COptionsPage::OnInitDialog();
  const CBranding& text = GetBranding();
  SetSectionIcon(IDC_AB_ICON, "wab.ico", IDI_ADDRESS_BOOK);
  m_heading.SubclassDlgItem(IDC_AB_LABEL, this);
  m_heading.SetText(text.GetText("PropSheet.AddressBook.lblAddressBook", "Addressbook"), 1);
  m_viewerLabel.SubclassDlgItem(IDC_AB_VIEWER_LABEL, this);
  m_viewerLabel.SetText(text.GetText("PropSheet.AddressBook.lblViewerToUse", "Viewer to use"), 0);
  const HWND list = ::GetDlgItem(m_hWnd, IDC_AB_VIEWER);
  const std::string outlook =
      text.GetText("PropSheet.AddressBook.lblViewer.Outlook", "Standard Outlook");
  const std::string extended =
      text.GetText("PropSheet.AddressBook.lblViewer.Kr", "Extended Outlook");
  ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(outlook.c_str()));
  ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(extended.c_str()));
  // Any stored value but 1 shows as the second entry: a stored 5 gives m_shown 2 and position 1.
  // The order of the two CB_ADDSTRING calls must match this numbering.
  m_shown = KrSettings::GetPreferredAB(1) == 1 ? 1 : 2;
  ::SendMessageA(list, CB_SETCURSEL, m_shown - 1, 0);
  return TRUE;
}

void CProp_AddressBook::OnViewerChanged() {
  SetModified();
}

void CProp_AddressBook::Store() {
  const LRESULT position = ::SendDlgItemMessageA(m_hWnd, IDC_AB_VIEWER, CB_GETCURSEL, 0, 0);
  // CB_ERR (-1) means nothing is selected; adding 1 to it would give 0, which is no entry's value.
  if (position < 0) return;
  const DWORD value = static_cast<DWORD>(position) + 1;
  if (value == m_shown) return;
  KrSettings::SetPreferredAB(value);
  // Updated before the box, so that a second Store, from Apply and then OK, finds nothing changed
  // and does not repeat the message.
  m_shown = value;
  KrMessageBox(m_hWnd, FALSE,
               GetBranding().GetText("General.txtRestartOutlook",
                                     "Please restart Outlook for the changes to take effect."),
               MB_ICONINFORMATION | MB_OK);
}

BOOL CProp_AddressBook::OnApply() {
  Store();
  return COptionsPage::OnApply();
}

void CProp_AddressBook::OnOK() {
  Store();
  COptionsPage::OnOK();
}
