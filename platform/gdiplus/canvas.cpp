/*
 * Lays layers of RGBA pixels over two kinds of target behind one interface: pixels are mixed in
 * place for an image, and handed to AlphaBlend for a device context. Both classes keep only a
 * borrowed handle, so a canvas can outlive its target. Alive has to be asked before the other
 * calls, because those go straight to the target without checking it.
 */
#include "platform/gdiplus/canvas.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdiplus/library.h"

namespace Gdiplus::internal {

namespace {

// Straight-alpha "over": the layer's pixel laid on the canvas's pixel.
void Over(const std::uint8_t* s, std::uint8_t* d) {
  const unsigned sa = s[3];
  if (sa == 0) return;
  if (sa == 255) {
    std::copy(s, s + 4, d);
    return;
  }
  // Reached only with sa between 1 and 254, so total is never zero. Example: s 200 at alpha 128
  // over d 100 at alpha 255 gives keep 32385 and total 65025; the colour becomes 150 and the alpha
  // stays 255. Over an empty pixel (da 0) keep is 0 and the source comes through unchanged.
  const unsigned da = d[3];
  const unsigned keep = da * (255 - sa);   // the canvas's share, scaled by 255
  const unsigned total = sa * 255 + keep;  // out alpha, scaled by 255
  for (int c = 0; c < 3; ++c)
    d[c] = static_cast<std::uint8_t>((s[c] * sa * 255 + d[c] * keep + total / 2) / total);
  d[3] = static_cast<std::uint8_t>((total + 127) / 255);
}

class OnImage final : public Canvas {
 public:
  explicit OnImage(GpImage* image) : image_(image) {}
  bool Alive() const override { return Known(image_); }
  RECT Bounds() const override {
    const platform::Picture& p = PictureOf(image_);
    return RECT{0, 0, p.width(), p.height()};
  }
  Status Fill(ARGB color) override {
    platform::Picture& p = PictureOf(image_);
    const std::uint8_t rgba[4] = {
        static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
        static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 24)};
    std::uint8_t* px = p.pixels();
    const size_t count = static_cast<size_t>(p.width()) * p.height();
    for (size_t i = 0; i < count; ++i) std::copy(rgba, rgba + 4, px + i * 4);
    return Ok;
  }
  Status Blend(const platform::Picture& layer, int x, int y) override {
    platform::Picture& p = PictureOf(image_);
    // Clips the layer to the image. With x = -3, a layer 10 wide and an image 5 wide, columns 0 to
    // 4 are drawn from layer columns 3 to 7. The sums are made in long long so that a large x
    // cannot overflow.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min<long long>(static_cast<long long>(x) + layer.width(), p.width());
    const int bottom = std::min<long long>(static_cast<long long>(y) + layer.height(), p.height());
    for (int row = top; row < bottom; ++row)
      for (int col = left; col < right; ++col)
        Over(&layer.rgba()[(static_cast<size_t>(row - y) * layer.width() + (col - x)) * 4],
             p.pixels() + (static_cast<size_t>(row) * p.width() + col) * 4);
    return Ok;
  }
  bool Holds(const platform::Picture& picture) const override {
    return &picture == &PictureOf(image_);
  }

 private:
  GpImage* image_;
};

class OnDc final : public Canvas {
 public:
  explicit OnDc(HDC dc) : dc_(dc) {}
  bool Alive() const override {
    DWORD type = GetObjectType(dc_);
    return type == OBJ_DC || type == OBJ_MEMDC;
  }
  RECT Bounds() const override {
    RECT box{0, 0, 0, 0};
    if (GetClipBox(dc_, &box) == 0) return RECT{0, 0, 0, 0};
    return box;
  }
  Status Fill(ARGB color) override {
    const RECT box = Bounds();
    const int width = box.right - box.left, height = box.bottom - box.top;
    // An empty clip box, or one that could not be read, counts as success with nothing to draw.
    if (width <= 0 || height <= 0) return Ok;
    // A DC keeps no alpha: the colour replaces what is there.
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    // Alpha 255 makes the blend below a plain replacement, whatever alpha the colour carries.
    for (size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = static_cast<std::uint8_t>(color >> 16);
      rgba[i + 1] = static_cast<std::uint8_t>(color >> 8);
      rgba[i + 2] = static_cast<std::uint8_t>(color);
      rgba[i + 3] = 255;
    }
    return Blend(platform::Picture(width, height, std::move(rgba)), box.left, box.top);
  }
  Status Blend(const platform::Picture& layer, int x, int y) override {
    HBITMAP bitmap = layer.CreateBitmap();
    if (!bitmap) return OutOfMemory;
    HDC source = CreateCompatibleDC(dc_);
    HGDIOBJ old = SelectObject(source, bitmap);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    BOOL done = AlphaBlend(dc_, x, y, layer.width(), layer.height(), source, 0, 0, layer.width(),
                           layer.height(), blend);
    // The bitmap must leave the DC before it is deleted, since GDI does not delete a bitmap that
    // is still selected.
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(bitmap);
    return done ? Ok : Win32Error;
  }
  bool Holds(const platform::Picture&) const override { return false; }

 private:
  HDC dc_;
};

}  // namespace

std::unique_ptr<Canvas> ImageCanvas(GpImage* image) {
  return std::make_unique<OnImage>(image);
}

std::unique_ptr<Canvas> DcCanvas(HDC dc) {
  return std::make_unique<OnDc>(dc);
}

}  // namespace Gdiplus::internal
