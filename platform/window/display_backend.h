// Where a display back end plugs into the window manager. Headless, no back end is installed and
// every hook is a no-op. The hooks are called on the thread that made the change, never under the
// window manager's locks, so a back end may call any window function from them.
#pragma once

#include <functional>
#include <vector>

#include "platform/window/window_types.h"

namespace platform::wm {

struct DisplayBackend {
  // A top-level window (or owned popup) changed in a way the display shows: shown or hidden,
  // moved or sized, its text, enabled state, styles, owner or z-order. The back end reads the
  // window's current state and brings its picture of it up to date.
  void (*window_changed)(HWND window) = nullptr;
  // A top-level window is gone (called after its WM_NCDESTROY).
  void (*window_destroyed)(HWND window) = nullptr;
  // A window was painted (after WM_PAINT, or a window DC released); `rect` in its client
  // coordinates.
  void (*painted)(HWND window, const RECT& rect) = nullptr;
  // The calling thread is about to wait for messages: its loop finished a turn.
  void (*loop_turn)() = nullptr;
  // A top-level or message-only window was created (the process connects to its display then).
  void (*window_created)(HWND window) = nullptr;
  // The calling thread's capture changed (null: released); the display grabs the pointer for it.
  void (*capture_changed)(HWND capture) = nullptr;
  // True when windows shown now appear on a screen (the back end connects first if it has not
  // tried yet); a person may then answer what would otherwise be answered by default.
  bool (*shows_windows)() = nullptr;
};

// True when a display back end is installed and shows windows (headless: false).
bool DisplayShowsWindows();

// A window's menu bar as the display shows it above the client area (installed by the menus):
// its height (0: none), its drawing, and a press on it (x in the bar) running the menu loop.
struct MenuBarPainter {
  int (*height)(HWND window) = nullptr;
  void (*draw)(HDC hdc, HWND window, const RECT& bar) = nullptr;
  void (*press)(HWND window, int x) = nullptr;
};
void SetMenuBarPainter(const MenuBarPainter* painter);
const MenuBarPainter* CurrentMenuBarPainter();

// This process's top-level and message-only windows.
std::vector<HWND> ProcessWindows();

// Installs the back end (null: headless). Installed once, before or after windows exist.
void SetDisplayBackend(const DisplayBackend* backend);
const DisplayBackend* CurrentDisplayBackend();

// Runs `task` on the thread that owns `window` the next time it reads its queue (GetMessage,
// PeekMessage, MsgWaitForMultipleObjects and modal loops wake for it). False when the window has
// no live owning thread in this process.
bool RunOnWindowThread(HWND window, std::function<void()> task);

// The display's id of the window that shows a top-level window, published with the window so an
// owned window of another process can name it (0: none).
void SetDisplayId(HWND window, std::uint32_t id);
// The display id of a window of this process or, through the broker, of another (0: none).
std::uint32_t DisplayIdOf(HWND window);

// The screen the display reports; headless keeps the fixed 1024x768 with no task bar.
void SetScreenArea(SIZE screen, RECT work_area);
SIZE ScreenSize();
RECT WorkArea();

}  // namespace platform::wm
