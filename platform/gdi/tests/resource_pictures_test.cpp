// Pictures from the test program's resource table, the stock pictures, the installed picture
// files, and two PNGs to look at: the contact sheet of every drawn picture and a window painting
// resource icons normal and disabled.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/tests/gdi_test_util.h"
#include "platform/gdi/text.h"
#include "platform/gdi/window_link.h"
#include "platform/gdi/window_surface.h"
#include "platform/module/library.h"
#include "platform/testing/sandbox.h"
#include "platform/window/window.h"

namespace {

// A null name returns the handle of the test program itself, whose resource table holds the
// numbered pictures below. The call adds no reference, so nothing has to be freed.
HINSTANCE Self() {
  return GetModuleHandleA(nullptr);
}

// Reads width and height from the bitmap's header data. The struct starts zeroed, so a call that
// fills nothing in gives 0 by 0 rather than leftover values.
SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  GetObjectA(bitmap, sizeof info, &info);
  return SIZE{info.bmWidth, info.bmHeight};
}

// Measures an icon or cursor through its colour bitmap. GetIconInfo hands out copies of both
// bitmaps, which the caller owns, so they are deleted here. The struct is copied to out before
// that, so its two bitmap handles are already dead when the caller gets it: only fIcon and the hot
// spot may be read. An icon that cannot be queried measures 0 by 0.
SIZE IconSize(HICON icon, ICONINFO* out = nullptr) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return SIZE{0, 0};
  SIZE size = BitmapSize(info.hbmColor);
  if (out) *out = info;
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return size;
}

TEST(ResourcePictures, IconsComeAtTheAskedSize) {
  // LoadIconA takes no size and gives the system's large icon size, 32 here; LoadImageA below
  // takes the size from its arguments.
  HICON large = LoadIconA(Self(), MAKEINTRESOURCEA(1));
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(IconSize(large).cx, 32);
  auto* small = static_cast<HICON>(LoadImageA(Self(), MAKEINTRESOURCEA(1), IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(IconSize(small).cx, 16);
  auto* scaled = static_cast<HICON>(LoadImageA(Self(), MAKEINTRESOURCEA(2), IMAGE_ICON, 24, 24, 0));
  EXPECT_EQ(IconSize(scaled).cy, 24);
  // With no LR_DEFAULTSIZE flag, a size of 0 by 0 asks for the size stored in the resource.
  auto* own = static_cast<HICON>(LoadImageA(Self(), MAKEINTRESOURCEA(6), IMAGE_ICON, 0, 0, 0));
  EXPECT_EQ(IconSize(own).cx, 32);
  // An icon loaded without LR_SHARED belongs to the caller, so the first call really destroys it
  // and the second must refuse the dead handle. This has to stay after the last use of small.
  EXPECT_TRUE(DestroyIcon(small));
  EXPECT_FALSE(DestroyIcon(small));
}

TEST(ResourcePictures, SharedIconsSurviveDestroyIcon) {
  HICON first = LoadIconA(Self(), MAKEINTRESOURCEA(1));
  // A shared icon is loaded once: asking for the same resource again must give the same handle,
  // not an equal copy.
  EXPECT_EQ(LoadIconA(Self(), MAKEINTRESOURCEA(1)), first);
  auto* shared =
      static_cast<HICON>(LoadImageA(Self(), MAKEINTRESOURCEA(8), IMAGE_ICON, 16, 16, LR_SHARED));
  EXPECT_EQ(LoadImageA(Self(), MAKEINTRESOURCEA(8), IMAGE_ICON, 16, 16, LR_SHARED), shared);
  // Covers both ways to get a shared icon, LoadIconA and LR_SHARED. DestroyIcon reports success on
  // each but must leave the handle usable, which the size read afterwards proves.
  for (HICON icon : {first, shared}) {
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_GT(IconSize(icon).cx, 0) << "a shared icon was destroyed";
  }
}

TEST(ResourcePictures, CursorsKeepTheirHotSpot) {
  HCURSOR hand = LoadCursorA(Self(), MAKEINTRESOURCEA(3));
  ASSERT_NE(hand, nullptr);
  ICONINFO info{};
  EXPECT_EQ(IconSize(hand, &info).cx, 32);
  // False marks a cursor. Only then does the hot spot come from the picture itself; for an icon it
  // is simply the centre.
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 11u);
  EXPECT_EQ(info.yHotspot, 1u);
}

TEST(ResourcePictures, BitmapsKeepTheirPixels) {
  HBITMAP strip = LoadBitmapA(Self(), MAKEINTRESOURCEA(4));
  ASSERT_NE(strip, nullptr);
  const SIZE size = BitmapSize(strip);
  // The strip holds five 16 pixel pictures side by side, so it is 80 by 16.
  EXPECT_EQ(size.cx, 5 * 16);
  EXPECT_EQ(size.cy, 16);
  // GetPixel works on a device context, so the bitmap is selected into a memory one. The old
  // bitmap goes back before the context is deleted, which leaves strip free again.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, strip);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0xC0, 0xC0, 0xC0));  // drawn on its mask colour
  SelectObject(dc, old);
  DeleteDC(dc);
  // The two flags ask for a DIB section and for greys mapped to the system's 3D colours. Only the
  // size is compared, since the mapping may change pixels.
  auto* logo = static_cast<HBITMAP>(LoadImageA(Self(), MAKEINTRESOURCEA(5), IMAGE_BITMAP, 0, 0,
                                               LR_CREATEDIBSECTION | LR_LOADMAP3DCOLORS));
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(BitmapSize(logo).cx, 59);
  EXPECT_EQ(BitmapSize(logo).cy, 23);
}

// Pictures that are masked with a colour are drawn on exactly that colour.
TEST(ResourcePictures, MaskedPicturesSitOnTheirMaskColour) {
  // A COLORREF is laid out as 0x00BBGGRR, so 0x00CED3D6 means red 0xD6, green 0xD3 and blue 0xCE,
  // the reverse of the order used in web colours.
  struct Case {
    const char* file;
    COLORREF mask;
  } cases[] = {{"Bitmaps/Logo.bmp", 0x00CED3D6},
               {"resources/contactStrip.bmp", RGB(255, 255, 255)},
               {"resources/toolbarSmsCompose.bmp", RGB(0xC0, 0xC0, 0xC0)},
               {"resources/toolbarRead.bmp", RGB(0xC0, 0xC0, 0xC0)}};
  HDC dc = CreateCompatibleDC(nullptr);
  for (const auto& c : cases) {
    const std::string path = std::string(KR_PICTURES_DIR) + "/" + c.file;
    auto* bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bitmap, nullptr) << c.file;
    const SIZE size = BitmapSize(bitmap);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The first and last pixel stand for the whole background. Coordinates count from 0, so a 16
    // by 16 picture is read at 0, 0 and at 15, 15.
    for (POINT corner : {POINT{0, 0}, POINT{size.cx - 1, size.cy - 1}})
      EXPECT_EQ(GetPixel(dc, corner.x, corner.y), c.mask) << c.file;
    // GDI does not delete a bitmap that is still selected, so the old one is put back first. The
    // same context then serves the next case.
    SelectObject(dc, old);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
}

TEST(ResourcePictures, MissingPicturesAreNotFound) {
  // Lookup goes by type and id together. Id 99 is not used at all, while 1 is an icon and 3 is a
  // cursor, so asking for them as another type must fail just the same.
  struct Case {
    UINT type;
    int id;
  } cases[] = {{IMAGE_ICON, 99}, {IMAGE_CURSOR, 1}, {IMAGE_BITMAP, 1}, {IMAGE_ICON, 3}};
  for (const auto& c : cases) {
    // Cleared on each pass so that the code left by the previous case cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(LoadImageA(Self(), MAKEINTRESOURCEA(c.id), c.type, 0, 0, 0), nullptr) << c.id;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND)) << c.id;
  }
  // A null module means the stock pictures. Id 4 is a bitmap in the test program's own table and
  // must not be found through it.
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(4)), nullptr);
}

TEST(ResourcePictures, StockPicturesAreShared) {
  for (LPCSTR id :
       {IDI_APPLICATION, IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK, IDI_WINLOGO}) {
    HICON icon = LoadIconA(nullptr, id);
    ASSERT_NE(icon, nullptr);
    // Stock icons are shared too: a second load returns the same handle, and the handle still
    // measures 32 after DestroyIcon has reported success.
    EXPECT_EQ(LoadIconA(nullptr, id), icon);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_EQ(IconSize(icon).cx, 32);
  }
  for (LPCSTR id : {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_HAND})
    EXPECT_NE(LoadCursorA(nullptr, id), nullptr);
  // An id outside the supplied stock cursors gives null instead of some substitute.
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(32515)), nullptr);

  // One row of them to look at, on the dialog colour.
  platform::testing::ScopedSandbox sandbox;
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // Ten cells of 40 pixels, for the six icons and four cursors drawn below.
  info.bmiHeader.biWidth = 10 * 40;
  // A negative height makes the DIB top-down, so its first row in memory is the top of the
  // picture.
  info.bmiHeader.biHeight = -40;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP row = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(dc, row);
  RECT all{0, 0, 400, 40};
  FillRect(dc, &all, GetSysColorBrush(COLOR_3DFACE));
  // A margin of 4 centres a 32 pixel picture in its 40 pixel cell. The tenth starts at 4 + 9 * 40
  // = 364 and ends at 396, inside the 400 pixel row.
  int x = 4;
  for (LPCSTR id :
       {IDI_APPLICATION, IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK, IDI_WINLOGO}) {
    // A width and height of 0 without DI_DEFAULTSIZE draw the picture at its own size.
    DrawIconEx(dc, x, 4, LoadIconA(nullptr, id), 0, 0, 0, nullptr, DI_NORMAL);
    x += 40;
  }
  for (LPCSTR id : {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_HAND}) {
    DrawIconEx(dc, x, 4, LoadCursorA(nullptr, id), 0, 0, 0, nullptr, DI_NORMAL);
    x += 40;
  }
  // The test checks only that the file is written; how the pictures look is left to whoever opens
  // it.
  EXPECT_TRUE(
      platform::SaveDCToPng(dc, platform::testing::ScopedSandbox::ArtefactPath("stock.png")));
  DeleteDC(dc);
}

// An icon whose colour bitmap has no alpha at all takes its shape from the mask.
TEST(ResourcePictures, CreateIconIndirectWithoutAlphaUsesTheMask) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = -4;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  for (int i = 0; i < 16; ++i) static_cast<std::uint32_t*>(bits)[i] = 0x00808080;  // grey, alpha 0
  // One bit per pixel. With null for the bits the contents are undefined, so both halves are
  // painted explicitly below.
  HBITMAP mask = CreateBitmap(4, 4, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, mask);
  // In an icon mask a white bit, 1, keeps the background and a black bit, 0, shows the icon. The
  // whole mask is made transparent first, then columns 0 and 1 are made opaque.
  PatBlt(dc, 0, 0, 4, 4, WHITENESS);
  PatBlt(dc, 0, 0, 2, 4, BLACKNESS);  // the left half is opaque
  // A bitmap can be selected into only one context at a time, so the mask is released before the
  // icon is made from it.
  SelectObject(dc, old);
  // TRUE makes it an icon rather than a cursor, so the two zero hot spot values do not matter.
  ICONINFO icon_info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&icon_info);
  ASSERT_NE(icon, nullptr);
  // The same header gives a second 4 by 4 bitmap to draw on. bits now points at the target's
  // pixels, no longer at those of colour.
  HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(dc, target);
  PatBlt(dc, 0, 0, 4, 4, WHITENESS);
  DrawIconEx(dc, 0, 0, icon, 4, 4, 0, nullptr, DI_NORMAL);
  // Column 0 lies in the opaque half and shows the grey; column 3 lies in the transparent half and
  // keeps the white. Had the zero alpha been taken literally, the grey would be missing and column
  // 0 would be white as well.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x80, 0x80, 0x80));
  EXPECT_EQ(GetPixel(dc, 3, 0), RGB(0xFF, 0xFF, 0xFF));
  DeleteDC(dc);
}

// Reads one path per line, relative to the pictures folder, such as Icons/Stop.ico. Empty lines
// are dropped. A list that cannot be opened gives an empty vector, not an error, so callers have
// to notice that themselves.
std::vector<std::string> PictureList() {
  std::ifstream in(std::string(KR_PICTURES_DIR) + "/pictures.list");
  std::vector<std::string> files;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) files.push_back(line);
  return files;
}

// Every picture file the system loads by name is drawn; each decodes at its sizes.
TEST(ResourcePictures, EveryPictureFileIsDrawnAndDecodes) {
  const std::vector<std::string> files = PictureList();
  const std::set<std::string> drawn(files.begin(), files.end());
  // Names that must appear in the list under Icons/. Adding an icon here without also listing its
  // file makes the test fail.
  const char* wanted[] = {"ApplicationLarge.ico",
                          "ApplicationSmall.ico",
                          "appProgram.ico",
                          "Information.ico",
                          "Question.ico",
                          "Stop.ico",
                          "Warning.ico",
                          "Contact.ico",
                          "DistributionList.ico",
                          "icoValidgroup.ico",
                          "Notifications.ico",
                          "Reminder.ico",
                          "icoSignature.ico",
                          "icoTemplate.ico",
                          "wab.ico",
                          "btnSend.ico",
                          "btnSmsOptions.ico",
                          "btnMMSOptions.ico",
                          "btnCheckNames.ico",
                          "btnOptions.ico",
                          "btnForward.ico",
                          "btnReply.ico",
                          "btnStatus.ico",
                          "btnDelete.ico",
                          "secDeliveryOptions.ico",
                          "secGeneralAccount.ico",
                          "secPrepaidSettings.ico",
                          "secReplySettings.ico",
                          "secMessageFormat.ico",
                          "secAlerts.ico",
                          "secUsageReminder.ico",
                          "mmsImageOpen.ico",
                          "mmsImageDel.ico",
                          "mmsImageSize.ico",
                          "mmsImageCompression.ico",
                          "mmsImageDimention.ico",
                          "mmsSoundOpen.ico",
                          "mmsSoundDel.ico",
                          "mmsSoundPlay.ico",
                          "mmsVideoOpen.ico",
                          "mmsVideoDel.ico",
                          "mmsVideoPlay.ico",
                          "mmsPageAdd.ico",
                          "mmsPageDel.ico",
                          "mmsPageDuration.ico",
                          "mmsOversizedWarning.ico"};
  // A set counts a name as 0 or 1, so a file listed twice still passes.
  for (const char* name : wanted) EXPECT_EQ(drawn.count(std::string("Icons/") + name), 1u) << name;
  for (const char* name : {"Logo.bmp", "About.bmp", "welcome.bmp"})
    EXPECT_EQ(drawn.count(std::string("Bitmaps/") + name), 1u) << name;
  for (const auto& file : files) {
    const std::string path = std::string(KR_PICTURES_DIR) + "/" + file;
    const bool bitmap = file.ends_with(".bmp"), cursor = file.ends_with(".cur");
    // The type follows from the extension alone, and the comparison is case-sensitive. Whatever
    // ends in neither .bmp nor .cur is loaded as an icon.
    const UINT type = bitmap ? IMAGE_BITMAP : cursor ? IMAGE_CURSOR : IMAGE_ICON;
    HANDLE picture = LoadImageA(nullptr, path.c_str(), type, 0, 0, LR_LOADFROMFILE);
    EXPECT_NE(picture, nullptr) << file;
    if (!bitmap && !cursor) {
      // Icons alone are loaded again at the small and the large size. The result must have exactly
      // the requested width, whatever sizes the file stores.
      for (int size : {16, 32}) {
        auto* icon = static_cast<HICON>(
            LoadImageA(nullptr, path.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
        EXPECT_EQ(IconSize(icon).cx, size) << file;
      }
    }
  }
}

// All pictures on one sheet, each with its name, on the dialog colour.
TEST(ResourcePictures, ContactSheet) {
  platform::testing::ScopedSandbox sandbox;
  const std::vector<std::string> files = PictureList();
  // Without files the sheet would have no rows and a height of 0, so the test stops here.
  ASSERT_FALSE(files.empty());
  constexpr int kCellW = 190, kCellH = 110, kColumns = 6;
  // Rounds up so that a partly filled last row still gets its space: 7 files give (7 + 5) / 6 = 2
  // rows, 6 files give 11 / 6 = 1.
  const int rows = (static_cast<int>(files.size()) + kColumns - 1) / kColumns;
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kCellW * kColumns;
  info.bmiHeader.biHeight = -kCellH * rows;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP sheet = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(dc, sheet);
  RECT all{0, 0, kCellW * kColumns, kCellH * rows};
  FillRect(dc, &all, GetSysColorBrush(COLOR_3DFACE));
  HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  // Keeps the labels from painting a background box over the dialog colour.
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < files.size(); ++i) {
    // Cells fill from left to right, then downwards. File 7 is in column 1 of row 1, so its cell
    // starts at x 190 and y 110.
    const int x = static_cast<int>(i % kColumns) * kCellW;
    const int y = static_cast<int>(i / kColumns) * kCellH;
    const std::string path = std::string(KR_PICTURES_DIR) + "/" + files[i];
    if (files[i].ends_with(".bmp")) {
      auto* bitmap = static_cast<HBITMAP>(
          LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
      const SIZE size = BitmapSize(bitmap);
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, bitmap);
      // A large bitmap is cut off, not scaled. At most 182 by 86 pixels are copied, which ends at
      // y + 90 and so stays clear of the label that starts at y + 92.
      const int w = std::min<int>(size.cx, kCellW - 8), h = std::min<int>(size.cy, kCellH - 24);
      BitBlt(dc, x + 4, y + 4, w, h, source, 0, 0, SRCCOPY);
      // The order matters: the bitmap must be out of its context before it can be deleted.
      SelectObject(source, old);
      DeleteDC(source);
      DeleteObject(bitmap);
    } else {
      const UINT type = files[i].ends_with(".cur") ? IMAGE_CURSOR : IMAGE_ICON;
      auto* large =
          static_cast<HICON>(LoadImageA(nullptr, path.c_str(), type, 32, 32, LR_LOADFROMFILE));
      auto* small =
          static_cast<HICON>(LoadImageA(nullptr, path.c_str(), type, 16, 16, LR_LOADFROMFILE));
      DrawIconEx(dc, x + 4, y + 4, large, 0, 0, 0, nullptr, DI_NORMAL);
      // The 16 pixel icon sits 8 pixels lower than the 32 pixel one, which centres the two on the
      // same line.
      DrawIconEx(dc, x + 44, y + 12, small, 0, 0, 0, nullptr, DI_NORMAL);
      // With DST_ICON the icon handle travels in the LPARAM and no brush or callback is needed.
      // This is the large icon again, drawn greyed to the right of the small one.
      DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(large), 0, x + 68, y + 4, 0, 0,
                 DST_ICON | DSS_DISABLED);
    }
    // Drops the folder: Icons/Stop.ico becomes Stop.ico. A name without a slash stays whole,
    // because npos + 1 wraps to 0.
    const std::string name = files[i].substr(files[i].find('/') + 1);
    RECT label{x + 2, y + kCellH - 18, x + kCellW - 2, y + kCellH - 2};
    DrawTextA(dc, name.c_str(), -1, &label, DT_LEFT | DT_SINGLELINE);
  }
  // The stock font is taken out of the context before the context is deleted.
  SelectObject(dc, old_font);
  const std::string png = platform::testing::ScopedSandbox::ArtefactPath("contact_sheet.png");
  ASSERT_TRUE(platform::SaveDCToPng(dc, png));
  DeleteDC(dc);
  auto pixels = gdi_test::ReadPngPixels(png);
  // Reading the file back shows that it is a valid PNG of the full sheet width, 6 * 190 = 1140
  // pixels.
  EXPECT_EQ(pixels.width, kCellW * kColumns);
}

// Window procedure that draws five resource icons in two rows, normal above and disabled below.
// Everything except WM_PAINT goes to the default handler.
LRESULT IconPainter(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg != WM_PAINT) return DefWindowProcA(hwnd, msg, w, l);
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint must come as a pair around the drawing. They mark the area as painted;
  // without them the window would keep asking for WM_PAINT.
  HDC dc = BeginPaint(hwnd, &ps);
  int x = 8;
  // The columns start at 8, 48, 88, 128 and 168, so a 32 pixel icon in the last one ends at 200.
  // The rows start at 8 and 48 and end at 80, which is why a window of 216 by 88 holds them with a
  // margin.
  for (int id : {1, 2, 6, 7, 8}) {
    // LoadIconA returns a shared icon, so loading it on each paint leaks nothing and it must not
    // be destroyed here.
    HICON icon = LoadIconA(Self(), MAKEINTRESOURCEA(id));
    DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, x, 8, 0, 0,
               DST_ICON | DSS_NORMAL);
    DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, x, 48, 0, 0,
               DST_ICON | DSS_DISABLED);
    x += 40;
  }
  EndPaint(hwnd, &ps);
  return 0;
}

TEST(ResourcePictures, AWindowPaintsResourceIconsNormalAndDisabled) {
  platform::testing::ScopedSandbox sandbox;
  platform::ConnectWindowSurfaces();
  WNDCLASSA wc{};
  wc.lpfnWndProc = IconPainter;
  // A class background may be a system colour index plus 1 in place of a brush handle. The 1 keeps
  // index 0 from looking like no brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(std::uintptr_t{COLOR_3DFACE + 1});
  wc.lpszClassName = "IconPainter";
  ASSERT_TRUE(RegisterClassA(&wc));
  // A popup without border or caption has a client area as large as the window, so the 216 asked
  // for here is also the width expected of the PNG.
  HWND hwnd = CreateWindowExA(0, "IconPainter", "Icons", WS_POPUP | WS_VISIBLE, 0, 0, 216, 88,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  const std::string png = platform::testing::ScopedSandbox::ArtefactPath("resource_icons.png");
  ASSERT_TRUE(platform::RenderWindowToPng(hwnd, png));
  auto pixels = gdi_test::ReadPngPixels(png);
  EXPECT_EQ(pixels.width, 216);
  DestroyWindow(hwnd);
}

}  // namespace
