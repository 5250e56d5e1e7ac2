// Painting on the X11 display: each top-level window's composed picture (with its menu bar) is
// presented to its X window at its thread's loop turn, and exposures are answered from the last
// picture.
#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/x11_display_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/window_surface.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/display_backend.h"
#include "platform/window/window.h"

namespace platform::display::detail {

namespace {

// The window's picture with its menu bar drawn above it, as decorated renders draw the bar.
bool AddMenuBar(HWND hwnd, int bar, WindowImage* image) {
  const auto* painter = wm::CurrentMenuBarPainter();
  if (!painter || !painter->draw || image->width <= 0) return true;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, image->width, bar);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT area{0, 0, image->width, bar};
  painter->draw(dc, hwnd, area);
  SelectObject(dc, old);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = image->width;
  bi.bmiHeader.biHeight = -bar;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> rows(static_cast<size_t>(image->width) * bar);
  const bool ok =
      GetDIBits(dc, bitmap, 0, static_cast<UINT>(bar), rows.data(), &bi, DIB_RGB_COLORS) == bar;
  DeleteObject(bitmap);
  DeleteDC(dc);
  if (!ok) return false;
  image->pixels.insert(image->pixels.begin(), rows.begin(), rows.end());
  image->height += bar;
  return true;
}

}  // namespace

bool Empty(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Copies `rect` of the window's last picture to X (under D().mu).
void PresentLocked(XWin& w, RECT rect) {
  Display& d = D();
  if (!d.conn || !w.mapped || w.image.width <= 0 || w.image.height <= 0) return;
  rect.left = std::max<LONG>(rect.left, 0);
  rect.top = std::max<LONG>(rect.top, 0);
  rect.right = std::min<LONG>(rect.right, w.image.width);
  rect.bottom = std::min<LONG>(rect.bottom, w.image.height);
  if (Empty(rect)) return;
  if (!w.surface) {
    w.surface = cairo_xcb_surface_create(d.conn, w.id, d.visual, w.image.width, w.image.height);
  } else {
    cairo_xcb_surface_set_size(w.surface, w.image.width, w.image.height);
  }
  cairo_surface_t* source = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(w.image.pixels.data()), CAIRO_FORMAT_RGB24, w.image.width,
      w.image.height, w.image.width * 4);
  cairo_t* cr = cairo_create(w.surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(w.surface);
  cairo_surface_destroy(source);
  xcb_flush(d.conn);
}

// Composes and presents the calling thread's windows painted since its last loop turn.
void LoopTurn() {
  if (!g_connected) return;
  Display& d = D();
  const DWORD me = GetCurrentThreadId();
  struct Due {
    HWND hwnd;
    RECT rect;
    std::uint64_t shown;
  };
  std::vector<Due> due;
  {
    std::lock_guard lock(d.mu);
    for (auto& [hwnd, w] : d.windows)
      if (w.thread == me && w.dirty && (w.mapped || w.map_pending)) {
        due.push_back(Due{hwnd, w.dirty_rect, w.map_pending ? w.shown : 0});
        w.dirty = false;
        w.presenting = true;
        w.dirty_rect = {};
      }
  }
  if (due.empty()) return;
  // The last shown maps last: it is on top and, without a window manager, has the keyboard.
  std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.shown < b.shown; });
  bool presented = false;
  for (auto& [hwnd, rect, shown] : due) {
    const bool enabled = IsWindowEnabled(hwnd);
    WindowImage image;
    bool composed = ComposeWindowImage(hwnd, &image);
    int bar = 0;
    {
      std::lock_guard lock(d.mu);
      auto it = d.windows.find(hwnd);
      if (it != d.windows.end()) bar = it->second.bar;
    }
    const auto* painter = wm::CurrentMenuBarPainter();
    const int now = painter && painter->height ? std::max(0, painter->height(hwnd)) : 0;
    if (now != bar) {  // a menu set or taken since: the X window grows or shrinks first
      Sync(hwnd);
      bar = now;
    }
    if (composed && bar > 0) composed = AddMenuBar(hwnd, bar, &image);
    std::lock_guard lock(d.mu);
    auto it = d.windows.find(hwnd);
    if (it == d.windows.end()) continue;
    XWin& w = it->second;
    w.presenting = false;
    if (w.map_pending) MapLocked(w, enabled);  // with its first picture, never blank
    if (!composed) continue;
    if (w.image.width != image.width || w.image.height != image.height)
      rect = RECT{0, 0, image.width, image.height};
    w.image = std::move(image);
    PresentLocked(w, rect);
    presented = true;
  }
  if (presented) g_presents.fetch_add(1);
}

// Marks a window's top-level as painted in `rect` (client coordinates of `hwnd`).
void Painted(HWND hwnd, const RECT& rect) {
  if (!g_connected) return;
  HWND top = GetAncestor(hwnd, GA_ROOT);
  if (!top) return;
  RECT r = rect;
  if (top != hwnd) {
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(hwnd, top, corners, 2);
    r = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  }
  Display& d = D();
  std::lock_guard lock(d.mu);
  auto it = d.windows.find(top);
  if (it == d.windows.end()) return;
  r.top += it->second.bar;
  r.bottom += it->second.bar;
  it->second.dirty = true;
  it->second.dirty_rect = Union(it->second.dirty_rect, r);
}

void HandleExpose(const xcb_expose_event_t* e) {
  Display& d = D();
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(d.mu);
    auto it = d.by_id.find(e->window);
    if (it == d.by_id.end()) return;
    XWin& w = d.windows[it->second];
    const RECT r{e->x, e->y, e->x + e->width, e->y + e->height};
    if (w.image.width > 0) {
      PresentLocked(w, r);  // from the last picture: the program is not asked to paint
      return;
    }
    w.dirty = true;
    w.dirty_rect = Union(w.dirty_rect, r);
    hwnd = it->second;
  }
  RunOn(hwnd, [] {});  // the owning thread's next loop turn presents it
}

}  // namespace platform::display::detail

namespace platform::display {

using namespace detail;

std::uint64_t PresentCount() {
  return g_presents;
}

bool UpToDate(HWND hwnd) {
  Display& d = D();
  std::lock_guard lock(d.mu);
  auto it = d.windows.find(hwnd);
  return it != d.windows.end() && it->second.mapped && !it->second.dirty &&
         !it->second.presenting && it->second.image.width > 0;
}

}  // namespace platform::display
