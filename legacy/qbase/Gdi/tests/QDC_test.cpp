// The device-context owners, the bitmap and the version reader, against the real drawing area:
// a window painted through QPaintDC from a QMemDC, rendered to PNG and read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Gdi/QBitmap.h"
#include "legacy/qbase/Gdi/QClientDC.h"
#include "legacy/qbase/Gdi/QFileVersion.h"
#include "legacy/qbase/Gdi/QMemDC.h"
#include "legacy/qbase/Gdi/QPaintDC.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/window_link.h"
#include "platform/gdi/window_surface.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Low byte first, the order BMP headers use: 2835 is 0x0B13 and goes out as 13 0B.
void Put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, unsigned value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A two-colour BMP of 8 x 4 pixels (24 bits per pixel): the left half red, the right half blue.
std::string TwoColourBmp() {
  std::string bmp = "BM";
  // File header, info header and four rows of 24 bytes: 14 + 40 + 96 = 150 bytes in all. The
  // pixels start at 54, right after the headers.
  Put32(bmp, 14 + 40 + 4 * 24);
  Put32(bmp, 0);
  Put32(bmp, 14 + 40);
  Put32(bmp, 40);
  Put32(bmp, 8);
  Put32(bmp, 4);
  Put16(bmp, 1);
  Put16(bmp, 24);
  Put32(bmp, 0);
  Put32(bmp, 4 * 24);
  Put32(bmp, 2835);
  Put32(bmp, 2835);
  Put32(bmp, 0);
  Put32(bmp, 0);
  // Pixels are stored blue, green, red, so 00 00 FF is red. The explicit length 3 keeps the zero
  // bytes, at which a plain C string would end. All rows are alike, so their bottom-up order does
  // not matter.
  for (int row = 0; row < 4; ++row)  // rows of 24 bytes need no padding
    for (int x = 0; x < 8; ++x)
      bmp += x < 4 ? std::string("\x00\x00\xFF", 3) : std::string("\xFF\x00\x00", 3);
  return bmp;
}

// A window procedure takes no argument of the test's own, so the file name and the result pass
// through globals.
std::string g_bitmapFile;
// Starts true so that the test's EXPECT_FALSE also fails when WM_PAINT never ran.
bool g_secondFree = true;

// Paints the bitmap at (2, 2) through the window's painting context.
LRESULT BitmapWindow(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg != WM_PAINT) return DefWindowProcA(hwnd, msg, w, l);
  QPaintDC paint(hwnd);
  QMemDC memory;
  memory.LoadBitmapFile(paint, g_bitmapFile.c_str(), nullptr);
  paint.BitBlt(2, 2, 8, 4, memory, 0, 0, SRCCOPY);
  // The first call ends painting and clears the context; the second must find nothing and answer
  // false. memory is still alive here and frees its own context on return.
  paint.Free();
  g_secondFree = paint.Free();
  return 0;
}

class QDCTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::ConnectWindowSurfaces();
    g_bitmapFile = sandbox_.Path("two-colour.bmp");
    platform::testing::WriteFile(g_bitmapFile, TwoColourBmp());
  }
};

TEST_F(QDCTest, AWindowPaintsABitmapFromAMemoryContext) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = BitmapWindow;
  // A system colour is passed as its index plus one; this brush gives the white expected around
  // the bitmap.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(std::uintptr_t{COLOR_WINDOW + 1});
  wc.lpszClassName = "QDCBitmapWindow";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND hwnd = CreateWindowExA(0, "QDCBitmapWindow", "Bitmap", WS_POPUP | WS_VISIBLE, 0, 0, 16, 8,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // Counted before rendering, so a context left by the paint handler shows as a difference.
  const int contexts_before = platform::gdi::LiveDeviceContextsForTesting();
  ASSERT_TRUE(platform::RenderWindowToPng(
      hwnd, platform::testing::ScopedSandbox::ArtefactPath("qdc-bitmap-window.png")));
  EXPECT_FALSE(g_secondFree) << "a painting context freed twice ends painting once";
  EXPECT_EQ(platform::gdi::LiveDeviceContextsForTesting(), contexts_before)
      << "the memory and painting contexts are gone";

  QClientDC client(hwnd);
  // The bitmap lies at x 2 to 9 and y 2 to 5, red up to x 5. The points are opposite corners of
  // each half, the window's corner, and pixels just left, right and below.
  struct Pixel {
    int x, y;
    COLORREF colour;
  } pixels[] = {{2, 2, kRed},   {5, 5, kRed},   {6, 2, kBlue},   {9, 5, kBlue},
                {0, 0, kWhite}, {1, 3, kWhite}, {10, 3, kWhite}, {4, 6, kWhite}};
  for (const Pixel& p : pixels)
    EXPECT_EQ(GetPixel(client.GetHDC(), p.x, p.y), p.colour) << p.x << "," << p.y;
  EXPECT_TRUE(client.Free());
  EXPECT_FALSE(client.Free()) << "released once";
  DestroyWindow(hwnd);
}

TEST_F(QDCTest, SelectionHappensOnceAndOnlyASelectedObjectIsPutBack) {
  QClientDC screen(nullptr);
  QMemDC memory;
  // Only a context is attached; memory has no bitmap of its own, so selecting and putting back is
  // left to the test.
  ASSERT_TRUE(screen.CreateCompatibleDC(memory));
  QBitmap bitmap;
  ASSERT_TRUE(bitmap.LoadFile(g_bitmapFile.c_str(), nullptr));
  EXPECT_EQ(bitmap.GetSize().x, 8);
  EXPECT_EQ(bitmap.GetSize().y, 4);

  EXPECT_FALSE(memory.UnSelectObject(bitmap)) << "not selected";
  HGDIOBJ original = GetCurrentObject(memory.GetHDC(), OBJ_BITMAP);
  EXPECT_TRUE(memory.SelectObject(bitmap));
  EXPECT_TRUE(memory.SelectObject(bitmap));
  EXPECT_EQ(bitmap.GetOldObject(), original) << "a second selection would have replaced itself";
  EXPECT_EQ(GetCurrentObject(memory.GetHDC(), OBJ_BITMAP), bitmap.QGDIObject::GetHandle());
  // bitmap is destroyed before memory, as locals go in reverse order, so it must be deselected by
  // then.
  EXPECT_TRUE(memory.UnSelectObject(bitmap));
  EXPECT_EQ(GetCurrentObject(memory.GetHDC(), OBJ_BITMAP), original);
  EXPECT_FALSE(bitmap.HasOldObject());
}

TEST_F(QDCTest, ACompatibleContextForAnOccupiedTargetIsNotLeft) {
  QClientDC screen(nullptr);
  QMemDC target;
  ASSERT_TRUE(screen.CreateCompatibleDC(target));
  HDC kept = target.GetHDC();
  // Taken after target has its context, so it isolates the second, rejected one.
  const int contexts = platform::gdi::LiveDeviceContextsForTesting();
  EXPECT_FALSE(screen.CreateCompatibleDC(target));
  EXPECT_EQ(target.GetHDC(), kept);
  EXPECT_EQ(platform::gdi::LiveDeviceContextsForTesting(), contexts);
}

TEST_F(QDCTest, AFailedLoadThrows10001AndAScreenContextIsReleased) {
  const int contexts = platform::gdi::LiveDeviceContextsForTesting();
  {
    QClientDC screen(nullptr);
    QMemDC memory;
    try {
      // The memory context is made before the load fails, so the destructors of both objects have
      // something to release before the count after the block.
      memory.LoadBitmapFile(screen, sandbox_.Path("missing.bmp").c_str(), nullptr);
      FAIL() << "no exception";
    } catch (const QGenException& e) {
      EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 10001);
    }
  }
  EXPECT_EQ(platform::gdi::LiveDeviceContextsForTesting(), contexts);
}

TEST(QFileVersion, ReadsTheBuildsNumbersAndRefusesAPlainFile) {
  QFileVersion version(QBASE_TEST_DLL);
  EXPECT_EQ(version.GetFileVersion(), "3.14.15.92");
  EXPECT_EQ(version.GetProductVersion(), "3.14.0.0");
  // Parts 0, 1 and 5 have no case of their own and fall to the major number, 3.
  const std::pair<int, DWORD> parts[] = {{0, 3}, {1, 3}, {2, 14}, {3, 15}, {4, 92}, {5, 3}};
  for (const auto& [part, value] : parts) EXPECT_EQ(version.GetVersionPart(part), value) << part;

  platform::testing::ScopedSandbox sandbox;
  const std::string plain = sandbox.Path("plain.txt");
  platform::testing::WriteFile(plain, "no version here");
  try {
    QFileVersion none(plain);
    FAIL() << "no exception";
  } catch (const QFileException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 21501);
    // 162 is the constant handed to Throw at the size query, so it tells which step failed.
    EXPECT_EQ(e.GetFirstInfo().GetLine(), 162);
  }
}

}  // namespace
