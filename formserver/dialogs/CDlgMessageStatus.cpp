/*
 * Builds and runs a modal list of a message's recipients and their delivery state. RunModal stores
 * the message pointer without taking ownership and starts the dialog; OnInitDialog then makes the
 * columns, lays out the controls and fills the rows in one pass. Layout runs again on each visible
 * resize, while the rows are filled only at the start. Keys are caught in PreTranslateMessage
 * before the focused control sees them.
 */
#include "formserver/dialogs/CDlgMessageStatus.h"

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/EnvelopeText.h"
#include "common/shared/KrMessage/MsgStatus.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "formserver/resources/resource.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/list_view.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

CDlgMessageStatus::CDlgMessageStatus(CWnd* parent) : CKrFormDialog(IDD_MESSAGE_STATUS, parent) {}

// The message has to be stored before RunOwnedModal, because OnInitDialog runs inside that call
// and reads it.
INT_PTR CDlgMessageStatus::RunModal(CKrMessage* message, CWnd* parent) {
  m_pMessage = message;
  m_bConnected = Utils::GetInternetConnectionState();
  return RunOwnedModal(parent);
}

void CDlgMessageStatus::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // Ties m_listStatus to the list window; the base OnInitDialog triggers this, so columns and rows
  // may be added only after that call.
  DDX_Control(dx, IDC_MESSAGE_STATUS_LIST, m_listStatus);
}

BOOL CDlgMessageStatus::OnInitDialog() {
  auto record = KR_TRACE_RECORD(4, "CDlgMessageStatus::OnInitDialog");
  WriteTrace(&record, "%s", "Enter");
  CDialog::OnInitDialog();
  const CBranding& text = GetBranding();
  std::string title = text.GetText("MessageStatus.txtDialogName", "Delivery Status");
  // Mode 0 leaves the title plain; mode 2, for example, gives "Delivery Status - Beta 2".
  if (const DWORD mode = KrSettings::GetProdMode(); mode != 0)
    title += " - Beta " + std::to_string(mode);
  SetWindowText(title.c_str());
  const struct {
    const char* key;
    const char* name;
    int width;
  } columns[] = {{"MessageStatus.listColumnRecipients", "Recipients", 110},
                 {"MessageStatus.listColumnStatus", "Status", 210}};
  for (int c = 0; c < 2; ++c) {
    const std::string name = text.GetText(columns[c].key, columns[c].name);
    m_listStatus.InsertColumn(c, name.c_str(), LVCFMT_LEFT, columns[c].width);
  }
  SetDlgItemText(IDCANCEL, text.GetText("MessageStatus.btnClose", "Close").c_str());
  // Needed here because WindowProc skips the layout while the dialog is still invisible.
  ArrangeControls();
  FillStatusList();
  // Centred on the owner, else on the screen.
  RECT mine{}, over{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  ::GetWindowRect(m_hWnd, &mine);
  if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER)) ::GetWindowRect(owner, &over);
  // With an owner spanning x 200 to 1000 and a dialog 300 wide, the left edge becomes 200 + (800 -
  // 300) / 2 = 450.
  const int w = mine.right - mine.left, h = mine.bottom - mine.top;
  ::SetWindowPos(m_hWnd, nullptr, over.left + ((over.right - over.left) - w) / 2,
                 over.top + ((over.bottom - over.top) - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void CDlgMessageStatus::ArrangeControls() {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // A client rectangle starts at 0,0, so right and bottom are its width and height. For 340 x 260
  // the list covers y 2 to 227 and the button y 232 to 257, its right edge 2 pixels from the
  // border. A change to the button's height or offset must be matched in the 35 pixels the list
  // leaves free.
  const int cx = client.right, cy = client.bottom;
  ::MoveWindow(::GetDlgItem(m_hWnd, IDC_MESSAGE_STATUS_LIST), 1, 2, cx - 2, cy - 35, TRUE);
  ::MoveWindow(::GetDlgItem(m_hWnd, IDCANCEL), cx - 80, cy - 28, 78, 25, TRUE);
}

void CDlgMessageStatus::FillStatusList() {
  m_listStatus.DeleteAllItems();
  // Asked once per fill, so that all rows are judged by the same connection state.
  m_bConnected = Utils::GetInternetConnectionState();
  if (m_pMessage == nullptr) return;
  const CMsgRecipientList* to = m_pMessage->GetRecipientList(0);
  if (to == nullptr) return;
  int row = 0;
  for (const auto& recipient : *to) {
    const std::string status = RecipientStatusText(*m_pMessage, *recipient, m_bConnected);
    // The envelope keeps its texts escaped; the user reads them plain.
    const std::string number = envelope::Unwrap(recipient->GetMsisdn());
    // The text of the second column goes to the index the control returns, which need not be the
    // one asked for.
    const int at = m_listStatus.InsertItem(row, number.c_str());
    m_listStatus.SetItemText(at, 1, status.c_str());
    ++row;
  }
}

BOOL CDlgMessageStatus::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
    KrOpenOnlineHelp(m_hWnd, "Help.MessageStatus", "CDlgMessageStatus::PreTranslateMessage");
    return TRUE;
  }
  // Return must not close the list.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) return TRUE;
  // Escape ends the dialog even while the list has the focus: the list asks the dialog manager
  // for every key.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    OnCancel();
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

LRESULT CDlgMessageStatus::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A minimized window has an empty client area, which would give the controls negative sizes.
  if (message == WM_SIZE && wParam != SIZE_MINIMIZED && ::IsWindowVisible(m_hWnd))
    ArrangeControls();
  return CDialog::WindowProc(message, wParam, lParam);
}
