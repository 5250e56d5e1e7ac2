// Rows and sub-item texts inserted into a real list view, rendered to PNG.
#include "legacy/qbase/CommonControls/QListView.h"

#include <gtest/gtest.h>

#include <string>

#include "legacy/qbase/Exception/QException.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/list_view.h"
#include "platform/gdi/window_link.h"
#include "platform/gdi/window_surface.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// Asks the control itself rather than the wrapper, so the checks don't depend on the code under
// test. The buffer holds 63 characters and the terminator; a longer text would come back cut.
std::string CellText(HWND list, int item, int sub_item) {
  char text[64] = "";
  LVITEMA cell{};
  cell.iSubItem = sub_item;
  cell.pszText = text;
  cell.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell));
  return text;
}

TEST(QListView, RowsAndSubItemTexts) {
  platform::testing::ScopedSandbox sandbox;
  platform::ConnectWindowSurfaces();
  // Registers the list-view class, without which the window creation below fails.
  InitCommonControls();
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_POPUP | WS_VISIBLE | LVS_REPORT, 0, 0, 240,
                              80, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  for (const char* title : {"Name", "Number"}) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 110;
    column.pszText = const_cast<LPSTR>(title);
    // Position 9 lies past the last column, so each title is appended: Name becomes column 0,
    // Number column 1.
    SendMessageA(list, LVM_INSERTCOLUMNA, 9, reinterpret_cast<LPARAM>(&column));
  }
  QListView view(list);
  EXPECT_EQ(view.InsertItem(0, 0, "Anna", 7, -1, -1), 0);
  EXPECT_EQ(view.InsertItem(1, 0, "Bertil", 8, -1, -1), 1);
  // The expected 1 means success here; it only happens to equal the row number.
  EXPECT_EQ(view.InsertItem(1, 1, "+46701234567", 0, -1, -1), 1);
  EXPECT_EQ(CellText(list, 1, 1), "+46701234567");
  EXPECT_EQ(CellText(list, 1, 0), "Bertil");
  try {
    // Only rows 0 and 1 exist, so the control refuses row 5 and the wrapper throws.
    view.InsertItem(5, 1, "nobody", 0, -1, -1);
    FAIL() << "no exception";
  } catch (const QWinException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 7505);
  }
  // The window must still exist while it is drawn.
  EXPECT_TRUE(platform::RenderWindowToPng(
      list, platform::testing::ScopedSandbox::ArtefactPath("qlistview-rows.png")));
  DestroyWindow(list);
}

}  // namespace
