// Internal state of the X11 back end of the window layer (xcb, cairo-xcb and xkbcommon), shared
// by its source files.
//
// Threads: window changes and painting arrive on the threads that own the windows; one event
// thread reads X and hands each event to the owning thread as a task (platform::wm::
// RunOnWindowThread), where the window layer turns it into messages. State below is guarded by
// Display::mu, which is never held while a window function runs.
#pragma once

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/gdi/window_surface.h"
#include "platform/window/display_backend.h"
#include "platform/window/window.h"

namespace platform::display::detail {

// X refuses windows of size 0 and sizes beyond 16 bits.
constexpr int kMaxExtent = 32767;

struct XWin {
  HWND hwnd = nullptr;
  xcb_window_t id = 0;
  DWORD thread = 0;
  bool override_redirect = false;
  bool mapped = false;
  // Shown by the program but not mapped yet: it is mapped at its thread's next loop turn, with
  // the picture its first paint made, so it never appears blank.
  bool map_pending = false;
  std::uint64_t shown = 0;  // when it was shown: windows shown together map in that order
  RECT rect{};              // the X window's geometry as last sent or reported (screen coordinates)
  std::string title;
  DWORD style = 0;
  DWORD ex_style = 0;
  xcb_window_t transient_for = 0;
  std::vector<xcb_atom_t> states;  // the _NET_WM_STATE we asked for
  bool iconic = false;             // minimised through the window manager
  SIZE min_track{0, 0};            // the sizing limits last asked of the window
  SIZE max_track{0, 0};
  bool dirty = false;
  bool presenting = false;  // composed by its thread now
  RECT dirty_rect{};
  WindowImage image;  // the last picture presented
  cairo_surface_t* surface = nullptr;
  HCURSOR cursor = nullptr;  // the cursor the X window shows
  HICON icon = nullptr;      // the icon given to the window manager
  int bar = 0;               // the menu bar's height above the client area (0: none)
};

enum AtomId {
  kWmProtocols,
  kWmDeleteWindow,
  kWmTakeFocus,
  kWmTransientFor,
  kNetWmName,
  kUtf8String,
  kNetWmWindowType,
  kNetWmWindowTypeDialog,
  kNetWmWindowTypeNormal,
  kNetWmWindowTypePopupMenu,
  kNetWmWindowTypeDropdownMenu,
  kNetWmWindowTypeTooltip,
  kNetWmState,
  kNetWmStateModal,
  kNetWmStateAbove,
  kMotifWmHints,
  kNetSupportingWmCheck,
  kNetWorkarea,
  kNetWmIcon,
  kNetWmStateMaximizedVert,
  kNetWmStateMaximizedHorz,
  kWmState,
  kWmChangeState,
  kNetSystemTrayOpcode,
  kManager,
  kXembed,
  kXembedInfo,
  kAtomCount
};

struct Display {
  std::mutex mu;
  bool tried = false;  // a connection was attempted
  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_visualtype_t* visual = nullptr;
  xcb_atom_t atoms[kAtomCount] = {};
  bool window_manager = false;
  xcb_window_t focused = 0;        // the window of ours the last focus event gave the keyboard
  bool keyboard_grabbed = false;   // for an open popup (menu, dropped list)
  HWND capture_waiting = nullptr;  // a capture taken before its window was mapped
  std::unordered_map<HWND, XWin> windows;
  std::unordered_map<xcb_window_t, HWND> by_id;
  std::thread events;
  // Core-font cursors by the stock cursor they stand for.
  xcb_font_t cursor_font = 0;
  std::map<std::uint16_t, xcb_cursor_t> cursors;
  // Keyboard (event thread only, after connecting).
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* key_state = nullptr;
  std::int32_t keyboard = -1;
  std::uint8_t xkb_event_base = 0;
  int screen_number = 0;
  // The notification-area icons of this process docked with the system tray.
  struct TrayWin {
    HWND window = nullptr;
    unsigned id = 0;
    unsigned callback = 0;
    std::vector<std::uint8_t> rgba;
    std::string tip;
    bool hidden = false;
    xcb_window_t xid = 0;  // 0: headless
    std::uint32_t last_left_press = 0;
    bool pressed_twice = false;
  };
  std::vector<TrayWin> tray;
  bool tray_watching = false;
  bool tray_logged = false;
  xcb_atom_t tray_selection = 0;
  xcb_window_t tray_manager = 0;
  xcb_window_t tip = 0;  // the tool tip shown for a tray icon
  cairo_surface_t* tip_picture = nullptr;
  xcb_window_t balloon = 0;
  cairo_surface_t* balloon_picture = nullptr;
  HWND balloon_window = nullptr;
  unsigned balloon_id = 0;
  unsigned balloon_generation = 0;
};

Display& D();

inline std::atomic<bool> g_connected{false};
inline std::atomic<bool> g_tried{false};
inline std::atomic<bool> g_lost{false};
inline std::mutex g_lost_mu;
// What waits for the connection's loss; like the display, it outlives the process's static
// destructors, which may run while the event thread still answers a loss.
std::vector<std::function<void()>>& LossWaiters();
inline std::atomic<std::uint64_t> g_presents{0};
inline std::atomic<std::uint64_t> g_shows{0};

// ---- Connection and events (x11_connection.cpp) ----

bool Connect();
// Runs `task` on the thread that owns the window.
void RunOn(HWND hwnd, std::function<void()> task);
// The back end the window layer calls (x11_windows.cpp).
extern const wm::DisplayBackend kBackend;

// ---- What the window manager is told (x11_window_hints.cpp) ----

void SetProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                 std::uint8_t format, const void* data, std::uint32_t count);
bool Empty(const RECT& r);
RECT Union(const RECT& a, const RECT& b);

// The state of a window the display shows, read without the display's lock.
struct Snapshot {
  bool exists = false;
  bool visible = false;
  bool enabled = true;
  RECT rect{};
  std::string title;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND owner = nullptr;
  bool owner_enabled = true;
  xcb_window_t owner_id = 0;  // the owner's X window, also for an owner in another process
  DWORD thread = 0;
  HICON icon = nullptr;  // the class icon
  SIZE min_track{0, 0};  // WM_GETMINMAXINFO's limits for a sizable window (0: none)
  SIZE max_track{0, 0};
  int bar = 0;  // the menu bar's height (0: none)
  std::string class_name;
};

Snapshot Read(HWND hwnd);
// An icon as _NET_WM_ICON holds it: width, height, then ARGB rows (empty when unreadable).
std::vector<std::uint32_t> IconCardinals(HICON icon);
bool IsOverrideRedirect(const Snapshot& s);
void ApplyHintsLocked(XWin& w, const Snapshot& s);

// ---- Painting (x11_painting.cpp) ----

// Copies `rect` of the window's last picture to X (under D().mu).
void PresentLocked(XWin& w, RECT rect);
// Composes and presents the calling thread's windows painted since its last loop turn.
void LoopTurn();
// Marks a window's top-level as painted in `rect` (client coordinates of `hwnd`).
void Painted(HWND hwnd, const RECT& rect);
void HandleExpose(const xcb_expose_event_t* e);

// ---- Window mapping and placement (x11_windows.cpp) ----

void Sync(HWND hwnd);
void MapLocked(XWin& w, bool enabled);
void GrabLocked(XWin& w);
void SetFocusLocked(xcb_window_t id);

// ---- Input and focus (x11_input.cpp, x11_keyboard.cpp) ----

void LoadKeymap();
bool SetUpKeyboard(Display& d);

struct KeyEvent {
  std::vector<int> keys;  // virtual keys, in order (AltGr is Ctrl and Alt)
  int character = 0;
};

KeyEvent TranslateKey(xcb_keycode_t code, std::uint16_t state);

// A click on a disabled window goes to its enabled owned popup, as on Windows.
void ActivateOwnedPopup(HWND owner);

struct Target {
  HWND hwnd = nullptr;
  RECT rect{};
  bool enabled = true;
  int bar = 0;
};

Target Lookup(xcb_window_t id);
void HandleButton(const xcb_button_press_event_t* e, bool down);
void HandleMotion(const xcb_motion_notify_event_t* e);
void HandleLeave(const xcb_leave_notify_event_t* e);
void HandleKey(const xcb_key_press_event_t* e, bool down);
void HandleFocusIn(const xcb_focus_in_event_t* e);
void HandleFocusOut(const xcb_focus_out_event_t* e);

// ---- Requests of the window manager (x11_window_manager_events.cpp) ----

void HandleConfigure(const xcb_configure_notify_event_t* e, bool synthetic);
void HandleProperty(const xcb_property_notify_event_t* e);
void HandleClientMessage(const xcb_client_message_event_t* e);

// ---- The system tray (x11_tray.cpp, x11_tray_popups.cpp) ----

constexpr int kTraySize = 16;

// Only a process whose windows go to the display (Install) shows its icons there.
bool TrayOnDisplay();

Display::TrayWin* FindTrayLocked(HWND window, unsigned id);
// Exposures and clicks of the tray's windows; false when the window is none of them.
bool HandleTrayEvent(std::uint8_t type, xcb_generic_event_t* event);
void HideTipLocked();
// A tip or balloon picture: an optional bold title, then the text, on the tool-tip colour with a
// black frame.
cairo_surface_t* TextPicture(const std::string& title, const std::string& text, double width);
// A small override-redirect window showing `picture` at (x, y), kept on the screen.
xcb_window_t ShowPopupLocked(cairo_surface_t* picture, int x, int y, std::uint32_t events);
void CloseBalloonLocked();
// Copies a picture to an X window whole.
void ShowPictureLocked(xcb_window_t xid, cairo_surface_t* picture);

}  // namespace platform::display::detail
