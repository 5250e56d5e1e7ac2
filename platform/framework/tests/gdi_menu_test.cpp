/*
 * Checks the framework's wrappers for menus, drawing objects and image lists by comparing them
 * with the state behind them: menu flags, pixels and handles. The menu test sends a popup through
 * a command target whose handlers decide the look of each item. The drawing tests work in memory
 * and show no window. They also keep the ownership rules of GDI: a bitmap is deselected before it
 * goes, and a detached handle is destroyed by whoever took it.
 */
#include <gtest/gtest.h>

#include "platform/controls/control_types.h"
#include "platform/framework/afx_gdi.h"
#include "platform/framework/afx_image_list.h"
#include "platform/framework/afx_menu.h"
#include "platform/framework/afx_wnd.h"
#include "platform/framework/tests/ui_resource_ids.h"

namespace {

class CMenuTarget : public CCmdTarget {
 public:
  bool saved = false;

 protected:
  void OnOpen() {}
  void OnSave() { saved = true; }
  void OnUpdateSave(CCmdUI* ui) { ui->Enable(FALSE); }
  // One handler serves the whole id range; it marks the item whose id is ID_VIEW_B and clears the
  // other.
  void OnUpdateView(CCmdUI* ui) { ui->SetRadio(ui->m_nID == ID_VIEW_B); }
  void OnUpdateOpen(CCmdUI* ui) { ui->SetText("&Open...\tCtrl+O"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMenuTarget, CCmdTarget)
ON_COMMAND(ID_FILE_OPEN, OnOpen)
ON_COMMAND(ID_FILE_SAVE, OnSave)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, OnUpdateSave)
ON_UPDATE_COMMAND_UI(ID_FILE_OPEN, OnUpdateOpen)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_A, ID_VIEW_B, OnUpdateView)
END_MESSAGE_MAP()

TEST(MenuTest, OpeningAPopupUpdatesEachItem) {
  CMenu bar;
  ASSERT_TRUE(bar.LoadMenu(IDR_TEST_MENU));
  CMenu* popup = bar.GetSubMenu(0);
  ASSERT_NE(popup, nullptr);
  CMenuTarget target;
  // TRUE asks for items without a handler to be disabled, which is what greys ID_NO_HANDLER below.
  AfxUpdateMenuPopup(&target, *popup, TRUE);
  auto state = [&](UINT id) { return popup->GetMenuState(id, MF_BYCOMMAND); };
  EXPECT_EQ(state(ID_FILE_OPEN) & MF_GRAYED, 0u);
  EXPECT_NE(state(ID_FILE_SAVE) & MF_GRAYED, 0u);   // its handler disables it
  EXPECT_NE(state(ID_NO_HANDLER) & MF_GRAYED, 0u);  // nobody handles it: greyed
  EXPECT_EQ(state(ID_VIEW_A) & MF_CHECKED, 0u);
  EXPECT_NE(state(ID_VIEW_B) & MF_CHECKED, 0u);
  EXPECT_EQ(state(ID_VIEW_A) & MF_GRAYED, 0u);  // updated, so not greyed for lack of a command
  CString text;
  popup->GetMenuString(ID_FILE_OPEN, text, MF_BYCOMMAND);
  EXPECT_EQ(text, "&Open...\tCtrl+O");
  CWnd::DeleteTempMap();
}

TEST(GdiTest, DrawingThroughTheWrappers) {
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CClientDC screen(nullptr);  // a colour bitmap takes the screen's format
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 20, 10));
  CBitmap* old = dc.SelectObject(&bitmap);
  ASSERT_NE(old, nullptr);
  dc.FillSolidRect(0, 0, 20, 10, RGB(255, 255, 255));
  dc.FillSolidRect(CRect(2, 2, 5, 5), RGB(255, 0, 0));
  // The right and bottom edges are exclusive, so the red square covers pixels 2 to 4 each way.
  EXPECT_EQ(GetPixel(dc, 3, 3), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 10, 3), RGB(255, 255, 255));
  CBrush blue(RGB(0, 0, 255));
  dc.FrameRect(CRect(10, 0, 20, 10), &blue);
  // The frame is one pixel wide, and column 10 is its left edge.
  EXPECT_EQ(GetPixel(dc, 10, 5), RGB(0, 0, 255));
  CFont font;
  ASSERT_TRUE(font.CreatePointFont(90, "MS Shell Dlg"));
  dc.SelectObject(&font);
  EXPECT_GT(dc.GetTextExtent("Hello").cx, 0);
  dc.SelectObject(old);   // the bitmap leaves the DC before both go
  CWnd::DeleteTempMap();  // the wrappers of the previous objects go; their handles stay
}

TEST(GdiTest, ImageListGrowsAndOwnsItsHandle) {
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 2));
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap strip;
  ASSERT_TRUE(strip.CreateCompatibleBitmap(&dc, 48, 16));
  EXPECT_EQ(images.Add(&strip, RGB(192, 192, 192)), 0);
  // A strip 48 pixels wide gives three images of 16. The list was created for two, so it had to
  // grow by its step of two.
  EXPECT_EQ(images.GetImageCount(), 3);
  EXPECT_TRUE(images.Remove(1));
  EXPECT_EQ(images.GetImageCount(), 2);
  // After Detach the wrapper no longer owns the list, so the test destroys the handle itself.
  HIMAGELIST handle = images.Detach();
  EXPECT_EQ(images.GetSafeHandle(), nullptr);
  EXPECT_TRUE(ImageList_Destroy(handle));
}

}  // namespace
