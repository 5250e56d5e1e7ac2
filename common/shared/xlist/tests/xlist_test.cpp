#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "common/shared/branding/CBranding.h"
#include "common/shared/xlist/XListCtrl.h"
#include "common/shared/xlist/tests/xlist_test_util.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_view.h"
#include "platform/framework/afx_ddx.h"
#include "platform/framework/afx_dialog.h"
#include "platform/gdi/picture.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/solid_image_list.h"
#include "platform/testing/ui_driver.h"

namespace {

using platform::testing::ScopedSandbox;
using platform::testing::UiWindow;
using xlist_test::CellRect;
using xlist_test::ClickCell;

constexpr int kHost = 300;
constexpr int kList = 301;

// A modeless dialog holding one list; it records the check-box messages it receives.
class Host : public CDialog {
 public:
  Host() : CDialog(kHost, nullptr) {}
  std::vector<std::pair<WPARAM, LPARAM>> checkbox_messages;
  CXListCtrl list;

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kList, list); }
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == XListCheckboxClickedMessage()) checkbox_messages.emplace_back(wparam, lparam);
    return CDialog::WindowProc(message, wparam, lparam);
  }
};

class XListTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.3.6");
    ASSERT_TRUE(host_.Create(kHost, nullptr));
    host_.ShowWindow(SW_SHOW);
  }
  void TearDown() override { host_.DestroyWindow(); }
  void Columns(int n) {
    for (int i = 0; i < n; ++i)
      host_.list.InsertColumn(i, ("Col " + std::to_string(i)).c_str(), LVCFMT_LEFT, 100);
  }
  UiWindow W() { return UiWindow(host_.m_hWnd); }
  platform::Picture Render(const std::string& name) {
    const std::string path = ScopedSandbox::ArtefactPath(name);
    EXPECT_TRUE(W().Render(path));
    auto picture = platform::Picture::LoadFile(path);
    return picture ? *picture : platform::Picture();
  }
  // Dark pixels (text) in the list's area below its header, in the rendered picture.
  static int DarkPixels(const platform::Picture& p, RECT area) {
    int dark = 0;
    for (int y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, p.height()); ++y)
      for (int x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, p.width()); ++x) {
        const BYTE* px = p.rgba().data() + (static_cast<size_t>(y) * p.width() + x) * 4;
        dark += px[0] < 100 && px[1] < 100 && px[2] < 100;
      }
    return dark;
  }

  Host host_;
};

TEST_F(XListTest, OperationsOutOfRangeAreRefused) {
  EXPECT_EQ(host_.list.InsertItem(0, "no columns", 0), -1) << "a row needs column 0's record";
  Columns(2);
  EXPECT_EQ(host_.list.InsertItem(-1, "negative", 0), -1);
  ASSERT_EQ(host_.list.InsertItem(0, "Ann", -1), 0);
  struct Case {
    const char* what;
    int got, expected;
  };
  CXListCtrl& l = host_.list;
  const std::vector<Case> cases = {
      {"SetItemText row", l.SetItemText(1, 0, "x"), 0},
      {"SetItemText column", l.SetItemText(0, 2, "x"), 0},
      {"SetItemImage", l.SetItemImage(0, -1, 1), 0},
      {"SetCheckbox row", l.SetCheckbox(-1, 0, 1), 0},
      {"SetCheckbox column", l.SetCheckbox(0, 5, 1), 0},
      {"GetCheckbox", l.GetCheckbox(3, 0), -1},
      {"GetCheckbox no box", l.GetCheckbox(0, 1), -1},
      {"SetBold", l.SetBold(0, 2, TRUE), 0},
      {"SetItemData", l.SetItemData(1, 7), 0},
      {"GetItemData", static_cast<int>(l.GetItemData(1)), 0},
      {"GetHeaderCheckedState", l.GetHeaderCheckedState(2), -1},
      {"SetHeaderCheckedState", l.SetHeaderCheckedState(-1, 1), 0},
      {"CountCheckedItems", l.CountCheckedItems(2), 0},
      {"in range", l.SetItemData(0, 0x50001), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(l.GetItemData(0), 0x50001u);
  EXPECT_EQ(l.GetColumns(), 2);
}

TEST_F(XListTest, ColumnAddedAfterTheRowsIsNotReachedThroughThem) {
  Columns(1);
  ASSERT_EQ(host_.list.InsertItem(0, "Ann", -1), 0);
  host_.list.InsertColumn(1, "Later", LVCFMT_LEFT, 100);
  host_.list.InsertColumn(2, "Later still", LVCFMT_LEFT, 100);
  EXPECT_EQ(host_.list.GetColumns(), 3);
  // The row's records were sized for one column.
  EXPECT_FALSE(host_.list.SetCheckbox(0, 2, 1));
  EXPECT_FALSE(host_.list.SetBold(0, 1, TRUE));
  EXPECT_FALSE(host_.list.SetItemText(0, 2, "x"));
  ClickCell(W(), kList, 0, 2);      // a click there finds no record
  Render("xlist_late_column.png");  // and the drawing reads none (AddressSanitizer watches)
  EXPECT_TRUE(host_.checkbox_messages.empty());
}

TEST_F(XListTest, CheckBoxClicksFlipAndTellTheParent) {
  Columns(3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(host_.list.InsertItem(i, ("Row " + std::to_string(i)).c_str(), -1), i);
    host_.list.SetItemText(i, 1, "Type");
    host_.list.SetCheckbox(i, 1, 0);
  }
  host_.list.SetEnabled(1, FALSE);
  ClickCell(W(), kList, 0, 1);
  ClickCell(W(), kList, 1, 1);  // disabled: nothing
  ClickCell(W(), kList, 2, 0);  // no check box in column 0
  EXPECT_EQ(host_.list.GetCheckbox(0, 1), 1);
  EXPECT_EQ(host_.list.GetCheckbox(1, 1), 0);
  EXPECT_EQ(host_.list.GetCheckbox(2, 1), 0);
  EXPECT_EQ(host_.checkbox_messages, (std::vector<std::pair<WPARAM, LPARAM>>{{0, 1}}));
  EXPECT_EQ(host_.list.CountCheckedItems(1), 1);

  // -1 takes the box away: the cell is text again and clicks pass through.
  EXPECT_TRUE(host_.list.SetCheckbox(0, 1, -1));
  EXPECT_EQ(host_.list.GetCheckbox(0, 1), -1);
  ClickCell(W(), kList, 0, 1);
  EXPECT_EQ(host_.list.GetCheckbox(0, 1), -1);
  EXPECT_EQ(host_.checkbox_messages.size(), 1u);
  host_.list.SetCheckbox(2, 1, 1);
  host_.list.SetBold(2, 0, TRUE);
  Render("xlist_checks.png");
}

TEST_F(XListTest, HeaderCheckImageFlipsTheColumn) {
  Columns(2);
  for (int i = 0; i < 3; ++i) {
    host_.list.InsertItem(i, "Row", -1);
    if (i != 1) host_.list.SetCheckbox(i, 1, 0);  // row 1 has no box
  }
  ASSERT_TRUE(host_.list.SetHeaderCheckedState(1, 1));
  auto column_click = [&](int column) {
    NMLISTVIEW note{};
    note.hdr.hwndFrom = host_.list.m_hWnd;
    note.hdr.idFrom = kList;
    note.hdr.code = LVN_COLUMNCLICK;
    note.iItem = -1;
    note.iSubItem = column;
    host_.SendMessage(WM_NOTIFY, kList, reinterpret_cast<LPARAM>(&note));
  };
  column_click(1);
  EXPECT_EQ(host_.list.GetHeaderCheckedState(1), 2);
  EXPECT_EQ(host_.list.GetCheckbox(0, 1), 1);
  EXPECT_EQ(host_.list.GetCheckbox(1, 1), -1);
  EXPECT_EQ(host_.list.GetCheckbox(2, 1), 1);
  column_click(1);
  EXPECT_EQ(host_.list.GetHeaderCheckedState(1), 1);
  EXPECT_EQ(host_.list.CountCheckedItems(1), 0);
  column_click(0);  // no check image: nothing
  EXPECT_EQ(host_.list.GetHeaderCheckedState(0), 0);
  // A single check follows into the header: all rows with a box checked -> 2.
  host_.list.SetCheckbox(0, 1, 1);
  EXPECT_EQ(host_.list.GetHeaderCheckedState(1), 1) << "row 1 counts as unchecked";
}

TEST_F(XListTest, DeletedRowsTakeTheirRecords) {
  Columns(3);
  for (int i = 0; i < 5; ++i) host_.list.InsertItem(i, "Row", -1);
  EXPECT_TRUE(host_.list.DeleteItem(2));
  EXPECT_EQ(host_.list.GetItemCount(), 4);
  EXPECT_TRUE(host_.list.DeleteAllItems());
  for (int i = 0; i < 3; ++i) host_.list.InsertItem(i, "Row", -1);
  // The rest go with the window; LeakSanitizer checks that nothing stays.
}

TEST_F(XListTest, EmptyListShowsItsTextUntilARowComes) {
  Columns(2);
  EXPECT_EQ(host_.list.GetEmptyText(), "There are no items to show in this view");
  RECT list_in_host;
  GetWindowRect(host_.list.m_hWnd, &list_in_host);
  MapWindowPoints(nullptr, host_.m_hWnd, reinterpret_cast<POINT*>(&list_in_host), 2);
  RECT client, header_item{};
  GetClientRect(host_.m_hWnd, &client);
  host_.list.GetHeaderCtrl()->SendMessage(HDM_GETITEMRECT, 0,
                                          reinterpret_cast<LPARAM>(&header_item));
  const platform::Picture empty_picture = Render("xlist_empty.png");
  // The picture adds the frame: equal borders left, right and below, the caption above.
  const int border = (empty_picture.width() - client.right) / 2;
  const int dx = border, dy = empty_picture.height() - client.bottom - border;
  // The band 10 pixels below the header where the text stands, in picture coordinates.
  const int text_top = list_in_host.top + dy + header_item.bottom + 10;
  const RECT band{list_in_host.left + dx + 2, text_top, list_in_host.right + dx - 2, text_top + 16};
  const int empty = DarkPixels(empty_picture, band);
  EXPECT_GT(empty, 20);
  host_.list.InsertItem(0, "", -1);  // a row with no text at all
  EXPECT_EQ(DarkPixels(Render("xlist_one_row.png"), band), 0);
}

// A row's picture stands at the start of its cell and the name follows a few pixels after it,
// as in a plain report row; the list draws no second picture of its own.
TEST_F(XListTest, RowPictureIsFollowedCloselyByItsText) {
  Columns(2);
  HIMAGELIST images = platform::testing::SolidImageList(16, RGB(0, 0, 255));
  host_.list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  ASSERT_EQ(host_.list.InsertItem(0, "Name", 0), 0);
  RECT list_in_host;
  GetWindowRect(host_.list.m_hWnd, &list_in_host);
  MapWindowPoints(nullptr, host_.m_hWnd, reinterpret_cast<POINT*>(&list_in_host), 2);
  RECT client;
  GetClientRect(host_.m_hWnd, &client);
  const RECT cell = CellRect(host_.list.m_hWnd, 0, 0);
  const platform::Picture picture = Render("xlist_row_picture.png");
  const int border = (picture.width() - client.right) / 2;
  const int dx = border, dy = picture.height() - client.bottom - border;
  // The list's own client origin in the picture (its client edge is two pixels wide).
  RECT list_client{};
  GetClientRect(host_.list.m_hWnd, &list_client);
  POINT origin{0, 0};
  MapWindowPoints(host_.list.m_hWnd, host_.m_hWnd, &origin, 1);
  const int x0 = origin.x + dx, y0 = origin.y + dy;
  auto pixel = [&](int x, int y) {
    const BYTE* px = picture.rgba().data() + (static_cast<size_t>(y) * picture.width() + x) * 4;
    return RGB(px[0], px[1], px[2]);
  };
  // The picture's columns along the row's middle; the text's leftmost dark pixel anywhere in it.
  std::vector<int> blue;
  int text_left = INT_MAX;
  for (int x = cell.left; x < cell.right; ++x) {
    if (pixel(x0 + x, y0 + (cell.top + cell.bottom) / 2) == RGB(0, 0, 255)) blue.push_back(x);
    for (int y = cell.top; y < cell.bottom; ++y) {
      const COLORREF c = pixel(x0 + x, y0 + y);
      if (GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100)
        text_left = std::min(text_left, x);
    }
  }
  ASSERT_EQ(blue.size(), 16u) << "one picture, 16 pixels wide";
  EXPECT_LE(blue.front(), 8) << "the picture starts the cell";
  ASSERT_NE(text_left, INT_MAX) << "the name is drawn";
  const int gap = text_left - blue.back() - 1;
  EXPECT_GE(gap, 2);
  EXPECT_LE(gap, 7) << "the name follows a few pixels after the picture";
  ImageList_Destroy(images);
}

}  // namespace
