/*
 * Exercises the driver against real dialogs, menus and controls around one frame window that the
 * fixture builds for each test. Modal calls return only once their loop ends, so steps and answers
 * are queued first, run from inside that loop, and pass what they saw out through captured
 * variables that are checked afterwards. Where a test expects the driver itself to report a
 * failure, the driver is created inside the EXPECT_NONFATAL_FAILURE block, so that a report from
 * its destructor would count there too.
 */
#include "platform/testing/ui_driver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/controls/common_controls.h"
#include "platform/controls/decorated_render.h"
#include "platform/controls/dialog.h"
#include "platform/controls/list_view.h"
#include "platform/controls/menu.h"
#include "platform/controls/small_controls.h"
#include "platform/controls/tests/template_builder.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/picture.h"
#include "platform/testing/sandbox.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

using platform::testing::UiDriver;
using platform::testing::UiWindow;

// Saves below the build folder and not in the sandbox, so the pictures are still there after the
// test; the extension is added here, so callers pass a bare name.
std::string Artefact(const std::string& name) {
  const auto dir = std::filesystem::path(platform::testing::BuildDir()) / "artefacts" / "controls";
  std::filesystem::create_directories(dir);
  return (dir / (name + ".png")).string();
}

// OK needs a name: without one it says so in a box and stays open.
INT_PTR RecipientProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      // Neither control has a sort style, so insertion order fixes the indexes that the steps use:
      // row 1 of list 20 is "+44 7700 900002" and item 2 of combo 30 is "Office".
      for (const char* n : {"+44 7700 900001", "+44 7700 900002", "+49 151 2345678"})
        SendDlgItemMessageA(dialog, 20, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n));
      for (const char* k : {"Mobile", "Home", "Office"})
        SendDlgItemMessageA(dialog, 30, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(k));
      SendDlgItemMessageA(dialog, 30, CB_SETCURSEL, 0, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        if (GetWindowTextLengthA(GetDlgItem(dialog, 10)) == 0) {
          MessageBoxA(dialog, "Enter a name.", "Recipient", MB_OK | MB_ICONEXCLAMATION);
          return TRUE;
        }
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// The ids tie this template to RecipientProc and to the steps: 10 is the name, 20 the numbers, 30
// the kind and 14 the check box. The edit, the combo box and Cancel all end at x = 213 (50 + 163,
// 155 + 58, 163 + 50), which leaves a margin of 7 in the width of 220.
controls_test::TemplateBuilder RecipientTemplate() {
  controls_test::TemplateBuilder t(DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                   220, 130, "Recipient");
  t.Item(controls_test::kStatic, "&Name:", 50, SS_LEFT, 7, 9, 40, 8)
      .Item(controls_test::kEdit, "", 10, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 7, 163, 12)
      .Item(controls_test::kStatic, "N&umber:", 51, SS_LEFT, 7, 26, 40, 8)
      .Item(controls_test::kListBox, "", 20, WS_BORDER | WS_VSCROLL | LBS_NOTIFY | WS_TABSTOP, 50,
            24, 100, 50)
      .Item(controls_test::kComboBox, "", 30, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 155, 24,
            58, 80)
      .Item(controls_test::kButton, "&Flash SMS", 14, BS_AUTOCHECKBOX | WS_TABSTOP, 50, 80, 80, 10)
      .Item(controls_test::kButton, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 108, 109, 50, 14)
      .Item(controls_test::kButton, "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 163, 109, 50,
            14);
  return t;
}

class UiDriverTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::input::ResetForTesting();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DefWindowProcA;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_APPWORKSPACE + 1));
    wc.lpszClassName = "KrDriverFrame";
    // The result is not checked because a later test in the same process finds the class already
    // registered; the assertion on the window covers a real failure.
    RegisterClassA(&wc);
    frame_ =
        CreateWindowExA(0, "KrDriverFrame", "Sendora - New SMS", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        100, 80, 560, 360, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(frame_);
    SetActiveWindow(frame_);
  }
  // GoogleTest calls this before it destroys the fixture, so the frame goes while KR_ROOT still
  // names the sandbox.
  void TearDown() override { DestroyWindow(frame_); }
  HWND frame_ = nullptr;
};

TEST_F(UiDriverTest, ADialogDrivenEndToEnd) {
  UiDriver ui;
  ui.AnswerNextBox(IDOK);
  std::string typed, number, kind;
  bool flash = false;
  ui.OnDialogTitled("Recipient", [](UiWindow& w) { w.Click(IDOK); });  // no name yet: a box
  // Runs on the same dialog as the step before: the refused OK returned without EndDialog, so the
  // modal loop is still running.
  ui.OnDialogTitled("Recipient", [&](UiWindow& w) {
    w.Type(10, "Alice Archer");
    w.ClickRow(20, 1);
    w.ClickRow(30, 2);
    w.Click(14);
    typed = w.Text(10);
    number = w.Items(20)[static_cast<size_t>(w.Selection(20))];
    kind = w.Items(30)[static_cast<size_t>(w.Selection(30))];
    flash = w.Checked(14);
    EXPECT_TRUE(w.Render(Artefact("driver_dialog")));
    EXPECT_TRUE(platform::RenderDecoratedToPng(frame_, Artefact("driver_dialog_over_owner")));
    w.Click(IDOK);
  });
  auto t = RecipientTemplate();
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Build(), frame_, &RecipientProc, 0), IDOK);
  EXPECT_EQ(typed, "Alice Archer");
  EXPECT_EQ(number, "+44 7700 900002");
  EXPECT_EQ(kind, "Office");
  EXPECT_TRUE(flash);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Enter a name.");
  // A template built in memory is reported with id 0; the single entry also shows that the box did
  // not count as a dialog and that the dialog was not reopened.
  EXPECT_EQ(ui.DialogsShown(), std::vector<int>{0});
  EXPECT_TRUE(IsWindowEnabled(frame_));
}

INT_PTR SizableProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

TEST_F(UiDriverTest, ASizingDragResizesADialogWithASizingBorderAndFailsOnAFixedOne) {
  controls_test::TemplateBuilder sizable(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 120,
                                         80, "Sizable");
  sizable.Item(controls_test::kButton, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 63, 59, 50, 14);
  RECT before{}, after{};
  UiDriver ui;
  ui.OnDialogTitled("Sizable", [&](UiWindow& w) {
    GetWindowRect(w.hwnd(), &before);
    w.DragSize(WMSZ_BOTTOMRIGHT, 40, 25);
    GetWindowRect(w.hwnd(), &after);
    w.Click(IDOK);
  });
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, sizable.Build(), frame_, &SizableProc, 0), IDOK);
  EXPECT_EQ(after.right - before.right, 40);
  EXPECT_EQ(after.bottom - before.bottom, 25);
  EXPECT_EQ(after.left, before.left);

  auto fixed = RecipientTemplate();
  // The macro wants exactly one failure, with this text. The step therefore still has to close the
  // dialog with Cancel: left open, it would run into the idle limit and add a second one. The
  // inner driver replaces ui as provider and gives the role back at the end of the block.
  EXPECT_NONFATAL_FAILURE(
      {
        UiDriver driver;
        driver.OnDialogTitled("Recipient", [](UiWindow& w) {
          w.DragSize(WMSZ_RIGHT, 10, 0);
          w.Click(IDCANCEL);
        });
        DialogBoxIndirectParamA(nullptr, fixed.Build(), frame_, &RecipientProc, 0);
      },
      "no sizing border");
}

TEST_F(UiDriverTest, AnIdleDialogWithNoStepIsCancelledAndFailsTheTest) {
  auto t = RecipientTemplate();
  INT_PTR result = 0;
  // The first idle turn only notes the window and the time. On the second, an unsigned elapsed
  // time cannot be below the limit of 0, so the driver reports the failure and ends the dialog
  // with IDCANCEL without waiting out the default 5000 ms.
  EXPECT_NONFATAL_FAILURE(
      {
        UiDriver ui;
        ui.SetIdleLimitMs(0);
        result = DialogBoxIndirectParamA(nullptr, t.Build(), frame_, &RecipientProc, 0);
      },
      "stayed idle");
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(IsWindowEnabled(frame_));
}

TEST_F(UiDriverTest, MenusFromTheBarAndPopupsAnsweredOrDrivenByKeys) {
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 101, "&New SMS\tCtrl+N");
  AppendMenuA(file, MF_STRING, 102, "&Close");
  HMENU edit = CreatePopupMenu();
  AppendMenuA(edit, MF_STRING, 201, "Cu&t\tCtrl+X");
  AppendMenuA(edit, MF_STRING | MF_GRAYED, 202, "&Paste\tCtrl+V");
  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
  // The frame takes over the bar and its popups, so destroying the frame frees them and the test
  // must not.
  ASSERT_TRUE(SetMenu(frame_, bar));
  UiDriver ui;
  EXPECT_TRUE(UiDriver::ChooseMenu(frame_, 1, 201));
  EXPECT_FALSE(UiDriver::ChooseMenu(frame_, 1, 202));
  ui.AnswerNextPopup(102);
  EXPECT_EQ(TrackPopupMenu(file, TPM_RETURNCMD, 120, 120, 0, frame_, nullptr), 102);
  ASSERT_EQ(ui.Popups().size(), 1u);
  EXPECT_EQ(ui.Popups()[0].items[0].text, "&New SMS\tCtrl+N");
  // With no answer left, the menu runs its own loop and takes one key per idle step: Down
  // highlights the first item and Return chooses it, which gives 101.
  ui.OnNextIdle([](UiWindow&) { platform::input::PressKey(VK_DOWN); });
  ui.OnNextIdle([](UiWindow&) { platform::input::PressKey(VK_RETURN); });
  EXPECT_EQ(TrackPopupMenu(file, TPM_RETURNCMD, 120, 120, 0, frame_, nullptr), 101);
  EXPECT_TRUE(platform::RenderDecoratedToPng(frame_, Artefact("frame_with_menu_bar")));
  auto picture = platform::Picture::LoadFile(Artefact("frame_with_menu_bar"));
  ASSERT_TRUE(picture);
  RECT client;
  GetClientRect(frame_, &client);
  EXPECT_GT(picture->height(), client.bottom + 30) << "caption and menu bar above the client";
}

TEST_F(UiDriverTest, RowsOfTabsAndListViewsAreChosenByClicks) {
  InitCommonControls();
  HWND tabs = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE, 10, 10, 300, 120,
                              frame_, reinterpret_cast<HMENU>(40), nullptr, nullptr);
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 10, 140, 300,
                              120, frame_, reinterpret_cast<HMENU>(41), nullptr, nullptr);
  for (const char* name : {"General", "Account", "Alerts"}) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(name);
    SendMessageA(tabs, TCM_INSERTITEMA, SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0),
                 reinterpret_cast<LPARAM>(&item));
  }
  LVCOLUMNA column{};
  column.mask = LVCF_WIDTH;
  column.cx = 200;
  SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < 30; ++i) {
    const std::string text = "row " + std::to_string(i);
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
  UiWindow w(frame_);
  EXPECT_EQ(w.Items(40), (std::vector<std::string>{"General", "Account", "Alerts"}));
  // The first tab inserted becomes the selected one, while a list view starts with no selection,
  // hence the -1 further down.
  EXPECT_EQ(w.Selection(40), 0);
  w.ClickRow(40, 2);
  EXPECT_EQ(w.Selection(40), 2);
  EXPECT_EQ(w.Items(41).size(), 30u);
  EXPECT_EQ(w.Selection(41), -1);
  w.ClickRow(41, 25);  // scrolled into view first
  EXPECT_EQ(w.Selection(41), 25);
  EXPECT_EQ(w.Items(41)[25], "row 25");
}

}  // namespace
