/*
 * Tests four small control helpers against windows created under one parent in a sandbox. Layout
 * is checked by reading the children's rectangles back, painting by rendering the parent to a
 * picture and sampling pixels, and drag and drop by calling the target directly with a receiver
 * that records its arguments. The window classes are registered before each test, because the
 * tests create their children from them.
 */
#include <gtest/gtest.h>

#include "common/shared/controls/CControlPos.h"
#include "common/shared/controls/CCustomText.h"
#include "common/shared/controls/CDropTarget.h"
#include "common/shared/controls/CRichEditCtrlEx.h"
#include "common/shared/controls/tests/controls_test_util.h"
#include "platform/window/input.h"

using namespace kr_controls_test;

namespace {

class SmallControlsTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override { RegisterControls(); }

  // GetWindowRect answers in screen coordinates; converting them to the parent's makes the result
  // comparable with the rectangles the children were created with.
  CRect ClientRectOf(HWND control) {
    CRect r;
    ::GetWindowRect(control, &r);
    parent_.ScreenToClient(&r);
    return r;
  }
  void ResizeParent(int width, int height) {
    parent_.SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  }

  CWnd parent_;
};

// Registers three children, then resizes the parent in steps and lays out after each one. The
// expected rectangles depend on the growth over the parent's size at the start, not on the step
// before.
TEST_F(SmallControlsTest, ControlPosFollowsTheParentAndNeverBelowItsFirstSize) {
  ASSERT_TRUE(CreateParent(parent_, 400, 300));
  CWnd grow, move, doomed;
  ASSERT_TRUE(
      grow.CreateEx(0, WC_STATICA, "", WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 60), &parent_, 1));
  ASSERT_TRUE(move.CreateEx(0, WC_STATICA, "", WS_CHILD | WS_VISIBLE, CRect(300, 250, 380, 280),
                            &parent_, 2));
  ASSERT_TRUE(
      doomed.CreateEx(0, WC_STATICA, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 5, 5), &parent_, 3));

  CControlPos pos;
  EXPECT_FALSE(pos.AddControlById(1, CP_RESIZE_HORIZONTAL));  // no parent yet
  EXPECT_EQ(pos.GetControlCount(), 0u);
  pos.AttachParent(&parent_);
  ASSERT_TRUE(pos.AddControlById(1, CP_RESIZE_HORIZONTAL | CP_RESIZE_VERTICAL));
  ASSERT_TRUE(pos.AddControlWnd(&doomed, CP_MOVE_HORIZONTAL));
  ASSERT_TRUE(pos.AddControlById(2, CP_MOVE_HORIZONTAL | CP_MOVE_VERTICAL));
  EXPECT_FALSE(pos.AddControlById(99, 0));  // no such item

  struct Step {
    int width, height;
    CRect grow, move;
  };
  // From 400x300, the first step adds 100 and 50: the growing child's right edge goes from 110 to
  // 210 and its bottom from 60 to 110, while the moving child shifts from 300, 250 to 400, 300.
  // The last step adds 50 in width only, so vertical positions stay as created.
  const Step steps[] = {
      {500, 350, CRect(10, 10, 210, 110), CRect(400, 300, 480, 330)},
      {350, 250, CRect(10, 10, 110, 60), CRect(300, 250, 380, 280)},  // not below the start
      {450, 300, CRect(10, 10, 160, 60), CRect(350, 250, 430, 280)},
  };
  bool first = true;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    if (first) {
      doomed.DestroyWindow();  // gone before the layout: skipped and forgotten
      first = false;
    }
    ResizeParent(s.width, s.height);
    // The layout is asked for explicitly, and only after the resize, since it works from the
    // parent's current size.
    pos.RepositionControls();
    EXPECT_EQ(ClientRectOf(grow.m_hWnd), s.grow);
    EXPECT_EQ(ClientRectOf(move.m_hWnd), s.move);
  }
  // Three children were registered; the destroyed one was dropped during the layout, which leaves
  // two.
  EXPECT_EQ(pos.GetControlCount(), 2u);
  pos.RemoveAllControls();
  EXPECT_EQ(pos.GetControlCount(), 0u);
}

TEST_F(SmallControlsTest, CustomTextDrawsItsCaptionAndRuleOnlyWithACaption) {
  ASSERT_TRUE(CreateParent(parent_, 300, 60));
  CCustomText caption;
  ASSERT_TRUE(caption.Create("", WS_VISIBLE, CRect(10, 10, 100, 30), &parent_, 5));
  // The rule is drawn in this system colour, so finding or missing it at a pixel tells whether the
  // rule is there.
  const Rgb shadow = FromColorref(::GetSysColor(COLOR_BTNSHADOW));

  auto empty = Render(parent_.m_hWnd, "custom_text_empty.png");
  ASSERT_TRUE(empty);
  // Every row of the control's first 20 is sampled, but only each seventh column: a horizontal
  // rule of seven pixels or more cannot slip between the samples.
  for (int x = 0; x < 300; x += 7)
    for (int y = 10; y < 30; ++y) ASSERT_NE(PixelAt(*empty, x, y), shadow) << x << "," << y;

  caption.SetText("Picture size");
  caption.Invalidate();
  Render(parent_.m_hWnd, "custom_text.png");  // the first paint sizes the control
  auto drawn = Render(parent_.m_hWnd, "custom_text.png");
  ASSERT_TRUE(drawn);

  CClientDC dc(&caption);
  // The text must be measured in the control's own font, or the extent would not match what was
  // painted and the pixel positions below would be off.
  dc.SelectObject(reinterpret_cast<HGDIOBJ>(caption.SendMessage(WM_GETFONT)));
  const CSize extent = dc.GetTextExtent("Picture size");
  CRect r = ClientRectOf(caption.m_hWnd);
  EXPECT_EQ(r.Width(), 300 - 28);
  EXPECT_EQ(r.Height(), extent.cy);
  // The rule runs at half the text height, and the control's top is at 10.
  const int y = 10 + extent.cy / 2;
  // The next four checks pin the rule's ends. It has begun by 5 pixels after the text but not at
  // 3, and its last pixel is at x 278, with 279 already clear. The control's right edge is at 10 +
  // 272 = 282, so a small gap remains there too.
  EXPECT_EQ(PixelAt(*drawn, 10 + extent.cx + 5, y), shadow);
  EXPECT_EQ(PixelAt(*drawn, 10 + 300 - 32, y), shadow);
  EXPECT_NE(PixelAt(*drawn, 10 + extent.cx + 3, y), shadow);
  EXPECT_NE(PixelAt(*drawn, 10 + 300 - 31, y), shadow);
  // Beside the caption and off the rule, the control shows what a plain label of the same
  // parent shows behind its text.
  CStatic label;
  ASSERT_TRUE(label.Create("", WS_VISIBLE, CRect(10, 40, 290, 56), &parent_, 6));
  auto both = Render(parent_.m_hWnd, "custom_text_beside_label.png");
  ASSERT_TRUE(both);
  EXPECT_EQ(PixelAt(*both, 200, 11), PixelAt(*both, 200, 48));
}

TEST_F(SmallControlsTest, RichEditExDropsBordersInsetsItsRectangleAndAsksForResizes) {
  ASSERT_TRUE(CreateParent(parent_, 300, 100));
  // Created with borders on purpose, so that subclassing has something to remove.
  HWND raw = ::CreateWindowExA(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE, RICHEDIT_CLASSA, "",
                               WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 40, parent_.m_hWnd,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_NE(raw, nullptr);
  // The same control without borders: its formatting rectangle is what the subclassed one
  // starts from before pulling it in.
  HWND plain = ::CreateWindowExA(0, RICHEDIT_CLASSA, "", WS_CHILD, 10, 60, 200, 40, parent_.m_hWnd,
                                 nullptr, nullptr, nullptr);
  RECT before{};
  ::SendMessageA(plain, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&before));

  CRichEditCtrlEx field;
  ASSERT_TRUE(field.SubclassWindow(raw));
  EXPECT_EQ(field.GetStyle() & WS_BORDER, 0u);
  EXPECT_EQ(field.GetExStyle() & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE | WS_EX_WINDOWEDGE), 0u);
  RECT after{};
  field.SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&after));
  // Each side is pulled in by 2, which makes the formatting rectangle 4 narrower and 4 lower than
  // the plain control's.
  EXPECT_EQ(after.left, before.left + 2);
  EXPECT_EQ(after.top, before.top + 2);
  EXPECT_EQ(after.right, before.right - 2);
  EXPECT_EQ(after.bottom, before.bottom - 2);
  // A rich edit sends its resize request to the parent only while this bit is in its event mask.
  EXPECT_NE(field.GetEventMask() & ENM_REQUESTRESIZE, 0u);
  EXPECT_GT(field.GetLineHeight(), 0);

  auto picture = Render(parent_.m_hWnd, "rich_edit_ex.png");
  ASSERT_TRUE(picture);
  const Rgb shadow = FromColorref(::GetSysColor(COLOR_BTNSHADOW));
  // The control covers 10, 10 to 209, 49, so these are its opposite corner pixels. One pixel
  // further in the colour is gone: a one-pixel frame is painted although the border styles were
  // removed.
  EXPECT_EQ(PixelAt(*picture, 10, 10), shadow);
  EXPECT_EQ(PixelAt(*picture, 209, 49), shadow);
  EXPECT_NE(PixelAt(*picture, 11, 11), shadow);
}

// Answers each callback from a field the test can change and keeps the arguments of the last call.
// Enter and over start with different answers, so a mix-up between the two would show.
struct RecordingForm : IDropReceiver {
  int calls = 0;
  DROPEFFECT enter = DROPEFFECT_NONE, over = DROPEFFECT_COPY;
  BOOL drop = TRUE;
  CWnd* last_wnd = nullptr;
  CPoint last_point;
  DWORD last_keys = 0;
  DROPEFFECT last_effect = 0;
  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject*, DWORD keys, CPoint p) override {
    ++calls, last_wnd = wnd, last_keys = keys, last_point = p;
    return enter;
  }
  DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject*, DWORD keys, CPoint p) override {
    ++calls, last_wnd = wnd, last_keys = keys, last_point = p;
    return over;
  }
  BOOL OnDrop(CWnd* wnd, COleDataObject*, DROPEFFECT effect, CPoint p) override {
    ++calls, last_wnd = wnd, last_effect = effect, last_point = p;
    return drop;
  }
};

TEST_F(SmallControlsTest, DropTargetAnswersWhatTheFormAnswersAndLeaveCallsNothing) {
  ASSERT_TRUE(CreateParent(parent_, 100, 100));
  CDropTarget target;
  COleDataObject data;
  // Without a form every drag is refused.
  EXPECT_EQ(target.OnDragEnter(&parent_, &data, 0, CPoint(1, 1)), DROPEFFECT_NONE);
  EXPECT_EQ(target.OnDragOver(&parent_, &data, 0, CPoint(1, 1)), DROPEFFECT_NONE);
  EXPECT_FALSE(target.OnDrop(&parent_, &data, DROPEFFECT_COPY, CPoint(1, 1)));

  RecordingForm form;
  target.SetForm(&form);
  // This answer is the same as without a form, so the recorded keys and point are what prove that
  // the call was passed on.
  EXPECT_EQ(target.OnDragEnter(&parent_, &data, MK_LBUTTON, CPoint(3, 4)), DROPEFFECT_NONE);
  EXPECT_EQ(form.last_keys, static_cast<DWORD>(MK_LBUTTON));
  EXPECT_EQ(form.last_point, CPoint(3, 4));
  EXPECT_EQ(target.OnDragOver(&parent_, &data, MK_LBUTTON, CPoint(5, 6)), DROPEFFECT_COPY);
  // Only the form's answer changes between two identical calls, which shows that the target asks
  // again each time and does not reuse the earlier effect.
  form.over = DROPEFFECT_NONE;
  EXPECT_EQ(target.OnDragOver(&parent_, &data, MK_LBUTTON, CPoint(5, 6)), DROPEFFECT_NONE);
  EXPECT_TRUE(target.OnDrop(&parent_, &data, DROPEFFECT_COPY, CPoint(7, 8)));
  EXPECT_EQ(form.last_effect, static_cast<DROPEFFECT>(DROPEFFECT_COPY));
  form.drop = FALSE;
  EXPECT_FALSE(target.OnDrop(&parent_, &data, DROPEFFECT_COPY, CPoint(7, 8)));
  EXPECT_EQ(form.last_wnd, &parent_);
  // All three recording callbacks raise this count, so an unchanged value means that leaving
  // reached none of them.
  const int before = form.calls;
  target.OnDragLeave(&parent_);
  EXPECT_EQ(form.calls, before);
}

}  // namespace
