// Drawing through the C++ classes as the composer does it: thumbnails on a background with a
// frame, pictures shrunk with the bicubic filter, drawing on a device context.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "platform/base/global_memory.h"
#include "platform/com/hglobal_stream.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/picture.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/tests/gdiplus_fixture.h"

namespace {

using namespace Gdiplus;
using gdiplus_test::GdiplusTest;

// The pixel (red, green, blue, alpha) of a picture.
std::array<int, 4> PixelOf(const platform::Picture& p, int x, int y) {
  const std::uint8_t* px = &p.rgba()[(static_cast<size_t>(y) * p.width() + x) * 4];
  return {px[0], px[1], px[2], px[3]};
}

// The bitmap's pixels, read back through a bitmap handle.
platform::Picture PixelsOf(Bitmap& bitmap) {
  HBITMAP hbm = nullptr;
  EXPECT_EQ(bitmap.GetHBITMAP(Color(0, 0, 0, 0), &hbm), Ok);
  auto picture = platform::Picture::FromBitmap(hbm);
  DeleteObject(hbm);
  return picture ? *picture : platform::Picture();
}

// A picture as the page strip shows it: fitted into W x H on an opaque background, 2 pixels in
// from the fitted box, framed by a grey one-pixel rectangle.
HBITMAP StripThumbnail(Image& source, int width, int height, ARGB background) {
  Bitmap canvas(width, height, PixelFormat32bppARGB);
  Pen grey(Color(0xFF808080), 1);
  double factor = std::min({1.0, static_cast<double>(width) / source.GetWidth(),
                            static_cast<double>(height) / source.GetHeight()});
  int drawn_w = static_cast<int>(factor * source.GetWidth());
  int drawn_h = static_cast<int>(factor * source.GetHeight());
  Graphics graphics(&canvas);
  EXPECT_EQ(graphics.Clear(Color(background | 0xFF000000)), Ok);
  int left = (width - drawn_w) / 2 + 2, top = (height - drawn_h) / 2 + 2;
  drawn_w -= 4;
  drawn_h -= 4;
  auto small = source.GetThumbnailImage(drawn_w, drawn_h);
  EXPECT_EQ(small->GetLastStatus(), Ok);
  EXPECT_EQ(graphics.DrawImage(small.get(), left, top, drawn_w, drawn_h), Ok);
  EXPECT_EQ(graphics.DrawRectangle(&grey, 0, 0, width - 1, height - 1), Ok);
  HBITMAP hbm = nullptr;
  EXPECT_EQ(canvas.GetHBITMAP(Color(0), &hbm), Ok);
  return hbm;
}

TEST_F(GdiplusTest, AThumbnailSitsCentredOnItsBackgroundInsideAGreyFrame) {
  ASSERT_TRUE(Halves(200, 100).SavePng(sandbox_.Path("wide.png")));
  Bitmap source(Wide(sandbox_.Path("wide.png")).c_str());
  ASSERT_EQ(source.GetLastStatus(), Ok);
  HBITMAP hbm = StripThumbnail(source, 50, 50, 0xFFFFFF);
  ASSERT_NE(hbm, nullptr);
  auto thumb = platform::Picture::FromBitmap(hbm);
  DeleteObject(hbm);
  ASSERT_TRUE(thumb);
  SaveForViewing(*thumb, "thumbnail.png");
  // Factor 0.25: a 50 x 25 box, drawn 46 x 21 at (2, 14).
  const std::array<int, 4> grey{128, 128, 128, 255}, white{255, 255, 255, 255};
  for (auto [x, y] : {std::pair{0, 0}, {49, 0}, {0, 49}, {49, 49}, {25, 0}, {0, 25}, {49, 30}})
    EXPECT_EQ(PixelOf(*thumb, x, y), grey) << x << "," << y;
  for (auto [x, y] : {std::pair{1, 1}, {25, 13}, {25, 35}, {1, 25}, {48, 25}})
    EXPECT_EQ(PixelOf(*thumb, x, y), white) << x << "," << y;
  EXPECT_EQ(PixelOf(*thumb, 10, 24), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(PixelOf(*thumb, 40, 24), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST_F(GdiplusTest, ALargePictureShrinksIntoABitmapAndTravelsThroughAStream) {
  // As a picture item fits 2000 x 1000 into 640 x 480: factor 0.32, 640 x 320.
  platform::Picture big = Halves(2000, 1000);
  Bitmap source(2000, 1000, PixelFormat32bppARGB);
  {
    // The source of an item: opaque white, the loaded picture drawn over it.
    Bitmap loaded(2000, 1000, 2000 * 4, PixelFormat32bppARGB, nullptr);
    std::vector<BYTE> bgra(big.rgba().size());
    for (size_t i = 0; i < bgra.size(); i += 4) {
      bgra[i] = big.rgba()[i + 2];
      bgra[i + 1] = big.rgba()[i + 1];
      bgra[i + 2] = big.rgba()[i];
      bgra[i + 3] = big.rgba()[i + 3];
    }
    Bitmap pixels(2000, 1000, 2000 * 4, PixelFormat32bppARGB, bgra.data());
    Graphics g(&source);
    ASSERT_EQ(g.Clear(Color(0xFFFFFFFF)), Ok);
    ASSERT_EQ(g.DrawImage(&pixels, 0, 0, 2000, 1000), Ok);
  }
  Bitmap shrunk(640, 320, source.GetPixelFormat());
  {
    Graphics g(&shrunk);
    ASSERT_EQ(g.SetSmoothingMode(SmoothingModeHighQuality), Ok);
    ASSERT_EQ(g.SetInterpolationMode(InterpolationModeHighQualityBicubic), Ok);
    EXPECT_EQ(g.GetInterpolationMode(), InterpolationModeHighQualityBicubic);
    ASSERT_EQ(g.DrawImage(&source, 0, 0, 640, 320), Ok);
  }
  auto copy = shrunk.Clone(0, 0, 640, 320, PixelFormat32bppARGB);
  ASSERT_EQ(copy->GetLastStatus(), Ok);
  EXPECT_EQ(copy->GetWidth(), 640u);
  EXPECT_EQ(copy->GetHeight(), 320u);

  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  long quality = 50;
  EncoderParameters parameters{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &quality}}};
  CLSID jpeg = Encoder(u"image/jpeg");
  ASSERT_EQ(copy->Save(stream, &jpeg, &parameters), Ok);
  STATSTG st{};
  ASSERT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_GT(st.cbSize.QuadPart, 100u);
  HGLOBAL block = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  GlobalUnlock(block);

  LARGE_INTEGER start{};
  ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  auto back = Bitmap::FromStream(stream);
  ASSERT_EQ(back->GetLastStatus(), Ok);
  EXPECT_EQ(back->GetWidth(), 640u);
  EXPECT_EQ(back->GetHeight(), 320u);
  platform::Picture seen = PixelsOf(*back);
  ASSERT_TRUE(seen.SavePng(platform::testing::ScopedSandbox::ArtefactPath("shrunk.png")));
  auto near = [](std::array<int, 4> a, std::array<int, 4> b) {
    for (int c = 0; c < 4; ++c)
      if (std::abs(a[c] - b[c]) > 12) return false;
    return true;
  };
  EXPECT_TRUE(near(PixelOf(seen, 100, 160), {255, 0, 0, 255}));
  EXPECT_TRUE(near(PixelOf(seen, 540, 160), {0, 0, 255, 255}));
  stream->Release();
}

TEST_F(GdiplusTest, DrawingOnADeviceContextFollowsItsOriginAndBlendsTranslucentPixels) {
  HDC screen = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 60;
  info.bmiHeader.biHeight = -40;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(screen, target);
  SetViewportOrgEx(screen, 10, 5, nullptr);

  // Half-transparent black over the cleared green.
  BYTE half[4 * 4 * 4];
  for (int i = 0; i < 16; ++i) {
    half[i * 4] = half[i * 4 + 1] = half[i * 4 + 2] = 0;
    half[i * 4 + 3] = 128;
  }
  Bitmap shade(4, 4, 16, PixelFormat32bppARGB, half);
  Pen red(Color(255, 255, 0, 0));
  {
    Graphics g(screen);
    ASSERT_EQ(g.GetLastStatus(), Ok);
    ASSERT_EQ(g.Clear(Color(0xFF00C000)), Ok);
    ASSERT_EQ(g.DrawImage(&shade, 0, 0), Ok);
    ASSERT_EQ(g.DrawRectangle(&red, 20, 10, 9, 4), Ok);
  }
  SetViewportOrgEx(screen, 0, 0, nullptr);
  EXPECT_EQ(GetPixel(screen, 0, 0), RGB(0, 0xC0, 0));   // cleared, outside the picture
  EXPECT_EQ(GetPixel(screen, 11, 6), RGB(0, 0x60, 0));  // half over green
  // The frame: columns 30 and 39, rows 15 and 19; inside untouched.
  for (auto [x, y] : {std::pair{30, 15}, {39, 15}, {30, 19}, {39, 19}, {35, 15}, {30, 17}})
    EXPECT_EQ(GetPixel(screen, x, y), RGB(255, 0, 0)) << x << "," << y;
  for (auto [x, y] : {std::pair{31, 16}, {40, 17}, {35, 20}, {29, 17}})
    EXPECT_EQ(GetPixel(screen, x, y), RGB(0, 0xC0, 0)) << x << "," << y;
  auto shown = platform::Picture::FromBitmap(target);
  ASSERT_TRUE(shown);
  SaveForViewing(*shown, "dc.png");

  // A graphics outliving its DC is refused, not followed.
  Graphics late(screen);
  SelectObject(screen, old);
  DeleteDC(screen);
  EXPECT_EQ(late.Clear(Color(0xFFFFFFFF)), InvalidParameter);
  DeleteObject(target);
}

TEST_F(GdiplusTest, PensAndModesDrawWhatTheyAsk) {
  Bitmap canvas(20, 20, PixelFormat32bppARGB);  // transparent black
  Graphics g(&canvas);
  EXPECT_EQ(g.GetSmoothingMode(), SmoothingModeNone);
  Pen wide(Color(255, 0, 0, 255), 3);
  ASSERT_EQ(g.DrawRectangle(&wide, 5, 5, 10, 10), Ok);
  platform::Picture p = PixelsOf(canvas);
  // A three-pixel pen covers one pixel on each side of the line.
  for (int x : {4, 5, 6, 14, 15, 16}) EXPECT_EQ(PixelOf(p, x, 10)[2], 255) << x;
  for (int x : {3, 7, 13, 17}) EXPECT_EQ(PixelOf(p, x, 10)[3], 0) << x;

  // Smoothed, a line between pixel centres spreads over both.
  ASSERT_EQ(g.Clear(Color(0)), Ok);
  ASSERT_EQ(g.SetSmoothingMode(SmoothingModeAntiAlias), Ok);
  Pen thin(Color(255, 0, 0, 255), 1);
  ASSERT_EQ(g.DrawRectangle(&thin, 2.5f, 2.5f, 10.0f, 10.0f), Ok);
  p = PixelsOf(canvas);
  EXPECT_GT(PixelOf(p, 2, 7)[3], 60);
  EXPECT_LT(PixelOf(p, 2, 7)[3], 200);
  EXPECT_GT(PixelOf(p, 3, 7)[3], 60);

  // Refused: an unknown mode, a pen unit that needs a page, a mirrored drawing.
  EXPECT_EQ(g.SetSmoothingMode(static_cast<SmoothingMode>(9)), InvalidParameter);
  EXPECT_EQ(g.SetInterpolationMode(InterpolationModeInvalid), InvalidParameter);
  GpPen* inches = nullptr;
  EXPECT_EQ(GdipCreatePen1(0xFF000000, 1, UnitInch, &inches), NotImplemented);
  EXPECT_EQ(g.DrawImage(&canvas, 0, 0, -5, 5), NotImplemented);
  EXPECT_EQ(g.DrawImage(&canvas, 0, 0, 0, 5), Ok);  // empty: nothing drawn
  EXPECT_EQ(g.GetLastStatus(), NotImplemented);
  EXPECT_EQ(g.GetLastStatus(), Ok);
}

TEST_F(GdiplusTest, AnImageDrawnOntoItselfAndATargetThatWentAway) {
  BYTE px[2 * 1 * 4] = {0, 0, 255, 255, 255, 0, 0, 255};  // red, blue
  auto image = std::make_unique<Bitmap>(2, 1, 8, PixelFormat32bppARGB, px);
  Graphics g(image.get());
  ASSERT_EQ(g.DrawImage(image.get(), 1, 0), Ok);  // shifted right by one over itself
  platform::Picture p = PixelsOf(*image);
  EXPECT_EQ(PixelOf(p, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(PixelOf(p, 1, 0), (std::array<int, 4>{255, 0, 0, 255}));
  image.reset();  // disposed while the graphics still points at it
  EXPECT_EQ(g.Clear(Color(0xFFFFFFFF)), InvalidParameter);
  Graphics none(static_cast<Image*>(nullptr));
  EXPECT_EQ(none.GetLastStatus(), InvalidParameter);
}

}  // namespace
