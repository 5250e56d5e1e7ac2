/*
 * Tests injected keyboard and mouse input, window placement and sizing drags. A test injects
 * events, checks the state that changes at once, then calls Pump to read the thread's queue and
 * compares what the window procedure recorded in g_seen. Handlers in g_on let a test look at or
 * change state while a message is being handled. Tests that depend on time run on a manual clock,
 * so delays are exact and nothing sleeps. The sizing tests use a second window procedure, which
 * writes the steps of a drag to the log g_sizing points to.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/sync/manual_clock.h"
#include "platform/testing/sandbox.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

using namespace platform::input;

// One recorded message. The parameters are kept as plain numbers, which works because the recorded
// messages carry packed values or handles, not pointers to data that could be gone by the time a
// test looks.
struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

// Shared by the tests in this process, so SetUp empties it. Tests also clear it between steps to
// compare only what came after.
std::vector<Seen> g_seen;
// Holds at most one handler for a message. Handlers often capture a test's locals by reference, so
// they must not be called once that test has returned.
std::map<UINT, std::function<void(HWND, WPARAM, LPARAM)>> g_on;

// Records the input messages, then runs the test's handler, then the default handling. Hover,
// leave and capture changes are named one by one because their numbers lie outside the key and
// mouse ranges. Creation, painting and the like stay out of the log, so tests can compare whole
// lists.
LRESULT CALLBACK_Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const bool input = (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
                     (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_MOUSEHOVER ||
                     msg == WM_MOUSELEAVE || msg == WM_CAPTURECHANGED;
  if (input) g_seen.push_back({hwnd, msg, wparam, lparam});
  if (auto it = g_on.find(msg); it != g_on.end()) it->second(hwnd, wparam, lparam);
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

class InputTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    ResetForTesting();
    // Set for each test because the layout is global and one test below switches it.
    SetLayoutForTesting(Layout::kUnitedStates);
    g_seen.clear();
    g_on.clear();
  }

  HWND Make(const char* cls, int x, int y, int cx, int cy, UINT style = 0,
            HCURSOR cursor = nullptr) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CALLBACK_Proc;
    wc.lpszClassName = cls;
    wc.style = style;
    wc.hCursor = cursor;
    // The result is not checked. Registering a name again fails and keeps the first class, so a
    // window that needs another style or cursor needs a class name of its own.
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, cls, cls, WS_POPUP | WS_VISIBLE, x, y, cx, cy, nullptr, nullptr,
                                nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr);
    return hwnd;
  }

  // Reads and handles everything queued, as a message loop does.
  void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Puts the WM_CHAR for a key press into the queue, which this same loop then reads. The loop
      // ends when the queue is empty instead of waiting as GetMessageA would.
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  // With a null window, the messages of all windows are returned in the order they were handled.
  std::vector<UINT> Messages(HWND only = nullptr) {
    std::vector<UINT> out;
    for (const auto& s : g_seen)
      if (!only || s.hwnd == only) out.push_back(s.msg);
    return out;
  }
};

TEST_F(InputTest, KeysReachTheFocusAndTheirStateFollowsTheMessagesRead) {
  HWND window = Make("KeysWindow", 10, 10, 100, 100);
  SetFocus(window);
  SHORT control_in_handler = 0;
  g_on[WM_KEYDOWN] = [&](HWND, WPARAM vk, LPARAM) {
    // The top bit of the result means that the key is down, which makes the SHORT negative. That
    // is why the checks compare with 0.
    if (vk == 'X') control_in_handler = GetKeyState(VK_CONTROL);
  };
  ASSERT_TRUE(KeyDown(VK_CONTROL));
  // The event is there at once; the thread's state changes when it reads the message.
  EXPECT_LT(GetAsyncKeyState(VK_CONTROL), 0);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  ASSERT_TRUE(PressKey('X'));
  ASSERT_TRUE(KeyUp(VK_CONTROL));
  EXPECT_GE(GetAsyncKeyState(VK_CONTROL), 0);
  Pump();
  // Control was already up on the keyboard when Pump started, yet the handler saw it down: the
  // thread's state had only got as far as the message being read.
  EXPECT_LT(control_in_handler, 0);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  EXPECT_EQ(GetKeyState('X') & 1, 1);  // toggled by one press
  // The order is Control down, X down, the character, X up, Control up. Both releases were queued
  // before X was translated, so the character has to be placed ahead of them.
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP}));
  // 'X' is 0x58, or 88, and the control character is 88 - 64 = 24.
  EXPECT_EQ(g_seen[2].wparam, 24u);                           // Ctrl+X is the control character
  // Entry 3 is the release of X. Bit 30 (was down) and bit 31 (is being released) are both set,
  // giving 3. The cast to DWORD keeps sign extension out of the shift.
  EXPECT_EQ(static_cast<DWORD>(g_seen[3].lparam) >> 30, 3u);  // previous state and transition
}

TEST_F(InputTest, AltMakesSystemKeysAndTypedTextArrivesAsCharacters) {
  HWND window = Make("TypeWindow", 10, 10, 100, 100);
  SetFocus(window);
  ASSERT_TRUE(PressKey('F', kAlt));
  Pump();
  // F goes up while Alt is still held, so its release is a system key. Alt's own release then
  // arrives as a plain WM_KEYUP.
  EXPECT_EQ(Messages(),
            (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP, WM_KEYUP}));
  // Bit 29 says that Alt was down when F was pressed.
  EXPECT_NE(g_seen[1].lparam & (1 << 29), 0);
  g_seen.clear();
  // The text mixes a plain letter, shifted characters and \xE9, for which VkKeyScanA finds no key
  // on this layout. Only WM_CHAR is compared, so it does not matter which key messages come with
  // it.
  ASSERT_TRUE(TypeText("aB<;\xE9"));
  Pump();
  std::string typed;
  for (const auto& s : g_seen)
    if (s.msg == WM_CHAR) typed.push_back(static_cast<char>(s.wparam));
  EXPECT_EQ(typed, "aB<;\xE9");
}

TEST_F(InputTest, KeysTypedRightAfterAClickGoToTheWindowTheClickFocused) {
  HWND first = Make("FocusedFirst", 10, 10, 100, 100);
  HWND second = Make("ClickedSecond", 200, 10, 100, 100);
  SetFocus(first);
  g_on[WM_LBUTTONDOWN] = [](HWND hwnd, WPARAM, LPARAM) { SetFocus(hwnd); };
  // A person clicks and types before the program has read the click.
  ASSERT_TRUE(Click(Button::kLeft, POINT{250, 50}));
  // The focus is still on the first window here. The test passes only if the keys go to the window
  // that has the focus when they are read, not when they were typed.
  ASSERT_TRUE(TypeText("ab"));
  Pump();
  EXPECT_EQ(GetFocus(), second);
  std::string typed;
  for (const auto& s : g_seen)
    if (s.msg == WM_CHAR && s.hwnd == second) typed.push_back(static_cast<char>(s.wparam));
  EXPECT_EQ(typed, "ab");
  EXPECT_TRUE(Messages(first).empty());
}

TEST_F(InputTest, NoWindowToTakeTheKeys) {
  // False reports that no window could take the key. The event still counts for the keyboard's own
  // state.
  EXPECT_FALSE(KeyDown('A'));
  EXPECT_LT(GetAsyncKeyState('A'), 0);  // the key is still down on the keyboard
}

TEST_F(InputTest, InputForADestroyedWindowIsDropped) {
  HWND window = Make("Doomed", 10, 10, 100, 100);
  SetFocus(window);
  ASSERT_TRUE(PressKey('A'));
  ASSERT_TRUE(MouseMove(POINT{20, 20}));
  DestroyWindow(window);
  MSG msg;
  // Looks at the queue directly instead of calling Pump. Messages for a destroyed window would not
  // reach CALLBACK_Proc, so an empty g_seen would prove nothing.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    EXPECT_FALSE(msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) << msg.message;
    EXPECT_FALSE(msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) << msg.message;
  }
}

TEST_F(InputTest, ClickPairsBecomeDoubleClicksOnlyWithinTimeAndRectangle) {
  platform::ScopedManualClock clock;
  // Each case makes a second click gap_ms later and dx pixels to the side. The time limit is
  // inclusive, so 500 ms still pairs and 501 does not; 1 pixel is near enough and 3 are too far.
  // Without CS_DBLCLKS even an instant second click stays single.
  struct Case {
    const char* what;
    UINT class_style;
    std::uint64_t gap_ms;
    int dx;
    UINT second;
  } cases[] = {
      {"quick and close", CS_DBLCLKS, 100, 1, WM_LBUTTONDBLCLK},
      {"at the time limit", CS_DBLCLKS, 500, 0, WM_LBUTTONDBLCLK},
      {"too slow", CS_DBLCLKS, 501, 0, WM_LBUTTONDOWN},
      {"too far", CS_DBLCLKS, 100, 3, WM_LBUTTONDOWN},
      {"class without double clicks", 0, 100, 0, WM_LBUTTONDOWN},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The double-click style belongs to the class, so each case registers a class of its own.
    const std::string cls = "Clicks" + std::to_string(n++);
    HWND window = Make(cls.c_str(), 100, 100, 100, 100, c.class_style);
    // The clock does not move between cases, so the last click of one case is cleared lest it
    // count towards the next.
    ResetForTesting();
    g_seen.clear();
    Click(Button::kLeft, POINT{150, 150});
    clock->AdvanceMs(c.gap_ms);
    Click(Button::kLeft, POINT{150 + c.dx, 150});
    Pump();
    std::vector<UINT> buttons;
    for (UINT m : Messages(window))
      if (m != WM_MOUSEMOVE) buttons.push_back(m);
    EXPECT_EQ(buttons, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, c.second, WM_LBUTTONUP}))
        << c.what;
    DestroyWindow(window);
  }
}

TEST_F(InputTest, ButtonsAreKeysAsTheirMessagesAreRead) {
  Make("Buttons", 0, 0, 100, 100);
  SHORT left_in_handler = 0;
  // 0x01 is the virtual key of the left mouse button, so buttons can be queried like keys and
  // follow the same rule: the thread's state changes as messages are read.
  g_on[WM_LBUTTONDOWN] = [&](HWND, WPARAM, LPARAM) { left_in_handler = GetKeyState(0x01); };
  ASSERT_TRUE(MouseDown(Button::kLeft, POINT{5, 5}));
  EXPECT_LT(GetAsyncKeyState(0x01), 0);
  EXPECT_GE(GetKeyState(0x01), 0);
  Pump();
  EXPECT_LT(left_in_handler, 0);
  ASSERT_TRUE(MouseUp(Button::kLeft, POINT{5, 5}));
  Pump();
  EXPECT_GE(GetKeyState(0x01), 0);
  EXPECT_GE(GetAsyncKeyState(0x01), 0);
}

TEST_F(InputTest, AThirdQuickClickIsASingleClickAgain) {
  platform::ScopedManualClock clock;
  HWND window = Make("Triple", 100, 100, 100, 100, CS_DBLCLKS);
  // The clock stands still, so the three presses share one time and place. The second completes a
  // pair and uses it up, which leaves the third to start a new one.
  for (int i = 0; i < 3; ++i) MouseDown(Button::kLeft, POINT{150, 150});
  Pump();
  EXPECT_EQ(Messages(window),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

TEST_F(InputTest, MouseGoesToTheWindowUnderThePointOrTheCapture) {
  HWND left = Make("Left", 0, 0, 100, 100);
  HWND right = Make("Right", 200, 0, 100, 100);
  ASSERT_TRUE(MouseMove(POINT{210, 20}));
  Pump();
  ASSERT_EQ(Messages(), (std::vector<UINT>{WM_MOUSEMOVE}));
  EXPECT_EQ(g_seen[0].hwnd, right);
  // Positions are relative to the receiving window: 210 - 200 = 10 across and 20 - 0 = 20 down.
  EXPECT_EQ(g_seen[0].lparam, MAKELPARAM(10, 20));
  g_seen.clear();
  SetCapture(left);
  ASSERT_TRUE(MouseMove(POINT{210, 20}));
  ASSERT_TRUE(MouseDown(Button::kRight, POINT{210, 20}));
  Pump();
  ASSERT_EQ(Messages(), (std::vector<UINT>{WM_MOUSEMOVE, WM_RBUTTONDOWN}));
  EXPECT_EQ(g_seen[0].hwnd, left);
  // With the capture, the same point goes to the left window, whose origin is 0,0, so it reads
  // 210,20 although it lies outside that window.
  EXPECT_EQ(g_seen[0].lparam, MAKELPARAM(210, 20));
  // The button flags include the button whose press is being reported.
  EXPECT_EQ(g_seen[1].wparam, static_cast<WPARAM>(MK_RBUTTON));
  g_seen.clear();
  SetCapture(right);
  Pump();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_CAPTURECHANGED}));
  // The notice goes to the window that loses the capture, not to the one that gains it.
  EXPECT_EQ(g_seen[0].hwnd, left);
  EXPECT_FALSE(MouseMove(POINT{500, 500}) && GetCapture() == nullptr);
}

TEST_F(InputTest, TheClassCursorIsSetOverTheWindow) {
  // A made-up number that the test only compares. The cursor is checked without calling Pump, so
  // it must change with the move itself.
  auto* hand = reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(0x7123));
  Make("Pointer", 0, 0, 100, 100, 0, hand);
  SetCursor(nullptr);
  ASSERT_TRUE(MouseMove(POINT{5, 5}));
  EXPECT_EQ(GetCursor(), hand);
}

TEST_F(InputTest, LeaveAndHoverAreReportedOnce) {
  platform::ScopedManualClock clock;
  HWND window = Make("Tracked", 0, 0, 100, 100);
  // The pointer has to be inside the window before tracking starts; otherwise the leave notice
  // would come at once, as the end of this test shows.
  ASSERT_TRUE(MouseMove(POINT{50, 50}));
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE | TME_HOVER, window, HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&track));
  TRACKMOUSEEVENT query{sizeof query, TME_QUERY, nullptr, 0};
  ASSERT_TRUE(TrackMouseEvent(&query));
  EXPECT_EQ(query.dwFlags, TME_LEAVE | TME_HOVER);
  // The query gives the time that HOVER_DEFAULT stood for, so the hover is due at 400 ms: not yet
  // after 399, but after 1 more.
  EXPECT_EQ(query.dwHoverTime, 400u);
  Pump();
  clock->AdvanceMs(399);
  Pump();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_MOUSEMOVE}));
  clock->AdvanceMs(1);
  Pump();
  // A second pass with the pointer at rest shows that the hover is not repeated.
  Pump();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSEHOVER}));
  g_seen.clear();
  // False because no window lies under the point. Two moves outside must still give a single leave
  // notice.
  ASSERT_FALSE(MouseMove(POINT{500, 500}));
  ASSERT_FALSE(MouseMove(POINT{600, 500}));
  Pump();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_MOUSELEAVE}));
  // Asking for a leave notice while elsewhere gives it at once.
  g_seen.clear();
  TRACKMOUSEEVENT again{sizeof again, TME_LEAVE, window, 0};
  ASSERT_TRUE(TrackMouseEvent(&again));
  Pump();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_MOUSELEAVE}));
}

TEST_F(InputTest, CancelledTrackingSaysNothing) {
  HWND window = Make("Cancelled", 0, 0, 100, 100);
  ASSERT_TRUE(MouseMove(POINT{50, 50}));
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
  ASSERT_TRUE(TrackMouseEvent(&track));
  // TME_CANCEL is combined with the kind of tracking to end, here the leave notice.
  track.dwFlags = TME_LEAVE | TME_CANCEL;
  ASSERT_TRUE(TrackMouseEvent(&track));
  MouseMove(POINT{500, 500});
  Pump();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_MOUSEMOVE}));
}

TEST(VkKeyScanA, UnitedStatesLayout) {
  SetLayoutForTesting(Layout::kUnitedStates);
  // The low byte is the virtual key and the high byte the modifiers: 1 Shift, 2 Ctrl, 4 Alt. 'A'
  // is 0x141, Shift with key 0x41, and '\n' is 0x20D, Ctrl with Return (0x0D). A character that no
  // key gives yields -1.
  struct Case {
    char ch;
    SHORT scan;
  } cases[] = {{'a', 0x41},  {'A', 0x141}, {'<', 0x1BC}, {'>', 0x1BE},  {'1', 0x31},
               {'!', 0x131}, {' ', 0x20},  {';', 0xBA},  {'\n', 0x20D}, {'\x01', 0x241},
               {'\xE9', -1}, {'\x80', -1}, {'\0', -1}};
  for (const auto& c : cases) EXPECT_EQ(VkKeyScanA(c.ch), c.scan) << static_cast<int>(c.ch);
}

TEST_F(InputTest, AnglesNeedAltGrOnTheTestLayout) {
  SetLayoutForTesting(Layout::kAltGrAngleBrackets);
  EXPECT_EQ(VkKeyScanA('<') >> 8, 6);  // Ctrl and Alt
  EXPECT_EQ(VkKeyScanA('>') >> 8, 7);  // Shift, Ctrl and Alt
  EXPECT_EQ(VkKeyScanA('a'), 0x41);
  SetFocus(Make("AltGrWindow", 0, 0, 10, 10));
  // Ctrl and Alt are held for the brackets here, yet they must arrive as ordinary WM_CHAR
  // messages, not as control or system characters.
  ASSERT_TRUE(TypeText("a<>"));
  Pump();
  std::string typed;
  for (const auto& seen : g_seen)
    if (seen.msg == WM_CHAR) typed.push_back(static_cast<char>(seen.wparam));
  EXPECT_EQ(typed, "a<>");
  SetLayoutForTesting(Layout::kUnitedStates);
}

TEST_F(InputTest, PlacementRoundTrips) {
  HWND window = Make("Placed", 10, 20, 300, 200);
  WINDOWPLACEMENT placement{};
  EXPECT_FALSE(GetWindowPlacement(window, &placement));  // length not set
  placement.length = sizeof placement;
  ASSERT_TRUE(GetWindowPlacement(window, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(placement.rcNormalPosition.left, 10);
  // The rectangle holds edges, not sizes: top 20 plus height 200 gives 220.
  EXPECT_EQ(placement.rcNormalPosition.bottom, 220);
  placement.rcNormalPosition = RECT{40, 50, 440, 350};
  placement.showCmd = SW_SHOWMAXIMIZED;
  ASSERT_TRUE(SetWindowPlacement(window, &placement));
  RECT rect{};
  GetWindowRect(window, &rect);
  // The window is now shown as maximized, but its left and right edges are those of the normal
  // rectangle just set.
  EXPECT_EQ(rect.left, 40);
  EXPECT_EQ(rect.right, 440);
  WINDOWPLACEMENT back{};
  back.length = sizeof back;
  ASSERT_TRUE(GetWindowPlacement(window, &back));
  EXPECT_EQ(back.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_FALSE(GetWindowPlacement(reinterpret_cast<HWND>(0x7777), &back));
}

// What a window saw of a sizing drag, in order; WM_SIZING can answer with its own rectangle.
struct SizingLog {
  std::vector<std::string> steps;
  std::function<void(RECT*)> on_sizing;
  // While x is 0, the window leaves the limits in WM_GETMINMAXINFO as they are.
  POINT min_track{0, 0};
};
// Null outside SizingDragTest, in which case the procedure below only passes messages on.
SizingLog* g_sizing = nullptr;

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

LRESULT CALLBACK_SizingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (g_sizing != nullptr) {
    switch (msg) {
      case WM_ENTERSIZEMOVE:
        g_sizing->steps.push_back("enter");
        break;
      case WM_GETMINMAXINFO:
        if (g_sizing->min_track.x > 0)
          reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = g_sizing->min_track;
        return 0;
      case WM_SIZING: {
        auto* rect = reinterpret_cast<RECT*>(lparam);
        // Logged before on_sizing can change the rectangle, so this step shows the proposal and
        // the later "size" step shows what became of it.
        g_sizing->steps.push_back("sizing " + std::to_string(wparam) + " " + RectText(*rect));
        if (g_sizing->on_sizing) g_sizing->on_sizing(rect);
        return TRUE;
      }
      case WM_SIZE:
        g_sizing->steps.push_back("size " + std::to_string(LOWORD(lparam)) + "x" +
                                  std::to_string(HIWORD(lparam)));
        break;
      case WM_EXITSIZEMOVE:
        g_sizing->steps.push_back("exit");
        break;
      default:
        break;
    }
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

class SizingDragTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // The log belongs to the fixture object, which lives for one test, so TearDown has to clear
    // the pointer before the log goes away.
    g_sizing = &log_;
  }
  void TearDown() override { g_sizing = nullptr; }
  HWND MakeSizable(DWORD style = WS_POPUP | WS_VISIBLE | WS_THICKFRAME) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CALLBACK_SizingProc;
    wc.lpszClassName = "SizingWindow";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "SizingWindow", "", style, 100, 100, 200, 150, nullptr, nullptr,
                                nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr);
    // Creating a window may log steps too. They are dropped, so a test sees only those of its own
    // drag.
    log_.steps.clear();
    return hwnd;
  }
  std::string Rect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return RectText(r);
  }
  SizingLog log_;
};

TEST_F(SizingDragTest, EachEdgeMovesOnlyItsOwnSides) {
  // The window starts at 100,100,300,250. The 99s are movement that the edge must ignore: the
  // right edge dragged by 30,99 moves right from 300 to 330 and leaves bottom at 250. A corner
  // follows both directions.
  struct Case {
    UINT edge;
    int dx, dy;
    const char* result;
  } cases[] = {
      {WMSZ_RIGHT, 30, 99, "100,100,330,250"},       {WMSZ_LEFT, -30, 99, "70,100,300,250"},
      {WMSZ_BOTTOM, 99, 20, "100,100,300,270"},      {WMSZ_TOP, 99, -20, "100,80,300,250"},
      {WMSZ_BOTTOMRIGHT, 30, 20, "100,100,330,270"}, {WMSZ_TOPLEFT, 10, 10, "110,110,300,250"},
      {WMSZ_TOPRIGHT, -10, -10, "100,90,290,250"},   {WMSZ_BOTTOMLEFT, 10, -10, "110,100,300,240"},
  };
  for (const auto& c : cases) {
    HWND window = MakeSizable();
    ASSERT_TRUE(DragSize(window, c.edge, c.dx, c.dy));
    EXPECT_EQ(Rect(window), c.result) << "edge " << c.edge;
    DestroyWindow(window);
  }
}

TEST_F(SizingDragTest, TheWindowHearsEnterSizingSizeAndExitInOrderAndMayChangeTheRectangle) {
  HWND window = MakeSizable();
  // As a dialog that keeps its start width does.
  log_.on_sizing = [](RECT* rect) {
    if (rect->right - rect->left < 200) rect->right = rect->left + 200;
  };
  ASSERT_TRUE(DragSize(window, WMSZ_BOTTOMRIGHT, -50, 40));
  // The drag proposes a right edge of 300 - 50 = 250 and a bottom of 250 + 40 = 290. That is 150
  // wide, so the handler moves right back to 100 + 200 = 300, and the window ends up 200x190. The
  // 8 is WMSZ_BOTTOMRIGHT.
  EXPECT_EQ(log_.steps, (std::vector<std::string>{"enter", "sizing 8 100,100,250,290",
                                                  "size 200x190", "exit"}));
  EXPECT_EQ(Rect(window), "100,100,300,290");
}

TEST_F(SizingDragTest, TheSmallestTrackingSizeHoldsTheProposal) {
  HWND window = MakeSizable();
  log_.min_track = {180, 120};
  ASSERT_TRUE(DragSize(window, WMSZ_TOPLEFT, 500, 500));
  ASSERT_GE(log_.steps.size(), 2u);
  // Dragging the top left corner by 500 would carry it past the opposite one. The limit stops it
  // at 300 - 180 = 120 and 250 - 120 = 130, already in the rectangle that WM_SIZING proposes. Step
  // 0 is "enter".
  EXPECT_EQ(log_.steps[1], "sizing 4 120,130,300,250");
  EXPECT_EQ(Rect(window), "120,130,300,250");
}

TEST_F(SizingDragTest, AWindowWithoutASizingBorderOrABadEdgeIsRefusedAndHearsNothing) {
  HWND fixed = MakeSizable(WS_POPUP | WS_VISIBLE);
  EXPECT_FALSE(DragSize(fixed, WMSZ_RIGHT, 10, 0));
  HWND sizable = MakeSizable();
  // The valid edges run from 1 to 8, so 0 and 9 are the nearest bad values on either side.
  EXPECT_FALSE(DragSize(sizable, 0, 10, 0));
  EXPECT_FALSE(DragSize(sizable, 9, 10, 0));
  EXPECT_FALSE(DragSize(reinterpret_cast<HWND>(0x7777), WMSZ_RIGHT, 10, 0));
  EXPECT_TRUE(log_.steps.empty());
  EXPECT_EQ(Rect(fixed), "100,100,300,250");
}

}  // namespace
