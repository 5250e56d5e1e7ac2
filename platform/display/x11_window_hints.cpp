// What the X11 display tells the window manager about a window: its title, owner, type, state,
// decorations, sizing limits and icon, read from the window layer without the display's lock.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/display/x11_display_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/display_backend.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::display::detail {

namespace {

// What a popup of ours is, for a compositing manager (it places no override-redirect window).
AtomId PopupType(const std::string& class_name) {
  // The names are compared exactly, case included. ApplyHintsLocked uses the answer only for
  // override-redirect windows.
  if (class_name == "ComboLBox") return kNetWmWindowTypeDropdownMenu;
  if (class_name == "tooltips_class32") return kNetWmWindowTypeTooltip;
  return kNetWmWindowTypePopupMenu;  // menus, and any other captionless popup
}

}  // namespace

// `count` is in items of `format` bits, not in bytes: 18 items of format 32 are 72 bytes. The
// request is only queued.
void SetProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                 std::uint8_t format, const void* data, std::uint32_t count) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format, count, data);
}

// Call it without D().mu held: it can send WM_GETMINMAXINFO, and a window procedure may change the
// window and so come back into Sync, which takes that lock. For a handle that is no window,
// `exists` is not set and nothing else is read.
Snapshot Read(HWND hwnd) {
  Snapshot s;
  if (!IsWindow(hwnd)) return s;
  s.exists = true;
  s.style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  s.ex_style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
  // A minimised window counts as not visible here even with WS_VISIBLE set; Sync tells the two
  // apart from `style`.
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
    // An owner that no longer exists counts as enabled, so the window is not marked modal on its
    // account.
    s.owner_enabled = IsWindowEnabled(s.owner) || !IsWindow(s.owner);
    s.owner_id = wm::DisplayIdOf(s.owner);
  }
  s.thread = GetWindowThreadProcessId(hwnd, nullptr);
  s.icon = reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICON));
  // Sync moves the X window's top up by this height, so a negative answer is cut to 0.
  if (const auto* painter = wm::CurrentMenuBarPainter(); painter && painter->height)
    s.bar = std::max(0, painter->height(hwnd));
  // The limits the window gives the user's sizing (asked on its own thread only).
  if ((s.style & WS_THICKFRAME) && s.thread == GetCurrentThreadId()) {
    const SIZE screen = wm::ScreenSize();
    MINMAXINFO info{};
    // The limits are filled in beforehand, so a window procedure that leaves the message alone
    // still returns usable ones.
    info.ptMaxSize = {screen.cx, screen.cy};
    info.ptMinTrackSize = {GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
    info.ptMaxTrackSize = {kMaxExtent, kMaxExtent};
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The minimum is settled first because it is the lower bound for the maximum: an answer of
    // minimum 300 and maximum 200 ends as 300 and 300. Being at least 1, it also tells
    // ApplyHintsLocked that the limits were read.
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
  // GetIconInfo hands over copies of both bitmaps, which have to be deleted below on every path.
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
    // Rows of 32-bit pixels need no padding, so the buffer is exactly width times height: a 32 by
    // 32 icon has 1024 pixels and gives 1026 values in all.
    std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * height);
    HDC dc = CreateCompatibleDC(nullptr);
    // Only a complete read counts; if fewer rows come back, the result stays empty and Sync sets
    // no icon.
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

// WS_CAPTION is two bits, so the whole mask is compared: a popup with just WS_BORDER still has no
// caption and bypasses the window manager.
bool IsOverrideRedirect(const Snapshot& s) {
  return (s.style & WS_POPUP) && (s.style & WS_CAPTION) != WS_CAPTION;
}

// Runs under D().mu and only queues requests; Sync flushes them. `w` remembers what was last sent,
// so an unchanged title, owner or state list is not sent again.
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
  // Zero stands for no owner window to name, and then the property is deleted. Sync also searches
  // `transient_for` to find the windows a given window owns.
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
  // Override-redirect wins over the dialog test, so an owned menu is typed as a menu and not as a
  // dialog.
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
  // Until the window is mapped, or when no window manager runs, the property is ours to write, so
  // the whole list is replaced at once.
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
      // Only differences are sent: going from topmost to topmost and maximised sends two messages,
      // one for each maximised direction.
      if (has(states, a) == has(w.states, a)) continue;
      xcb_client_message_event_t e{};
      e.response_type = XCB_CLIENT_MESSAGE;
      e.format = 32;
      e.window = w.id;
      e.type = d.atoms[kNetWmState];
      e.data.data32[0] = has(states, a) ? 1 : 0;  // add or remove
      e.data.data32[1] = a;
      e.data.data32[3] = 1;  // from a normal application
      // Sent to the root with the substructure masks, because that is where a window manager
      // listens for such requests.
      xcb_send_event(c, 0, d.screen->root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&e));
    }
  }
  // This is what was asked for, not what was granted. HandleProperty later overwrites it with the
  // list the window manager reports, so a state it refused is asked for again at the next Sync.
  w.states = states;
  // Without a system menu there is no close button (the close request still arrives).
  constexpr std::uint32_t kFunctions = 1u << 0, kDecorations = 1u << 1;
  constexpr std::uint32_t kFuncResize = 1u << 1, kFuncMove = 1u << 2, kFuncMinimize = 1u << 3,
                          kFuncMaximize = 1u << 4, kFuncClose = 1u << 5;
  // Moving is always allowed; the style bits add the rest. WS_SYSMENU with WS_MINIMIZEBOX gives 4
  // + 8 + 32 = 44.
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
    // Equal minimum and maximum stop the window manager from resizing: at 640 by 480 both widths
    // are 640 and both heights 480.
    hints[5] = hints[7] = hints[3];
    hints[6] = hints[8] = hints[4];
  } else {
    // Read asks for limits only on the window's own thread. From another thread the minimum is not
    // positive, and the limits kept in `w` from an earlier call stay in force.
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
  // The whole 18-value structure goes out each time; the flags in the first value say which fields
  // count, so the rest can stay zero.
  SetProperty(c, w.id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, hints, 18);
}

}  // namespace platform::display::detail
