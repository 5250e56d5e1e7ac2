// Up-down, trackbar, progress and tab: positions, ranges, buddies, scroll codes, vetoes, and a
// picture of each in its states.
#include "platform/controls/small_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/control_types.h"
#include "platform/controls/tests/common_control_test_util.h"
#include "platform/controls/ui_actions.h"

namespace {

using controls_test::Host;

// Drives up-down, trackbar, progress and tab controls by messages, keys and mouse, and checks both
// their state and what the parent hears. Scrolls picks the scroll messages out of the host's log
// in order of arrival, while Codes and the on_notify hook serve the notifications. The log grows
// during a test, so a test that compares an exact sequence clears it first or counts from the
// start. An edit meant as a buddy must be made right before its up-down, because UDS_AUTOBUDDY
// takes the preceding sibling.
class SmallControlsTest : public controls_test::ControlTest {
 protected:
  std::string Text(HWND hwnd) {
    char text[64] = {};
    GetWindowTextA(hwnd, text, sizeof(text));
    return text;
  }
  std::vector<std::pair<UINT, UINT>> Scrolls() const {
    std::vector<std::pair<UINT, UINT>> out;
    for (auto& r : Host().log)
      if (r.msg == WM_HSCROLL || r.msg == WM_VSCROLL) out.push_back({r.msg, r.code});
    return out;
  }
};

TEST_F(SmallControlsTest, UpDownWritesAndReadsItsBuddy) {
  HWND edit = Make("Edit", WS_BORDER, 10, 10, 80, 22, 1212);
  HWND spin = Make(UPDOWN_CLASSA, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS,
                   0, 0, 16, 22, 1214);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(spin, UDM_GETBUDDY, 0, 0)), edit);
  // The 32-bit form takes the lower end in wParam and the upper in lParam; the packed UDM_SETRANGE
  // further down has the upper end first.
  SendMessageA(spin, UDM_SETRANGE32, 1, 999);
  SendMessageA(spin, UDM_SETPOS32, 0, 998);
  EXPECT_EQ(Text(edit), "998");
  RECT e{}, s{};
  GetWindowRect(edit, &e);
  GetWindowRect(spin, &s);
  // The control is 16 wide and ends 14 past the buddy, so two of its pixels overlap the buddy.
  EXPECT_EQ(s.right, e.right + 16 - 2) << "the arrows sit on the buddy's right edge";

  // Up goes to 999 and stays there; the parent hears each step.
  Click(spin, 8, 3);
  // Near the top is the up arrow. The first click went from 998 to 999; this one finds the upper
  // end and must not wrap round to 1, as UDS_WRAP is not set.
  Click(spin, 8, 3);
  EXPECT_EQ(Text(edit), "999");
  // Starts as TRUE, so that the FALSE checked below must have been written by the control.
  BOOL error = TRUE;
  EXPECT_EQ(SendMessageA(spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 999);
  EXPECT_FALSE(error);
  const auto scrolls = Scrolls();
  ASSERT_GE(scrolls.size(), 2u);
  EXPECT_EQ(scrolls[0], (std::pair<UINT, UINT>{WM_VSCROLL, SB_THUMBPOSITION}));
  EXPECT_EQ(scrolls[1], (std::pair<UINT, UINT>{WM_VSCROLL, SB_ENDSCROLL}));

  // Typing is not limited by the range; text that is no number sets the error flag.
  struct Case {
    const char* typed;
    int pos;
    bool error;
  } cases[] = {{"12", 12, false},
               {"5000", 12, true},
               {"abc", 12, true},
               {"1,000", 12, true},
               {"7", 7, false}};
  for (const auto& c : cases) {
    SetWindowTextA(edit, c.typed);
    EXPECT_EQ(Text(edit), c.typed) << "the buddy keeps what was typed";
    const LRESULT got = SendMessageA(spin, UDM_GETPOS, 0, 0);
    // UDM_GETPOS packs the position as a signed 16-bit value in the low word and the error flag in
    // the high word.
    EXPECT_EQ(static_cast<short>(LOWORD(got)), c.pos) << c.typed;
    EXPECT_EQ(HIWORD(got) != 0, c.error) << c.typed;
  }
  // The down arrow key in the buddy steps from what was typed.
  SetFocus(edit);
  // The last row left "7" in the buddy, so one step down gives 6. UDS_ARROWKEYS lets the arrows
  // act while the buddy has the focus.
  Key(VK_DOWN);
  EXPECT_EQ(Text(edit), "6");
  // A veto keeps the position.
  Host().on_notify = [](NMHDR* h) -> LRESULT { return h->code == UDN_DELTAPOS ? 1 : 0; };
  // A nonzero answer to UDN_DELTAPOS cancels the step, which would have given 7.
  Key(VK_UP);
  EXPECT_EQ(Text(edit), "6");
  Host().on_notify = nullptr;
  SendMessageA(spin, UDM_SETRANGE, 0, MAKELPARAM(2000, 0));
  SendMessageA(spin, UDM_SETPOS, 0, MAKELPARAM(1500, 0));
  // The separator appears because UDS_NOTHOUSANDS is not set.
  EXPECT_EQ(Text(edit), "1,500");
  EXPECT_EQ(SendMessageA(spin, UDM_GETRANGE, 0, 0), MAKELONG(2000, 0));
}

// A buddy limited to three characters still shows the upper end of 1..1000 once stepped there.
TEST_F(SmallControlsTest, UpDownReachesFourDigitsInAThreeCharacterBuddy) {
  HWND edit = Make("Edit", WS_BORDER | ES_NUMBER, 10, 10, 80, 22, 1212);
  HWND spin =
      Make(UPDOWN_CLASSA, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_NOTHOUSANDS, 0, 0,
           16, 22, 1214);
  // The limit binds what the user types, not what the up-down writes: the step from 999 must put
  // all four digits there, and the position read back from them must be 1000.
  SendMessageA(edit, EM_LIMITTEXT, 3, 0);
  SendMessageA(spin, UDM_SETRANGE32, 1, 1000);
  SendMessageA(spin, UDM_SETPOS32, 0, 999);
  Click(spin, 8, 3);
  EXPECT_EQ(Text(edit), "1000");
  BOOL error = TRUE;
  EXPECT_EQ(SendMessageA(spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 1000);
  EXPECT_FALSE(error);
}

TEST_F(SmallControlsTest, TrackbarKeysMouseAndScrollCodes) {
  HWND track = Make(TRACKBAR_CLASSA, TBS_AUTOTICKS, 10, 10, 200, 30, 1211);
  SendMessageA(track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
  SendMessageA(track, TBM_SETPAGESIZE, 0, 3);
  SetFocus(track);
  // Each row starts where the one before ended: 0, 1, 4 with a page of 3, 10, 10, 9, 6 and 0. The
  // fourth row presses right at the upper end: the position stays, but the code is still sent.
  struct Step {
    int vk;
    UINT code;
    int pos;
  } steps[] = {{VK_RIGHT, TB_LINEDOWN, 1},  {VK_NEXT, TB_PAGEDOWN, 4}, {VK_END, TB_BOTTOM, 10},
               {VK_RIGHT, TB_LINEDOWN, 10}, {VK_LEFT, TB_LINEUP, 9},   {VK_PRIOR, TB_PAGEUP, 6},
               {VK_HOME, TB_TOP, 0}};
  for (const auto& s : steps) {
    // Cleared for each key, so that the comparison holds exactly its code and the closing
    // TB_ENDTRACK.
    Host().log.clear();
    Key(s.vk);
    EXPECT_EQ(SendMessageA(track, TBM_GETPOS, 0, 0), s.pos) << s.vk;
    EXPECT_EQ(Scrolls(),
              (std::vector<std::pair<UINT, UINT>>{{WM_HSCROLL, s.code}, {WM_HSCROLL, TB_ENDTRACK}}))
        << s.vk;
  }
  // Dragging the thumb tracks, then gives the final position.
  RECT thumb{}, channel{};
  SendMessageA(track, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  SendMessageA(track, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  Host().log.clear();
  const int y = (thumb.top + thumb.bottom) / 2;
  // Pressed in the middle of the thumb, since a press beside it would page instead of drag.
  platform::input::MouseDown(platform::input::Button::kLeft,
                             Screen(track, (thumb.left + thumb.right) / 2, y));
  Pump();
  // Seven tenths along the channel, which is position 7 in the range 0 to 10.
  const int x7 = channel.left + (channel.right - channel.left) * 7 / 10;
  platform::input::MouseMove(Screen(track, x7, y));
  Pump();
  platform::input::MouseUp(platform::input::Button::kLeft, Screen(track, x7, y));
  Pump();
  EXPECT_EQ(SendMessageA(track, TBM_GETPOS, 0, 0), 7);
  EXPECT_EQ(Scrolls(), (std::vector<std::pair<UINT, UINT>>{{WM_HSCROLL, TB_THUMBTRACK},
                                                           {WM_HSCROLL, TB_THUMBPOSITION},
                                                           {WM_HSCROLL, TB_ENDTRACK}}));
  // A click in the channel pages towards it.
  Host().log.clear();
  // Near the left end, but the thumb moves one page, from 7 to 4, and does not jump to the mouse.
  Click(track, channel.left + 2, y);
  EXPECT_EQ(SendMessageA(track, TBM_GETPOS, 0, 0), 4);
  EXPECT_EQ(Scrolls().front(), (std::pair<UINT, UINT>{WM_HSCROLL, TB_PAGEUP}));
  // Both ends have a tick, so 0 to 10 makes eleven.
  EXPECT_EQ(SendMessageA(track, TBM_GETNUMTICS, 0, 0), 11);
  SendMessageA(track, TBM_SETPOS, TRUE, 50);
  EXPECT_EQ(SendMessageA(track, TBM_GETPOS, 0, 0), 10) << "kept in range";
}

TEST_F(SmallControlsTest, ProgressStepsAndWraps) {
  HWND bar = Make(PROGRESS_CLASSA, 0, 10, 10, 200, 18, 5);
  // Returns the range it replaces, here the default of 0 to 100.
  EXPECT_EQ(SendMessageA(bar, PBM_SETRANGE32, 0, 40), MAKELONG(0, 100));
  SendMessageA(bar, PBM_SETSTEP, 15, 0);
  // Each message returns the position before it. Stepping wraps: 30 plus 15 is 45, and counting
  // round the 41 positions from 0 to 40 leaves 4. PBM_SETPOS and PBM_DELTAPOS stop at the ends
  // instead, so 99 becomes 40, and 40 less 50 becomes 0.
  struct Step {
    UINT msg;
    WPARAM w;
    int previous;
    int pos;
  } steps[] = {{PBM_STEPIT, 0, 0, 15},   {PBM_STEPIT, 0, 15, 30},
               {PBM_STEPIT, 0, 30, 4},   {PBM_DELTAPOS, 10, 4, 14},
               {PBM_SETPOS, 99, 14, 40}, {PBM_DELTAPOS, static_cast<WPARAM>(-50), 40, 0}};
  for (const auto& s : steps) {
    EXPECT_EQ(SendMessageA(bar, s.msg, s.w, 0), s.previous);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), s.pos);
  }
  PBRANGE range{};
  SendMessageA(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iHigh, 40);
}

TEST_F(SmallControlsTest, TabChangesWithVeto) {
  HWND tab = Make(WC_TABCONTROLA, 0, 10, 10, 300, 150, 1101);
  const char* names[] = {"General", "SMS", "MMS"};
  for (int i = 0; i < 3; ++i) {
    TCITEMA item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<char*>(names[i]);
    item.lParam = 10 + i;
    EXPECT_EQ(SendMessageA(tab, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item)), i);
  }
  // No tab was chosen by the program; the first one inserted became the current one.
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
  RECT second{};
  ASSERT_TRUE(SendMessageA(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
  bool refuse = true;
  // True refuses the change. The flag is captured by reference, so that the test can lift the veto
  // without a new hook.
  Host().on_notify = [&](NMHDR* h) -> LRESULT { return h->code == TCN_SELCHANGING && refuse; };
  Click(tab, second.left + 5, second.top + 5);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
  // A refused change ends with the question: no TCN_SELCHANGE follows.
  EXPECT_EQ(Codes(), (std::vector<UINT>{TCN_SELCHANGING}));
  refuse = false;
  Click(tab, second.left + 5, second.top + 5);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 1);
  // The log was not cleared, so the first entry is still that of the refused click.
  EXPECT_EQ(Codes(), (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGING, TCN_SELCHANGE}));
  // The test sets no focus itself; the key reaches the tab because the click gave it the focus.
  Key(VK_RIGHT);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 2);
  Host().log.clear();
  // The return value is the tab chosen before, 2 after the arrow key.
  EXPECT_EQ(SendMessageA(tab, TCM_SETCURSEL, 0, 0), 2);
  EXPECT_TRUE(Codes().empty()) << "a program's choice is not notified";
  char small[4] = {};
  TCITEMA item{};
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = small;
  // Room for four bytes with the terminator, so "General" is cut to "Gen".
  item.cchTextMax = sizeof(small);
  ASSERT_TRUE(SendMessageA(tab, TCM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_STREQ(small, "Gen");
  EXPECT_EQ(item.lParam, 10);
  RECT area{0, 0, 300, 150};
  // FALSE turns the control's rectangle into the area left for a page; TRUE below goes the other
  // way and must give the first rectangle back.
  SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  RECT back = area;
  SendMessageA(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&back));
  EXPECT_GT(area.top, second.bottom);
  EXPECT_EQ(back.top, 0);
  EXPECT_EQ(back.right, 300);
  // The nearest indexes outside the three tabs, one on each side.
  for (int bad : {-1, 3}) {
    EXPECT_FALSE(
        SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(bad), reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(SendMessageA(tab, TCM_SETCURSEL, static_cast<WPARAM>(bad), 0), -1);
  }
}

// Tabs wider than the control scroll: arrows at the row's right end move the row, and choosing a
// tab (click, keys, a program) brings it whole into view.
TEST_F(SmallControlsTest, TabsThatOverflowScrollBehindArrows) {
  MoveWindow(host_, 0, 0, 420, 200, TRUE);
  HWND tab = Make(WC_TABCONTROLA, 0, 10, 10, 400, 120, 1101);
  const char* names[] = {"General",  "Provider", "Sending",  "Numbers",
                         "Schedule", "Messages", "Advanced", "Debug"};
  for (int i = 0; i < 8; ++i) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(names[i]);
    SendMessageA(tab, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
  }
  // Asks anew at each call, because scrolling shifts the rectangles; the values are in the tab's
  // client coordinates.
  auto rect = [&](int i) {
    RECT r{};
    EXPECT_TRUE(SendMessageA(tab, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)));
    return r;
  };
  HWND arrows = GetDlgItem(tab, 1);
  ASSERT_TRUE(arrows);
  ASSERT_TRUE(IsWindowVisible(arrows));
  RECT a{};
  GetWindowRect(arrows, &a);
  POINT arrows_at{a.left, a.top};
  // Brings the arrows into the coordinates the tab rectangles use, so that the two can be
  // compared.
  ScreenToClient(tab, &arrows_at);
  const int row_right = arrows_at.x;
  RECT client{};
  GetClientRect(tab, &client);
  EXPECT_EQ(arrows_at.x + (a.right - a.left), client.right) << "the arrows end the row";
  EXPECT_EQ(arrows_at.y + (a.bottom - a.top), rect(0).bottom) << "as high as the tabs";
  // Proves that the last tab really lies beyond the visible row; without that the scrolling checks
  // would mean little.
  EXPECT_GT(rect(7).right, row_right);
  ASSERT_TRUE(platform::RenderWindowToPng(tab, controls_test::ArtefactPath("tab_overflow.png")));

  // Under the arrows no hidden tab can be hit; the arrows take the click and scroll one tab.
  TCHITTESTINFO hit{{row_right + 2, rect(0).top + 5}, 0};
  EXPECT_EQ(SendMessageA(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  // Three quarters across is the middle of the right half.
  Click(arrows, (a.right - a.left) * 3 / 4, 5);  // the right arrow
  EXPECT_LT(rect(0).right, 3);
  // The row starts at 2, so the second tab now stands where the first one was.
  EXPECT_EQ(rect(1).left, 2);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0) << "scrolling chooses nothing";
  Click(arrows, (a.right - a.left) / 4, 5);  // the left arrow
  EXPECT_EQ(rect(0).left, 2);

  // A program's choice and the keys bring the chosen tab whole into view.
  SendMessageA(tab, TCM_SETCURSEL, 7, 0);
  // Together with the next check this means wholly visible: neither behind the arrows nor cut at
  // the left.
  EXPECT_LE(rect(7).right, row_right);
  EXPECT_GE(rect(7).left, 2);
  ASSERT_TRUE(
      platform::RenderWindowToPng(tab, controls_test::ArtefactPath("tab_overflow_last.png")));
  SetFocus(tab);
  // Seven steps from the last tab to the first, scrolling back on the way.
  for (int i = 0; i < 7; ++i) Key(VK_LEFT);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(rect(0).left, 2);
  for (int i = 0; i < 5; ++i) Key(VK_RIGHT);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 5);
  EXPECT_LE(rect(5).right, row_right);

  // A driven click on a tab scrolled out uses the arrows first, as a user would.
  ASSERT_TRUE(platform::ui::ClickRow(host_, tab, 0));
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(rect(0).left, 2);
  ASSERT_TRUE(platform::ui::ClickRow(host_, tab, 7));
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 7);
  EXPECT_LE(rect(7).right, row_right);
  // Eight tabs end at index 7.
  EXPECT_FALSE(platform::ui::ClickRow(host_, tab, 8));
  SendMessageA(tab, TCM_SETCURSEL, 5, 0);
  EnableWindow(tab, FALSE);
  // The arrows are a window of their own, so their enabled state has to follow the tab's.
  EXPECT_FALSE(IsWindowEnabled(arrows));
  ASSERT_TRUE(
      platform::RenderWindowToPng(tab, controls_test::ArtefactPath("tab_overflow_disabled.png")));
  EnableWindow(tab, TRUE);
  EXPECT_TRUE(IsWindowEnabled(arrows));

  // Room enough for every tab: no arrows, the row back at its start; too little again: arrows.
  MoveWindow(tab, 10, 10, 700, 120, TRUE);
  EXPECT_FALSE(IsWindowVisible(arrows));
  EXPECT_EQ(rect(0).left, 2);
  MoveWindow(tab, 10, 10, 300, 120, TRUE);
  EXPECT_TRUE(IsWindowVisible(arrows));
  // client was measured when the tab was 400 wide; at 300 the right edge is 100 less, and the row
  // ends before the arrows.
  EXPECT_LE(rect(5).right, client.right - 100 - (a.right - a.left)) << "the chosen tab stays seen";
}

// Pictures: each control normal, focused and disabled.
TEST_F(SmallControlsTest, Pictures) {
  MoveWindow(host_, 0, 0, 420, 330, TRUE);
  HWND edit = Make("Edit", WS_BORDER, 30, 50, 80, 22, 1212);
  HWND spin =
      Make(UPDOWN_CLASSA, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0, 16, 22, 1214);
  SendMessageA(spin, UDM_SETRANGE32, 1, 999);
  SendMessageA(spin, UDM_SETPOS32, 0, 10);
  // Has no buddy style, so it stays where it is placed and can be shown disabled beside the
  // working one.
  HWND spin_off = Make(UPDOWN_CLASSA, 0, 130, 50, 16, 22, 1215);
  EnableWindow(spin_off, FALSE);
  HWND horizontal = Make(UPDOWN_CLASSA, UDS_HORZ, 160, 50, 32, 18, 1216);
  HWND track = Make(TRACKBAR_CLASSA, TBS_AUTOTICKS, 30, 90, 200, 32, 1211);
  SendMessageA(track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
  SendMessageA(track, TBM_SETPOS, TRUE, 3);
  HWND track_off = Make(TRACKBAR_CLASSA, TBS_AUTOTICKS, 30, 130, 200, 32, 1213);
  SendMessageA(track_off, TBM_SETRANGE, TRUE, MAKELPARAM(0, 2));
  SendMessageA(track_off, TBM_SETPOS, TRUE, 1);
  EnableWindow(track_off, FALSE);
  HWND bar = Make(PROGRESS_CLASSA, 0, 30, 180, 200, 18, 5);
  SendMessageA(bar, PBM_SETPOS, 45, 0);
  HWND smooth = Make(PROGRESS_CLASSA, PBS_SMOOTH, 30, 210, 200, 18, 6);
  SendMessageA(smooth, PBM_SETPOS, 70, 0);
  // The tab goes last: later siblings lie below earlier ones.
  HWND tab = Make(WC_TABCONTROLA, 0, 10, 10, 400, 310, 1101);
  for (const char* name : {"General", "SMS", "MMS"}) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(name);
    // Index 9 is past the end each time, so each tab is added after the others and the order of
    // the names is kept.
    SendMessageA(tab, TCM_INSERTITEMA, 9, reinterpret_cast<LPARAM>(&item));
  }
  SendMessageA(tab, TCM_SETCURSEL, 1, 0);
  // The trackbar is shown focused here; the tab gets its own picture below.
  SetFocus(track);
  (void)edit;
  (void)horizontal;
  ASSERT_TRUE(
      platform::RenderWindowToPng(host_, controls_test::ArtefactPath("small_controls.png")));
  SetFocus(tab);
  EnableWindow(tab, FALSE);
  ASSERT_TRUE(platform::RenderWindowToPng(tab, controls_test::ArtefactPath("tab_disabled.png")));
}

}  // namespace
