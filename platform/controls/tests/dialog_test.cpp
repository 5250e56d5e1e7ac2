/*
 * Checks modal and modeless dialogs built from in-memory templates: their size, focus, keyboard
 * handling, owner and return value. TestDialogProc serves all the dialogs and shares one DialogLog
 * with the tests, which can put their own handler in front of it. A modal call blocks, so its
 * tests queue actions beforehand that run when the dialog's loop goes idle, and one of them has to
 * end the dialog unless its procedure does. Modeless tests queue input themselves and then read it
 * through IsDialogMessageA with PumpDialog.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/base/errors.h"
#include "platform/controls/dialog.h"
#include "platform/controls/interaction.h"
#include "platform/controls/modal_owner.h"
#include "platform/controls/tests/control_test_util.h"
#include "platform/controls/tests/template_builder.h"
#include "platform/module/library.h"
#include "platform/window/tests/peer_process.h"

namespace {

using controls_test::ControlTest;
using controls_test::TemplateBuilder;

// What the dialog procedures of these tests saw.
struct DialogLog {
  // Control ids as decimal text, in the order the clicks came.
  std::vector<std::string> commands;
  // Sees every message first when set. Any answer but kNotHandled is final.
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> on;
  static DialogLog& Get() {
    static DialogLog log;
    return log;
  }
};

// The answer of a test handler that leaves the message to the default below.
constexpr INT_PTR kNotHandled = -12345;

// Records clicks (WM_COMMAND with BN_CLICKED); IDOK and IDCANCEL end the dialog with their id.
INT_PTR TestDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto& log = DialogLog::Get();
  if (log.on) {
    const INT_PTR r = log.on(dialog, msg, wparam, lparam);
    // FALSE is a real answer for a dialog procedure, so a separate value has to mean "go on to the
    // default".
    if (r != kNotHandled) return r;
  }
  // TRUE leaves the first focus to the dialog manager.
  if (msg == WM_INITDIALOG) return TRUE;
  // BN_CLICKED is 0, so the WM_COMMAND that Enter or Esc produces passes this test as well as a
  // real click.
  if (msg == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    log.commands.push_back(std::to_string(LOWORD(wparam)));
    if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

class DialogTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    DialogLog::Get() = {};
  }
  void TearDown() override {
    // The log outlives each test, so a handler left in it would answer for the next test's
    // dialogs.
    DialogLog::Get() = {};
    ControlTest::TearDown();
  }
  // A form with an edit, a group of three radio buttons, a check box, OK and Cancel.
  static TemplateBuilder Form() {
    TemplateBuilder t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 200, 120, "Form");
    // Item order is tab order, and WS_GROUP marks where a group starts. The radio group runs from
    // 11 to 13 because 14 starts the next one. The label stands directly before the edit so that
    // its mnemonic, Alt+N, leads there.
    t.Item(controls_test::kStatic, "&Name:", 50, SS_LEFT, 7, 9, 30, 8)
        .Item(controls_test::kEdit, "", 10, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 7, 150, 12)
        .Item(controls_test::kButton, "&One", 11, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 25,
              60, 10)
        .Item(controls_test::kButton, "&Two", 12, BS_AUTORADIOBUTTON, 7, 37, 60, 10)
        .Item(controls_test::kButton, "T&hree", 13, BS_AUTORADIOBUTTON, 7, 49, 60, 10)
        .Item(controls_test::kButton, "&Keep", 14, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 80, 25,
              60, 10)
        .Item(controls_test::kButton, "OK", IDOK, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 88, 100,
              50, 14)
        .Item(controls_test::kButton, "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 143, 100, 50,
              14);
    return t;
  }
  // Reads queued input through the dialog manager.
  static void PumpDialog(HWND dialog) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      if (!IsDialogMessageA(dialog, &msg)) {
        // IsDialogMessageA has already dispatched whatever it accepts, so only the messages it
        // declines are dispatched here. Doing both would deliver a key twice.
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
  }
  static int FocusId() { return GetDlgCtrlID(GetFocus()); }
};

TEST_F(DialogTest, BaseUnitsOfTheTemplateFontsAndMappedRectangles) {
  for (const char* face : {"MS Sans Serif", "MS Shell Dlg"}) {
    TemplateBuilder t(WS_POPUP, 326, 246, "Select numbers", face, 8);
    HWND dialog = CreateDialogIndirectParamA(nullptr, t.Build(), parent_, &TestDialogProc, 0);
    ASSERT_TRUE(dialog) << face;
    // The units depend on the font actually found for the face, so they are held to a range and
    // the exact sizes below are worked out from them.
    const SIZE units = platform::DialogBaseUnitsOf(platform::DialogFont(dialog));
    EXPECT_GE(units.cx, 5) << face;
    EXPECT_LE(units.cx, 9) << face;
    EXPECT_GE(units.cy, 11) << face;
    EXPECT_LE(units.cy, 16) << face;
    RECT r{0, 0, 326, 246};
    ASSERT_TRUE(MapDialogRect(dialog, &r));
    // Widths are in quarters of the horizontal unit and heights in eighths of the vertical one,
    // rounded by adding half the divisor. With units of 6 by 13, 326 gives 1958 / 4 = 489 and 246
    // gives 3202 / 8 = 400.
    EXPECT_EQ(r.right, (326 * units.cx + 2) / 4);
    EXPECT_EQ(r.bottom, (246 * units.cy + 4) / 8);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, r.right) << "the template gives the client size";
    EXPECT_EQ(client.bottom, r.bottom);
    // Printed for a person to compare; nothing is checked here.
    std::printf("%s 8: base units %ldx%ld; 326x246 -> %ldx%ld; 325x94 -> %ldx%ld\n", face,
                static_cast<long>(units.cx), static_cast<long>(units.cy),
                static_cast<long>(r.right), static_cast<long>(r.bottom),
                static_cast<long>((325 * units.cx + 2) / 4),
                static_cast<long>((94 * units.cy + 4) / 8));
    DestroyWindow(dialog);
  }
  const LONG system = GetDialogBaseUnits();
  // The width is in the low word and the height in the high word.
  EXPECT_GT(LOWORD(system), 4);
  EXPECT_GT(HIWORD(system), 10);
}

TEST_F(DialogTest, AModalDialogDisablesItsOwnerAndAnswersEndDialogsValue) {
  TemplateBuilder t = Form();
  platform::ScriptedInteractions script;
  bool owner_disabled = false;
  // The action runs inside the modal loop, when the owner has already been disabled. It only
  // stores what it sees, since the owner's state changes again before the call below returns.
  script.OnNextIdle([&](HWND dialog) {
    owner_disabled = !IsWindowEnabled(parent_);
    EXPECT_EQ(GetActiveWindow(), dialog);
    SendMessageA(GetDlgItem(dialog, 10), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x"));
    // 42 is neither IDOK nor IDCANCEL, so it can only have come from this call.
    EndDialog(dialog, 42);
  });
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Build(), parent_, &TestDialogProc, 0), 42);
  EXPECT_TRUE(owner_disabled);
  EXPECT_TRUE(IsWindowEnabled(parent_));
  EXPECT_EQ(GetActiveWindow(), parent_);
  // At least one idle turn shows that the dialog really waited in its loop.
  EXPECT_GE(script.IdleCalls(), 1);
}

// Every modal dialog over an owner holds it; it comes back only when the last one ends, and a
// window the program had disabled itself stays disabled.
TEST_F(DialogTest, AnOwnerComesBackWhenItsLastModalDialogEnds) {
  TemplateBuilder t = Form();
  platform::ScriptedInteractions script;
  bool held_during = false, disabled_after_inner = false, held_after_inner = false;
  // The outer dialog's action opens a second modal dialog over the same owner, so two loops are
  // nested when the inner action runs. The inner one ends first with 7, and control returns here
  // with the outer dialog still open.
  script.OnNextIdle([&](HWND dialog) {
    held_during = platform::IsHeldByModalLoop(parent_) && !IsWindowEnabled(parent_);
    // The second dialog's idle turn takes the next action.
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Build(), parent_, &TestDialogProc, 0), 7);
    // The inner dialog has ended, but the outer one still holds the owner, so it must stay
    // disabled.
    disabled_after_inner = !IsWindowEnabled(parent_);
    held_after_inner = platform::IsHeldByModalLoop(parent_);
    EndDialog(dialog, 42);
  });
  // Queued before either dialog opens, because the outer call blocks and the inner loop needs this
  // action to end.
  script.OnNextIdle([](HWND inner) { EndDialog(inner, 7); });
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Build(), parent_, &TestDialogProc, 0), 42);
  EXPECT_TRUE(held_during);
  EXPECT_TRUE(disabled_after_inner);
  EXPECT_TRUE(held_after_inner);
  EXPECT_TRUE(IsWindowEnabled(parent_));
  EXPECT_FALSE(platform::IsHeldByModalLoop(parent_));

  // Now the owner is disabled before the dialog opens. The loop still holds it, but must not
  // enable it at the end.
  EnableWindow(parent_, FALSE);
  bool held_while_disabled = false;
  script.OnNextIdle([&](HWND dialog) {
    held_while_disabled = platform::IsHeldByModalLoop(parent_);
    EndDialog(dialog, 1);
  });
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Build(), parent_, &TestDialogProc, 0), 1);
  EXPECT_TRUE(held_while_disabled);
  EXPECT_FALSE(IsWindowEnabled(parent_)) << "disabled by the program, not by the dialog";
  EXPECT_FALSE(platform::IsHeldByModalLoop(parent_));
  EnableWindow(parent_, TRUE);
}

// A dialog of ours opened over a window of another process leaves that window enabled.
TEST_F(DialogTest, AnOwnerInAnotherProcessIsNeverDisabled) {
  platform::testing::Peer peer({"serve", "Korvanta Dialog Owner", "Owner Window"});
  const HWND owner = platform::testing::ReadyHandle(peer);
  ASSERT_TRUE(owner);
  TemplateBuilder t = Form();
  platform::ScriptedInteractions script;
  // -1 is neither TRUE nor FALSE, so an action that never ran cannot pass.
  LRESULT enabled_during = -1;
  script.OnNextIdle([&](HWND dialog) {
    // The peer process is asked for the state, and its answer must be TRUE both while the dialog
    // is open and after it has closed.
    enabled_during = SendMessageA(owner, WM_USER + 5, 0, 0);
    EndDialog(dialog, IDOK);
  });
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Build(), owner, &TestDialogProc, 0), IDOK);
  EXPECT_EQ(enabled_during, TRUE);
  EXPECT_EQ(SendMessageA(owner, WM_USER + 5, 0, 0), TRUE);
}

TEST_F(DialogTest, EndingOrDestroyingDuringInitAndMissingTemplates) {
  TemplateBuilder t = Form();
  DialogLog::Get().on = [](HWND dialog, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    // Ending the dialog this early means the loop never waits: the call answers 7 with no idle
    // turn taken.
    if (msg == WM_INITDIALOG) EndDialog(dialog, 7);
    return kNotHandled;
  };
  platform::ScriptedInteractions script;
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Build(), parent_, &TestDialogProc, 0), 7);
  EXPECT_EQ(script.IdleCalls(), 0) << "no waiting";
  EXPECT_TRUE(IsWindowEnabled(parent_));

  // A dialog its own handler destroys ends the loop with -1.
  DialogLog::Get().on = [](HWND dialog, UINT msg, WPARAM w, LPARAM) -> INT_PTR {
    if (msg == WM_COMMAND && LOWORD(w) == 99) DestroyWindow(dialog);
    return kNotHandled;
  };
  // Posted, not sent, so the dialog is destroyed while its loop dispatches the message, after this
  // action has returned. EndDialog is never called, so there is no result to hand back.
  script.OnNextIdle([](HWND dialog) { PostMessageA(dialog, WM_COMMAND, 99, 0); });
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Build(), parent_, &TestDialogProc, 0), -1);
  EXPECT_TRUE(IsWindowEnabled(parent_));

  int windows_before = 0;
  // The comma expression counts the window and then answers TRUE, which keeps the enumeration
  // going.
  EnumWindows([](HWND, LPARAM p) -> BOOL { return ++*reinterpret_cast<int*>(p), TRUE; },
              reinterpret_cast<LPARAM>(&windows_before));
  // A marker value, so an error code left from an earlier call cannot satisfy the check.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4711), parent_, &TestDialogProc, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  int windows_after = 0;
  EnumWindows([](HWND, LPARAM p) -> BOOL { return ++*reinterpret_cast<int*>(p), TRUE; },
              reinterpret_cast<LPARAM>(&windows_after));
  // The missing template must be noticed before any window is made, and the owner must not be left
  // disabled.
  EXPECT_EQ(windows_after, windows_before);
  EXPECT_TRUE(IsWindowEnabled(parent_));
}

TEST_F(DialogTest, InitialFocusFollowsTheInitDialogAnswer) {
  TemplateBuilder t = Form();
  HWND dialog = CreateDialogIndirectParamA(nullptr, t.Build(), parent_, &TestDialogProc, 0);
  ASSERT_TRUE(dialog);
  SetActiveWindow(dialog);
  // The label comes first in the template but is no tab stop, so the edit gets the focus.
  EXPECT_EQ(FocusId(), 10) << "the first tab stop";
  DestroyWindow(dialog);
  DialogLog::Get().on = [](HWND dialog, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg != WM_INITDIALOG) return kNotHandled;
    SetFocus(GetDlgItem(dialog, IDCANCEL));
    return FALSE;  // focus set by the dialog itself
  };
  dialog = CreateDialogIndirectParamA(nullptr, t.Build(), parent_, &TestDialogProc, 0);
  EXPECT_EQ(FocusId(), IDCANCEL);
  // The low word is the default button's id and the high word says that there is one. Giving
  // Cancel the focus during initialisation does not change the default.
  EXPECT_EQ(SendMessageA(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  DestroyWindow(dialog);
}

TEST_F(DialogTest, TabArrowsEnterEscapeAndMnemonics) {
  TemplateBuilder t = Form();
  HWND dialog = CreateDialogIndirectParamA(nullptr, t.Build(), parent_, &TestDialogProc, 0);
  ASSERT_TRUE(dialog);
  ShowWindow(dialog, SW_SHOW);
  SetActiveWindow(dialog);
  // With TRUE as the last argument, the first is the window to focus and not a direction.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, 10)), TRUE);
  // The second button is checked, not the first, so the Tab step below shows that Tab enters a
  // group at its checked button.
  CheckRadioButton(dialog, 11, 13, 12);
  struct Step {
    int key;
    unsigned modifiers;
    int focus;
  };
  const Step steps[] = {
      {VK_TAB, 0, 12},  // into the radio group: its checked button
      {VK_TAB, 0, 14},
      {VK_TAB, 0, IDOK},
      {VK_TAB, 0, IDCANCEL},
      {VK_TAB, 0, 10},  // round again
      {VK_TAB, platform::input::kShift, IDCANCEL},
      {VK_TAB, platform::input::kShift, IDOK},
      {VK_TAB, platform::input::kShift, 14},
      {VK_TAB, platform::input::kShift, 12},
      {VK_DOWN, 0, 13},  // arrows move and check inside the group
      {VK_DOWN, 0, 11},
      {VK_UP, 0, 13},
  };
  // Each step starts from the focus the last one left. The arrow steps wrap inside the group: Down
  // from 13 goes to 11, and Up from 11 goes back to 13.
  for (const auto& s : steps) {
    platform::input::PressKey(s.key, s.modifiers);
    PumpDialog(dialog);
    EXPECT_EQ(FocusId(), s.focus) << "key " << s.key;
  }
  // Moving by arrow also checks the button, and the automatic radio style clears the others in the
  // group.
  EXPECT_EQ(IsDlgButtonChecked(dialog, 13), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 12), 0u);
  // Arrow moves in the radio group can record clicks of their own, which would spoil the list
  // compared below.
  DialogLog::Get().commands.clear();
  // Enter goes to the default button, Esc to IDCANCEL; both end a dialog, so answer first.
  DialogLog::Get().on = [](HWND, UINT msg, WPARAM w, LPARAM) -> INT_PTR {
    if (msg != WM_COMMAND || HIWORD(w) != BN_CLICKED) return kNotHandled;
    // The handler records the click itself because its TRUE keeps the default code from running,
    // and that code would end the dialog for ids 1 and 2.
    DialogLog::Get().commands.push_back(std::to_string(LOWORD(w)));
    return TRUE;  // recorded, the dialog stays
  };
  // Enter presses a push button that has the focus, so the focus goes to the edit to let Enter
  // reach the default button.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, 10)), TRUE);
  platform::input::PressKey(VK_RETURN);
  platform::input::PressKey(VK_ESCAPE);
  PumpDialog(dialog);
  SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
  PumpDialog(dialog);
  // Cancel is the default now, so this Enter records 2 where the first one recorded 1.
  platform::input::PressKey(VK_RETURN);
  PumpDialog(dialog);
  // Alt+K toggles the check box; Alt+N (a label) moves to the edit after it.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
  platform::input::PressKey('K', platform::input::kAlt);
  PumpDialog(dialog);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 14), static_cast<UINT>(BST_CHECKED));
  platform::input::PressKey('N', platform::input::kAlt);
  PumpDialog(dialog);
  EXPECT_EQ(FocusId(), 10);
  // In order: Enter on OK, Esc, Enter after the default moved to Cancel, then Alt+K on the check
  // box. Alt+N only moves the focus and adds nothing.
  EXPECT_EQ(DialogLog::Get().commands, (std::vector<std::string>{"1", "2", "2", "14"}));
  // The focus is back in the edit, so the default look shows the button DM_SETDEFID chose and not
  // one that merely has the focus.
  EXPECT_EQ(SendMessageA(GetDlgItem(dialog, IDCANCEL), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON,
            DLGC_DEFPUSHBUTTON)
      << "DM_SETDEFID moves the default look";
  DestroyWindow(dialog);
}

TEST_F(DialogTest, EnterStaysInAWantReturnEditAndTheCloseBoxCancels) {
  TemplateBuilder t(WS_POPUP | WS_CAPTION | WS_SYSMENU, 150, 80, "Notes");
  // ES_WANTRETURN keeps Enter in the edit as a line break; without it Enter would press OK and end
  // the dialog.
  t.Item(controls_test::kEdit, "", 10, ES_MULTILINE | ES_WANTRETURN | WS_BORDER | WS_TABSTOP, 7, 7,
         136, 40)
      .Item(controls_test::kButton, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 93, 59, 50, 14);
  platform::ScriptedInteractions script;
  // One input for each idle turn, so the loop has handled each before the next is queued.
  script.OnNextIdle([](HWND) { platform::input::TypeText("a"); });
  script.OnNextIdle([](HWND) { platform::input::PressKey(VK_RETURN); });
  script.OnNextIdle([](HWND) { platform::input::TypeText("b"); });
  script.OnNextIdle([](HWND dialog) {
    char text[16] = {};
    GetDlgItemTextA(dialog, 10, text, sizeof text);
    EXPECT_STREQ(text, "a\r\nb");
    // Closing from the system menu turns into an IDCANCEL command, which ends the dialog through
    // TestDialogProc.
    SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Build(), parent_, &TestDialogProc, 0), IDCANCEL);
  // Only Cancel was recorded; an Enter that had escaped the edit would have put a "1" before it.
  EXPECT_EQ(DialogLog::Get().commands, std::vector<std::string>{"2"});
}

TEST_F(DialogTest, PictureOfADialog) {
  TemplateBuilder t = Form();
  // Added after the form's own items, so the group box drawn around the radio buttons comes later
  // in the order than the buttons themselves.
  t.Item(controls_test::kListBox, "", 20, WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 80, 40, 110, 50)
      .Item(controls_test::kButton, "Options", 21, BS_GROUPBOX, 4, 16, 70, 48);
  HWND dialog = CreateDialogIndirectParamA(nullptr, t.Build(), parent_, &TestDialogProc, 0);
  ASSERT_TRUE(dialog);
  SetDlgItemTextA(dialog, 10, "Alice Archer");
  CheckRadioButton(dialog, 11, 13, 11);
  for (const char* s : {"+44 7700 900001", "+44 7700 900002", "+49 151 2345678"})
    SendDlgItemMessageA(dialog, 20, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // The index counts from 0, so the second number is shown selected.
  SendDlgItemMessageA(dialog, 20, LB_SETCURSEL, 1, 0);
  ShowWindow(dialog, SW_SHOW);
  const std::string path = controls_test::ArtefactPath("dialog");
  ASSERT_TRUE(platform::RenderWindowToPng(dialog, path));
  // A low bar that holds for any font: it asks only that text and frames were drawn. A picture
  // that cannot be read comes back empty, counts 0 and fails here too.
  EXPECT_GT(controls_test::ReadPng(path).Dark(0, 0, 400, 300), 200);
  DestroyWindow(dialog);
}

}  // namespace
