/*
 * Fills the Account page from the settings and the text table, tracks the user's edits and writes
 * them back at Apply. OnInitDialog runs Load, then ShowTexts, with m_loading set, so that filling
 * the controls doesn't mark the page as changed. After that the handlers call SetModified, and a
 * new reply address waits in m_replyEmail with m_replyEmailChanged set. OnApply validates first,
 * sends the address through the engine's core next and stores the settings last, so a refusal
 * leaves them untouched.
 */
#include "common/krserver/ui/options/CProp_Account.h"

#include <strings.h>

#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/CEmailVerifyDlg.h"
#include "common/krserver/ui/OpenLink.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/button.h"
#include "platform/controls/combo_box.h"
#include "platform/controls/edit.h"
#include "platform/controls/static_control.h"
#include "platform/framework/afx_ddx.h"
#include "platform/framework/afx_wait_cursor.h"
#include "platform/gdi/paint.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// Asks the core management window for the account's capabilities.
constexpr UINT kCoreRequest = 1124;
constexpr WPARAM kAskCapabilities = 1;

// The refill page when the language file names none.
constexpr const char* kRefillPage = "https://www.korvanta.com/refill";

// Used for both the link's text and its click, so the address shown is the one opened.
std::string RefillAddress() {
  return GetBranding().GetText("Prepaid.txtWebAddress", kRefillPage);
}

}  // namespace

bool IsReplyEmailFormatValid(const std::string& address) {
  const size_t at = address.find('@');
  if (at == std::string::npos || at == 0) return false;
  const size_t dot = address.find('.', at + 1);
  if (dot == std::string::npos || dot == at + 1) return false;
  return dot + 1 < address.size();
}

// The refill link is a static control, which reports clicks only if it has the SS_NOTIFY style.
BEGIN_MESSAGE_MAP(CProp_Account, COptionsPage)
ON_CBN_SELCHANGE(IDC_ACCOUNT_ORIGINATOR, OnChanged)
ON_EN_CHANGE(IDC_ACCOUNT_THRESHOLD, OnThresholdChanged)
ON_BN_CLICKED(IDC_ACCOUNT_ALERT, OnAlertClicked)
ON_BN_CLICKED(IDC_ACCOUNT_REGISTER, OnRegister)
ON_BN_CLICKED(IDC_ACCOUNT_CHANGE_EMAIL, OnChangeEmail)
ON_CONTROL(STN_CLICKED, IDC_ACCOUNT_REFILL_LINK, OnRefill)
END_MESSAGE_MAP()

CProp_Account::CProp_Account() : COptionsPage(IDD_PROP_ACCOUNT) {
  m_strCaption = GetBranding().GetText("PropSheet.lblAccounts", "Account").c_str();
}

CProp_Account::~CProp_Account() {
  if (m_faceBrush != nullptr) DeleteObject(m_faceBrush);
}

// Runs both ways: UpdateData(FALSE) writes m_threshold to the edit, UpdateData(TRUE) reads it
// back. On reading, a value outside 0 to 10000 makes UpdateData return FALSE, which stops OnApply.
void CProp_Account::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_ACCOUNT_THRESHOLD, m_threshold);
  DDV_MinMaxInt(dx, m_threshold, 0, 10000);
}

void CProp_Account::Show(int id, bool shown) {
  ::ShowWindow(::GetDlgItem(m_hWnd, id), shown ? SW_SHOW : SW_HIDE);
}

BOOL CProp_Account::OnInitDialog() {
  COptionsPage::OnInitDialog();
  // Filling the threshold edit raises its change notification; the flag keeps OnThresholdChanged
  // from marking an untouched page.
  m_loading = true;
  Load();
  ShowTexts();
  SetSectionIcon(IDC_ACCOUNT_GENERAL_ICON, "secGeneralAccount.ico", IDI_GENERAL_ACCOUNT);
  SetSectionIcon(IDC_ACCOUNT_PREPAID_ICON, "secPrepaidSettings.ico", IDI_PREPAID_SETTINGS);
  SetSectionIcon(IDC_ACCOUNT_REPLY_ICON, "secReplySettings.ico", IDI_REPLY_SETTINGS);
  // Load has hidden these icons already; they are hidden again now that the section icons have
  // been set.
  if (!m_prepaid) Show(IDC_ACCOUNT_PREPAID_ICON, false);
  if (KrSettings::GetReplyOriginator().empty()) Show(IDC_ACCOUNT_REPLY_ICON, false);
  m_loading = false;
  return TRUE;
}

void CProp_Account::Load() {
  const CBranding& text = GetBranding();
  // Created once and kept until the destructor, since WindowProc hands it out at every repaint of
  // the link.
  if (m_faceBrush == nullptr) m_faceBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  m_threshold = static_cast<int>(KrSettings::GetAlertPrepaidBalance());

  const HWND list = ::GetDlgItem(m_hWnd, IDC_ACCOUNT_ORIGINATOR);
  const struct {
    std::string value;
    const char* key;
    const char* suffix;
  } originators[] = {
      {KrSettings::GetMsisdnOriginator(), "SMSOptions.Account.comboAddReplyToMobile",
       "(Reply To Mobile)"},
      {KrSettings::GetReplyOriginator(), "SMSOptions.Account.comboAddReplyToInbox",
       "(Reply To Inbox)"},
      {KrSettings::GetTextOriginator(), "SMSOptions.Account.comboAddNoReply", "(No Reply)"},
  };
  // Originators that aren't set are left out, so the list holds up to three entries and may be
  // empty. The position stored at Apply counts only the entries added here.
  for (const auto& o : originators) {
    if (o.value.empty()) continue;
    const std::string entry = o.value + text.GetText(o.key, o.suffix);
    ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  }

  m_replyEmail = KrSettings::GetUserEmail();
  SetDlgItemText(IDC_ACCOUNT_EMAIL, m_replyEmail.c_str());
  SetDlgItemText(IDC_ACCOUNT_BALANCE,
                 text.GetTextWithValue("SMSOptions.Account.labelPrepaidBalance",
                                       "Your prepaid balance is <count> messages",
                                       static_cast<int>(KrSettings::GetPrepaidBalance()))
                     .c_str());

  // Case doesn't matter; any other account type, an empty one included, hides the prepaid section.
  m_prepaid = strcasecmp(KrSettings::GetAccountType().c_str(), "prepaid") == 0;
  if (!m_prepaid) {
    for (int id :
         {IDC_ACCOUNT_BALANCE, IDC_ACCOUNT_ALERT, IDC_ACCOUNT_THRESHOLD, IDC_ACCOUNT_PREPAID_ICON,
          IDC_ACCOUNT_REFILL_LINK, IDC_ACCOUNT_PREPAID_LABEL, IDC_ACCOUNT_REFILL_LABEL})
      Show(id, false);
    // The reply section takes the prepaid section's place: each of its controls moves up by the
    // distance between the two headings, keeping its column and size.
    const auto place = [this](int id) {
      RECT r{};
      ::GetWindowRect(::GetDlgItem(m_hWnd, id), &r);
      ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
      return r;
    };
    // Measured before the loop, because the loop moves the reply heading itself. Hidden controls
    // still have a position, so the prepaid heading can be measured. With the headings at 200 and
    // 90, each reply control moves up by 110.
    const int up = place(IDC_ACCOUNT_REPLY_LABEL).top - place(IDC_ACCOUNT_PREPAID_LABEL).top;
    for (int id : {IDC_ACCOUNT_REPLY_ICON, IDC_ACCOUNT_REPLY_LABEL, IDC_ACCOUNT_EMAIL_LABEL,
                   IDC_ACCOUNT_EMAIL, IDC_ACCOUNT_CHANGE_EMAIL}) {
      const RECT r = place(id);
      ::MoveWindow(::GetDlgItem(m_hWnd, id), r.left, r.top - up, r.right - r.left, r.bottom - r.top,
                   TRUE);
    }
  }
  // Without a reply originator the whole reply section is hidden, whether or not it was moved
  // above.
  if (KrSettings::GetReplyOriginator().empty())
    for (int id : {IDC_ACCOUNT_REPLY_ICON, IDC_ACCOUNT_REPLY_LABEL, IDC_ACCOUNT_EMAIL_LABEL,
                   IDC_ACCOUNT_EMAIL, IDC_ACCOUNT_CHANGE_EMAIL})
      Show(id, false);

  // Registration and an address change go through the engine's core.
  const bool core = Core() != nullptr;
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ACCOUNT_REGISTER),
                 core && KrSettings::GetDisableRegister() != 1);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ACCOUNT_CHANGE_EMAIL),
                 core && KrSettings::GetDisableEmailAddress() != 1);

  // A remember setting of 1 selects the last entry, position 2 of 3; otherwise the stored position
  // counts. An empty list gives -1, which the range check rejects.
  const LRESULT count = ::SendMessageA(list, CB_GETCOUNT, 0, 0);
  const LRESULT chosen = KrSettings::GetRememberOriginator() == 1
                             ? count - 1
                             : static_cast<LRESULT>(KrSettings::GetAccDefOriginator());
  // A stored position beyond the list selects nothing, and OnApply then leaves both originator
  // settings alone.
  if (chosen >= 0 && chosen < count) ::SendMessageA(list, CB_SETCURSEL, chosen, 0);

  // CheckDlgButton sends no click notification, so OnAlertClicked doesn't run and needs no
  // m_loading check.
  CheckDlgButton(m_hWnd, IDC_ACCOUNT_ALERT,
                 KrSettings::GetAlertBalance() != 0 ? BST_CHECKED : BST_UNCHECKED);
  // The threshold can be edited only while the alert is ticked. For other accounts the edit is
  // hidden, so its state doesn't matter.
  if (m_prepaid)
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ACCOUNT_THRESHOLD),
                   IsDlgButtonChecked(m_hWnd, IDC_ACCOUNT_ALERT) == BST_CHECKED);
  UpdateData(FALSE);
}

// The three headings are subclassed so that CLabelStatic handles them, which needs the dialog's
// controls to exist. The other texts are set on the plain controls.
void CProp_Account::ShowTexts() {
  const CBranding& text = GetBranding();
  m_generalLabel.SubclassDlgItem(IDC_ACCOUNT_GENERAL_LABEL, this);
  m_generalLabel.SetText(text.GetText("SMSOptions.Account.labelGeneral", "General"), 1);
  m_prepaidLabel.SubclassDlgItem(IDC_ACCOUNT_PREPAID_LABEL, this);
  m_prepaidLabel.SetText(
      text.GetText("SMSOptions.Account.labelPrepaidSettings", "Prepaid Settings"), 1);
  m_replyLabel.SubclassDlgItem(IDC_ACCOUNT_REPLY_LABEL, this);
  m_replyLabel.SetText(text.GetText("SMSOptions.Account.LabelReplySettings", "Reply settings"), 1);
  SetText(IDC_ACCOUNT_ORIGINATOR_LABEL, "SMSOptions.Account.labelDefaultOrigin",
          "Default originator");
  SetText(IDC_ACCOUNT_REGISTER, "SMSOptions.Account.btnOpenAccount", "Register Account...");
  SetText(IDC_ACCOUNT_ALERT, "SMSOptions.Account.labelAlert", "Alert me when balance is below");
  SetText(IDC_ACCOUNT_REFILL_LABEL, "SMSOptions.Account.labelRefill", "Refill online at");
  SetDlgItemText(IDC_ACCOUNT_REFILL_LINK, RefillAddress().c_str());
  SetText(IDC_ACCOUNT_EMAIL_LABEL, "SMSOptions.Account.labelReplyEmail", "Reply e-mail address");
  SetText(IDC_ACCOUNT_CHANGE_EMAIL, "SMSOptions.Account.changeEmailButtonCaption", "Change e-mail");
}

// Gives the refill link blue text on the dialog's face colour. Windows paints the control's
// background with the returned brush after this call, so the brush must outlive it.
LRESULT CProp_Account::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CTLCOLORSTATIC &&
      ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == IDC_ACCOUNT_REFILL_LINK) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(m_faceBrush);
  }
  return COptionsPage::WindowProc(message, wParam, lParam);
}

void CProp_Account::OnChanged() {
  if (!m_loading) SetModified();
}

void CProp_Account::OnThresholdChanged() {
  // The sheet fills the edit again each time the page is shown: only a different number is a
  // change.
  if (m_loading) return;
  BOOL number = FALSE;
  const UINT value = ::GetDlgItemInt(m_hWnd, IDC_ACCOUNT_THRESHOLD, &number, FALSE);
  // With 5 loaded, an edit refilled with 5 changes nothing, while 7 marks the page. Empty or
  // non-numeric text counts as a change too, and OnApply's validation deals with it.
  if (!number || static_cast<int>(value) != m_threshold) SetModified();
}

void CProp_Account::OnAlertClicked() {
  SetModified();
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ACCOUNT_THRESHOLD),
                 IsDlgButtonChecked(m_hWnd, IDC_ACCOUNT_ALERT) == BST_CHECKED);
}

void CProp_Account::OnRegister() {
  CWaitCursor wait;
  // Disabled so that a second click can't start another registration while this one runs. It is
  // enabled again only if the core is still there afterwards.
  const HWND button = ::GetDlgItem(m_hWnd, IDC_ACCOUNT_REGISTER);
  ::EnableWindow(button, FALSE);
  if (CMgmtCore* core = Core()) core->CORE_RegisterEx();
  // The registration runs its own loop: the engine may have gone meanwhile.
  if (CMgmtCore* core = Core()) {
    ::PostMessageA(core->GetSafeHwnd(), kCoreRequest, kAskCapabilities, 0);
    ::EnableWindow(button, TRUE);
  }
}

void CProp_Account::OnChangeEmail() {
  UpdateData(TRUE);
  CEmailVerifyDlg dialog;
  dialog.SetEmail(m_replyEmail);
  // Cancelling or confirming the same address changes nothing, so the page isn't marked and
  // nothing is sent at Apply.
  if (dialog.RunModal(m_hWnd) != IDOK || dialog.GetEmail() == m_replyEmail) return;
  m_replyEmail = dialog.GetEmail();
  SetDlgItemText(IDC_ACCOUNT_EMAIL, m_replyEmail.c_str());
  m_replyEmailChanged = true;
  SetModified();
}

void CProp_Account::OnRefill() {
  OpenLink(m_hWnd, RefillAddress());
}

// Returning FALSE keeps the sheet open with the changes still pending.
BOOL CProp_Account::OnApply() {
  if (!UpdateData(TRUE)) return FALSE;
  // The address is sent only if it was changed on this page, so applying other options makes no
  // server call.
  if (m_replyEmailChanged && !m_replyEmail.empty()) {
    if (!IsReplyEmailFormatValid(m_replyEmail)) {
      KrMessageBox(m_hWnd, FALSE,
                   GetBranding().GetText(
                       "AccOptions.txtInvalidEmailAddressFormat",
                       "The email address you have specified is in an invalid format.\n\nPlease "
                       "specify a valid email address or leave the field empty."),
                   MB_ICONERROR | MB_OK);
      return FALSE;
    }
    // A change the server refused (or no engine to send it) must not look applied.
    CMgmtCore* core = Core();
    // On failure m_replyEmailChanged stays set, so the next Apply sends the address again.
    if (core == nullptr || !core->CORE_ChangeAccountDetails(m_replyEmail)) {
      KrMessageBox(m_hWnd, FALSE,
                   GetBranding().GetText("AccOptions.txtChangeEmailFailed",
                                         "The reply e-mail address could not be changed. Please "
                                         "try again later."),
                   MB_ICONERROR | MB_OK);
      return FALSE;
    }
  }
  // Cleared only once the address step has passed, so a later Apply doesn't send the same address
  // twice.
  m_replyEmailChanged = false;
  KrSettings::SetAlertBalance(IsDlgButtonChecked(m_hWnd, IDC_ACCOUNT_ALERT) == BST_CHECKED ? 1 : 0);
  KrSettings::SetAlertPrepaidBalance(static_cast<DWORD>(m_threshold));
  // With nothing selected there is no position to store: both values stay as they are.
  const LRESULT chosen = ::SendDlgItemMessageA(m_hWnd, IDC_ACCOUNT_ORIGINATOR, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives -1 when nothing is selected.
  if (chosen >= 0) {
    KrSettings::SetAccDefOriginator(static_cast<DWORD>(chosen));
    // Cleared along with storing the position; left at 1, it would make the next Load select the
    // last entry instead of the one chosen here.
    KrSettings::SetRememberOriginator(0);
  }
  return COptionsPage::OnApply();
}
