// The real display: each visible top-level window (and each owned popup) of the process as one X11
// window, its children composed into it exactly as a PNG render composes them, and X input as
// window messages on the thread that owns the window.
//
// KR_DISPLAY=x11 or headless chooses; unset, the display is used when DISPLAY is set. The process
// connects when it first shows a top-level window; a display that cannot be opened costs one line
// on stderr and the process runs headless. When the X server goes away the process's windows get
// WM_ENDSESSION and their threads WM_QUIT, and the window layer is headless again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/window_types.h"

namespace platform::display {

// Installs the back end when the environment chooses a display (at most once per process; the
// window surfaces call it). Nothing connects until a window is shown.
void Install();

// True while the process is connected to an X server.
bool Connected();

// True once the process's X server went away (its windows were told the session ended): a
// program whose loop takes no WM_QUIT asks this to end as well.
bool Lost();
// Calls `then` (on the display's own thread) when the X server goes away, after the windows'
// threads were told; a thread that owns no window learns it this way. At once when already lost.
void WhenLost(std::function<void()> then);

// The X window that shows a top-level window of this process (0: none).
std::uint32_t XWindowOf(HWND hwnd);

// Counts the pictures presented to X so far (each loop turn that presented anything adds one).
std::uint64_t PresentCount();

// True when everything painted into the window has been presented to X (nothing waits for its
// thread's next loop turn).
bool UpToDate(HWND hwnd);

// ---- Notification-area icons as X system-tray icons ----
//
// Each icon this process added is docked with the tray manager that owns _NET_SYSTEM_TRAY_S<n>
// (the X system-tray protocol): a small window drawn from the icon's pixels, its tip shown as a
// tool tip while the pointer rests on it, its clicks posted as the icon's callback message
// (wParam the id, lParam WM_LBUTTONDOWN/UP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN/UP). Without a
// manager the icon stays headless (logged once); a manager that appears later (MANAGER on the
// root) gets the icons then, and when it goes they are headless again until the next one.

struct TrayIconView {
  HWND window = nullptr;
  unsigned id = 0;
  unsigned callback_message = 0;
  std::vector<std::uint8_t> rgba;  // 16 x 16, straight RGBA (empty: no picture)
  std::string tip;                 // windows-1252
  bool hidden = false;
};
// Adds or updates an icon of this process (nothing without a display).
void SyncTrayIcon(const TrayIconView& icon);
void RemoveTrayIcon(HWND window, unsigned id);
// A balloon near the icon (or at the work area's bottom right) for `timeout_ms`; a click on it
// posts the icon's callback message with NIN_BALLOONUSERCLICK and closes it.
void ShowTrayBalloon(HWND window, unsigned id, const std::string& title, const std::string& text,
                     unsigned timeout_ms);
// The X window of a docked icon (0: headless) and of the balloon shown (0: none).
std::uint32_t TrayIconXWindow(HWND window, unsigned id);
std::uint32_t TrayBalloonXWindow();

}  // namespace platform::display
