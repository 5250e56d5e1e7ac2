/*
 * Starts an X server and a window manager as child processes and lets a test examine or disturb
 * the display from outside the program under test. The server comes first; the display string it
 * yields is passed to the other helpers. The helpers keep no connection between calls: each opens
 * its own for one question or runs a command-line X tool with DISPLAY set. Failed queries mostly
 * come back as 0, empty or false. Window grabs and PNG files both become 0xRRGGBB pixels, so that
 * the two can be compared.
 */
#include "platform/display/testing/xvfb.h"

#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/testing/child_environment.h"

namespace platform::display::testing {

using platform::testing::ChildEnvironment;

namespace {

// Tries each directory in turn. For "/a:/b" the second piece ends at the string's end, so `start`
// moves past size() and the loop stops after it.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Built byte by byte, so neither the alignment nor the host's byte order matters: 00 00 00 07 is
// 7. The caller makes sure that four bytes exist at `at`.
std::uint32_t Big32(const std::string& data, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// How far a colour mask sits from bit 0: 0xFF00 gives 8. The test for a zero mask keeps the loop
// from running forever; it yields 0.
int Shift(std::uint32_t mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

bool XvfbInstalled() {
  return OnPath("Xvfb");
}

Xvfb::~Xvfb() {
  // Stale lock files are what parallel servers race on when they pick a number; a server ended
  // in order leaves none.
  Stop();
}

// Blocks until the server has written its display number to the pipe, so clients can connect as
// soon as this returns true. Letting the server pick the number allows several to run side by
// side.
bool Xvfb::Start(std::string* error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  // Xvfb writes its number to a copy without close-on-exec, above the standard three.
  const int out = fcntl(fds[1], F_DUPFD, 3);
  const std::string fd = std::to_string(out);
  // A failed duplicate takes the same way out as a failed fork.
  const pid_t child = out < 0 ? -1 : fork();
  if (child < 0) {
    if (out >= 0) close(out);
    close(fds[0]);
    close(fds[1]);
    *error = "fork failed";
    return false;
  }
  // On Linux the parent-death signal follows the thread that forked, not the whole process, so
  // Start belongs on a thread that lives as long as the server is needed.
  if (child == 0) {
    // The server ends with the test, also when the test is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // No reset when the last client leaves: a reset drops every connection not yet set up, so a
    // program connecting just as a probe (xwininfo, a property read) disconnects would fail.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
           "1024x768x24", static_cast<char*>(nullptr));
    // Reached only when the exec failed. Ending closes the pipe, which the parent sees as end of
    // file with no number read.
    _exit(127);
  }
  // The parent must drop both of its write ends; otherwise a server that dies early would give no
  // end of file, and the poll would wait out its full minute.
  close(out);
  close(fds[1]);
  pid_ = child;
  // The server writes its display number once it is ready for clients.
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    // The limit of 60 seconds applies to each byte, not to the whole number.
    if (poll(&p, 1, 60000) <= 0) break;
    char c;
    const ssize_t n = read(fds[0], &c, 1);
    if (n <= 0 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty()) {
    *error = "Xvfb did not start";
    // Also collects the child, so a failed start leaves no zombie and pid_ is reset.
    Kill();
    return false;
  }
  display_ = ":" + number;
  return true;
}

bool WindowManagerInstalled() {
  return OnPath("openbox");
}

// waitpid after the kill collects the process. A manager that Start already found ended has pid_
// -1 and is skipped, as its number may belong to another process by now.
WindowManager::~WindowManager() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

// Ready means that the root window carries _NET_SUPPORTING_WM_CHECK, which a window manager
// following the EWMH convention sets once it is in charge. Before that, windows shown by a test
// might go unmanaged.
bool WindowManager::Start(const std::string& display, std::string* error) {
  // Prepared before the fork, so the child has only to redirect its streams and exec.
  ChildEnvironment environment({"DISPLAY=" + display});
  char* const argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
  // What the manager says goes to a memory file, so that a failed start can tell why.
  const int said = memfd_create("openbox-stderr", MFD_CLOEXEC);
  const pid_t child = fork();
  if (child < 0) {
    if (said >= 0) close(said);
    *error = "fork failed";
    return false;
  }
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(said >= 0 ? said : null, STDERR_FILENO);
    execvpe("openbox", argv, environment.envp());
    _exit(127);
  }
  pid_ = child;
  // May be called once only, as it closes the memory file. It reads with pread from offset 0
  // because the child's stderr shares the file's own offset, which stands after the last text
  // written.
  auto what_it_said = [said] {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = said < 0 ? 0 : pread(said, buffer, sizeof buffer, at);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    if (said >= 0) close(said);
    // Most of what openbox says goes to its own log instead.
    return text.empty() ? std::string("nothing on stderr; see ~/.cache/openbox/openbox.log") : text;
  };
  const std::uint32_t root = RootWindow(display);
  int status = 0;
  bool ended = false;
  // Watches for both outcomes, so a manager that dies at once fails the start without waiting two
  // minutes. When it has ended, the property is not asked for.
  const bool announced = WaitFor(
      [&] {
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        return ended || WindowProperty32(display, root, "_NET_SUPPORTING_WM_CHECK") != 0;
      },
      std::chrono::seconds(120));
  if (ended) {
    // The WNOHANG call has already collected the process, so the destructor must not signal that
    // number.
    pid_ = -1;
    *error =
        "openbox ended at its start (status " + std::to_string(status) + "): " + what_it_said();
    return false;
  }
  // pid_ is kept here: the manager still runs, and the destructor ends it.
  if (!announced) {
    *error = "openbox did not announce itself: " + what_it_said();
    return false;
  }
  if (said >= 0) close(said);
  return true;
}

// Reads the text printed by xwininfo. When the command fails, the default geometry is returned
// unchanged.
XGeometry WindowGeometry(const std::string& display, std::uint32_t window) {
  XGeometry g;
  const CommandResult r = RunWithDisplay(display, {"xwininfo", "-id", std::to_string(window)});
  if (r.exit_code != 0) return g;
  // Takes the first match, and atoi skips the blanks after the label: "Width: 640" gives 640. The
  // search minds case, so "Width:" does not stop at the "Border width:" line.
  auto field = [&](const std::string& name, int* out) {
    const auto at = r.output.find(name);
    if (at == std::string::npos) return false;
    *out = std::atoi(r.output.c_str() + at + name.size());
    return true;
  };
  // `known` needs all four numbers; the chain stops at the first label that is missing.
  g.known = field("Absolute upper-left X:", &g.x) && field("Absolute upper-left Y:", &g.y) &&
            field("Width:", &g.width) && field("Height:", &g.height);
  g.viewable = r.output.find("Map State: IsViewable") != std::string::npos;
  return g;
}

// The root of the first screen, or 0 when the display cannot be reached. The connection is
// released in both cases, since xcb_connect gives an object to free even on failure.
std::uint32_t RootWindow(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  std::uint32_t root = 0;
  if (!xcb_connection_has_error(c)) root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_disconnect(c);
  return root;
}

// The root window's own parent is 0, the same answer as for a failed query. For a window that a
// manager has framed, this is the frame and not the root.
std::uint32_t ParentWindow(const std::string& display, std::uint32_t window) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  std::uint32_t parent = 0;
  if (!xcb_connection_has_error(c)) {
    if (auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)) {
      parent = reply->parent;
      std::free(reply);
    }
  }
  xcb_disconnect(c);
  return parent;
}

// SIGTERM lets the server remove its lock file and socket. It gets about 10 seconds (1000 tries,
// 10 ms apart) before Kill ends it the hard way. Calling this again does nothing, because pid_ is
// -1 by then.
void Xvfb::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Kill();
}

// The wait can block without a limit because SIGKILL cannot be ignored.
void Xvfb::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Output holds stdout and stderr together in the order written. The exit code is 127 when the
// program could not be started, as in a shell; when a signal ended it, or argv is empty, the
// result's initial code stays.
CommandResult RunWithDisplay(const std::string& display, const std::vector<std::string>& argv) {
  CommandResult result;
  int fds[2];
  if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return result;
  ChildEnvironment environment({"DISPLAY=" + display});
  // posix_spawnp wants writable char pointers, so they point into this copy, which has to outlive
  // the call.
  std::vector<std::string> texts = argv;
  std::vector<char*> args;
  for (auto& a : texts) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  pid_t child = -1;
  const int started =
      posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environment.envp());
  posix_spawn_file_actions_destroy(&actions);
  // Without this the parent would hold a write end itself, and the read loop would never see end
  // of file.
  close(fds[1]);
  char buffer[4096];
  // All output is drained before waitpid: a child that fills the pipe would block on its write and
  // never exit.
  for (;;) {
    const ssize_t n = started == 0 ? read(fds[0], buffer, sizeof buffer) : 0;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  if (started == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (started != 0)
    result.exit_code = 127;
  return result;
}

// The condition is tested before the clock, so it runs at least once even with a zero limit. A
// slow condition can overrun the limit, since time is looked at only between tests.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the server and the program run
  }
}

// Turns an xwd dump into 0xRRGGBB pixels. The header is a row of big-endian 32-bit words; the
// pixels have a byte order of their own, named in the header.
bool DecodeXwd(const std::string& data, WindowImage* image) {
  if (data.size() < 100) return false;
  const std::uint32_t header_size = Big32(data, 0);
  const std::uint32_t version = Big32(data, 4);
  const std::uint32_t format = Big32(data, 8);
  const std::uint32_t width = Big32(data, 16), height = Big32(data, 20);
  const std::uint32_t byte_order = Big32(data, 28);
  const std::uint32_t bits_per_pixel = Big32(data, 44);
  const std::uint32_t bytes_per_line = Big32(data, 48);
  const std::uint32_t red = Big32(data, 56), green = Big32(data, 60), blue = Big32(data, 64);
  const std::uint32_t colours = Big32(data, 76);
  // Only version 7 dumps in ZPixmap format (2) with 32 bits per pixel are understood. The size
  // limits also keep width times height well inside the arithmetic below.
  if (version != 7 || format != 2 || bits_per_pixel != 32 || width == 0 || height == 0 ||
      width > 32767 || height > 32767)
    return false;
  // The pixels follow the header, whose stated size includes the window's name, and a colour table
  // of 12 bytes an entry. A header of 107 bytes with 256 colours puts them at 107 + 3072 = 3179.
  const size_t pixels_at = header_size + static_cast<size_t>(colours) * 12;
  if (data.size() < pixels_at + static_cast<size_t>(bytes_per_line) * height) return false;
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->pixels.assign(static_cast<size_t>(width) * height, 0);
  const int rs = Shift(red), gs = Shift(green), bs = Shift(blue);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(data.data() + pixels_at +
                                                             y * bytes_per_line + x * 4);
      // Byte order 0 means least significant byte first: the bytes 56 34 12 00 make 0x00123456.
      // With a red mask of 0xFF0000 and a shift of 16, red is then 0x12.
      const std::uint32_t v = byte_order == 0
                                  ? (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                     std::uint32_t{p[1]} << 8 | p[0])
                                  : (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                     std::uint32_t{p[2]} << 8 | p[3]);
      const std::uint32_t r = (v & red) >> rs, g = (v & green) >> gs, b = (v & blue) >> bs;
      image->pixels[y * width + x] = (r << 16) | (g << 8) | b;
    }
  return true;
}

// The exit code is tested first, so an error message from xwd is not taken for a picture.
bool GrabWindow(const std::string& display, std::uint32_t window, WindowImage* image) {
  const CommandResult r =
      RunWithDisplay(display, {"xwd", "-silent", "-id", std::to_string(window)});
  return r.exit_code == 0 && DecodeXwd(r.output, image);
}

namespace {
// Creates the atom when it is new. A failed request gives 0, and free accepts the null reply.
xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : 0;
  std::free(reply);
  return atom;
}
}  // namespace

// The layout is that of a WM_PROTOCOLS message: with type "WM_PROTOCOLS" and first
// "WM_DELETE_WINDOW" it asks a window to close as a window manager would.
bool SendClientMessage(const std::string& display, std::uint32_t window, const std::string& type,
                       const std::string& first) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(c, type);
  event.data.data32[0] = Atom(c, first);
  event.data.data32[1] = XCB_CURRENT_TIME;
  // An empty event mask delivers the event to the client that created the window, whatever events
  // it selected.
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  // A round trip: the event has reached the server when the answer comes.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  // Covers the connection only: a window that does not exist is a protocol error, which does not
  // turn this false.
  const bool ok = !xcb_connection_has_error(c);
  xcb_disconnect(c);
  return ok;
}

// Asks for a single 32-bit unit, so a list yields its first value. A missing property, one of
// another format and a stored 0 all give 0.
std::uint32_t WindowProperty32(const std::string& display, std::uint32_t window,
                               const std::string& property) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  std::uint32_t value = 0;
  if (!xcb_connection_has_error(c)) {
    auto cookie =
        xcb_get_property(c, 0, window, Atom(c, property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
    if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
      if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      std::free(reply);
    }
  }
  xcb_disconnect(c);
  return value;
}

// Text comes back as its raw bytes, and 32-bit values as decimals with blanks between: 1 and 2
// give "1 2". Other formats give an empty string. The length limit counts 4-byte units, so up to
// 256 KiB is read.
std::string WindowPropertyText(const std::string& display, std::uint32_t window,
                               const std::string& property) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  std::string text;
  if (!xcb_connection_has_error(c)) {
    auto cookie =
        xcb_get_property(c, 0, window, Atom(c, property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16);
    if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
      const int length = xcb_get_property_value_length(reply);
      const auto* value = static_cast<const char*>(xcb_get_property_value(reply));
      if (reply->format == 8) {
        text.assign(value, static_cast<size_t>(length));
      } else if (reply->format == 32) {
        for (int i = 0; i + 4 <= length; i += 4) {
          std::uint32_t v;
          std::memcpy(&v, value + i, 4);
          text += (text.empty() ? "" : " ") + std::to_string(v);
        }
      }
      std::free(reply);
    }
  }
  xcb_disconnect(c);
  return text;
}

// Maps a black window over the area and destroys it again, so that the windows beneath lose their
// pixels and have to be repainted.
bool CoverAndUncover(const std::string& display, int x, int y, int width, int height) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t cover = xcb_generate_id(c);
  // The values must follow the order of the mask bits: the back pixel, then override-redirect,
  // which keeps a window manager from framing or moving the cover.
  const std::uint32_t values[2] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, cover);
  // This round trip makes sure that the cover was really mapped before its removal is requested.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_destroy_window(c, cover);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const bool ok = !xcb_connection_has_error(c);
  xcb_disconnect(c);
  return ok;
}

bool SetWindowProperty32(const std::string& display, std::uint32_t window,
                         const std::string& property, const std::string& type,
                         const std::vector<std::uint32_t>& values) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom(c, property), Atom(c, type), 32,
                      static_cast<std::uint32_t>(values.size()), values.data());
  // Waits until the server has handled the change, so another client that reads the property after
  // this call sees the new values.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const bool ok = !xcb_connection_has_error(c);
  xcb_disconnect(c);
  return ok;
}

std::uint32_t Atom32(const std::string& display, const std::string& name) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const std::uint32_t atom = xcb_connection_has_error(c) ? 0 : Atom(c, name);
  xcb_disconnect(c);
  return atom;
}

// Besides a window, X may answer 0 (no focus) or 1 (the focus follows the pointer's root window).
std::uint32_t XFocus(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  std::uint32_t focus = 0;
  if (!xcb_connection_has_error(c))
    if (auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
      focus = reply->focus;
      std::free(reply);
    }
  xcb_disconnect(c);
  return focus;
}

bool LoadImagePng(const std::string& path, WindowImage* image) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  // On failure cairo returns a surface in an error state rather than null, so the status is tested
  // and the surface destroyed all the same.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_surface_flush(surface);
  image->width = cairo_image_surface_get_width(surface);
  image->height = cairo_image_surface_get_height(surface);
  // A row in memory may be longer than its pixels, so rows are found by the stride. The mask below
  // drops the alpha byte, to match the pixels of a grabbed window.
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  image->pixels.resize(static_cast<size_t>(image->width) * image->height);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x)
      image->pixels[static_cast<size_t>(y) * image->width + x] =
          reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * stride)[x] &
          0xFFFFFF;
  cairo_surface_destroy(surface);
  return true;
}

bool SaveImagePng(const WindowImage& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0) return false;
  // Cairo wants writable memory and uses it in place, so this copy must live until the surface is
  // destroyed. The image has to hold width times height pixels.
  std::vector<std::uint32_t> pixels(image.pixels);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_RGB24, image.width,
      image.height, image.width * 4);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// Between 0.0 and 1.0: with 25 of 100 pixels changed it is 0.25. Images of unlike size, or without
// pixels, count as wholly different, so a failed grab does not pass for a match.
double DifferingShare(const WindowImage& a, const WindowImage& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
  size_t differing = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if ((a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF)) ++differing;
  return static_cast<double>(differing) / static_cast<double>(a.pixels.size());
}

}  // namespace platform::display::testing
