#include "formserver/dialogs/CDlgDuration.h"

#include "common/shared/branding/CBranding.h"
#include "formserver/resources/resource.h"
#include "platform/framework/afx_app.h"
#include "platform/window/message.h"

namespace {
constexpr int kShortest = 1, kLongest = 1000;
constexpr int kStaticUnitLabel = 0xFFFF;  // the template's id -1, as the dialog manager keeps it
}  // namespace

CDlgDuration::CDlgDuration(CWnd* parent) : CKrFormDialog(IDD_DURATION, parent) {
  m_hIcon = KrLoadDialogIcon("mmsPageDuration.ico", 0);
  if (m_hIcon == nullptr) m_hIcon = KrLoadDialogIcon("", IDI_PAGE_DURATION, 32, 32);
}

CDlgDuration::~CDlgDuration() {
  if (m_hIcon != nullptr) ::DestroyIcon(m_hIcon);
}

INT_PTR CDlgDuration::RunModal(CWnd* parent) {
  return RunOwnedModal(parent);
}

void CDlgDuration::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_DURATION_SPIN, m_spin);
  DDX_Control(dx, IDC_DURATION_ICON, m_icon);
  DDX_Text(dx, IDC_DURATION_EDIT, m_nDuration);
  // The arrows' range holds for typing too: a page of 0 seconds would never be seen.
  DDV_MinMaxInt(dx, m_nDuration, kShortest, kLongest);
}

BOOL CDlgDuration::OnInitDialog() {
  CDialog::OnInitDialog();
  m_spin.SetBuddy(GetDlgItem(IDC_DURATION_EDIT));
  m_spin.SetRange32(kShortest, kLongest);
  if (m_hIcon != nullptr) m_icon.SetIcon(m_hIcon);
  const CBranding& text = GetBranding();
  SetWindowText(text.GetText("DurationDlg.dlgTitle", "Page Duration").c_str());
  HWND unit = ::GetDlgItem(m_hWnd, kStaticUnitLabel);
  if (unit == nullptr) unit = ::GetDlgItem(m_hWnd, -1);
  if (unit != nullptr)
    ::SetWindowTextA(unit, text.GetText("DurationDlg.labelSeconds", "Seconds").c_str());
  SendDlgItemMessageA(m_hWnd, IDC_DURATION_EDIT, EM_LIMITTEXT, 3, 0);
  // Taking the buddy wrote the arrows' position into the field; the page's own value goes back.
  UpdateData(FALSE);
  // The field has the focus with its value selected, so typing replaces it.
  HWND edit = ::GetDlgItem(m_hWnd, IDC_DURATION_EDIT);
  ::SetFocus(edit);
  ::SendMessageA(edit, EM_SETSEL, 0, -1);
  return FALSE;
}

void CDlgDuration::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

BOOL CDlgDuration::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1)
    KrOpenOnlineHelp(AfxGetMainWnd() != nullptr ? AfxGetMainWnd()->m_hWnd : m_hWnd, "Help.General",
                     "CDlgDuration::PreTranslateMessage");
  return CDialog::PreTranslateMessage(msg);
}
