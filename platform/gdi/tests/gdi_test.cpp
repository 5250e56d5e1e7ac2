// Device contexts, objects, shapes and transfers, read back pixel by pixel.
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/tests/gdi_test_util.h"
#include "platform/gdi/window_surface.h"

using gdi_test::Canvas;
using gdi_test::Describe;
using gdi_test::EqualRectForTest;
using gdi_test::ReadPngPixels;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

TEST(GdiPixels, SetPixelAndGetPixelRoundTripInsideTheBitmapOnly) {
  Canvas c(10, 10);
  // SetPixel answers with the colour it stored, and reading (4, 3) as well as (3, 4) would reveal
  // swapped coordinates.
  EXPECT_EQ(SetPixel(c.dc(), 3, 4, RGB(10, 20, 30)), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(c.dc(), 3, 4), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(c.dc(), 4, 3), kWhite);
  // Valid columns run from 0 to 9, so 10 and -1 are the nearest misses on either side and must
  // give CLR_INVALID instead of a colour.
  EXPECT_EQ(GetPixel(c.dc(), 10, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(c.dc(), -1, 0), CLR_INVALID);
  // Another value is planted first, so the check below proves that the failing call itself set the
  // error. The tests in this file repeat this pattern before calls that must fail.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetPixel(reinterpret_cast<HDC>(std::uintptr_t{0x7777}), 0, 0), CLR_INVALID);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(GdiShapes, FillRectCoversLeftTopInclusiveRightBottomExclusive) {
  Canvas c(10, 10);
  HBRUSH red = CreateSolidBrush(kRed);
  RECT r{2, 3, 5, 7};
  EXPECT_EQ(FillRect(c.dc(), &r, red), 1);
  // InkBox reports exclusive right and bottom edges, so a fill of columns 2 to 4 and rows 3 to 6
  // gives back exactly r.
  RECT ink = c.InkBox();
  EXPECT_TRUE(EqualRectForTest(ink, r)) << Describe(ink);
  EXPECT_EQ(GetPixel(c.dc(), 2, 3), kRed);
  EXPECT_EQ(GetPixel(c.dc(), 4, 6), kRed);
  // A system colour index + 1 stands for the system colour's brush.
  RECT r2{0, 0, 1, 1};
  // The offset is needed because 0 is a valid colour index, while a zero handle means no brush.
  FillRect(c.dc(), &r2, reinterpret_cast<HBRUSH>(std::uintptr_t{COLOR_WINDOWTEXT + 1}));
  EXPECT_EQ(GetPixel(c.dc(), 0, 0), kBlack);
  DeleteObject(red);
}

TEST(GdiShapes, LineToLeavesTheEndPointOutAndMovesThePosition) {
  Canvas c(10, 10);
  POINT old{-1, -1};
  MoveToEx(c.dc(), 1, 2, &old);
  // A new DC starts at (0, 0), so MoveToEx must overwrite both -1 values in old.
  EXPECT_EQ(old.x, 0);
  EXPECT_EQ(old.y, 0);
  EXPECT_TRUE(LineTo(c.dc(), 6, 2));
  // A line from x = 1 to x = 6 paints columns 1 to 5, in the default black pen.
  for (int x = 1; x < 6; ++x) EXPECT_EQ(GetPixel(c.dc(), x, 2), kBlack) << "x=" << x;
  EXPECT_EQ(GetPixel(c.dc(), 6, 2), kWhite);
  EXPECT_EQ(GetPixel(c.dc(), 0, 2), kWhite);
  POINT pos{};
  GetCurrentPositionEx(c.dc(), &pos);
  EXPECT_EQ(pos.x, 6);
  EXPECT_EQ(pos.y, 2);
  // Backwards and vertical lines follow the same rule.
  LineTo(c.dc(), 6, 8);
  // The second line starts where the first stopped, so it paints the pixel the first one left
  // white. It covers rows 2 to 7 and leaves row 8 alone.
  EXPECT_EQ(GetPixel(c.dc(), 6, 2), kBlack);
  EXPECT_EQ(GetPixel(c.dc(), 6, 7), kBlack);
  EXPECT_EQ(GetPixel(c.dc(), 6, 8), kWhite);
  // Lines and transfers reaching far outside are cut to the bitmap.
  MoveToEx(c.dc(), -1000000000, 9, nullptr);
  // The line is 2,000,000,000 pixels long, close to the largest signed 32-bit value of
  // 2,147,483,647, so the clipping must neither overflow nor walk the line pixel by pixel for
  // ages. Row 9 still has to be black across its ten columns.
  LineTo(c.dc(), 1000000000, 9);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(GetPixel(c.dc(), x, 9), kBlack) << "x=" << x;
  // The block runs from -1000000000 to 1000000000, so it spans the whole top row and column 9 must
  // be painted.
  EXPECT_TRUE(PatBlt(c.dc(), -1000000000, 0, 2000000000, 1, BLACKNESS));
  EXPECT_EQ(GetPixel(c.dc(), 9, 0), kBlack);
}

TEST(GdiShapes, RectangleDrawsThePenOutlineAndTheBrushInside) {
  Canvas c(12, 12);
  HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
  HBRUSH brush = CreateSolidBrush(kRed);
  // The previous pen and brush are kept so they can go back into the DC before the new ones are
  // deleted.
  HGDIOBJ old_pen = SelectObject(c.dc(), pen);
  HGDIOBJ old_brush = SelectObject(c.dc(), brush);
  EXPECT_TRUE(Rectangle(c.dc(), 1, 1, 6, 5));
  // The right and bottom edges are exclusive: the outline's corners are (1, 1) and (5, 4), which
  // leaves columns 2 to 4 and rows 2 to 3 for the brush.
  EXPECT_EQ(GetPixel(c.dc(), 1, 1), kBlue);
  EXPECT_EQ(GetPixel(c.dc(), 5, 4), kBlue);
  EXPECT_EQ(GetPixel(c.dc(), 2, 2), kRed);
  EXPECT_EQ(GetPixel(c.dc(), 4, 3), kRed);
  EXPECT_EQ(GetPixel(c.dc(), 6, 5), kWhite);
  // Without a pen the interior loses its last row and column.
  SelectObject(c.dc(), GetStockObject(NULL_PEN));
  Rectangle(c.dc(), 7, 7, 10, 10);
  // The box 7 to 10 would reach column and row 9 with a pen. With NULL_PEN the fill stops at 8, so
  // (9, 9) stays white.
  EXPECT_EQ(GetPixel(c.dc(), 7, 7), kRed);
  EXPECT_EQ(GetPixel(c.dc(), 8, 8), kRed);
  EXPECT_EQ(GetPixel(c.dc(), 9, 9), kWhite);
  SelectObject(c.dc(), old_pen);
  SelectObject(c.dc(), old_brush);
  DeleteObject(pen);
  DeleteObject(brush);
}

TEST(GdiShapes, EllipseAndPolygonFillInsideOnly) {
  Canvas c(40, 40);
  HBRUSH brush = CreateSolidBrush(kRed);
  HGDIOBJ old = SelectObject(c.dc(), brush);
  // No pen is selected in this test, so the outlines come from the DC's default black pen and only
  // the interiors are red.
  Ellipse(c.dc(), 0, 0, 20, 20);
  EXPECT_EQ(GetPixel(c.dc(), 10, 10), kRed);
  EXPECT_EQ(GetPixel(c.dc(), 10, 0), kBlack);  // the outline at the top
  EXPECT_EQ(GetPixel(c.dc(), 1, 1), kWhite);   // corners stay
  EXPECT_EQ(GetPixel(c.dc(), 18, 18), kWhite);
  // The slanted side joins points where x + y is 59. (24, 24) adds up to 48 and lies inside, (36,
  // 36) adds up to 72 and lies outside, and (25, 20) is on the top side, which the outline covers.
  POINT triangle[] = {{20, 20}, {39, 20}, {20, 39}};
  Polygon(c.dc(), triangle, 3);
  EXPECT_EQ(GetPixel(c.dc(), 24, 24), kRed);
  EXPECT_EQ(GetPixel(c.dc(), 36, 36), kWhite);
  EXPECT_EQ(GetPixel(c.dc(), 25, 20), kBlack);
  // This box begins right of the ellipse and ends above the triangle, so the earlier shapes cannot
  // colour the pixels read here. The rounding cuts its corner (22, 0) off, which therefore stays
  // white.
  RoundRect(c.dc(), 22, 0, 38, 16, 6, 6);
  EXPECT_EQ(GetPixel(c.dc(), 30, 8), kRed);
  EXPECT_EQ(GetPixel(c.dc(), 22, 0), kWhite);
  SelectObject(c.dc(), old);
  DeleteObject(brush);
}

TEST(GdiShapes, XorPenDrawnTwiceRestoresThePixels) {
  Canvas c(10, 10);
  SetPixel(c.dc(), 3, 3, RGB(0x12, 0x34, 0x56));
  // SetROP2 answers with the previous mode, which also shows that a new DC starts in R2_COPYPEN.
  EXPECT_EQ(SetROP2(c.dc(), R2_XORPEN), R2_COPYPEN);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xFF, 0x0F, 0x00));
  HGDIOBJ old = SelectObject(c.dc(), pen);
  MoveToEx(c.dc(), 0, 3, nullptr);
  LineTo(c.dc(), 8, 3);
  // Each channel is combined on its own: 0x12 becomes 0xED, 0x34 becomes 0x3B and 0x56 is
  // unchanged because the pen's blue is 0. Over white the same pen gives 0x00, 0xF0 and 0xFF.
  EXPECT_EQ(GetPixel(c.dc(), 3, 3), RGB(0x12 ^ 0xFF, 0x34 ^ 0x0F, 0x56));
  EXPECT_EQ(GetPixel(c.dc(), 0, 3), RGB(0x00, 0xF0, 0xFF));
  // LineTo left the position at (8, 3), so it has to be moved back. Without this the second line
  // would start at its own end point and undo nothing.
  MoveToEx(c.dc(), 0, 3, nullptr);
  LineTo(c.dc(), 8, 3);
  EXPECT_EQ(GetPixel(c.dc(), 3, 3), RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(GetPixel(c.dc(), 0, 3), kWhite);
  SelectObject(c.dc(), old);
  DeleteObject(pen);
}

TEST(GdiBlit, RasterOperationsCombineSourcePatternAndDestination) {
  // The three colours differ in every channel, so an operation that reads the wrong operand gives
  // a visible mismatch. SRCERASE, for example, keeps source bits where the destination is 0: 0xF0
  // & 0x33 is 0x30, 0x0F & 0x55 is 0x05 and 0x33 & 0xAA is 0x22.
  constexpr COLORREF kSource = RGB(0xF0, 0x0F, 0x33);
  constexpr COLORREF kDest = RGB(0xCC, 0xAA, 0x55);
  constexpr COLORREF kPattern = RGB(0x0F, 0xF0, 0x66);
  struct Case {
    const char* name;
    DWORD rop;
    COLORREF expected;
  } cases[] = {
      {"SRCCOPY", SRCCOPY, kSource},
      {"SRCAND", SRCAND, RGB(0xF0 & 0xCC, 0x0F & 0xAA, 0x33 & 0x55)},
      {"SRCPAINT", SRCPAINT, RGB(0xF0 | 0xCC, 0x0F | 0xAA, 0x33 | 0x55)},
      {"SRCINVERT", SRCINVERT, RGB(0xF0 ^ 0xCC, 0x0F ^ 0xAA, 0x33 ^ 0x55)},
      {"SRCERASE", SRCERASE, RGB(0xF0 & 0x33, 0x0F & 0x55, 0x33 & 0xAA)},
      {"NOTSRCCOPY", NOTSRCCOPY, RGB(0x0F, 0xF0, 0xCC)},
      {"DSTINVERT", DSTINVERT, RGB(0x33, 0x55, 0xAA)},
      {"PATCOPY", PATCOPY, kPattern},
      {"PATINVERT", PATINVERT, RGB(0x0F ^ 0xCC, 0xF0 ^ 0xAA, 0x66 ^ 0x55)},
      {"MERGECOPY", MERGECOPY, RGB(0xF0 & 0x0F, 0x0F & 0xF0, 0x33 & 0x66)},
      {"BLACKNESS", BLACKNESS, kBlack},
      {"WHITENESS", WHITENESS, kWhite},
  };
  Canvas source(4, 4), dest(4, 4);
  HBRUSH pattern = CreateSolidBrush(kPattern);
  // The pattern operand of a raster operation is the brush selected into the destination DC, so it
  // goes into dest and not into source.
  HGDIOBJ old = SelectObject(dest.dc(), pattern);
  for (const Case& c : cases) {
    // The destination pixel must be rewritten in each round, because the previous operation left
    // its result there. The differing positions, (1, 1) and (2, 2), also check that the source
    // offset is used.
    SetPixel(source.dc(), 1, 1, kSource);
    SetPixel(dest.dc(), 2, 2, kDest);
    EXPECT_TRUE(BitBlt(dest.dc(), 2, 2, 1, 1, source.dc(), 1, 1, c.rop)) << c.name;
    COLORREF got = GetPixel(dest.dc(), 2, 2);
    EXPECT_EQ(got, c.expected) << c.name << ": got 0x" << std::hex << got << " expected 0x"
                               << c.expected;
  }
  SelectObject(dest.dc(), old);
  DeleteObject(pattern);
}

TEST(GdiBlit, MonochromeBitmapsConvertThroughTheDcColours) {
  Canvas color(4, 1);
  HDC mono_dc = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateCompatibleBitmap(mono_dc, 4, 1);  // a fresh memory DC is monochrome
  BITMAP info{};
  // GetObjectA answers with the number of bytes it filled in, so a full BITMAP is required before
  // its depth is looked at.
  ASSERT_EQ(GetObjectA(mono, sizeof(info), &info), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(info.bmBitsPixel, 1);
  HGDIOBJ old = SelectObject(mono_dc, mono);
  // Colour to mono: the source's background colour becomes white, everything else black.
  SetPixel(color.dc(), 0, 0, kRed);
  SetPixel(color.dc(), 1, 0, kBlue);
  // The source row is now red, blue, white, white. With red as its background colour, the mono row
  // becomes white, black, black, black.
  SetBkColor(color.dc(), kRed);
  BitBlt(mono_dc, 0, 0, 4, 1, color.dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mono_dc, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(mono_dc, 1, 0), kBlack);
  EXPECT_EQ(GetPixel(mono_dc, 2, 0), kBlack);  // white is not the background colour here
  // Mono to colour: black takes the text colour, white the background colour.
  SetTextColor(color.dc(), kBlue);
  SetBkColor(color.dc(), RGB(0, 255, 0));
  // Both directions use the colours of the colour DC: it was the source before and is the
  // destination now. The mono row starts white, black, so column 0 turns green and column 1 blue.
  BitBlt(color.dc(), 0, 0, 2, 1, mono_dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(color.dc(), 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(color.dc(), 1, 0), kBlue);
  // The bitmap has to leave the DC first, because a selected bitmap cannot be deleted.
  SelectObject(mono_dc, old);
  DeleteObject(mono);
  DeleteDC(mono_dc);
}

TEST(GdiBlit, StretchTransparentAndAlphaTransfers) {
  Canvas source(2, 2), dest(8, 8);
  SetPixel(source.dc(), 0, 0, kRed);
  SetPixel(source.dc(), 1, 0, kBlue);
  SetPixel(source.dc(), 0, 1, kBlack);
  SetPixel(source.dc(), 1, 1, RGB(255, 0, 255));
  // Each source pixel grows to a 2 x 2 block, so (1, 1) still belongs to source (0, 0), (2, 1) to
  // (1, 0) and (3, 3) to (1, 1).
  EXPECT_TRUE(StretchBlt(dest.dc(), 0, 0, 4, 4, source.dc(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(GetPixel(dest.dc(), 1, 1), kRed);
  EXPECT_EQ(GetPixel(dest.dc(), 2, 1), kBlue);
  EXPECT_EQ(GetPixel(dest.dc(), 3, 3), RGB(255, 0, 255));
  // A negative width mirrors.
  StretchBlt(dest.dc(), 6, 4, -2, 1, source.dc(), 0, 0, 2, 1, SRCCOPY);
  // A start of 6 with a width of -2 covers columns 4 and 5 in reverse: column 5 takes source
  // column 0, red, and column 4 takes source column 1, blue.
  EXPECT_EQ(GetPixel(dest.dc(), 4, 4), kBlue);
  EXPECT_EQ(GetPixel(dest.dc(), 5, 4), kRed);
  // The key colour is left out.
  RECT all{0, 0, 8, 8};
  // The stretched copy left magenta and other colours behind, so the canvas is cleared first.
  // Otherwise a skipped key pixel could not be told from a copied one.
  FillRect(dest.dc(), &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_TRUE(TransparentBlt(dest.dc(), 0, 0, 2, 2, source.dc(), 0, 0, 2, 2, RGB(255, 0, 255)));
  EXPECT_EQ(GetPixel(dest.dc(), 0, 0), kRed);
  EXPECT_EQ(GetPixel(dest.dc(), 1, 1), kWhite);
  // A constant alpha of 128 mixes red into white about half and half.
  BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
  EXPECT_TRUE(AlphaBlend(dest.dc(), 4, 0, 1, 1, source.dc(), 0, 0, 1, 1, half));
  // Red is 255 on both sides and stays so. Green comes only from the white below: 255 * (255 -
  // 128) / 255 is 127, with 1 allowed for rounding.
  COLORREF mixed = GetPixel(dest.dc(), 4, 0);
  EXPECT_EQ(GetRValue(mixed), 255);
  EXPECT_NEAR(GetGValue(mixed), 127, 1);
  // The first field is the blend operation, and 1 is not AC_SRC_OVER, so the call must fail with
  // an error of its own and not draw as if the value were valid.
  BLENDFUNCTION bad{1, 0, 255, 0};
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(AlphaBlend(dest.dc(), 4, 0, 1, 1, source.dc(), 0, 0, 1, 1, bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(GdiBlit, AlphaBlendUsesPremultipliedSourceAlpha) {
  BITMAPINFO bi{};
  // The negative height makes the rows top-down. The two pixels of the single row are then px[0]
  // at x = 0 and px[1] at x = 1.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  auto* px = static_cast<std::uint32_t*>(bits);
  // The red byte 0x80 is already full red scaled by the alpha 0x80. The blend adds it as it is:
  // 128 + 127 from the white below gives 255. Scaling it by alpha a second time would give about
  // 64 + 127 = 191.
  px[0] = 0x80800000;  // half-transparent red, premultiplied
  px[1] = 0x00000000;  // fully transparent
  HDC src = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(src, dib);
  Canvas dest(2, 1);
  // A constant alpha of 255 leaves the pixels' own alpha unscaled, so only AC_SRC_ALPHA decides
  // the mix.
  BLENDFUNCTION per_pixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  EXPECT_TRUE(AlphaBlend(dest.dc(), 0, 0, 2, 1, src, 0, 0, 2, 1, per_pixel));
  COLORREF first = GetPixel(dest.dc(), 0, 0);
  EXPECT_EQ(GetRValue(first), 255);
  EXPECT_NEAR(GetGValue(first), 127, 1);
  // With alpha 0 and colour 0 the source adds nothing and the white below keeps its full weight.
  EXPECT_EQ(GetPixel(dest.dc(), 1, 0), kWhite);
  SelectObject(src, old);
  DeleteObject(dib);
  DeleteDC(src);
}

TEST(GdiBitmaps, DibSectionBitsAreBottomUpAndGetDIBitsReadsThem) {
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  // The pointer starts with a recognisable value, so the second ASSERT_NE shows that the call
  // really stored an address before anything is written through it.
  void* bits = reinterpret_cast<void*>(std::uintptr_t{0xdeadbeef});
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  ASSERT_NE(bits, reinterpret_cast<void*>(std::uintptr_t{0xdeadbeef}));
  auto* px = static_cast<std::uint32_t*>(bits);
  px[0] = 0x00FF0000;  // first stored row is the bottom row: red at (0, 1)
  // Three 32-bit pixels fill a row of 12 bytes without padding, so the second stored row, the top
  // one, begins at index 3.
  px[3] = 0x000000FF;  // blue at (0, 0)
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  EXPECT_EQ(GetPixel(dc, 0, 1), kRed);
  EXPECT_EQ(GetPixel(dc, 0, 0), kBlue);
  SetPixel(dc, 2, 0, RGB(1, 2, 3));
  // (2, 0) is index 3 + 2 = 5. The stored order is 0xRRGGBB while a COLORREF is 0xBBGGRR, so
  // RGB(1, 2, 3) reads as 0x010203 here. The mask drops the top byte, which holds no colour.
  EXPECT_EQ(px[5] & 0xFFFFFF, 0x00010203u);
  // Read back as a top-down 24-bit picture with rows padded to 4 bytes.
  BITMAPINFO out{};
  out.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, -2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // A row takes 3 * 3 = 9 bytes, padded to 12, so two rows need 24. The extra byte at index 24
  // keeps its fill value only if GetDIBits stays inside the picture.
  std::vector<std::uint8_t> buffer(12 * 2 + 1, 0xbd);
  EXPECT_EQ(GetDIBits(dc, dib, 0, 2, buffer.data(), &out, DIB_RGB_COLORS), 2);
  EXPECT_EQ(buffer[0], 0xFF);       // blue channel of the top-left pixel
  EXPECT_EQ(buffer[12 + 2], 0xFF);  // red channel of the bottom-left pixel
  // Byte 6 is the blue of the third pixel in the top row, written above as RGB(1, 2, 3).
  EXPECT_EQ(buffer[6], 3);
  EXPECT_EQ(buffer[24], 0xbd) << "wrote past the buffer";
  // A bitmap selected into a DC cannot be deleted.
  SetLastError(0xdeadbeef);
  // Bitmaps are stricter than pens: deletion is refused while the bitmap is selected and has to be
  // asked for again after it leaves the DC.
  EXPECT_FALSE(DeleteObject(dib));
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(dib));
  DeleteDC(dc);
  // Other depths are refused loudly.
  bi.bmiHeader.biBitCount = 8;
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(GdiBitmaps, TwentyFourBitDibSectionsKeepTheCallersLayout) {
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  BITMAP info{};
  GetObjectA(dib, sizeof(info), &info);
  EXPECT_EQ(info.bmBitsPixel, 24);
  EXPECT_EQ(info.bmWidthBytes, 12);  // 9 bytes padded to 4
  // GetObjectA must report the very pointer that CreateDIBSection gave out, since the test writes
  // through it and expects GetPixel to see the result.
  EXPECT_EQ(info.bmBits, bits);
  auto* bytes = static_cast<std::uint8_t*>(bits);
  // Each pixel is stored as blue, green, red, so byte 2 is the red of the first pixel.
  bytes[2] = 0xFF;  // the first stored row is the bottom row: red at (0, 1)
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  EXPECT_EQ(GetPixel(dc, 0, 1), kRed);
  SetPixel(dc, 2, 0, RGB(1, 2, 3));  // top row, third pixel: the second stored row
  // The second stored row starts at byte 12 and its third pixel 6 bytes later. Blue, 3, is
  // therefore at 18 and red, 1, at 20.
  EXPECT_EQ(bytes[12 + 6], 3);
  EXPECT_EQ(bytes[12 + 8], 1);
  EXPECT_EQ(bytes[9], 0) << "padding stays";
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
}

TEST(GdiObjects, SelectObjectAnswersThePreviousObjectOfEachKind) {
  Canvas c(4, 4);
  HPEN pen = CreatePen(PS_DOT, 1, kRed);
  HBRUSH brush = CreateSolidBrush(kBlue);
  HGDIOBJ first_pen = SelectObject(c.dc(), pen);
  // The first selection of each kind reveals what a new DC holds: the stock black pen and the
  // stock white brush.
  EXPECT_EQ(first_pen, GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(c.dc(), brush), GetStockObject(WHITE_BRUSH));
  // SelectObject works by the kind of object it is given. Putting the old pen back returns the
  // dotted pen and leaves the blue brush selected.
  EXPECT_EQ(SelectObject(c.dc(), first_pen), reinterpret_cast<HGDIOBJ>(pen));
  EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_BRUSH), reinterpret_cast<HGDIOBJ>(brush));
  EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
  EXPECT_EQ(GetObjectType(c.dc()), static_cast<DWORD>(OBJ_MEMDC));
  LOGPEN lp{};
  EXPECT_EQ(GetObjectA(pen, sizeof(lp), &lp), static_cast<int>(sizeof(LOGPEN)));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DOT));
  EXPECT_EQ(lp.lopnColor, kRed);
  LOGBRUSH lb{};
  // A null buffer asks only for the size, which lets a caller allocate before the real request.
  EXPECT_EQ(GetObjectA(brush, 0, nullptr), static_cast<int>(sizeof(LOGBRUSH)));
  EXPECT_EQ(GetObjectA(brush, sizeof(lb), &lb), static_cast<int>(sizeof(LOGBRUSH)));
  EXPECT_EQ(lb.lbColor, kBlue);
  // The pen was already replaced. Once the brush is out of the DC too, both deletions take effect
  // at once and the pen's handle has no type any more.
  SelectObject(c.dc(), GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(GetObjectType(pen), 0u);
}

TEST(GdiObjects, DeletingASelectedPenWaitsUntilItIsDeselected) {
  Canvas c(4, 4);
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  SelectObject(c.dc(), pen);
  // Deletion is accepted although the pen is in use, but the handle must keep working until the DC
  // lets go of it.
  EXPECT_TRUE(DeleteObject(pen));
  // Still usable while selected.
  EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
  MoveToEx(c.dc(), 0, 0, nullptr);
  LineTo(c.dc(), 2, 0);
  EXPECT_EQ(GetPixel(c.dc(), 0, 0), kRed);
  // Replacing the pen finishes the pending deletion, so its handle turns invalid here without
  // another DeleteObject call.
  SelectObject(c.dc(), GetStockObject(BLACK_PEN));
  EXPECT_EQ(GetObjectType(pen), 0u);
  // Stock objects survive DeleteObject.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  // Deleting a stock object reports success and changes nothing, so callers may treat stock and
  // created objects alike.
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
}

TEST(GdiObjects, ABitmapIsSelectedIntoOneDcAtATime) {
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
  // The first selection hands back the default bitmap, which is used further down to take the test
  // bitmap out of b.
  HGDIOBJ stock = SelectObject(a, bitmap);
  ASSERT_NE(stock, nullptr);
  SetLastError(0xdeadbeef);
  // The refused selection answers null, the same value as any other failure, so the error code
  // carries the reason.
  EXPECT_EQ(SelectObject(b, bitmap), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Deleting the DC lets the bitmap go.
  EXPECT_TRUE(DeleteDC(a));
  // DeleteDC released the bitmap that a still held; if it had kept the claim, this selection would
  // fail like the one above.
  EXPECT_NE(SelectObject(b, bitmap), nullptr);
  SelectObject(b, stock);
  EXPECT_TRUE(DeleteObject(bitmap));
  DeleteDC(b);
}

TEST(GdiDc, SaveDcAndRestoreDcBringBackObjectsAndAttributes) {
  Canvas c(4, 4);
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  SetTextColor(c.dc(), kBlue);
  // SaveDC answers with the depth of the stack after the push, which is 1 for the first save.
  int level = SaveDC(c.dc());
  EXPECT_EQ(level, 1);
  SelectObject(c.dc(), pen);
  EXPECT_EQ(SetTextColor(c.dc(), kRed), kBlue);
  SetBkMode(c.dc(), TRANSPARENT);
  // This second save records the changed pen, colour and mode. Going back only one level would
  // therefore bring back the wrong state.
  SaveDC(c.dc());
  // A negative level counts from the top: -1 is the second save and -2 the first. Restoring the
  // first one drops both from the stack, so the absolute level 1 no longer exists below.
  EXPECT_TRUE(RestoreDC(c.dc(), -2));
  EXPECT_EQ(GetTextColor(c.dc()), kBlue);
  EXPECT_EQ(GetBkMode(c.dc()), OPAQUE);
  EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_FALSE(RestoreDC(c.dc(), 1));  // that level is gone
  // The restore also deselected the red pen, so its deletion does not have to wait.
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_EQ(GetObjectType(pen), 0u);
}

TEST(GdiDc, DeviceCapsDescribeA96DpiTrueColourScreen) {
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), platform::kScreenWidth);
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), platform::kScreenHeight);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  // The first release ended the DC, so a second one for the same handle must report 0.
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
}

TEST(GdiDc, ClippingAndOriginsLimitWhereDrawingLands) {
  Canvas c(10, 10);
  IntersectClipRect(c.dc(), 2, 2, 5, 5);
  RECT all{0, 0, 10, 10};
  FillRect(c.dc(), &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetPixel(c.dc(), 0, 0), CLR_INVALID);  // outside the clip
  // The clip has to go before InkBox runs. GetPixel answers CLR_INVALID outside it, which differs
  // from white, so the whole canvas would be counted as ink.
  SelectClipRgn(c.dc(), nullptr);
  RECT ink = c.InkBox();
  EXPECT_TRUE(EqualRectForTest(ink, RECT{2, 2, 5, 5})) << Describe(ink);
  FillRect(c.dc(), &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // With the origin at (3, 4), logical (0, 0) lands on device pixel (3, 4). The origin is set back
  // before reading, so that GetPixel's coordinates are device pixels again.
  SetViewportOrgEx(c.dc(), 3, 4, nullptr);
  SetPixel(c.dc(), 0, 0, kRed);
  SetViewportOrgEx(c.dc(), 0, 0, nullptr);
  EXPECT_EQ(GetPixel(c.dc(), 3, 4), kRed);
}

TEST(GdiEdges, DrawEdgeFocusRectAndInvertRect) {
  Canvas c(12, 12);
  RECT r{0, 0, 10, 10};
  EXPECT_TRUE(DrawEdge(c.dc(), &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST));
  // A sunken edge is two pixels wide, and BF_ADJUST shrinks the rectangle by it on each side, from
  // 0..10 to 2..8. Callers use the result as the area left for content.
  EXPECT_TRUE(EqualRectForTest(r, RECT{2, 2, 8, 8})) << Describe(r);
  // A sunken look needs a dark top left and a light bottom right. The test compares the two
  // instead of fixing exact system colours.
  COLORREF shadow = GetPixel(c.dc(), 0, 0), highlight = GetPixel(c.dc(), 9, 9);
  EXPECT_NE(shadow, highlight);
  EXPECT_LT(GetRValue(shadow), GetRValue(highlight));
  Canvas f(8, 8);
  RECT fr{1, 1, 7, 7};
  DrawFocusRect(f.dc(), &fr);
  RECT ink = f.InkBox();
  EXPECT_TRUE(EqualRectForTest(ink, fr)) << Describe(ink);
  // The focus rectangle is drawn by inverting, so a second call with the same rectangle removes
  // it. InkBox then finds nothing and returns zeros.
  DrawFocusRect(f.dc(), &fr);
  ink = f.InkBox();
  EXPECT_EQ(ink.right, 0) << Describe(ink);
  RECT ir{0, 0, 2, 2};
  InvertRect(f.dc(), &ir);
  EXPECT_EQ(GetPixel(f.dc(), 1, 1), kBlack);
}

// Window DCs through the surface provider.
class WindowSurfaceTest : public ::testing::Test {
 protected:
  // The provider is shared by the whole process and its functions may capture a test's local
  // variables by reference, so it must be cleared before they could be called after that test has
  // ended.
  void TearDown() override { platform::SetWindowSurfaceProvider({}); }
};

TEST_F(WindowSurfaceTest, WithoutProviderAWindowDcIsOnePixel) {
  // The number is no real window. It works because the drawing code learns about windows only
  // through the provider, and none is set here.
  HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x1234});
  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);
  RECT box{};
  GetClipBox(dc, &box);
  EXPECT_TRUE(EqualRectForTest(box, RECT{0, 0, 1, 1})) << Describe(box);
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  // Drops the surface kept for this handle, so that a later test using the same number starts
  // afresh.
  platform::ForgetWindowSurface(window);
}

TEST_F(WindowSurfaceTest, PaintingAWindowAndItsChildRendersToPng) {
  HWND parent = reinterpret_cast<HWND>(std::uintptr_t{0x2001});
  HWND child = reinterpret_cast<HWND>(std::uintptr_t{0x2002});
  HWND unknown = reinterpret_cast<HWND>(std::uintptr_t{0x2003});
  int begin_paints = 0;
  platform::WindowSurfaceProvider provider;
  // Returning false marks the window as unknown. GetDC must then fail with
  // ERROR_INVALID_WINDOW_HANDLE instead of handing out the one-pixel DC used when there is no
  // provider.
  provider.client_size = [&](HWND w, SIZE* size) {
    if (w == parent)
      *size = {40, 30};
    else if (w == child)
      *size = {10, 10};
    else
      return false;
    return true;
  };
  provider.begin_paint = [&](HWND w, HDC dc, RECT* update) {
    ++begin_paints;
    return TRUE;
  };
  provider.paint = [&](HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    // ASSERT_NE leaves only this lambda on failure, not the test, and it requires a function that
    // returns void.
    ASSERT_NE(dc, nullptr);
    FillRect(dc, &ps.rcPaint,
             reinterpret_cast<HBRUSH>(GetStockObject(w == parent ? GRAY_BRUSH : BLACK_BRUSH)));
    EndPaint(w, &ps);
  };
  provider.children = [&](HWND w) {
    std::vector<platform::ChildWindowArea> out;
    // The rectangle is in the parent's coordinates, and its 10 x 10 size matches what client_size
    // reports for the child.
    if (w == parent) out.push_back({child, RECT{5, 5, 15, 15}});
    return out;
  };
  platform::SetWindowSurfaceProvider(provider);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetDC(unknown), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  HDC dc = GetDC(parent);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  RECT box{};
  GetClipBox(dc, &box);
  EXPECT_TRUE(EqualRectForTest(box, RECT{0, 0, 40, 30})) << Describe(box);
  ReleaseDC(parent, dc);

  platform::testing::ScopedSandbox sandbox;
  std::string path = sandbox.Path("window.png");
  ASSERT_TRUE(platform::RenderWindowToPng(parent, path));
  // One paint for the parent and one for the child; the earlier GetDC and ReleaseDC must not have
  // caused any.
  EXPECT_EQ(begin_paints, 2);
  // The parent's canvas keeps what was painted; the composed picture has the child on top.
  dc = GetDC(parent);
  // (6, 6) lies under the child's area of 5 to 15. The parent's own canvas still shows grey there,
  // while the picture file below shows the child's black.
  EXPECT_EQ(GetPixel(dc, 6, 6), RGB(128, 128, 128));
  ReleaseDC(parent, dc);
  auto picture = ReadPngPixels(path);
  ASSERT_EQ(picture.width, 40);
  ASSERT_EQ(picture.height, 30);
  EXPECT_EQ(picture.At(6, 6), 0x000000u);
  EXPECT_EQ(picture.At(20, 20), 0x808080u);
  platform::ForgetWindowSurface(parent);
  platform::ForgetWindowSurface(child);
}

}  // namespace
