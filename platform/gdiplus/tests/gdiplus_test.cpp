/*
 * Exercises the flat image calls and the start-up count with small files and pixels in memory.
 * Most tests run inside the fixture's start-up and check results by asking for sizes or by saving
 * and decoding again. The lifetime test is a plain TEST because it needs the library stopped at
 * first and then controls each start-up itself.
 */
#include "platform/gdiplus/gdiplus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/picture.h"
#include "platform/gdiplus/tests/gdiplus_fixture.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace Gdiplus;

using gdiplus_test::GdiplusTest;

TEST_F(GdiplusTest, PicturesLoadOnlyFromTheDecodedFormats) {
  auto picture = Halves(8, 6);
  ASSERT_TRUE(picture.SaveJpeg(sandbox_.Path("a.jpg"), 90));
  ASSERT_TRUE(picture.SavePng(sandbox_.Path("a.png")));
  // A small TGA header: a format no loader may read.
  std::ofstream(sandbox_.Path("a.tga"), std::ios::binary)
      << std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x20\0\0\0\xff\xff", 22);
  struct Case {
    const char* file;
    Status status;
  } cases[] = {
      {"a.jpg", Ok}, {"a.png", Ok}, {"a.tga", UnknownImageFormat}, {"none.png", FileNotFound}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    GpBitmap* bitmap = nullptr;
    auto path = Wide(sandbox_.Path(c.file));
    EXPECT_EQ(GdipCreateBitmapFromFile(path.c_str(), &bitmap), c.status);
    // A failed load must leave null behind, and there is then nothing to measure or dispose.
    if (c.status != Ok) {
      EXPECT_EQ(bitmap, nullptr);
      continue;
    }
    UINT w = 0, h = 0;
    EXPECT_EQ(GdipGetImageWidth(bitmap, &w), Ok);
    EXPECT_EQ(GdipGetImageHeight(bitmap, &h), Ok);
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 6u);
    EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
    EXPECT_EQ(GdipDisposeImage(bitmap), InvalidParameter);  // already gone
  }
}

TEST_F(GdiplusTest, ALargePictureShrinksAndSavesAsAJpegOfTheAskedQuality) {
  ASSERT_TRUE(Halves(4000, 3000).SaveJpeg(sandbox_.Path("big.jpg"), 90));
  GpImage* image = nullptr;
  ASSERT_EQ(GdipLoadImageFromFile(Wide(sandbox_.Path("big.jpg")).c_str(), &image), Ok);
  GpImage* small = nullptr;
  ASSERT_EQ(GdipGetImageThumbnail(image, 640, 480, &small, nullptr, nullptr), Ok);
  // The zero width is refused before the output is written, so small still holds the good
  // thumbnail that is saved below.
  EXPECT_EQ(GdipGetImageThumbnail(image, 0, 480, &small, nullptr, nullptr), InvalidParameter);

  long quality = 50;
  // The parameters hold the address of quality, not its value, so the loop further down changes
  // what the next save reads just by assigning to it.
  EncoderParameters parameters{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &quality}}};
  CLSID jpeg = Encoder(u"image/jpeg");
  auto out = Wide(sandbox_.Path("out.jpg"));
  ASSERT_EQ(GdipSaveImageToFile(small, out.c_str(), &jpeg, &parameters), Ok);
  auto saved = platform::Picture::LoadFile(sandbox_.Path("out.jpg"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->format(), "jpeg");
  EXPECT_EQ(saved->width(), 640);
  EXPECT_EQ(saved->height(), 480);
  // Left half still red, right half still blue.
  const auto& px = saved->rgba();
  // Row 240 is the middle one. Column 100 lies in the red half, which ends at 320, and column 540
  // in the blue. The bound is 200 rather than 255 because JPEG is lossy.
  EXPECT_GT(px[(240 * 640 + 100) * 4 + 0], 200);
  EXPECT_GT(px[(240 * 640 + 540) * 4 + 2], 200);

  // The values just outside the accepted range of 0 to 100.
  for (long bad : {-1L, 101L}) {
    quality = bad;
    auto rejected = Wide(sandbox_.Path("bad.jpg"));
    EXPECT_EQ(GdipSaveImageToFile(small, rejected.c_str(), &jpeg, &parameters), InvalidParameter);
  }
  GdipDisposeImage(small);
  GdipDisposeImage(image);
}

TEST_F(GdiplusTest, BitmapsRoundTripThroughAnHbitmapOverTheBackground) {
  // One opaque green pixel, one fully transparent one.
  BYTE bgra[] = {0, 255, 0, 255, 0, 0, 0, 0};
  GpBitmap* bitmap = nullptr;
  // Two pixels of four bytes make the smallest stride allowed, 8.
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 1, 8, PixelFormat32bppARGB, bgra, &bitmap), Ok);
  HBITMAP hbm = nullptr;
  // Over opaque white the transparent pixel becomes (0 * 0 + 255 * 255) / 255 = 255 in each
  // colour, and its alpha rises to 255 the same way. The green pixel is already opaque and is left
  // alone.
  ASSERT_EQ(GdipCreateHBITMAPFromBitmap(bitmap, &hbm, 0xFFFFFFFF), Ok);
  ASSERT_NE(hbm, nullptr);
  GpBitmap* back = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromHBITMAP(hbm, nullptr, &back), Ok);
  // Deleted before back is used, which shows that the new bitmap does not depend on the handle.
  DeleteObject(hbm);
  GpImage* clone = nullptr;
  ASSERT_EQ(GdipCloneImage(back, &clone), Ok);
  CLSID png = Encoder(u"image/png");
  ASSERT_EQ(GdipSaveImageToFile(clone, Wide(sandbox_.Path("rt.png")).c_str(), &png, nullptr), Ok);
  auto saved = platform::Picture::LoadFile(sandbox_.Path("rt.png"));
  ASSERT_TRUE(saved);
  const auto& px = saved->rgba();
  EXPECT_EQ(std::vector<int>(px.begin(), px.begin() + 8),
            (std::vector<int>{0, 255, 0, 255, 255, 255, 255, 255}));
  GdipDisposeImage(clone);
  GdipDisposeImage(back);
  GdipDisposeImage(bitmap);
}

TEST_F(GdiplusTest, ZeroSizesAndOtherFormatsAreRefused) {
  GpBitmap* bitmap = nullptr;
  // A stride of 0 is no fault here, since there are no pixels to read; the zero width is what gets
  // refused.
  EXPECT_EQ(GdipCreateBitmapFromScan0(0, 5, 0, PixelFormat32bppARGB, nullptr, &bitmap),
            InvalidParameter);
  EXPECT_EQ(GdipCreateBitmapFromScan0(5, 5, 0, 0x00021808, nullptr, &bitmap), InvalidParameter);
  // More pixels than any picture may hold: refused before anything is allocated.
  EXPECT_EQ(GdipCreateBitmapFromScan0(100000, 100000, 0, PixelFormat32bppARGB, nullptr, &bitmap),
            ValueOverflow);
  EXPECT_EQ(bitmap, nullptr);
  UINT width = 0;
  int not_an_image = 0;
  // The address is only looked up in the table, never followed, so a pointer to something else is
  // refused without being read.
  EXPECT_EQ(GdipGetImageWidth(reinterpret_cast<GpImage*>(&not_an_image), &width), InvalidParameter);
}

TEST(GdiplusLifetimeTest, CallsOutsideStartUpAnswerNotInitialized) {
  GpBitmap* bitmap = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppARGB, nullptr, &bitmap),
            GdiplusNotInitialized);
  GpGraphics* graphics = nullptr;
  // The image is null as well, yet the answer is about start-up: that check comes before the
  // arguments are looked at.
  EXPECT_EQ(GdipGetImageGraphicsContext(nullptr, &graphics), GdiplusNotInitialized);
  GpPen* pen = nullptr;
  EXPECT_EQ(GdipCreatePen1(0xFF000000, 1, UnitPixel, &pen), GdiplusNotInitialized);
  GdiplusStartupInput wrong;
  wrong.GdiplusVersion = 2;
  ULONG_PTR token = 0;
  EXPECT_EQ(GdiplusStartup(&token, &wrong, nullptr), UnsupportedGdiplusVersion);

  GdiplusStartupInput input;
  ULONG_PTR first = 0, second = 0;
  ASSERT_EQ(GdiplusStartup(&first, &input, nullptr), Ok);
  ASSERT_EQ(GdiplusStartup(&second, &input, nullptr), Ok);
  ASSERT_EQ(GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
  // The count drops from 2 to 1, so the tables are kept and the bitmap stays usable.
  GdiplusShutdown(first);
  UINT width = 0;
  EXPECT_EQ(GdipGetImageWidth(bitmap, &width), Ok);  // one start-up still holds
  EXPECT_EQ(width, 4u);
  ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), Ok);
  GdiplusShutdown(second);
  // Both pointers now dangle. The calls return on the zero count before they look at them.
  EXPECT_EQ(GdipGetImageWidth(bitmap, &width), GdiplusNotInitialized);
  EXPECT_EQ(GdipGraphicsClear(graphics, 0), GdiplusNotInitialized);
  // A new start-up does not bring back the objects the last shutdown released.
  ASSERT_EQ(GdiplusStartup(&first, &input, nullptr), Ok);
  // Nothing may be created between the new start-up and these checks: a new object could be given
  // an old address, and the stale pointer would then be found in the table.
  EXPECT_EQ(GdipGraphicsClear(graphics, 0), InvalidParameter);
  EXPECT_EQ(GdipGetImageWidth(bitmap, &width), InvalidParameter);
  GdiplusShutdown(first);
}

}  // namespace
