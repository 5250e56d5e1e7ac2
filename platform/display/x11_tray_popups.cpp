// The tray icons' tool tips and balloons on the X11 display: wrapped text pictures shown in small
// override-redirect windows, and the balloon's time-out.
#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/display/display.h"
#include "platform/display/x11_display_internal.h"
#include "platform/window/window.h"

namespace platform::display::detail {

namespace {

// Packed as 0xRRGGBB. TextPicture shifts out each byte and divides it by 255, so red and green
// come to 1.0 and blue to 0xE1 / 255, about 0.88.
constexpr std::uint32_t kInfoBackground = 0xFFFFE1;  // the tool-tip colour

// Lines of `text` wrapped at `width` pixels in the cairo context's font.
std::vector<std::string> Wrap(cairo_t* cr, const std::string& text, double width) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The bound is inclusive so that empty text still yields one empty line, and a trailing newline
  // yields a last empty one: for "a\n" `start` takes the values 0 and 2, and 3 ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string paragraph = text.substr(start, end - start), line;
    size_t at = 0;
    // Inclusive again, so an empty paragraph passes through once with an empty word. Doubled
    // spaces inside a line survive as empty words, while spaces at the start of a line drop out
    // because `line` is still empty.
    while (at <= paragraph.size()) {
      size_t space = paragraph.find(' ', at);
      if (space == std::string::npos) space = paragraph.size();
      const std::string word = paragraph.substr(at, space - at);
      const std::string candidate = line.empty() ? word : line + " " + word;
      cairo_text_extents_t ext;
      cairo_text_extents(cr, candidate.c_str(), &ext);
      // A line is broken only when it already holds something, so a single word wider than `width`
      // gets a line to itself and overhangs. At width 280, a line of 250 that would grow to 290 is
      // stored and the word starts the next one.
      if (ext.x_advance > width && !line.empty()) {
        lines.push_back(line);
        line = word;
      } else {
        line = candidate;
      }
      at = space + 1;
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Copies a picture to an X window whole.
void ShowPictureLocked(xcb_window_t xid, cairo_surface_t* picture) {
  Display& d = D();
  if (!picture || !xid) return;
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  // The cairo surface wraps the window for this one copy only; destroying it below leaves the X
  // window itself alone.
  cairo_surface_t* target = cairo_xcb_surface_create(d.conn, xid, d.visual, w, h);
  cairo_t* cr = cairo_create(target);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
}

// Both handles are cleared, so a second call does nothing. The destroy request is only queued
// here; the caller has to flush the connection.
void HideTipLocked() {
  Display& d = D();
  if (d.tip) xcb_destroy_window(d.conn, d.tip);
  d.tip = 0;
  if (d.tip_picture) cairo_surface_destroy(d.tip_picture);
  d.tip_picture = nullptr;
}

// A tip or balloon picture: an optional bold title, then the text, on the tool-tip colour with a
// black frame.
cairo_surface_t* TextPicture(const std::string& title, const std::string& text, double width) {
  // The picture's size depends on the measured text, and measuring needs a context, so a one-pixel
  // surface serves for that first. The drawing context below must use the same faces and size, or
  // the text would not fit the picture.
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* m = cairo_create(probe);
  cairo_select_font_face(m, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(m, 11);
  const std::vector<std::string> lines = Wrap(m, Cp1252ToUtf8(text), width);
  double widest = 0;
  for (const auto& l : lines) {
    cairo_text_extents_t ext;
    cairo_text_extents(m, l.c_str(), &ext);
    widest = std::max(widest, ext.x_advance);
  }
  const std::string utf8_title = Cp1252ToUtf8(title);
  if (!utf8_title.empty()) {
    // The title is measured in bold, as it is drawn, and is never wrapped, so a long one makes the
    // picture wider than `width`.
    cairo_select_font_face(m, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_text_extents_t ext;
    cairo_text_extents(m, utf8_title.c_str(), &ext);
    widest = std::max(widest, ext.x_advance);
  }
  cairo_destroy(m);
  cairo_surface_destroy(probe);
  const int line_height = 15;
  const int w = static_cast<int>(widest) + 12;
  // Two lines of text give 2 * 15 + 8 = 38 pixels; with a title above them it is 3 * 15 + 8 + 4 =
  // 57. Wrap returns at least one line, so the height is never below 23.
  const int h = static_cast<int>(lines.size() + (utf8_title.empty() ? 0 : 1)) * line_height + 8 +
                (utf8_title.empty() ? 0 : 4);
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(picture);
  cairo_set_source_rgb(cr, ((kInfoBackground >> 16) & 0xFF) / 255.0,
                       ((kInfoBackground >> 8) & 0xFF) / 255.0, (kInfoBackground & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  // The half-pixel offset centres the one-pixel stroke on the outermost pixels; on whole
  // coordinates it would smear over two.
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  cairo_set_font_size(cr, 11);
  // cairo places text by its baseline: 4 pixels of padding plus the font size. Under a title the
  // first text line moves to 15 + 15 + 4 = 34.
  double y = 4 + 11;
  if (!utf8_title.empty()) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_move_to(cr, 6, y);
    cairo_show_text(cr, utf8_title.c_str());
    y += line_height + 4;
  }
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  for (const auto& l : lines) {
    cairo_move_to(cr, 6, y);
    cairo_show_text(cr, l.c_str());
    y += line_height;
  }
  cairo_destroy(cr);
  cairo_surface_flush(picture);
  // The caller owns the surface. ShowTrayBalloon keeps it in `balloon_picture` until
  // CloseBalloonLocked destroys it.
  return picture;
}

// A small override-redirect window showing `picture` at (x, y), kept on the screen.
xcb_window_t ShowPopupLocked(cairo_surface_t* picture, int x, int y, std::uint32_t events) {
  Display& d = D();
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  // The inner max keeps the upper bound from going below zero, which std::clamp does not allow; a
  // picture wider than the screen then starts at 0.
  x = std::clamp(x, 0, std::max(0, d.screen->width_in_pixels - w));
  y = std::clamp(y, 0, std::max(0, d.screen->height_in_pixels - h));
  const xcb_window_t id = xcb_generate_id(d.conn);
  // The server reads the values in the order of the mask bits: back pixel, override-redirect,
  // event mask. Exposure is selected whatever the caller asks for, since nothing is drawn here.
  const std::uint32_t values[3] = {d.screen->white_pixel, 1u, XCB_EVENT_MASK_EXPOSURE | events};
  xcb_create_window(d.conn, XCB_COPY_FROM_PARENT, id, d.screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                    static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    d.screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(d.conn, id);
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(d.conn, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  return id;
}

void CloseBalloonLocked() {
  Display& d = D();
  if (d.balloon) xcb_destroy_window(d.conn, d.balloon);
  d.balloon = 0;
  if (d.balloon_picture) cairo_surface_destroy(d.balloon_picture);
  d.balloon_picture = nullptr;
  // Counted up even when no balloon was open, so a time-out thread still sleeping for an earlier
  // balloon finds a different number and leaves the newer one alone.
  ++d.balloon_generation;
}

}  // namespace platform::display::detail

namespace platform::display {

using namespace detail;

void ShowTrayBalloon(HWND window, unsigned id, const std::string& title, const std::string& text,
                     unsigned timeout_ms) {
  if (!TrayOnDisplay()) return;
  Display& d = D();
  unsigned generation = 0;
  {
    std::lock_guard lock(d.mu);
    if (!d.conn) return;
    CloseBalloonLocked();
    d.balloon_picture = TextPicture(title, text, 280);
    const int w = cairo_image_surface_get_width(d.balloon_picture);
    const int h = cairo_image_surface_get_height(d.balloon_picture);
    // Above the icon when it is docked, else at the work area's bottom right.
    const RECT work = wm::WorkArea();
    int x = work.right - w - 8, y = work.bottom - h - 8;
    Display::TrayWin* t = FindTrayLocked(window, id);
    if (t && t->xid) {
      // The call waits for the server's answer. Without one the work-area position stands; the
      // reply is the caller's to free.
      if (auto* r = xcb_translate_coordinates_reply(
              d.conn, xcb_translate_coordinates(d.conn, t->xid, d.screen->root, 0, 0), nullptr)) {
        // The balloon's right edge lands 16 pixels right of the icon's centre, and its bottom 4
        // pixels above the icon. If that runs off the top of the screen, it goes below the icon
        // instead.
        x = r->dst_x + kTraySize / 2 - w + 16;
        y = r->dst_y - h - 4;
        if (y < 0) y = r->dst_y + kTraySize + 4;
        std::free(r);
      }
    }
    d.balloon = ShowPopupLocked(d.balloon_picture, x, y, XCB_EVENT_MASK_BUTTON_PRESS);
    d.balloon_window = window;
    d.balloon_id = id;
    // Read under the same lock that opened the balloon, so the number belongs to this balloon and
    // no other.
    generation = d.balloon_generation;
    xcb_flush(d.conn);
  }
  // The balloon's time-out (as the shell bounds it: 10 s when none is given, at most 30 s).
  const unsigned ms = timeout_ms == 0 ? 10000 : std::min(timeout_ms, 30000u);
  // The thread sleeps without the lock and takes it only on waking, when the connection may be
  // gone or the balloon replaced; either way it does nothing.
  std::thread([generation, ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    Display& d = D();
    std::lock_guard lock(d.mu);
    if (!d.conn || d.balloon_generation != generation) return;
    CloseBalloonLocked();
    xcb_flush(d.conn);
  }).detach();
}

// Returns 0 when no balloon is up.
std::uint32_t TrayBalloonXWindow() {
  Display& d = D();
  std::lock_guard lock(d.mu);
  return d.balloon;
}

}  // namespace platform::display
