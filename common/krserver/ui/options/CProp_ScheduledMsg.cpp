/*
 * Lists the messages held on the server and deletes the chosen ones there. RequestList sends the
 * request, and the answer reaches WindowProc as a window message; OnCoreAnswer has m_scheduled
 * filled from it, and UpdateScheduledList builds the rows from that stored list. m_ids runs
 * parallel to the message rows, so a row number finds the ids to delete, while rows that hold only
 * a notice leave it empty. After a delete, m_relistTimer stays nonzero until the list is asked for
 * again, which keeps the outdated list from being drawn meanwhile.
 */
#include "common/krserver/ui/options/CProp_ScheduledMsg.h"

#include <cctype>
#include <cstdio>
#include <exception>

#include "clientcore/KrRequest.h"
#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/resources/resource.h"
#include "common/krserver/scheduling/CServerSideScheduling.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/filetime.h"
#include "platform/controls/button.h"
#include "platform/controls/list_view.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

// The method name is joined to the class prefix by literal concatenation, so it must be a string
// literal.
#define SCHED_PAGE_TRACE(level, method, ...) \
  KR_TRACE(level, "CProp_ScheduledMsg::" method, __VA_ARGS__)

namespace {

constexpr UINT_PTR kRelistTimerId = 1;

std::string Text(const char* key, const char* fallback) {
  return GetBranding().GetText(key, fallback);
}

}  // namespace

// Takes the first 12 characters as fixed-width fields and ignores the rest. At one hour ahead of
// UTC, "202401151430" gives "2024-01-15 15:30".
std::string ScheduledLocalTime(const std::string& utc) {
  if (utc.size() < 12) return std::string();
  // With 12 digits assured, std::stoi below has nothing to throw on. The cast keeps isdigit
  // defined for characters with a negative value.
  for (size_t i = 0; i < 12; ++i)
    if (!std::isdigit(static_cast<unsigned char>(utc[i]))) return std::string();
  const auto field = [&](size_t at, size_t length) {
    return static_cast<WORD>(std::stoi(utc.substr(at, length)));
  };
  SYSTEMTIME t{};
  t.wYear = field(0, 4);
  t.wMonth = field(4, 2);
  t.wDay = field(6, 2);
  t.wHour = field(8, 2);
  t.wMinute = field(10, 2);
  FILETIME universal{}, local{};
  // The first conversion also checks the ranges: month 13 or day 32 fails here and gives an empty
  // text. The last one writes the local time back into t, which is then printed.
  if (!::SystemTimeToFileTime(&t, &universal) || !::FileTimeToLocalFileTime(&universal, &local) ||
      !::FileTimeToSystemTime(&local, &t))
    return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute);
  return text;
}

BEGIN_MESSAGE_MAP(CProp_ScheduledMsg, COptionsPage)
ON_BN_CLICKED(IDC_SCHEDULED_DELETE, OnBnClickedServerButtonDelete)
ON_BN_CLICKED(IDC_SCHEDULED_REFRESH, OnRefresh)
ON_BN_CLICKED(IDC_SCHEDULED_SHOW_SENT, OnShowSentClicked)
END_MESSAGE_MAP()

CProp_ScheduledMsg::CProp_ScheduledMsg() : COptionsPage(IDD_PROP_SCHEDULED) {
  m_strCaption = Text("PropSheet.txtSchedulingTabName", "Scheduling").c_str();
}

// Builds the controls and ends in the "Not updated" state; the list is not requested until Refresh
// is clicked.
BOOL CProp_ScheduledMsg::OnInitDialog() {
  COptionsPage::OnInitDialog();
  m_label.SubclassDlgItem(IDC_SCHEDULED_LABEL, this);
  m_label.SetText(Text("SMSOptions.Scheduling.labelScheduling", "SMS scheduled on server"), 1);
  SetText(IDC_SCHEDULED_REFRESH, "SMSOptions.Scheduling.btnRefresh", "&Refresh");
  SetText(IDC_SCHEDULED_DELETE, "SMSOptions.Scheduling.btnDelete", "&Delete on Server");
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SCHEDULED_SHOW_SENT),
               KrSettings::GetAdvancedOptions() ? SW_SHOW : SW_HIDE);

  m_list.SubclassDlgItem(IDC_SCHEDULED_LIST, this);
  m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  const struct {
    const char* key;
    const char* name;
    int width;
  } columns[] = {{"SMSOptions.Scheduling.listColumnTo", "To", 100},
                 {"SMSOptions.Scheduling.listColumnMessage", "Message", 100},
                 {"SMSOptions.Scheduling.listColumnScheduled", "Scheduled", 100},
                 {"SMSOptions.Scheduling.listColumnStatus", "Comment", 200}};
  int column = 0;
  // The column order is fixed by ListAddItem, which writes its texts to columns 0 to 3 by number.
  for (const auto& c : columns)
    m_list.InsertColumn(column++, Text(c.key, c.name).c_str(), LVCFMT_LEFT, c.width);
  // Read once and kept, so that ListAddItem fills column 4 only if it was created here. After the
  // loop, column is already 4.
  m_debugColumn = KrSettings::GetDebugValue("PPage", 0) != 0;
  if (m_debugColumn) m_list.InsertColumn(column, "MsgId(h/l)", LVCFMT_LEFT, 200);
  ShowNotUpdated();
  return TRUE;
}

LRESULT CProp_ScheduledMsg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Core answers are handled before the base class sees them, whether they bring a list or an
  // error.
  if (message == CMgmtCore::kCoreMessage) {
    OnCoreAnswer(wParam, lParam);
    return 0;
  }
  if (message == WM_TIMER && wParam == kRelistTimerId) {
    ::KillTimer(m_hWnd, kRelistTimerId);
    // Cleared before the request, because UpdateScheduledList draws nothing while this is nonzero
    // and the answer would not be shown. The timer itself is stopped at its first tick, as a
    // window timer would otherwise repeat.
    m_relistTimer = 0;
    if (!RequestList()) ShowNotUpdated();
    return 0;
  }
  // Leaving the page during the pause drops the pending request; the message still goes on to the
  // base class.
  if (message == WM_DESTROY && m_relistTimer != 0) {
    ::KillTimer(m_hWnd, kRelistTimerId);
    m_relistTimer = 0;
  }
  return COptionsPage::WindowProc(message, wParam, lParam);
}

void CProp_ScheduledMsg::EnableButtons(bool refresh, bool remove) {
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SCHEDULED_REFRESH), refresh ? TRUE : FALSE);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SCHEDULED_DELETE), remove ? TRUE : FALSE);
}

// Clearing m_ids with the rows keeps Delete from matching the notice row with an id from an
// earlier list.
void CProp_ScheduledMsg::ShowSingleRow(const std::string& text) {
  m_list.DeleteAllItems();
  m_ids.clear();
  m_list.InsertItem(0, text.c_str());
}

void CProp_ScheduledMsg::ShowNotUpdated() {
  ShowSingleRow(Text("SMSOptions.Scheduling.labelNotUpdate", "Not updated"));
  EnableButtons(true, false);
}

// Both buttons are off while an answer is due, so neither a second request nor a delete can be
// started from them.
void CProp_ScheduledMsg::ResetToWaiting() {
  EnableButtons(false, false);
  ShowSingleRow(Text("SMSOptions.Scheduling.labelWaitServer", "Waiting for server response..."));
}

// The page is set to waiting before the request is made, so a caller that gets false must call
// ShowNotUpdated to enable Refresh again. Without a core the page is left as it was.
bool CProp_ScheduledMsg::RequestList() {
  CMgmtCore* core = Core();
  if (core == nullptr) return false;
  ResetToWaiting();
  return core->GetScheduling().RequestScheduledMessages(0, 0, m_hWnd) != 0;
}

void CProp_ScheduledMsg::OnRefresh() {
  CMgmtCore* core = Core();
  if (core == nullptr) {
    ShowNotUpdated();
    return;
  }
  if (!core->IsInternetAvailable()) {
    ShowSingleRow(Text("SMSOptions.Scheduling.labelNoInternet", "No Internet connection"));
    EnableButtons(true, false);
    return;
  }
  // A request that was not made would leave the page waiting for an answer that never comes.
  if (!RequestList()) ShowNotUpdated();
}

void CProp_ScheduledMsg::OnCoreAnswer(WPARAM type, LPARAM requestId) {
  // Other notices from the core arrive by the same message and must not touch the list.
  if (type != clientcore::KrStatusGetScheduledInfoId && type != clientcore::KrStatusErrorId) return;
  const std::string id = requestId != 0 ? reinterpret_cast<const char*>(requestId) : "";
  CMgmtCore* core = Core();
  if (core == nullptr) {
    ShowNotUpdated();
    return;
  }
  // Both calls fill the same m_scheduled; UpdateScheduledList later tells the cases apart with
  // IsError.
  if (type == clientcore::KrStatusGetScheduledInfoId)
    core->GetScheduling().GetMessageResult(id, m_scheduled);
  else
    core->GetScheduling().GetErrorResult(id, m_scheduled);
  m_answered = true;
  UpdateScheduledList();
}

void CProp_ScheduledMsg::OnShowSentClicked() {
  // The last answer listed again with or without its sent messages; before any answer there is
  // nothing to list.
  if (m_answered) UpdateScheduledList();
}

void CProp_ScheduledMsg::ShowScheduledList(const CScheduledMsgList& list) {
  m_scheduled = list;
  m_answered = true;
  UpdateScheduledList();
}

// Row and id are both appended, so row n belongs to m_ids[n]. This holds as long as the two are
// cleared together, as UpdateScheduledList and ShowSingleRow do.
void CProp_ScheduledMsg::ListAddItem(const std::string& to, const std::string& text,
                                     const std::string& when, const std::string& comment,
                                     const MsgId& id) {
  const int row = m_list.InsertItem(m_list.GetItemCount(), to.c_str());
  m_list.SetItemText(row, 1, text.c_str());
  m_list.SetItemText(row, 2, when.c_str());
  m_list.SetItemText(row, 3, comment.c_str());
  m_ids.push_back(id);
  if (m_debugColumn) {
    char ids[64];
    std::snprintf(ids, sizeof ids, "(h):%d / (l):%d", id.high, id.low);
    m_list.SetItemText(row, 4, ids);
  }
  SCHED_PAGE_TRACE(4, "ListAddItem", "Adding msg to list: (h):%d / (l):%d", id.high, id.low);
}

void CProp_ScheduledMsg::UpdateScheduledList() {
  if (m_relistTimer != 0) return;  // waiting for the relist: the last answer is out of date
  // Delete stays off until message rows are known to exist, which also covers the early return for
  // an error.
  EnableButtons(true, false);
  m_list.DeleteAllItems();
  m_ids.clear();
  if (m_scheduled.IsError()) {
    m_list.InsertItem(0, m_scheduled.GetErrorMessage().c_str());
    return;
  }
  const bool showSent =
      ::SendDlgItemMessageA(m_hWnd, IDC_SCHEDULED_SHOW_SENT, BM_GETCHECK, 0, 0) == BST_CHECKED;
  try {
    for (const CScheduledMsgList::Entry& entry : m_scheduled.GetEntries()) {
      std::string to, comment;
      // Sent: every recipient's status is final. An entry without recipients is not sent: it
      // stays listed, so it can be seen and deleted.
      bool sent = !entry.recipients.empty();
      // Numbers and status texts are joined in the same order, so the second number belongs to the
      // second status. "4790000001" is shown as "+4790000001", and a number that already has its
      // plus is kept.
      for (const CScheduledMsgList::Recipient& r : entry.recipients) {
        if (!to.empty()) to += ", ";
        to += (r.msisdn.empty() || r.msisdn[0] != '+') ? "+" + r.msisdn : r.msisdn;
        if (!comment.empty()) comment += ", ";
        comment += r.statusText;
        // One recipient whose label does not start with 'F' keeps the whole message among the
        // unsent. With two recipients, one 'F' and one other label, the entry is listed even when
        // sent messages are hidden.
        if (r.statusLabel.empty() || r.statusLabel[0] != 'F') sent = false;
      }
      if (sent && !showSent) continue;
      std::string text;
      // Line breaks are dropped without a replacement, as the text has to fit one row: "a\r\nb"
      // becomes "ab".
      for (char c : entry.entryText9)
        if (c != '\r' && c != '\n') text += c;
      ListAddItem(to, text, ScheduledLocalTime(entry.entryText4), comment,
                  MsgId{entry.msgIdHigh, entry.msgIdLow});
    }
  } catch (const std::exception&) {
    SCHED_PAGE_TRACE(5, "UpdateScheduledList", "%s", "Ooops");
  }
  // Zero rows can also mean that every message was sent and is hidden. The notice is added without
  // an id, so Delete must stay off.
  if (m_list.GetItemCount() == 0) {
    m_list.InsertItem(0, Text("SMSOptions.Scheduling.labelNoMessages", "No messages").c_str());
    EnableButtons(true, false);
  } else {
    EnableButtons(true, true);
  }
}

void CProp_ScheduledMsg::OnBnClickedServerButtonDelete() {
  // The selected rows, or every listed row when none is selected.
  std::vector<MsgId> chosen;
  for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0;
       row = m_list.GetNextItem(row, LVNI_SELECTED))
    if (row < static_cast<int>(m_ids.size())) chosen.push_back(m_ids[static_cast<size_t>(row)]);
  if (chosen.empty()) chosen = m_ids;
  if (chosen.empty()) return;
  // A message deleted on the server cannot be brought back: ask once, naming the count.
  const std::string question =
      GetBranding().GetTextWithValue("SMSOptions.Scheduling.txtDeleteQuestion",
                                     "Delete <count> scheduled message(s) on the server?<newline>"
                                     "This cannot be undone.",
                                     static_cast<int>(chosen.size()));
  if (KrMessageBox(m_hWnd, FALSE, question, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Fetched after the question, since messages are still dispatched while the box is open. The
  // chosen ids are copies for the same reason: a list redrawn meanwhile does not change what was
  // confirmed.
  CMgmtCore* core = Core();
  if (core == nullptr) {
    ShowNotUpdated();
    return;
  }
  int index = 0;
  for (const MsgId& id : chosen) {
    if (id.high == 0 && id.low == 0) {
      // index advances for skipped entries too, so the traced number is the position within the
      // chosen ids.
      SCHED_PAGE_TRACE(6, "OnBnClickedServerButtonDelete", "Msg[%d] does not hold a msgid (0,0)",
                       index++);
      continue;
    }
    try {
      // The low part goes first here, the reverse of the order in MsgId.
      const int result = core->GetScheduling().DeleteScheduledMessage(id.low, id.high, true);
      SCHED_PAGE_TRACE(4, "OnBnClickedServerButtonDelete",
                       "%d = CServerSideScheduling::DeleteMessage(%d, %d)", result, id.low,
                       id.high);
    } catch (...) {
      SCHED_PAGE_TRACE(5, "OnBnClickedServerButtonDelete", "%s", "Ooops...");
      return;
    }
    ++index;
  }
  SCHED_PAGE_TRACE(4, "OnBnClickedServerButtonDelete", "%s",
                   "Done deleting, requesting updated view from the server.");
  ResetToWaiting();
  // From here until the tick, UpdateScheduledList returns at once, so a late answer or a click on
  // the show-sent box cannot bring the deleted rows back. If no timer can be had, the list is
  // requested immediately instead.
  m_relistTimer = ::SetTimer(m_hWnd, kRelistTimerId, kRelistDelayMs, nullptr);
  if (m_relistTimer == 0 && !RequestList()) ShowNotUpdated();
}
