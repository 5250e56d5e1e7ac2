// The engine's GUI management window: a hidden thread window ("KrGUIManagementWindow", id 666)
// that shows what worker threads may not show themselves. While it runs, a message box asked on a
// worker thread is handed to it and shown on its thread. It shows the usage reminder when its
// timer 1002 fires and the answer of a client-update check when message 1152 arrives. Its tray
// icon is never shown in this build.
//
// Create, Stop and RequestReminderTimer run on the engine's main thread; the handlers on the
// window's own thread; PostBox on any thread of this process.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "common/krserver/base/CThreadWindow.h"

class CGuiManagement : public CThreadWindow {
 public:
  static constexpr UINT kReminderTimerId = 1002;
  static constexpr UINT kClientUpdateMessage = 1152;
  // The private requests of the engine's own threads.
  static constexpr UINT kSetReminderTimer = WM_APP + 0x101;
  static constexpr UINT kShowBoxes = WM_APP + 0x102;

  CGuiManagement();
  ~CGuiManagement() override;

  // Starts the thread and its window: S_OK, or E_FAIL when the window cannot be created.
  HRESULT Create();
  // Stops the thread (the tray icon would go first if it were shown).
  bool Stop() override;
  bool IsTrayIconShown() const { return m_trayIconShown; }
  // The tray icon is never shown in this build; tests of the paths that depend on it say it is.
  void SetTrayIconShownForTests(bool shown) { m_trayIconShown = shown; }
  // The elapse of the armed reminder timer, 0 when none is armed; waits up to waitMs for one to
  // be armed (the request is served on the window's thread).
  UINT GetReminderTimer(DWORD waitMs = 0) const;

  // Asks the window's thread to set its reminder timer (a timer can only be set by the thread
  // that owns the window). False when the window is not running.
  bool RequestReminderTimer(UINT elapseMs);
  // Hands a message box to the window's thread; false when the window is not running.
  bool PostBox(HWND owner, BOOL appCaption, const std::string& text, UINT type);

  // Shows the answer of the last client-update check over the window (message 1152; also called
  // directly by the options object).
  void OnClientUpdateNotification(HWND window, int flag);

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

  bool m_trayIconShown = false;
  mutable std::mutex m_timerLock;
  mutable std::condition_variable m_timerArmed;
  UINT m_reminderElapse = 0;  // guarded by m_timerLock
  void NoteReminderTimer(UINT elapseMs);
  std::shared_ptr<BoxQueue> m_boxes = std::make_shared<BoxQueue>();
};
