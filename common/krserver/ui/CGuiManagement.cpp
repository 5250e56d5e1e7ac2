#include "common/krserver/ui/CGuiManagement.h"

#include <chrono>

#include "common/krserver/ui/EngineDialogs.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

constexpr char kWindowName[] = "KrGUIManagementWindow";

}  // namespace

CGuiManagement::CGuiManagement() {
  m_windowName = kWindowName;
  m_className = kWindowName;
  m_controlId = 666;
}

CGuiManagement::~CGuiManagement() {
  Stop();
}

HRESULT CGuiManagement::Create() {
  const HRESULT result = Start();
  if (result != S_OK) return E_FAIL;
  {
    std::lock_guard<std::mutex> guard(m_boxes->lock);
    m_boxes->window = GetSafeHwnd();
  }
  KrMessageBoxRouting::SetGuiForwarder(
      GetWorkerThreadId(),
      [boxes = m_boxes](HWND owner, BOOL appCaption, const std::string& text, UINT type) {
        return boxes->Post(owner, appCaption, text, type);
      });
  return S_OK;
}

bool CGuiManagement::Stop() {
  if (!IsStarted()) return false;
  KrMessageBoxRouting::SetGuiForwarder(0, nullptr);
  m_trayIconShown = false;
  m_boxes->Close();
  return CThreadWindow::Stop();
}

bool CGuiManagement::InitializeThread() {
  return CThreadWindow::InitializeThread();
}

void CGuiManagement::UnInitializeThread() {
  if (HWND hwnd = GetSafeHwnd()) KillTimer(hwnd, kReminderTimerId);
  NoteReminderTimer(0);
  CThreadWindow::UnInitializeThread();
}

void CGuiManagement::NoteReminderTimer(UINT elapseMs) {
  std::lock_guard<std::mutex> guard(m_timerLock);
  m_reminderElapse = elapseMs;
  m_timerArmed.notify_all();
}

UINT CGuiManagement::GetReminderTimer(DWORD waitMs) const {
  std::unique_lock<std::mutex> guard(m_timerLock);
  m_timerArmed.wait_for(guard, std::chrono::milliseconds(waitMs),
                        [&] { return m_reminderElapse != 0; });
  return m_reminderElapse;
}

bool CGuiManagement::RequestReminderTimer(UINT elapseMs) {
  HWND hwnd = GetSafeHwnd();
  return hwnd != nullptr && PostMessageA(hwnd, kSetReminderTimer, elapseMs, 0) != FALSE;
}

bool CGuiManagement::PostBox(HWND owner, BOOL appCaption, const std::string& text, UINT type) {
  return m_boxes->Post(owner, appCaption, text, type);
}

bool CGuiManagement::BoxQueue::Post(HWND owner, BOOL appCaption, const std::string& text,
                                    UINT type) {
  std::lock_guard<std::mutex> guard(lock);
  if (window == nullptr) return false;
  boxes.push_back({owner, appCaption, text, type});
  if (PostMessageA(window, kShowBoxes, 0, 0)) return true;
  boxes.pop_back();
  return false;
}

bool CGuiManagement::BoxQueue::Take(Box& box) {
  std::lock_guard<std::mutex> guard(lock);
  if (boxes.empty()) return false;
  box = std::move(boxes.front());
  boxes.pop_front();
  return true;
}

void CGuiManagement::BoxQueue::Close() {
  std::lock_guard<std::mutex> guard(lock);
  window = nullptr;
  if (!boxes.empty()) {
    auto record = KR_TRACE_RECORD(2, "CGuiManagement::Stop");
    WriteTrace(&record, "%zu message box(es) not shown before the stop", boxes.size());
    boxes.clear();
  }
}

void CGuiManagement::OnClientUpdateNotification(HWND window, int flag) {
  try {
    EngineDialogs::UpdateAnswer(window);
  } catch (...) {
    auto record = KR_TRACE_RECORD(5, "CGuiManagement::OnClientUpdateNotification");
    WriteTrace(&record, "Ooops...");
  }
}

bool CGuiManagement::IsFromThisProcess(UINT message) {
  platform::MessageSender sender;
  if (platform::GetMessageSender(&sender) && !sender.other_process &&
      sender.process_id == GetCurrentProcessId()) {
    return true;
  }
  auto record = KR_TRACE_RECORD(2, "CGuiManagement::WindowProc");
  WriteTrace(&record, "Request %u from process %lu refused", message,
             static_cast<unsigned long>(sender.process_id));
  return false;
}

void CGuiManagement::ShowPendingBoxes() {
  BoxQueue::Box box;
  while (m_boxes->Take(box)) KrMessageBox(box.owner, box.appCaption, box.text, box.type);
}

LRESULT CGuiManagement::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kSetReminderTimer:
      // Only the engine's own threads may set it; the window is visible to the user's other
      // processes.
      if (IsFromThisProcess(message) &&
          SetTimer(GetSafeHwnd(), kReminderTimerId, static_cast<UINT>(wParam), nullptr) != 0)
        NoteReminderTimer(static_cast<UINT>(wParam));
      return 0;
    case kShowBoxes:
      if (IsFromThisProcess(message)) ShowPendingBoxes();
      return 0;
    case WM_TIMER:
      if (wParam == kReminderTimerId) {
        // One reminder per request: the timer would otherwise show it again and again.
        KillTimer(GetSafeHwnd(), kReminderTimerId);
        NoteReminderTimer(0);
        EngineDialogs::UsageReminder();
        return 0;
      }
      break;
    case kClientUpdateMessage:
      OnClientUpdateNotification(GetSafeHwnd(), 1);
      return 0;
    default:
      break;
  }
  return CThreadWindow::WindowProc(message, wParam, lParam);
}
