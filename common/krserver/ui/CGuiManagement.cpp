/*
 * Runs a hidden window on its own thread and turns messages into tray icon changes, balloons,
 * message boxes and the update reminder. Other threads reach it by posting: PostBox queues a box
 * and posts kShowBoxes, and RequestReminderTimer posts the elapse. WindowProc then does the work
 * on the window's thread. Create publishes the window to the box queue and to the message-box
 * routing; Stop withdraws both before it ends the thread. Atomics, the queue's lock and
 * m_timerLock cover the state that several threads touch.
 */
#include "common/krserver/ui/CGuiManagement.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/krserver/core/CUpdateInfo.h"
#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/CUpdateReminderDlg.h"
#include "common/krserver/ui/OpenLink.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/paint.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

constexpr char kWindowName[] = "KrGUIManagementWindow";
constexpr int kAlertUpdateReminder = 6;

// Copies at most size - 1 characters and terminates.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text, size_t size = N) {
  // One place is kept for the terminator: with size 64, a text of 100 characters is cut to 63 and
  // the zero goes to index 63.
  const size_t n = std::min(text.size(), std::min(size, N) - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

void Trace(int level, const char* method, const char* text) {
  auto record = KR_TRACE_RECORD(level, method);
  WriteTrace(&record, "%s", text);
}

}  // namespace

CGuiManagement::CGuiManagement() {
  m_windowName = kWindowName;
  m_className = kWindowName;
  m_controlId = 666;
}

CGuiManagement::~CGuiManagement() {
  // Ends the thread while the members its handlers use still exist.
  Stop();
}

HRESULT CGuiManagement::Create() {
  const HRESULT result = Start();
  if (result != S_OK) return E_FAIL;
  {
    // Workers read the window under the same lock in Post, which refuses boxes as long as it is
    // null.
    std::lock_guard<std::mutex> guard(m_boxes->lock);
    m_boxes->window = GetSafeHwnd();
  }
  // Installed only once the queue knows its window, so a box forwarded from now on has somewhere
  // to go. A failed start returns earlier and leaves the routing as it was.
  KrMessageBoxRouting::SetGuiForwarder(
      GetWorkerThreadId(),
      [boxes = m_boxes](HWND owner, BOOL appCaption, const std::string& text, UINT type) {
        return boxes->Post(owner, appCaption, text, type);
      });
  return S_OK;
}

bool CGuiManagement::Stop() {
  if (!IsStarted()) return false;
  // The window's thread may sit in the update reminder's modal loop, where it never sees the stop
  // event: close the dialog first (a handler not yet in it sees the flag and opens none).
  m_stopping.store(true);
  // The order matters: first no new caller gets the forwarder, then Close makes Post return false
  // for a worker that already holds it.
  KrMessageBoxRouting::SetGuiForwarder(0, nullptr);
  m_boxes->Close();
  // m_stopping was set before this read, so when the closed dialog returns,
  // OnClientUpdateNotification leaves without storing a choice or opening a link.
  if (HWND dialog = m_openDialog.load()) PostMessageA(dialog, WM_CLOSE, 0, 0);
  // Done before the thread ends, because the icon is identified by the window handle.
  RemoveTrayIcon();
  const bool stopped = CThreadWindow::Stop();
  // Cleared after the thread has been stopped, so that a later Create can show the icon and the
  // reminder again.
  m_stopping.store(false);
  return stopped;
}

bool CGuiManagement::InitializeThread() {
  if (!CThreadWindow::InitializeThread()) return false;
  try {
    // Comes after the base's initialization because the tray record takes the window handle. A
    // failure here is only traced: the thread still starts and serves timers and message boxes.
    SetUpTray();
  } catch (...) {
    Trace(5, "CGuiManagement::InitializeThread", "Ooops, the tray could not be set up.");
  }
  return true;
}

void CGuiManagement::UnInitializeThread() {
  // Timers and icon go before the base's cleanup, while the window handle they are tied to can
  // still be read.
  if (HWND hwnd = GetSafeHwnd()) {
    KillTimer(hwnd, kReminderTimerId);
    KillTimer(hwnd, kUpdateBalloonTimerId);
  }
  NoteReminderTimer(0);
  RemoveTrayIcon();
  if (m_icon) DestroyIcon(m_icon);
  m_icon = nullptr;
  CThreadWindow::UnInitializeThread();
}

void CGuiManagement::SetUpTray() {
  // The number is assigned at run time and is the same for every program that registers this name.
  // Zero means that registration failed, which WindowProc checks before comparing.
  m_trayNotifyMessage = RegisterWindowMessageA("KrTrayNotifyMsg");
  m_icon = static_cast<HICON>(
      GetBranding().LoadPicture("appProgram.ico", IDI_PROGRAM, CBranding::kImageIcon, 16, 16));
  m_tray = NOTIFYICONDATAA{};
  m_tray.cbSize = sizeof(NOTIFYICONDATAA);
  m_tray.hWnd = GetSafeHwnd();
  m_tray.uID = kTrayIconId;
  m_tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_tray.uCallbackMessage = m_trayNotifyMessage;
  m_tray.hIcon = m_icon;
  CopyField(m_tray.szTip, GetBranding().GetText("GUIMgmt.SystemTrayToolTip", "<appname>"), 64);
}

void CGuiManagement::OnTrayIcon(WPARAM wParam) {
  // A repeated add is ignored, and so is one that arrives during a stop, which would bring back an
  // icon Stop has just removed.
  if (wParam == 1 && !m_trayIconShown.load() && !m_stopping.load()) {
    // The add restores what a balloon's modify left out.
    m_tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    // Only an icon that is really there may carry the reminder balloon.
    if (Shell_NotifyIconA(NIM_ADD, &m_tray))
      m_trayIconShown.store(true);
    else
      Trace(1, "CGuiManagement::OnTrayIcon", "The notification-area icon could not be added.");
  } else if (wParam == 0 && m_trayIconShown.load()) {
    RemoveTrayIcon();
  }
}

void CGuiManagement::RemoveTrayIcon() {
  // Stop on the main thread and the handlers on the window's thread may both get here; the
  // exchange lets only the one that finds true delete the icon.
  if (!m_trayIconShown.exchange(false)) return;
  // Only the window and the id name the icon, so any thread may remove it.
  NOTIFYICONDATAA icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = GetSafeHwnd();
  icon.uID = kTrayIconId;
  Shell_NotifyIconA(NIM_DELETE, &icon);
}

void CGuiManagement::ShowBalloon(const std::string& title, const std::string& text, UINT time) {
  // With NIF_INFO alone the modify changes just the balloon and leaves icon, tip and callback as
  // they are. uTimeout stays in the record, where WindowProc later reads it to tell the balloons
  // apart.
  m_tray.uFlags = NIF_INFO;
  m_tray.uTimeout = time;
  m_tray.dwInfoFlags = NIIF_INFO;
  CopyField(m_tray.szInfoTitle, title);
  CopyField(m_tray.szInfo, text);
  Shell_NotifyIconA(NIM_MODIFY, &m_tray);
}

void CGuiManagement::OpenDownloadPage() {
  const std::string address = m_updateInfo ? m_updateInfo->GetSnapshot().downloadAddress : "";
  OpenLink(nullptr, address);
}

void CGuiManagement::NoteReminderTimer(UINT elapseMs) {
  std::lock_guard<std::mutex> guard(m_timerLock);
  m_reminderElapse = elapseMs;
  m_timerArmed.notify_all();
}

UINT CGuiManagement::GetReminderTimer(DWORD waitMs) const {
  std::unique_lock<std::mutex> guard(m_timerLock);
  // Returns at once when a timer is already armed; otherwise the lock is released while waiting. A
  // wait that runs out returns 0, and waitMs 0 merely looks.
  m_timerArmed.wait_for(guard, std::chrono::milliseconds(waitMs),
                        [&] { return m_reminderElapse != 0; });
  return m_reminderElapse;
}

bool CGuiManagement::RequestReminderTimer(UINT elapseMs) {
  HWND hwnd = GetSafeHwnd();
  // True means only that the request was queued; GetReminderTimer tells whether the timer was
  // really set.
  return hwnd != nullptr && PostMessageA(hwnd, kSetReminderTimer, elapseMs, 0) != FALSE;
}

bool CGuiManagement::PostBox(HWND owner, BOOL appCaption, const std::string& text, UINT type) {
  return m_boxes->Post(owner, appCaption, text, type);
}

bool CGuiManagement::BoxQueue::Post(HWND owner, BOOL appCaption, const std::string& text,
                                    UINT type) {
  // Held across both the push and the post, so that after a failed post the last box is still this
  // one and pop_back removes the right entry. Posting does not wait for the receiver, so the
  // window's thread cannot block it.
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
  // The box is moved out under the lock but shown by the caller without it, so workers can queue
  // more while one is open.
  box = std::move(boxes.front());
  boxes.pop_front();
  return true;
}

void CGuiManagement::BoxQueue::Close() {
  std::lock_guard<std::mutex> guard(lock);
  // From here on Post returns false; boxes still waiting are counted in the trace and dropped.
  window = nullptr;
  if (!boxes.empty()) {
    auto record = KR_TRACE_RECORD(2, "CGuiManagement::Stop");
    WriteTrace(&record, "%zu message box(es) not shown before the stop", boxes.size());
    boxes.clear();
  }
}

LRESULT CGuiManagement::OnClientUpdateNotification(WPARAM wParam, LPARAM lParam) {
  static constexpr const char* kMethod = "CGuiManagement::OnClientUpdateNotification";
  Trace(4, kMethod, "Entry");
  try {
    HWND parent = reinterpret_cast<HWND>(wParam);
    if (parent != nullptr && !IsWindow(parent)) parent = nullptr;
    // One answer throughout, even when another arrives meanwhile.
    const CUpdateInfo::Snapshot answer =
        m_updateInfo != nullptr ? m_updateInfo->GetSnapshot() : CUpdateInfo::Snapshot{};
    const CBranding& text = GetBranding();
    if (answer.IsNewerThan(KrSettings::GetProductVersion())) {
      // Only a dialog on the window's thread is published, since that is the one Stop has to close
      // from outside.
      const bool onOwnThread = GetCurrentThreadId() == GetWorkerThreadId();
      if (onOwnThread && m_stopping.load()) return 1;
      CUpdateReminderDlg dialog(nullptr);
      dialog.m_message = answer.description;
      // The check box is the inverse of the stored setting: alert 0 shows it ticked, and a ticked
      // box is stored as 0 below.
      dialog.m_dontShow = IsAlertEnabled(kAlertUpdateReminder) == 0;
      if (onOwnThread) dialog.PublishTo(&m_openDialog, &m_stopping);
      const INT_PTR result = dialog.DoModal();
      if (onOwnThread) {
        // Withdrawn as soon as the modal loop ends, so Stop does not post to a window that is
        // gone.
        m_openDialog.store(nullptr);
        // Closed by the engine's stop: the user said nothing.
        if (m_stopping.load()) return 1;
      }
      if (result == IDOK) OpenLink(nullptr, answer.downloadAddress);
      // Stored for every answer, not just OK, so declining the update with the box ticked also
      // silences the reminder.
      SetAlertEnabled(kAlertUpdateReminder, dialog.m_dontShow ? 0 : 1);
    } else if (lParam == 1) {
      KrMessageBoxText(parent, text.GetText("Main.txtApplicationName", "<appname>"),
                       text.GetText("UpdateReminder.txtNoUpdateAvailable", "No update available."),
                       MB_ICONINFORMATION | MB_OK);
    }
  } catch (...) {
    Trace(5, kMethod, "Ooops");
  }
  return 1;
}

bool CGuiManagement::IsFromThisProcess(UINT message) {
  platform::MessageSender sender;
  // A sender that cannot be determined is refused like one from another process.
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
  // One message empties the whole queue: if three boxes are queued before the first kShowBoxes is
  // handled, that one shows all three in order and the other two find nothing. While a box is open
  // its message loop may dispatch a further kShowBoxes, so a second box can appear over the first.
  BoxQueue::Box box;
  while (m_boxes->Take(box)) KrMessageBox(box.owner, box.appCaption, box.text, box.type);
}

LRESULT CGuiManagement::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The elapse is recorded only after SetTimer succeeds, so a refused or failed request leaves
    // the reported value alone. A new request replaces a running timer, because the id is the
    // same.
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
      // Each balloon shows once per start of its timer.
      if (wParam == kReminderTimerId) {
        // A window timer repeats until it is killed, so it ends here before the balloon is shown.
        KillTimer(GetSafeHwnd(), kReminderTimerId);
        NoteReminderTimer(0);
        ShowBalloon(GetBranding().GetText("GUIMgmt.SysTrayReminderBalloonTitle",
                                          "Forgotten that you can send messages to mobile phones?"),
                    GetBranding().GetText("GUIMgmt.SysTrayReminderBalloonText",
                                          "Click here to compose a new message..."),
                    kReminderBalloonTime);
      } else if (wParam == kUpdateBalloonTimerId) {
        KillTimer(GetSafeHwnd(), kUpdateBalloonTimerId);
        const std::string message =
            m_updateInfo != nullptr ? m_updateInfo->GetSnapshot().description : "";
        ShowBalloon(GetBranding().GetText("GUIMgmt.SysTrayUpdateBalloonTitle", "Update available"),
                    message + " " +
                        GetBranding().GetText("GUIMgmt.SysTrayUpdateBalloonAddedInfo",
                                              "Click here for download page."),
                    kUpdateBalloonTime);
      }
      break;
    case kInternalComMessage:
      Trace(4, "CGuiManagement::OnInternalCom", "Entry");
      return 0;
    case kClientUpdateMessage:
      return OnClientUpdateNotification(wParam, lParam);
    case kTrayIconMessage:
      OnTrayIcon(wParam);
      return 0;
    case kDownloadPageMessage:
      OpenDownloadPage();
      return 0;
    default:
      // A registered message number is known only at run time and cannot be a case label, hence
      // the test in the default branch.
      if (message == m_trayNotifyMessage && m_trayNotifyMessage != 0) {
        // Only a click on the update balloon leads anywhere: the reminder's invitation to compose
        // has nothing to open from here.
        if (lParam == NIN_BALLOONUSERCLICK && m_tray.uTimeout == kUpdateBalloonTime)
          PostMessageA(GetSafeHwnd(), kDownloadPageMessage, 0, 0);
        return 1;
      }
      break;
  }
  return CThreadWindow::WindowProc(message, wParam, lParam);
}
