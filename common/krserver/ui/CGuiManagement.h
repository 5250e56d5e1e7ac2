// The engine's GUI management window: a hidden thread window ("KrGUIManagementWindow", id 666)
// for what shows itself outside a dialog. It owns the notification-area icon (added and removed
// on message 1224 from any process), its two balloons (the usage reminder on timer 1002, a client
// update on timer 1001; a click on the update balloon opens the download page), and the answer of
// a client-update check (message 1152, the update reminder dialog). While it runs, a message box
// asked on a worker thread is handed to it and shown on its thread.
//
// Create, Stop and RequestReminderTimer run on the engine's main thread; the handlers on the
// window's own thread, except OnClientUpdateNotification, which the options object also calls on
// the main thread. PostBox runs on any thread of this process. The tray record lives on the
// window's thread only; the icon-shown flag is read from the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "common/krserver/base/CThreadWindow.h"
#include "platform/shell/notify_icon.h"

class CUpdateInfo;

class CGuiManagement : public CThreadWindow {
 public:
  static constexpr UINT kUpdateBalloonTimerId = 1001;
  static constexpr UINT kReminderTimerId = 1002;
  static constexpr UINT kInternalComMessage = 1124;
  static constexpr UINT kClientUpdateMessage = 1152;
  static constexpr UINT kDownloadPageMessage = 1153;
  static constexpr UINT kTrayIconMessage = 1224;
  static constexpr UINT kTrayIconId = 1;
  // Display times of the balloons; the last one shown tells which balloon a click belongs to.
  static constexpr UINT kReminderBalloonTime = 30000;
  static constexpr UINT kUpdateBalloonTime = 29000;
  // The private requests of the engine's own threads.
  static constexpr UINT kSetReminderTimer = WM_APP + 0x101;
  static constexpr UINT kShowBoxes = WM_APP + 0x102;

  CGuiManagement();
  ~CGuiManagement() override;

  // The answer of the last client-update check (the engine's process-wide record); without one
  // no update is ever offered. Set before Create.
  void SetUpdateInfo(CUpdateInfo* info) { m_updateInfo = info; }

  // Starts the thread and its window: S_OK, or E_FAIL when the window cannot be created.
  HRESULT Create();
  // Closes an update reminder open on the window's thread (as No, with nothing stored), removes
  // the icon, then ends the thread.
  bool Stop() override;
  bool IsTrayIconShown() const { return m_trayIconShown.load(); }
  // The elapse of the armed reminder timer, 0 when none is armed; waits up to waitMs for one to
  // be armed (the request is served on the window's thread).
  UINT GetReminderTimer(DWORD waitMs = 0) const;

  // Asks the window's thread to set its reminder timer (a timer can only be set by the thread
  // that owns the window). False when the window is not running.
  bool RequestReminderTimer(UINT elapseMs);
  // Hands a message box to the window's thread; false when the window is not running.
  bool PostBox(HWND owner, BOOL appCaption, const std::string& text, UINT type);

  // Offers a newer client with the update reminder, or says that there is none when the user
  // asked (lParam 1) over the window in wParam. Always 1.
  LRESULT OnClientUpdateNotification(WPARAM wParam, LPARAM lParam);

 protected:
  bool InitializeThread() override;
  void UnInitializeThread() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Boxes waiting for the window's thread. Shared with the forwarder that workers call, so a
  // worker holding the forwarder never reaches a destroyed window object.
  struct BoxQueue {
    struct Box {
      HWND owner;
      BOOL appCaption;
      std::string text;
      UINT type;
    };
    std::mutex lock;
    std::deque<Box> boxes;
    HWND window = nullptr;  // null while the window is not running

    bool Post(HWND owner, BOOL appCaption, const std::string& text, UINT type);
    bool Take(Box& box);
    void Close();
  };
  void ShowPendingBoxes();
  // True for a message posted by a thread of this process; other senders are refused and traced.
  static bool IsFromThisProcess(UINT message);

  void SetUpTray();
  void OnTrayIcon(WPARAM wParam);
  void ShowBalloon(const std::string& title, const std::string& text, UINT time);
  void RemoveTrayIcon();
  void OpenDownloadPage();

  CUpdateInfo* m_updateInfo = nullptr;
  std::atomic<bool> m_trayIconShown{false};
  NOTIFYICONDATAA m_tray{};  // the window's thread only
  HICON m_icon = nullptr;
  UINT m_trayNotifyMessage = 0;
  // Set while stopping; the update reminder open on the window's thread, if any.
  std::atomic<bool> m_stopping{false};
  std::atomic<HWND> m_openDialog{nullptr};

  mutable std::mutex m_timerLock;
  mutable std::condition_variable m_timerArmed;
  UINT m_reminderElapse = 0;  // guarded by m_timerLock
  void NoteReminderTimer(UINT elapseMs);
  std::shared_ptr<BoxQueue> m_boxes = std::make_shared<BoxQueue>();
};
