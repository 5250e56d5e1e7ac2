/*
 * Checks the STATIC control by what a program can see of it: the notifications its parent gets,
 * which window a point hits, and the pixels left after painting. Each test creates children of the
 * fixture's parent_, acts on them by message or simulated input, then reads the parent's log, a
 * device context or a rendered image. Where a test depends on the parent's reply to a colour or
 * erase message, it installs a handler in ParentLog first, since painting asks the parent before
 * it draws.
 */
#include <gtest/gtest.h>

#include "platform/controls/control_types.h"
#include "platform/controls/tests/control_test_util.h"
#include "platform/gdi/window_surface.h"

namespace {

using controls_test::ControlTest;

class StaticTest : public ControlTest {};

TEST_F(StaticTest, ClicksNotifyOnlyWithNotifyStyle) {
  // The last argument is the control id, which the log prints after "command": a notification from
  // quiet would read "command 1 ...", so its absence below shows that it stayed silent.
  HWND quiet = Child(WC_STATICA, "Quiet", SS_LEFT, 10, 10, 80, 16, 1);
  HWND loud = Child(WC_STATICA, "Loud", SS_LEFT | SS_NOTIFY, 10, 40, 80, 16, 2);
  SendMessageA(quiet, WM_LBUTTONDOWN, 0, 0);
  SendMessageA(loud, WM_LBUTTONDOWN, 0, 0);
  // STN_CLICKED is 0 and STN_DBLCLK is 1, so the two messages to loud log "command 2 0" and then
  // "command 2 1".
  SendMessageA(loud, WM_LBUTTONDBLCLK, 0, 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"command 2 0", "command 2 1"}));
  EXPECT_EQ(SendMessageA(quiet, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST_F(StaticTest, OnlyANotifyingStaticTakesThePointer) {
  HWND quiet = Child(WC_STATICA, "Quiet", SS_LEFT, 10, 10, 80, 16, 1);
  HWND loud = Child(WC_STATICA, "Loud", SS_LEFT | SS_NOTIFY, 10, 40, 80, 16, 2);
  // A button under a quiet label keeps its clicks.
  HWND below = Child(WC_BUTTONA, "OK", BS_PUSHBUTTON, 60, 5, 75, 26, 3);
  // The button has to lie below the label in z order, or hitting it would prove nothing about the
  // label letting the pointer through. The flags make the zero position and size count for
  // nothing.
  SetWindowPos(below, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // The label covers x 10 to 90 and the button starts at x 60. The label's centre is at x 50,
  // where only the parent lies behind it; 70 into the label is x 80, over the button.
  EXPECT_EQ(WindowFromPoint(Centre(quiet)), parent_);
  EXPECT_EQ(WindowFromPoint(At(quiet, 70, 8)), below);
  EXPECT_EQ(WindowFromPoint(Centre(loud)), loud);
  // Called to drop what has been logged so far, so that the comparison below sees the two clicks
  // alone.
  Log();
  // These clicks go in as input at a screen point, so hit testing chooses the receiver; a message
  // sent to a handle, as in the test above, would bypass it.
  platform::input::Click(platform::input::Button::kLeft, At(quiet, 70, 8));
  platform::input::Click(platform::input::Button::kLeft, Centre(loud));
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"command 3 0", "command 2 0"}));
}

TEST_F(StaticTest, ImagesAreSwappedAndTheOldOneAnswered) {
  HWND icon = Child(WC_STATICA, "", SS_ICON, 10, 10, 32, 32, 1);
  // An arbitrary handle value: the test only compares what the control hands back with it.
  HICON first = reinterpret_cast<HICON>(static_cast<intptr_t>(0x1234));
  EXPECT_EQ(SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(first), 0), 0);
  EXPECT_EQ(SendMessageA(icon, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(first));
  // Setting a null image answers the handle stored by STM_SETICON, so both messages must work on
  // the same image slot.
  EXPECT_EQ(SendMessageA(icon, STM_SETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(first));
}

// The parent answers NULL_BRUSH: the text is drawn over whatever is behind it.
TEST_F(StaticTest, ANullBrushAnswerPaintsNothingBehindTheText) {
  HWND label = Child(WC_STATICA, "On red", SS_LEFT, 0, 0, 120, 20, 1);
  controls_test::ParentLog::Get().handler = [](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg != WM_CTLCOLORSTATIC) return 0;
    // Without TRANSPARENT, the text output would fill its own character cells with the background
    // colour, whatever brush is returned.
    SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
    return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
  };
  HDC dc = GetDC(label);
  RECT all{0, 0, 120, 20};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  DeleteObject(red);
  ReleaseDC(label, dc);
  SendMessageA(label, WM_PAINT, 0, 0);
  dc = GetDC(label);
  // The point is near the bottom right corner of the 120 by 20 label, clear of the short text, so
  // only a background fill could have changed it.
  EXPECT_EQ(GetPixel(dc, 110, 18), RGB(255, 0, 0)) << "behind the text stays as it was";
  ReleaseDC(label, dc);
}

// A label whose parent answers NULL_BRUSH stands on the parent's own background, as on a screen:
// the parts it leaves unpainted show what the parent painted there.
TEST_F(StaticTest, ALabelThatPaintsNoBackgroundShowsItsParentsPixels) {
  controls_test::ParentLog::Get().handler = [this](HWND hwnd, UINT msg, WPARAM w,
                                                   LPARAM) -> LRESULT {
    if (msg == WM_CTLCOLORSTATIC) {
      SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    // Only the parent's own erase is answered here. Returning 1 tells the system that the
    // background is done.
    if (msg == WM_ERASEBKGND && hwnd == parent_) {
      RECT all{};
      GetClientRect(hwnd, &all);
      HBRUSH blue = CreateSolidBrush(RGB(160, 200, 255));
      FillRect(reinterpret_cast<HDC>(w), &all, blue);
      DeleteObject(blue);
      return 1;
    }
    return 0;
  };
  MoveWindow(parent_, 100, 100, 200, 60, FALSE);
  Child(WC_STATICA, "On the parent's blue", SS_LEFT, 10, 10, 160, 20, 1);
  const std::string path = controls_test::ArtefactPath("transparent_label");
  ASSERT_TRUE(platform::RenderWindowToPng(parent_, path));
  platform::WindowImage image;
  ASSERT_TRUE(platform::RenderWindowImage(parent_, &image));
  // Pixels are stored row by row: in an image 200 wide, (5, 5) is element 5 * 200 + 5 = 1005.
  auto at = [&](int x, int y) { return image.pixels[static_cast<size_t>(y) * image.width + x]; };
  // Image pixels read as 0xRRGGBB, so RGB(160, 200, 255) is A0 C8 FF; a COLORREF holds the same
  // colour the other way round, as 0xFFC8A0.
  EXPECT_EQ(at(5, 5), 0xA0C8FFu) << "the parent's background";
  EXPECT_EQ(at(10 + 158, 10 + 18), 0xA0C8FFu) << "the label's unpainted corner shows the parent";
  EXPECT_EQ(at(10 + 1, 10 + 1), 0xA0C8FFu);
}

TEST_F(StaticTest, PictureOfStaticKinds) {
  MoveWindow(parent_, 100, 100, 360, 220, FALSE);
  Child(WC_STATICA, "Left text that wraps onto a second line here", SS_LEFT, 8, 8, 160, 32, 1);
  Child(WC_STATICA, "Centred", SS_CENTER | WS_BORDER, 176, 8, 80, 16, 2);
  Child(WC_STATICA, "Right", SS_RIGHT, 264, 8, 80, 16, 3);
  Child(WC_STATICA, "Simple && no wrap: one long line", SS_SIMPLE, 8, 48, 200, 16, 4);
  // SS_NOPREFIX keeps the single ampersand as text; without it, an ampersand marks the next
  // character as a mnemonic, and a literal one is written "&&" as in the label above.
  Child(WC_STATICA, "50 & 50", SS_LEFT | SS_NOPREFIX, 216, 48, 120, 16, 5);
  HWND grey = Child(WC_STATICA, "&Disabled label", SS_LEFT, 8, 72, 160, 16, 6);
  EnableWindow(grey, FALSE);
  Child(WC_STATICA, "", SS_ETCHEDHORZ, 8, 96, 336, 2, 7);
  Child(WC_STATICA, "", SS_ETCHEDFRAME, 8, 108, 100, 40, 8);
  Child(WC_STATICA, "", SS_BLACKFRAME, 116, 108, 40, 40, 9);
  Child(WC_STATICA, "", SS_GRAYRECT, 164, 108, 40, 40, 10);
  Child(WC_STATICA, "Sunken", SS_LEFT | SS_SUNKEN, 212, 108, 80, 20, 11);
  Child(WC_STATICA, "", SS_ETCHEDVERT, 300, 108, 2, 40, 12);
  const std::string path = controls_test::ArtefactPath("statics");
  ASSERT_TRUE(platform::RenderWindowToPng(parent_, path));
  // The rectangle is the first label's, 8 + 160 = 168 by 8 + 32 = 40. The other kinds are only
  // drawn into the picture, with no check of their own.
  EXPECT_GT(controls_test::ReadPng(path).Dark(8, 8, 168, 40), 40) << "the wrapped text is drawn";
}

}  // namespace
