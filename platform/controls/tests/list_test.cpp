/*
 * Tests list boxes and combo boxes through messages and injected input: order, searching,
 * selection, scrolling, owner drawing and notifications. Tests fill a control with Add, aim clicks
 * with RowPoint and read rows back with ItemText, whose message arguments let it serve combo boxes
 * too. Injected input takes effect when Pump runs, and Log() returns the parent's notifications
 * and empties the list, so each comparison covers what came since the last one. The last test
 * writes pictures of the controls in several states.
 */
#include <gtest/gtest.h>

#include "platform/controls/combo_box.h"
#include "platform/controls/control_types.h"
#include "platform/controls/list_box.h"
#include "platform/controls/tests/control_test_util.h"

namespace {

using controls_test::ControlTest;

constexpr int kComboEditIdForTest = platform::controls::kComboEditId;

// The drop-down list of a combo box.
HWND FindWindowExForTest(HWND combo) {
  // The structure's size must be filled in before the call. A failed call gives a null handle,
  // which callers check or pass on.
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  return GetComboBoxInfo(combo, &info) ? info.hwndList : nullptr;
}

class ListTest : public ControlTest {
 protected:
  // The defaults read a list box; for a combo box the caller passes the two CB_ messages instead.
  static std::string ItemText(HWND list, int index, UINT len_msg = LB_GETTEXTLEN,
                              UINT text_msg = LB_GETTEXT) {
    const LRESULT len = SendMessageA(list, len_msg, index, 0);
    // LB_ERR and CB_ERR are negative, so a bad index yields a marker text and never reaches the
    // allocation.
    if (len < 0) return "<error>";
    // The message writes a terminator as well, so the string is one byte longer at first and is
    // cut back afterwards.
    std::string s(static_cast<size_t>(len) + 1, '\0');
    SendMessageA(list, text_msg, index, reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(len));
    return s;
  }
  static void Add(HWND list, std::initializer_list<const char*> texts, UINT msg = LB_ADDSTRING) {
    for (const char* t : texts) SendMessageA(list, msg, 0, reinterpret_cast<LPARAM>(t));
  }
  // Gives a point near the left edge at half the row's height. The row has to be in view, as the
  // rectangle of one scrolled away lies outside the list.
  static POINT RowPoint(HWND list, int index) {
    RECT r{};
    SendMessageA(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
    return At(list, r.left + 5, (r.top + r.bottom) / 2);
  }
};

TEST_F(ListTest, SortedListsUseThe1252OrderAndKeepItemData) {
  HWND list = Child(WC_LISTBOXA, "", LBS_SORT | LBS_NOTIFY | WS_BORDER, 10, 10, 150, 100, 3);
  const char* texts[] = {"zebra", "\xC4rger", "apfel", "Birne", "Apfel"};
  for (int i = 0; i < 5; ++i) {
    // A sorted list returns the place where the item landed. The data is set there at once, before
    // a later item can shift it.
    const LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
    SendMessageA(list, LB_SETITEMDATA, at, 100 + i);
  }
  const char* expected[] = {"apfel", "Apfel", "\xC4rger", "Birne", "zebra"};
  // Each value is 100 plus the order of adding, so "apfel", added third, carries 102. This shows
  // that the data moved with its text.
  const LRESULT data[] = {102, 104, 101, 103, 100};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ItemText(list, i), expected[i]) << i;
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, i, 0), data[i]) << i;
  }
  SendMessageA(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("first anyway"));
  EXPECT_EQ(ItemText(list, 0), "first anyway") << "inserting ignores the order";
  // Six items are in the list now, so index 9 is out of range.
  EXPECT_EQ(SendMessageA(list, LB_GETTEXTLEN, 9, 0), LB_ERR);
  // Deleting returns the number of items left, 6 - 1 = 5.
  EXPECT_EQ(SendMessageA(list, LB_DELETESTRING, 0, 0), 5);
}

TEST_F(ListTest, FindingStartsAfterTheIndexAndWrapsRound) {
  HWND list = Child(WC_LISTBOXA, "", 0, 10, 10, 150, 100, 3);
  Add(list, {"Alpha", "beta", "alphabet", "Gamma"});
  struct Case {
    UINT msg;
    // The search begins with the item after this one; -1 begins at the top.
    intptr_t after;
    const char* text;
    LRESULT found;
  };
  // The search ignores case and goes all the way round, with the starting item tried last. "alpha"
  // after 2 passes "Gamma" and wraps to 0, and "g" after 3 comes back to 3 itself. "alph" fails in
  // the exact search because it is just the beginning of a text.
  const Case cases[] = {
      {LB_FINDSTRING, -1, "ALPHA", 0},          {LB_FINDSTRING, 0, "alpha", 2},
      {LB_FINDSTRING, 2, "alpha", 0},           {LB_FINDSTRINGEXACT, 0, "ALPHA", 0},
      {LB_FINDSTRINGEXACT, -1, "alph", LB_ERR}, {LB_FINDSTRING, 3, "g", 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        SendMessageA(list, c.msg, static_cast<WPARAM>(c.after), reinterpret_cast<LPARAM>(c.text)),
        c.found)
        << c.text << " after " << c.after;
}

TEST_F(ListTest, UserSelectionNotifiesButProgramSelectionDoesNot) {
  HWND list = Child(WC_LISTBOXA, "", LBS_NOTIFY | WS_BORDER, 10, 10, 150, 100, 3);
  Add(list, {"one", "two", "three"});
  // The selection made by the program must leave the log empty.
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  EXPECT_TRUE(Log().empty());
  platform::input::Click(platform::input::Button::kLeft, RowPoint(list, 2));
  Pump();
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(GetFocus(), list);
  // The code 4 is LBN_SETFOCUS and 1 is LBN_SELCHANGE: the click first brings the focus, then the
  // new selection.
  EXPECT_EQ(Log(), (std::vector<std::string>{"command 3 4", "command 3 1"}));
  platform::input::PressKey(VK_UP);
  Pump();
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
  platform::input::PressKey(VK_UP);
  platform::input::PressKey(VK_UP);  // already at the top: no change, no notice
  Pump();
  // Three presses but two notices: from 2 to 1, from 1 to 0, and nothing for the press at the top.
  EXPECT_EQ(Log(), (std::vector<std::string>{"command 3 1", "command 3 1"}));
  platform::input::Click(platform::input::Button::kLeft, RowPoint(list, 1));
  platform::input::Click(platform::input::Button::kLeft, RowPoint(list, 1));
  Pump();
  // The first click moves the selection from 0 to 1 and sends LBN_SELCHANGE. The second makes a
  // double click on the same row, which sends LBN_DBLCLK, code 2, with no further selection
  // change.
  EXPECT_EQ(Log(), (std::vector<std::string>{"command 3 1", "command 3 2"}));
  EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 7, 0), LB_ERR);
  // An index out of range does more than fail: it also clears the selection that was there.
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ListTest, RowsHitTestsTopIndexAndIntegralHeight) {
  HWND list = Child(WC_LISTBOXA, "", WS_VSCROLL, 10, 10, 150, 100, 3);
  const LRESULT h = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(h, 8);
  RECT client;
  GetClientRect(list, &client);
  EXPECT_EQ(client.bottom % h, 0) << "shrunk to whole rows";
  for (int i = 0; i < 30; ++i) Add(list, {"row"});
  EXPECT_EQ(SendMessageA(list, LB_SETTOPINDEX, 10, 0), LB_OKAY);
  EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 10);
  RECT r{};
  SendMessageA(list, LB_GETITEMRECT, 11, reinterpret_cast<LPARAM>(&r));
  // With row 10 at the top, row 11 is the second one shown and starts one row height down.
  EXPECT_EQ(r.top, h);
  // One pixel below that edge lies in row 11. The low word holds the index, and the high word is 0
  // for a point inside the client area.
  EXPECT_EQ(SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, h + 1)), 11);
  // A high word of 1 says that the point is outside the client area.
  EXPECT_EQ(HIWORD(SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 5000))), 1);
  SendMessageA(list, LB_SETCURSEL, 29, 0);
  EXPECT_GT(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 10) << "scrolled to the selection";
  HWND free_height = Child(WC_LISTBOXA, "", LBS_NOINTEGRALHEIGHT, 10, 120, 150, 101, 4);
  GetClientRect(free_height, &client);
  // There is no border and no rounding to whole rows, so the client area keeps the full 101
  // pixels.
  EXPECT_EQ(client.bottom, 101);
}

// A list without data keeps only its row count; its owner is asked to draw the rows that show,
// wherever the list is scrolled, and never the others.
TEST_F(ListTest, ListWithoutDataHasACountAndDrawsOnlyTheRowsInView) {
  HWND list =
      Child(WC_LISTBOXA, "", WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_NODATA, 10, 10, 150, 100, 5);
  HWND plain = Child(WC_LISTBOXA, "", WS_VSCROLL, 200, 10, 150, 100, 6);
  EXPECT_EQ(SendMessageA(plain, LB_SETCOUNT, 5, 0), LB_ERR) << "only a list without data";
  EXPECT_EQ(SendMessageA(list, LB_SETCOUNT, 1000, 0), 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 1000);
  // The number of whole rows that fit. The checks below allow one more, since a row cut off at the
  // edge is drawn too.
  const int visible = static_cast<int>(100 / SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
  // Forces a full repaint and returns the rows the owner was asked to draw, in that order.
  // UpdateWindow paints at once, so the log is complete when it returns. Entries are matched by
  // window because the parent's log is not tied to one list.
  auto drawn_rows = [&] {
    auto& log = controls_test::ParentLog::Get();
    log.drawn.clear();
    InvalidateRect(list, nullptr, TRUE);
    UpdateWindow(list);
    std::vector<UINT> rows;
    for (const DRAWITEMSTRUCT& d : log.drawn)
      if (d.hwndItem == list) rows.push_back(d.itemID);
    return rows;
  };
  std::vector<UINT> rows = drawn_rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 0u);
  EXPECT_LE(rows.size(), static_cast<size_t>(visible) + 1);
  SendMessageA(list, LB_SETCURSEL, 999, 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 999);
  rows = drawn_rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), 999u) << "scrolled to the selection, the last row is drawn";
  // The view ends at row 999, so its first row can be at most the number of visible rows above
  // that.
  EXPECT_GE(rows.front(), static_cast<UINT>(999 - visible));
  // A new count starts over: no selection, at the top.
  EXPECT_EQ(SendMessageA(list, LB_SETCOUNT, 3, 0), 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 0);
  // With three rows the space below them stays empty, and the owner gets no request for rows that
  // do not exist.
  EXPECT_EQ(drawn_rows(), (std::vector<UINT>{0, 1, 2}));
}

TEST_F(ListTest, APopupListShownWithoutActivationKeepsTheFieldFocused) {
  HWND field = Child(WC_EDITA, "", WS_BORDER, 10, 10, 150, 22, 5);
  SetFocus(field);
  // WS_EX_NOACTIVATE keeps a click from activating the popup, and SW_SHOWNA below does the same
  // for showing it. Both are needed for the field to keep the focus throughout.
  HWND popup = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WC_LISTBOXA, "",
                               WS_POPUP | WS_BORDER | LBS_NOTIFY, 110, 140, 150, 80, field, nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(popup);
  Add(popup, {"alice", "bob"});
  ShowWindow(popup, SW_SHOWNA);
  EXPECT_EQ(GetActiveWindow(), parent_);
  platform::input::Click(platform::input::Button::kLeft, RowPoint(popup, 1));
  Pump();
  // An ordinary child list takes the focus on a click; this one must select the row and leave the
  // focus in the field.
  EXPECT_EQ(GetFocus(), field);
  EXPECT_EQ(GetActiveWindow(), parent_);
  EXPECT_EQ(SendMessageA(popup, LB_GETCURSEL, 0, 0), 1);
  DestroyWindow(popup);
}

TEST_F(ListTest, DropListChoosesByMouseAndKeysWithItsNotifications) {
  HWND combo = Child(WC_COMBOBOXA, "", CBS_DROPDOWNLIST | WS_VSCROLL, 10, 10, 150, 120, 8);
  Add(combo, {"red", "green", "blue"}, CB_ADDSTRING);
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  Log();
  platform::input::Click(platform::input::Button::kLeft, Centre(combo));
  Pump();
  EXPECT_TRUE(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(GetFocus(), combo);
  HWND list = FindWindowExForTest(combo);
  ASSERT_TRUE(list);
  platform::input::Click(platform::input::Button::kLeft, RowPoint(list, 2));
  Pump();
  EXPECT_FALSE(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
  // In order: CBN_SETFOCUS (3), CBN_DROPDOWN (7), CBN_SELCHANGE (1), CBN_SELENDOK (9) and
  // CBN_CLOSEUP (8). The choice is thus reported before the list closes.
  EXPECT_EQ(Log(), (std::vector<std::string>{"command 8 3", "command 8 7", "command 8 1",
                                             "command 8 9", "command 8 8"}));
  char text[16];
  GetWindowTextA(combo, text, sizeof text);
  EXPECT_STREQ(text, "blue");
  platform::input::PressKey(VK_UP);
  Pump();
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
  // With the list closed, an arrow key changes the choice directly and sends just the selection
  // change.
  EXPECT_EQ(Log(), std::vector<std::string>{"command 8 1"});
  // Alt+Down opens, Down moves, Esc goes back to the choice made before opening.
  platform::input::PressKey(VK_DOWN, platform::input::kAlt);
  Pump();
  EXPECT_TRUE(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0));
  // This moves the highlight from 1 to 2, and Esc then has to bring the choice back to 1.
  platform::input::PressKey(VK_DOWN);
  platform::input::PressKey(VK_ESCAPE);
  Pump();
  EXPECT_FALSE(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
  // F4 opens the list like Alt+Down, but Enter keeps the move, so the choice ends at 2.
  platform::input::PressKey(VK_F4);
  platform::input::PressKey(VK_DOWN);
  platform::input::PressKey(VK_RETURN);
  Pump();
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
}

TEST_F(ListTest, DropDownHasARealEditThatMayBeReadOnly) {
  HWND combo = Child(WC_COMBOBOXA, "", CBS_DROPDOWN, 10, 10, 150, 120, 9);
  HWND edit = GetDlgItem(combo, kComboEditIdForTest);
  ASSERT_TRUE(edit);
  char cls[16];
  GetClassNameA(edit, cls, sizeof cls);
  EXPECT_STREQ(cls, "Edit");
  Add(combo, {"one", "two", "one more"}, CB_ADDSTRING);
  SendMessageA(combo, CB_LIMITTEXT, 5, 0);
  SetFocus(combo);
  // The combo box passes the focus on to its edit, which is why the typing below lands there.
  EXPECT_EQ(GetFocus(), edit);
  Log();
  platform::input::TypeText("abcdefg");
  Pump();
  char text[32];
  GetWindowTextA(combo, text, sizeof text);
  EXPECT_STREQ(text, "abcde");
  auto lines = Log();
  // Seven keys were typed, but the limit of 5 refuses two, and a refused key changes nothing and
  // sends no notice.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "command 9 5"), 5) << "CBN_EDITCHANGE";
  SendMessageA(edit, EM_SETREADONLY, TRUE, 0);
  platform::input::TypeText("zz");
  Pump();
  GetWindowTextA(combo, text, sizeof text);
  EXPECT_STREQ(text, "abcde");
  // Down in the field chooses the next item and shows its text.
  platform::input::PressKey(VK_DOWN);
  Pump();
  GetWindowTextA(combo, text, sizeof text);
  // No item was chosen while "abcde" was typed, so Down goes to the first. The read-only field
  // blocks typing but not a choice from the list.
  EXPECT_STREQ(text, "one");
  // The search starts after item 0, passes "two" and "one more", which is no exact match, and ends
  // at item 0.
  EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>("ONE")), 0)
      << "wraps round to the first";
  EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, 2, reinterpret_cast<LPARAM>("two")), 1);
  EXPECT_EQ(ItemText(combo, 2, CB_GETLBTEXTLEN, CB_GETLBTEXT), "one more");
}

TEST_F(ListTest, PictureOfListsAndCombos) {
  MoveWindow(parent_, 100, 100, 520, 170, FALSE);
  // Adds the same nine names to either kind of control; the caller passes the matching add
  // message.
  auto fill = [](HWND list, UINT msg) {
    for (const char* t : {"Alice Archer", "Bob Baker", "Carol Cook", "Dave Dyer", "Eve Ellis",
                          "Frank Fox", "Grace Gill", "Heidi Hale", "Ivan Ives"})
      SendMessageA(list, msg, 0, reinterpret_cast<LPARAM>(t));
  };
  HWND normal = Child(WC_LISTBOXA, "", WS_BORDER | WS_VSCROLL, 8, 8, 120, 100, 1);
  fill(normal, LB_ADDSTRING);
  HWND grey = Child(WC_LISTBOXA, "", WS_BORDER | WS_VSCROLL, 136, 8, 120, 100, 2);
  fill(grey, LB_ADDSTRING);
  SendMessageA(grey, LB_SETCURSEL, 1, 0);
  EnableWindow(grey, FALSE);
  HWND focused = Child(WC_LISTBOXA, "", WS_BORDER | WS_VSCROLL, 264, 8, 120, 100, 3);
  fill(focused, LB_ADDSTRING);
  SendMessageA(focused, LB_SETCURSEL, 2, 0);
  SetFocus(focused);
  HWND drop = Child(WC_COMBOBOXA, "", CBS_DROPDOWNLIST, 392, 8, 120, 120, 4);
  fill(drop, CB_ADDSTRING);
  SendMessageA(drop, CB_SETCURSEL, 3, 0);
  HWND edit_combo = Child(WC_COMBOBOXA, "typed", CBS_DROPDOWN, 392, 40, 120, 120, 5);
  fill(edit_combo, CB_ADDSTRING);
  HWND grey_combo = Child(WC_COMBOBOXA, "", CBS_DROPDOWNLIST, 392, 72, 120, 120, 6);
  fill(grey_combo, CB_ADDSTRING);
  SendMessageA(grey_combo, CB_SETCURSEL, 0, 0);
  EnableWindow(grey_combo, FALSE);
  HWND open = Child(WC_COMBOBOXA, "", CBS_DROPDOWNLIST, 8, 120, 160, 140, 7);
  fill(open, CB_ADDSTRING);
  SendMessageA(open, CB_SETCURSEL, 4, 0);
  const std::string path = controls_test::ArtefactPath("lists");
  ASSERT_TRUE(platform::RenderWindowToPng(parent_, path));
  // Covers the first list from its left edge at 8 to 8 + 120 = 128, so this check looks at the
  // enabled list alone.
  EXPECT_GT(controls_test::ReadPng(path).Dark(8, 8, 128, 100), 80);
  SetFocus(open);
  SendMessageA(open, CB_SHOWDROPDOWN, TRUE, 0);
  // The dropped list is a window of its own, so it gets a separate picture, taken while it is
  // open.
  ASSERT_TRUE(platform::RenderWindowToPng(FindWindowExForTest(open),
                                          controls_test::ArtefactPath("combo_dropped_list")));
  SendMessageA(open, CB_SHOWDROPDOWN, FALSE, 0);
}

}  // namespace
