/*
 * Stores how long messages are sent and which signature goes with replies to a mobile and to the
 * inbox. Each signature list entry carries its id as item data, with 0 for the "none" entry, so
 * choices are stored by id and not by position. FillSignatureLists builds both lists from the
 * signature store and the settings; it runs at the start and again after the signature dialog,
 * which may have changed the signatures. Apply stores the mode and both ids.
 */
#include "common/krserver/ui/options/CProp_SMS.h"

#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/CSignatureManager.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/templates/CTemplateStore.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/button.h"
#include "platform/controls/combo_box.h"
#include "platform/window/window.h"

namespace {

// Works on its own copy and changes only the first match; text without the placeholder comes back
// as it is, so a branded text may leave it out.
std::string ReplaceFirst(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

}  // namespace

// These handlers run for the user's actions only: CB_SETCURSEL and CheckDlgButton send no such
// notifications, so filling the page needs no loading flag.
BEGIN_MESSAGE_MAP(CProp_SMS, COptionsPage)
ON_BN_CLICKED(IDC_SMS_TRUNCATE, OnChanged)
ON_BN_CLICKED(IDC_SMS_SPLIT_UP, OnChanged)
ON_CBN_SELCHANGE(IDC_SMS_REPLY_MOBILE, OnChanged)
ON_CBN_SELCHANGE(IDC_SMS_REPLY_INBOX, OnChanged)
ON_BN_CLICKED(IDC_SMS_SIGNATURES, OnSignatures)
END_MESSAGE_MAP()

CProp_SMS::CProp_SMS() : COptionsPage(IDD_PROP_SMS) {
  m_strCaption = GetBranding().GetText("PropSheet.txtSMSTabName", "SMS").c_str();
}

BOOL CProp_SMS::OnInitDialog() {
  COptionsPage::OnInitDialog();
  const CBranding& text = GetBranding();
  m_formatLabel.SubclassDlgItem(IDC_SMS_FORMAT_LABEL, this);
  m_formatLabel.SetText(text.GetText("SMSOptions.SMS.LabelMessageFormat", "Message Format"), 1);
  m_signaturesLabel.SubclassDlgItem(IDC_SMS_SIGNATURES_LABEL, this);
  m_signaturesLabel.SetText(text.GetText("SMSOptions.SMS.LabelSignatures", "Signatures"), 1);
  SetSectionIcon(IDC_SMS_FORMAT_ICON, "secMessageFormat.ico", IDI_MESSAGE_FORMAT);
  SetSectionIcon(IDC_SMS_SIGNATURES_ICON, "secMessageFormat.ico", IDI_MESSAGE_FORMAT);
  SetText(IDC_SMS_LONG_LABEL, "SMSOptions.SMS.labelTruncationMode", "Long messages");
  SetText(IDC_SMS_SELECT_SIGNATURE, "SMSOptions.SMS.LabelSelectSignature", "Select signature for");
  SetText(IDC_SMS_REPLY_MOBILE_LABEL, "SMSOptions.SMS.LabelReply2Mobile", "Reply to mobile :");
  SetText(IDC_SMS_REPLY_INBOX_LABEL, "SMSOptions.SMS.LabelReply2Inbox", "Reply to inbox :");
  SetText(IDC_SMS_SIGNATURES, "SMSOptions.SMS.ButtonSignatures", "Signatures...");
  if (KrSettings::GetReplyOriginator().empty()) {
    // No inbox replies without a reply address; the stored choice is still written back.
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SMS_REPLY_INBOX_LABEL), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SMS_REPLY_INBOX), SW_HIDE);
  }

  SetDlgItemText(IDC_SMS_TRUNCATE,
                 ReplaceFirst(text.GetText("MessageOption.radiotxtTruncate",
                                           "Send only one SMS per message (up to <N> characters)"),
                              " <N> ", " 160 ")
                     .c_str());
  // A limit of 0 leaves no number to show and picks the text without one; with a limit of 1530 the
  // <M> becomes "1530".
  const DWORD limit = KrSettings::GetSplitUpCharLimit();
  const std::string splitUp =
      limit != 0 ? ReplaceFirst(text.GetText("MessageOption.radiotxtSplitUpAlt",
                                             "Allow messages up to <M> characters (sent as several "
                                             "linked SMS)"),
                                "<M>", std::to_string(limit))
                 : text.GetText("MessageOption.radiotxtSplitUp",
                                "Allow long messages (sent as several linked SMS)");
  SetDlgItemText(IDC_SMS_SPLIT_UP, splitUp.c_str());
  // Any mode but 0 or 1 leaves both buttons unchecked, and OnApply then keeps the stored mode.
  const DWORD mode = KrSettings::GetTruncationMode();
  CheckDlgButton(m_hWnd, IDC_SMS_TRUNCATE, mode == 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_hWnd, IDC_SMS_SPLIT_UP, mode == 1 ? BST_CHECKED : BST_UNCHECKED);
  FillSignatureLists();
  return TRUE;
}

void CProp_SMS::FillSignatureLists() {
  const std::string none = GetBranding().GetText("SMSOptions.SMS.ComboNone", "<None>");
  const HWND mobile = ::GetDlgItem(m_hWnd, IDC_SMS_REPLY_MOBILE);
  const HWND inbox = ::GetDlgItem(m_hWnd, IDC_SMS_REPLY_INBOX);
  for (HWND list : {mobile, inbox}) {
    ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
    // <None> is selected first and stays so when no signature matches below: a choice whose
    // signature was deleted shows as <None>.
    const LRESULT at =
        ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
    ::SendMessageA(list, CB_SETITEMDATA, at, 0);
    ::SendMessageA(list, CB_SETCURSEL, at, 0);
  }
  CTemplateStore store;
  // A result of 0 or less leaves both lists with <None> alone.
  if (store.Load(CTemplateStore::kSignatures) <= 0) return;
  const DWORD forMobile = KrSettings::GetR2MSignature();
  const DWORD forInbox = KrSettings::GetR2ISignature();
  CTemplateEntry entry;
  // Ends at the first index GetEntry refuses. Entries without a name are passed over, as they
  // would show as blank rows.
  for (int i = 0; store.GetEntry(i, entry); ++i) {
    if (entry.name.empty()) continue;
    for (HWND list : {mobile, inbox}) {
      // The returned index says where the entry went, so its id stays with it even in a list that
      // sorts.
      const LRESULT at =
          ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.name.c_str()));
      ::SendMessageA(list, CB_SETITEMDATA, at, entry.id);
      const DWORD chosen = list == mobile ? forMobile : forInbox;
      if (static_cast<DWORD>(entry.id) == chosen) ::SendMessageA(list, CB_SETCURSEL, at, 0);
    }
  }
}

DWORD CProp_SMS::SelectedId(int list) const {
  const LRESULT at = ::SendDlgItemMessageA(m_hWnd, list, CB_GETCURSEL, 0, 0);
  // No selection counts as <None>, whose id is 0.
  if (at < 0) return 0;
  return static_cast<DWORD>(::SendDlgItemMessageA(m_hWnd, list, CB_GETITEMDATA, at, 0));
}

void CProp_SMS::StoreSignatureChoices() {
  KrSettings::SetR2MSignature(SelectedId(IDC_SMS_REPLY_MOBILE));
  KrSettings::SetR2ISignature(SelectedId(IDC_SMS_REPLY_INBOX));
}

void CProp_SMS::OnChanged() {
  SetModified();
}

void CProp_SMS::OnSignatures() {
  // The refill below clears both lists and selects again from the settings, so choices not yet
  // stored would be lost without this.
  StoreSignatureChoices();
  CSignatureManager manager(m_hWnd);
  manager.SetMode(CSignatureManager::kSignatureMode);
  if (manager.DoModal() == IDOK) SetModified();
  FillSignatureLists();
}

BOOL CProp_SMS::OnApply() {
  KrSettings::SetEnableSignature(0);
  DWORD mode = KrSettings::GetTruncationMode();
  if (IsDlgButtonChecked(m_hWnd, IDC_SMS_SPLIT_UP) == BST_CHECKED)
    mode = 1;
  else if (IsDlgButtonChecked(m_hWnd, IDC_SMS_TRUNCATE) == BST_CHECKED)
    mode = 0;
  KrSettings::SetTruncationMode(mode);
  StoreSignatureChoices();
  return COptionsPage::OnApply();
}
