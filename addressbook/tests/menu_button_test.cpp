/*
 * Puts simulated mouse and keyboard input into a CMenuButton and checks which command reaches the
 * parent and whether a popup opens. SetUp subclasses an owner-drawn child button of a recording
 * parent; a test then adds menu items if it needs them, presses a client point and compares the
 * parent's WM_COMMAND list with the popups the UiDriver saw. The driver needs its answer before
 * the press, because the popup opens during that press.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addressbook/CMenuButton.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/ui_actions.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/window_surface.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/input.h"

namespace {

using platform::testing::ScopedSandbox;
using platform::testing::UiDriver;

constexpr int kButton = 1006;
// Both ids differ from kButton, so the id alone tells a menu choice from a plain click.
constexpr UINT kProperties = 32771;
constexpr UINT kFilter = 32772;

// The dialog-like parent: it records the commands that reach it.
class Parent : public CWnd {
 public:
  std::vector<std::pair<UINT, UINT>> commands;  // id, notification code

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    // The notification code cannot separate the two sources: a menu choice carries 0 in the high
    // word and BN_CLICKED is 0 as well.
    if (message == WM_COMMAND) commands.emplace_back(LOWORD(wparam), HIWORD(wparam));
    return CWnd::WindowProc(message, wparam, lparam);
  }
};

class MenuButtonTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    platform::input::ResetForTesting();
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, "Viewer", WS_POPUP | WS_VISIBLE, 100, 100, 260, 60,
                                 nullptr, nullptr));
    ::SetActiveWindow(parent_.m_hWnd);
    // For a child window the HMENU argument carries the control id, which the button's WM_COMMAND
    // reports in its low word.
    HWND raw = ::CreateWindowExA(
        0, WC_BUTTONA, "Advanced", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 10, 10, 110,
        26, parent_.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kButton)), nullptr,
        nullptr);
    ASSERT_NE(raw, nullptr);
    ASSERT_TRUE(button_.SubclassWindow(raw));
  }
  // The separator counts as an item, so the popup shows three. A failed assertion here leaves this
  // helper, not the calling test.
  void Items() {
    ASSERT_TRUE(button_.AppendMenuItem(kProperties, "Properties..."));
    ASSERT_TRUE(button_.AppendMenuItem(0, nullptr, MF_SEPARATOR));
    ASSERT_TRUE(button_.AppendMenuItem(kFilter, "Show only contacts with numbers"));
  }
  // Client points of the face (left part) and of the arrow area (rightmost 16 pixels).
  static POINT Face() { return {20, 13}; }
  // The button is 110 pixels wide, so x is 102, the middle of the strip from 94 to 109; y 13 is
  // half the height of 26.
  static POINT Arrow() { return {110 - 8, 13}; }
  // Pumps after the click so that commands which are posted, not sent, have reached the parent
  // before the test looks.
  void Press(POINT at) {
    platform::ui::ClickAt(parent_.m_hWnd, button_.m_hWnd, at);
    platform::ui::Pump(parent_.m_hWnd);
  }
  // Checks that the picture could be written; its content is not compared with anything.
  void Render(const std::string& name) {
    EXPECT_TRUE(platform::RenderWindowToPng(parent_.m_hWnd, ScopedSandbox::ArtefactPath(name)));
  }

  // Declared before the button, so the button object is destroyed first.
  Parent parent_;
  CMenuButton button_;
};

TEST_F(MenuButtonTest, SplitDecidesWhatAPressDoes) {
  Items();
  struct Case {
    BOOL split;
    POINT at;
    bool menu;  // else an ordinary click
  };
  const std::vector<Case> cases = {
      {FALSE, Face(), true}, {FALSE, Arrow(), true}, {TRUE, Face(), false}, {TRUE, Arrow(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "split " << c.split << " at x " << c.at.x);
    // A new driver for each case starts with an empty popup list, so the counts below belong to
    // this press alone.
    UiDriver driver;
    driver.AnswerNextPopup(kFilter);
    parent_.commands.clear();
    button_.SetSplit(c.split);
    Press(c.at);
    const auto expected =
        c.menu ? std::pair<UINT, UINT>{kFilter, 0} : std::pair<UINT, UINT>{kButton, BN_CLICKED};
    // Exactly one command: a menu choice must not also report the button's own click. The
    // assertion also guards the index below.
    ASSERT_EQ(parent_.commands.size(), 1u);
    EXPECT_EQ(parent_.commands[0], expected);
    ASSERT_EQ(driver.Popups().size(), c.menu ? 1u : 0u);
    if (c.menu) {
      // The popup point is in screen coordinates, as is the rectangle from GetWindowRect.
      RECT window;
      GetWindowRect(button_.m_hWnd, &window);
      EXPECT_EQ(driver.Popups()[0].point.x, window.left) << "below the button's left edge";
      EXPECT_EQ(driver.Popups()[0].point.y, window.bottom);
      EXPECT_EQ(driver.Popups()[0].items.size(), 3u);
    }
    EXPECT_FALSE(button_.IsMenuOpen());
  }
}

TEST_F(MenuButtonTest, AltDownOpensTheMenu) {
  Items();
  UiDriver driver;
  driver.AnswerNextPopup(kProperties);
  ::SetFocus(button_.m_hWnd);
  platform::ui::Key(parent_.m_hWnd, VK_DOWN, platform::input::kAlt);
  EXPECT_EQ(driver.Popups().size(), 1u);
  EXPECT_EQ(parent_.commands, (std::vector<std::pair<UINT, UINT>>{{kProperties, 0}}));
}

TEST_F(MenuButtonTest, WithoutItemsTheDefaultCommandIsPosted) {
  UiDriver driver;
  EXPECT_FALSE(button_.ShowMenu()) << "neither items nor a default command";
  button_.SetDefaultCommand(kFilter);
  // With split on, a press on the face would be an ordinary click with kButton; split off sends it
  // down the menu path, which falls back to the default command.
  button_.SetSplit(FALSE);
  Press(Face());
  EXPECT_TRUE(driver.Popups().empty());
  EXPECT_EQ(parent_.commands, (std::vector<std::pair<UINT, UINT>>{{kFilter, 0}}));
}

TEST_F(MenuButtonTest, DefaultStyleKeepsItOwnerDrawn) {
  // BM_SETSTYLE would normally replace the type bits, and a button without BS_OWNERDRAW gets no
  // draw requests. The control must keep those bits and remember the default state apart from
  // them, for IsDefault and the dialog code.
  button_.SendMessage(BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_TRUE(button_.IsDefault());
  EXPECT_EQ(button_.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
  EXPECT_NE(button_.SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON, 0);
  Render("menu_button_default.png");
  button_.SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  EXPECT_FALSE(button_.IsDefault());
  EXPECT_NE(button_.SendMessage(WM_GETDLGCODE) & DLGC_UNDEFPUSHBUTTON, 0);
}

TEST_F(MenuButtonTest, LooksEnabledDisabledAndSplit) {
  Items();
  Render("menu_button_split.png");
  button_.SetSplit(FALSE);
  Render("menu_button_plain.png");
  button_.EnableWindow(FALSE);
  Render("menu_button_disabled.png");
  // A disabled button takes no press.
  UiDriver driver;
  Press(Face());
  EXPECT_TRUE(driver.Popups().empty());
  EXPECT_TRUE(parent_.commands.empty());
}

}  // namespace
