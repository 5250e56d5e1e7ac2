// The X11 back end of the window layer over xcb, cairo-xcb and xkbcommon.
//
// Threads: window changes and painting arrive on the threads that own the windows; one event
// thread reads X and hands each event to the owning thread as a task (platform::wm::
// RunOnWindowThread), where the window layer turns it into messages. State below is guarded by
// Display::mu, which is never held while a window function runs.
#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>
// xcb's XKB header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/display/display.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/window_surface.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/display_backend.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::display {
namespace {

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
constexpr const char* kAtomNames[kAtomCount] = {"WM_PROTOCOLS",
                                                "WM_DELETE_WINDOW",
                                                "WM_TAKE_FOCUS",
                                                "WM_TRANSIENT_FOR",
                                                "_NET_WM_NAME",
                                                "UTF8_STRING",
                                                "_NET_WM_WINDOW_TYPE",
                                                "_NET_WM_WINDOW_TYPE_DIALOG",
                                                "_NET_WM_WINDOW_TYPE_NORMAL",
                                                "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                                "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                                                "_NET_WM_WINDOW_TYPE_TOOLTIP",
                                                "_NET_WM_STATE",
                                                "_NET_WM_STATE_MODAL",
                                                "_NET_WM_STATE_ABOVE",
                                                "_MOTIF_WM_HINTS",
                                                "_NET_SUPPORTING_WM_CHECK",
                                                "_NET_WORKAREA",
                                                "_NET_WM_ICON",
                                                "_NET_WM_STATE_MAXIMIZED_VERT",
                                                "_NET_WM_STATE_MAXIMIZED_HORZ",
                                                "WM_STATE",
                                                "WM_CHANGE_STATE",
                                                "_NET_SYSTEM_TRAY_OPCODE",
                                                "MANAGER",
                                                "_XEMBED",
                                                "_XEMBED_INFO"};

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

Display& D() {
  static auto* display = new Display;  // lives as long as the event thread may
  return *display;
}

std::atomic<bool> g_connected{false};
std::atomic<bool> g_tried{false};
std::atomic<bool> g_lost{false};
std::mutex g_lost_mu;
// What waits for the connection's loss; like the display, it outlives the process's static
// destructors, which may run while the event thread still answers a loss.
std::vector<std::function<void()>>& LossWaiters() {
  static auto* when = new std::vector<std::function<void()>>;
  return *when;
}
std::atomic<std::uint64_t> g_presents{0};
std::atomic<std::uint64_t> g_shows{0};

// ---- Helpers -------------------------------------------------------------------------------

xcb_visualtype_t* FindVisual(xcb_screen_t* screen) {
  for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth))
    for (auto v = xcb_depth_visuals_iterator(depth.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual) return v.data;
  return nullptr;
}

void SetProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                 std::uint8_t format, const void* data, std::uint32_t count) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format, count, data);
}

RECT Clamped(RECT r) {
  const int width = std::clamp<int>(r.right - r.left, 0, kMaxExtent);
  const int height = std::clamp<int>(r.bottom - r.top, 0, kMaxExtent);
  r.left = std::clamp<int>(r.left, -kMaxExtent, kMaxExtent);
  r.top = std::clamp<int>(r.top, -kMaxExtent, kMaxExtent);
  return RECT{r.left, r.top, r.left + width, r.top + height};
}

bool Empty(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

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

Snapshot Read(HWND hwnd) {
  Snapshot s;
  if (!IsWindow(hwnd)) return s;
  s.exists = true;
  s.style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  s.ex_style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
  s.visible = (s.style & WS_VISIBLE) != 0 && !(s.style & WS_MINIMIZE);
  s.enabled = !(s.style & WS_DISABLED);
  GetWindowRect(hwnd, &s.rect);
  char text[512] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  s.title = text;
  char class_name[256] = {};
  GetClassNameA(hwnd, class_name, sizeof class_name);
  s.class_name = class_name;
  s.owner = GetWindow(hwnd, GW_OWNER);
  if (s.owner) {
    s.owner_enabled = IsWindowEnabled(s.owner) || !IsWindow(s.owner);
    s.owner_id = wm::DisplayIdOf(s.owner);
  }
  s.thread = GetWindowThreadProcessId(hwnd, nullptr);
  s.icon = reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICON));
  if (const auto* painter = wm::CurrentMenuBarPainter(); painter && painter->height)
    s.bar = std::max(0, painter->height(hwnd));
  // The limits the window gives the user's sizing (asked on its own thread only).
  if ((s.style & WS_THICKFRAME) && s.thread == GetCurrentThreadId()) {
    const SIZE screen = wm::ScreenSize();
    MINMAXINFO info{};
    info.ptMaxSize = {screen.cx, screen.cy};
    info.ptMinTrackSize = {GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
    info.ptMaxTrackSize = {kMaxExtent, kMaxExtent};
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    s.min_track = {std::clamp<LONG>(info.ptMinTrackSize.x, 1, kMaxExtent),
                   std::clamp<LONG>(info.ptMinTrackSize.y, 1, kMaxExtent)};
    s.max_track = {std::clamp<LONG>(info.ptMaxTrackSize.x, s.min_track.cx, kMaxExtent),
                   std::clamp<LONG>(info.ptMaxTrackSize.y, s.min_track.cy, kMaxExtent)};
  }
  return s;
}

// An icon as _NET_WM_ICON holds it: width, height, then ARGB rows (empty when unreadable).
std::vector<std::uint32_t> IconCardinals(HICON icon) {
  std::vector<std::uint32_t> out;
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return out;
  BITMAP bm{};
  if (info.hbmColor && GetObjectA(info.hbmColor, sizeof bm, &bm) && bm.bmWidth > 0 &&
      bm.bmHeight != 0) {
    const int width = bm.bmWidth, height = std::abs(bm.bmHeight);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * height);
    HDC dc = CreateCompatibleDC(nullptr);
    if (GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(height), pixels.data(), &bi,
                  DIB_RGB_COLORS) == height) {
      out.push_back(static_cast<std::uint32_t>(width));
      out.push_back(static_cast<std::uint32_t>(height));
      out.insert(out.end(), pixels.begin(), pixels.end());
    }
    DeleteDC(dc);
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return out;
}

bool IsOverrideRedirect(const Snapshot& s) {
  return (s.style & WS_POPUP) && (s.style & WS_CAPTION) != WS_CAPTION;
}

// ---- Presenting ------------------------------------------------------------------------------

// Copies `rect` of the window's last picture to X (under D().mu).
void PresentLocked(XWin& w, RECT rect) {
  Display& d = D();
  if (!d.conn || !w.mapped || w.image.width <= 0 || w.image.height <= 0) return;
  rect.left = std::max<LONG>(rect.left, 0);
  rect.top = std::max<LONG>(rect.top, 0);
  rect.right = std::min<LONG>(rect.right, w.image.width);
  rect.bottom = std::min<LONG>(rect.bottom, w.image.height);
  if (Empty(rect)) return;
  if (!w.surface) {
    w.surface = cairo_xcb_surface_create(d.conn, w.id, d.visual, w.image.width, w.image.height);
  } else {
    cairo_xcb_surface_set_size(w.surface, w.image.width, w.image.height);
  }
  cairo_surface_t* source = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(w.image.pixels.data()), CAIRO_FORMAT_RGB24, w.image.width,
      w.image.height, w.image.width * 4);
  cairo_t* cr = cairo_create(w.surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(w.surface);
  cairo_surface_destroy(source);
  xcb_flush(d.conn);
}

void Sync(HWND hwnd);

// The window's picture with its menu bar drawn above it, as decorated renders draw the bar.
bool AddMenuBar(HWND hwnd, int bar, WindowImage* image) {
  const auto* painter = wm::CurrentMenuBarPainter();
  if (!painter || !painter->draw || image->width <= 0) return true;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, image->width, bar);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT area{0, 0, image->width, bar};
  painter->draw(dc, hwnd, area);
  SelectObject(dc, old);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = image->width;
  bi.bmiHeader.biHeight = -bar;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> rows(static_cast<size_t>(image->width) * bar);
  const bool ok =
      GetDIBits(dc, bitmap, 0, static_cast<UINT>(bar), rows.data(), &bi, DIB_RGB_COLORS) == bar;
  DeleteObject(bitmap);
  DeleteDC(dc);
  if (!ok) return false;
  image->pixels.insert(image->pixels.begin(), rows.begin(), rows.end());
  image->height += bar;
  return true;
}

void GrabLocked(XWin& w);
void SetFocusLocked(xcb_window_t id);

// Maps a window shown since the last loop turn (under D().mu); its picture follows at once.
// Without a window manager nobody else gives a newly shown window the keyboard: an enabled
// window takes it.
void MapLocked(XWin& w, bool enabled) {
  Display& d = D();
  w.map_pending = false;
  if (!d.conn) return;
  xcb_map_window(d.conn, w.id);
  if (w.override_redirect) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(d.conn, w.id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  }
  w.mapped = true;
  if (!w.override_redirect && !d.window_manager && enabled) SetFocusLocked(w.id);
  if (d.capture_waiting == w.hwnd) {
    d.capture_waiting = nullptr;
    GrabLocked(w);
  }
}

// Composes and presents the calling thread's windows painted since its last loop turn.
void LoopTurn() {
  if (!g_connected) return;
  Display& d = D();
  const DWORD me = GetCurrentThreadId();
  struct Due {
    HWND hwnd;
    RECT rect;
    std::uint64_t shown;
  };
  std::vector<Due> due;
  {
    std::lock_guard lock(d.mu);
    for (auto& [hwnd, w] : d.windows)
      if (w.thread == me && w.dirty && (w.mapped || w.map_pending)) {
        due.push_back(Due{hwnd, w.dirty_rect, w.map_pending ? w.shown : 0});
        w.dirty = false;
        w.presenting = true;
        w.dirty_rect = {};
      }
  }
  if (due.empty()) return;
  // The last shown maps last: it is on top and, without a window manager, has the keyboard.
  std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.shown < b.shown; });
  bool presented = false;
  for (auto& [hwnd, rect, shown] : due) {
    const bool enabled = IsWindowEnabled(hwnd);
    WindowImage image;
    bool composed = ComposeWindowImage(hwnd, &image);
    int bar = 0;
    {
      std::lock_guard lock(d.mu);
      auto it = d.windows.find(hwnd);
      if (it != d.windows.end()) bar = it->second.bar;
    }
    const auto* painter = wm::CurrentMenuBarPainter();
    const int now = painter && painter->height ? std::max(0, painter->height(hwnd)) : 0;
    if (now != bar) {  // a menu set or taken since: the X window grows or shrinks first
      Sync(hwnd);
      bar = now;
    }
    if (composed && bar > 0) composed = AddMenuBar(hwnd, bar, &image);
    std::lock_guard lock(d.mu);
    auto it = d.windows.find(hwnd);
    if (it == d.windows.end()) continue;
    XWin& w = it->second;
    w.presenting = false;
    if (w.map_pending) MapLocked(w, enabled);  // with its first picture, never blank
    if (!composed) continue;
    if (w.image.width != image.width || w.image.height != image.height)
      rect = RECT{0, 0, image.width, image.height};
    w.image = std::move(image);
    PresentLocked(w, rect);
    presented = true;
  }
  if (presented) g_presents.fetch_add(1);
}

// Marks a window's top-level as painted in `rect` (client coordinates of `hwnd`).
void Painted(HWND hwnd, const RECT& rect) {
  if (!g_connected) return;
  HWND top = GetAncestor(hwnd, GA_ROOT);
  if (!top) return;
  RECT r = rect;
  if (top != hwnd) {
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(hwnd, top, corners, 2);
    r = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  }
  Display& d = D();
  std::lock_guard lock(d.mu);
  auto it = d.windows.find(top);
  if (it == d.windows.end()) return;
  r.top += it->second.bar;
  r.bottom += it->second.bar;
  it->second.dirty = true;
  it->second.dirty_rect = Union(it->second.dirty_rect, r);
}

// ---- Windows ---------------------------------------------------------------------------------

bool Connect();

void SetFocusLocked(xcb_window_t id) {
  xcb_set_input_focus(D().conn, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
}

// What a popup of ours is, for a compositing manager (it places no override-redirect window).
AtomId PopupType(const std::string& class_name) {
  if (class_name == "ComboLBox") return kNetWmWindowTypeDropdownMenu;
  if (class_name == "tooltips_class32") return kNetWmWindowTypeTooltip;
  return kNetWmWindowTypePopupMenu;  // menus, and any other captionless popup
}

// Where a window about to appear goes so that all of it, the menu bar above its client area
// included, is on the work area; a window larger than the work area keeps its top left corner
// there.
RECT OnScreen(RECT r) {
  const RECT work = wm::WorkArea();
  const LONG width = r.right - r.left, height = r.bottom - r.top;
  const LONG left = std::max(work.left, std::min(r.left, work.right - width));
  const LONG top = std::max(work.top, std::min(r.top, work.bottom - height));
  return RECT{left, top, left + width, top + height};
}

void ApplyHintsLocked(XWin& w, const Snapshot& s) {
  Display& d = D();
  xcb_connection_t* c = d.conn;
  const std::string utf8 = Cp1252ToUtf8(s.title);
  if (utf8 != w.title || !w.id) {
    SetProperty(c, w.id, d.atoms[kNetWmName], d.atoms[kUtf8String], 8, utf8.data(),
                static_cast<std::uint32_t>(utf8.size()));
    SetProperty(c, w.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, utf8.data(),
                static_cast<std::uint32_t>(utf8.size()));
    w.title = utf8;
  }
  w.style = s.style;
  w.ex_style = s.ex_style;
  const xcb_window_t transient = s.owner_id;
  if (transient != w.transient_for) {
    if (transient)
      SetProperty(c, w.id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, &transient, 1);
    else
      xcb_delete_property(c, w.id, XCB_ATOM_WM_TRANSIENT_FOR);
    w.transient_for = transient;
  }
  constexpr DWORD kModalFrame = 0x80;  // DS_MODALFRAME
  const bool dialog = s.owner != nullptr || (s.style & kModalFrame);
  xcb_atom_t type = d.atoms[dialog ? kNetWmWindowTypeDialog : kNetWmWindowTypeNormal];
  if (w.override_redirect) type = d.atoms[PopupType(s.class_name)];
  SetProperty(c, w.id, d.atoms[kNetWmWindowType], XCB_ATOM_ATOM, 32, &type, 1);
  // Modal while its owner is disabled.
  const bool owner_disabled = s.owner && !s.owner_enabled;
  std::vector<xcb_atom_t> states;
  if (owner_disabled) states.push_back(d.atoms[kNetWmStateModal]);
  if (s.ex_style & WS_EX_TOPMOST) states.push_back(d.atoms[kNetWmStateAbove]);
  if (s.style & WS_MAXIMIZE) {
    states.push_back(d.atoms[kNetWmStateMaximizedVert]);
    states.push_back(d.atoms[kNetWmStateMaximizedHorz]);
  }
  if (!w.mapped || !d.window_manager) {
    if (states != w.states)
      SetProperty(c, w.id, d.atoms[kNetWmState], XCB_ATOM_ATOM, 32, states.data(),
                  static_cast<std::uint32_t>(states.size()));
  } else {
    // A mapped window's state belongs to the window manager: ask it for each change.
    auto has = [](const std::vector<xcb_atom_t>& list, xcb_atom_t a) {
      return std::find(list.begin(), list.end(), a) != list.end();
    };
    for (int id :
         {kNetWmStateModal, kNetWmStateAbove, kNetWmStateMaximizedVert, kNetWmStateMaximizedHorz}) {
      const xcb_atom_t a = d.atoms[id];
      if (has(states, a) == has(w.states, a)) continue;
      xcb_client_message_event_t e{};
      e.response_type = XCB_CLIENT_MESSAGE;
      e.format = 32;
      e.window = w.id;
      e.type = d.atoms[kNetWmState];
      e.data.data32[0] = has(states, a) ? 1 : 0;  // add or remove
      e.data.data32[1] = a;
      e.data.data32[3] = 1;  // from a normal application
      xcb_send_event(c, 0, d.screen->root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&e));
    }
  }
  w.states = states;
  // Without a system menu there is no close button (the close request still arrives).
  constexpr std::uint32_t kFunctions = 1u << 0, kDecorations = 1u << 1;
  constexpr std::uint32_t kFuncResize = 1u << 1, kFuncMove = 1u << 2, kFuncMinimize = 1u << 3,
                          kFuncMaximize = 1u << 4, kFuncClose = 1u << 5;
  std::uint32_t functions = kFuncMove;
  if (s.style & WS_THICKFRAME) functions |= kFuncResize;
  if (s.style & WS_MINIMIZEBOX) functions |= kFuncMinimize;
  if (s.style & WS_MAXIMIZEBOX) functions |= kFuncMaximize;
  if (s.style & WS_SYSMENU) functions |= kFuncClose;
  const std::uint32_t motif[5] = {kFunctions | kDecorations, functions, 1u /* all decorations */, 0,
                                  0};
  SetProperty(c, w.id, d.atoms[kMotifWmHints], d.atoms[kMotifWmHints], 32, motif, 5);
  // WM_NORMAL_HINTS: the program chose the position and the size.
  std::uint32_t hints[18] = {};
  hints[0] = (1u << 0) | (1u << 1);  // USPosition | USSize
  hints[1] = static_cast<std::uint32_t>(w.rect.left);
  hints[2] = static_cast<std::uint32_t>(w.rect.top);
  hints[3] = static_cast<std::uint32_t>(w.rect.right - w.rect.left);
  hints[4] = static_cast<std::uint32_t>(w.rect.bottom - w.rect.top);
  if (!(s.style & WS_THICKFRAME)) {  // a fixed frame: the size is the only size
    hints[0] |= (1u << 4) | (1u << 5);
    hints[5] = hints[7] = hints[3];
    hints[6] = hints[8] = hints[4];
  } else {
    if (s.min_track.cx > 0) {  // asked on the window's thread this time
      w.min_track = s.min_track;
      w.max_track = s.max_track;
    }
    if (w.min_track.cx > 0) {  // PMinSize | PMaxSize from WM_GETMINMAXINFO
      hints[0] |= (1u << 4) | (1u << 5);
      hints[5] = static_cast<std::uint32_t>(w.min_track.cx);
      hints[6] = static_cast<std::uint32_t>(w.min_track.cy);
      hints[7] = static_cast<std::uint32_t>(w.max_track.cx);
      hints[8] = static_cast<std::uint32_t>(w.max_track.cy);
    }
  }
  SetProperty(c, w.id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, hints, 18);
}

void RunOn(HWND hwnd, std::function<void()> task);

// A window about to appear that would not be wholly on the screen is moved there first, on its
// own thread: it hears of the move as of any other and then appears where it now is (the move
// brings it back here). True when it was moved.
bool Place(HWND hwnd, const Snapshot& s, const RECT& with_bar) {
  static thread_local HWND placing = nullptr;  // a window that refuses the move still appears
  if (placing == hwnd) return false;
  Display& d = D();
  {
    std::lock_guard lock(d.mu);
    auto it = d.windows.find(hwnd);
    if (it != d.windows.end() && (it->second.mapped || it->second.map_pending || it->second.iconic))
      return false;
  }
  const RECT placed = OnScreen(with_bar);
  if (placed.left == with_bar.left && placed.top == with_bar.top) return false;
  const int x = placed.left, y = placed.top + s.bar;
  auto move = [hwnd, x, y] {
    placing = hwnd;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    placing = nullptr;
    Sync(hwnd);  // shown where it is now, moved or not
  };
  if (s.thread == GetCurrentThreadId())
    move();
  else
    RunOn(hwnd, move);
  return true;
}

// Brings the X window of a top-level window up to date with the window.
void Sync(HWND hwnd) {
  Snapshot s = Read(hwnd);
  if (!s.exists) return;
  // The X window holds the menu bar above the client area the window layer knows.
  RECT with_bar = s.rect;
  with_bar.top -= s.bar;
  RECT want = Clamped(with_bar);
  const bool minimised = (s.style & WS_VISIBLE) && (s.style & WS_MINIMIZE);
  bool showable = s.visible && !Empty(want);
  Display& d = D();
  {
    std::lock_guard lock(d.mu);
    auto it = d.windows.find(hwnd);
    if (!showable && it == d.windows.end()) return;  // hidden windows never reach X
  }
  if (!Connect()) return;
  if (showable && !IsOverrideRedirect(s) && Place(hwnd, s, with_bar)) return;
  std::vector<std::uint32_t> icon_cardinals;
  {
    std::lock_guard lock(d.mu);
    auto it = d.windows.find(hwnd);
    const bool needed = s.icon && (it == d.windows.end() || it->second.icon != s.icon);
    if (!needed) s.icon = it == d.windows.end() ? nullptr : it->second.icon;
  }
  if (s.icon) icon_cardinals = IconCardinals(s.icon);
  bool wake = false;
  xcb_window_t created = 0;
  {
    std::lock_guard lock(d.mu);
    if (!d.conn) return;
    xcb_connection_t* c = d.conn;
    // With a window manager a minimised window stays mapped, iconified (ICCCM); without one it
    // is simply not shown.
    auto known = d.windows.find(hwnd);
    if (minimised && d.window_manager && known != d.windows.end() && known->second.mapped) {
      if (!known->second.iconic) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = known->second.id;
        e.type = d.atoms[kWmChangeState];
        e.data.data32[0] = 3;  // IconicState
        xcb_send_event(c, 0, d.screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        known->second.iconic = true;
        xcb_flush(c);
      }
      return;
    }
    if (known != d.windows.end() && known->second.iconic && showable) {
      known->second.iconic = false;
      known->second.mapped = false;  // mapping it again de-iconifies it
    }
    auto it = d.windows.find(hwnd);
    if (it == d.windows.end()) {
      XWin w;
      w.hwnd = hwnd;
      w.thread = s.thread;
      w.id = xcb_generate_id(c);
      w.rect = want;
      w.override_redirect = IsOverrideRedirect(s);
      // No background: the server never clears the window to a colour of its own; what shows
      // is always our last picture.
      const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
      const std::uint32_t values[3] = {
          XCB_BACK_PIXMAP_NONE, w.override_redirect ? 1u : 0u,
          XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS |
              XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
              XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
              XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE |
              XCB_EVENT_MASK_PROPERTY_CHANGE};
      xcb_create_window(c, XCB_COPY_FROM_PARENT, w.id, d.screen->root,
                        static_cast<std::int16_t>(want.left), static_cast<std::int16_t>(want.top),
                        static_cast<std::uint16_t>(std::max<LONG>(want.right - want.left, 1)),
                        static_cast<std::uint16_t>(std::max<LONG>(want.bottom - want.top, 1)), 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, d.screen->root_visual, mask, values);
      const xcb_atom_t protocols[2] = {d.atoms[kWmDeleteWindow], d.atoms[kWmTakeFocus]};
      SetProperty(c, w.id, d.atoms[kWmProtocols], XCB_ATOM_ATOM, 32, protocols, 2);
      static const char kClass[] = "korvanta\0Korvanta";
      SetProperty(c, w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, kClass, sizeof kClass);
      // WM_HINTS: it takes the keyboard from the window manager, and starts in the normal state.
      const std::uint32_t wm_hints[9] = {(1u << 0) | (1u << 1), 1u, 1u, 0, 0, 0, 0, 0, 0};
      SetProperty(c, w.id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, wm_hints, 9);
      it = d.windows.emplace(hwnd, std::move(w)).first;
      d.by_id[it->second.id] = hwnd;
      created = it->second.id;
      ApplyHintsLocked(it->second, s);
    } else {
      XWin& w = it->second;
      if (!w.override_redirect) ApplyHintsLocked(w, s);
      if (want.left != w.rect.left || want.top != w.rect.top || want.right != w.rect.right ||
          want.bottom != w.rect.bottom) {
        const std::uint32_t values[4] = {
            static_cast<std::uint32_t>(want.left), static_cast<std::uint32_t>(want.top),
            static_cast<std::uint32_t>(std::max<LONG>(want.right - want.left, 1)),
            static_cast<std::uint32_t>(std::max<LONG>(want.bottom - want.top, 1))};
        xcb_configure_window(c, w.id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        w.rect = want;
      }
    }
    XWin& w = it->second;
    if (w.bar != s.bar) {
      w.bar = s.bar;
      w.dirty = true;
      w.dirty_rect = RECT{0, 0, want.right - want.left, want.bottom - want.top};
    }
    if (s.icon && s.icon != w.icon && !icon_cardinals.empty() && !w.override_redirect) {
      SetProperty(c, w.id, d.atoms[kNetWmIcon], XCB_ATOM_CARDINAL, 32, icon_cardinals.data(),
                  static_cast<std::uint32_t>(icon_cardinals.size()));
      w.icon = s.icon;
    }
    if (showable && !w.mapped && !w.map_pending) {
      // Mapped at the thread's next loop turn, once its paint is there (MapLocked).
      w.map_pending = true;
      w.dirty = true;
      w.dirty_rect = RECT{0, 0, want.right - want.left, want.bottom - want.top};
      w.shown = ++g_shows;
      wake = s.thread != GetCurrentThreadId();
    } else if (!showable && (w.mapped || w.map_pending)) {
      if (w.mapped) xcb_unmap_window(c, w.id);
      w.mapped = false;
      w.map_pending = false;
    }
    xcb_flush(c);
  }
  if (created) wm::SetDisplayId(hwnd, created);  // other processes' owned windows name it
  if (wake) RunOn(hwnd, [] {});                  // its thread's loop turn maps it
  // Owned windows follow their owner's enabled state (the modal hint).
  if (!s.owner) {
    std::vector<HWND> owned;
    {
      std::lock_guard lock(d.mu);
      for (auto& [other, w] : d.windows)
        if (other != hwnd && w.transient_for && w.transient_for == d.windows[hwnd].id)
          owned.push_back(other);
    }
    for (HWND o : owned) {
      Snapshot os = Read(o);
      if (!os.exists) continue;
      std::lock_guard lock(d.mu);
      auto it = d.windows.find(o);
      if (it != d.windows.end() && !it->second.override_redirect && d.conn) {
        ApplyHintsLocked(it->second, os);
        xcb_flush(d.conn);
      }
    }
  }
}

void Destroyed(HWND hwnd) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  if (d.capture_waiting == hwnd) d.capture_waiting = nullptr;
  auto it = d.windows.find(hwnd);
  if (it == d.windows.end()) return;
  if (it->second.surface) cairo_surface_destroy(it->second.surface);
  if (d.conn) {
    xcb_destroy_window(d.conn, it->second.id);
    xcb_flush(d.conn);
  }
  d.by_id.erase(it->second.id);
  d.windows.erase(it);
}

// The process connects (or settles on headless) when it makes its first window, shown or not, so
// a program with only hidden windows still ends with the display's session.
void Created(HWND hwnd) {
  if (!g_tried.load()) Connect();
}

// SetCapture grabs the pointer for the capturing window's X window, so presses outside every
// window of ours reach it too; ReleaseCapture lets it go.
void CaptureChanged(HWND capture) {
  if (!g_connected) return;
  HWND top = capture ? GetAncestor(capture, GA_ROOT) : nullptr;
  Display& d = D();
  std::lock_guard lock(d.mu);
  if (!d.conn) return;
  d.capture_waiting = nullptr;
  if (!top) {
    xcb_ungrab_pointer(d.conn, XCB_CURRENT_TIME);
    if (d.keyboard_grabbed) xcb_ungrab_keyboard(d.conn, XCB_CURRENT_TIME);
    d.keyboard_grabbed = false;
    xcb_flush(d.conn);
    return;
  }
  auto it = d.windows.find(top);
  if (it == d.windows.end()) return;
  if (it->second.map_pending) {
    d.capture_waiting = top;  // grabbed when it maps
    return;
  }
  if (!it->second.mapped) return;
  GrabLocked(it->second);
}

void GrabLocked(XWin& w) {
  Display& d = D();
  auto cookie = xcb_grab_pointer(
      d.conn, 1, w.id,
      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  // The answer is left unread on purpose: a refused grab leaves the capture within our windows,
  // and the owner's losing the focus still ends an open menu (WM_CANCELMODE).
  xcb_discard_reply(d.conn, cookie.sequence);
  // An open menu or dropped list (a popup of ours) takes the keyboard too, so keys reach its
  // loop wherever the focus was; the keys still go to the thread's focus window.
  if (w.override_redirect) {
    auto keys = xcb_grab_keyboard(d.conn, 1, w.id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                  XCB_GRAB_MODE_ASYNC);
    xcb_discard_reply(d.conn, keys.sequence);
    d.keyboard_grabbed = true;
  } else if (d.keyboard_grabbed) {
    xcb_ungrab_keyboard(d.conn, XCB_CURRENT_TIME);
    d.keyboard_grabbed = false;
  }
  xcb_flush(d.conn);
}

bool ShowsWindows() {
  return Connect();
}

const wm::DisplayBackend kBackend{&Sync,    &Destroyed,      &Painted,     &LoopTurn,
                                  &Created, &CaptureChanged, &ShowsWindows};

// ---- The system tray -------------------------------------------------------------------------

constexpr int kTraySize = 16;
constexpr std::uint32_t kRequestDock = 0;
constexpr std::uint32_t kInfoBackground = 0xFFFFE1;  // the tool-tip colour

Display::TrayWin* FindTrayLocked(HWND window, unsigned id) {
  for (auto& t : D().tray)
    if (t.window == window && t.id == id) return &t;
  return nullptr;
}

Display::TrayWin* TrayByXidLocked(xcb_window_t xid) {
  if (!xid) return nullptr;
  for (auto& t : D().tray)
    if (t.xid == xid) return &t;
  return nullptr;
}

// Copies a picture to an X window whole.
void ShowPictureLocked(xcb_window_t xid, cairo_surface_t* picture) {
  Display& d = D();
  if (!picture || !xid) return;
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  cairo_surface_t* target = cairo_xcb_surface_create(d.conn, xid, d.visual, w, h);
  cairo_t* cr = cairo_create(target);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
}

void DrawTrayLocked(const Display::TrayWin& t) {
  Display& d = D();
  if (!t.xid) return;
  int width = kTraySize, height = kTraySize;
  if (auto* g = xcb_get_geometry_reply(d.conn, xcb_get_geometry(d.conn, t.xid), nullptr)) {
    width = std::max<int>(g->width, 1);
    height = std::max<int>(g->height, 1);
    std::free(g);
  }
  cairo_surface_t* target = cairo_xcb_surface_create(d.conn, t.xid, d.visual, width, height);
  cairo_t* cr = cairo_create(target);
  const COLORREF face = GetSysColor(COLOR_3DFACE);
  cairo_set_source_rgb(cr, GetRValue(face) / 255.0, GetGValue(face) / 255.0,
                       GetBValue(face) / 255.0);
  cairo_paint(cr);
  if (t.rgba.size() == kTraySize * kTraySize * 4) {
    // Premultiplied ARGB for cairo.
    cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTraySize, kTraySize);
    cairo_surface_flush(icon);
    auto* data = cairo_image_surface_get_data(icon);
    const int stride = cairo_image_surface_get_stride(icon);
    for (int y = 0; y < kTraySize; ++y)
      for (int x = 0; x < kTraySize; ++x) {
        const std::uint8_t* p = &t.rgba[static_cast<size_t>((y * kTraySize + x) * 4)];
        const std::uint32_t a = p[3];
        const std::uint32_t px =
            (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
        std::memcpy(data + y * stride + x * 4, &px, 4);
      }
    cairo_surface_mark_dirty(icon);
    const double scale = std::min(width, height) / static_cast<double>(kTraySize);
    cairo_translate(cr, (width - kTraySize * scale) / 2, (height - kTraySize * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, icon, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(icon);
  }
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
}

void DockLocked(Display::TrayWin& t) {
  Display& d = D();
  if (t.xid || t.hidden || !d.tray_manager) return;
  t.xid = xcb_generate_id(d.conn);
  const COLORREF face = GetSysColor(COLOR_3DFACE);
  const std::uint32_t values[2] = {(static_cast<std::uint32_t>(GetRValue(face)) << 16) |
                                       (GetGValue(face) << 8) | GetBValue(face),
                                   XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                       XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW |
                                       XCB_EVENT_MASK_LEAVE_WINDOW |
                                       XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(d.conn, XCB_COPY_FROM_PARENT, t.xid, d.screen->root, 0, 0, kTraySize, kTraySize,
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, d.screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const std::uint32_t info[2] = {0, 1};  // XEMBED version 0, mapped
  SetProperty(d.conn, t.xid, d.atoms[kXembedInfo], d.atoms[kXembedInfo], 32, info, 2);
  static const char kClass[] = "korvanta\0Korvanta";
  SetProperty(d.conn, t.xid, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, kClass, sizeof kClass);
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = d.tray_manager;
  e.type = d.atoms[kNetSystemTrayOpcode];
  e.data.data32[0] = XCB_CURRENT_TIME;
  e.data.data32[1] = kRequestDock;
  e.data.data32[2] = t.xid;
  xcb_send_event(d.conn, 0, d.tray_manager, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&e));
}

void UndockLocked(Display::TrayWin& t) {
  if (!t.xid) return;
  xcb_destroy_window(D().conn, t.xid);
  t.xid = 0;
}

void HideTipLocked() {
  Display& d = D();
  if (d.tip) xcb_destroy_window(d.conn, d.tip);
  d.tip = 0;
  if (d.tip_picture) cairo_surface_destroy(d.tip_picture);
  d.tip_picture = nullptr;
}

// The manager that owns the tray selection now (0: none); watched so its end is seen.
void FindManagerLocked() {
  Display& d = D();
  xcb_window_t owner = 0;
  if (auto* r = xcb_get_selection_owner_reply(
          d.conn, xcb_get_selection_owner(d.conn, d.tray_selection), nullptr)) {
    owner = r->owner;
    std::free(r);
  }
  if (owner && owner != d.tray_manager) {
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(d.conn, owner, XCB_CW_EVENT_MASK, &mask);
  }
  d.tray_manager = owner;
}

void WatchTrayLocked() {
  Display& d = D();
  if (d.tray_watching) return;
  d.tray_watching = true;
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(d.screen_number);
  if (auto* r = xcb_intern_atom_reply(
          d.conn, xcb_intern_atom(d.conn, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
          nullptr)) {
    d.tray_selection = r->atom;
    std::free(r);
  }
  // MANAGER announcements come to the root window.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(d.conn, d.screen->root, XCB_CW_EVENT_MASK, &mask);
  FindManagerLocked();
}

// Lines of `text` wrapped at `width` pixels in the cairo context's font.
std::vector<std::string> Wrap(cairo_t* cr, const std::string& text, double width) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string paragraph = text.substr(start, end - start), line;
    size_t at = 0;
    while (at <= paragraph.size()) {
      size_t space = paragraph.find(' ', at);
      if (space == std::string::npos) space = paragraph.size();
      const std::string word = paragraph.substr(at, space - at);
      const std::string candidate = line.empty() ? word : line + " " + word;
      cairo_text_extents_t ext;
      cairo_text_extents(cr, candidate.c_str(), &ext);
      if (ext.x_advance > width && !line.empty()) {
        lines.push_back(line);
        line = word;
      } else {
        line = candidate;
      }
      at = space + 1;
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A tip or balloon picture: an optional bold title, then the text, on the tool-tip colour with a
// black frame.
cairo_surface_t* TextPicture(const std::string& title, const std::string& text, double width) {
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* m = cairo_create(probe);
  cairo_select_font_face(m, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(m, 11);
  const std::vector<std::string> lines = Wrap(m, Cp1252ToUtf8(text), width);
  double widest = 0;
  for (const auto& l : lines) {
    cairo_text_extents_t ext;
    cairo_text_extents(m, l.c_str(), &ext);
    widest = std::max(widest, ext.x_advance);
  }
  const std::string utf8_title = Cp1252ToUtf8(title);
  if (!utf8_title.empty()) {
    cairo_select_font_face(m, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_text_extents_t ext;
    cairo_text_extents(m, utf8_title.c_str(), &ext);
    widest = std::max(widest, ext.x_advance);
  }
  cairo_destroy(m);
  cairo_surface_destroy(probe);
  const int line_height = 15;
  const int w = static_cast<int>(widest) + 12;
  const int h = static_cast<int>(lines.size() + (utf8_title.empty() ? 0 : 1)) * line_height + 8 +
                (utf8_title.empty() ? 0 : 4);
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(picture);
  cairo_set_source_rgb(cr, ((kInfoBackground >> 16) & 0xFF) / 255.0,
                       ((kInfoBackground >> 8) & 0xFF) / 255.0, (kInfoBackground & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  cairo_set_font_size(cr, 11);
  double y = 4 + 11;
  if (!utf8_title.empty()) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_move_to(cr, 6, y);
    cairo_show_text(cr, utf8_title.c_str());
    y += line_height + 4;
  }
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  for (const auto& l : lines) {
    cairo_move_to(cr, 6, y);
    cairo_show_text(cr, l.c_str());
    y += line_height;
  }
  cairo_destroy(cr);
  cairo_surface_flush(picture);
  return picture;
}

// A small override-redirect window showing `picture` at (x, y), kept on the screen.
xcb_window_t ShowPopupLocked(cairo_surface_t* picture, int x, int y, std::uint32_t events) {
  Display& d = D();
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  x = std::clamp(x, 0, std::max(0, d.screen->width_in_pixels - w));
  y = std::clamp(y, 0, std::max(0, d.screen->height_in_pixels - h));
  const xcb_window_t id = xcb_generate_id(d.conn);
  const std::uint32_t values[3] = {d.screen->white_pixel, 1u, XCB_EVENT_MASK_EXPOSURE | events};
  xcb_create_window(d.conn, XCB_COPY_FROM_PARENT, id, d.screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                    static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    d.screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(d.conn, id);
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(d.conn, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  return id;
}

void CloseBalloonLocked() {
  Display& d = D();
  if (d.balloon) xcb_destroy_window(d.conn, d.balloon);
  d.balloon = 0;
  if (d.balloon_picture) cairo_surface_destroy(d.balloon_picture);
  d.balloon_picture = nullptr;
  ++d.balloon_generation;
}

// A press or release on a docked icon: its callback message, as the shell posts it.
void HandleTrayButton(const xcb_button_press_event_t* e, bool down) {
  Display& d = D();
  HWND window = nullptr;
  unsigned id = 0, callback = 0;
  UINT msg = 0;
  {
    std::lock_guard lock(d.mu);
    Display::TrayWin* t = TrayByXidLocked(e->event);
    if (!t) return;
    HideTipLocked();
    xcb_flush(d.conn);
    window = t->window;
    id = t->id;
    callback = t->callback;
    if (e->detail == 1) {
      if (down) {
        const bool twice =
            t->last_left_press && e->time - t->last_left_press < GetDoubleClickTime();
        msg = twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        t->last_left_press = twice ? 0 : e->time;
      } else {
        msg = WM_LBUTTONUP;
      }
    } else if (e->detail == 3) {
      msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    }
  }
  if (!msg || !callback) return;
  // The owner's popup menu opens where the pointer is.
  SetCursorPos(e->root_x, e->root_y);
  PostMessageA(window, callback, id, static_cast<LPARAM>(msg));
}

void HandleTrayCrossing(xcb_window_t xid, bool enter, int root_x, int root_y) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  Display::TrayWin* t = TrayByXidLocked(xid);
  if (!t) return;
  HideTipLocked();
  if (enter && !t->tip.empty()) {
    d.tip_picture = TextPicture("", t->tip, 300);
    d.tip = ShowPopupLocked(d.tip_picture, root_x + 8, root_y - 28, 0);
  }
  xcb_flush(d.conn);
}

// Exposures and clicks of the tray's windows; false when the window is none of them.
bool HandleTrayEvent(std::uint8_t type, xcb_generic_event_t* event) {
  Display& d = D();
  switch (type) {
    case XCB_EXPOSE: {
      const auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
      std::lock_guard lock(d.mu);
      if (e->window == d.balloon) {
        ShowPictureLocked(d.balloon, d.balloon_picture);
      } else if (e->window == d.tip) {
        ShowPictureLocked(d.tip, d.tip_picture);
      } else if (Display::TrayWin* t = TrayByXidLocked(e->window)) {
        DrawTrayLocked(*t);
      } else {
        return false;
      }
      xcb_flush(d.conn);
      return true;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      const auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
      HWND window = nullptr;
      unsigned id = 0;
      {
        std::lock_guard lock(d.mu);
        if (e->event != d.balloon || !d.balloon) {
          if (!TrayByXidLocked(e->event)) return false;
        } else {
          if (type == XCB_BUTTON_PRESS) {
            window = d.balloon_window;
            id = d.balloon_id;
            CloseBalloonLocked();
            xcb_flush(d.conn);
          }
        }
      }
      if (window) {
        Display::TrayWin copy;
        {
          std::lock_guard lock(d.mu);
          if (Display::TrayWin* t = FindTrayLocked(window, id)) copy = *t;
        }
        if (copy.callback) PostMessageA(window, copy.callback, id, WM_USER + 5);
        return true;
      }
      if (e->event == 0) return false;
      HandleTrayButton(e, type == XCB_BUTTON_PRESS);
      return true;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
      const auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(event);
      {
        std::lock_guard lock(d.mu);
        if (!TrayByXidLocked(e->event)) return false;
      }
      HandleTrayCrossing(e->event, type == XCB_ENTER_NOTIFY, e->root_x, e->root_y);
      return true;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
      std::lock_guard lock(d.mu);
      if (e->type == d.atoms[kManager] && e->format == 32 && d.tray_selection &&
          e->data.data32[1] == d.tray_selection) {
        // A tray manager announced itself: the icons dock with it.
        FindManagerLocked();
        for (auto& t : d.tray) DockLocked(t);
        xcb_flush(d.conn);
        return true;
      }
      // Of the messages to an icon window only the manager's XEMBED ones are taken (none needs
      // an answer); any other is ignored.
      return TrayByXidLocked(e->window) != nullptr;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
      std::lock_guard lock(d.mu);
      if (d.tray_manager && e->window == d.tray_manager) {
        // The manager is gone: the icons are headless until the next one announces itself.
        d.tray_manager = 0;
        HideTipLocked();
        for (auto& t : d.tray) UndockLocked(t);
        FindManagerLocked();
        for (auto& t : d.tray) DockLocked(t);
        xcb_flush(d.conn);
        return true;
      }
      if (Display::TrayWin* t = TrayByXidLocked(e->window)) {
        t->xid = 0;
        return true;
      }
      return false;
    }
  }
  return false;
}

// ---- Keyboard --------------------------------------------------------------------------------

void LoadKeymap() {
  Display& d = D();
  xkb_keymap* keymap =
      xkb_x11_keymap_new_from_device(d.xkb, d.conn, d.keyboard, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return;
  if (d.key_state) xkb_state_unref(d.key_state);
  if (d.keymap) xkb_keymap_unref(d.keymap);
  d.keymap = keymap;
  d.key_state = xkb_state_new(keymap);
}

// The virtual key of a key, from its unshifted symbol (letters and digits as the layout places
// them) or, for punctuation, from its place on the keyboard.
int VirtualKey(xkb_keycode_t code, xkb_keysym_t sym, xkb_keysym_t base) {
  if (base >= XKB_KEY_a && base <= XKB_KEY_z) return static_cast<int>(base - XKB_KEY_a + 'A');
  if (base >= XKB_KEY_0 && base <= XKB_KEY_9) return static_cast<int>(base - XKB_KEY_0 + '0');
  switch (sym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
      return VK_RETURN;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
      return VK_TAB;
    case XKB_KEY_BackSpace:
      return VK_BACK;
    case XKB_KEY_Escape:
      return VK_ESCAPE;
    case XKB_KEY_space:
      return VK_SPACE;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
      return VK_DELETE;
    case XKB_KEY_Insert:
      return VK_INSERT;
    case XKB_KEY_Home:
      return VK_HOME;
    case XKB_KEY_End:
      return VK_END;
    case XKB_KEY_Prior:
      return VK_PRIOR;
    case XKB_KEY_Next:
      return VK_NEXT;
    case XKB_KEY_Left:
      return VK_LEFT;
    case XKB_KEY_Up:
      return VK_UP;
    case XKB_KEY_Right:
      return VK_RIGHT;
    case XKB_KEY_Down:
      return VK_DOWN;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
      return VK_SHIFT;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
      return VK_CONTROL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
      return VK_MENU;
    case XKB_KEY_Caps_Lock:
      return 0x14;
    case XKB_KEY_Menu:
      return 0x5D;
    default:
      break;
  }
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12) return static_cast<int>(VK_F1 + (sym - XKB_KEY_F1));
  // Punctuation keys by their place (evdev key codes).
  switch (code) {
    case 20:
      return 0xBD;
    case 21:
      return 0xBB;
    case 34:
      return 0xDB;
    case 35:
      return 0xDD;
    case 47:
      return 0xBA;
    case 48:
      return 0xDE;
    case 49:
      return 0xC0;
    case 51:
      return 0xDC;
    case 59:
      return 0xBC;
    case 60:
      return 0xBE;
    case 61:
      return 0xBF;
    case 94:
      return 0xE2;
    default:
      return 0;
  }
}

// The windows-1252 byte of a character (0 when the code page has none, or for no character).
int Cp1252Character(std::uint32_t code_point) {
  if (code_point == 0 || code_point == 0x7F) return 0;
  unsigned char byte = 0;
  if (!UnicodeToCp1252(static_cast<char32_t>(code_point), &byte)) return 0;
  return byte;
}

struct KeyEvent {
  std::vector<int> keys;  // virtual keys, in order (AltGr is Ctrl and Alt)
  int character = 0;
};

KeyEvent TranslateKey(xcb_keycode_t code, std::uint16_t state) {
  Display& d = D();
  KeyEvent out;
  if (!d.keymap) return out;
  // The event's state carries the modifiers and the layout group the server applied.
  const xkb_mod_mask_t lock_mods = state & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
  const xkb_mod_mask_t held = state & 0xFF & ~lock_mods;
  const xkb_layout_index_t group = (state >> 13) & 0x3;
  xkb_state_update_mask(d.key_state, held, 0, lock_mods, 0, 0, group);
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(d.key_state, code);
  const xkb_keysym_t* base_syms = nullptr;
  const int n = xkb_keymap_key_get_syms_by_level(d.keymap, code, group, 0, &base_syms);
  const xkb_keysym_t base = n > 0 ? xkb_keysym_to_lower(base_syms[0]) : sym;
  if (sym == XKB_KEY_ISO_Level3_Shift || sym == XKB_KEY_Mode_switch) {
    out.keys = {VK_CONTROL, VK_MENU};
    return out;
  }
  const int vk = VirtualKey(code, sym, base);
  if (vk) out.keys.push_back(vk);
  out.character = Cp1252Character(xkb_state_key_get_utf32(d.key_state, code));
  return out;
}

// ---- Events ----------------------------------------------------------------------------------

struct Target {
  HWND hwnd = nullptr;
  RECT rect{};
  bool enabled = true;
  int bar = 0;
};

Target Lookup(xcb_window_t id) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  auto it = d.by_id.find(id);
  if (it == d.by_id.end()) return {};
  return Target{it->second, d.windows[it->second].rect, true, d.windows[it->second].bar};
}

void RunOn(HWND hwnd, std::function<void()> task) {
  wm::RunOnWindowThread(hwnd, std::move(task));
}

// A click on a disabled window goes to its enabled owned popup, as on Windows.
void ActivateOwnedPopup(HWND owner) {
  Display& d = D();
  std::vector<std::pair<HWND, xcb_window_t>> shown;
  {
    std::lock_guard lock(d.mu);
    for (auto& [hwnd, w] : d.windows)
      if (w.mapped && !w.override_redirect) shown.emplace_back(hwnd, w.id);
  }
  HWND popup = nullptr;
  xcb_window_t id = 0;
  for (auto& [hwnd, xid] : shown)
    if (GetWindow(hwnd, GW_OWNER) == owner && IsWindowEnabled(hwnd)) {
      popup = hwnd;
      id = xid;
      break;
    }
  {
    std::lock_guard lock(d.mu);
    if (popup && d.conn) {
      const std::uint32_t above = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(d.conn, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
      if (d.focused != id) SetFocusLocked(id);
      xcb_flush(d.conn);
    }
  }
  if (popup) RunOn(popup, [popup] { SetActiveWindow(popup); });
}

void HandleConfigure(const xcb_configure_notify_event_t* e, bool synthetic) {
  Display& d = D();
  HWND hwnd = nullptr;
  RECT rect{};
  {
    std::lock_guard lock(d.mu);
    auto it = d.by_id.find(e->window);
    if (it == d.by_id.end()) return;
    XWin& w = d.windows[it->second];
    int x = e->x, y = e->y;
    if (!synthetic && d.window_manager) {
      // Reparented into a frame: the position the frame gives, in root coordinates.
      auto cookie = xcb_translate_coordinates(d.conn, e->window, d.screen->root, 0, 0);
      if (auto* reply = xcb_translate_coordinates_reply(d.conn, cookie, nullptr)) {
        x = reply->dst_x;
        y = reply->dst_y;
        std::free(reply);
      }
    }
    rect = RECT{x, y, x + e->width, y + e->height};
    if (rect.left == w.rect.left && rect.top == w.rect.top && rect.right == w.rect.right &&
        rect.bottom == w.rect.bottom)
      return;
    w.rect = rect;      // so the window layer's change is not sent back
    rect.top += w.bar;  // the window's own rectangle is below its menu bar
    hwnd = it->second;
  }
  RunOn(hwnd, [hwnd, rect] {
    RECT now{};
    GetWindowRect(hwnd, &now);
    if (now.left == rect.left && now.top == rect.top && now.right == rect.right &&
        now.bottom == rect.bottom)
      return;
    SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

void HandleExpose(const xcb_expose_event_t* e) {
  Display& d = D();
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(d.mu);
    auto it = d.by_id.find(e->window);
    if (it == d.by_id.end()) return;
    XWin& w = d.windows[it->second];
    const RECT r{e->x, e->y, e->x + e->width, e->y + e->height};
    if (w.image.width > 0) {
      PresentLocked(w, r);  // from the last picture: the program is not asked to paint
      return;
    }
    w.dirty = true;
    w.dirty_rect = Union(w.dirty_rect, r);
    hwnd = it->second;
  }
  RunOn(hwnd, [] {});  // the owning thread's next loop turn presents it
}

// The X cursor follows what WM_SETCURSOR chose (a core-font cursor for each stock cursor; the
// arrow for the program's own).
void UpdateCursor(HWND hwnd) {
  Display& d = D();
  const HCURSOR cursor = GetCursor();
  {
    std::lock_guard lock(d.mu);
    auto it = d.windows.find(hwnd);
    if (it == d.windows.end() || it->second.cursor == cursor) return;
  }
  static const std::map<HCURSOR, std::uint16_t> glyphs = [] {
    constexpr std::uint16_t kLeftPtr = 68, kXterm = 152, kWatch = 150, kHand2 = 60;
    return std::map<HCURSOR, std::uint16_t>{{LoadCursorA(nullptr, IDC_ARROW), kLeftPtr},
                                            {LoadCursorA(nullptr, IDC_IBEAM), kXterm},
                                            {LoadCursorA(nullptr, IDC_WAIT), kWatch},
                                            {LoadCursorA(nullptr, IDC_HAND), kHand2}};
  }();
  auto g = glyphs.find(cursor);
  const std::uint16_t glyph = g == glyphs.end() ? 68 : g->second;
  std::lock_guard lock(d.mu);
  auto it = d.windows.find(hwnd);
  if (it == d.windows.end() || !d.conn) return;
  if (!d.cursor_font) {
    d.cursor_font = xcb_generate_id(d.conn);
    xcb_open_font(d.conn, d.cursor_font, 6, "cursor");
  }
  auto c = d.cursors.find(glyph);
  if (c == d.cursors.end()) {
    const xcb_cursor_t id = xcb_generate_id(d.conn);
    xcb_create_glyph_cursor(d.conn, id, d.cursor_font, d.cursor_font, glyph, glyph + 1, 0, 0, 0,
                            0xFFFF, 0xFFFF, 0xFFFF);
    c = d.cursors.emplace(glyph, id).first;
  }
  xcb_change_window_attributes(d.conn, it->second.id, XCB_CW_CURSOR, &c->second);
  xcb_flush(d.conn);
  it->second.cursor = cursor;
}

void HandleButton(const xcb_button_press_event_t* e, bool down) {
  Target t = Lookup(e->event);
  if (!t.hwnd) return;
  const POINT screen{t.rect.left + e->event_x, t.rect.top + e->event_y};
  HWND hwnd = t.hwnd;
  if (e->detail == 4 || e->detail == 5) {
    if (down)
      RunOn(hwnd, [hwnd, screen, delta = e->detail == 4 ? 120 : -120] {
        input::DisplayMouseWheel(hwnd, delta, screen);
      });
    return;
  }
  if (e->detail < 1 || e->detail > 3) return;
  if (e->event_y < t.bar && e->detail == 1) {
    // A press on the menu bar runs the menu loop on the window's thread.
    if (!down || !t.enabled) return;
    const int x = e->event_x;
    RunOn(hwnd, [hwnd, x] {
      if (!IsWindowEnabled(hwnd)) return;
      if (const auto* painter = wm::CurrentMenuBarPainter(); painter && painter->press)
        painter->press(hwnd, x);
    });
    return;
  }
  const input::Button button = e->detail == 1   ? input::Button::kLeft
                               : e->detail == 3 ? input::Button::kRight
                                                : input::Button::kMiddle;
  if (down && !IsWindowEnabled(hwnd)) {
    ActivateOwnedPopup(hwnd);
    return;
  }
  if (down) {
    // Only when the focus moves: focusing the focused window again would deactivate and
    // reactivate it in the middle of the click.
    Display& d = D();
    std::lock_guard lock(d.mu);
    auto it = d.windows.find(hwnd);
    if (it != d.windows.end() && !d.window_manager && !it->second.override_redirect && d.conn &&
        d.focused != it->second.id) {
      SetFocusLocked(it->second.id);
      xcb_flush(d.conn);
    }
  }
  RunOn(hwnd, [hwnd, button, down, screen] {
    input::DisplayMouseButton(hwnd, button, down, screen);
    UpdateCursor(hwnd);
  });
}

void HandleMotion(const xcb_motion_notify_event_t* e) {
  Target t = Lookup(e->event);
  if (!t.hwnd) return;
  const POINT screen{t.rect.left + e->event_x, t.rect.top + e->event_y};
  HWND hwnd = t.hwnd;
  RunOn(hwnd, [hwnd, screen] {
    input::DisplayMouseMove(hwnd, screen);
    UpdateCursor(hwnd);
  });
}

void HandleLeave(const xcb_leave_notify_event_t* e) {
  if (e->mode != XCB_NOTIFY_MODE_NORMAL) return;
  Target t = Lookup(e->event);
  if (!t.hwnd) return;
  // A point outside the window: leave tracking ends there.
  const POINT outside{t.rect.right + 1, t.rect.bottom + 1};
  HWND hwnd = t.hwnd;
  RunOn(hwnd, [hwnd, outside] { input::DisplayMouseMove(hwnd, outside); });
}

void HandleKey(const xcb_key_press_event_t* e, bool down) {
  Target t = Lookup(e->event);
  if (!t.hwnd) return;
  KeyEvent key = TranslateKey(e->detail, e->state);
  if (key.keys.empty()) return;
  HWND hwnd = t.hwnd;
  RunOn(hwnd, [hwnd, key, down] {
    if (down) {
      for (size_t i = 0; i < key.keys.size(); ++i)
        input::DisplayKey(hwnd, key.keys[i], true, i + 1 == key.keys.size() ? key.character : 0);
    } else {
      for (auto it = key.keys.rbegin(); it != key.keys.rend(); ++it)
        input::DisplayKey(hwnd, *it, false, 0);
    }
  });
}

// Whether a focus change is one of a top-level window itself: not one of the pointer or a child,
// and not of a keyboard grab (an open menu or dropped list), which moves no activation.
bool IsActivationChange(const xcb_focus_in_event_t* e) {
  return e->detail != XCB_NOTIFY_DETAIL_POINTER && e->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
         e->mode != XCB_NOTIFY_MODE_GRAB && e->mode != XCB_NOTIFY_MODE_UNGRAB;
}

void HandleFocusIn(const xcb_focus_in_event_t* e) {
  if (!IsActivationChange(e)) return;
  Target t = Lookup(e->event);
  if (!t.hwnd) return;
  {
    std::lock_guard lock(D().mu);
    D().focused = e->event;
  }
  HWND hwnd = t.hwnd;
  // Activation, then the keyboard focus: a dialog gives it back to the control it remembered.
  RunOn(hwnd, [hwnd] {
    if (!IsWindowEnabled(hwnd)) return;
    if (GetActiveWindow() != hwnd) SetActiveWindow(hwnd);
    HWND focus = GetFocus();
    if (!focus || (focus != hwnd && !IsChild(hwnd, focus))) SetFocus(hwnd);
  });
}

void HandleFocusOut(const xcb_focus_out_event_t* e) {
  if (!IsActivationChange(e)) return;
  Target t = Lookup(e->event);
  if (!t.hwnd) return;
  {
    std::lock_guard lock(D().mu);
    if (D().focused == e->event) D().focused = 0;
  }
  HWND hwnd = t.hwnd;
  // As deactivation does on the original platform: an open menu or a held capture is cancelled.
  RunOn(hwnd, [hwnd] {
    if (GetActiveWindow() == hwnd) SetActiveWindow(nullptr);
    if (HWND capture = GetCapture()) PostMessageA(capture, WM_CANCELMODE, 0, 0);
  });
}

// The window manager minimised, restored or maximised the window: the window hears it as from
// ShowWindow, with WM_SIZE of the kind.
void HandleProperty(const xcb_property_notify_event_t* e) {
  Display& d = D();
  if (e->atom != d.atoms[kWmState] && e->atom != d.atoms[kNetWmState]) return;
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(d.mu);
    auto it = d.by_id.find(e->window);
    if (it == d.by_id.end()) return;
    hwnd = it->second;
  }
  auto cookie = xcb_get_property(d.conn, 0, e->window, e->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
  auto* reply = xcb_get_property_reply(d.conn, cookie, nullptr);
  if (!reply) return;
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  const int count = reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
  std::vector<std::uint32_t> list(values, values + count);
  std::free(reply);
  if (e->atom == d.atoms[kWmState]) {
    if (list.empty()) return;
    const bool iconic = list[0] == 3;
    {
      std::lock_guard lock(d.mu);
      auto it = d.windows.find(hwnd);
      if (it != d.windows.end()) it->second.iconic = iconic && d.window_manager;
    }
    RunOn(hwnd, [hwnd, iconic] {
      if (iconic == static_cast<bool>(IsIconic(hwnd))) return;
      ShowWindow(hwnd, iconic ? SW_SHOWMINNOACTIVE : SW_RESTORE);
      RECT r{};
      GetClientRect(hwnd, &r);
      SendMessageA(hwnd, WM_SIZE, iconic ? SIZE_MINIMIZED : SIZE_RESTORED,
                   iconic ? 0 : MAKELPARAM(r.right, r.bottom));
    });
    return;
  }
  const auto has = [&](xcb_atom_t a) {
    return std::find(list.begin(), list.end(), a) != list.end();
  };
  const bool maximised =
      has(d.atoms[kNetWmStateMaximizedVert]) && has(d.atoms[kNetWmStateMaximizedHorz]);
  {
    std::lock_guard lock(d.mu);
    auto it = d.windows.find(hwnd);
    if (it != d.windows.end()) it->second.states.assign(list.begin(), list.end());
  }
  RunOn(hwnd, [hwnd, maximised] {
    if (maximised == static_cast<bool>(IsZoomed(hwnd)) || IsIconic(hwnd)) return;
    ShowWindow(hwnd, maximised ? SW_SHOWMAXIMIZED : SW_RESTORE);
    RECT r{};
    GetClientRect(hwnd, &r);
    SendMessageA(hwnd, WM_SIZE, maximised ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELPARAM(r.right, r.bottom));
  });
}

void HandleClientMessage(const xcb_client_message_event_t* e) {
  Display& d = D();
  // Only the window manager's protocol requests are taken; nothing else from another client
  // becomes a window message.
  if (e->type != d.atoms[kWmProtocols] || e->format != 32) return;
  Target t = Lookup(e->window);
  if (!t.hwnd) return;
  HWND hwnd = t.hwnd;
  const xcb_atom_t protocol = e->data.data32[0];
  if (protocol == d.atoms[kWmDeleteWindow]) {
    RunOn(hwnd, [hwnd] { PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); });
  } else if (protocol == d.atoms[kWmTakeFocus]) {
    if (!IsWindowEnabled(hwnd)) {
      ActivateOwnedPopup(hwnd);
      return;
    }
    std::lock_guard lock(d.mu);
    auto it = d.windows.find(hwnd);
    if (it != d.windows.end()) {
      xcb_set_input_focus(d.conn, XCB_INPUT_FOCUS_PARENT, it->second.id, e->data.data32[1]);
      xcb_flush(d.conn);
    }
  }
}

// The server is gone: the layer is headless again and the process ends through its own
// tear-down, as when the desktop session ends.
void ConnectionLost() {
  std::fprintf(stderr, "display connection lost\n");
  std::fflush(stderr);
  g_connected = false;
  {
    std::lock_guard lock(g_lost_mu);
    g_lost = true;
  }
  wm::SetDisplayBackend(nullptr);
  std::set<DWORD> threads;
  for (HWND hwnd : wm::ProcessWindows()) {
    if (GetAncestor(hwnd, GA_PARENT) != HWND_MESSAGE)
      RunOn(hwnd, [hwnd] { SendMessageA(hwnd, WM_ENDSESSION, TRUE, 0); });
    const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    if (threads.insert(thread).second) RunOn(hwnd, [] { PostQuitMessage(1); });
  }
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(g_lost_mu);
    waiting.swap(LossWaiters());
  }
  for (auto& then : waiting) then();
}

// Of a run of pointer motions over one window only the last matters; a key release followed at
// once by a press of the same key at the same time is the server's auto-repeat, which the window
// hears as repeated key-downs.
xcb_generic_event_t* Coalesce(xcb_generic_event_t* event, xcb_generic_event_t** next) {
  Display& d = D();
  const std::uint8_t type = event->response_type & 0x7F;
  if (type != XCB_MOTION_NOTIFY && type != XCB_KEY_RELEASE) return event;
  while ((*next = xcb_poll_for_queued_event(d.conn)) != nullptr) {
    const std::uint8_t next_type = (*next)->response_type & 0x7F;
    if (type == XCB_MOTION_NOTIFY && next_type == XCB_MOTION_NOTIFY &&
        reinterpret_cast<xcb_motion_notify_event_t*>(*next)->event ==
            reinterpret_cast<xcb_motion_notify_event_t*>(event)->event) {
      std::free(event);
      event = *next;
      *next = nullptr;
      continue;
    }
    if (type == XCB_KEY_RELEASE && next_type == XCB_KEY_PRESS) {
      const auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
      const auto* press = reinterpret_cast<xcb_key_press_event_t*>(*next);
      if (press->detail == release->detail && press->time == release->time) {
        std::free(event);
        event = *next;
        *next = nullptr;
        return event;
      }
    }
    break;
  }
  return event;
}

void EventLoop() {
  Display& d = D();
  xcb_generic_event_t* next = nullptr;
  for (;;) {
    xcb_generic_event_t* event = next ? next : xcb_wait_for_event(d.conn);
    next = nullptr;
    if (!event) break;
    event = Coalesce(event, &next);
    const std::uint8_t type = event->response_type & 0x7F;
    const bool synthetic = (event->response_type & 0x80) != 0;
    if (HandleTrayEvent(type, event)) {
      std::free(event);
      continue;
    }
    switch (type) {
      case 0: {
        const auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
        // Races with windows destroyed meanwhile (BadWindow) are expected; none is fatal.
        std::fprintf(stderr, "display: X error %u (request %u, resource 0x%x)\n", error->error_code,
                     error->major_code, error->resource_id);
        break;
      }
      case XCB_EXPOSE:
        HandleExpose(reinterpret_cast<xcb_expose_event_t*>(event));
        break;
      case XCB_CONFIGURE_NOTIFY:
        HandleConfigure(reinterpret_cast<xcb_configure_notify_event_t*>(event), synthetic);
        break;
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE:
        HandleButton(reinterpret_cast<xcb_button_press_event_t*>(event), type == XCB_BUTTON_PRESS);
        break;
      case XCB_MOTION_NOTIFY:
        HandleMotion(reinterpret_cast<xcb_motion_notify_event_t*>(event));
        break;
      case XCB_LEAVE_NOTIFY:
        HandleLeave(reinterpret_cast<xcb_leave_notify_event_t*>(event));
        break;
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE:
        HandleKey(reinterpret_cast<xcb_key_press_event_t*>(event), type == XCB_KEY_PRESS);
        break;
      case XCB_FOCUS_IN:
        HandleFocusIn(reinterpret_cast<xcb_focus_in_event_t*>(event));
        break;
      case XCB_FOCUS_OUT:
        HandleFocusOut(reinterpret_cast<xcb_focus_out_event_t*>(event));
        break;
      case XCB_CLIENT_MESSAGE:
        HandleClientMessage(reinterpret_cast<xcb_client_message_event_t*>(event));
        break;
      case XCB_PROPERTY_NOTIFY:
        HandleProperty(reinterpret_cast<xcb_property_notify_event_t*>(event));
        break;
      case XCB_MAPPING_NOTIFY:
        LoadKeymap();
        break;
      default:
        if (d.xkb_event_base && type == d.xkb_event_base) {
          const std::uint8_t xkb_type = reinterpret_cast<std::uint8_t*>(event)[1];
          if (xkb_type == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb_type == XCB_XKB_MAP_NOTIFY)
            LoadKeymap();
        }
        break;
    }
    std::free(event);
  }
  ConnectionLost();
}

// ---- Connecting ------------------------------------------------------------------------------

void InternAtoms(Display& d) {
  xcb_intern_atom_cookie_t cookies[kAtomCount];
  for (int i = 0; i < kAtomCount; ++i)
    cookies[i] = xcb_intern_atom(d.conn, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                 kAtomNames[i]);
  for (int i = 0; i < kAtomCount; ++i)
    if (auto* reply = xcb_intern_atom_reply(d.conn, cookies[i], nullptr)) {
      d.atoms[i] = reply->atom;
      std::free(reply);
    }
}

xcb_get_property_reply_t* RootProperty(Display& d, xcb_atom_t property, xcb_atom_t type) {
  auto cookie = xcb_get_property(d.conn, 0, d.screen->root, property, type, 0, 64);
  return xcb_get_property_reply(d.conn, cookie, nullptr);
}

void ReadScreen(Display& d) {
  d.window_manager = false;
  if (auto* reply = RootProperty(d, d.atoms[kNetSupportingWmCheck], XCB_ATOM_WINDOW)) {
    d.window_manager = xcb_get_property_value_length(reply) >= 4;
    std::free(reply);
  }
  const SIZE size{d.screen->width_in_pixels, d.screen->height_in_pixels};
  RECT work{0, 0, size.cx, size.cy};
  if (auto* reply = RootProperty(d, d.atoms[kNetWorkarea], XCB_ATOM_CARDINAL)) {
    if (xcb_get_property_value_length(reply) >= 16) {
      const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      work = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                  static_cast<LONG>(v[1] + v[3])};
    }
    std::free(reply);
  }
  wm::SetScreenArea(size, work);
}

bool SetUpKeyboard(Display& d) {
  std::uint8_t event_base = 0;
  if (!xkb_x11_setup_xkb_extension(
          d.conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &event_base, nullptr))
    return false;
  d.xkb_event_base = event_base;
  d.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  d.keyboard = xkb_x11_get_core_keyboard_device_id(d.conn);
  if (!d.xkb || d.keyboard < 0) return false;
  const std::uint16_t events =
      XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  const std::uint16_t map_parts = 0xFF;
  xcb_xkb_select_events(d.conn, static_cast<xcb_xkb_device_spec_t>(d.keyboard), events, 0, events,
                        map_parts, map_parts, nullptr);
  LoadKeymap();
  return d.keymap != nullptr;
}

// KR_DISPLAY=x11 or headless; unset, a set DISPLAY chooses the display.
bool DisplayChosen() {
  const char* choice = std::getenv("KR_DISPLAY");
  if (choice && *choice) {
    if (std::strcmp(choice, "x11") == 0) return true;
    if (std::strcmp(choice, "headless") != 0)
      std::fprintf(stderr, "display: unknown KR_DISPLAY \"%s\"; running headless\n", choice);
    return false;
  }
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// Decided when the process first shows a window, so a program's environment at that moment
// counts (not the moment its libraries loaded).
bool Connect() {
  Display& d = D();
  {
    std::lock_guard lock(d.mu);
    if (d.tried) return d.conn != nullptr;
    d.tried = true;
    g_tried = true;
    if (!DisplayChosen()) {
      wm::SetDisplayBackend(nullptr);
      return false;
    }
    const char* name = std::getenv("DISPLAY");
    int screen_number = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn)) {
      xcb_disconnect(conn);
      std::fprintf(stderr, "display: cannot open X display \"%s\"; running headless\n",
                   name ? name : "");
      wm::SetDisplayBackend(nullptr);
      return false;
    }
    d.conn = conn;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    d.screen = it.data;
    d.screen_number = screen_number;
    d.visual = FindVisual(d.screen);
    InternAtoms(d);
    ReadScreen(d);
    if (!SetUpKeyboard(d)) std::fprintf(stderr, "display: no XKB keyboard; keys are ignored\n");
    g_connected = true;
  }
  d.events = std::thread(EventLoop);
  d.events.detach();
  return true;
}

}  // namespace

void Install() {
  static std::once_flag once;
  std::call_once(once, [] { wm::SetDisplayBackend(&kBackend); });
}

bool Connected() {
  return g_connected;
}

bool Lost() {
  return g_lost;
}

// Only a process whose windows go to the display (Install) shows its icons there.
bool TrayOnDisplay() {
  return wm::CurrentDisplayBackend() == &kBackend && Connect();
}

void SyncTrayIcon(const TrayIconView& view) {
  if (!TrayOnDisplay()) return;
  Display& d = D();
  std::lock_guard lock(d.mu);
  if (!d.conn) return;
  WatchTrayLocked();
  Display::TrayWin* t = FindTrayLocked(view.window, view.id);
  if (!t) {
    d.tray.push_back(Display::TrayWin{});
    t = &d.tray.back();
    t->window = view.window;
    t->id = view.id;
  }
  t->callback = view.callback_message;
  t->rgba = view.rgba;
  t->tip = view.tip;
  t->hidden = view.hidden;
  if (t->hidden) {
    UndockLocked(*t);
  } else if (!d.tray_manager) {
    if (!d.tray_logged) {
      std::fprintf(stderr, "no system tray: notification icon kept headless\n");
      d.tray_logged = true;
    }
  } else if (!t->xid) {
    DockLocked(*t);
  } else {
    DrawTrayLocked(*t);
  }
  xcb_flush(d.conn);
}

void RemoveTrayIcon(HWND window, unsigned id) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  if (!d.conn) return;
  for (auto it = d.tray.begin(); it != d.tray.end(); ++it)
    if (it->window == window && it->id == id) {
      UndockLocked(*it);
      HideTipLocked();
      d.tray.erase(it);
      break;
    }
  if (d.balloon && d.balloon_window == window && d.balloon_id == id) CloseBalloonLocked();
  xcb_flush(d.conn);
}

void ShowTrayBalloon(HWND window, unsigned id, const std::string& title, const std::string& text,
                     unsigned timeout_ms) {
  if (!TrayOnDisplay()) return;
  Display& d = D();
  unsigned generation = 0;
  {
    std::lock_guard lock(d.mu);
    if (!d.conn) return;
    CloseBalloonLocked();
    d.balloon_picture = TextPicture(title, text, 280);
    const int w = cairo_image_surface_get_width(d.balloon_picture);
    const int h = cairo_image_surface_get_height(d.balloon_picture);
    // Above the icon when it is docked, else at the work area's bottom right.
    const RECT work = wm::WorkArea();
    int x = work.right - w - 8, y = work.bottom - h - 8;
    Display::TrayWin* t = FindTrayLocked(window, id);
    if (t && t->xid) {
      if (auto* r = xcb_translate_coordinates_reply(
              d.conn, xcb_translate_coordinates(d.conn, t->xid, d.screen->root, 0, 0), nullptr)) {
        x = r->dst_x + kTraySize / 2 - w + 16;
        y = r->dst_y - h - 4;
        if (y < 0) y = r->dst_y + kTraySize + 4;
        std::free(r);
      }
    }
    d.balloon = ShowPopupLocked(d.balloon_picture, x, y, XCB_EVENT_MASK_BUTTON_PRESS);
    d.balloon_window = window;
    d.balloon_id = id;
    generation = d.balloon_generation;
    xcb_flush(d.conn);
  }
  // The balloon's time-out (as the shell bounds it: 10 s when none is given, at most 30 s).
  const unsigned ms = timeout_ms == 0 ? 10000 : std::min(timeout_ms, 30000u);
  std::thread([generation, ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    Display& d = D();
    std::lock_guard lock(d.mu);
    if (!d.conn || d.balloon_generation != generation) return;
    CloseBalloonLocked();
    xcb_flush(d.conn);
  }).detach();
}

std::uint32_t TrayIconXWindow(HWND window, unsigned id) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  Display::TrayWin* t = FindTrayLocked(window, id);
  return t ? t->xid : 0;
}

std::uint32_t TrayBalloonXWindow() {
  Display& d = D();
  std::lock_guard lock(d.mu);
  return d.balloon;
}

void WhenLost(std::function<void()> then) {
  {
    std::lock_guard lock(g_lost_mu);
    if (!g_lost) {
      LossWaiters().push_back(std::move(then));
      return;
    }
  }
  then();
}

std::uint32_t XWindowOf(HWND hwnd) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  auto it = d.windows.find(hwnd);
  return it == d.windows.end() ? 0 : it->second.id;
}

std::uint64_t PresentCount() {
  return g_presents;
}

bool UpToDate(HWND hwnd) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  auto it = d.windows.find(hwnd);
  return it != d.windows.end() && it->second.mapped && !it->second.dirty &&
         !it->second.presenting && it->second.image.width > 0;
}

}  // namespace platform::display
