// Page Duration and Image Options through the views' dialog seam, over the real text table,
// settings and pictures.
#include <gtest/gtest.h>

#include <filesystem>

#include "formserver/dialogs/CDlgDuration.h"
#include "formserver/dialogs/CDlgMsgOptionsMMS.h"
#include "formserver/dialogs/KrFormServerDialogs.h"
#include "formserver/dialogs/tests/DialogTestSupport.h"
#include "formserver/resources/resource.h"
#include "platform/controls/small_controls.h"
#include "platform/window/input.h"

namespace {

using dialogs_test::DialogTest;
using platform::testing::UiWindow;

// Replaces the field's text as a user who selects it all and types.
void TypeOver(const UiWindow& w, const std::string& text) {
  HWND edit = w.Control(IDC_DURATION_EDIT);
  // Typed characters go to the window that has the focus, so the field needs it before TypeText.
  SetFocus(edit);
  // From 0 to -1 selects the whole text, so the typed digits replace the old value. Without it
  // "25" would be inserted into the "10" already there.
  SendMessageA(edit, EM_SETSEL, 0, -1);
  platform::input::TypeText(text);
  w.Pump();
}

// The tests here queue their steps on driver_ first and then call RunDuration, which comes back
// only when a step has ended the dialog. A step queued after that call would be too late.
class DurationTest : public DialogTest {
 protected:
  KrFormServerDialogs dialogs_;
};

// Two runs on one variable: OK writes the typed 25 into seconds, while Escape after typing 99
// returns IDCANCEL and leaves seconds as it was.
TEST_F(DurationTest, ShowsThePageTypedValueComesBackEscapeKeepsIt) {
  int seconds = 10;
  driver_.OnDialog(IDD_DURATION, [](UiWindow& w) {
    EXPECT_EQ(w.Text(IDC_DURATION_EDIT), "10");
    char unit[32] = {};
    // The unit label carries the shared static id -1, and GetDlgItem returns the first child with
    // that id.
    GetWindowTextA(GetDlgItem(w.hwnd(), -1), unit, sizeof unit);
    EXPECT_STREQ(unit, "Seconds");
    EXPECT_TRUE(w.Render(Png("page_duration.png")));
    TypeOver(w, "25");
    EXPECT_EQ(w.Text(IDC_DURATION_EDIT), "25");
    w.Click(IDOK);
  });
  EXPECT_EQ(dialogs_.RunDuration(nullptr, seconds), IDOK);
  EXPECT_EQ(seconds, 25);

  // Back to 10, so the check after Escape can't be met by the 25 left from the first run.
  seconds = 10;
  driver_.OnDialog(IDD_DURATION, [](UiWindow& w) {
    TypeOver(w, "99");
    w.Key(VK_ESCAPE);
  });
  EXPECT_EQ(dialogs_.RunDuration(nullptr, seconds), IDCANCEL);
  EXPECT_EQ(seconds, 10);
}

// A typed 0 (or four digits pasted in) is outside the arrows' range: refused with the range
// message, the focus back on the field, the dialog open.
TEST_F(DurationTest, ZeroIsRefusedWithTheRangeMessage) {
  int seconds = 10;
  driver_.OnDialog(IDD_DURATION, [](UiWindow& w) {
    TypeOver(w, "0");
    w.Click(IDOK);
  });
  // A second step for the same run: it gets its turn because the refused OK left the dialog open.
  // Escape then ends it, hence IDCANCEL below and seconds still 10.
  driver_.OnDialog(IDD_DURATION, [](UiWindow& w) {
    EXPECT_EQ(GetFocus(), w.Control(IDC_DURATION_EDIT));
    w.Key(VK_ESCAPE);
  });
  EXPECT_EQ(dialogs_.RunDuration(nullptr, seconds), IDCANCEL);
  EXPECT_EQ(seconds, 10);
  const auto boxes = driver_.Boxes();
  // ASSERT and not EXPECT, because boxes[0] must not be read when no box was shown. Exactly one
  // box also means that the refusal was reported once.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Please enter an integer between 1 and 1000.");
}

TEST_F(DurationTest, TheArrowReachesOneThousandAndItComesBack) {
  // Starting one below the upper end, the first arrow press gives 1000 and the second must stay
  // there, neither passing the end nor wrapping round to 1.
  int seconds = 999;
  driver_.OnDialog(IDD_DURATION, [](UiWindow& w) {
    // An edit control's text limit holds for what the user enters, not for text the program sets.
    // Three characters therefore keep 1000 from being typed, while the arrow can still put it in
    // the field.
    EXPECT_EQ(SendMessageA(w.Control(IDC_DURATION_EDIT), EM_GETLIMITTEXT, 0, 0), 3);
    SetFocus(w.Control(IDC_DURATION_EDIT));
    w.Key(VK_UP);
    EXPECT_EQ(w.Text(IDC_DURATION_EDIT), "1000");
    w.Key(VK_UP);
    EXPECT_EQ(w.Text(IDC_DURATION_EDIT), "1000") << "the upper end";
    w.Click(IDOK);
  });
  EXPECT_EQ(dialogs_.RunDuration(nullptr, seconds), IDOK);
  // The four-digit value has to pass the range check on OK and come back whole, though it is
  // longer than the typing limit.
  EXPECT_EQ(seconds, 1000);
}

// F1 must not end the dialog: the Escape after it is what closes the run, with IDCANCEL. Comparing
// the whole list of addresses also proves that help was opened once.
TEST_F(DurationTest, F1OpensTheGeneralHelp) {
  int seconds = 10;
  driver_.OnDialog(IDD_DURATION, [](UiWindow& w) {
    w.Key(VK_F1);
    w.Key(VK_ESCAPE);
  });
  EXPECT_EQ(dialogs_.RunDuration(nullptr, seconds), IDCANCEL);
  EXPECT_EQ(OpenedUrls(),
            std::vector<std::string>{"https://help.korvanta.example/zu/4.1/help/en/"});
}

class ImageOptionsTest : public DialogTest {
 protected:
  KrFormServerDialogs dialogs_;
};

// The quality slider counts in tens: 55 is shown as position 5, and OK writes back 5 * 10 = 50, so
// a value between two steps is lowered even when the user moves nothing. The size slider holds the
// size index itself, and 2 comes back as 2.
TEST_F(ImageOptionsTest, QualityInTensAndSizeLabelsFromTheSettings) {
  // The round without a setting has to come first, since it checks the default width of 200 and
  // the second round stores 320.
  for (const DWORD mediumWidth : {0u, 320u}) {
    SCOPED_TRACE(mediumWidth);
    if (mediumWidth) SetDword("MMSImageMediumCX", mediumWidth);
    // A driver for each round keeps the queued steps of one from mixing with those of the other.
    platform::testing::UiDriver driver;
    int quality = 55, size = 2;
    driver.OnDialog(IDD_MSG_OPTIONS_MMS, [&](UiWindow& w) {
      EXPECT_EQ(SendMessageA(w.Control(IDC_MMS_OPTIONS_QUALITY_SLIDER), TBM_GETPOS, 0, 0), 5);
      EXPECT_EQ(SendMessageA(w.Control(IDC_MMS_OPTIONS_SIZE_SLIDER), TBM_GETPOS, 0, 0), 2);
      EXPECT_EQ(w.Text(IDC_MMS_OPTIONS_SIZE_SMALL), "Small (128x128)");
      EXPECT_EQ(w.Text(IDC_MMS_OPTIONS_SIZE_MEDIUM),
                mediumWidth ? "Medium (320x300)" : "Medium (200x300)");
      EXPECT_EQ(w.Text(IDC_MMS_OPTIONS_SIZE_LARGE), "Large (480x640)");
      EXPECT_EQ(w.Text(IDC_MMS_OPTIONS_QUALITY_LOW), "Low (smaller message)");
      // The picture is taken in the default round alone, so the round with 320 does not write over
      // it.
      if (!mediumWidth) EXPECT_TRUE(w.Render(Png("image_options.png")));
      w.Click(IDOK);
    });
    EXPECT_EQ(dialogs_.RunMsgOptionsMMS(nullptr, quality, size), IDOK);
    EXPECT_EQ(quality, 50) << "the slider's step, not the value given";
    EXPECT_EQ(size, 2);
  }
}

// The size slider is moved from 0 to 2 before Cancel, so an unchanged size shows that slider moves
// reach the caller's variables through OK and not at once.
TEST_F(ImageOptionsTest, CancelChangesNothing) {
  int quality = 70, size = 0;
  driver_.OnDialog(IDD_MSG_OPTIONS_MMS, [](UiWindow& w) {
    SendMessageA(w.Control(IDC_MMS_OPTIONS_SIZE_SLIDER), TBM_SETPOS, TRUE, 2);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialogs_.RunMsgOptionsMMS(nullptr, quality, size), IDCANCEL);
  EXPECT_EQ(quality, 70);
  EXPECT_EQ(size, 0);
}

// Without the installation's icon files both dialogs show the program's own icons.
TEST_F(ImageOptionsTest, MissingIconFilesFallBackToTheResources) {
  // The folder has to go before either dialog opens, as the icons are checked while the dialogs
  // are up.
  std::filesystem::remove_all(install_ + "/Icons");
  int quality = 50, size = 1, seconds = 5;
  driver_.OnDialog(IDD_MSG_OPTIONS_MMS, [](UiWindow& w) {
    // STM_GETICON returns 0 for a static control without an icon, so a nonzero handle is enough to
    // show that a fallback was set. WM_GETICON below asks the same of the title bar's small icon.
    EXPECT_NE(SendMessageA(w.Control(IDC_MMS_OPTIONS_QUALITY_ICON), STM_GETICON, 0, 0), 0);
    EXPECT_NE(SendMessageA(w.Control(IDC_MMS_OPTIONS_SIZE_ICON), STM_GETICON, 0, 0), 0);
    EXPECT_NE(SendMessageA(w.hwnd(), WM_GETICON, ICON_SMALL, 0), 0);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialogs_.RunMsgOptionsMMS(nullptr, quality, size), IDCANCEL);
  driver_.OnDialog(IDD_DURATION, [](UiWindow& w) {
    EXPECT_NE(SendMessageA(w.Control(IDC_DURATION_ICON), STM_GETICON, 0, 0), 0);
    w.Key(VK_ESCAPE);
  });
  EXPECT_EQ(dialogs_.RunDuration(nullptr, seconds), IDCANCEL);
}

TEST_F(ImageOptionsTest, F1OpensTheGeneralHelp) {
  int quality = 50, size = 1;
  driver_.OnDialog(IDD_MSG_OPTIONS_MMS, [](UiWindow& w) {
    w.Key(VK_F1);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialogs_.RunMsgOptionsMMS(nullptr, quality, size), IDCANCEL);
  EXPECT_EQ(OpenedUrls(),
            std::vector<std::string>{"https://help.korvanta.example/zu/4.1/help/en/"});
}

// The view's window is held disabled while a dialog runs over it.
TEST_F(ImageOptionsTest, TheParentsWindowIsDisabledForTheRun) {
  // The dialog is given the child view, but a child window can't own another window: Windows takes
  // its top-level ancestor. Hence the frame is the one checked as owner and as disabled during the
  // run.
  CWnd frame;
  ASSERT_TRUE(
      frame.CreateEx(0, "Static", "Frame", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
  CWnd view;
  ASSERT_TRUE(view.CreateEx(0, "Static", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame.m_hWnd,
                            reinterpret_cast<HMENU>(1)));
  int quality = 50, size = 1;
  driver_.OnDialog(IDD_MSG_OPTIONS_MMS, [&](UiWindow& w) {
    EXPECT_FALSE(IsWindowEnabled(frame.m_hWnd));
    EXPECT_EQ(GetWindow(w.hwnd(), GW_OWNER), frame.m_hWnd);
    w.Click(IDOK);
  });
  EXPECT_EQ(dialogs_.RunMsgOptionsMMS(&view, quality, size), IDOK);
  EXPECT_TRUE(IsWindowEnabled(frame.m_hWnd));
  // Destroying the frame destroys its child view too, so the view needs no call of its own.
  frame.DestroyWindow();
}

}  // namespace
