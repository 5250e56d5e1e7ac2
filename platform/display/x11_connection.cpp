// The X11 display's connection: choosing and opening the display, reading the screen, the event
// thread that reads X and hands each event to its handler, and the connection's loss.
#include <xcb/xcb.h>
// xcb's XKB header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/x11_display_internal.h"
#include "platform/window/display_backend.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::display::detail {

namespace {

// The order is fixed: InternAtoms stores the atom for name i in d.atoms[i], and the k... constants
// index that array, so a new name and its constant must go in at the same position. The array is
// sized by kAtomCount, so a name too few leaves a null pointer that strlen would then read.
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

// Looks through each depth's visuals for the one the root window uses. The result points into the
// connection's setup data, so it is not freed separately; null means no visual matched.
xcb_visualtype_t* FindVisual(xcb_screen_t* screen) {
  for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth))
    for (auto v = xcb_depth_visuals_iterator(depth.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual) return v.data;
  return nullptr;
}

// The server is gone: the layer is headless again and the process ends through its own
// tear-down, as when the desktop session ends.
void ConnectionLost() {
  // Runs on the event thread, after EventLoop has stopped reading.
  std::fprintf(stderr, "display connection lost\n");
  std::fflush(stderr);
  g_connected = false;
  {
    // Set under the lock so that WhenLost either adds its callback before the swap below or sees
    // the loss and runs the callback itself. None can fall between the two.
    std::lock_guard lock(g_lost_mu);
    g_lost = true;
  }
  wm::SetDisplayBackend(nullptr);
  std::set<DWORD> threads;
  for (HWND hwnd : wm::ProcessWindows()) {
    // Message-only windows get no WM_ENDSESSION, but their threads are still told to quit below.
    if (GetAncestor(hwnd, GA_PARENT) != HWND_MESSAGE)
      RunOn(hwnd, [hwnd] { SendMessageA(hwnd, WM_ENDSESSION, TRUE, 0); });
    const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    // PostQuitMessage acts on the calling thread, so it has to run on the window's own. The set
    // limits it to one per thread: three windows on two threads give two quits.
    if (threads.insert(thread).second) RunOn(hwnd, [] { PostQuitMessage(1); });
  }
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(g_lost_mu);
    // Taken out under the lock but called after it is released, so a callback may itself call
    // WhenLost without deadlock.
    waiting.swap(LossWaiters());
  }
  for (auto& then : waiting) then();
}

// Of a run of pointer motions over one window only the last matters; a key release followed at
// once by a press of the same key at the same time is the server's auto-repeat, which the window
// hears as repeated key-downs.
xcb_generic_event_t* Coalesce(xcb_generic_event_t* event, xcb_generic_event_t** next) {
  // Takes ownership of event and returns the one to handle, freeing whatever that replaces. An
  // event read ahead but not merged is left in *next, and the caller must handle it before reading
  // more. For motions at x 10, 14 and 20 over one window and then a button press, the first two
  // are freed, the third is returned and the press waits in *next.
  Display& d = D();
  const std::uint8_t type = event->response_type & 0x7F;
  if (type != XCB_MOTION_NOTIFY && type != XCB_KEY_RELEASE) return event;
  // Looks only at events xcb has already read, so merging never waits for the server.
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
      // A release and a press of one key both stamped 5000 become just the press. With stamps 5000
      // and 5040 the key was really let go, and both are delivered.
      if (press->detail == release->detail && press->time == release->time) {
        std::free(event);
        // The press now belongs to the return value; left in *next as well, it would be handled
        // and freed twice.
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
    // An event held back by Coalesce goes first, which keeps the server's order. The wait returns
    // null only once the connection has failed, and that is the loop's one way out.
    xcb_generic_event_t* event = next ? next : xcb_wait_for_event(d.conn);
    next = nullptr;
    if (!event) break;
    event = Coalesce(event, &next);
    // Read after Coalesce, which may have turned a key release into a press. The top bit marks an
    // event sent by another client and is kept apart in synthetic.
    const std::uint8_t type = event->response_type & 0x7F;
    const bool synthetic = (event->response_type & 0x80) != 0;
    // The tray sees each event before the window handlers; true means it has dealt with it. The
    // event is freed here or at the loop's end, so no handler may keep the pointer.
    if (HandleTrayEvent(type, event)) {
      std::free(event);
      continue;
    }
    switch (type) {
      // Errors of unchecked requests arrive in the event stream with response type 0.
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
        // XKB events share one event code, the extension's base, and the second byte tells them
        // apart. A base of zero means there are none to expect.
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

void InternAtoms(Display& d) {
  // All requests go out before the first reply is read, which costs about one round trip instead
  // of one per name. A failed reply leaves its entry in d.atoms untouched.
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
  // Reads at most 64 four-byte units, 256 bytes. The caller frees the reply, which is null on
  // failure; a property that is absent or of another type gives a reply of length zero, hence the
  // length checks in ReadScreen.
  auto cookie = xcb_get_property(d.conn, 0, d.screen->root, property, type, 0, 64);
  return xcb_get_property_reply(d.conn, cookie, nullptr);
}

void ReadScreen(Display& d) {
  // Needs the atoms, so it runs after InternAtoms. The flag stays false unless the root window
  // carries a window id, four bytes, under the check property.
  d.window_manager = false;
  if (auto* reply = RootProperty(d, d.atoms[kNetSupportingWmCheck], XCB_ATOM_WINDOW)) {
    d.window_manager = xcb_get_property_value_length(reply) >= 4;
    std::free(reply);
  }
  const SIZE size{d.screen->width_in_pixels, d.screen->height_in_pixels};
  RECT work{0, 0, size.cx, size.cy};
  if (auto* reply = RootProperty(d, d.atoms[kNetWorkarea], XCB_ATOM_CARDINAL)) {
    // Four 32-bit values are needed: x, y, width and height of the first desktop's work area. 0,
    // 27, 1920, 1053 becomes the rectangle 0, 27, 1920, 1080. With fewer, the whole screen counts
    // as work area.
    if (xcb_get_property_value_length(reply) >= 16) {
      const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      work = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                  static_cast<LONG>(v[1] + v[3])};
    }
    std::free(reply);
  }
  wm::SetScreenArea(size, work);
}

// KR_DISPLAY=x11 or headless; unset, a set DISPLAY chooses the display.
bool DisplayChosen() {
  const char* choice = std::getenv("KR_DISPLAY");
  // An empty KR_DISPLAY counts as unset. Any other value settles the matter alone, so an unknown
  // one means headless even where DISPLAY is set.
  if (choice && *choice) {
    if (std::strcmp(choice, "x11") == 0) return true;
    if (std::strcmp(choice, "headless") != 0)
      std::fprintf(stderr, "display: unknown KR_DISPLAY \"%s\"; running headless\n", choice);
    return false;
  }
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

}  // namespace

Display& D() {
  static auto* display = new Display;  // lives as long as the event thread may
  return *display;
}

// What waits for the connection's loss; like the display, it outlives the process's static
// destructors, which may run while the event thread still answers a loss.
std::vector<std::function<void()>>& LossWaiters() {
  // Read or changed only with g_lost_mu held.
  static auto* when = new std::vector<std::function<void()>>;
  return *when;
}

void RunOn(HWND hwnd, std::function<void()> task) {
  wm::RunOnWindowThread(hwnd, std::move(task));
}

// Decided when the process first shows a window, so a program's environment at that moment
// counts (not the moment its libraries loaded).
bool Connect() {
  Display& d = D();
  {
    std::lock_guard lock(d.mu);
    // There is one attempt per process, and later calls report its outcome; callers arriving
    // during it wait on the lock. Losing the connection does not clear d.conn, so this still
    // returns true afterwards, and Connected tells the present state.
    if (d.tried) return d.conn != nullptr;
    d.tried = true;
    g_tried = true;
    if (!DisplayChosen()) {
      wm::SetDisplayBackend(nullptr);
      return false;
    }
    const char* name = std::getenv("DISPLAY");
    int screen_number = 0;
    // The null name makes xcb read DISPLAY itself; name serves only the message below.
    xcb_connection_t* conn = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn)) {
      // xcb_connect returns an object even on failure, and it must be released. d.conn is assigned
      // only after this check, so it stays null when the attempt fails.
      xcb_disconnect(conn);
      std::fprintf(stderr, "display: cannot open X display \"%s\"; running headless\n",
                   name ? name : "");
      wm::SetDisplayBackend(nullptr);
      return false;
    }
    d.conn = conn;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // The server lists its screens in order, so screen 1 is one step from the first.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    d.screen = it.data;
    d.screen_number = screen_number;
    d.visual = FindVisual(d.screen);
    InternAtoms(d);
    ReadScreen(d);
    if (!SetUpKeyboard(d)) std::fprintf(stderr, "display: no XKB keyboard; keys are ignored\n");
    // Set before the event thread starts; set later, it could overwrite the false that
    // ConnectionLost stores when the connection breaks at once.
    g_connected = true;
  }
  // Started last, so the handlers find the screen, atoms and keymap in place. Events arriving
  // during the setup wait in xcb's queue.
  d.events = std::thread(EventLoop);
  d.events.detach();
  return true;
}

}  // namespace platform::display::detail

namespace platform::display {

using namespace detail;

void Install() {
  static std::once_flag once;
  // Installs the backend without connecting. Doing it once matters: a repeated call could bring
  // the backend back after Connect or ConnectionLost had removed it.
  std::call_once(once, [] { wm::SetDisplayBackend(&kBackend); });
}

bool Connected() {
  // False before Connect succeeds and again after a loss.
  return g_connected;
}

bool Lost() {
  // Stays true once set. A process that ran headless from the start reports false here.
  return g_lost;
}

void WhenLost(std::function<void()> then) {
  {
    // The test and the insertion share one lock, matching ConnectionLost. A waiting callback runs
    // later on the event thread, or never if the connection holds.
    std::lock_guard lock(g_lost_mu);
    if (!g_lost) {
      LossWaiters().push_back(std::move(then));
      return;
    }
  }
  // Already lost: the callback runs at once on the caller's thread, with the lock released.
  then();
}

}  // namespace platform::display
