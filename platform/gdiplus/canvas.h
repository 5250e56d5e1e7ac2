// What a graphics draws on: an image's pixels or a device context. Drawing builds a layer of
// straight-alpha pixels (a scaled picture, a stroked outline) and lays it over the canvas, so
// both targets get the same pixels. Callers hold the library's lock.
#pragma once

#include <memory>

#include "platform/gdi/gdi_types.h"
#include "platform/gdi/picture.h"
#include "platform/gdiplus/gdiplus_flat.h"

namespace Gdiplus::internal {

class Canvas {
 public:
  virtual ~Canvas() = default;
  // False once the image was disposed or the DC deleted.
  virtual bool Alive() const = 0;
  // The area drawing can reach (for a DC its clip box, in its logical coordinates).
  virtual RECT Bounds() const = 0;
  // Every pixel of the area becomes the colour.
  virtual Status Fill(ARGB color) = 0;
  // The layer laid over the canvas with its top-left pixel at (x, y); parts outside fall away.
  virtual Status Blend(const platform::Picture& layer, int x, int y) = 0;
  // True when drawing changes this picture (a picture drawn onto itself is copied first).
  virtual bool Holds(const platform::Picture& picture) const = 0;
};

std::unique_ptr<Canvas> ImageCanvas(GpImage* image);
std::unique_ptr<Canvas> DcCanvas(HDC dc);

}  // namespace Gdiplus::internal
