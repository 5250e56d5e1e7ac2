// Pictures from files: bitmaps and icons for drawing, and the picture API.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/paths.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/tests/gdi_test_util.h"
#include "platform/testing/sandbox.h"

using gdi_test::Canvas;

namespace {

void Put16(std::string& out, unsigned v) {
  // Low byte first, as these file formats store numbers. Bits above the sixteenth are dropped
  // without notice.
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, unsigned v) {
  // The low half goes first, so 0x12345678 is written as 78 56 34 12.
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A BITMAPINFOHEADER followed by bottom-up rows of 0xAARRGGBB pixels at the depth (24 or 32).
std::string DibBytes(int width, int height, int depth, const std::vector<std::uint32_t>& top_down,
                     int header_height) {
  std::string out;
  Put32(out, 40);
  Put32(out, static_cast<unsigned>(width));
  // This height is passed separately because an icon's header states twice the picture's height,
  // counting the mask, while the loop below writes only the picture's own rows.
  Put32(out, static_cast<unsigned>(header_height));
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(depth));
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  // Rows are padded to four bytes. Three pixels at 24 bits are 72 bits: (72 + 31) / 32 is 3, times
  // 4 is 12 bytes.
  int stride = ((width * depth + 31) / 32) * 4;
  // The input starts with the top row, so it is walked from its end to store the bottom row first.
  for (int y = height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = top_down[static_cast<std::size_t>(y) * width + x];
      row.push_back(static_cast<char>(p & 0xFF));
      row.push_back(static_cast<char>((p >> 8) & 0xFF));
      row.push_back(static_cast<char>((p >> 16) & 0xFF));
      // At 24 bits the alpha byte is left out, so the same pixel list can serve both depths.
      if (depth == 32) row.push_back(static_cast<char>(p >> 24));
    }
    // Fills the row up to the stride with zeros, for instance from 9 bytes to 12.
    row.resize(static_cast<std::size_t>(stride), '\0');
    out += row;
  }
  return out;
}

std::string BmpFile(int width, int height, int depth, const std::vector<std::uint32_t>& pixels) {
  std::string dib = DibBytes(width, height, depth, pixels, height);
  std::string out = "BM";
  Put32(out, static_cast<unsigned>(14 + dib.size()));
  Put32(out, 0);
  // The pixels begin after the 14-byte file header and the 40-byte picture header. There is no
  // palette at these depths.
  Put32(out, 54);
  return out + dib;
}

// An icon file with one 32-bit entry per size; each picture is a filled square of the colour
// with a transparent border of one pixel.
std::string IcoFile(const std::vector<std::pair<int, std::uint32_t>>& entries) {
  std::vector<std::string> images;
  for (const auto& [size, color] : entries) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(size) * size, 0);
    // Starting at 1 and stopping before size - 1 leaves the outermost pixels at 0, which is alpha
    // 0, and makes the border.
    for (int y = 1; y < size - 1; ++y)
      for (int x = 1; x < size - 1; ++x) px[static_cast<std::size_t>(y) * size + x] = color;
    std::string image = DibBytes(size, size, 32, px, size * 2);
    // The mask has one bit per pixel, with rows padded to four bytes. A size of 16 needs 4 bytes a
    // row and 64 in all. Its bits are all 0, so the transparency of the border comes from the
    // alpha channel alone.
    int mask_stride = ((size + 31) / 32) * 4;
    image += std::string(static_cast<std::size_t>(mask_stride) * size, '\0');
    images.push_back(image);
  }
  std::string out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(entries.size()));
  // The pictures follow the 6-byte header and one 16-byte entry each, so with two entries the
  // first starts at 38. Each entry stores its picture's offset, and the sum then moves on by that
  // picture's length.
  unsigned offset = 6 + 16 * static_cast<unsigned>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Width and height have one byte each. A size of 256 would wrap to 0, which the icon format
    // reads as 256.
    out.push_back(static_cast<char>(entries[i].first));
    out.push_back(static_cast<char>(entries[i].first));
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, static_cast<unsigned>(images[i].size()));
    Put32(out, offset);
    offset += static_cast<unsigned>(images[i].size());
  }
  // The pictures must be appended in the order of the entries, because the offsets were added up
  // in that order.
  for (const auto& image : images) out += image;
  return out;
}

class GdiImageTest : public platform::testing::SandboxTest {};

TEST_F(GdiImageTest, LoadsBitmapFilesAsDibSectionsKeepingTheirDepth) {
  // 3 x 2: red, green, blue over white, black, grey.
  std::vector<std::uint32_t> px = {0x00FF0000, 0x0000FF00, 0x000000FF,
                                   0x00FFFFFF, 0x00000000, 0x00808080};
  for (int depth : {24, 32}) {
    std::string path = sandbox_.Path("strip" + std::to_string(depth) + ".bmp");
    platform::testing::WriteFile(path, BmpFile(3, 2, depth, px));
    HANDLE h = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                          LR_LOADFROMFILE | LR_CREATEDIBSECTION | LR_DEFAULTSIZE);
    ASSERT_NE(h, nullptr) << depth;
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(h);
    BITMAP info;
    // Filling the structure with junk first makes a field that GetObjectA forgot to set stand out.
    std::memset(&info, 0xbd, sizeof(info));
    ASSERT_EQ(GetObjectA(bitmap, sizeof(info), &info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    EXPECT_EQ(info.bmBitsPixel, depth);
    EXPECT_EQ(info.bmPlanes, 1);
    // The bits are the file's own rows: bottom row first, blue first.
    ASSERT_NE(info.bmBits, nullptr) << depth;
    // The first stored byte is the blue of the bottom left pixel, which is white. Had the top row
    // been stored first, this would be the blue of a red pixel, 0.
    EXPECT_EQ(static_cast<const std::uint8_t*>(info.bmBits)[0], 0xFF) << depth;  // white
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0)) << depth;
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 0, 255)) << depth;
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(128, 128, 128)) << depth;
    // The bitmap goes out of the DC before both are deleted; while selected it could not be
    // deleted, and each round creates a new one.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // Asked sizes stretch the picture; the system's paths may use backslashes.
  platform::CreateDirectories(sandbox_.Path("Bitmaps"));
  platform::testing::WriteFile(sandbox_.Path("Bitmaps/strip24.bmp"), BmpFile(3, 2, 24, px));
  // The path mixes the sandbox's own separators with backslashes, so the loader has to convert it
  // before it opens the file.
  std::string path = sandbox_.root() + "\\Bitmaps\\strip24.bmp";
  HBITMAP big = reinterpret_cast<HBITMAP>(
      LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 6, 4, LR_LOADFROMFILE));
  BITMAP info{};
  GetObjectA(big, sizeof(info), &info);
  // The file holds 3 x 2 pixels, so the requested 6 x 4 can only come from stretching.
  EXPECT_EQ(info.bmWidth, 6);
  EXPECT_EQ(info.bmHeight, 4);
  DeleteObject(big);
}

TEST_F(GdiImageTest, ThirtyTwoBitBitmapsKeepTheirAlphaBytes) {
  std::vector<std::uint32_t> px = {0x80402010, 0x00000000};
  std::string path = sandbox_.Path("alpha.bmp");
  platform::testing::WriteFile(path, BmpFile(2, 1, 32, px));
  HBITMAP bitmap = reinterpret_cast<HBITMAP>(
      LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  ASSERT_NE(bitmap, nullptr);
  DIBSECTION ds{};
  // Passing the size of a DIBSECTION asks for the header and the pixel pointer together, and the
  // returned size shows that the bitmap really is a DIB section.
  ASSERT_EQ(GetObjectA(bitmap, sizeof(ds), &ds), static_cast<int>(sizeof(DIBSECTION)));
  ASSERT_NE(ds.dsBm.bmBits, nullptr);
  EXPECT_EQ(ds.dsBmih.biBitCount, 32);
  // The pixel must come back bit for bit: neither dropping the alpha 0x80 nor multiplying the
  // colours by it is allowed here.
  EXPECT_EQ(static_cast<std::uint32_t*>(ds.dsBm.bmBits)[0], 0x80402010u);
  DeleteObject(bitmap);
}

TEST_F(GdiImageTest, BadBitmapRequestsFailWithAnError) {
  struct Case {
    const char* name;
    std::string content;
    UINT flags;
    DWORD error;
  } cases[] = {
      {"missing.bmp", "", LR_LOADFROMFILE, ERROR_FILE_NOT_FOUND},
      {"garbage.bmp", "BMnot really a bitmap at all, far too short", LR_LOADFROMFILE,
       ERROR_INVALID_DATA},
      {"resource.bmp", "", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"flags.bmp", "", LR_LOADFROMFILE | LR_LOADTRANSPARENT, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    std::string path = sandbox_.Path(c.name);
    // Empty content means that no file is written. That makes missing.bmp missing, and since
    // flags.bmp does not exist either, its ERROR_NOT_SUPPORTED shows that the flags are judged
    // before the file is looked for.
    if (!c.content.empty()) platform::testing::WriteFile(path, c.content);
    SetLastError(0xdeadbeef);
    // Without LR_LOADFROMFILE the path is taken as the name of a resource, which explains the
    // separate error expected for resource.bmp.
    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, c.flags), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
}

// A BMP file of a header alone (with `tail` after it) that claims a size, a depth, a compression
// and a colour count of its choosing.
std::string ClaimingBmp(unsigned width, unsigned height, unsigned depth, unsigned compression,
                        unsigned colours, const std::string& tail) {
  std::string out = "BM";
  Put32(out, static_cast<unsigned>(54 + tail.size()));
  Put32(out, 0);
  // The pixel offset skips the palette, but never points past the tail. With 0xFFFFFFFF colours
  // and a tail of 8 bytes it is 54 + 8 = 62. The 4ull keeps the product from wrapping in 32 bits
  // before the minimum is taken.
  Put32(out, static_cast<unsigned>(54 + std::min<std::size_t>(4ull * colours, tail.size())));
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);
  Put16(out, depth);
  Put32(out, compression);
  // The stated data size is the true length of the tail, so the dimensions and the colour count
  // are what the header exaggerates.
  Put32(out, static_cast<unsigned>(tail.size()));
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, colours);
  Put32(out, 0);
  return out + tail;
}

// A header is believed only as far as the file's bytes back it, and a scaled copy is held to the
// same cap as a decoded picture: a file of a few dozen bytes never costs gigabytes.
TEST_F(GdiImageTest, PicturesClaimingMoreThanTheirBytesOrScaledBeyondTheCapAreRefused) {
  // A cx or cy of 0 leaves that side to the loader. The strip of 70000 x 1 asked for with a height
  // of 1000 comes to 70 million pixels, though its file is honest, so it gets
  // ERROR_INVALID_PARAMETER and not ERROR_INVALID_DATA.
  struct Case {
    const char* name;
    std::string content;
    int cx, cy;
    DWORD error;
  } cases[] = {
      {"palette of 4 G colours", ClaimingBmp(1, 1, 8, 0, 0xFFFFFFFF, std::string(8, '\0')), 0, 0,
       ERROR_INVALID_DATA},
      {"rows beyond the file", ClaimingBmp(4, 16580611, 1, 0, 0, ""), 0, 0, ERROR_INVALID_DATA},
      {"run-length file of 3 bytes for 21 M pixels",
       ClaimingBmp(7168632, 3, 8, 1, 0, std::string("\0\1\0", 3)), 0, 63, ERROR_INVALID_DATA},
      {"a whole wide strip scaled to 70 M pixels",
       BmpFile(70000, 1, 32, std::vector<std::uint32_t>(70000)), 0, 1000, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    const std::string path = sandbox_.Path("claims.bmp");
    platform::testing::WriteFile(path, c.content);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, c.cx, c.cy, LR_LOADFROMFILE), nullptr)
        << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    // The cases with false headers must also be refused by LoadMemory. The strip is left out,
    // because it is a valid picture and only its scaled copy is too large.
    if (c.error == ERROR_INVALID_DATA)
      EXPECT_FALSE(platform::Picture::LoadMemory(c.content.data(), c.content.size())) << c.name;
  }
  // Files whose bytes back their headers still load: a palette of two colours, a run-length
  // picture, and the strip at a size within the cap.
  const std::string palette =
      ClaimingBmp(2, 1, 8, 0, 2, std::string("\0\0\xFF\0\xFF\0\0\0\0\1\0\0", 12));
  // The explicit length 12 is needed, since the data contains zero bytes and a plain literal would
  // end at the first one.
  const std::string rle =
      ClaimingBmp(8, 2, 8, 1, 1, std::string("\0\0\xFF\0\x08\0\0\0\x08\0\0\1", 12));
  for (const std::string* file : {&palette, &rle}) {
    auto picture = platform::Picture::LoadMemory(file->data(), file->size());
    ASSERT_TRUE(picture);
  }
  const std::string path = sandbox_.Path("strip.bmp");
  platform::testing::WriteFile(path, BmpFile(70000, 1, 32, std::vector<std::uint32_t>(70000)));
  // 70000 x 900 is 63 million pixels and must load, while the 70 million above must not; the two
  // cases hold the cap between them.
  HANDLE strip = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 900, LR_LOADFROMFILE);
  ASSERT_NE(strip, nullptr);
  DeleteObject(static_cast<HBITMAP>(strip));
}

TEST_F(GdiImageTest, IconsLoadTheNearestSizeAndDrawWithTransparency) {
  std::string path = sandbox_.Path("send.ico");
  // Each size has its own colour, so the colour of a drawn pixel shows which entry was chosen.
  platform::testing::WriteFile(path, IcoFile({{16, 0xFFFF0000}, {32, 0xFF0000FF}}));
  struct Case {
    int cx;
    UINT flags;
    int size;
    COLORREF color;
  } cases[] = {
      {16, LR_LOADFROMFILE, 16, RGB(255, 0, 0)},
      {0, LR_LOADFROMFILE | LR_DEFAULTSIZE, 32, RGB(0, 0, 255)},
      {0, LR_LOADFROMFILE, 16, RGB(255, 0, 0)},  // the first entry's size
      {32, LR_LOADFROMFILE, 32, RGB(0, 0, 255)},
  };
  for (const Case& c : cases) {
    HICON icon =
        reinterpret_cast<HICON>(LoadImageA(nullptr, path.c_str(), IMAGE_ICON, c.cx, c.cx, c.flags));
    ASSERT_NE(icon, nullptr) << c.cx;
    ICONINFO info;
    std::memset(&info, 0xbd, sizeof(info));
    ASSERT_TRUE(GetIconInfo(icon, &info));
    EXPECT_TRUE(info.fIcon);
    // The icon's size is twice its hot spot.
    EXPECT_EQ(info.xHotspot * 2, static_cast<DWORD>(c.size));
    EXPECT_EQ(info.yHotspot * 2, static_cast<DWORD>(c.size));
    BITMAP color{};
    GetObjectA(info.hbmColor, sizeof(color), &color);
    EXPECT_EQ(color.bmWidth, c.size);
    EXPECT_EQ(color.bmBitsPixel, 32);
    BITMAP mask{};
    GetObjectA(info.hbmMask, sizeof(mask), &mask);
    EXPECT_EQ(mask.bmBitsPixel, 1);
    // GetIconInfo gives the caller its own copies of both bitmaps, so they have to be deleted in
    // each round, apart from the icon.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    Canvas canvas(40, 40);
    // Zero width and height with DI_NORMAL draw the icon at its real size. Its centre is then at 2
    // + 8 = 10 for the small one and 2 + 16 = 18 for the large one.
    EXPECT_TRUE(DrawIconEx(canvas.dc(), 2, 2, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(canvas.dc(), 2 + c.size / 2, 2 + c.size / 2), c.color) << c.cx;
    // (2, 2) is the icon's own top left pixel, part of the transparent border, so the white of the
    // canvas must show through.
    EXPECT_EQ(GetPixel(canvas.dc(), 2, 2), RGB(255, 255, 255)) << "the border is transparent";
    EXPECT_TRUE(DestroyIcon(icon));
  }
  // A disabled icon is drawn embossed: its shape in the shadow colour, no longer blue.
  HICON icon = reinterpret_cast<HICON>(
      LoadImageA(nullptr, path.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE));
  Canvas canvas(40, 40);
  EXPECT_TRUE(DrawStateA(canvas.dc(), nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, 0, 0, 0,
                         0, DST_ICON | DSS_DISABLED));
  // (16, 16) is in the middle of the icon, where it would normally be pure blue. Equal red and
  // blue rule that out, and a value below 255 shows that something was drawn on the white.
  COLORREF shadow = GetPixel(canvas.dc(), 16, 16);
  EXPECT_EQ(GetRValue(shadow), GetBValue(shadow)) << std::hex << shadow;
  EXPECT_LT(GetRValue(shadow), 255);
  EXPECT_EQ(GetPixel(canvas.dc(), 0, 0), RGB(255, 255, 255));
  DestroyIcon(icon);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(DestroyIcon(reinterpret_cast<HICON>(std::uintptr_t{0x7001})));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(GdiImageTest, CreateIconIndirectTakesTheMaskWhenTheColourHasNoAlpha) {
  // Both bitmaps are created without initial bits; the colour bitmap gets its two pixels through
  // the DC below.
  HBITMAP color = CreateBitmap(2, 1, 1, 32, nullptr);
  HBITMAP mask = CreateBitmap(2, 1, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, color);
  SetPixel(dc, 0, 0, RGB(0, 128, 0));
  SetPixel(dc, 1, 0, RGB(0, 128, 0));
  // Selecting the mask pushes the colour bitmap out of the DC, so one DC serves both in turn. The
  // original bitmap goes back last, which leaves both free for CreateIconIndirect and for
  // deletion.
  SelectObject(dc, mask);
  SetPixel(dc, 1, 0, RGB(255, 255, 255));  // the second pixel is transparent
  SelectObject(dc, old);
  DeleteDC(dc);
  // The fields are the icon flag, the two hot spot coordinates, the mask and the colour bitmap, in
  // that order.
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  ASSERT_NE(icon, nullptr);
  Canvas canvas(4, 4);
  DrawIcon(canvas.dc(), 0, 0, icon);
  // Both pixels have the same green in the colour bitmap, so the difference between the two
  // results can only come from the mask.
  EXPECT_EQ(GetPixel(canvas.dc(), 0, 0), RGB(0, 128, 0));
  EXPECT_EQ(GetPixel(canvas.dc(), 1, 0), RGB(255, 255, 255));
  DestroyIcon(icon);
  // The icon holds copies, so the two source bitmaps still belong to the test after the icon is
  // gone.
  DeleteObject(color);
  DeleteObject(mask);
}

platform::Picture Noise(int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  // The fixed seed gives the same noise in each run, so size comparisons between encodings are
  // repeatable. The unsigned arithmetic wraps by definition.
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    // Every fourth byte is alpha and stays at 255, so the picture is opaque. The others take bits
    // 16 to 23, because the lowest bits of such a generator repeat after very few steps.
    rgba[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(seed >> 16);
  }
  return platform::Picture(width, height, std::move(rgba));
}

// An 8-bit run-length BMP of any size in a few dozen bytes: two green pixels, then the end of
// the picture (the rest stays the first palette colour).
std::vector<std::uint8_t> RunLengthBmp(std::int32_t width, std::int32_t height) {
  const std::uint8_t palette[] = {0, 0, 255, 0, 0, 255, 0, 0};
  const std::uint8_t runs[] = {2, 1, 0, 1};
  // The two headers and the 8 palette bytes put the run data at 14 + 40 + 8 = 62.
  const std::uint32_t bits_at = 14 + 40 + sizeof palette;
  std::vector<std::uint8_t> out;
  // Writes the lowest bytes of v, low byte first: le(62, 4) gives 3E 00 00 00 and le(8, 2) gives
  // 08 00.
  auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  out.push_back('B');
  out.push_back('M');
  // The file is 62 + 4 = 66 bytes long whatever width and height are, since the dimensions change
  // only the header.
  le(bits_at + sizeof runs, 4);
  le(0, 4);
  le(bits_at, 4);
  le(40, 4);
  le(static_cast<std::uint32_t>(width), 4);
  le(static_cast<std::uint32_t>(height), 4);
  le(1, 2);
  le(8, 2);
  le(1, 4);  // BI_RLE8
  le(sizeof runs, 4);
  le(0, 4);
  le(0, 4);
  le(2, 4);  // colours used
  le(0, 4);
  out.insert(out.end(), std::begin(palette), std::end(palette));
  out.insert(out.end(), std::begin(runs), std::end(runs));
  return out;
}

TEST_F(GdiImageTest, SmallFilesClaimingHugePicturesAreRefusedBeforeDecoding) {
  // The decoder hears the limit when the header is read, so the pixels are never allocated.
  const auto small = RunLengthBmp(64, 64);
  auto picture = platform::Picture::LoadMemory(small.data(), small.size());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 64);
  EXPECT_EQ(picture->height(), 64);
  // 9000 x 9000 is 81 million pixels. 40000 x 40000 is 1600 million, and at four bytes each its
  // size no longer fits in 32 bits, so a wrapped product must not slip below the limit.
  for (std::int32_t side : {9000, 40000}) {
    const auto huge = RunLengthBmp(side, side);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(platform::Picture::LoadMemory(huge.data(), huge.size())) << side;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << side;
  }
}

TEST_F(GdiImageTest, JpegQualityTradesSizeAndPicturesDecodeBack) {
  // Noise compresses badly, so the quality setting makes a clear difference in size; a plain
  // picture could come out nearly the same at both settings.
  platform::Picture picture = Noise(64, 48);
  auto high = picture.EncodeJpeg(95);
  auto low = picture.EncodeJpeg(10);
  ASSERT_TRUE(high && low);
  EXPECT_LT(low->size(), high->size()) << low->size() << " vs " << high->size();
  auto decoded = platform::Picture::LoadMemory(low->data(), low->size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->format(), "jpeg");
  EXPECT_EQ(decoded->width(), 64);
  EXPECT_EQ(decoded->height(), 48);
  SetLastError(0xdeadbeef);
  // 101 is just above the highest quality, 100. It must be refused with an error and not lowered
  // quietly.
  EXPECT_FALSE(picture.EncodeJpeg(101));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // PNG keeps every pixel.
  auto png = picture.EncodePng();
  ASSERT_TRUE(png);
  auto back = platform::Picture::LoadMemory(png->data(), png->size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->format(), "png");
  // The pixels can be compared byte for byte because PNG is lossless; for the JPEG above only the
  // format and the size are checked.
  EXPECT_EQ(back->rgba(), picture.rgba());
}

TEST_F(GdiImageTest, PicturesFromFilesScaleAndBecomeBitmaps) {
  // The smallest GIF: one white pixel.
  const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01,
                               0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                               0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                               0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  std::string gif_path = sandbox_.Path("pixel.gif");
  platform::testing::WriteFile(gif_path,
                               std::string(reinterpret_cast<const char*>(gif), sizeof(gif)));
  auto one = platform::Picture::LoadFile(gif_path);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->format(), "gif");
  EXPECT_EQ(one->width(), 1);
  EXPECT_EQ(one->rgba()[0], 255);

  std::string bmp_path = sandbox_.Path("strip.bmp");
  platform::testing::WriteFile(bmp_path, BmpFile(2, 1, 24, {0x00FF0000, 0x000000FF}));
  auto strip = platform::Picture::LoadFile(bmp_path);
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->format(), "bmp");
  // Red and blue now cover about four columns each. The checks below read opposite corners, far
  // from the seam, where a smoothing filter may mix the two.
  auto scaled = strip->Scaled(8, 4);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->width(), 8);
  EXPECT_EQ(scaled->height(), 4);
  HBITMAP bitmap = scaled->CreateBitmap();
  ASSERT_NE(bitmap, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 7, 3), RGB(0, 0, 255));
  // The bitmap leaves the DC before FromBitmap reads it and before it is deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  auto again = platform::Picture::FromBitmap(bitmap);
  ASSERT_TRUE(again);
  // The pixels must come back as red, green, blue, alpha although a bitmap stores blue first. Byte
  // 0 is the red of the first pixel and byte 3 its alpha, which must be opaque.
  EXPECT_EQ(again->rgba()[0], 255);
  EXPECT_EQ(again->rgba()[3], 255);
  DeleteObject(bitmap);
  ASSERT_TRUE(scaled->SaveJpeg(sandbox_.Path("scaled.jpg"), 80));
  // Reading the saved file back shows that SaveJpeg wrote a complete picture and not merely that
  // it reported success.
  auto reread = platform::Picture::LoadFile(sandbox_.Path("scaled.jpg"));
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->format(), "jpeg");

  SetLastError(0xdeadbeef);
  EXPECT_FALSE(platform::Picture::LoadFile(sandbox_.Path("none.png")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  const char junk[] = "this is not a picture";
  SetLastError(0xdeadbeef);
  // A missing file and unreadable content have different errors, so a caller can tell a wrong path
  // from a wrong file.
  EXPECT_FALSE(platform::Picture::LoadMemory(junk, sizeof(junk)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(GdiImageTest, OnlyTheFiveKnownFormatsDecodeChosenByTheirFirstBytes) {
  // The five formats decode whatever the file is called.
  const auto png = Noise(3, 2).EncodePng();
  const auto jpeg = Noise(3, 2).EncodeJpeg(80);
  ASSERT_TRUE(png && jpeg);
  // Each name carries the extension of another format, so a loader that trusted the name would
  // pick the wrong decoder. GIF, the fifth format, is covered by the test above.
  const struct {
    const char* file;
    std::string bytes;
    const char* format;
  } known[] = {
      {"png.gif", std::string(png->begin(), png->end()), "png"},
      {"jpeg.bmp", std::string(jpeg->begin(), jpeg->end()), "jpeg"},
      {"bmp.png", BmpFile(2, 1, 24, {0x00FF0000, 0x000000FF}), "bmp"},
      {"ico.jpg", IcoFile({{16, 0xFF00FF00}}), "ico"},
  };
  for (const auto& k : known) {
    platform::testing::WriteFile(sandbox_.Path(k.file), k.bytes);
    auto picture = platform::Picture::LoadFile(sandbox_.Path(k.file));
    ASSERT_TRUE(picture) << k.file;
    EXPECT_EQ(picture->format(), k.format) << k.file;
  }
  // Formats another installed loader could read are refused before any loader runs.
  std::string tga(18, '\0');
  tga[2] = 2;  // uncompressed true colour
  tga[12] = 1;
  tga[14] = 1;
  tga[16] = 24;
  // The length is given because the pixel starts with zero bytes, which would otherwise make the
  // string empty.
  tga += std::string("\x00\x00\xff", 3);
  const std::string others[] = {
      tga,
      "P6\n1 1\n255\n\xff\x00\x00",
      "/* XPM */\nstatic char * x[] = {\"1 1 1 1\", \"a c #FF0000\", \"a\"};\n",
      std::string("II*\0\x08\0\0\0", 8),
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>",
  };
  for (const auto& bytes : others) {
    SetLastError(0xdeadbeef);
    // The message shows only the first bytes, enough to tell which sample was accepted.
    EXPECT_FALSE(platform::Picture::LoadMemory(bytes.data(), bytes.size())) << bytes.substr(0, 9);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << bytes.substr(0, 9);
  }
}

// Straight RGBA pixels from a function of (x, y).
template <class F>
platform::Picture Pattern(int width, int height, F pixel) {
  // Pixels are appended row by row from the top, which is the order that At relies on when it
  // computes an offset.
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::array<std::uint8_t, 4> p = pixel(x, y);
      rgba.insert(rgba.end(), p.begin(), p.end());
    }
  return platform::Picture(width, height, std::move(rgba));
}

const std::uint8_t* At(const platform::Picture& p, int x, int y) {
  // Four bytes per pixel: in a picture 50 wide, (3, 2) starts at (2 * 50 + 3) * 4 = 412. The
  // pointer is into the picture's own buffer, so the picture must outlive it, and the position is
  // not checked.
  return &p.rgba()[(static_cast<std::size_t>(y) * p.width() + x) * 4];
}

TEST(PictureScaleTest, BicubicShrinkingAveragesEverySourcePixel) {
  // One-pixel black and white checks: a shrinking filter that only samples near each output
  // pixel's centre sees one colour and turns the checks into black or white blotches.
  auto checks = Pattern(200, 200, [](int x, int y) {
    std::uint8_t v = (x + y) % 2 ? 255 : 0;
    return std::array<std::uint8_t, 4>{v, v, v, 255};
  });
  // Shrinking from 200 to 50 makes each result pixel stand for a 4 x 4 block with 8 white and 8
  // black pixels, an average of 127.5. The tolerance of 8 allows for the weights of the filter,
  // but not for a sample of one colour.
  auto small = checks.Scaled(50, 50, platform::ScaleQuality::kBicubic);
  ASSERT_TRUE(small);
  ASSERT_EQ(small->width(), 50);
  ASSERT_EQ(small->height(), 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) {
      const std::uint8_t* p = At(*small, x, y);
      // The picture is grey throughout, so checking the first channel is enough. Alpha has no
      // tolerance, because averaging opaque pixels must stay opaque.
      ASSERT_NEAR(p[0], 128, 8) << "at " << x << "," << y;
      ASSERT_EQ(p[3], 255) << "at " << x << "," << y;
    }
}

TEST(PictureScaleTest, BicubicKeepsEdgesInRangeAndTransparencyColourless) {
  // Left half transparent green, right half opaque red: green must not bleed into the red, and
  // the cubic lobes must not push any channel past its range.
  auto halves = Pattern(400, 300, [](int x, int) {
    return x < 200 ? std::array<std::uint8_t, 4>{0, 255, 0, 0}
                   : std::array<std::uint8_t, 4>{255, 0, 0, 255};
  });
  struct Case {
    int width, height;
  } cases[] = {{40, 30}, {1, 1}, {997, 3}};
  // The sizes cover a tenfold reduction, a single pixel that spans both halves, and a picture that
  // grows in width while it shrinks in height.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    auto scaled = halves.Scaled(c.width, c.height, platform::ScaleQuality::kBicubic);
    ASSERT_TRUE(scaled);
    ASSERT_EQ(scaled->width(), c.width);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const std::uint8_t* p = At(*scaled, x, y);
        // A fully transparent pixel shows nothing, so its colour does not matter.
        if (p[3] == 0) continue;
        // Colours have to be weighted by alpha. A plain average of the halves would give red and
        // green of about 127 each; with weights the transparent green counts for nothing, and red
        // stays at exactly 255 even where alpha is partial.
        ASSERT_EQ(p[1], 0) << "green at " << x << "," << y;
        ASSERT_EQ(p[0], 255) << "red at " << x << "," << y;
      }
    if (c.width == 1) continue;  // one pixel is the average of both halves
    // The outer columns lie far from the boundary at x = 200, so they must keep the alpha of their
    // own half exactly.
    EXPECT_EQ(At(*scaled, c.width - 1, 0)[3], 255);
    EXPECT_EQ(At(*scaled, 0, 0)[3], 0);
  }
  // Growing a two-pixel picture keeps its ends.
  auto pair = Pattern(2, 1, [](int x, int) {
    return x ? std::array<std::uint8_t, 4>{0, 0, 255, 255}
             : std::array<std::uint8_t, 4>{255, 0, 0, 255};
  });
  auto wide = pair.Scaled(16, 2, platform::ScaleQuality::kBicubic);
  ASSERT_TRUE(wide);
  // Sixteen columns from two put the centres of the outermost pixels beyond the source's first and
  // last centres, so the filter has to handle the missing neighbours without darkening the ends.
  EXPECT_EQ(At(*wide, 0, 0)[0], 255);
  EXPECT_EQ(At(*wide, 15, 1)[2], 255);
  // A side of 0 gives no picture at all, so callers have to test the result before using it.
  EXPECT_FALSE(pair.Scaled(0, 5, platform::ScaleQuality::kBicubic));
}

}  // namespace
