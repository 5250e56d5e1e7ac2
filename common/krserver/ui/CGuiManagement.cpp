#include "common/krserver/ui/CGuiManagement.h"

#include "common/krserver/ui/EngineDialogs.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

constexpr char kWindowName[] = "KrGUIManagementWindow";
// Private requests of the engine's own threads; the boxes themselves wait in the object.
constexpr UINT kSetReminderTimer = WM_APP + 0x101;
constexpr UINT kShowBoxes = WM_APP + 0x102;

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
  KrMessageBoxRouting::SetGuiForwarder(
      GetWorkerThreadId(), [this](HWND owner, BOOL appCaption, const std::string& text, UINT type) {
        return PostBox(owner, appCaption, text, type);
      });
  return S_OK;
}

bool CGuiManagement::Stop() {
  if (!IsStarted()) return false;
  KrMessageBoxRouting::SetGuiForwarder(0, nullptr);
  m_trayIconShown = false;
  const bool stopped = CThreadWindow::Stop();
  std::lock_guard<std::mutex> guard(m_boxLock);
  if (!m_boxes.empty()) {
    auto record = KR_TRACE_RECORD(2, "CGuiManagement::Stop");
    WriteTrace(&record, "%zu message box(es) not shown before the stop", m_boxes.size());
    m_boxes.clear();
  }
  return stopped;
}

bool CGuiManagement::InitializeThread() {
  return CThreadWindow::InitializeThread();
}

void CGuiManagement::UnInitializeThread() {
  if (HWND hwnd = GetSafeHwnd()) KillTimer(hwnd, kReminderTimerId);
  CThreadWindow::UnInitializeThread();
}

bool CGuiManagement::RequestReminderTimer(UINT elapseMs) {
  HWND hwnd = GetSafeHwnd();
  return hwnd != nullptr && PostMessageA(hwnd, kSetReminderTimer, elapseMs, 0) != FALSE;
}

bool CGuiManagement::PostBox(HWND owner, BOOL appCaption, const std::string& text, UINT type) {
  HWND hwnd = GetSafeHwnd();
  if (hwnd == nullptr) return false;
  {
    std::lock_guard<std::mutex> guard(m_boxLock);
    m_boxes.push_back({owner, appCaption, text, type});
  }
  if (PostMessageA(hwnd, kShowBoxes, 0, 0)) return true;
  std::lock_guard<std::mutex> guard(m_boxLock);
  m_boxes.pop_back();
  return false;
}

void CGuiManagement::OnClientUpdateNotification(HWND window, int flag) {
  try {
    EngineDialogs::UpdateAnswer(window);
  } catch (...) {
    auto record = KR_TRACE_RECORD(5, "CGuiManagement::OnClientUpdateNotification");
    WriteTrace(&record, "Ooops...");
  }
}

bool CGuiManagement::IsFromThisProcess() {
  platform::MessageSender sender;
  return platform::GetMessageSender(&sender) && !sender.other_process &&
         sender.process_id == GetCurrentProcessId();
}

void CGuiManagement::ShowPendingBoxes() {
  for (;;) {
    BoxRequest box;
    {
      std::lock_guard<std::mutex> guard(m_boxLock);
      if (m_boxes.empty()) return;
      box = std::move(m_boxes.front());
      m_boxes.pop_front();
    }
    KrMessageBox(box.owner, box.appCaption, box.text, box.type);
  }
}

LRESULT CGuiManagement::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kSetReminderTimer:
      // Only the engine's own threads may set it; the window is visible to the user's other
      // processes.
      if (IsFromThisProcess())
        SetTimer(GetSafeHwnd(), kReminderTimerId, static_cast<UINT>(wParam), nullptr);
      return 0;
    case kShowBoxes:
      if (IsFromThisProcess()) ShowPendingBoxes();
      return 0;
    case WM_TIMER:
      if (wParam == kReminderTimerId) {
        // One reminder per request: the timer would otherwise show it again and again.
        KillTimer(GetSafeHwnd(), kReminderTimerId);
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
