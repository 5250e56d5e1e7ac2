/*
 * Checks how CLabelStatic sizes and paints itself as a heading, with or without a line running to
 * the page's edge. A Page puts one subclassed static control on a bare popup; a test sets the
 * text, invalidates the control and lets PaintSettles paint it. The order matters because the new
 * size is worked out during painting, not in SetText. Sizes and single pixels are then read back
 * from the control.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/krserver/ui/CLabelStatic.h"
#include "platform/controls/static_control.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/window_surface.h"
#include "platform/testing/sandbox.h"
#include "platform/window/window.h"

namespace {

// A page of the given client width with one static control subclassed as a heading.
class Page {
 public:
  explicit Page(int width) {
    // A bare popup: its client area is the whole window.
    page_ = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, width, 120, nullptr,
                            nullptr, nullptr, nullptr);
    HWND control = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 40, 10,
                                   page_, reinterpret_cast<HMENU>(1200), nullptr, nullptr);
    label_.SubclassWindow(control);
  }
  ~Page() {
    // Detached while the control still exists; destroying the page takes its child control with
    // it.
    label_.UnsubclassWindow();
    DestroyWindow(page_);
  }
  CLabelStatic& label() { return label_; }
  HWND hwnd() const { return label_.m_hWnd; }
  SIZE Size() const {
    RECT r{};
    GetClientRect(hwnd(), &r);
    return {r.right, r.bottom};
  }
  // Paints what is pending twice (the first paint may resize the control, which asks for a
  // second); true when the second left nothing to paint.
  bool PaintSettles() const {
    // UpdateWindow paints just when something is pending, so the second call does nothing if the
    // first left the size alone.
    UpdateWindow(hwnd());
    UpdateWindow(hwnd());
    return !GetUpdateRect(hwnd(), nullptr, FALSE);
  }
  COLORREF Pixel(int x, int y) const {
    HDC dc = GetDC(hwnd());
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd(), dc);
    return c;
  }

 private:
  HWND page_ = nullptr;
  CLabelStatic label_;
};

class LabelStaticTest : public platform::testing::SandboxTest {};

TEST_F(LabelStaticTest, LineRunsToThePageEdge) {
  Page page(300);
  page.label().SetText("Account", 1);
  InvalidateRect(page.hwnd(), nullptr, TRUE);
  ASSERT_TRUE(page.PaintSettles()) << "two paints, no third";
  const SIZE size = page.Size();
  // The control starts at 10, so it ends at 282, which is 18 short of the page's edge at 300.
  EXPECT_EQ(size.cx, 272);
  EXPECT_GT(size.cy, 0);
  const int mid = size.cy / 2;
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  // The line reaches 268 but stops before 270, a little inside the control's width of 272. It lies
  // at half height, so the top row is free of it.
  EXPECT_EQ(page.Pixel(268, mid), shadow);
  EXPECT_NE(page.Pixel(270, mid), shadow);
  EXPECT_NE(page.Pixel(100, 0), shadow);
  EXPECT_TRUE(platform::RenderWindowToPng(
      page.hwnd(), platform::testing::ScopedSandbox::ArtefactPath("label_line.png")));
}

TEST_F(LabelStaticTest, NarrowPageGivesNoWidth) {
  Page page(20);
  page.label().SetText("Account", 1);
  InvalidateRect(page.hwnd(), nullptr, TRUE);
  ASSERT_TRUE(page.PaintSettles());
  // Taking the same 28 off a page of 20 would give -8; the width stops at 0 instead.
  EXPECT_EQ(page.Size().cx, 0);
}

TEST_F(LabelStaticTest, WithoutLineFitsTheTextAndANewTextShowsAtTheNextPaint) {
  Page page(300);
  page.label().SetText("Hi", 0);
  InvalidateRect(page.hwnd(), nullptr, TRUE);
  ASSERT_TRUE(page.PaintSettles());
  const SIZE small = page.Size();
  EXPECT_GT(small.cx, 0);
  // 40 is the width the control was created with, so a smaller one shows that it shrank to its
  // text.
  EXPECT_LT(small.cx, 40);

  page.label().SetText("A much longer heading", 0);
  EXPECT_EQ(page.Size().cx, small.cx) << "nothing changes before the paint";
  InvalidateRect(page.hwnd(), nullptr, TRUE);
  ASSERT_TRUE(page.PaintSettles());
  // The text grows from 2 to 21 characters, so three times the width is a cautious bound that
  // holds for a proportional font.
  EXPECT_GT(page.Size().cx, small.cx * 3);

  page.label().SetText("", 0);
  InvalidateRect(page.hwnd(), nullptr, TRUE);
  EXPECT_TRUE(page.PaintSettles()) << "an empty text draws nothing";
}

}  // namespace
