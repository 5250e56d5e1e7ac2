// Image lists: transparency by mask colour, mask bitmap and alpha; strips; replacing; drawing on
// a background colour and transparently, read back by pixel.
#include "platform/controls/image_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/testing/sandbox.h"

namespace {

// COLORREF has red in its low byte while the DIB pixels here have it in bits 16 to 23, so red is
// RGB(255, 0, 0) in one and 0x00FF0000 in the other. Magenta reads the same in both.
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// A 32-bit DIB of `width` x `height` filled by `pixel(x, y)` (0xAARRGGBB, as stored).
template <class Fill>
HBITMAP MakeDib(int width, int height, Fill pixel) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the rows run from the top down, so y = 0 in the fill is the top row.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* p = static_cast<std::uint32_t*>(bits);
  // Rows of 32-bit pixels need no padding, so the width serves as the row stride.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p[y * width + x] = pixel(x, y);
  // The caller owns the bitmap; DeleteObject frees its pixels as well.
  return b;
}

// A white canvas.
class Canvas {
 public:
  Canvas(int w, int h) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    // Made from the screen DC because a new memory DC holds a monochrome bitmap, and one
    // compatible with that would have no colours.
    bitmap_ = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
    RECT r{0, 0, w, h};
    FillRect(dc_, &r, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    // The old bitmap goes back first, since a bitmap should not be deleted while a DC has it
    // selected.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  HDC dc() const { return dc_; }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

class ImageListTest : public platform::testing::SandboxTest {};

// Left half red, right half magenta.
HBITMAP RedAndMagenta(int w, int h) {
  // At a width of 16, columns 0 to 7 are red and 8 to 15 magenta.
  return MakeDib(w, h, [&](int x, int) { return x < w / 2 ? 0x00FF0000u : 0x00FF00FFu; });
}

TEST_F(ImageListTest, MaskColourIsTransparentAndTheBackgroundShowsOrNot) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 1);
  ASSERT_TRUE(list);
  HBITMAP strip = RedAndMagenta(16, 16);
  EXPECT_EQ(ImageList_AddMasked(list, strip, kMagenta), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 1);

  // The right half is the masked one. It shows the list's background colour when there is one and
  // the style is ILD_NORMAL; with CLR_NONE or ILD_TRANSPARENT the white canvas stays.
  struct Case {
    COLORREF list_background;
    UINT style;
    COLORREF expect_right;
  } cases[] = {
      {CLR_NONE, ILD_NORMAL, RGB(255, 255, 255)},
      {RGB(0, 0, 255), ILD_NORMAL, RGB(0, 0, 255)},
      {RGB(0, 0, 255), ILD_TRANSPARENT, RGB(255, 255, 255)},
  };
  for (const auto& c : cases) {
    ImageList_SetBkColor(list, c.list_background);
    Canvas canvas(20, 20);
    ASSERT_TRUE(ImageList_Draw(list, 0, canvas.dc(), 2, 2, c.style));
    // The image is drawn at (2, 2), so canvas column 4 is image column 2, in the red half, and
    // column 14 is image column 12, in the masked half.
    EXPECT_EQ(canvas.At(4, 8), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(14, 8), c.expect_right) << "style " << c.style;
    EXPECT_EQ(canvas.At(0, 0), RGB(255, 255, 255)) << "outside the image";
  }
  Canvas mask(20, 20);
  ASSERT_TRUE(ImageList_Draw(list, 0, mask.dc(), 0, 0, ILD_MASK));
  // In the mask, black stands for opaque and white for transparent.
  EXPECT_EQ(mask.At(3, 3), RGB(0, 0, 0));
  EXPECT_EQ(mask.At(12, 3), RGB(255, 255, 255));
  // An explicit background colour through DrawEx, and CLR_NONE.
  Canvas ex(20, 20);
  // A width and height of 0 mean the whole image. The colour given here takes the place of the
  // list's own background.
  ASSERT_TRUE(ImageList_DrawEx(list, 0, ex.dc(), 0, 0, 0, 0, RGB(0, 128, 0), CLR_NONE, ILD_NORMAL));
  EXPECT_EQ(ex.At(12, 3), RGB(0, 128, 0));
  // Drawn on the same canvas on purpose, so the green of the call before shows whether the masked
  // half was touched.
  ASSERT_TRUE(ImageList_DrawEx(list, 0, ex.dc(), 0, 0, 0, 0, CLR_NONE, CLR_NONE, ILD_NORMAL));
  EXPECT_EQ(ex.At(12, 3), RGB(0, 128, 0)) << "CLR_NONE leaves what was there";
  DeleteObject(strip);
  ImageList_Destroy(list);
}

TEST_F(ImageListTest, MaskBitmapWhiteIsTransparent) {
  HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR4 | ILC_MASK, 0, 0);
  HBITMAP image = MakeDib(8, 8, [](int, int) { return 0x000000FFu; });  // blue
  // White in the upper four rows, so row 1 must show the canvas and row 6 the blue image.
  HBITMAP mask = MakeDib(8, 8, [](int, int y) { return y < 4 ? 0x00FFFFFFu : 0u; });
  ASSERT_EQ(ImageList_Add(list, image, mask), 0);
  Canvas canvas(8, 8);
  ImageList_Draw(list, 0, canvas.dc(), 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(canvas.At(2, 1), RGB(255, 255, 255));
  EXPECT_EQ(canvas.At(2, 6), RGB(0, 0, 255));
  DeleteObject(image);
  DeleteObject(mask);
  ImageList_Destroy(list);
}

TEST_F(ImageListTest, ThirtyTwoBitAlphaIsKept) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32, 1, 1);
  // Premultiplied half-transparent black over the whole image.
  HBITMAP image = MakeDib(4, 4, [](int, int) { return 0x80000000u; });
  // Neither the list nor this call has a mask, so the transparency can come from the alpha alone.
  ASSERT_EQ(ImageList_Add(list, image, nullptr), 0);
  Canvas canvas(4, 4);
  ImageList_Draw(list, 0, canvas.dc(), 0, 0, ILD_TRANSPARENT);
  const COLORREF c = canvas.At(1, 1);
  // Alpha 0x80 is 128, which leaves 255 - 128 = 127 of the white; the tolerance allows for
  // rounding.
  EXPECT_NEAR(GetRValue(c), 127, 2) << "half of white shows through";
  DeleteObject(image);
  ImageList_Destroy(list);
}

TEST_F(ImageListTest, StripsAddWholeImagesAndBadIndexesFail) {
  HIMAGELIST list = ImageList_Create(16, 15, ILC_COLOR24 | ILC_MASK, 0, 1);
  // 55 columns hold three images of 16 and 7 columns over.
  HBITMAP strip = MakeDib(16 * 3 + 7, 15, [](int x, int) { return (x / 16) * 0x40u; });
  EXPECT_EQ(ImageList_Add(list, strip, nullptr), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 3) << "the 7 columns left over are no image";
  HBITMAP narrow = MakeDib(10, 15, [](int, int) { return 0u; });
  // Ten columns do not make one whole image, so nothing is added.
  EXPECT_EQ(ImageList_Add(list, narrow, nullptr), -1);
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 15);

  Canvas canvas(20, 20);
  // The valid indexes are 0 to 2, so 3 tests the first one past the end.
  for (int bad : {-1, 3, 100}) {
    EXPECT_FALSE(ImageList_Draw(list, bad, canvas.dc(), 0, 0, ILD_NORMAL)) << bad;
    EXPECT_FALSE(ImageList_Replace(list, bad, strip, nullptr)) << bad;
    EXPECT_EQ(ImageList_GetIcon(list, bad, ILD_NORMAL), nullptr) << bad;
  }
  EXPECT_EQ(ImageList_ReplaceIcon(list, 7, nullptr), -1);
  EXPECT_FALSE(ImageList_Remove(list, 3));
  ASSERT_TRUE(ImageList_Remove(list, 1));
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  ASSERT_TRUE(ImageList_RemoveAll(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  ImageList_Destroy(list);
  EXPECT_FALSE(ImageList_Destroy(list)) << "a destroyed list is an unknown handle";
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  DeleteObject(strip);
  DeleteObject(narrow);
}

TEST_F(ImageListTest, ReplaceAndIconsRoundTrip) {
  HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR24 | ILC_MASK, 0, 1);
  // Twice the image width, so one call adds two red images and the replacement can be aimed at the
  // second.
  HBITMAP red = MakeDib(16, 8, [](int, int) { return 0x00FF0000u; });
  HBITMAP green = MakeDib(8, 8, [](int, int) { return 0x0000FF00u; });
  ASSERT_EQ(ImageList_Add(list, red, nullptr), 0);
  ASSERT_TRUE(ImageList_Replace(list, 1, green, nullptr));
  Canvas canvas(8, 8);
  ImageList_Draw(list, 1, canvas.dc(), 0, 0, ILD_NORMAL);
  EXPECT_EQ(canvas.At(3, 3), RGB(0, 255, 0));

  HICON icon = ImageList_GetIcon(list, 1, ILD_NORMAL);
  ASSERT_TRUE(icon);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 0, icon), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 2) << "replacing keeps the count";
  // Adding appends: with images 0 and 1 in the list, the new index is 2.
  EXPECT_EQ(ImageList_AddIcon(list, icon), 2);
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  Canvas again(8, 8);
  ImageList_Draw(list, 2, again.dc(), 0, 0, ILD_NORMAL);
  // Green here shows that the pixels survived the way from the list to an icon and back into the
  // list.
  EXPECT_EQ(again.At(3, 3), RGB(0, 255, 0));
  // The icon is an object of its own that the caller must destroy, apart from the list.
  DestroyIcon(icon);
  DeleteObject(red);
  DeleteObject(green);
  ImageList_Destroy(list);
}

}  // namespace
