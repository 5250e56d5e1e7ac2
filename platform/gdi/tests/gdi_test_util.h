// Helpers for the drawing tests: a memory DC over a 32-bit bitmap, and pixel searches.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/testing/sandbox.h"

namespace gdi_test {

inline bool EqualRectForTest(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A PNG file decoded by gdk-pixbuf: pixels as 0xRRGGBB.
struct PngPixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  // Pixels are kept row by row from the top, so in a picture 40 wide (6, 6) is entry 6 * 40 + 6 =
  // 246. The position is not checked; callers must know the size first.
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};
inline PngPixels ReadPngPixels(const std::string& path) {
  PngPixels out;
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) {
    // The failure is recorded but not fatal. The caller gets a 0 x 0 picture and has to assert its
    // size before calling At.
    ADD_FAILURE() << "cannot decode " << path << ": " << (error ? error->message : "?");
    if (error) g_error_free(error);
    return out;
  }
  out.width = gdk_pixbuf_get_width(pixbuf);
  out.height = gdk_pixbuf_get_height(pixbuf);
  int n = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // Rows may be padded, so they are stepped by the stride and not by width * n. With a fourth
      // channel, n skips the alpha byte.
      const guchar* p = data + static_cast<std::size_t>(y) * stride + x * n;
      out.rgb.push_back((p[0] << 16) | (p[1] << 8) | p[2]);
    }
  g_object_unref(pixbuf);
  return out;
}

// A memory DC with a white 32-bit bitmap of the given size selected.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    // The bitmap is made from the screen DC because a fresh memory DC would yield a monochrome
    // one.
    bitmap_ = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // The order matters: the bitmap can be deleted only after the old one is back in the DC.
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  // A copy would delete the same handles a second time.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The bounding box of pixels that differ from the colour; empty when none do.
  RECT InkBox(COLORREF background = 0xFFFFFF) const {
    // The box starts inside out, so the first differing pixel sets all four sides: (2, 3) alone
    // gives {2,3,3,4}. A right edge still at 0 means nothing was found. Pixels hidden by a clip
    // count as different.
    RECT box{width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (GetPixel(dc_, x, y) != background) {
          box.left = std::min<LONG>(box.left, x);
          box.top = std::min<LONG>(box.top, y);
          box.right = std::max<LONG>(box.right, x + 1);
          box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    if (box.right == 0) return RECT{0, 0, 0, 0};
    return box;
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

inline std::string Describe(const RECT& r) {
  return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
}

}  // namespace gdi_test
