/*
 * Runs the small dialogs for address verification, usage and update reminders, welcome and about,
 * and checks their results, texts, stored settings and link clicks. A test first sets up the
 * branding, with or without an installation folder, then registers a step with the driver and
 * starts the dialog, which runs the step while it is open. Link clicks are judged by the shell
 * record, which has to be cleared before requests are counted. The layout texts are also measured
 * without showing a dialog, and the link opener is called directly at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/CAboutDlg.h"
#include "common/krserver/ui/CCfgFile.h"
#include "common/krserver/ui/CEmailVerifyDlg.h"
#include "common/krserver/ui/CFirstStartDlg.h"
#include "common/krserver/ui/CUpdateReminderDlg.h"
#include "common/krserver/ui/CUsageReminderDlg.h"
#include "common/krserver/ui/OpenLink.h"
#include "common/krserver/ui/PaintedText.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/branding/BrandingPictures.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/button.h"
#include "platform/controls/message_box.h"
#include "platform/controls/static_control.h"
#include "platform/controls/ui_actions.h"
#include "platform/gdi/text.h"
#include "platform/shell/shell_execute.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/input.h"
#include "platform/window/window.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedSandbox;
using platform::testing::UiDriver;
using platform::testing::UiWindow;

int UrlsOpened() {
  int n = 0;
  // The comparison adds 1 for a request of kind "url" and 0 for another kind.
  for (const auto& request : platform::shell::ReadShellRecord()) n += request.kind == "url";
  return n;
}

// Counts requests of whatever kind. Compared with UrlsOpened, it shows whether a link reached the
// shell as something other than a web address.
int ShellRequests() {
  return static_cast<int>(platform::shell::ReadShellRecord().size());
}

std::string Alerts() {
  return KrSettings::ReadString("", KrSettings::GetAddinKey(), "AlertListbox");
}

void SetAlerts(const std::string& text) {
  KrSettings::WriteString(text, KrSettings::GetAddinKey(), "AlertListbox");
}

class EngineDialogTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    InstallBrandingPictureLoader();
    // The tests compare absolute counts, so each starts from an empty record.
    platform::shell::ClearShellRecord();
  }
  // An installation folder with the shipped layout files and language file.
  void Install() {
    const std::string root = sandbox_.Path("install");
    fs::create_directories(root);
    for (const char* name : {"about.cfg", "firststart.cfg", "zu.lang"})
      fs::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + name, root + "/" + name);
    // InstallRoot is stored before Initialize, so the branding can already look for the language
    // file in that folder.
    KrSettings::WriteString(root, KrSettings::GetAddinKey(), "InstallRoot");
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0");
  }
  // Stores no InstallRoot, so the texts these tests expect are the ones shown when there is no
  // language file.
  void NoInstall() { GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0"); }
  static void Render(UiWindow& w, const std::string& name) {
    EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath(name + ".png")));
  }
};

// --- Reply e-mail verification -------------------------------------------------------------

TEST_F(EngineDialogTest, EmailVerificationChecksBothFields) {
  NoInstall();
  struct Case {
    std::string first, second;
    std::string box;  // the message box's text; empty: the dialog ends with IDOK
    UINT icon;
  };
  // The first two cases leave one field empty on either side, and the third differs in the case of
  // one letter, which counts as a mismatch. The accepted pair has to come last, because it ends
  // the dialog.
  const std::vector<Case> cases = {
      {"a@b.c", "", "Empty fields are not allowed", MB_ICONERROR},
      {"", "a@b.c", "Empty fields are not allowed", MB_ICONERROR},
      {"A@b.c", "a@b.c", "The e-mail addresses don't match", MB_ICONWARNING},
      {"new@b.c", "new@b.c", "", 0},
  };
  UiDriver driver;
  CEmailVerifyDlg dialog;
  dialog.SetEmail("a@b.c");
  driver.OnDialog(IDD_EMAIL_VERIFY, [&](UiWindow& w) {
    EXPECT_EQ(w.Text(IDC_VERIFY_NEW_EMAIL), "a@b.c");
    EXPECT_EQ(w.Text(IDC_VERIFY_CONFIRM_EMAIL), "");
    EXPECT_EQ(w.Text(IDC_VERIFY_NEW_LABEL), "New e-mail");
    EXPECT_NE(GetWindowLongA(w.hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "topmost";
    Render(w, "email_verify");
    // Each refused case has to add exactly one box, so the expected total runs 1, 2, 3.
    size_t boxes = 0;
    for (const auto& c : cases) {
      // Both fields are set for each case, so nothing is left over from the one before.
      SetDlgItemTextA(w.hwnd(), IDC_VERIFY_NEW_EMAIL, c.first.c_str());
      SetDlgItemTextA(w.hwnd(), IDC_VERIFY_CONFIRM_EMAIL, c.second.c_str());
      w.Click(IDOK);
      if (c.box.empty()) break;
      ASSERT_EQ(driver.Boxes().size(), ++boxes) << c.first << " / " << c.second;
      EXPECT_EQ(driver.Boxes().back().text, c.box);
      // The style also holds bits for the buttons, so the icon bits are masked out before
      // comparing.
      EXPECT_EQ(driver.Boxes().back().style & MB_ICONMASK, c.icon);
      EXPECT_EQ(driver.Boxes().back().owner, w.hwnd());
    }
  });
  EXPECT_EQ(dialog.RunModal(nullptr), IDOK);
  EXPECT_EQ(dialog.GetEmail(), "new@b.c");
}

TEST_F(EngineDialogTest, EmailVerificationClosedKeepsTheAddress) {
  NoInstall();
  UiDriver driver;
  CEmailVerifyDlg dialog;
  dialog.SetEmail("a@b.c");
  driver.OnDialog(IDD_EMAIL_VERIFY, [&](UiWindow& w) {
    // The two addresses match and OK would accept them, so an unchanged address afterwards shows
    // that closing neither checks nor takes the fields.
    SetDlgItemTextA(w.hwnd(), IDC_VERIFY_NEW_EMAIL, "x@y.z");
    SetDlgItemTextA(w.hwnd(), IDC_VERIFY_CONFIRM_EMAIL, "x@y.z");
    PostMessageA(w.hwnd(), WM_CLOSE, 0, 0);
    w.Pump();
  });
  EXPECT_EQ(dialog.RunModal(reinterpret_cast<HWND>(0x7777)), IDCANCEL) << "no window, no parent";
  EXPECT_EQ(dialog.GetEmail(), "a@b.c");
  EXPECT_TRUE(driver.Boxes().empty());
}

// --- Usage reminder ----------------------------------------------------------------------

TEST_F(EngineDialogTest, UsageReminderButtonsStoreTheSwitch) {
  NoInstall();
  struct Case {
    int button;  // 0: the close box
    bool checked;
    INT_PTR result;
    std::string alerts;
  };
  // The fifth number of the list is the switch: 0 when the box was checked, 1 when it was not.
  // Button 6 is the one that ends the dialog with IDOK; the visible OK button gives IDCANCEL but
  // stores the switch as well.
  const std::vector<Case> cases = {
      {6, true, IDOK, "1,1,1,1,0,1"},        {6, false, IDOK, "1,1,1,1,1,1"},
      {IDOK, true, IDCANCEL, "1,1,1,1,0,1"}, {IDOK, false, IDCANCEL, "1,1,1,1,1,1"},
      {7, true, IDCANCEL, "1,1,1,1,0,1"},    {7, false, IDCANCEL, "1,1,1,1,1,1"},
      {0, true, IDCANCEL, "0,1,0,1,1,1"},    {0, false, IDCANCEL, "0,1,0,1,0,1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "button " << c.button << " checked " << c.checked);
    // The close box stores nothing: start from a mark the buttons would overwrite.
    SetAlerts(c.button == 0 ? c.alerts : (c.checked ? "1,1,1,1,1,1" : "1,1,1,1,0,1"));
    UiDriver driver;
    driver.OnDialog(IDD_USAGE_REMINDER, [&](UiWindow& w) {
      EXPECT_FALSE(IsWindowVisible(w.Control(6)));
      EXPECT_FALSE(IsWindowVisible(w.Control(7)));
      if (c.checked) w.Click(IDC_REMINDER_DONT_SHOW);
      EXPECT_EQ(w.Checked(IDC_REMINDER_DONT_SHOW), c.checked);
      if (c.button == IDOK)
        w.Click(IDOK);
      else if (c.button == 0)
        PostMessageA(w.hwnd(), WM_CLOSE, 0, 0);
      else  // hidden: only a program can press them
        PostMessageA(w.hwnd(), WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(w.Control(c.button)));
      // The posted messages are handled here, while the step is still running.
      w.Pump();
    });
    CUsageReminderDlg dialog;
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(Alerts(), c.alerts);
  }
}

TEST_F(EngineDialogTest, UsageReminderLink) {
  NoInstall();
  struct Case {
    std::string target;
    int urls;
  };
  // One web address, which has to be opened, and three targets that must be ignored: an empty one,
  // a program path and a file address.
  const std::vector<Case> cases = {
      {"https://help.example/sms", 1},
      {"", 0},
      {"/usr/bin/xterm", 0},
      {"file:///etc/passwd", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    platform::shell::ClearShellRecord();
    const std::string lang = sandbox_.Path("reminder.lang");
    // The link target comes from the language file, so each case writes its own file and
    // initializes the branding again before the dialog is created.
    platform::testing::WriteFile(lang, "[Labels]\nUsageReminder.lblLink1.lnk=" + c.target + "\n");
    KrSettings::WriteString(sandbox_.root(), KrSettings::GetAddinKey(), "InstallRoot");
    GetBranding().Initialize("reminder.lang", "MedioraOutlook", "4.6.0");
    UiDriver driver;
    driver.OnDialog(IDD_USAGE_REMINDER, [&](UiWindow& w) {
      UpdateWindow(w.hwnd());
      // Below the link, then on "to read more!", which the hot area reaches.
      w.ClickAt(0, {200, 170});
      // 23 pixels below the link nothing may happen, which also shows that the next click is what
      // opens the address.
      EXPECT_EQ(ShellRequests(), 0);
      w.ClickAt(0, {200, 147});
      EXPECT_EQ(UrlsOpened(), c.urls);
      EXPECT_EQ(ShellRequests(), c.urls) << "nothing else reaches the shell";
      w.Click(IDOK);
    });
    CUsageReminderDlg dialog;
    dialog.DoModal();
  }
}

TEST_F(EngineDialogTest, UsageReminderLooks) {
  NoInstall();
  UiDriver driver;
  driver.OnDialog(IDD_USAGE_REMINDER, [&](UiWindow& w) {
    UpdateWindow(w.hwnd());
    EXPECT_NE(SendDlgItemMessageA(w.hwnd(), IDC_REMINDER_ICON, STM_GETICON, 0, 0), 0)
        << "the built-in icon stands in for the missing file";
    EXPECT_EQ(w.Text(IDC_REMINDER_DONT_SHOW), "Do not show me again");
    EXPECT_EQ(w.Text(IDC_REMINDER_REGISTER),
              "You need to register your mobile phone number and open an account before you "
              "can send a message.");
    // The hand shows over the link only.
    POINT link{100, 147}, band{100, 40};
    // The points are given in the dialog's own coordinates, but the mouse is moved in screen
    // coordinates.
    ClientToScreen(w.hwnd(), &link);
    ClientToScreen(w.hwnd(), &band);
    platform::input::MouseMove(link);
    // The cursor changes when the dialog handles the mouse message, so the queue is emptied before
    // the cursor is read.
    w.Pump();
    EXPECT_EQ(GetCursor(), HandCursor());
    platform::input::MouseMove(band);
    w.Pump();
    EXPECT_NE(GetCursor(), HandCursor());
    Render(w, "usage_reminder");
    w.Click(IDOK);
  });
  CUsageReminderDlg dialog;
  dialog.DoModal();
}

// --- Update reminder ---------------------------------------------------------------------

TEST_F(EngineDialogTest, UpdateReminderTakesTheBoxOnYesAndNo) {
  NoInstall();
  for (int button : {IDOK, IDCANCEL}) {
    UiDriver driver;
    CUpdateReminderDlg dialog;
    dialog.m_message = "Version 4.6.0.10 is out.";
    // Starts checked and is clicked once, so the member has to end up false after Yes and after
    // No: the box is read back on both ways out.
    dialog.m_dontShow = true;
    driver.OnDialog(IDD_UPDATE_REMINDER, [&](UiWindow& w) {
      // The dialog adds the line break and the question itself; the caller supplies just the first
      // line.
      EXPECT_EQ(w.Text(IDC_UPDATE_MESSAGE),
                "Version 4.6.0.10 is out.\r\nDo you want to go to the update page?");
      EXPECT_TRUE(w.Checked(IDC_UPDATE_DONT_SHOW));
      EXPECT_EQ(w.Text(IDOK), "Yes");
      EXPECT_EQ(w.Text(IDCANCEL), "No");
      if (button == IDOK) Render(w, "update_reminder");
      w.Click(IDC_UPDATE_DONT_SHOW);
      w.Click(button);
    });
    EXPECT_EQ(dialog.DoModal(), button);
    EXPECT_FALSE(dialog.m_dontShow);
  }
}

// --- Welcome and about -------------------------------------------------------------------

TEST_F(EngineDialogTest, WelcomeLooksAndAnswers) {
  Install();
  for (int button : {IDOK, IDCANCEL}) {
    // A new driver for each pass, so boxes from the first run can't be counted in the second.
    UiDriver driver;
    driver.OnDialog(IDD_FIRST_START, [&](UiWindow& w) {
      UpdateWindow(w.hwnd());
      EXPECT_EQ(w.Text(IDOK), "Next->");
      EXPECT_EQ(w.Text(IDCANCEL), "Cancel");
      EXPECT_EQ(platform::ui::Text(w.hwnd()), "MedioraOutlook");
      if (button == IDOK) Render(w, "first_start");
      w.Click(button);
    });
    CFirstStartDlg dialog;
    EXPECT_EQ(dialog.DoModal(), button);
    // With the layout file installed, the dialog has nothing to complain about.
    EXPECT_TRUE(driver.Boxes().empty());
  }
}

// The texts a layout dialog paints, read through a test subclass.
template <class Dialog>
class LayoutTexts : public Dialog {
 public:
  using Style = CLayoutDialog::Style;
  // The base class depends on the template parameter, so the call needs "this->" for the compiler
  // to look for TextAt there.
  std::string At(int position, Style* style) const { return this->TextAt(position, style); }
};

// Every shipped text fits the rectangle the shipped layout gives it, in the font it is painted
// with: word-wrapped, nothing is cut at the bottom, and no word sticks out at the side. Measured
// a tenth narrower than the rectangle, so a face with slightly wider letters still fits.
template <class Dialog>
void ExpectTextsFit(const char* layoutFile) {
  CCfgFile layout;
  // Open reports success as 0.
  ASSERT_EQ(layout.Open(std::string(KR_DATA_SOURCE_DIR) + "/" + layoutFile), 0);
  layout.Read();
  LayoutTexts<Dialog> dialog;
  PaintedFonts fonts;
  HDC dc = CreateCompatibleDC(nullptr);
  // The same number selects the text and its rectangle. Positions without a text are skipped.
  for (int position = 1; position <= 15; ++position) {
    typename LayoutTexts<Dialog>::Style style{};
    const std::string text = dialog.At(position, &style);
    if (text.empty()) continue;
    const RECT rect = layout.GetRect(position);
    using S = typename LayoutTexts<Dialog>::Style;
    // Width and line height depend on the font, so the one that matches the text's style has to be
    // selected before measuring.
    SelectObject(dc, style == S::kTitle  ? fonts.bold
                     : style == S::kLink ? fonts.underlined
                                         : fonts.plain);
    // The width goes in and the height comes out. A rectangle from 116 to 444 is 328 wide, so the
    // text is wrapped at 328 * 9 / 10 = 295.
    RECT needed{0, 0, (rect.right - rect.left) * 9 / 10, 0};
    const UINT tabs = style == S::kNormalTabs ? DT_EXPANDTABS : 0;
    // With DT_CALCRECT nothing is drawn. The call sets the bottom to the height of the wrapped
    // lines, and widens the right side if a single word is longer than the line.
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &needed,
              DT_WORDBREAK | DT_CALCRECT | tabs);
    EXPECT_LE(needed.bottom, rect.bottom - rect.top)
        << layoutFile << " " << position << " \"" << text << "\"";
    // Compared with the full width, so a long word may pass the narrowed line but not the
    // rectangle itself.
    EXPECT_LE(needed.right, rect.right - rect.left)
        << layoutFile << " " << position << " \"" << text << "\"";
  }
  DeleteDC(dc);
}

TEST_F(EngineDialogTest, ShippedTextsFitTheirPlaces) {
  // Needed for the shipped language file, whose texts are the ones to be measured.
  Install();
  ExpectTextsFit<CFirstStartDlg>("firststart.cfg");
  ExpectTextsFit<CAboutDlg>("about.cfg");
}

TEST_F(EngineDialogTest, AboutCaptionAndLinks) {
  Install();
  // This value is what makes the caption end in "Beta 2".
  KrSettings::WriteDword(2, KrSettings::GetAddinKey(), "ProdMode");
  UiDriver driver;
  driver.OnDialog(IDD_ABOUT, [&](UiWindow& w) {
    UpdateWindow(w.hwnd());
    EXPECT_EQ(platform::ui::Text(w.hwnd()), "About MedioraOutlook - Beta 2");
    Render(w, "about");
    // Link 9 (the home page) lies in 116,170,444,186 of the shipped layout.
    w.ClickAt(0, {120, 175});
    const auto record = platform::shell::ReadShellRecord();
    // Stops here unless there is exactly one request, so record[0] below exists.
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].file, "https://www.korvanta.example/");
    EXPECT_EQ(record[0].show, SW_SHOWNORMAL);
    w.ClickAt(0, {120, 250});  // no link there
    EXPECT_EQ(ShellRequests(), 1);
    w.Click(IDOK);
  });
  // The handle names no window, and the dialog has to run without a parent in that case.
  CAboutDlg dialog(reinterpret_cast<HWND>(0x7777));
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

TEST_F(EngineDialogTest, AboutClickBeforeThePaintOpensNothing) {
  Install();
  UiDriver driver;
  CAboutDlg dialog;
  // Created without being shown, so it has not been painted and the links have no rectangles yet.
  ASSERT_TRUE(dialog.Create(IDD_ABOUT));
  // Sent directly to the window, at the point that hits the home page link once the dialog has
  // been painted.
  SendMessageA(dialog.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(120, 175));
  EXPECT_EQ(ShellRequests(), 0);
  EXPECT_EQ(dialog.GetLinkRect(0).right, 0);
  dialog.ShowWindow(SW_SHOW);
  // Painting is what places the links: the right edge of the first rectangle goes from 0 to 444,
  // and the same click then opens the page.
  UpdateWindow(dialog.m_hWnd);
  EXPECT_EQ(dialog.GetLinkRect(0).right, 444);
  SendMessageA(dialog.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(120, 175));
  EXPECT_EQ(UrlsOpened(), 1);
  // This dialog was created modeless, so no modal loop ends it and the test destroys it.
  dialog.DestroyWindow();
}

TEST_F(EngineDialogTest, AboutWithoutLayoutShowsOneBoxAndThePicture) {
  NoInstall();  // no installation folder: no layout file
  UiDriver driver;
  driver.OnDialog(IDD_ABOUT, [&](UiWindow& w) {
    UpdateWindow(w.hwnd());
    Render(w, "about_without_layout");
    for (int i = 0; i < CLayoutDialog::kLinkCount; ++i) {
      // Nothing was placed, so nothing can be clicked.
      w.ClickAt(0, {1, 1});
    }
    w.Click(IDOK);
  });
  CAboutDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The missing layout is reported once, by file name, and the dialog still opens and closes with
  // OK.
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_NE(driver.Boxes()[0].text.find("about.cfg"), std::string::npos);
  EXPECT_EQ(ShellRequests(), 0);
}

// --- The one opener ----------------------------------------------------------------------

TEST_F(EngineDialogTest, OpenLinkTakesOnlyWebAddresses) {
  NoInstall();
  struct Case {
    std::string target;
    bool opened;
  };
  // The scheme may be in capitals, but it has to be http or https. A space makes even a web
  // address unacceptable.
  for (const Case& c : std::vector<Case>{{"https://x.example/a", true},
                                         {"HTTP://x.example", true},
                                         {"", false},
                                         {"/bin/sh", false},
                                         {"file:///bin/sh", false},
                                         {"mailto:a@b.c", false},
                                         {"https://x.example/a b", false}}) {
    platform::shell::ClearShellRecord();
    EXPECT_EQ(OpenLink(nullptr, c.target), c.opened) << c.target;
    // The return value and the record have to agree, so a refusal must not leave a request behind.
    EXPECT_EQ(ShellRequests(), c.opened ? 1 : 0) << c.target;
  }
}

}  // namespace
