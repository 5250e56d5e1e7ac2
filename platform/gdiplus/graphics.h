// The C++ face of graphics and pens, as the system's code calls them: thin owners of the flat
// objects, deleted with them. GetLastStatus() reports the last failure and clears it.
#pragma once

#include <memory>

#include "platform/gdiplus/gdiplus_flat.h"
#include "platform/gdiplus/image.h"

namespace Gdiplus {

// Sole owner of one flat pen. Copying is disabled because two owners would both delete the same
// handle.
class Pen {
 public:
  // If creation fails the handle stays null, and outlines drawn with this pen then answer
  // InvalidParameter.
  explicit Pen(const Color& color, REAL width = 1.0f) {
    lastResult_ = GdipCreatePen1(color.GetValue(), width, UnitWorld, &nativePen_);
  }
  ~Pen() {
    if (nativePen_) GdipDeletePen(nativePen_);
  }
  Pen(const Pen&) = delete;
  Pen& operator=(const Pen&) = delete;
  // Reading clears the status even on a const pen, which is why the field is mutable. Only the
  // constructor records a failure, so a second call returns Ok.
  Status GetLastStatus() const {
    Status last = lastResult_;
    lastResult_ = Ok;
    return last;
  }
  GpPen* native() const { return nativePen_; }

 private:
  GpPen* nativePen_ = nullptr;
  mutable Status lastResult_ = Ok;
};

// Sole owner of one flat graphics; the target image or DC is not owned. If construction fails the
// handle stays null, and since null is not in the library's table, later calls answer
// InvalidParameter.
class Graphics {
 public:
  explicit Graphics(HDC hdc) { lastResult_ = GdipCreateFromHDC(hdc, &nativeGraphics_); }
  // A null image is passed on as a null handle, so it ends as a recorded status and not a crash.
  explicit Graphics(Image* image) {
    lastResult_ = GdipGetImageGraphicsContext(image ? image->native() : nullptr, &nativeGraphics_);
  }
  ~Graphics() {
    if (nativeGraphics_) GdipDeleteGraphics(nativeGraphics_);
  }
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  // The result is never null, even for a bad DC; test GetLastStatus() to learn whether it can
  // draw.
  static std::unique_ptr<Graphics> FromHDC(HDC hdc) { return std::make_unique<Graphics>(hdc); }
  static std::unique_ptr<Graphics> FromImage(Image* image) {
    return std::make_unique<Graphics>(image);
  }

  Status Clear(const Color& color) {
    return SetStatus(GdipGraphicsClear(nativeGraphics_, color.GetValue()));
  }
  Status SetSmoothingMode(SmoothingMode mode) {
    return SetStatus(GdipSetSmoothingMode(nativeGraphics_, mode));
  }
  // On failure this returns SmoothingModeInvalid, the starting value of mode, and records the
  // status although the method is const.
  SmoothingMode GetSmoothingMode() const {
    SmoothingMode mode = SmoothingModeInvalid;
    SetStatus(GdipGetSmoothingMode(nativeGraphics_, &mode));
    return mode;
  }
  Status SetInterpolationMode(InterpolationMode mode) {
    return SetStatus(GdipSetInterpolationMode(nativeGraphics_, mode));
  }
  InterpolationMode GetInterpolationMode() const {
    InterpolationMode mode = InterpolationModeInvalid;
    SetStatus(GdipGetInterpolationMode(nativeGraphics_, &mode));
    return mode;
  }

  // Pass coordinates all as INT or all as REAL: mixing the two makes the overload choice
  // ambiguous. The same holds for the sized forms and for DrawRectangle.
  Status DrawImage(Image* image, INT x, INT y) {
    return SetStatus(GdipDrawImageI(nativeGraphics_, NativeOf(image), x, y));
  }
  Status DrawImage(Image* image, REAL x, REAL y) {
    return SetStatus(GdipDrawImage(nativeGraphics_, NativeOf(image), x, y));
  }
  Status DrawImage(Image* image, INT x, INT y, INT width, INT height) {
    return SetStatus(GdipDrawImageRectI(nativeGraphics_, NativeOf(image), x, y, width, height));
  }
  Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height) {
    return SetStatus(GdipDrawImageRect(nativeGraphics_, NativeOf(image), x, y, width, height));
  }
  // The INT fields of Rect select the whole-pixel overload; RectF below selects the REAL one.
  Status DrawImage(Image* image, const Rect& rect) {
    return DrawImage(image, rect.X, rect.Y, rect.Width, rect.Height);
  }
  Status DrawImage(Image* image, const RectF& rect) {
    return DrawImage(image, rect.X, rect.Y, rect.Width, rect.Height);
  }

  // A null pen travels on as a null handle and comes back as InvalidParameter.
  Status DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height) {
    return SetStatus(
        GdipDrawRectangleI(nativeGraphics_, pen ? pen->native() : nullptr, x, y, width, height));
  }
  Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
    return SetStatus(
        GdipDrawRectangle(nativeGraphics_, pen ? pen->native() : nullptr, x, y, width, height));
  }
  Status DrawRectangle(const Pen* pen, const Rect& rect) {
    return DrawRectangle(pen, rect.X, rect.Y, rect.Width, rect.Height);
  }
  Status DrawRectangle(const Pen* pen, const RectF& rect) {
    return DrawRectangle(pen, rect.X, rect.Y, rect.Width, rect.Height);
  }

  // Take-and-clear: a second call in a row returns Ok.
  Status GetLastStatus() const {
    Status last = lastResult_;
    lastResult_ = Ok;
    return last;
  }

 private:
  static GpImage* NativeOf(Image* image) { return image ? image->native() : nullptr; }
  // Success never overwrites an earlier failure. If Clear fails and a later DrawImage succeeds,
  // GetLastStatus() still reports the failure from Clear.
  Status SetStatus(Status status) const {
    if (status != Ok) lastResult_ = status;
    return status;
  }

  GpGraphics* nativeGraphics_ = nullptr;
  mutable Status lastResult_ = Ok;
};

}  // namespace Gdiplus
