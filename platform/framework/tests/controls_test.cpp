/*
 * Drives the control wrapper classes against real child windows of one parent window. Each fixture
 * test creates its controls on that parent, changes them through the wrapper and reads the result
 * back through it. The window classes have to be registered before the parent and the controls are
 * created, which the fixture does. One separate test covers the start-up calls that make Rich Edit
 * available.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/controls/control_base.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/afx_controls.h"
#include "platform/framework/afx_ole_init.h"
#include "platform/testing/sandbox.h"

namespace {

// Counts the drawing requests that reach the button itself. The parent receives WM_DRAWITEM, so a
// count above zero shows that the parent passed the message on to this override.
class CCountingButton : public CButton {
 public:
  int drawn = 0;
  void DrawItem(LPDRAWITEMSTRUCT item) override {
    if (item->CtlType == ODT_BUTTON) ++drawn;
  }
};

class ControlWrappersTest : public platform::testing::SandboxTest {
 protected:
  // Registration comes first because creating a window of an unknown class fails. The parent has
  // to exist before a test runs, since each control is created as its child.
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, "Parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                 nullptr));
  }
  // Left, top, right and bottom, so the controls are 195 wide and 95 high. They may overlap, as no
  // test depends on their position.
  const CRect rect_{5, 5, 200, 100};
  CWnd parent_;
};

// A program's start-up calls: after them a dialog can hold a Rich Edit 2.0 control; both may be
// made again.
TEST(FrameworkStartUp, RichEditAndControlHostingAreReady) {
  platform::testing::ScopedSandbox sandbox;
  // The second round shows that repeating the start-up calls still succeeds and leaves the class
  // registered.
  for (int round = 0; round < 2; ++round) {
    AfxEnableControlContainer();
    EXPECT_EQ(AfxInitRichEdit2(), TRUE) << round;
    WNDCLASSA info{};
    EXPECT_NE(GetClassInfoA(nullptr, "RichEdit20A", &info), FALSE) << round;
  }
}

TEST_F(ControlWrappersTest, ListViewRowsColumnsAndLongTexts) {
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, rect_, &parent_, 10));
  EXPECT_EQ(list.InsertColumn(0, "Name", LVCFMT_LEFT, 80), 0);
  // The last argument ties the column to subitem 1, the one the long text is written to below.
  EXPECT_EQ(list.InsertColumn(1, "Number", LVCFMT_LEFT, 80, 1), 1);
  EXPECT_EQ(list.InsertItem(0, "Anna"), 0);
  EXPECT_EQ(list.InsertItem(1, "Bert"), 1);
  const std::string long_text(1000, 'n');
  EXPECT_TRUE(list.SetItemText(1, 1, long_text.c_str()));
  EXPECT_EQ(list.GetItemText(1, 1), long_text);  // past any first guess of a buffer
  EXPECT_EQ(list.GetItemText(0, 0), "Anna");
  EXPECT_TRUE(list.SetItemData(1, 4711));
  EXPECT_EQ(list.GetItemData(1), 4711u);
  EXPECT_TRUE(list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
  // Starting at -1 means before the first row, so row 0 is searched too. Row 1 is the answer
  // because it alone was selected.
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
  EXPECT_EQ(list.GetSelectedCount(), 1u);
  // Row 0 goes and the selected row moves up to index 0, leaving one row.
  EXPECT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(list.GetItemCount(), 1);
}

TEST_F(ControlWrappersTest, ListsAndCombos) {
  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, rect_, &parent_, 11));
  combo.AddString("SMS");
  combo.AddString("MMS");
  EXPECT_EQ(combo.GetCount(), 2);
  // The search starts before the first entry and matches a prefix, so "MM" finds "MMS" at index 1.
  // It also selects that entry, which the GetCurSel call below relies on.
  EXPECT_EQ(combo.SelectString(-1, "MM"), 1);
  CString text;
  combo.GetLBText(combo.GetCurSel(), text);
  EXPECT_EQ(text, "MMS");
  combo.SetItemData(0, 9);
  EXPECT_EQ(combo.GetItemData(0), 9u);

  CListBox list;
  ASSERT_TRUE(list.Create(WS_VISIBLE, rect_, &parent_, 12));
  list.AddString("one");
  // Inserting at 0 pushes "one" down to index 1. Neither list has a sorting style, so the entries
  // stay where they were put.
  list.InsertString(0, "zero");
  list.GetText(1, text);
  EXPECT_EQ(text, "one");
  EXPECT_EQ(list.FindStringExact(-1, "zero"), 0);
}

TEST_F(ControlWrappersTest, PickerBarsAndRanges) {
  CDateTimeCtrl picker;
  // DTS_SHOWNONE lets the picker hold no date at all. Without it the null date set below would be
  // refused.
  ASSERT_TRUE(picker.Create(WS_VISIBLE | DTS_SHOWNONE, rect_, &parent_, 13));
  EXPECT_TRUE(picker.SetTime(COleDateTime(2026, 12, 17, 10, 30, 0)));
  COleDateTime back;
  EXPECT_EQ(picker.GetTime(back), static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(back.Format("%Y-%m-%d"), "2026-12-17");
  COleDateTime none;
  none.SetStatus(COleDateTime::null);
  EXPECT_TRUE(picker.SetTime(none));
  // The variable still holds the valid date from the first read, so its null status shows that
  // GetTime overwrites it when the picker is empty.
  EXPECT_EQ(picker.GetTime(back), static_cast<DWORD>(GDT_NONE));
  EXPECT_EQ(back.GetStatus(), COleDateTime::null);

  CStatusBarCtrl status;
  ASSERT_TRUE(status.Create(WS_VISIBLE, rect_, &parent_, 14));
  // These are right edges, not widths: part 0 ends at 100, and -1 lets part 1 run to the end of
  // the bar.
  int rights[] = {100, -1};
  EXPECT_TRUE(status.SetParts(2, rights));
  EXPECT_TRUE(status.SetText("Ready", 1, 0));
  EXPECT_EQ(status.GetText(1), "Ready");

  CToolBarCtrl toolbar;
  ASSERT_TRUE(toolbar.Create(WS_VISIBLE, rect_, &parent_, 15));
  // Zeroed entries are plain push buttons without text. TBSTATE_ENABLED has to be set by hand, or
  // the buttons would start out disabled.
  TBBUTTON buttons[2] = {};
  buttons[0].idCommand = 100;
  buttons[0].fsState = TBSTATE_ENABLED;
  buttons[1].idCommand = 101;
  buttons[1].fsState = TBSTATE_ENABLED;
  EXPECT_TRUE(toolbar.AddButtons(2, buttons));
  // Command ids and positions differ: id 101 belongs to the second button, which is index 1.
  EXPECT_EQ(toolbar.CommandToIndex(101), 1u);
  EXPECT_TRUE(toolbar.EnableButton(101, FALSE));
  EXPECT_FALSE(toolbar.IsButtonEnabled(101));

  CSpinButtonCtrl spin;
  ASSERT_TRUE(spin.Create(WS_VISIBLE, rect_, &parent_, 16));
  spin.SetRange32(-5, 500);
  // A position past the range is pulled back to its nearest end, so 600 becomes 500.
  spin.SetPos32(600);
  EXPECT_EQ(spin.GetPos32(), 500);
  CProgressCtrl progress;
  ASSERT_TRUE(progress.Create(WS_VISIBLE, rect_, &parent_, 17));
  progress.SetRange32(0, 10);
  progress.SetPos(4);
  // The offset is added to the current position: 4 + 3 = 7.
  progress.OffsetPos(3);
  EXPECT_EQ(progress.GetPos(), 7);
  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_VISIBLE, rect_, &parent_, 18));
  tabs.InsertItem(0, "General");
  tabs.InsertItem(1, "Account");
  EXPECT_EQ(tabs.GetItemCount(), 2);
}

TEST_F(ControlWrappersTest, RichEditSelectionAndOwnerDrawnButtons) {
  CRichEditCtrl rich;
  ASSERT_TRUE(rich.Create(WS_VISIBLE | ES_MULTILINE, rect_, &parent_, 19));
  rich.SetWindowText("Hello world");
  // The end of the selection is exclusive: "Hello " takes positions 0 to 5 and "world" 6 to 10.
  rich.SetSel(6, 11);
  EXPECT_EQ(rich.GetSelText(), "world");
  rich.ReplaceSel("there");
  EXPECT_EQ(rich.GetWindowText(), "Hello there");

  CCountingButton button;
  ASSERT_TRUE(button.Create("Draw me", WS_VISIBLE | BS_OWNERDRAW, rect_, &parent_, 20));
  // Filled in by hand to stand for a real paint request. The control id is given both here and as
  // the message's first parameter, as the system does it.
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = 20;
  item.hwndItem = button.m_hWnd;
  // The parent hands the drawing back to the button itself.
  EXPECT_EQ(parent_.SendMessage(WM_DRAWITEM, 20, reinterpret_cast<LPARAM>(&item)), TRUE);
  EXPECT_EQ(button.drawn, 1);
}

}  // namespace
