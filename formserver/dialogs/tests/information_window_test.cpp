// The information window's layout, buttons and results, measured with the window's own font
// (the line height of the mapped font, not a fixed 13 pixels), geometry through GetWindowRect.
#include <gtest/gtest.h>

#include <filesystem>

#include "formserver/dialogs/KrInformationWindow.h"
#include "formserver/dialogs/tests/DialogTestSupport.h"
#include "formserver/resources/resource.h"
#include "platform/controls/control_types.h"
#include "platform/resources/resources.h"

namespace {

using dialogs_test::DialogTest;
using dialogs_test::InDialog;
using platform::testing::UiWindow;

int Width(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r.right - r.left;
}

class InformationWindowTest : public DialogTest {
 protected:
  int Run(KrInformationWindow& window) {
    // Returns once a button or closing has ended the window, so the driver's step has to be
    // registered first.
    return static_cast<int>(window.DoModal(MAKEINTRESOURCEA(IDD_INFORMATION_WINDOW), nullptr, 0));
  }
  static bool Shown(const UiWindow& w, int id) {
    // Reads the control's own style bit, so the answer does not depend on whether the dialog
    // around it is visible yet.
    return (GetWindowLongA(w.Control(id), GWL_STYLE) & WS_VISIBLE) != 0;
  }
};

TEST_F(InformationWindowTest, ButtonsArePlacedByTheirCountAndAnswerTheirResult) {
  // Bit n of the flags stands for button 2005 + n, and the highest bit comes first from the left:
  // 0x110 has bits 8 and 4 and shows 2013, then 2009. With 0x21 two bits are counted for the
  // position, but only 2005 is shown. The result is ten times the button's number less 2004, plus
  // one with the box checked: 2010 gives 60 or 61.
  const struct {
    unsigned flags;
    std::vector<int> shown;  // left to right
    int offset;              // the first button's left edge from the middle
    int press;               // the button pressed
    bool check;
    int result;
  } cases[] = {
      {0x20, {2010}, -42, 2010, false, 60},
      {0x20, {2010}, -42, 2010, true, 61},
      {0x110, {2013, 2009}, -83, 2013, false, 90},
      {0x110, {2013, 2009}, -83, 2009, false, 50},
      {0x21, {2005}, -83, 2005, false, 10},
      // Four or more flags are placed as written (the row runs past the right edge).
      {0x146, {2013, 2011, 2007, 2006}, -42, 2013, true, 91},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " press " << std::dec << c.press);
    platform::testing::UiDriver driver;
    KrInformationWindow window({"Hello.", c.flags, 2001, "", ""});
    driver.OnDialog(IDD_INFORMATION_WINDOW, [&](UiWindow& w) {
      const int width = Width(w.hwnd());
      // The middle is halved in whole pixels. In a window 275 wide it is 137, so two buttons start
      // at 54 and 135.
      int x = width / 2 + c.offset;
      for (int id : c.shown) {
        const RECT r = InDialog(w.hwnd(), w.Control(id));
        EXPECT_TRUE(Shown(w, id)) << id;
        EXPECT_EQ(r.left, x) << id;
        EXPECT_EQ(r.right - r.left, 75);
        EXPECT_EQ(r.bottom - r.top, 22);
        // A button's 75 pixels and a gap of 6.
        x += 81;
      }
      // Checks the full range of button ids, so one that appears without being expected is noticed
      // too.
      for (int id = 2005; id <= 2013; ++id)
        if (std::find(c.shown.begin(), c.shown.end(), id) == c.shown.end())
          EXPECT_FALSE(Shown(w, id)) << id;
      if (c.flags == 0x21) EXPECT_EQ(w.Text(2005), "About");
      if (c.check) w.Click(IDC_INFO_CHECK);
      w.Click(c.press);
    });
    EXPECT_EQ(Run(window), c.result);
  }
}

// The text's top and the check box follow the number of lines; a wide text widens the window.
TEST_F(InformationWindowTest, TextAndCheckBoxFollowTheText) {
  const struct {
    std::string text;
    const char* png;
  } cases[] = {
      {"One line only.", "information_one_line.png"},
      {"First line\r\nSecond line\r\nThird line", "information_three_lines.png"},
      {std::string(70, 'W'), "information_wide.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.png);
    platform::testing::UiDriver driver;
    KrInformationWindow window({c.text, KrInformationWindow::kOk, 2004, "", ""});
    driver.OnDialog(IDD_INFORMATION_WINDOW, [&](UiWindow& w) {
      const RECT t = InDialog(w.hwnd(), w.Control(IDC_INFO_TEXT));
      const RECT box = InDialog(w.hwnd(), w.Control(IDC_INFO_CHECK));
      const int h = t.bottom - t.top, y = t.top;
      EXPECT_EQ(t.left, 62);
      EXPECT_EQ(y, h / 2 < 16 ? 26 - h / 2 : 11);
      EXPECT_EQ(box.left, 21);
      // The box stays at 58 until the text's bottom passes 43. A text from 20 to 33 leaves it
      // there; one from 11 to 50 pushes it to 65.
      EXPECT_EQ(box.top, y + h > 43 ? y + h + 15 : 58);
      const int textWidth = t.right - t.left;
      // The two branches meet: a text 198 wide gives 275 either way, and wider ones widen the
      // window pixel by pixel.
      EXPECT_EQ(Width(w.hwnd()), textWidth + 62 >= 260 ? textWidth + 77 : 275);
      RECT r{};
      GetWindowRect(w.hwnd(), &r);
      EXPECT_EQ(r.bottom - r.top, box.top + 84);
      EXPECT_EQ(w.Text(IDC_INFO_CHECK), "Don't show this message again.");
      EXPECT_TRUE(w.Render(Png(c.png)));
      w.Click(2010);
    });
    EXPECT_EQ(Run(window), 60);
  }
}

TEST_F(InformationWindowTest, ClosingHidingAndIcons) {
  // With the icon's file gone, the last case has to fall back to the icon in the resources.
  std::filesystem::remove(install_ + "/Icons/Stop.ico");
  const struct {
    int kind;
    int shown;
    bool fromResource;
  } cases[] = {{2002, 2002, false}, {9, 2001, false}, {2003, 2003, true}};
  // Kind 9 is none of the known ones and is shown as 2001.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    platform::testing::UiDriver driver;
    KrInformationWindow window({"Close me.", KrInformationWindow::kOk, c.kind, "", "Own title"});
    // Set before the window is run, because the step already expects the box to be hidden.
    window.m_bHideCheckBox = 1;
    driver.OnDialog(IDD_INFORMATION_WINDOW, [&](UiWindow& w) {
      EXPECT_FALSE(Shown(w, IDC_INFO_CHECK));
      char title[64] = {};
      GetWindowTextA(w.hwnd(), title, sizeof title);
      EXPECT_STREQ(title, "Own title");
      SendMessageA(w.hwnd(), WM_CLOSE, 0, 0);
    });
    // The button results checked above start at 10, so 1 can't be mistaken for a pressed button.
    EXPECT_EQ(Run(window), 1) << "closed from the title bar";
    EXPECT_EQ(window.GetShownIconKind(), c.shown);
    EXPECT_EQ(window.IsIconFromResource(), c.fromResource);
  }
}

TEST_F(InformationWindowTest, DefaultTitleNamesTheApplication) {
  KrInformationWindow window({"Hi.", KrInformationWindow::kOk, 2001, "", ""});
  driver_.OnDialog(IDD_INFORMATION_WINDOW, [](UiWindow& w) {
    char title[64] = {};
    GetWindowTextA(w.hwnd(), title, sizeof title);
    EXPECT_STREQ(title, "Sendora Outlook");
    // Escape ends the window with 1, the same answer as closing it from the title bar.
    w.Key(VK_ESCAPE);
  });
  EXPECT_EQ(Run(window), 1);
}

}  // namespace
