// Toolbar, status bar, rebar and tool tips: sizes and rectangles, image lists for normal and
// disabled buttons (by pixel), check state, clicks, tip texts asked for after the initial delay,
// status parts, rebar bands and heights, and pictures of each.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/controls/control_types.h"
#include "platform/controls/image_list.h"
#include "platform/controls/rebar.h"
#include "platform/controls/status_bar.h"
#include "platform/controls/tests/common_control_test_util.h"
#include "platform/controls/tool_tip.h"
#include "platform/controls/toolbar.h"
#include "platform/controls/ui_script_driver.h"
#include "platform/sync/manual_clock.h"

namespace {

using controls_test::Host;

// An image list of 16x15 images, each a square of one colour on a magenta (transparent) field.
HIMAGELIST SquareList(std::vector<COLORREF> colours) {
  HIMAGELIST list = ImageList_Create(16, 15, ILC_COLOR24 | ILC_MASK, 4, 1);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  const int n = static_cast<int>(colours.size());
  HBITMAP strip = CreateCompatibleBitmap(screen, 16 * n, 15);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, strip);
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  RECT all{0, 0, 16 * n, 15};
  FillRect(dc, &all, magenta);
  for (int i = 0; i < n; ++i) {
    HBRUSH b = CreateSolidBrush(colours[static_cast<std::size_t>(i)]);
    // Each square covers x 2 to 13 and y 2 to 12 of its image, 12 by 11 or 132 pixels. The pixel
    // counts further down rest on this size.
    RECT r{i * 16 + 2, 2, i * 16 + 14, 13};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  // The strip has to leave the memory DC before ImageList_AddMasked uses it, as a bitmap cannot be
  // selected into two DCs at once. The list takes copies, so the strip can be deleted right after.
  // The caller owns the list returned.
  SelectObject(dc, old);
  DeleteDC(dc);
  ImageList_AddMasked(list, strip, RGB(255, 0, 255));
  DeleteObject(strip);
  DeleteObject(magenta);
  return list;
}

// Builds toolbars for the tests and keeps their image lists in lists_ until TearDown, because a
// toolbar does not own the lists it is given.
class BarsTest : public controls_test::ControlTest {
 protected:
  void TearDown() override {
    for (HIMAGELIST l : lists_) ImageList_Destroy(l);
    ControlTest::TearDown();
  }
  // A flat toolbar with three buttons (ids 101-103, 102 a check button) and a separator.
  HWND MakeToolbar(DWORD style = TBSTYLE_FLAT | TBSTYLE_TOOLTIPS) {
    HWND bar = Make(TOOLBARCLASSNAMEA, style | CCS_NODIVIDER, 0, 0, 300, 30, 59392);
    // The structure size must be announced before buttons are added; TB_ADDBUTTONSA is expected to
    // refuse buttons after a wrong size.
    SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    lists_.push_back(SquareList({RGB(200, 0, 0), RGB(0, 160, 0), RGB(0, 0, 200)}));
    lists_.push_back(SquareList({RGB(128, 128, 128), RGB(128, 128, 128), RGB(128, 128, 128)}));
    EXPECT_EQ(SendMessageA(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(lists_[0])), 0);
    EXPECT_EQ(SendMessageA(bar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(lists_[1])),
              0);
    // Index and command id differ: the separator takes index 1 with id 0, so ids 101, 102 and 103
    // sit at indexes 0, 2 and 3. iBitmap picks the red, green and blue squares in that order, and
    // iString -1 gives no text.
    TBBUTTON buttons[4] = {};
    const int ids[] = {101, 0, 102, 103};
    const BYTE styles[] = {BTNS_BUTTON, BTNS_SEP, BTNS_CHECK, BTNS_BUTTON};
    const int images[] = {0, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
      buttons[i].iBitmap = images[i];
      buttons[i].idCommand = ids[i];
      buttons[i].fsState = TBSTATE_ENABLED;
      buttons[i].fsStyle = styles[i];
      buttons[i].iString = -1;
    }
    EXPECT_TRUE(SendMessageA(bar, TB_ADDBUTTONSA, 4, reinterpret_cast<LPARAM>(buttons)));
    return bar;
  }
  static RECT ButtonRect(HWND bar, int index) {
    RECT r{};
    SendMessageA(bar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  std::vector<HIMAGELIST> lists_;
};

TEST_F(BarsTest, ToolbarSizesIndexesAndStructSizes) {
  HWND bar = MakeToolbar();
  // The width 24 is the low word and the height 22 the high word. Index 1 is left out of the loop
  // because the separator has a width of its own.
  EXPECT_TRUE(SendMessageA(bar, TB_SETBUTTONSIZE, 0, MAKELPARAM(24, 22)));
  for (int i : {0, 2, 3}) {
    const RECT r = ButtonRect(bar, i);
    EXPECT_EQ(r.right - r.left, 24) << i;
    EXPECT_EQ(r.bottom - r.top, 22) << i;
  }
  // The first button takes 24 pixels and the separator 8, so the button at index 2 starts at 32.
  EXPECT_EQ(ButtonRect(bar, 2).left, 24 + 8) << "after the separator";
  EXPECT_EQ(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0), 4);
  EXPECT_EQ(SendMessageA(bar, TB_COMMANDTOINDEX, 103, 0), 3);
  EXPECT_EQ(SendMessageA(bar, TB_COMMANDTOINDEX, 999, 0), -1);
  TBBUTTON got{};
  ASSERT_TRUE(SendMessageA(bar, TB_GETBUTTON, 2, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(got.idCommand, 102);
  EXPECT_EQ(got.fsStyle, BTNS_CHECK);
  EXPECT_FALSE(SendMessageA(bar, TB_GETBUTTON, 4, reinterpret_cast<LPARAM>(&got)));

  // Button information: our own size only, texts bounded.
  TBBUTTONINFOA info{};
  info.cbSize = sizeof(info);
  info.dwMask = TBIF_TEXT | TBIF_STYLE;
  info.pszText = const_cast<char*>("Send now");
  info.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE;
  ASSERT_TRUE(SendMessageA(bar, TB_SETBUTTONINFOA, 101, reinterpret_cast<LPARAM>(&info)));
  // Five bytes hold four characters and the terminator, so the text comes back cut to "Send". The
  // expected result 0 is the index of button 101, not a failure; failure is -1.
  char small[5] = {};
  info.dwMask = TBIF_TEXT;
  info.pszText = small;
  info.cchText = sizeof(small);
  EXPECT_EQ(SendMessageA(bar, TB_GETBUTTONINFOA, 101, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_STREQ(small, "Send");
  // A size 4 bytes short is refused both ways, by -1 from the getter and FALSE from the setter.
  info.cbSize = sizeof(info) - 4;
  EXPECT_EQ(SendMessageA(bar, TB_GETBUTTONINFOA, 101, reinterpret_cast<LPARAM>(&info)), -1);
  EXPECT_FALSE(SendMessageA(bar, TB_SETBUTTONINFOA, 101, reinterpret_cast<LPARAM>(&info)));

  // From here on the toolbar is told of a shorter TBBUTTON, so adding must fail and the count
  // stays at 4.
  SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON) - 8, 0);
  TBBUTTON more{};
  more.idCommand = 104;
  more.fsState = TBSTATE_ENABLED;
  EXPECT_FALSE(SendMessageA(bar, TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&more)));
  EXPECT_EQ(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0), 4);
}

TEST_F(BarsTest, ToolbarClicksCheckAndDisabledButtonsDrawFromTheirList) {
  HWND bar = MakeToolbar();
  std::vector<int> commands;
  Host().on_message = [&](UINT msg, WPARAM w, LPARAM) {
    if (msg == WM_COMMAND) commands.push_back(LOWORD(w));
  };
  const RECT check = ButtonRect(bar, 2);
  // A check button toggles on each click and sends its command both times, hence two entries of
  // 102 in commands.
  Click(bar, check.left + 5, check.top + 5);
  EXPECT_TRUE(SendMessageA(bar, TB_ISBUTTONCHECKED, 102, 0));
  Click(bar, check.left + 5, check.top + 5);
  EXPECT_FALSE(SendMessageA(bar, TB_ISBUTTONCHECKED, 102, 0));
  SendMessageA(bar, TB_ENABLEBUTTON, 103, FALSE);
  const RECT third = ButtonRect(bar, 3);
  Click(bar, third.left + 5, third.top + 5);
  EXPECT_EQ(commands, (std::vector<int>{102, 102})) << "a disabled button sends nothing";

  // The normal list draws button 101 red; the disabled list draws 103 grey instead of blue.
  const auto pixels = controls_test::Render(bar);
  const RECT first = ButtonRect(bar, 0);
  // Pixels are compared as 0xRRGGBB, so RGB(200, 0, 0) is 0xC80000, although a COLORREF holds red
  // in its low byte. A square has 132 pixels, so a bound of 50 does not need an exact match.
  EXPECT_GT(pixels.Count(first, 0xC80000), 50);
  EXPECT_GT(pixels.Count(third, 0x808080), 50);
  EXPECT_EQ(pixels.Count(third, 0x0000C8), 0);
}

// A script's "click <id>" of a command without a control of its own clicks that command's toolbar
// button, with the mouse; a disabled or missing button stops the script with the reason.
TEST_F(BarsTest, ScriptClickOfACommandClicksItsToolbarButton) {
  HWND bar = MakeToolbar();
  SendMessageA(bar, TB_ENABLEBUTTON, 103, FALSE);
  std::vector<int> commands;
  Host().on_message = [&](UINT msg, WPARAM w, LPARAM) {
    if (msg == WM_COMMAND) commands.push_back(LOWORD(w));
  };
  struct Case {
    const char* script;
    bool fails;
    std::vector<int> commands;
    const char* reason;
  };
  // One button that works, one that is disabled and one id that no button has. For the last, the
  // transcript must hold the whole line with the command and its error.
  const Case cases[] = {
      {"wait title \"Host\"\nclick 101\n", false, {101}, ""},
      {"wait title \"Host\"\nclick 103\n", true, {}, "toolbar button 103 is disabled"},
      {"wait title \"Host\"\nclick 104\n", true, {}, "click 104 -> error: no control 104\n"},
  };
  for (const Case& c : cases) {
    // commands and the transcript outlast a case, so both are cleared; otherwise a case could pass
    // on what the one before left.
    commands.clear();
    const std::string transcript = sandbox_.Path("transcript.txt");
    std::remove(transcript.c_str());
    {
      platform::UiScriptDriver::Options options;
      options.script_name = "toolbar";
      options.transcript_path = transcript;
      platform::UiScriptDriver driver(c.script, options);
      // The driver advances on idle turns. The limit of 100 makes a stuck script fail at the
      // Running check below and not hang the test.
      for (int turn = 0; turn < 100 && driver.Running(); ++turn) driver.OnThreadIdle();
      EXPECT_FALSE(driver.Running()) << c.script;
      EXPECT_EQ(driver.Failed(), c.fails) << c.script;
    }
    EXPECT_EQ(commands, c.commands) << c.script;
    std::ifstream in(transcript);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
}

TEST_F(BarsTest, TipTextIsAskedForAfterThePointerRests) {
  // The manual clock has to be in place before the pointer moves, so that the delay passes by
  // AdvanceMs and not in real time.
  platform::ScopedManualClock clock;
  HWND bar = MakeToolbar();
  HWND tips = reinterpret_cast<HWND>(SendMessageA(bar, TB_GETTOOLTIPS, 0, 0));
  ASSERT_TRUE(tips);
  EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 3) << "one tool per button";
  std::vector<UINT_PTR> asked;
  Host().on_notify = [&](NMHDR* h) -> LRESULT {
    if (h->code == TTN_NEEDTEXTA) {
      asked.push_back(h->idFrom);
      auto* info = reinterpret_cast<NMTTDISPINFOA*>(h);
      std::snprintf(info->szText, sizeof(info->szText), "Command %u",
                    static_cast<unsigned>(h->idFrom));
    }
    return 0;
  };
  const RECT r = ButtonRect(bar, 3);
  platform::input::MouseMove(Screen(bar, r.left + 4, r.top + 4));
  Pump();
  EXPECT_FALSE(IsWindowVisible(tips)) << "not before the initial delay";
  // The move alone starts the wait. The default initial delay equals the double-click time, so 10
  // ms more lets the tip appear in the next Pump.
  clock->AdvanceMs(GetDoubleClickTime() + 10);
  Pump();
  EXPECT_TRUE(IsWindowVisible(tips));
  EXPECT_EQ(asked, (std::vector<UINT_PTR>{103}));
  auto codes = Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), TTN_SHOW), codes.end());
  // The text as read back, bounded by the size given.
  char text[8] = {};
  TOOLINFOA info{};
  info.cbSize = sizeof(info);
  info.hwnd = bar;
  info.uId = 103;
  info.lpszText = text;
  // Eight bytes take the seven characters of "Command" and the terminator; the rest, " 103", is
  // cut. The result counts the characters without the terminator.
  EXPECT_EQ(SendMessageA(tips, TTM_GETTEXTA, sizeof(text), reinterpret_cast<LPARAM>(&info)), 7);
  EXPECT_STREQ(text, "Command");
  platform::ScopedManualClock* unused = nullptr;
  (void)unused;
  ASSERT_TRUE(platform::RenderWindowToPng(tips, controls_test::ArtefactPath("tooltip.png")));
  platform::input::Click(platform::input::Button::kLeft, Screen(bar, r.left + 4, r.top + 4));
  Pump();
  EXPECT_FALSE(IsWindowVisible(tips)) << "a press hides the tip";
  codes = Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), TTN_POP), codes.end());
}

TEST_F(BarsTest, ToolTipsOverWholeWindowsWithWideTextsAndDeactivation) {
  platform::ScopedManualClock clock;
  // A label takes the pointer (and so shows a tip) only with the notify style.
  HWND field = Make("Static", SS_NOTIFY, 20, 200, 100, 20, 1144, "field");
  HWND tips = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0,
                              0, 0, 0, host_, nullptr, nullptr, nullptr);
  TOOLINFOA info{};
  // 4 bytes too many, so the tool must be refused. The count of 1 further down shows that just the
  // second attempt was taken in.
  info.cbSize = sizeof(info) + 4;
  // TTF_IDISHWND makes uId a window handle, so the whole of field is the tool. TTF_SUBCLASS lets
  // the tip window watch the mouse messages of field without the host relaying them.
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = host_;
  info.uId = reinterpret_cast<UINT_PTR>(field);
  info.lpszText = LPSTR_TEXTCALLBACKA;
  EXPECT_FALSE(SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)));
  info.cbSize = sizeof(info);
  ASSERT_TRUE(SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 1);
  // Only the wide request is answered.
  Host().on_notify = [&](NMHDR* h) -> LRESULT {
    if (h->code == TTN_NEEDTEXTW) {
      auto* w = reinterpret_cast<NMTTDISPINFOW*>(h);
      // The array includes the terminator, so std::copy moves seven units and szText ends
      // properly.
      const char16_t text[] = u"Numéro";
      std::copy(std::begin(text), std::end(text), w->szText);
    }
    return 0;
  };
  auto rest_on_field = [&] {
    platform::input::MouseMove(Screen(field, 5, 5));
    Pump();
    clock->AdvanceMs(600);
    Pump();
  };
  rest_on_field();
  ASSERT_TRUE(IsWindowVisible(tips));
  char text[32] = {};
  info.lpszText = text;
  SendMessageA(tips, TTM_GETTEXTA, sizeof(text), reinterpret_cast<LPARAM>(&info));
  // The wide letter U+00E9 comes back as the single byte 0xE9 in the ANSI text.
  EXPECT_STREQ(text, "Num\xE9ro");
  SendMessageA(tips, TTM_POP, 0, 0);
  EXPECT_FALSE(IsWindowVisible(tips));
  SendMessageA(tips, TTM_ACTIVATE, FALSE, 0);
  // The pointer leaves the field first, so that rest_on_field enters it anew; otherwise a hidden
  // tip would prove little about TTM_ACTIVATE.
  platform::input::MouseMove(Screen(host_, 300, 300));
  Pump();
  rest_on_field();
  EXPECT_FALSE(IsWindowVisible(tips)) << "an inactive tool tip stays hidden";
  info.lpszText = nullptr;
  SendMessageA(tips, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 0);
  DestroyWindow(tips);
}

TEST_F(BarsTest, StatusBarPartsTextsAndLayout) {
  HWND status = Make(STATUSCLASSNAMEA, SBARS_SIZEGRIP, 0, 0, 0, 0, 59393);
  RECT host_client{}, mine{};
  GetClientRect(host_, &host_client);
  GetWindowRect(status, &mine);
  POINT top_left{mine.left, mine.top};
  ScreenToClient(host_, &top_left);
  EXPECT_EQ(top_left.y + (mine.bottom - mine.top), host_client.bottom) << "at the bottom";
  EXPECT_EQ(mine.right - mine.left, host_client.right);

  // -1 lets the last part run to the end of the bar, and SB_GETPARTS gives the stored -1 back, not
  // the resolved edge.
  const int rights[] = {120, 250, -1};
  ASSERT_TRUE(SendMessageA(status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(rights)));
  int got[3] = {};
  EXPECT_EQ(SendMessageA(status, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(got)), 3);
  EXPECT_EQ(got[2], -1);
  SendMessageA(status, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>("Ready"));
  // The leading tab leaves the left piece empty and centres the text; two tabs put it at the
  // right.
  SendMessageA(status, SB_SETTEXTA, 1 | SBT_POPOUT, reinterpret_cast<LPARAM>("\t3 queued"));
  SendMessageA(status, SB_SETTEXTA, 2 | SBT_NOBORDERS, reinterpret_cast<LPARAM>("\t\tOnline"));
  // The tab counts too: with the eight characters after it the length is 9, in the low word, and
  // the flags are in the high word.
  EXPECT_EQ(SendMessageA(status, SB_GETTEXTLENGTHA, 1, 0), MAKELONG(9, SBT_POPOUT));
  char text[16] = {};
  EXPECT_EQ(LOWORD(SendMessageA(status, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text))), 5);
  EXPECT_STREQ(text, "Ready");
  char small[4] = {};
  EXPECT_EQ(SendMessageA(status, WM_GETTEXT, sizeof(small), reinterpret_cast<LPARAM>(small)), 3);
  EXPECT_STREQ(small, "Rea");
  RECT part{};
  ASSERT_TRUE(SendMessageA(status, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&part)));
  // Part 0 ends at 120 and a gap of 2 pixels follows, so part 1 starts at 122.
  EXPECT_EQ(part.left, 122);
  EXPECT_EQ(part.right, 250);
  EXPECT_FALSE(SendMessageA(status, SB_GETRECT, 3, reinterpret_cast<LPARAM>(&part)));
  EXPECT_FALSE(SendMessageA(status, SB_SETTEXTA, 7, reinterpret_cast<LPARAM>("x")));

  ASSERT_TRUE(
      platform::RenderWindowToPng(status, controls_test::ArtefactPath("statusbar_parts.png")));
  SendMessageA(status, SB_SIMPLE, TRUE, 0);
  SendMessageA(status, SB_SETTEXTA, SB_SIMPLEID,
               reinterpret_cast<LPARAM>("Sending 2 of 5 messages..."));
  EXPECT_TRUE(SendMessageA(status, SB_ISSIMPLE, 0, 0));
  ASSERT_TRUE(
      platform::RenderWindowToPng(status, controls_test::ArtefactPath("statusbar_simple.png")));

  // The parent grows: the bar follows on WM_SIZE.
  MoveWindow(host_, 0, 0, 600, 420, TRUE);
  // The bar works out its place from the parent's client area and does not use the values in the
  // message, so zeros will do.
  SendMessageA(status, WM_SIZE, 0, 0);
  GetClientRect(host_, &host_client);
  GetWindowRect(status, &mine);
  EXPECT_EQ(mine.right - mine.left, host_client.right);
}

TEST_F(BarsTest, RebarWithTwoBands) {
  HWND rebar =
      Make(REBARCLASSNAMEA, RBS_BANDBORDERS | RBS_TOOLTIPS | WS_CLIPCHILDREN, 0, 0, 0, 0, 0xE804);
  // With CCS_NORESIZE and CCS_NOPARENTALIGN the toolbar does not place itself against its parent,
  // which leaves its position to the rebar.
  HWND bar = MakeToolbar(TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TRANSPARENT | CCS_NORESIZE |
                         CCS_NOPARENTALIGN);
  HWND logo = Make("Static", 0, 0, 0, 60, 30, 77, "Logo");
  REBARBANDINFOA band{};
  // First a size 4 bytes short, which RB_INSERTBANDA must refuse; the same structure with the
  // right size is then taken. The index -1 appends the band.
  band.cbSize = sizeof(band) - 4;
  band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_ID;
  EXPECT_FALSE(SendMessageA(rebar, RB_INSERTBANDA, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(&band)));
  band.cbSize = sizeof(band);
  band.fStyle = RBBS_BREAK | RBBS_NOGRIPPER;
  band.hwndChild = bar;
  band.cyMinChild = 22;
  band.cxMinChild = 200;
  band.wID = 1;
  ASSERT_TRUE(SendMessageA(rebar, RB_INSERTBANDA, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(&band)));
  // Without RBBS_BREAK the second band stays in the row of the first, so the row count is 1.
  band.fStyle = RBBS_NOGRIPPER;
  band.hwndChild = logo;
  band.cyMinChild = 30;
  band.cxMinChild = 60;
  band.wID = 2;
  // Cleared so that the RBN_HEIGHTCHANGE found below comes from the second insert and not from the
  // first.
  Host().log.clear();
  ASSERT_TRUE(SendMessageA(rebar, RB_INSERTBANDA, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(&band)));
  EXPECT_EQ(SendMessageA(rebar, RB_GETBANDCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageA(rebar, RB_GETROWCOUNT, 0, 0), 1);
  const LRESULT height = SendMessageA(rebar, RB_GETBARHEIGHT, 0, 0);
  // The taller child has 30 and the border adds 4. With band 1 hidden, the 22-pixel toolbar is
  // left and the height becomes 26.
  EXPECT_EQ(height, 34) << "the taller child and its border";
  auto codes = Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), RBN_HEIGHTCHANGE), codes.end());
  RECT r{};
  GetWindowRect(rebar, &r);
  EXPECT_EQ(r.bottom - r.top, height);
  EXPECT_EQ(GetParent(bar), rebar);
  REBARBANDINFOA read{};
  read.cbSize = sizeof(read);
  read.fMask = RBBIM_ID | RBBIM_CHILD | RBBIM_STYLE;
  ASSERT_TRUE(SendMessageA(rebar, RB_GETBANDINFOA, 1, reinterpret_cast<LPARAM>(&read)));
  EXPECT_EQ(read.wID, 2u);
  EXPECT_EQ(read.hwndChild, logo);
  EXPECT_EQ(SendMessageA(rebar, RB_IDTOINDEX, 2, 0), 1);
  ASSERT_TRUE(
      platform::RenderWindowToPng(rebar, controls_test::ArtefactPath("rebar_two_bands.png")));
  SendMessageA(rebar, RB_SHOWBAND, 1, FALSE);
  EXPECT_EQ(SendMessageA(rebar, RB_GETBARHEIGHT, 0, 0), 26);
  EXPECT_FALSE(SendMessageA(rebar, RB_SHOWBAND, 5, TRUE));
}

// Pictures: a flat list toolbar with texts (normal, hot, checked, disabled) and a classic one.
TEST_F(BarsTest, ToolbarPictures) {
  // style is 0 on the second round, which gives the classic look and picks the other file name.
  for (DWORD style : {DWORD{TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TRANSPARENT}, DWORD{0}}) {
    HWND bar = MakeToolbar(style | TBSTYLE_TOOLTIPS);
    const char* texts[] = {"Send", nullptr, "Bold", "Delete"};
    for (int i : {0, 2, 3}) {
      TBBUTTONINFOA info{};
      info.cbSize = sizeof(info);
      // TBIF_BYINDEX makes wparam an index; without it 0, 2 and 3 would be taken as command ids.
      // Index 1, the separator, is left out of the loop and has no text.
      info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
      info.pszText = const_cast<char*>(texts[i]);
      SendMessageA(bar, TB_SETBUTTONINFOA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info));
    }
    SendMessageA(bar, TB_CHECKBUTTON, 102, TRUE);
    SendMessageA(bar, TB_ENABLEBUTTON, 103, FALSE);
    // TB_SETHOTITEM takes an index while the two calls before it take command ids, so this marks
    // the Send button.
    SendMessageA(bar, TB_SETHOTITEM, 0, 0);
    SendMessageA(bar, TB_AUTOSIZE, 0, 0);
    ASSERT_TRUE(platform::RenderWindowToPng(
        bar, controls_test::ArtefactPath(style ? "toolbar_flat_list.png" : "toolbar_classic.png")));
    DestroyWindow(bar);
  }
}

}  // namespace
