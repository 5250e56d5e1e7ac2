/*
 * Drives the window in which an SMS is written, answered or read. The first update decides whether
 * the message may be edited, lays out the matching controls, fills the sender combo and then loads
 * the stored item, in that order, because each step reads what the one before it left. Later
 * changes of body, sender or template pass through one routine that enforces the length limit and
 * refreshes the counts. Submitting checks the names, counts the numbers and hands the recipients
 * to the form object. The recipient list belongs to the document, which is found through the
 * parent windows, so most methods cope with having none.
 */
#include "formserver/views/sms/CSMSForm.h"

#include <cstdint>

#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/templates/CTemplateStore.h"
#include "common/shared/trace/WriteTrace.h"
#include "formserver/resources/resource.h"
#include "formserver/utils/FormServerUtils.h"
#include "formserver/views/CKrDoc.h"
#include "formserver/views/KrComposerFrame.h"
#include "formserver/views/KrFormObject.h"
#include "formserver/views/sms/SmsSubmitCheck.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/date_format.h"
#include "platform/base/filetime.h"
#include "platform/controls/message_box.h"
#include "platform/controls/rich_edit.h"
#include "platform/framework/atl_base.h"
#include "platform/mapi/mapi.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/shell_execute.h"

namespace {

// The low word 001E is MAPI's PT_STRING8, the one type ReadText accepts from a direct read.
constexpr ULONG kPrComment = 0x3004001E;

std::string WindowText(CWnd& wnd) {
  if (wnd.m_hWnd == nullptr) return std::string();
  CString text;
  wnd.GetWindowText(text);
  return text.GetString();
}

// A text property; a body too large for a property read comes through the stream.
bool ReadText(IMessage* item, ULONG tag, std::string& out) {
  // When nothing can be read, `out` keeps its old content, so callers that reuse a string must
  // clear it first, as LoadMessage does. The shortage of memory can arrive either as the call's
  // result or as an error value inside the returned property, and both lead to the stream.
  SPropValue* prop = nullptr;
  const HRESULT hr = HrGetOneProp(item, tag, &prop);
  bool found = false;
  if (hr == S_OK && prop != nullptr && PROP_TYPE(prop->ulPropTag) == PT_STRING8) {
    out = prop->Value.lpszA;
    found = true;
  } else if (hr == E_OUTOFMEMORY || hr == MAPI_E_NOT_ENOUGH_MEMORY ||
             (prop != nullptr && PROP_TYPE(prop->ulPropTag) == PT_ERROR &&
              (prop->Value.err == E_OUTOFMEMORY || prop->Value.err == MAPI_E_NOT_ENOUGH_MEMORY))) {
    char* text = nullptr;
    if (SUCCEEDED(MapiUtils::ReadStreamProperty(item, tag, nullptr, &text, nullptr)) &&
        text != nullptr) {
      out = text;
      found = true;
    }
    if (text != nullptr) MAPIFreeBuffer(text);
  }
  if (prop != nullptr) MAPIFreeBuffer(prop);
  return found;
}

// Leaves `time` untouched when the item has no submit time. A true result is what marks a message
// as scheduled or sent in LoadMessage.
bool ReadTime(IMessage* item, FILETIME& time) {
  SPropValue* prop = nullptr;
  bool found = false;
  if (HrGetOneProp(item, PR_CLIENT_SUBMIT_TIME, &prop) == S_OK && prop != nullptr &&
      PROP_TYPE(prop->ulPropTag) == PT_SYSTIME) {
    time = prop->Value.ft;
    found = true;
  }
  if (prop != nullptr) MAPIFreeBuffer(prop);
  return found;
}

// Joins the halves into one count of 100-nanosecond steps, so that times can be compared and
// seconds added without handling a carry.
std::uint64_t Ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Gives a CR to each LF that lacks one and leaves existing pairs alone: "a\nb\r\nc" becomes
// "a\r\nb\r\nc". Applying it twice changes nothing more, so text of mixed origin can go through it
// before it is put into the body.
std::string CrLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

using MapiUtils::ReadNamedLong;

// A named property of the own set that is present and not empty (a text or bytes with content, or
// any other value).
bool HasNamedValue(IMessage* item, LONG id) {
  SPropValue* prop = nullptr;
  BOOL exists = 0;
  const HRESULT hr = MapiUtils::GetNamedProp(item, KrNamedProp(id), &prop, &exists, 0);
  // The type is tested before the value is touched, because the value is a union and an error
  // property carries a code where a text would have its pointer.
  bool found = exists && hr == S_OK && prop != nullptr && PROP_TYPE(prop->ulPropTag) != PT_ERROR;
  if (found && PROP_TYPE(prop->ulPropTag) == PT_STRING8)
    found = prop->Value.lpszA != nullptr && *prop->Value.lpszA != '\0';
  else if (found && PROP_TYPE(prop->ulPropTag) == PT_BINARY)
    found = prop->Value.bin.cb > 0;
  if (prop != nullptr) MAPIFreeBuffer(prop);
  return found;
}

// The sent time as the user's locale writes it: day name, short date, time without seconds.
std::string LocalSentTime(const FILETIME& sent) {
  // The stored time is UTC and is shifted to local time before formatting. If either conversion
  // fails the result is empty, so the Sent field stays blank instead of showing a false time.
  FILETIME local{};
  SYSTEMTIME st{};
  if (!FileTimeToLocalFileTime(&sent, &local) || !FileTimeToSystemTime(&local, &st))
    return std::string();
  char day[64] = {}, date[64] = {}, time[64] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, "ddd", day, sizeof day);
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, sizeof time);
  return std::string(day) + " " + date + " " + time;
}

// Text without the CR of each CR LF.
std::string Lf(const std::string& text) {
  // A CR that no LF follows is kept; only the pair is shortened.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

IMPLEMENT_DYNCREATE(CSMSForm, CFormView)

BEGIN_MESSAGE_MAP(CSMSForm, CFormView)
ON_EN_CHANGE(IDC_SMS_BODY, OnBodyChange)
ON_CBN_SELCHANGE(IDC_SMS_FROM, OnReplyToChanged)
ON_WM_SIZE()
ON_COMMAND(ID_FRAME_CHECK_NAMES, OnCheckName)
ON_COMMAND_RANGE(ID_FRAME_TEMPLATE_FIRST, ID_FRAME_TEMPLATE_LAST, OnInsertTemplate)
ON_BN_CLICKED(IDC_SMS_TO_BUTTON, OnBnClickedToNewAddr)
ON_COMMAND(ID_FRAME_ADDRESS_BOOK, OnAddressBook)
ON_MESSAGE(WM_RECIPIENT_VALIDATE, OnContactValidate)
ON_MESSAGE(WM_RECIPIENT_DELKEYWORD, OnAutoCompleteDelKeywordReq)
ON_MESSAGE(WM_RECIPIENT_KILLFOCUS, OnAutoCompleteKillFocus)
ON_COMMAND(ID_FRAME_UNDO, OnEditUndo)
ON_UPDATE_COMMAND_UI(ID_FRAME_UNDO, OnUpdateEditUndo)
ON_COMMAND(ID_FRAME_REDO, OnEditRedo)
ON_UPDATE_COMMAND_UI(ID_FRAME_REDO, OnUpdateEditRedo)
ON_COMMAND(ID_FRAME_CUT, OnEditCut)
ON_UPDATE_COMMAND_UI(ID_FRAME_CUT, OnUpdateEditCut)
ON_COMMAND(ID_FRAME_COPY, OnEditCopy)
ON_UPDATE_COMMAND_UI(ID_FRAME_COPY, OnUpdateEditCopy)
ON_COMMAND(ID_FRAME_PASTE, OnEditPaste)
ON_UPDATE_COMMAND_UI(ID_FRAME_PASTE, OnUpdateEditPaste)
ON_COMMAND(ID_FRAME_SELECT_ALL, OnEditSelectAll)
ON_UPDATE_COMMAND_UI(ID_FRAME_SELECT_ALL, OnUpdateEditSelectAll)
END_MESSAGE_MAP()

CSMSForm::CSMSForm() : CFormView(IDD_SMS_FORM) {
  // These settings are read once for the life of the view. A balance or a set of usable number
  // types that changes while the form is open is not seen through these members.
  m_lengths = sms_rules::ReadSmsLengths();
  m_nPrepaidBalance = static_cast<int>(KrSettings::GetPrepaidBalance());
  const std::string type = KrSettings::GetAccountType();
  m_bNoBalanceAccount = (type == "prepaid" || type == "demo") ? 0 : 1;
  m_strValidNumbers = KrSettings::GetValidNumber(KrSettings::kDefaultValidNumber);
  m_pHistory =
      std::make_unique<CAutoCompleteHistory>(CString(recipient_names::HistoryFile().c_str()));
}

// The recipient list lives in the document and not in the view, so it is emptied here when the
// document can still be reached. Exceptions are swallowed because one that left a destructor would
// end the process.
CSMSForm::~CSMSForm() {
  try {
    if (CKrDoc* doc = GetKrDoc()) doc->GetToList().RemoveAll();
  } catch (...) {
  }
  m_pHistory.reset();
  if (m_pAddressBook != nullptr) m_pAddressBook->Release();
}

// Climbs from the view's window through its parents until one is a composer frame.
// FromHandlePermanent gives null for windows without a lasting framework object, and the cast of
// null is null, so such parents are simply passed over. Before the view has a window the answer is
// null, and GetKrDoc and GetFormObject then give null as well.
KrComposerFrame* CSMSForm::GetComposerFrame() const {
  for (HWND h = m_hWnd ? ::GetParent(m_hWnd) : nullptr; h != nullptr; h = ::GetParent(h))
    if (auto* frame = dynamic_cast<KrComposerFrame*>(CWnd::FromHandlePermanent(h))) return frame;
  return nullptr;
}

CKrDoc* CSMSForm::GetKrDoc() const {
  KrComposerFrame* frame = GetComposerFrame();
  return frame != nullptr ? frame->GetComposerDocument() : nullptr;
}

KrFormObject* CSMSForm::GetFormObject() const {
  CKrDoc* doc = GetKrDoc();
  return doc != nullptr ? doc->GetFormServer() : nullptr;
}

std::string CSMSForm::Text(const std::string& key, const std::string& fallback) const {
  return GetBranding().GetText(key, fallback);
}

// The combo entries are built with these labels, and the chosen entry is later recognised by
// comparing its whole text with number, space and label. Both sides must therefore take the labels
// from here; a different wording in one place would stop signatures from matching.
sms_rules::OriginatorLabels CSMSForm::Labels() const {
  return {Text("SMSOptions.Account.comboAddReplyToMobile", "(Reply To Mobile)"),
          Text("SMSOptions.Account.comboAddNoReply", "(No Reply)"),
          Text("SMSOptions.Account.comboAddReplyToInbox", "(Reply To Inbox)")};
}

void CSMSForm::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_SMS_TO, m_edTo);
  DDX_Control(dx, IDC_SMS_BODY, m_edBody);
  DDX_Control(dx, IDC_SMS_FROM, m_cbFrom);
}

void CSMSForm::OnInitialUpdate() {
  CFormView::OnInitialUpdate();
  m_bInitialized = 0;
  KrFormObject* form = GetFormObject();
  // The form object gives the first answer on editing. A compose type found below overrides it
  // with yes, and the submit time checked after that can still withdraw it.
  if (form != nullptr) m_bAllowComposing = form->IsComposeForm() ? 1 : 0;
  if (CWnd* parent = GetParent())
    parent->SetWindowPos(nullptr, 0, 0, 573, 463, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_nFormType = InitializeFormType();
  if (m_nFormType == kFormTypeCompose) m_bAllowComposing = 1;
  // The limit is 90 seconds, written as 90 times ten million steps of 100 nanoseconds. A message
  // due in 60 seconds, or one whose time has passed, opens read-only; one due in 120 seconds can
  // still be edited. An item without a submit time is not restricted.
  if (m_bAllowComposing && form != nullptr) {
    CComPtr<IMessage> item;
    FILETIME sendTime{};
    if (form->GetCurrentMessageItem(&item.p) == S_OK && item && ReadTime(item, sendTime)) {
      FILETIME now{};
      GetSystemTimeAsFileTime(&now);
      // A message about to leave may no longer be changed.
      if (Ticks(sendTime) <= Ticks(now) + 90ull * 10000000ull) m_bAllowComposing = 0;
    }
  }
  // A rich edit control sends EN_CHANGE only when its event mask asks for it. Without this bit
  // OnBodyChange would not run while the user types. The old mask is kept and the bit added.
  m_edBody.SendMessage(EM_SETEVENTMASK, 0, m_edBody.SendMessage(EM_GETEVENTMASK) | ENM_CHANGE);
  // The order matters: the layout needs the final m_bAllowComposing, and LoadMessage picks the
  // signature from the sender selected by FillOriginatorCombo.
  LayoutCtrls();
  FillOriginatorCombo();
  LoadMessage();
  // What was sent to before completes what is typed.
  if (m_pHistory)
    for (INT_PTR i = 0; i < m_pHistory->GetSize(); ++i) m_edTo.AddKeyword(m_pHistory->GetAt(i));
  // The frame settles its layout first, so that the fields are stretched to the client area they
  // will really have.
  if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent())) frame->RecalcLayout();
  StretchFields();
  m_bInitialized = 1;
  (m_strTo.empty() ? static_cast<CWnd&>(m_edTo) : static_cast<CWnd&>(m_edBody)).SetFocus();

  // The question appears only for a prepaid or demo account whose balance, as read in the
  // constructor, is below the alert level while the alert is on. A balance equal to the level does
  // not ask.
  const std::string type = KrSettings::GetAccountType();
  if ((type == "prepaid" || type == "demo") &&
      m_nPrepaidBalance < static_cast<int>(KrSettings::GetAlertPrepaidBalance()) &&
      KrSettings::GetAlertBalance() != 0) {
    const std::string text = GetBranding().GetTextWithValue(
        "Prepaid.txtLowBalance",
        "You have only <count> messages left.<newline>Would you like to buy more messages "
        "online?",
        m_nPrepaidBalance);
    if (KrMessageBox(m_hWnd, TRUE, text, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK)
      ::ShellExecuteA(m_hWnd, "open", Text("Prepaid.txtWebAddress", "").c_str(), nullptr, nullptr,
                      SW_SHOWNORMAL);
  }
}

// Tells compose, read and reply apart by the stored item. Each doubt ends in compose: no form
// object, no item, no readable or an empty status, or an exception. The status is compared with
// display texts from the branding, so an item is recognised only if its status was written in the
// wording now in use.
int CSMSForm::InitializeFormType() {
  KrFormObject* form = GetFormObject();
  if (form == nullptr) return kFormTypeCompose;
  try {
    CComPtr<IMessage> item;
    if (form->GetCurrentMessageItem(&item.p) != S_OK || !item) return kFormTypeCompose;
    std::string status;
    if (!ReadText(item, kPrComment, status)) return kFormTypeCompose;
    for (const auto& [key, fallback] :
         {std::pair{"sendMessage.LabelScheduled", "Scheduled"},
          std::pair{"scheduling.LabelServerScheduled", "Scheduled on server"},
          std::pair{"sendMessage.LabelSending", "Pending"},
          std::pair{"Message.txtSMSFailed", "Error, please resend this message"}})
      if (status == Text(key, fallback)) return kFormTypeCompose;
    if (status.empty()) return kFormTypeCompose;
    LONG state = 0;
    if (ReadNamedLong(item, NP_FORM_STATE, state) && state == 2) return kFormTypeCompose;
    // A submitted item carries its message id: read; anything else is answered.
    return HasNamedValue(item, NP_MSG_GUID) ? kFormTypeRead : kFormTypeReply;
  } catch (...) {
    return kFormTypeCompose;
  }
}

void CSMSForm::FillOriginatorCombo() {
  // Runs again through InitializeForm, so it must cope with a combo that already has entries and a
  // selection.
  if (m_cbFrom.m_hWnd == nullptr) return;
  // A form shown again in the same window starts from an empty list.
  m_cbFrom.ResetContent();
  const DWORD allowText = KrSettings::GetAllowOriginator();
  const DWORD allowMsisdn = KrSettings::GetAllowMsIsdnOriginator();
  const sms_rules::Originators values = sms_rules::ReadOriginators();
  const auto entries = sms_rules::BuildOriginatorEntries(values, Labels());
  for (const auto& entry : entries) m_cbFrom.AddString(entry.text.c_str());
  // The index counts positions in `entries`, so it fits the combo only as long as the combo keeps
  // the order of insertion. A negative index leaves nothing selected.
  const int index =
      sms_rules::DefaultOriginatorIndex(entries, values, KrSettings::GetAccDefOriginator());
  if (index >= 0) m_cbFrom.SetCurSel(index);
  // When text senders are allowed and numbers are not, typing stops at 11 characters. When neither
  // is allowed, the combo's edit child becomes read-only and the user can only pick from the list.
  if (allowText == 1 && allowMsisdn == 0) m_cbFrom.LimitText(11);
  if (allowText == 0 && allowMsisdn == 0)
    if (HWND edit = ::GetWindow(m_cbFrom.m_hWnd, GW_CHILD))
      ::SendMessageA(edit, EM_SETREADONLY, TRUE, 0);
}

void CSMSForm::LoadMessage() {
  // Cleared first because ReadText leaves its target alone on failure; otherwise a second load
  // would show the previous message's text.
  m_strBody.clear();
  m_strTo.clear();
  std::string sender;
  KrFormObject* form = GetFormObject();
  CComPtr<IMessage> item;
  if (form != nullptr && form->GetCurrentMessageItem(&item.p) == S_OK && item) {
    ReadText(item, PR_BODY, m_strBody);
    ReadText(item, PR_SENT_REPRESENTING_NAME, sender);
    ReadText(item, PR_DISPLAY_TO, m_strTo);
    // An item without recipients shows its sender in the To field, which is where an answer would
    // go.
    if (m_strTo.empty()) m_strTo = sender;
    FILETIME sent{};
    if (KrComposerFrame* frame = GetComposerFrame()) {
      if (ReadTime(item, sent)) {
        // The frame receives the time in UTC, as stored; only the text in the Sent field is
        // converted to local time.
        SYSTEMTIME st{};
        FileTimeToSystemTime(&sent, &st);
        frame->SetSendTime(st);
        frame->SetScheduled(true);
        SetDlgItemText(IDC_SMS_SENT, LocalSentTime(sent).c_str());
      } else {
        frame->SetScheduled(false);
      }
    }
  }
  // The signature changes m_strBody and not the control, so it must be added before the body is
  // written. When it reports true the caret goes to the start, leaving the user to write above the
  // signature.
  const bool toStart = AddSignature(item);
  m_edBody.SetWindowText(CrLf(m_strBody).c_str());
  if (toStart) m_edBody.SetSel(0, 0);
  SetDlgItemText(IDC_SMS_TO_TEXT, m_strTo.c_str());
  SetDlgItemText(IDC_SMS_SENDER, sender.c_str());
  if (m_bAllowComposing) {
    // Splits at ";" and makes each trimmed part a completion keyword. For "Anna; Bo", 8 characters
    // long, the first part ends at 4 and gives "Anna"; the second runs from 5 to 8 and gives "Bo";
    // then start is 9 and the loop ends. An empty text takes one turn and adds nothing.
    std::size_t start = 0;
    while (start <= m_strTo.size()) {
      const std::size_t end = std::min(m_strTo.find(';', start), m_strTo.size());
      const std::string part = recipient_names::Trim(m_strTo.substr(start, end - start));
      if (!part.empty()) m_edTo.AddKeyword(CString(part.c_str()));
      start = end + 1;
    }
    m_edTo.SetWindowText(m_strTo.c_str());
    m_edTo.NormalizeEntries();
  }
  // Done after all the writes, so that loaded text and an added signature do not count as the
  // user's changes.
  ResetModified();
  RefreshStatusBar();
}

bool CSMSForm::AddSignature(IMessage* item) {
  if (!m_bAllowComposing) return false;
  // Only a new message or one with the status 3 gets a signature; a stored one has its own.
  LONG status = 0;
  if (item != nullptr && ReadNamedLong(item, NP_MESSAGE_STATUS, status) && status != 3)
    return false;
  const LONG inboxId = static_cast<LONG>(KrSettings::GetR2ISignature());
  const LONG mobileId = static_cast<LONG>(KrSettings::GetR2MSignature());
  if (inboxId == 0 && mobileId == 0) return false;
  // An unreadable signature file is set aside by the store and gives no entries.
  CTemplateStore store;
  store.Load(CTemplateStore::kSignatures);
  CTemplateEntry inbox, mobile;
  if (inboxId == 0 || !store.FindEntry(inboxId, inbox)) inbox.text.clear();
  if (mobileId == 0 || !store.FindEntry(mobileId, mobile)) mobile.text.clear();
  // A list selection is read from the list; without one, the text typed into the combo counts.
  std::string from;
  const int selected = m_cbFrom.m_hWnd != nullptr ? m_cbFrom.GetCurSel() : CB_ERR;
  if (selected != CB_ERR) {
    CString text;
    m_cbFrom.GetLBText(selected, text);
    from = text.GetString();
  } else if (m_cbFrom.m_hWnd != nullptr) {
    from = WindowText(m_cbFrom);
  }
  const sms_rules::OriginatorLabels labels = Labels();
  // The inbox signature goes only into an empty body, while the mobile one is also added below
  // existing text: "Hi" with the signature "Bo" becomes "Hi\r\nBo". Any other sender leaves the
  // body as it is.
  if (from == KrSettings::GetReplyOriginator() + " " + labels.replyToInbox && m_strBody.empty() &&
      !inbox.text.empty()) {
    m_strBody = "\r\n" + inbox.text;
  } else if (from == KrSettings::GetMsisdnOriginator() + " " + labels.mobile &&
             !mobile.text.empty()) {
    m_strBody += "\r\n" + mobile.text;
    return true;
  }
  return false;
}

void CSMSForm::LayoutCtrls() {
  SetDlgItemText(IDC_SMS_TO_BUTTON, Text("NewMMSDlg.labelBtnTO", "To...").c_str());
  SetDlgItemText(IDC_SMS_TO_LABEL, Text("NewMMSDlg.labelBtnTO", "To...").c_str());
  SetDlgItemText(IDC_SMS_FROM_LABEL, Text("NewMMSDlg.labelOriginator", "From:").c_str());
  SetDlgItemText(IDC_SMS_SENT_LABEL, Text("NewMMSDlg.labelSent", "Sent:").c_str());
  // Two sets of controls share the same window. Composing shows the input fields, reading shows
  // the plain texts, and the body serves both, switched between writable and read-only.
  const bool edit = m_bAllowComposing != 0;
  for (int id : {IDC_SMS_TO_BUTTON, IDC_SMS_TO, IDC_SMS_FROM})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(edit ? SW_SHOW : SW_HIDE);
  for (int id :
       {IDC_SMS_TO_LABEL, IDC_SMS_TO_TEXT, IDC_SMS_SENDER, IDC_SMS_SENT_LABEL, IDC_SMS_SENT})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(edit ? SW_HIDE : SW_SHOW);
  m_edBody.SendMessage(EM_SETREADONLY, edit ? FALSE : TRUE, 0);
  // The body starts 6 below the last row: From for a compose form, Sent for a read form.
  if (CWnd* last = GetDlgItem(edit ? IDC_SMS_FROM : IDC_SMS_SENT)) {
    CRect row, body;
    last->GetWindowRect(&row);
    ScreenToClient(&row);
    if (edit) row.bottom = row.top + 22;  // the closed combo, not its list
    // Only the body's top moves; its bottom edge stays, so the height takes up the difference.
    // With the From row at 60, the row ends at 82 and the body starts at 88. StretchFields later
    // keeps this top, so the layout has to run before it.
    m_edBody.GetWindowRect(&body);
    ScreenToClient(&body);
    const int top = row.bottom + 6;
    m_edBody.SetWindowPos(nullptr, body.left, top, body.Width(), body.bottom - top,
                          SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CSMSForm::InitializeForm() {
  // The combo is filled first, since LoadMessage chooses the signature by the selected sender.
  FillOriginatorCombo();
  LoadMessage();
}

void CSMSForm::ResetModified() {
  if (m_edBody.m_hWnd) m_edBody.SendMessage(EM_SETMODIFY, FALSE, 0);
  if (m_edTo.m_hWnd) m_edTo.SendMessage(EM_SETMODIFY, FALSE, 0);
}

// A body that was edited and then emptied counts as unchanged. The To field is judged by its text
// against m_strTo from the last load and not by its modify flag. Without both windows the answer
// is no.
int CSMSForm::IsModified() {
  if (m_edBody.m_hWnd == nullptr || m_edTo.m_hWnd == nullptr) return 0;
  if (m_edBody.SendMessage(EM_GETMODIFY) && m_edBody.SendMessage(WM_GETTEXTLENGTH) > 0) return 1;
  return sms_rules::RecipientTextChanged(WindowText(m_edTo), m_strTo) ? 1 : 0;
}

// Gives the body with single LF line ends, so a line break counts as one character: "a\r\nb"
// yields "a\nb" and 3. The length limit, the character count and the signature comparison all work
// on this form.
int CSMSForm::GetMessageText(std::string& text) {
  const std::string body = WindowText(m_edBody);
  text.clear();
  for (std::size_t i = 0; i < body.size(); ++i)
    if (!(body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')) text += body[i];
  return static_cast<int>(text.size());
}

int CSMSForm::GetOriginator(std::string& originator) {
  // Without a frame the message counts as not scheduled. The returned length is 0 when no
  // originator comes out.
  KrComposerFrame* frame = GetComposerFrame();
  originator = sms_rules::OriginatorFromText(
      WindowText(m_cbFrom), Labels(), sms_rules::ReadOriginators(),
      KrSettings::GetAccDefOriginator(), frame != nullptr && frame->IsScheduled());
  return static_cast<int>(originator.size());
}

void CSMSForm::OnBodyChange() {
  // A read form shows the stored body whole.
  if (!m_bAllowComposing) return RefreshStatusBar();
  // Modes 0 and 2 stop at the message length, mode 1 at the split-up limit. Other modes leave
  // `limit` at 0, which skips the cutting below; without that test a limit of 0 would wipe the
  // body.
  const DWORD mode = KrSettings::GetTruncationMode();
  int limit = 0;
  if (mode == 0 || mode == 2)
    limit = m_lengths.message;
  else if (mode == 1)
    limit = static_cast<int>(KrSettings::GetSplitUpCharLimit());
  m_edBody.LimitText(limit);
  if (limit > 0) {
    // The control's own limit holds back typing but not text set by the program, so templates and
    // signatures are cut here. With a limit of 160, a body of 165 keeps its first 160 characters,
    // counted with single LF line ends. If writing the shorter text raises the change notice
    // again, that pass finds it within the limit and cuts nothing.
    std::string text;
    GetMessageText(text);
    if (static_cast<int>(text.size()) > limit) {
      m_edBody.SetWindowText(CrLf(text.substr(0, static_cast<std::size_t>(limit))).c_str());
      m_edBody.SetSel(-1, -1);
    }
  }
  RefreshStatusBar();
}

void CSMSForm::OnReplyToChanged() {
  if (!m_bAllowComposing || m_cbFrom.m_hWnd == nullptr) return;
  // The choice is read from the list, because during CBN_SELCHANGE the combo's edit part still
  // shows the old text.
  const int selected = m_cbFrom.GetCurSel();
  if (selected == CB_ERR) return;
  CString chosen;
  m_cbFrom.GetLBText(selected, chosen);
  const std::string from = chosen.GetString();
  // An unreadable signature file is set aside by the store and gives no entries.
  CTemplateStore store;
  store.Load(CTemplateStore::kSignatures);
  // Returns the signature with a leading LF and single LF line ends, the form GetMessageText uses,
  // so that the two can be compared directly. No id, no entry or an empty entry all give an empty
  // text.
  auto signature = [&store](DWORD id) {
    CTemplateEntry entry;
    if (id == 0 || !store.FindEntry(static_cast<LONG>(id), entry) || entry.text.empty())
      return std::string();
    return "\n" + Lf(entry.text);
  };
  const std::string inbox = signature(KrSettings::GetR2ISignature());
  const std::string mobile = signature(KrSettings::GetR2MSignature());
  const sms_rules::OriginatorLabels labels = Labels();
  std::string wanted;
  if (from == KrSettings::GetReplyOriginator() + " " + labels.replyToInbox &&
      KrSettings::GetUseReplySignature(1) != 0)
    wanted = inbox;
  else if (from == KrSettings::GetMsisdnOriginator() + " " + labels.mobile &&
           KrSettings::GetUseSignature(1) != 0)
    wanted = mobile;
  // A sender without an active signature leaves the body alone, including a signature already
  // there.
  if (wanted.empty()) return;
  // A body of just "\nBo" is the untouched signature of an entry and is replaced; a body "Hi"
  // becomes "Hi\nBo".
  std::string body;
  GetMessageText(body);
  // The other entry's signature gives way; a written body keeps its text and gets this one.
  if (body == inbox || body == mobile)
    body = wanted;
  else
    body += wanted;
  m_edBody.SetWindowText(CrLf(body).c_str());
  // Setting the text from the program does not mark the body as changed, so the flag is set by
  // hand; otherwise IsModified would miss the new signature.
  m_edBody.SendMessage(EM_SETMODIFY, TRUE, 0);
  OnBodyChange();
}

// Limits the edit commands to the To field and the body. When another control has the focus the
// result is null, and undo, redo, cut, copy and paste then do nothing and are disabled.
HWND CSMSForm::FocusedField() const {
  HWND focus = ::GetFocus();
  if (focus == nullptr) return nullptr;
  if (focus == m_edTo.m_hWnd || focus == m_edBody.m_hWnd) return focus;
  return nullptr;
}

// EM_EXGETSEL is a rich edit message, so the handle must be a rich edit field or null; null counts
// as no selection.
int CSMSForm::SelectionLength(HWND field) {
  if (field == nullptr) return 0;
  CHARRANGE range{};
  ::SendMessageA(field, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
  return static_cast<int>(range.cpMax - range.cpMin);
}

void CSMSForm::OnEditUndo() {
  if (HWND field = FocusedField()) ::SendMessageA(field, EM_UNDO, 0, 0);
}

void CSMSForm::OnUpdateEditUndo(CCmdUI* ui) {
  HWND field = FocusedField();
  ui->Enable(field != nullptr && ::SendMessageA(field, EM_CANUNDO, 0, 0) != 0);
}

void CSMSForm::OnEditRedo() {
  if (HWND field = FocusedField()) ::SendMessageA(field, EM_REDO, 0, 0);
}

void CSMSForm::OnUpdateEditRedo(CCmdUI* ui) {
  HWND field = FocusedField();
  ui->Enable(field != nullptr && ::SendMessageA(field, EM_CANREDO, 0, 0) != 0);
}

void CSMSForm::OnEditCut() {
  HWND field = FocusedField();
  if (m_bAllowComposing && SelectionLength(field) >= 2) ::SendMessageA(field, WM_CUT, 0, 0);
}

void CSMSForm::OnUpdateEditCut(CCmdUI* ui) {
  ui->Enable(m_bAllowComposing && SelectionLength(FocusedField()) >= 2);
}

void CSMSForm::OnEditCopy() {
  HWND field = FocusedField();
  if (SelectionLength(field) >= 2) ::SendMessageA(field, WM_COPY, 0, 0);
}

void CSMSForm::OnUpdateEditCopy(CCmdUI* ui) {
  ui->Enable(SelectionLength(FocusedField()) >= 2);
}

void CSMSForm::OnEditPaste() {
  // The conditions are tested again here, because the focus or the clipboard can change after the
  // menu entry was last updated.
  HWND field = FocusedField();
  if (field != nullptr && m_bAllowComposing && ::IsClipboardFormatAvailable(CF_TEXT))
    ::SendMessageA(field, WM_PASTE, 0, 0);
}

void CSMSForm::OnUpdateEditPaste(CCmdUI* ui) {
  HWND field = FocusedField();
  ui->Enable(::IsClipboardFormatAvailable(CF_TEXT) && m_bAllowComposing && field != nullptr &&
             ::SendMessageA(field, EM_CANPASTE, CF_TEXT, 0) != 0);
}

void CSMSForm::OnEditSelectAll() {
  if (HWND field = FocusedField()) ::SendMessageA(field, EM_SETSEL, 0, -1);
}

void CSMSForm::OnUpdateEditSelectAll(CCmdUI* ui) {
  ui->Enable(TRUE);
}

void CSMSForm::OnInsertTemplate(UINT id) {
  KrTraceRecord record = KR_TRACE_RECORD(4, "CSMSForm::OnInsertTemplate");
  // The command id carries the template's position: the first id of the range means entry 0, the
  // third means entry 2. A position without an entry ends quietly.
  if (!m_bAllowComposing || id < ID_FRAME_TEMPLATE_FIRST || id > ID_FRAME_TEMPLATE_LAST) return;
  CTemplateStore store;
  if (store.Load(CTemplateStore::kTemplates) < 0) {
    WriteTrace(&record, "%s", "Failed to load the templates-file.");
    return;
  }
  CTemplateEntry entry;
  if (!store.GetEntry(static_cast<int>(id - ID_FRAME_TEMPLATE_FIRST), entry)) return;
  // A template replaces the whole body, signature included. The question is asked only when there
  // is text to lose and its alert is enabled, and any answer other than Yes keeps the body.
  CString body;
  m_edBody.GetWindowText(body);
  if (!body.IsEmpty() && IsAlertEnabled(4)) {
    const std::string question =
        Text("Message.txtCurrentMessageReplaced",
             "Inserting a template will overwrite your current message. Do you want to continue?");
    if (::MessageBoxA(m_hWnd, question.c_str(),
                      Text("Main.txtApplicationName", "<appname>").c_str(),
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
  }
  m_edBody.SetWindowText(CrLf(entry.text).c_str());
  m_edBody.SendMessage(EM_SETMODIFY, TRUE, 0);
  // Called directly so that the template is cut to the length limit and the counts are refreshed.
  OnBodyChange();
}

void CSMSForm::OnSize(UINT type, int cx, int cy) {
  CFormView::OnSize(type, cx, cy);
  StretchFields();
}

void CSMSForm::StretchFields() {
  // A size message can arrive before the controls are attached, and then there is nothing to
  // stretch yet.
  if (m_edBody.m_hWnd == nullptr) return;
  CRect client;
  GetClientRect(&client);
  const int right = client.right - 10;
  for (int id : {IDC_SMS_TO, IDC_SMS_TO_TEXT, IDC_SMS_FROM, IDC_SMS_SENDER, IDC_SMS_SENT}) {
    CWnd* w = GetDlgItem(id);
    if (w == nullptr) continue;
    CRect r;
    w->GetWindowRect(&r);
    ScreenToClient(&r);
    // Fields keep their left edge and grow or shrink to 10 short of the right side. In a client
    // area 300 wide, a field at 60 gets the width 230. At a width of 100 the right limit is 90,
    // not beyond 60 + 40, so the field keeps its last size and cannot collapse or turn negative.
    if (right > r.left + 40)
      w->SetWindowPos(nullptr, 0, 0, right - r.left, r.Height(),
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  CRect body;
  m_edBody.GetWindowRect(&body);
  ScreenToClient(&body);
  const int bottom = client.bottom - 10;
  if (right > body.left + 40 && bottom > body.top + 40)
    m_edBody.SetWindowPos(nullptr, 0, 0, right - body.left, bottom - body.top,
                          SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Counts numbers and not entries: a distribution list with three members, two of them sendable,
// adds 2. The result is kept in m_nValidRecipients for the status bar. Without a document the
// method returns 0 but leaves the kept count as it was.
int CSMSForm::CountValidRecipients() {
  CKrDoc* doc = GetKrDoc();
  if (doc == nullptr) return 0;
  const std::string own = KrSettings::GetMsisdnOriginator();
  int count = 0;
  CRecipientList& list = doc->GetToList();
  for (int i = 0; i < list.GetCount(); ++i) {
    const CRecipient* r = list.GetRecipient(i);
    if (r == nullptr) continue;
    if (r->IsDistList()) {
      for (int m = 0; m < r->GetDLMemberCount(); ++m)
        if (!recipient_names::SendableNumber(r->GetDLMember(m)->GetSelectedNumber(), own).empty())
          ++count;
    } else if (!recipient_names::SendableNumber(r->GetSelectedNumber(), own).empty()) {
      ++count;
    }
  }
  m_nValidRecipients = count;
  return count;
}

void CSMSForm::RefreshStatusBar() {
  // While names are being checked the recipient list may be half rebuilt, so no counts are shown
  // from it.
  if (m_bCheckingNames) return;
  KrComposerFrame* frame = GetComposerFrame();
  if (frame == nullptr) return;
  std::string text;
  GetMessageText(text);
  const int chars = sms_rules::CountedLength(text);
  // Uses the count from the last CountValidRecipients, so that must run after the list changes. A
  // text of 2 parts for 3 numbers shows 6. The total beside it is worked out anew from the
  // document's list.
  const int parts = sms_rules::PartsPerRecipient(m_lengths, chars) * m_nValidRecipients;
  frame->UpdateStatusBar(std::to_string(chars), std::to_string(parts),
                         std::to_string(GetTotalSmsCount()));
}

int CSMSForm::GetRecipientList(std::string& numbers, std::string& texts, std::string& names,
                               int& anyInvalid, int& anyValid) {
  try {
    CKrDoc* doc = GetKrDoc();
    // Returns before the outputs are cleared, so with no document or an empty list they keep what
    // the caller put in. Callers should start with empty texts and zeros, and treat -1, an
    // exception, as failure.
    if (doc == nullptr || doc->GetToList().GetCount() == 0) return 0;
    numbers.clear();
    texts.clear();
    names.clear();
    anyInvalid = 0;
    anyValid = 0;
    const std::string own = KrSettings::GetMsisdnOriginator();
    return recipient_names::AddSubmitRecipients(doc->GetToList(), own, numbers, texts, names,
                                                anyInvalid, anyValid);
  } catch (...) {
    return -1;
  }
}

int CSMSForm::GetTotalSmsCount() {
  std::string numbers, texts, names, text;
  int invalid = 0, valid = 0;
  // Covers both an empty list and the -1 of a failure. The total multiplies the parts by the
  // numbers in the joined text and reads the lengths from the settings again, not from m_lengths.
  if (GetRecipientList(numbers, texts, names, invalid, valid) <= 0) return 0;
  GetMessageText(text);
  const sms_rules::SmsLengths lengths = sms_rules::ReadSmsLengths();
  return sms_rules::PartsPerRecipient(lengths, sms_rules::CountedLength(text)) *
         sms_rules::CountNumbers(numbers);
}

int CSMSForm::OnPreSubmit() {
  KrTraceRecord record = KR_TRACE_RECORD(4, "CSMSForm::OnPreSubmit");
  WriteTrace(&record, "%s", "CSMSForm::OnPreSubmit");
  UpdateData(TRUE);
  // The check comes before the split and the count, so that both see the entries as it left them.
  OnCheckName();
  CStringArray valid, invalid;
  m_edTo.SplitRecipients(valid, invalid, FALSE);
  WriteTrace(&record, "ValidRecipients:%d InvalidRecipients:%d", static_cast<int>(valid.GetSize()),
             static_cast<int>(invalid.GetSize()));
  CountValidRecipients();
  CKrDoc* doc = GetKrDoc();
  KrFormObject* form = GetFormObject();
  // One valid entry is enough to go on; invalid ones are only traced here. The returned 0 tells
  // the caller that there is nobody to send to.
  if (valid.GetSize() == 0 || doc == nullptr) {
    ::MessageBoxA(
        m_hWnd,
        Text("NewMessage.AlertNoRecipient", "Please specify at least one valid recipient.").c_str(),
        Text("Main.txtApplicationName", "<appname>").c_str(), MB_ICONEXCLAMATION);
    return 0;
  }
  // The item's recipients are replaced only when a list could be built; otherwise they stay as
  // they were.
  if (form != nullptr)
    if (LPADRLIST list = doc->ConstructAdrlist(1)) form->ReplaceMessageRecipients(list);
  return 1;
}

namespace {

// Lets the submission rules ask, warn and act through this view without knowing its window. It
// holds only a reference, so it must not outlive the view; OnValidateSubmission keeps it on the
// stack for one check.
class ViewPrompts : public sms_rules::SmsCheckPrompts {
 public:
  explicit ViewPrompts(CSMSForm& view) : view_(view) {}
  int Box(const std::string& text, UINT type) override {
    const std::string caption = GetBranding().GetText("Main.txtApplicationName", "<appname>");
    return ::MessageBoxA(view_.m_hWnd, text.c_str(), caption.c_str(), type);
  }
  bool AlertEnabled(int number) override { return IsAlertEnabled(number) != 0; }
  void ReplaceRecipients() override {
    CKrDoc* doc = view_.GetKrDoc();
    KrFormObject* form = view_.GetFormObject();
    if (doc != nullptr && form != nullptr)
      if (LPADRLIST list = doc->ConstructAdrlist(1)) form->ReplaceMessageRecipients(list);
  }
  void OpenRefillPage(const std::string& address) override {
    ::ShellExecuteA(view_.m_hWnd, "open", "iexplore.exe", address.c_str(), nullptr, SW_SHOWNORMAL);
  }

 private:
  CSMSForm& view_;
};

}  // namespace

bool CSMSForm::OnValidateSubmission(const std::string& numbers, const std::string& texts,
                                    std::string message, int anyInvalid, int anyValid,
                                    std::string& originator) {
  // The check works on this bundle, and the originator it leaves there goes back to the caller
  // even when the result is false. m_nRememberedTotal lives in the view, so what the check stores
  // in it is still there at the next submit.
  sms_rules::SmsSubmission submission{numbers,    texts,    std::move(message),
                                      anyInvalid, anyValid, originator};
  ViewPrompts prompts(*this);
  const bool ok = sms_rules::ValidateSmsSubmission(submission, prompts, &m_nRememberedTotal);
  originator = submission.originator;
  return ok;
}
