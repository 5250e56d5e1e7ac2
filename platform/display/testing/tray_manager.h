// Test support: a system-tray manager of the X system-tray protocol on a test's X server. It owns
// _NET_SYSTEM_TRAY_S0, announces itself (MANAGER on the root), takes each dock request by
// reparenting the icon's window into its own strip at the screen's bottom right, and can be
// killed (its connection dropped, as when the panel crashes).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::display::testing {

class TrayManager {
 public:
  TrayManager() = default;
  TrayManager(const TrayManager&) = delete;
  TrayManager& operator=(const TrayManager&) = delete;
  ~TrayManager();

  // Connects to `display`, takes the selection and announces itself; false with a reason.
  bool Start(const std::string& display, std::string* error);
  // Drops the connection at once: the server destroys its windows and frees the selection.
  void Kill();
  // The icon windows docked so far (in the order they asked).
  std::vector<std::uint32_t> Docked() const;

 private:
  void Loop();

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t window_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::uint32_t> docked_;
};

}  // namespace platform::display::testing
