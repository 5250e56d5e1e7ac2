// What the window manager does to our X windows, heard on the X11 display: moves and resizes,
// minimising, maximising and restoring, and its protocol requests (close, take the focus).
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/display/x11_display_internal.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::display::detail {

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

}  // namespace platform::display::detail
