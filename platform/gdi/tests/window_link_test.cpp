// Windows of the window manager painted through their WM_PAINT handlers and rendered to PNG.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/tests/gdi_test_util.h"
#include "platform/gdi/text.h"
#include "platform/gdi/window_link.h"
#include "platform/gdi/window_surface.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// Counts the WM_PAINT messages handled by Labelled. It is never reset on its own, so a test that
// reads it sets it to 0 first.
int g_paints = 0;

// A window that writes its title in black on its class background.
LRESULT Labelled(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_PAINT) {
    ++g_paints;
    PAINTSTRUCT ps;
    // BeginPaint also has the class background erased, so the title is drawn on a fresh surface.
    HDC dc = BeginPaint(hwnd, &ps);
    char title[64] = {};
    GetWindowTextA(hwnd, title, sizeof(title));
    SetBkMode(dc, TRANSPARENT);
    // A stock font belongs to the system: it is put back out of the context afterwards but not
    // deleted.
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TextOutA(dc, 2, 2, title, static_cast<int>(std::strlen(title)));
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, w, l);
}

// A child that fills itself red.
LRESULT RedChild(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Fills the area to be repainted, which is the whole child when all of it is due. The brush is
    // not selected into the context, so it can be deleted straight away.
    FillRect(dc, &ps.rcPaint, red);
    DeleteObject(red);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, w, l);
}

// Gives each test both window classes and takes them away again, since registering a name that is
// still in use fails. Tests must destroy their windows before the end, as a class with a living
// window cannot be unregistered.
class GdiWindowTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::ConnectWindowSurfaces();
    WNDCLASSA wc{};
    wc.lpfnWndProc = Labelled;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(std::uintptr_t{COLOR_WINDOW + 1});
    wc.lpszClassName = "GdiLabelled";
    ASSERT_NE(RegisterClassA(&wc), 0);
    WNDCLASSA child{};
    child.lpfnWndProc = RedChild;
    // This class has no background brush, so the red can come only from the child's own paint
    // handler.
    child.lpszClassName = "GdiRedChild";
    ASSERT_NE(RegisterClassA(&child), 0);
  }
  void TearDown() override {
    UnregisterClassA("GdiLabelled", nullptr);
    UnregisterClassA("GdiRedChild", nullptr);
  }
};

TEST_F(GdiWindowTest, SystemColoursAndScreenAgreeWithTheWindowManager) {
  for (int i = 0; i <= COLOR_MENUBAR; ++i) {
    // Filled with markers so that a brush that reports nothing cannot match a real colour by
    // chance.
    LOGBRUSH lb{0xdeadbeef, 0xdeadbeef, 0xdeadbeef};
    ASSERT_EQ(GetObjectA(GetSysColorBrush(i), sizeof(lb), &lb), static_cast<int>(sizeof(lb)))
        << "index " << i;
    EXPECT_EQ(lb.lbColor, GetSysColor(i)) << "index " << i;
  }
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), GetSystemMetrics(SM_CYSCREEN));
  ReleaseDC(nullptr, screen);
}

TEST_F(GdiWindowTest, WindowDcsHaveTheClientSize) {
  HWND hwnd = CreateWindowExA(0, "GdiLabelled", "Status", WS_OVERLAPPED, 0, 0, 120, 40, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  HDC dc = GetDC(hwnd);
  ASSERT_NE(dc, nullptr);
  RECT box{}, client{};
  // A fresh window context is clipped to the client area, so its clip box shows the size without
  // drawing anything.
  GetClipBox(dc, &box);
  GetClientRect(hwnd, &client);
  EXPECT_TRUE(gdi_test::EqualRectForTest(box, client)) << gdi_test::Describe(box);
  EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
  DestroyWindow(hwnd);
  // The handle is stale from here on; asking for its context must fail with the error for an
  // invalid window.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetDC(hwnd), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(GdiWindowTest, RenderingPaintsTheWindowAndItsChildren) {
  HWND hwnd = CreateWindowExA(0, "GdiLabelled", "Sent", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 120, 40,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  HWND child = CreateWindowExA(0, "GdiRedChild", "", WS_CHILD | WS_VISIBLE, 80, 10, 20, 20, hwnd,
                               nullptr, nullptr, nullptr);
  ASSERT_TRUE(child);
  // Creating a visible window may already have painted it, so counting starts just before the
  // rendering, which must paint exactly once.
  g_paints = 0;
  std::string path = sandbox_.Path("window.png");
  ASSERT_TRUE(platform::RenderWindowToPng(hwnd, path));
  EXPECT_EQ(g_paints, 1);
  auto png = gdi_test::ReadPngPixels(path);
  RECT client{};
  GetClientRect(hwnd, &client);
  ASSERT_EQ(png.width, client.right);
  ASSERT_EQ(png.height, client.bottom);
  // The child covers 80 to 100 across and 10 to 30 down, so 90, 20 is its middle, while 70, 35
  // lies outside both the child and the title.
  EXPECT_EQ(png.At(90, 20), 0xFF0000u) << "the child";
  EXPECT_EQ(png.At(70, 35), 0xFFFFFFu) << "the class background";
  int dark = 0;
  // The title starts at 2, 2, so this corner of 40 by 16 pixels holds its ink and ends well before
  // the child.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 40; ++x)
      if (png.At(x, y) < 0x404040) ++dark;
  EXPECT_GT(dark, 10) << "the title text";
  DestroyWindow(hwnd);
}

}  // namespace
