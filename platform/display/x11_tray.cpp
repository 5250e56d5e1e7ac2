// Notification-area icons on the X11 display: docking with the system tray's manager (XEMBED),
// drawing the icons, their clicks as the icon's callback message, and the manager's coming and
// going.
#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/x11_display_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::display::detail {

namespace {

// Opcode sent in data32[1] of the _NET_SYSTEM_TRAY_OPCODE message; zero asks the manager to dock
// the window named in data32[2].
constexpr std::uint32_t kRequestDock = 0;

// Finds the icon whose X window is `xid`, with D().mu held. Zero is refused first because undocked
// icons all have xid 0 and would otherwise match. The pointer leads into D().tray, so it must not
// outlive the lock or a change to that list.
Display::TrayWin* TrayByXidLocked(xcb_window_t xid) {
  if (!xid) return nullptr;
  for (auto& t : D().tray)
    if (t.xid == xid) return &t;
  return nullptr;
}

// Paints one docked icon over the 3D face colour, with D().mu held. The drawing only reaches xcb's
// output queue, so callers finish with xcb_flush.
void DrawTrayLocked(const Display::TrayWin& t) {
  Display& d = D();
  if (!t.xid) return;
  // The icon window may have been resized since it was created, so its real size is asked of the
  // server, which waits for a reply. If that fails, the creation size stands.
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
  // A picture of any other byte count, an empty one included, is not read, and the window shows
  // just the face colour.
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
        // Each colour is scaled by alpha, as ARGB32 requires. For example RGBA 200, 100, 50, 128
        // gives 100, 50, 25 and the pixel 0x80643219.
        const std::uint32_t px =
            (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
        // Rows are stepped by cairo's own stride, which need not equal kTraySize * 4.
        std::memcpy(data + y * stride + x * 4, &px, 4);
      }
    // Cairo must be told that the pixels were written behind its back before the surface is used
    // as a source.
    cairo_surface_mark_dirty(icon);
    const double scale = std::min(width, height) / static_cast<double>(kTraySize);
    // Centres the icon at the largest scale that fits. A window twice as wide as kTraySize and
    // just as high gives scale 1 and a left offset of kTraySize / 2. Translating before scaling
    // keeps the offset in window pixels.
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

// Creates the icon's X window and asks the manager to take it in. Does nothing for an icon that is
// already docked or hidden, or without a manager, so callers may run it over the whole list.
// Nothing is drawn here: the Expose that follows mapping leads to DrawTrayLocked.
void DockLocked(Display::TrayWin& t) {
  Display& d = D();
  if (t.xid || t.hidden || !d.tray_manager) return;
  t.xid = xcb_generate_id(d.conn);
  const COLORREF face = GetSysColor(COLOR_3DFACE);
  // COLORREF keeps red in its low byte, so the channels are repacked as 0xRRGGBB: RGB(212, 208,
  // 200) becomes 0xD4D0C8. The two values must stay in the order of their mask bits, back pixel
  // before event mask.
  const std::uint32_t values[2] = {(static_cast<std::uint32_t>(GetRValue(face)) << 16) |
                                       (GetGValue(face) << 8) | GetBValue(face),
                                   XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                       XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW |
                                       XCB_EVENT_MASK_LEAVE_WINDOW |
                                       XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(d.conn, XCB_COPY_FROM_PARENT, t.xid, d.screen->root, 0, 0, kTraySize, kTraySize,
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, d.screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  // The window is never mapped here; the second value asks the embedder to do that.
  const std::uint32_t info[2] = {0, 1};  // XEMBED version 0, mapped
  SetProperty(d.conn, t.xid, d.atoms[kXembedInfo], d.atoms[kXembedInfo], 32, info, 2);
  // WM_CLASS is two null-terminated strings, instance then class, so sizeof is used to include the
  // last null.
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
  // The xid is cleared at once, so the DestroyNotify that arrives later no longer matches this
  // icon.
  xcb_destroy_window(D().conn, t.xid);
  t.xid = 0;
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

// Runs its body once, on the first icon synced. The selection atom is named after the screen,
// _NET_SYSTEM_TRAY_S0 for screen 0, and is created if no manager has yet, so that a later MANAGER
// message can be compared with it.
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
        // With a double-click time of 500 ms, left presses at 1000 and 1300 give a down and then a
        // double click. The stored time is then reset to 0, so a third press at 1500 counts as a
        // fresh down rather than a second double click.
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
  // Other buttons leave msg at 0 and post nothing. From here on only the values copied under the
  // lock are used, as the icon may be removed meanwhile.
  if (!msg || !callback) return;
  // The owner's popup menu opens where the pointer is.
  SetCursorPos(e->root_x, e->root_y);
  // The callback carries the icon's id in wParam and the mouse message in lParam.
  PostMessageA(window, callback, id, static_cast<LPARAM>(msg));
}

void HandleTrayCrossing(xcb_window_t xid, bool enter, int root_x, int root_y) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  Display::TrayWin* t = TrayByXidLocked(xid);
  if (!t) return;
  // Hidden on entering as well as on leaving, so moving straight from one icon to the next
  // replaces the tip.
  HideTipLocked();
  if (enter && !t->tip.empty()) {
    d.tip_picture = TextPicture("", t->tip, 300);
    d.tip = ShowPopupLocked(d.tip_picture, root_x + 8, root_y - 28, 0);
  }
  xcb_flush(d.conn);
}

}  // namespace

// An icon is identified by its window and id together. The caller holds D().mu, and the pointer is
// good until the lock is released or D().tray changes.
Display::TrayWin* FindTrayLocked(HWND window, unsigned id) {
  for (auto& t : D().tray)
    if (t.window == window && t.id == id) return &t;
  return nullptr;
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
        // An event on neither the balloon nor an icon is left to other handlers. A press on the
        // balloon closes it; its release falls through to HandleTrayButton, which finds no icon
        // and does nothing, yet the event still counts as handled.
        if (e->event != d.balloon || !d.balloon) {
          if (!TrayByXidLocked(e->event)) return false;
        } else {
          if (type == XCB_BUTTON_PRESS) {
            // The balloon's owner is read before the balloon is closed, as it is needed for the
            // message below.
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
        // WM_USER + 5 is NIN_BALLOONUSERCLICK, the shell's notice that the balloon was clicked. It
        // is posted from a copy, with the lock released.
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
      // A MANAGER message names the selection taken in data32[1], so managers of other selections
      // are passed over.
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
        // Undocking must come before docking: DockLocked skips an icon that still has an xid. The
        // selection is asked for again at once, in case another manager already holds it.
        for (auto& t : d.tray) UndockLocked(t);
        FindManagerLocked();
        for (auto& t : d.tray) DockLocked(t);
        xcb_flush(d.conn);
        return true;
      }
      if (Display::TrayWin* t = TrayByXidLocked(e->window)) {
        // The icon's window was destroyed without UndockLocked. Forgetting the xid stops drawing
        // to a dead window and lets the next SyncTrayIcon dock again.
        t->xid = 0;
        return true;
      }
      return false;
    }
  }
  return false;
}

// Only a process whose windows go to the display (Install) shows its icons there.
bool TrayOnDisplay() {
  return wm::CurrentDisplayBackend() == &kBackend && Connect();
}

}  // namespace platform::display::detail

namespace platform::display {

using namespace detail;

// Adds or updates an icon. The record is stored whatever the tray's state, so an icon synced
// without a manager is docked later, when HandleTrayEvent sees one announce itself.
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
    // The notice is printed once, not at each update of each icon.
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

// Does not call Connect, so removing an icon never opens the display.
void RemoveTrayIcon(HWND window, unsigned id) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  if (!d.conn) return;
  for (auto it = d.tray.begin(); it != d.tray.end(); ++it)
    if (it->window == window && it->id == id) {
      UndockLocked(*it);
      HideTipLocked();
      d.tray.erase(it);
      // The erase invalidates the iterator, so the loop has to end here.
      break;
    }
  if (d.balloon && d.balloon_window == window && d.balloon_id == id) CloseBalloonLocked();
  xcb_flush(d.conn);
}

// Returns 0 both for an unknown icon and for one that is not docked.
std::uint32_t TrayIconXWindow(HWND window, unsigned id) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  Display::TrayWin* t = FindTrayLocked(window, id);
  return t ? t->xid : 0;
}

}  // namespace platform::display
