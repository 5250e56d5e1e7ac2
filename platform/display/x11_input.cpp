// Input on the X11 display: pointer buttons, motion, wheel and keys as the window layer's input on
// the window's thread, the cursor that follows WM_SETCURSOR, and the keyboard focus as
// activation.
#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/display/x11_display_internal.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/window/display_backend.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::display::detail {

namespace {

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

// Whether a focus change is one of a top-level window itself: not one of the pointer or a child,
// and not of a keyboard grab (an open menu or dropped list), which moves no activation.
bool IsActivationChange(const xcb_focus_in_event_t* e) {
  return e->detail != XCB_NOTIFY_DETAIL_POINTER && e->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
         e->mode != XCB_NOTIFY_MODE_GRAB && e->mode != XCB_NOTIFY_MODE_UNGRAB;
}

}  // namespace

Target Lookup(xcb_window_t id) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  auto it = d.by_id.find(id);
  if (it == d.by_id.end()) return {};
  return Target{it->second, d.windows[it->second].rect, true, d.windows[it->second].bar};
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

}  // namespace platform::display::detail
