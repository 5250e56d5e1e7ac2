// Pixels, lines and shapes. Shapes become coverage masks drawn by cairo without antialiasing;
// thin lines are stepped by hand so their end points follow the Windows rules exactly. The DC's
// colours and mix mode are applied by PaintMask, one pixel at a time.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {
namespace {

std::uint32_t Rop2(int mode, std::uint32_t p, std::uint32_t d) {
  unsigned code = static_cast<unsigned>(mode - 1) & 0xF;  // truth table over (pen, destination)
  std::uint32_t r = 0;
  if (code & 1) r |= ~p & ~d;
  if (code & 2) r |= ~p & d;
  if (code & 4) r |= p & ~d;
  if (code & 8) r |= p & d;
  return r & 0xFFFFFF;
}

bool Inside(const RECT& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

std::uint32_t Rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  std::uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    std::uint32_t term = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    r |= term;
  }
  return r;
}

void StorePixel(Bitmap& bitmap, int x, int y, std::uint32_t value) {
  value &= 0xFFFFFF;
  if (bitmap.IsMono()) {
    int luminance =
        (((value >> 16) & 0xFF) * 30 + ((value >> 8) & 0xFF) * 59 + (value & 0xFF) * 11);
    value = luminance >= 128 * 100 ? 0xFFFFFF : 0;
  }
  bitmap.Row(y)[x] = value;
}

std::optional<std::uint32_t> Brush::At(int x, int y) const {
  std::uint32_t color = PixelFromColor(log.lbColor);
  if (log.lbStyle == BS_SOLID) return color;
  if (log.lbStyle != BS_HATCHED) return std::nullopt;
  int hx = x & 7, hy = y & 7;
  bool horizontal = hy == 0, vertical = hx == 0;
  bool forward = ((hx - hy) & 7) == 0, backward = ((hx + hy) & 7) == 7;
  bool on = false;
  switch (log.lbHatch) {
    case HS_HORIZONTAL:
      on = horizontal;
      break;
    case HS_VERTICAL:
      on = vertical;
      break;
    case HS_FDIAGONAL:
      on = forward;
      break;
    case HS_BDIAGONAL:
      on = backward;
      break;
    case HS_CROSS:
      on = horizontal || vertical;
      break;
    case HS_DIAGCROSS:
      on = forward || backward;
      break;
  }
  if (on) return color;
  return std::nullopt;
}

Paint BrushPaint(const Dc& dc, const Brush& brush) {
  Paint p;
  p.brush = &brush;
  p.background = PixelFromColor(dc.state.bk_color);
  p.opaque = dc.state.bk_mode == OPAQUE;
  p.rop2 = dc.state.rop2;
  return p;
}

Paint PenPaint(const Dc& dc, const Pen& pen) {
  Paint p;
  p.color = PixelFromColor(pen.log.lopnColor);
  p.rop2 = dc.state.rop2;
  return p;
}

namespace {

void PaintPixel(Bitmap& b, int x, int y, const Paint& paint, std::uint8_t coverage) {
  std::uint32_t src;
  if (paint.color) {
    src = *paint.color;
  } else if (paint.brush) {
    auto c = paint.brush->At(x, y);
    if (c) {
      src = *c;
    } else if (paint.opaque) {
      src = paint.background;
    } else {
      return;
    }
  } else {
    return;
  }
  std::uint32_t d = b.Row(y)[x] & 0xFFFFFF;
  std::uint32_t out;
  if (paint.blend) {
    out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      int s = (src >> shift) & 0xFF, t = (d >> shift) & 0xFF;
      int v = (s * coverage + t * (255 - coverage) + 127) / 255;
      out |= static_cast<std::uint32_t>(v) << shift;
    }
  } else {
    out = Rop2(paint.rop2, src, d);
  }
  StorePixel(b, x, y, out);
}

}  // namespace

Mask RenderMask(const Dc& dc, RECT box, const std::function<void(cairo_t*, const Mask&)>& draw) {
  Mask m;
  RECT bounds = dc.Bounds();
  box.left = std::max(box.left, bounds.left);
  box.top = std::max(box.top, bounds.top);
  box.right = std::min(box.right, bounds.right);
  box.bottom = std::min(box.bottom, bounds.bottom);
  if (box.left >= box.right || box.top >= box.bottom) return m;
  m.x = box.left;
  m.y = box.top;
  m.width = box.right - box.left;
  m.height = box.bottom - box.top;
  m.stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, m.width);
  m.alpha.assign(static_cast<std::size_t>(m.stride) * m.height, 0);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(m.alpha.data(), CAIRO_FORMAT_A8,
                                                                 m.width, m.height, m.stride);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  draw(cr, m);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return m;
}

void PaintMask(Dc& dc, const Mask& mask, const Paint& paint) {
  Bitmap* b = dc.Target();
  if (!b) return;
  RECT bounds = dc.Bounds();
  for (int j = 0; j < mask.height; ++j) {
    int y = mask.y + j;
    for (int i = 0; i < mask.width; ++i) {
      std::uint8_t a = mask.alpha[static_cast<std::size_t>(j) * mask.stride + i];
      if (a == 0) continue;
      int x = mask.x + i;
      if (!Inside(bounds, x, y)) continue;
      PaintPixel(*b, x, y, paint, a);
    }
  }
}

void PaintRect(Dc& dc, RECT r, const Paint& paint) {
  Bitmap* b = dc.Target();
  if (!b) return;
  RECT bounds = dc.Bounds();
  r.left = std::max(r.left, bounds.left);
  r.top = std::max(r.top, bounds.top);
  r.right = std::min(r.right, bounds.right);
  r.bottom = std::min(r.bottom, bounds.bottom);
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) PaintPixel(*b, x, y, paint, 255);
}

namespace {

// Draws a shape with cairo, in device coordinates and without antialiasing, into a mask
// covering a device rectangle (cut to the drawable area).
template <class F>
Mask DrawMask(Dc& dc, RECT box, F&& draw) {
  return RenderMask(dc, box, [&](cairo_t* cr, const Mask& m) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, -m.x, -m.y);
    draw(cr);
  });
}

// A one-pixel line from a to b without its end point; styled pens skip pixels.
// Cuts a segment to a rectangle (Liang-Barsky); false when nothing of it is inside.
bool ClipSegment(const RECT& box, double& x0, double& y0, double& x1, double& y1) {
  double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - box.left, box.right - x0, y0 - box.top, box.bottom - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
  }
  if (t0 > t1) return false;
  double ox = x0, oy = y0;
  x0 = ox + t0 * dx;
  y0 = oy + t0 * dy;
  x1 = ox + t1 * dx;
  y1 = oy + t1 * dy;
  return true;
}

void ThinLine(Dc& dc, const Pen& pen, POINT a, POINT b, int* phase) {
  Bitmap* bitmap = dc.Target();
  if (!bitmap) return;
  RECT bounds = dc.Bounds();
  // A line reaching far outside is cut to the drawable area first, so its length costs nothing.
  RECT near{bounds.left - 2, bounds.top - 2, bounds.right + 2, bounds.bottom + 2};
  auto outside = [&](POINT p) {
    return p.x < near.left || p.x >= near.right || p.y < near.top || p.y >= near.bottom;
  };
  if (outside(a) || outside(b)) {
    double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
    if (!ClipSegment(near, x0, y0, x1, y1)) return;
    POINT ca{static_cast<LONG>(std::lround(x0)), static_cast<LONG>(std::lround(y0))};
    POINT cb{static_cast<LONG>(std::lround(x1)), static_cast<LONG>(std::lround(y1))};
    // The clipped end point is drawn unless it is the line's own end point.
    if (!(cb.x == b.x && cb.y == b.y)) {
      cb.x += (b.x > a.x) - (b.x < a.x);
      cb.y += (b.y > a.y) - (b.y < a.y);
    }
    a = ca;
    b = cb;
  }
  Paint paint = PenPaint(dc, pen);
  int dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
  int dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  int x = a.x, y = a.y;
  // Dash patterns of cosmetic pens, in pixels on and off.
  static const int kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6},
                   kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  const int* pattern = nullptr;
  int count = 0;
  switch (pen.log.lopnStyle) {
    case PS_DASH:
      pattern = kDash;
      count = 2;
      break;
    case PS_DOT:
      pattern = kDot;
      count = 2;
      break;
    case PS_DASHDOT:
      pattern = kDashDot;
      count = 4;
      break;
    case PS_DASHDOTDOT:
      pattern = kDashDotDot;
      count = 6;
      break;
  }
  int period = 0;
  for (int i = 0; i < count; ++i) period += pattern[i];
  while (x != b.x || y != b.y) {
    bool on = true;
    if (pattern) {
      int t = *phase % period, i = 0;
      while (t >= pattern[i]) t -= pattern[i++];
      on = (i % 2) == 0;
      ++*phase;
    }
    if (on && Inside(bounds, x, y)) PaintPixel(*bitmap, x, y, paint, 255);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void WideLine(Dc& dc, const Pen& pen, const std::vector<POINT>& points, bool closed) {
  int w = pen.Width();
  RECT box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const POINT& p : points) {
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
  }
  box = {box.left - w, box.top - w, box.right + w + 1, box.bottom + w + 1};
  Mask m = DrawMask(dc, box, [&](cairo_t* cr) {
    cairo_set_line_width(cr, w);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
    for (std::size_t i = 1; i < points.size(); ++i)
      cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
    if (closed) cairo_close_path(cr);
    cairo_stroke(cr);
  });
  PaintMask(dc, m, PenPaint(dc, pen));
}

// Strokes a path of device points with the DC's pen.
void Stroke(Dc& dc, const std::vector<POINT>& points, bool closed) {
  const Pen& pen = *dc.state.pen;
  if (pen.IsNull() || points.size() < 2) return;
  if (pen.Width() > 1) {
    WideLine(dc, pen, points, closed);
    return;
  }
  int phase = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    ThinLine(dc, pen, points[i - 1], points[i], &phase);
  if (closed) ThinLine(dc, pen, points.back(), points.front(), &phase);
}

RECT Ordered(Dc& dc, int left, int top, int right, int bottom) {
  RECT r{dc.Dx(std::min(left, right)), dc.Dy(std::min(top, bottom)), dc.Dx(std::max(left, right)),
         dc.Dy(std::max(top, bottom))};
  return r;
}

void FillInterior(Dc& dc, const RECT& r) {
  const Brush& brush = *dc.state.brush;
  if (brush.log.lbStyle == BS_NULL) return;
  PaintRect(dc, r, BrushPaint(dc, brush));
}

// Shapes with curved edges: the brush fills the inner path, the pen covers the band between.
template <class PathFn>
void CurvedShape(Dc& dc, RECT r, PathFn&& path) {
  const Pen& pen = *dc.state.pen;
  int w = pen.IsNull() ? 0 : pen.Width();
  const Brush& brush = *dc.state.brush;
  if (brush.log.lbStyle != BS_NULL) {
    Mask inner = DrawMask(dc, r, [&](cairo_t* cr) {
      // With a null pen the shape is one pixel smaller on the right and bottom, as Windows draws
      // it.
      double inset = w;
      if (w == 0)
        path(cr, r.left, r.top, r.right - 1.0, r.bottom - 1.0);
      else
        path(cr, r.left + inset, r.top + inset, r.right - inset, r.bottom - inset);
      cairo_fill(cr);
    });
    PaintMask(dc, inner, BrushPaint(dc, brush));
  }
  if (w > 0) {
    Mask outline = DrawMask(dc, r, [&](cairo_t* cr) {
      double half = w / 2.0;
      path(cr, r.left + half, r.top + half, r.right - half, r.bottom - half);
      cairo_set_line_width(cr, w);
      cairo_stroke(cr);
    });
    PaintMask(dc, outline, PenPaint(dc, pen));
  }
}

void EllipsePath(cairo_t* cr, double l, double t, double r, double b) {
  if (r <= l || b <= t) return;
  cairo_save(cr);
  cairo_translate(cr, (l + r) / 2, (t + b) / 2);
  cairo_scale(cr, (r - l) / 2, (b - t) / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

void RoundRectPath(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
  if (r <= l || b <= t) return;
  rx = std::min(rx, (r - l) / 2);
  ry = std::min(ry, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
    cairo_restore(cr);
  };
  cairo_new_sub_path(cr);
  corner(r - rx, t + ry, -M_PI / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, M_PI / 2);
  corner(l + rx, t + ry, M_PI);
  cairo_close_path(cr);
}

// The points of a line or polygon in device coordinates; at least two are needed.
bool DevicePoints(const Dc& dc, const POINT* points, int count, std::vector<POINT>* device) {
  if (!points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  for (int i = 0; i < count; ++i) device->push_back({dc.Dx(points[i].x), dc.Dy(points[i].y)});
  return true;
}

}  // namespace
}  // namespace platform::gdi

using namespace platform::gdi;

COLORREF GetPixel(HDC hdc, int x, int y) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc || !dc->Target()) return CLR_INVALID;
  x = dc->Dx(x);
  y = dc->Dy(y);
  if (!Inside(dc->Bounds(), x, y)) return CLR_INVALID;
  return ColorFromPixel(dc->Target()->Row(y)[x] & 0xFFFFFF);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc || !dc->Target()) return CLR_INVALID;
  x = dc->Dx(x);
  y = dc->Dy(y);
  if (!Inside(dc->Bounds(), x, y)) return CLR_INVALID;
  StorePixel(*dc->Target(), x, y, PixelFromColor(color));
  return ColorFromPixel(dc->Target()->Row(y)[x]);
}

BOOL LineTo(HDC hdc, int x, int y) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  POINT from{dc->Dx(dc->state.position.x), dc->Dy(dc->state.position.y)};
  Stroke(*dc, {from, POINT{dc->Dx(x), dc->Dy(y)}}, false);
  dc->state.position = {x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  std::vector<POINT> device;
  if (!DevicePoints(*dc, points, count, &device)) return FALSE;
  Stroke(*dc, device, false);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  RECT r = Ordered(*dc, left, top, right, bottom);
  const Pen& pen = *dc->state.pen;
  if (pen.IsNull()) {
    // Windows leaves the last column and row out when there is no outline.
    FillInterior(*dc, {r.left, r.top, r.right - 1, r.bottom - 1});
    return TRUE;
  }
  int w = std::min<int>(pen.Width(),
                        std::max<int>(1, std::min(r.right - r.left, r.bottom - r.top) / 2));
  FillInterior(*dc, {r.left + w, r.top + w, r.right - w, r.bottom - w});
  Paint paint = PenPaint(*dc, pen);
  PaintRect(*dc, {r.left, r.top, r.right, r.top + w}, paint);
  PaintRect(*dc, {r.left, r.bottom - w, r.right, r.bottom}, paint);
  PaintRect(*dc, {r.left, r.top + w, r.left + w, r.bottom - w}, paint);
  PaintRect(*dc, {r.right - w, r.top + w, r.right, r.bottom - w}, paint);
  return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  CurvedShape(*dc, Ordered(*dc, left, top, right, bottom), EllipsePath);
  return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  double rx = std::abs(width) / 2.0, ry = std::abs(height) / 2.0;
  CurvedShape(*dc, Ordered(*dc, left, top, right, bottom),
              [&](cairo_t* cr, double l, double t, double r, double b) {
                RoundRectPath(cr, l, t, r, b, rx, ry);
              });
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  std::vector<POINT> device;
  if (!DevicePoints(*dc, points, count, &device)) return FALSE;
  RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const POINT& p : device)
    box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x + 1),
           std::max(box.bottom, p.y + 1)};
  const Brush& brush = *dc->state.brush;
  if (brush.log.lbStyle != BS_NULL) {
    Mask m = DrawMask(*dc, box, [&](cairo_t* cr) {
      cairo_set_fill_rule(
          cr, dc->state.fill_mode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      cairo_move_to(cr, device[0].x, device[0].y);
      for (std::size_t i = 1; i < device.size(); ++i) cairo_line_to(cr, device[i].x, device[i].y);
      cairo_close_path(cr);
      cairo_fill(cr);
    });
    PaintMask(*dc, m, BrushPaint(*dc, brush));
  }
  Stroke(*dc, device, true);
  return TRUE;
}
