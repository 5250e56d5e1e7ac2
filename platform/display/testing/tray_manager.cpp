/*
 * Plays the panel's side of the system-tray protocol so that tests can watch icons dock. Start
 * connects, creates the strip, claims the tray selection and announces it, and only then starts a
 * thread that answers dock requests until the connection breaks. Kill breaks the connection on
 * purpose, which is also the way the thread is told to end. The list of docked icons is shared
 * between that thread and the test under a mutex, and it can still be read after Kill.
 */
#include "platform/display/testing/tray_manager.h"

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace platform::display::testing {
namespace {

// Creates the atom if the server does not know it yet; 0 means the request failed.
xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (!r) return 0;
  const xcb_atom_t atom = r->atom;
  std::free(r);
  return atom;
}

constexpr int kIconSize = 16;

}  // namespace

TrayManager::~TrayManager() {
  Kill();
}

bool TrayManager::Start(const std::string& display, std::string* error) {
  conn_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(conn_)) {
    // xcb_connect returns an object even when it fails, and that object still has to be released.
    xcb_disconnect(conn_);
    conn_ = nullptr;
    *error = "cannot connect to " + display;
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  window_ = xcb_generate_id(conn_);
  // Room for eight icons side by side, 128 pixels.
  const int width = 8 * kIconSize;
  const std::uint32_t values[2] = {screen->black_pixel, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root,
                    static_cast<std::int16_t>(screen->width_in_pixels - width),
                    static_cast<std::int16_t>(screen->height_in_pixels - kIconSize), width,
                    kIconSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const std::uint32_t override_redirect = 1;
  // Set before mapping, so that a window manager does not frame or move the strip.
  xcb_change_window_attributes(conn_, window_, XCB_CW_OVERRIDE_REDIRECT, &override_redirect);
  xcb_map_window(conn_, window_);
  const xcb_atom_t selection = Intern(conn_, "_NET_SYSTEM_TRAY_S0");
  // Ownership comes before the MANAGER message, because clients that hear the message look up the
  // selection's owner.
  xcb_set_selection_owner(conn_, window_, selection, XCB_CURRENT_TIME);
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = screen->root;
  e.type = Intern(conn_, "MANAGER");
  e.data.data32[0] = XCB_CURRENT_TIME;
  e.data.data32[1] = selection;
  e.data.data32[2] = window_;
  xcb_send_event(conn_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(conn_);
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void TrayManager::Loop() {
  const xcb_atom_t opcode = Intern(conn_, "_NET_SYSTEM_TRAY_OPCODE");
  const xcb_atom_t xembed = Intern(conn_, "_XEMBED");
  // Returns null once the connection has failed, which Kill brings about; this is the loop's only
  // way out.
  while (xcb_generic_event_t* event = xcb_wait_for_event(conn_)) {
    if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
      const auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
      if (m->type == opcode && m->data.data32[1] == 0) {  // SYSTEM_TRAY_REQUEST_DOCK
        const xcb_window_t icon = m->data.data32[2];
        std::lock_guard lock(mu_);
        const int slot = static_cast<int>(docked_.size());
        // Slots follow the order of docking and are not reused: the third icon lands at x = 32.
        xcb_reparent_window(conn_, icon, window_, static_cast<std::int16_t>(slot * kIconSize), 0);
        const std::uint32_t size[2] = {kIconSize, kIconSize};
        xcb_configure_window(conn_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(conn_, icon);
        xcb_client_message_event_t notify{};
        notify.response_type = XCB_CLIENT_MESSAGE;
        notify.format = 32;
        notify.window = icon;
        notify.type = xembed;
        notify.data.data32[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
        notify.data.data32[3] = window_;
        xcb_send_event(conn_, 0, icon, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(conn_);
        docked_.push_back(icon);
      }
    }
    std::free(event);
  }
}

void TrayManager::Kill() {
  if (!conn_) return;
  // The server drops a client whose connection closes: its windows and selection go with it.
  ::shutdown(xcb_get_file_descriptor(conn_), SHUT_RDWR);
  // Loop uses conn_ without a lock, so the thread has to be gone before the connection is freed.
  if (thread_.joinable()) thread_.join();
  xcb_disconnect(conn_);
  conn_ = nullptr;
}

std::vector<std::uint32_t> TrayManager::Docked() const {
  std::lock_guard lock(mu_);
  return docked_;
}

}  // namespace platform::display::testing
