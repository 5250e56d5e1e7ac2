// Test support for display tests: a private X server (Xvfb, no window manager) per test process,
// running X tools against it, and reading their window pictures.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/window_surface.h"

namespace platform::display::testing {

inline constexpr const char kXvfbMissing[] =
    "Xvfb not installed: X11 display tests skipped (scripts/setup installs it)";

bool XvfbInstalled();

inline constexpr const char kWindowManagerMissing[] =
    "openbox not installed: window-manager display tests skipped (scripts/setup installs it)";

bool WindowManagerInstalled();

// An X server of its own: `Xvfb -displayfd` picks a free display number, so tests run in
// parallel without agreeing on numbers.
class Xvfb {
 public:
  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb();

  // Starts the server and waits until it accepts connections; false with a reason.
  bool Start(std::string* error);
  // ":N".
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }
  // Ends the server at once (SIGKILL) and reaps it: a server lost. Its lock file stays behind
  // for the next server that picks the number to find stale.
  void Kill();
  // Ends the server in order (SIGTERM), so it removes its lock file and socket; SIGKILL when it
  // has not ended after a generous while.
  void Stop();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A small window manager (openbox) on a test's X server, as a person's desktop has one.
class WindowManager {
 public:
  WindowManager() = default;
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  ~WindowManager();

  // Starts it and waits until it has announced itself on the root window (EWMH); false with a
  // reason.
  bool Start(const std::string& display, std::string* error);

 private:
  pid_t pid_ = -1;
};

// A window's place as xwininfo reports it: its absolute upper-left corner, its size, and
// whether it is viewable.
struct XGeometry {
  bool known = false;
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};
XGeometry WindowGeometry(const std::string& display, std::uint32_t window);
// The root window, and a window's parent (the root unless a window manager framed it).
std::uint32_t RootWindow(const std::string& display);
std::uint32_t ParentWindow(const std::string& display, std::uint32_t window);

struct CommandResult {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// Runs a program (found on PATH) with DISPLAY set to `display`, waiting for it to end.
CommandResult RunWithDisplay(const std::string& display, const std::vector<std::string>& argv);

// Waits until `condition` holds, checking it again and again; false when `limit` passes first.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(30));

// Decodes an XWD picture (as `xwd` writes it) of a 24- or 32-bit TrueColor window.
bool DecodeXwd(const std::string& data, WindowImage* image);
// A window's picture on the X server, through `xwd -id`.
bool GrabWindow(const std::string& display, std::uint32_t window, WindowImage* image);
// Sends a ClientMessage of type `type` (format 32, data[0] the atom `first`, data[1] the current
// time) to a window, as a window manager or another client would; false when the server is gone.
bool SendClientMessage(const std::string& display, std::uint32_t window, const std::string& type,
                       const std::string& first);
// The first 32-bit value of a window's property (0: none).
std::uint32_t WindowProperty32(const std::string& display, std::uint32_t window,
                               const std::string& property);
// A window's property as bytes (format 8), or its 32-bit values as decimal numbers joined by
// spaces (format 32); empty when missing.
std::string WindowPropertyText(const std::string& display, std::uint32_t window,
                               const std::string& property);
// Maps a window of another client over `rect` (screen coordinates), then takes it away, so the
// windows under it are exposed.
bool CoverAndUncover(const std::string& display, int x, int y, int width, int height);
// Sets a window's property to 32-bit values of the type named `type`, as another client (a window
// manager) would.
bool SetWindowProperty32(const std::string& display, std::uint32_t window,
                         const std::string& property, const std::string& type,
                         const std::vector<std::uint32_t>& values);
// An atom's number on the server.
std::uint32_t Atom32(const std::string& display, const std::string& name);
// The window that has the X input focus (0: none or the root).
std::uint32_t XFocus(const std::string& display);
// Reads a PNG file into a picture.
bool LoadImagePng(const std::string& path, WindowImage* image);
// Writes a picture as a PNG file (for a person to look at).
bool SaveImagePng(const WindowImage& image, const std::string& path);
// The share of pixels (0..1) that differ between two pictures of the same size; 1 when the
// sizes differ.
double DifferingShare(const WindowImage& a, const WindowImage& b);

}  // namespace platform::display::testing
