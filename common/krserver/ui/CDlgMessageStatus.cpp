/*
 * Lists a message's recipients and their delivery status in a modal dialog. ShowStatus stores its
 * arguments before DoModal, because OnInitDialog runs inside that call and reads them through
 * Fill. OnInitDialog adds the columns before the rows, and later size changes repeat only Layout.
 * The message is borrowed, not owned.
 */
#include "common/krserver/ui/CDlgMessageStatus.h"

#include "common/krserver/resources/resource.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/EnvelopeText.h"
#include "common/shared/KrMessage/MsgStatus.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/controls/list_view.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

CDlgMessageStatus::CDlgMessageStatus(CWnd* parent) : CDialog(IDD_MESSAGE_STATUS, parent) {}

int CDlgMessageStatus::ShowStatus(const CKrMessage* message, bool online, HWND parent) {
  m_message = message;
  m_online = online;
  // A null handle or one whose window is gone gives a dialog without a parent.
  m_pParentWnd = parent != nullptr && ::IsWindow(parent) ? CWnd::FromHandle(parent) : nullptr;
  return static_cast<int>(DoModal());
}

BOOL CDlgMessageStatus::OnInitDialog() {
  auto record = KR_TRACE_RECORD(4, "CDlgMessageStatus::OnInitDialog");
  WriteTrace(&record, "%s", "Enter");
  CDialog::OnInitDialog();
  const CBranding& text = GetBranding();
  SetWindowText(text.GetText("MessageStatus.txtDialogName", "Delivery Status").c_str());
  SetDlgItemText(IDCANCEL, text.GetText("MessageStatus.btnClose", "Close").c_str());
  const HWND list = ::GetDlgItem(m_hWnd, IDC_MESSAGE_STATUS_LIST);
  const struct {
    const char* key;
    const char* name;
    int width;
  } columns[] = {{"MessageStatus.listColumnRecipients", "Recipients", 110},
                 {"MessageStatus.listColumnStatus", "Status", 210}};
  for (int c = 0; c < 2; ++c) {
    // The column only points at this text, so the string must live until the insert message
    // returns.
    const std::string name = text.GetText(columns[c].key, columns[c].name);
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    column.cx = columns[c].width;
    column.pszText = const_cast<char*>(name.c_str());
    ::SendMessageA(list, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&column));
  }
  // WindowProc ignores size changes while the window is hidden, so the first layout has to be
  // asked for here.
  Layout();
  Fill();
  // Centred on the screen.
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  ::SetWindowPos(m_hWnd, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                 (::GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

// In a 340 by 200 client area the list covers y 2 to 167 and the button starts at (260, 172),
// leaving a 5-pixel gap between them.
void CDlgMessageStatus::Layout() {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const int w = client.right, h = client.bottom;
  ::MoveWindow(::GetDlgItem(m_hWnd, IDC_MESSAGE_STATUS_LIST), 1, 2, w - 2, h - 35, TRUE);
  ::MoveWindow(::GetDlgItem(m_hWnd, IDCANCEL), w - 80, h - 28, 78, 25, TRUE);
}

void CDlgMessageStatus::Fill() {
  const HWND list = ::GetDlgItem(m_hWnd, IDC_MESSAGE_STATUS_LIST);
  ::SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  // The old rows are already gone, so a missing message or recipient list shows an empty list.
  if (m_message == nullptr) return;
  const CMsgRecipientList* to = m_message->GetRecipientList(0);
  if (to == nullptr) return;
  int row = 0;
  for (const auto& recipient : *to) {
    const std::string status = RecipientStatusText(*m_message, *recipient, m_online);
    // The envelope keeps its texts escaped; the user reads them plain.
    const std::string number = envelope::Unwrap(recipient->GetMsisdn());
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<char*>(number.c_str());
    // The status is set at the index the control returns, not at the one asked for, so it lands
    // beside its own number.
    const LRESULT at = ::SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    LVITEMA sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<char*>(status.c_str());
    ::SendMessageA(list, LVM_SETITEMTEXTA, at, reinterpret_cast<LPARAM>(&sub));
    ++row;
  }
}

// A minimized window has no client area to lay out. The base class still gets every message,
// including the sizes handled here.
LRESULT CDlgMessageStatus::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE && wParam != SIZE_MINIMIZED && ::IsWindowVisible(m_hWnd)) Layout();
  return CDialog::WindowProc(message, wParam, lParam);
}
