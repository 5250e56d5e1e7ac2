/*
 * Exercises button controls from the outside: child buttons are created under the fixture's
 * parent, driven by synthesised input or direct messages, and judged by their state and by what
 * the parent was told. Synthesised input waits in a queue, so Pump has to run before its effect is
 * read, while SendMessageA returns with the work done. Parent notices come back from Log as text
 * holding the control id and the notice code, and reading them empties the record, so a bare Log()
 * call discards earlier entries. The last test renders a sheet of buttons to a picture instead.
 */
#include <gtest/gtest.h>

#include "platform/controls/control_types.h"
#include "platform/controls/tests/control_test_util.h"
#include "platform/gdi/resource_pictures.h"

namespace {

using controls_test::ControlTest;

class ButtonTest : public ControlTest {};

// The two disabled values repeat the inside click and BM_CLICK on a button that has been disabled
// first.
enum class Act { kClickInside, kReleaseOutside, kSpace, kBmClick, kDisabledClick, kDisabledBm };

struct ClickCase {
  const char* name;
  Act act;
  int clicks;
};

TEST_F(ButtonTest, EachWayOfPressingGivesOneClickOrNone) {
  const ClickCase cases[] = {
      {"release inside", Act::kClickInside, 1},
      {"release outside", Act::kReleaseOutside, 0},
      {"space", Act::kSpace, 1},
      {"BM_CLICK", Act::kBmClick, 1},
      {"disabled click", Act::kDisabledClick, 0},
      {"disabled BM_CLICK", Act::kDisabledBm, 0},
  };
  for (const auto& c : cases) {
    HWND b = Child(WC_BUTTONA, "OK", BS_PUSHBUTTON | WS_TABSTOP, 10, 10, 75, 23, 7);
    ASSERT_TRUE(b);
    if (c.act == Act::kDisabledClick || c.act == Act::kDisabledBm) EnableWindow(b, FALSE);
    // Discards whatever creating or disabling the button logged, so the count below covers this
    // act alone.
    Log();
    switch (c.act) {
      case Act::kClickInside:
      case Act::kDisabledClick:
        platform::input::Click(platform::input::Button::kLeft, Centre(b));
        break;
      case Act::kReleaseOutside:
        platform::input::MouseDown(platform::input::Button::kLeft, Centre(b));
        // The press must be delivered before BM_GETSTATE can show it. The button is 75 by 23, so
        // the later move to (200, 100) is well outside and has to lift the pushed look while the
        // mouse button is still down.
        Pump();
        EXPECT_EQ(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED) << c.name;
        platform::input::MouseMove(At(b, 200, 100));
        Pump();
        EXPECT_EQ(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << c.name;
        platform::input::MouseUp(platform::input::Button::kLeft, At(b, 200, 100));
        break;
      case Act::kSpace:
        // Key input goes to the focused window, so without this the space would never reach the
        // button.
        SetFocus(b);
        platform::input::PressKey(VK_SPACE);
        break;
      case Act::kBmClick:
      case Act::kDisabledBm:
        SendMessageA(b, BM_CLICK, 0, 0);
        break;
    }
    Pump();
    const auto lines = Log();
    // Counts only the exact BN_CLICKED line for id 7, so other notices cannot disturb the result.
    EXPECT_EQ(static_cast<int>(std::count(lines.begin(), lines.end(), "command 7 0")), c.clicks)
        << c.name;
    // A press captures the mouse; whichever way the act ended, no window may still hold it, or
    // later input would go to the wrong place.
    EXPECT_EQ(GetCapture(), nullptr) << c.name;
    DestroyWindow(b);
  }
}

// A group box is drawn around other controls but never takes their clicks, whichever of them
// was made first (and so lies above the other).
TEST_F(ButtonTest, AGroupBoxLetsClicksThroughToTheControlsItSurrounds) {
  for (const bool group_first : {false, true}) {
    SCOPED_TRACE(group_first ? "group box made first" : "group box made after");
    HWND group = nullptr;
    if (group_first) group = Child(WC_BUTTONA, "Group", BS_GROUPBOX, 5, 5, 200, 100, 9);
    HWND b = Child(WC_BUTTONA, "OK", BS_PUSHBUTTON, 20, 30, 75, 23, 7);
    if (!group_first) group = Child(WC_BUTTONA, "Group", BS_GROUPBOX, 5, 5, 200, 100, 9);
    ASSERT_TRUE(b && group);
    // The box covers parent points (5, 5) to (205, 105) and the button (20, 30) to (95, 53), so
    // they overlap here and the hit test must pick the button in either stacking order. The later
    // probe at (150, 60) in the box is (155, 90) in the parent, clear of the button.
    EXPECT_EQ(WindowFromPoint(Centre(b)), b);
    Log();
    platform::input::Click(platform::input::Button::kLeft, Centre(b));
    Pump();
    EXPECT_EQ(Log(), std::vector<std::string>{"command 7 0"});
    // Inside the box but beside the button, the click reaches the parent beneath.
    EXPECT_EQ(WindowFromPoint(At(group, 150, 60)), parent_);
    EXPECT_EQ(SendMessageA(group, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    DestroyWindow(b);
    DestroyWindow(group);
  }
}

TEST_F(ButtonTest, AutomaticButtonsChangeTheirCheckOnEachClick) {
  struct Case {
    DWORD style;
    std::vector<int> states;  // after each click
  };
  // A plain BS_CHECKBOX stays at 0 because its owner is expected to set the check, an automatic
  // radio button stays at 1 when clicked again, and a push button has no check to report.
  const Case cases[] = {
      {BS_AUTOCHECKBOX, {1, 0, 1}}, {BS_AUTO3STATE, {1, 2, 0}}, {BS_CHECKBOX, {0, 0}},
      {BS_AUTORADIOBUTTON, {1, 1}}, {BS_PUSHBUTTON, {0}},
  };
  for (const auto& c : cases) {
    HWND b = Child(WC_BUTTONA, "Box", c.style, 10, 10, 100, 20, 3);
    for (size_t i = 0; i < c.states.size(); ++i) {
      SendMessageA(b, BM_CLICK, 0, 0);
      EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), c.states[i])
          << "style " << c.style << " click " << i;
    }
    // Log is read once per style, so its size is the number of clicks on this button alone: three
    // for {1, 0, 1}.
    EXPECT_EQ(Log().size(), c.states.size()) << "one BN_CLICKED per click, style " << c.style;
    DestroyWindow(b);
  }
  // BM_SETCHECK with BST_INDETERMINATE on a two-state box checks it.
  HWND two = Child(WC_BUTTONA, "Two", BS_AUTOCHECKBOX, 10, 40, 100, 20, 4);
  SendMessageA(two, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessageA(two, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(ButtonTest, AnAutoRadioButtonClearsOnlyItsOwnGroup) {
  // WS_GROUP starts a group that runs in creation order up to the next control with that style, so
  // A, B and C belong together and D begins another.
  HWND a = Child(WC_BUTTONA, "A", BS_AUTORADIOBUTTON | WS_GROUP, 10, 10, 80, 16, 1);
  HWND b = Child(WC_BUTTONA, "B", BS_AUTORADIOBUTTON, 10, 30, 80, 16, 2);
  HWND c = Child(WC_BUTTONA, "C", BS_AUTORADIOBUTTON, 10, 50, 80, 16, 3);
  HWND d = Child(WC_BUTTONA, "D", BS_AUTORADIOBUTTON | WS_GROUP, 10, 70, 80, 16, 4);
  // BM_SETCHECK changes just the button it is sent to and sends no BN_CLICKED, so A and D can both
  // start checked and the log below holds only the click on C.
  SendMessageA(a, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(d, BM_SETCHECK, BST_CHECKED, 0);
  platform::input::Click(platform::input::Button::kLeft, Centre(c));
  Pump();
  EXPECT_EQ(SendMessageA(a, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessageA(d, BM_GETCHECK, 0, 0), 1) << "another group";
  EXPECT_EQ(GetFocus(), c);
  EXPECT_EQ(Log(), std::vector<std::string>{"command 3 0"});
}

TEST_F(ButtonTest, DialogCodesTellTheKindsApart) {
  const std::pair<DWORD, LRESULT> cases[] = {
      {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
      {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
      {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {BS_AUTOCHECKBOX, DLGC_BUTTON},
      {BS_GROUPBOX, DLGC_STATIC},
  };
  for (auto [style, code] : cases) {
    HWND b = Child(WC_BUTTONA, "x", style, 0, 0, 10, 10, 1);
    EXPECT_EQ(SendMessageA(b, WM_GETDLGCODE, 0, 0), code) << style;
    DestroyWindow(b);
  }
}

TEST_F(ButtonTest, FocusNoticesOnlyWithNotifyStyle) {
  HWND plain = Child(WC_BUTTONA, "P", BS_PUSHBUTTON, 0, 0, 50, 20, 1);
  HWND notify = Child(WC_BUTTONA, "N", BS_PUSHBUTTON | BS_NOTIFY, 0, 30, 50, 20, 2);
  // Three moves make the second button gain and then lose the focus, giving BN_SETFOCUS (6) and
  // BN_KILLFOCUS (7). The first button goes through the same changes but lacks BS_NOTIFY, so it
  // must stay silent.
  SetFocus(plain);
  SetFocus(notify);
  SetFocus(plain);
  EXPECT_EQ(Log(), (std::vector<std::string>{"command 2 6", "command 2 7"}));
}

TEST_F(ButtonTest, OwnerDrawnButtonGetsItsStatesInDrawItem) {
  HWND b = Child(WC_BUTTONA, "", BS_OWNERDRAW, 10, 10, 60, 20, 9);
  // UpdateWindow paints only if something is invalid, so expecting exactly one draw also proves
  // that the preceding state change invalidated the button. The empty struct keeps back() from
  // being called on an empty list when that expectation fails.
  auto draw = [&] {
    controls_test::ParentLog::Get().drawn.clear();
    UpdateWindow(b);
    EXPECT_EQ(controls_test::ParentLog::Get().drawn.size(), 1u);
    return controls_test::ParentLog::Get().drawn.empty()
               ? DRAWITEMSTRUCT{}
               : controls_test::ParentLog::Get().drawn.back();
  };
  DRAWITEMSTRUCT d = draw();
  EXPECT_EQ(d.CtlType, static_cast<UINT>(ODT_BUTTON));
  EXPECT_EQ(d.CtlID, 9u);
  EXPECT_EQ(d.itemAction, static_cast<UINT>(ODA_DRAWENTIRE));
  EXPECT_EQ(d.hwndItem, b);
  EXPECT_EQ(d.rcItem.right, 60);
  EXPECT_EQ(d.itemState, 0u);
  SendMessageA(b, BM_SETSTATE, TRUE, 0);
  EXPECT_EQ(draw().itemState, static_cast<UINT>(ODS_SELECTED));
  // Each state is undone before the next is set, because itemState is compared whole and a
  // leftover flag would fail the match.
  SendMessageA(b, BM_SETSTATE, FALSE, 0);
  SetFocus(b);
  EXPECT_EQ(draw().itemState, static_cast<UINT>(ODS_FOCUS));
  SetFocus(nullptr);
  EnableWindow(b, FALSE);
  EXPECT_EQ(draw().itemState, static_cast<UINT>(ODS_DISABLED));
}

TEST_F(ButtonTest, AHandlerThatDestroysTheButtonDuringItsClickIsSafe) {
  HWND b = Child(WC_BUTTONA, "Go", BS_AUTOCHECKBOX, 10, 10, 60, 20, 5);
  // WM_COMMAND is sent, not posted, so this runs while the button is still handling its own click
  // and the window is gone when control returns to it.
  controls_test::ParentLog::Get().handler = [&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == WM_COMMAND && LOWORD(w) == 5) DestroyWindow(b);
    return 0;
  };
  platform::input::Click(platform::input::Button::kLeft, Centre(b));
  Pump();
  EXPECT_FALSE(IsWindow(b));
}

TEST_F(ButtonTest, PictureOfEveryButtonFamilyInItsStates) {
  MoveWindow(parent_, 100, 100, 420, 250, FALSE);
  struct Row {
    const char* text;
    DWORD style;
  };
  const Row rows[] = {{"&Push", BS_PUSHBUTTON},
                      {"&Default", BS_DEFPUSHBUTTON},
                      {"&Check", BS_AUTOCHECKBOX},
                      {"&3-state", BS_AUTO3STATE},
                      {"&Radio", BS_AUTORADIOBUTTON}};
  const char* columns[] = {"normal", "disabled", "focused", "pressed/checked"};
  int y = 8;
  for (const auto& row : rows) {
    for (int col = 0; col < 4; ++col) {
      // WS_GROUP on the first column makes each row its own group. The last column starts at 308
      // and ends at 400, inside the 420 wide parent.
      HWND b = Child(WC_BUTTONA, row.text, row.style | (col == 0 ? WS_GROUP : 0), 8 + col * 100, y,
                     92, 24, 100 + col);
      if (col == 1) EnableWindow(b, FALSE);
      if (col == 2) SetFocus(b);
      if (col == 3) {
        // Push and default buttons are the two lowest type values and hold no check, so their
        // fourth column shows the pushed state; the other types show a check, with the three-state
        // box showing its indeterminate one.
        if ((row.style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON)
          SendMessageA(b, BM_SETSTATE, TRUE, 0);
        else
          SendMessageA(b, BM_SETCHECK, row.style == BS_AUTO3STATE ? BST_INDETERMINATE : BST_CHECKED,
                       0);
      }
      if (col == 2 && (row.style & BS_TYPEMASK) > BS_DEFPUSHBUTTON)
        SendMessageA(b, BM_SETCHECK, BST_CHECKED, 0);
    }
    y += 30;
  }
  Child(WC_BUTTONA, "Group box", BS_GROUPBOX, 8, y, 192, 50, 200);
  HWND grey = Child(WC_BUTTONA, "Disabled group", BS_GROUPBOX, 208, y, 192, 50, 201);
  EnableWindow(grey, FALSE);
  // Picture faces: an icon button and an icon static inside the group boxes.
  HWND icon_button = Child(WC_BUTTONA, "", BS_PUSHBUTTON | BS_ICON, 16, y + 14, 44, 32, 202);
  SendMessageA(icon_button, BM_SETIMAGE, IMAGE_ICON,
               reinterpret_cast<LPARAM>(LoadIconA(nullptr, IDI_EXCLAMATION)));
  HWND icon_static = Child(WC_STATICA, "", SS_ICON, 216, y + 14, 32, 32, 203);
  // STM_SETICON takes the icon in wParam, whereas BM_SETIMAGE above takes the image type there and
  // the handle in lParam.
  SendMessageA(icon_static, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_QUESTION)),
               0);
  (void)columns;
  const std::string path = controls_test::ArtefactPath("buttons");
  // Only rendering and writing are asserted; no pixels are compared, so a change in appearance
  // does not fail the test.
  ASSERT_TRUE(platform::RenderWindowToPng(parent_, path));
}

}  // namespace
