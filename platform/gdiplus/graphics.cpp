// Graphics over an image or a device context, and pens: clearing, drawing images into
// rectangles, and rectangle outlines.
#include <cairo.h>

#include <cmath>
#include <cstdio>

#include "platform/gdiplus/canvas.h"
#include "platform/gdiplus/library.h"

using namespace Gdiplus;
using internal::Known;
using internal::PictureOf;

namespace {

// The library table owns each of these, keyed by the address the caller holds as GpGraphics*. The
// canvas is the only link to the target, and each draw goes through it. The two modes start as
// unsmoothed and bilinear and afterwards hold only values the setters have normalised.
struct GraphicsObject final : GpGraphics {
  explicit GraphicsObject(std::unique_ptr<internal::Canvas> c) : canvas(std::move(c)) {}
  std::unique_ptr<internal::Canvas> canvas;
  SmoothingMode smoothing = SmoothingModeNone;
  InterpolationMode interpolation = InterpolationModeBilinear;
};

// The width is kept as given, even 0; DrawRectangle applies the one-pixel minimum when it strokes.
struct PenObject final : GpPen {
  PenObject(ARGB c, REAL w) : color(c), width(w) {}
  ARGB color;
  REAL width;
};

// Finds a graphics by using the caller's pointer purely as a key, so a stale pointer is compared
// but not dereferenced. Adopt stores GraphicsObject instances, which is what makes the downcast
// valid. A graphics whose target has gone also yields null, so callers need one test for both
// cases.
GraphicsObject* Live(GpGraphics* graphics) {
  auto& all = internal::TheLibrary().graphics;
  auto it = all.find(graphics);
  if (it == all.end()) return nullptr;
  auto* object = static_cast<GraphicsObject*>(it->second.get());
  return object->canvas->Alive() ? object : nullptr;
}

// Same lookup as Live, but a pen has no target that could vanish, so being in the table is enough.
PenObject* KnownPen(GpPen* pen) {
  auto& all = internal::TheLibrary().pens;
  auto it = all.find(pen);
  return it == all.end() ? nullptr : static_cast<PenObject*>(it->second.get());
}

// Hands the object to the table and its address to the caller. The caller's pointer does not own
// anything: the object lives until its table entry is erased.
GpStatus Adopt(std::unique_ptr<internal::Canvas> canvas, GpGraphics** graphics) {
  auto object = std::make_unique<GraphicsObject>(std::move(canvas));
  *graphics = object.get();
  // std::move is only a cast here; the pointer is emptied when the entry is built, by which time
  // get() has already supplied the key.
  internal::TheLibrary().graphics.emplace(object.get(), std::move(object));
  return Ok;
}

bool Smoothed(SmoothingMode mode) {
  return mode == SmoothingModeAntiAlias || mode == SmoothingModeAntiAlias8x8 ||
         mode == SmoothingModeHighQuality;
}

// Anything that is not one of the three bicubic modes falls to kSmooth, nearest neighbour
// included.
platform::ScaleQuality QualityOf(InterpolationMode mode) {
  return mode == InterpolationModeBicubic || mode == InterpolationModeHighQualityBicubic ||
                 mode == InterpolationModeHighQuality
             ? platform::ScaleQuality::kBicubic
             : platform::ScaleQuality::kSmooth;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int Whole(REAL v) {
  return static_cast<int>(std::lround(v));
}

// Straight-alpha pixels of a cairo image surface (premultiplied, native-endian ARGB words).
platform::Picture FromSurface(cairo_surface_t* surface) {
  // cairo may still hold back drawing; the flush makes the pixel memory current before it is read
  // directly.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // The vector starts zeroed, so pixels skipped below come out as transparent black.
  std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes and may exceed width * 4, so each row is located from it and not
    // from the width.
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      const unsigned a = p >> 24;
      // Besides saving work, this keeps the division by alpha below from dividing by zero.
      if (a == 0) continue;
      std::uint8_t* o = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Takes red, green and blue from shifts 16, 8 and 0 and undoes the premultiplication, with a
      // / 2 added to round to nearest. With alpha 128 and a stored red of 64: (64 * 255 + 64) /
      // 128 = 128. The min keeps a channel larger than its alpha from wrapping past 255.
      for (int c = 0; c < 3; ++c)
        o[c] = static_cast<std::uint8_t>(
            std::min(255u, (((p >> (16 - 8 * c)) & 0xFF) * 255 + a / 2) / a));
      o[3] = static_cast<std::uint8_t>(a);
    }
  }
  return platform::Picture(width, height, std::move(rgba));
}

// Common end of the four image-drawing calls. Handles are checked before sizes, so a bad handle is
// reported even for an empty rectangle.
GpStatus DrawImageRect(GpGraphics* graphics, GpImage* image, int x, int y, int width, int height) {
  GraphicsObject* g = Live(graphics);
  if (!g || !Known(image)) return InvalidParameter;
  // Tested before the negative case: 0 by -5 returns Ok, not NotImplemented.
  if (width == 0 || height == 0) return Ok;
  if (width < 0 || height < 0) {
    std::fprintf(stderr, "gdiplus: mirrored drawing (%dx%d) is not supported\n", width, height);
    return NotImplemented;
  }
  const platform::Picture& source = PictureOf(image);
  // At equal size the filter is bypassed, so the pixels reach the canvas unchanged. When the
  // canvas holds this very picture, as when an image is drawn onto itself, a copy is blended so
  // that the source does not change while it is being read.
  if (width == source.width() && height == source.height()) {
    if (!g->canvas->Holds(source)) return g->canvas->Blend(source, x, y);
    return g->canvas->Blend(platform::Picture(source), x, y);
  }
  // Scaling produces a separate picture, so the self-drawing check is not needed on this path.
  auto scaled = source.Scaled(width, height, QualityOf(g->interpolation));
  if (!scaled) return ValueOverflow;
  return g->canvas->Blend(*scaled, x, y);
}

// Strokes the outline with cairo into a transparent layer of its own, then blends that layer onto
// the canvas at (left, top). Image and DC targets therefore share the same stroking code.
GpStatus DrawRectangle(GpGraphics* graphics, GpPen* pen, double x, double y, double width,
                       double height) {
  GraphicsObject* g = Live(graphics);
  PenObject* p = KnownPen(pen);
  if (!g || !p || width < 0 || height < 0) return InvalidParameter;
  const double line = std::max<double>(p->width, 1.0);
  // The layer covers the outline with a pixel to spare on each side.
  const int left = static_cast<int>(std::floor(x - line / 2)) - 1;
  const int top = static_cast<int>(std::floor(y - line / 2)) - 1;
  // For x = 10, width = 20 and a one-pixel line, left is floor(9.5) - 1 = 8 and span_x is ceil(21)
  // + 3 = 24, so the layer covers columns 8 to 31 around the outline's columns 10 and 30.
  const double span_x = std::ceil(width + line) + 3, span_y = std::ceil(height + line) + 3;
  // The area is compared as double, before the casts to int. Each span is at least 4, so passing
  // this limit of 67108864 pixels also means that both spans fit an int.
  if (span_x * span_y > static_cast<double>(1 << 26)) return ValueOverflow;
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(span_x), static_cast<int>(span_y));
  cairo_t* cr = cairo_create(surface);
  // Pixel (i, j) is centred on the point (i, j): cairo centres it on (i + 0.5, j + 0.5).
  cairo_translate(cr, 0.5 - left, 0.5 - top);
  cairo_set_antialias(cr, Smoothed(g->smoothing) ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  // Mitred joins keep the corners of a thick outline square.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_width(cr, line);
  // cairo takes straight components and premultiplies them itself; FromSurface reverses that
  // afterwards.
  cairo_set_source_rgba(cr, ((p->color >> 16) & 0xFF) / 255.0, ((p->color >> 8) & 0xFF) / 255.0,
                        (p->color & 0xFF) / 255.0, (p->color >> 24) / 255.0);
  cairo_rectangle(cr, x, y, width, height);
  cairo_stroke(cr);
  cairo_destroy(cr);
  // FromSurface copies the pixels out, so the surface can be destroyed before the layer is
  // blended.
  platform::Picture layer = FromSurface(surface);
  cairo_surface_destroy(surface);
  return g->canvas->Blend(layer, left, top);
}

}  // namespace

GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
  KR_GDIPLUS_READY();
  if (!Known(image) || !graphics) return InvalidParameter;
  return Adopt(internal::ImageCanvas(image), graphics);
}

// The canvas is built first and asked whether its DC is usable; if not, it is dropped here and
// *graphics stays unwritten.
GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
  KR_GDIPLUS_READY();
  if (!hdc || !graphics) return InvalidParameter;
  auto canvas = internal::DcCanvas(hdc);
  if (!canvas->Alive()) return InvalidParameter;
  return Adopt(std::move(canvas), graphics);
}

// Erasing the entry destroys the object, its canvas included. A second delete finds no entry and
// gets InvalidParameter.
GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
  KR_GDIPLUS_READY();
  // A graphics whose target went away may still be deleted.
  if (internal::TheLibrary().graphics.erase(graphics) == 0) return InvalidParameter;
  return Ok;
}

// Only None, AntiAlias and AntiAlias8x8 are ever stored: setting HighQuality reads back as
// AntiAlias, and HighSpeed as None.
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode) {
  KR_GDIPLUS_READY();
  GraphicsObject* g = Live(graphics);
  if (!g || mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias8x8)
    return InvalidParameter;
  // Default and HighSpeed draw unsmoothed, HighQuality smoothed; the graphics answers what it does.
  g->smoothing = mode == SmoothingModeHighQuality ? SmoothingModeAntiAlias
                 : Smoothed(mode)                 ? mode
                                                  : SmoothingModeNone;
  return Ok;
}

GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode) {
  KR_GDIPLUS_READY();
  GraphicsObject* g = Live(graphics);
  if (!g || !mode) return InvalidParameter;
  *mode = g->smoothing;
  return Ok;
}

// Default and LowQuality read back as Bilinear, and HighQuality as HighQualityBicubic. The other
// modes are stored as given, even where QualityOf gives them the same filter.
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode) {
  KR_GDIPLUS_READY();
  GraphicsObject* g = Live(graphics);
  if (!g || mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
    return InvalidParameter;
  // The quality levels name the filters they stand for.
  g->interpolation = mode == InterpolationModeHighQuality ? InterpolationModeHighQualityBicubic
                     : mode == InterpolationModeDefault || mode == InterpolationModeLowQuality
                         ? InterpolationModeBilinear
                         : mode;
  return Ok;
}

GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode) {
  KR_GDIPLUS_READY();
  GraphicsObject* g = Live(graphics);
  if (!g || !mode) return InvalidParameter;
  *mode = g->interpolation;
  return Ok;
}

GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color) {
  KR_GDIPLUS_READY();
  GraphicsObject* g = Live(graphics);
  if (!g) return InvalidParameter;
  return g->canvas->Fill(color);
}

GpStatus GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y) {
  KR_GDIPLUS_READY();
  // Checked here as well as in DrawImageRect, because the picture's size is read before that
  // function is reached.
  if (!Known(image)) return InvalidParameter;
  const platform::Picture& p = PictureOf(image);
  return DrawImageRect(graphics, image, x, y, p.width(), p.height());
}

GpStatus GdipDrawImage(GpGraphics* graphics, GpImage* image, REAL x, REAL y) {
  KR_GDIPLUS_READY();
  if (!Known(image)) return InvalidParameter;
  const platform::Picture& p = PictureOf(image);
  return DrawImageRect(graphics, image, Whole(x), Whole(y), p.width(), p.height());
}

GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                            INT height) {
  KR_GDIPLUS_READY();
  return DrawImageRect(graphics, image, x, y, width, height);
}

// Position and size are rounded separately: x = 1.5 with width = 2.5 gives column 2 and three
// columns, 2 to 4. A width of 0.4 rounds to 0, so nothing is drawn and the answer is Ok.
GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width,
                           REAL height) {
  KR_GDIPLUS_READY();
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
    return InvalidParameter;
  return DrawImageRect(graphics, image, Whole(x), Whole(y), Whole(width), Whole(height));
}

GpStatus GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height) {
  KR_GDIPLUS_READY();
  return DrawRectangle(graphics, pen, x, y, width, height);
}

GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width,
                           REAL height) {
  KR_GDIPLUS_READY();
  // NaN has to be stopped here: it compares false with everything, so it would pass the width < 0
  // test in DrawRectangle.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
    return InvalidParameter;
  return DrawRectangle(graphics, pen, x, y, width, height);
}

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen) {
  KR_GDIPLUS_READY();
  if (!pen || !std::isfinite(width) || width < 0) return InvalidParameter;
  if (unit != UnitWorld && unit != UnitPixel) {
    std::fprintf(stderr, "gdiplus: pen unit %d is not supported\n", static_cast<int>(unit));
    return NotImplemented;
  }
  auto object = std::make_unique<PenObject>(color, width);
  *pen = object.get();
  internal::TheLibrary().pens.emplace(object.get(), std::move(object));
  return Ok;
}

// A graphics keeps no reference to a pen, which is looked up afresh for each outline, so a pen may
// be deleted between draws.
GpStatus GdipDeletePen(GpPen* pen) {
  KR_GDIPLUS_READY();
  if (internal::TheLibrary().pens.erase(pen) == 0) return InvalidParameter;
  return Ok;
}
