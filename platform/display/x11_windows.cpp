// Window mapping and placement on the X11 display: each visible top-level window of the process as
// an X window, created, moved, mapped with its first picture, minimised and destroyed with it, and
// the pointer grab that follows the window layer's capture.
#include <cairo.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/x11_display_internal.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/display_backend.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::display::detail {

namespace {

RECT Clamped(RECT r) {
  const int width = std::clamp<int>(r.right - r.left, 0, kMaxExtent);
  const int height = std::clamp<int>(r.bottom - r.top, 0, kMaxExtent);
  r.left = std::clamp<int>(r.left, -kMaxExtent, kMaxExtent);
  r.top = std::clamp<int>(r.top, -kMaxExtent, kMaxExtent);
  return RECT{r.left, r.top, r.left + width, r.top + height};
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

bool ShowsWindows() {
  return Connect();
}

}  // namespace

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

void SetFocusLocked(xcb_window_t id) {
  xcb_set_input_focus(D().conn, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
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

const wm::DisplayBackend kBackend{&Sync,    &Destroyed,      &Painted,     &LoopTurn,
                                  &Created, &CaptureChanged, &ShowsWindows};

}  // namespace platform::display::detail

namespace platform::display {

using namespace detail;

std::uint32_t XWindowOf(HWND hwnd) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  auto it = d.windows.find(hwnd);
  return it == d.windows.end() ? 0 : it->second.id;
}

}  // namespace platform::display
