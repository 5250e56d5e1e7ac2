/*
 * Runs dialogs through the framework's own modal loop while scripted steps play the user. A test
 * queues steps with OnDialog, then calls DoModal; each step runs inside that loop, inspects or
 * changes the controls and usually ends the dialog. The results are checked once DoModal returns.
 * The tests cover the data exchange between controls and members, refused input, keyboard
 * handling, disabling of the owner, and the cut-offs that end a dialog left without a step.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/date_time_picker.h"
#include "platform/controls/modal_owner.h"
#include "platform/controls/ui_script_driver.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/afx_dialog.h"
#include "platform/framework/tests/ui_resource_ids.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/input.h"

namespace {

using platform::testing::UiDriver;
using platform::testing::UiWindow;

// A field that handles Esc itself, as the recipient field does with its suggestions.
class CEscField : public CWnd {
 public:
  int escapes = 0;
  // Returning TRUE marks the key as used up, so the dialog's own Esc handling does not see it and
  // the dialog stays open.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
      ++escapes;
      return TRUE;
    }
    return FALSE;
  }
};

// Holds one member per kind of exchange. The starting values differ from what an untouched control
// shows, so a missing transfer to the controls is noticed.
class CNumbersDlg : public CDialog {
 public:
  explicit CNumbersDlg(CWnd* parent = nullptr) : CDialog(IDD_NUMBERS, parent) {}

  int count = 7;
  CString name = "abc";
  int late = 1;
  int radio = 1;
  int kind = 2;
  COleDateTime when{2026, 12, 17, 0, 0, 0};
  CEscField field;

 protected:
  BOOL OnInitDialog() override {
    // The entries must be in the combo box before the base call, which shows the members in the
    // controls: kind is 2, and selecting index 2 needs "Fax" to be there.
    for (const char* k : {"SMS", "MMS", "Fax"})
      SendDlgItemMessageA(m_hWnd, IDC_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(k));
    return CDialog::OnInitDialog();
  }
  // One routine serves both directions, filling the controls at the start and reading them on OK.
  // Each check directly follows the exchange of the field it checks, so a refusal puts the focus
  // back on that field.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, IDC_NAME, field);
    DDX_Text(dx, IDC_COUNT, count);
    DDV_MinMaxInt(dx, count, 0, 10000);
    DDX_Text(dx, IDC_NAME, name);
    DDV_MaxChars(dx, name, 5);
    DDX_Check(dx, IDC_LATE, late);
    // The id names the first button of the group and the member is a zero-based position in it, so
    // 1 means the second button.
    DDX_Radio(dx, IDC_FIRST_RADIO, radio);
    DDX_CBIndex(dx, IDC_KIND, kind);
    DDX_DateTimeCtrl(dx, IDC_WHEN, when);
  }
};

class DialogTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    ASSERT_TRUE(frame_.CreateEx(0, nullptr, "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                                300, nullptr, nullptr));
    // Dialogs built without a parent take the application's main window as their owner, which is
    // why the tests can watch this frame being disabled.
    app_.m_pMainWnd = &frame_;
  }
  // The frame is declared after the application object and so is destroyed before it. Clearing the
  // pointer keeps the application from holding a destroyed window.
  void TearDown() override { app_.m_pMainWnd = nullptr; }

  CWinApp app_{"Dialog test"};
  CWnd frame_;
  UiDriver driver_;
};

TEST_F(DialogTest, ControlsShowTheMembersAndGiveThemBack) {
  CNumbersDlg dlg;
  // Noted inside the step, because the owner is disabled only while the dialog runs, and checked
  // after DoModal returns.
  bool owner_disabled = false;
  driver_.OnDialog(IDD_NUMBERS, [&](UiWindow& w) {
    owner_disabled = !IsWindowEnabled(frame_.m_hWnd);
    EXPECT_EQ(w.Text(IDC_COUNT), "7");
    EXPECT_EQ(w.Text(IDC_NAME), "abc");
    EXPECT_TRUE(w.Checked(IDC_LATE));
    EXPECT_TRUE(w.Checked(IDC_SECOND_RADIO));
    EXPECT_EQ(w.Selection(IDC_KIND), 2);
    // The third button gives radio the value 2 on OK, and the click on the ticked box clears it to
    // 0.
    w.Click(IDC_THIRD_RADIO);
    w.Click(IDC_LATE);
    SetDlgItemTextA(w.hwnd(), IDC_NAME, "Zoe");
    SYSTEMTIME st{};
    st.wYear = 2027, st.wMonth = 1, st.wDay = 2;
    SendDlgItemMessageA(w.hwnd(), IDC_WHEN, DTM_SETSYSTEMTIME, GDT_VALID,
                        reinterpret_cast<LPARAM>(&st));
    w.Click(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(owner_disabled);
  EXPECT_TRUE(IsWindowEnabled(frame_.m_hWnd));
  EXPECT_EQ(dlg.name, "Zoe");
  EXPECT_EQ(dlg.late, 0);
  EXPECT_EQ(dlg.radio, 2);
  EXPECT_EQ(dlg.when.Format("%Y-%m-%d"), "2027-01-02");
  // The window is gone once DoModal returns, but the object and its members stay usable.
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  // No step may remain, or the checks inside it would have been skipped unnoticed.
  EXPECT_EQ(driver_.StepsLeft(), 0);
}

// A second modal dialog over the same owner (a box from a notice while a dialog is open) leaves
// the owner held disabled until the first one ends.
TEST_F(DialogTest, AnOwnerStaysHeldUntilItsLastModalDialogEnds) {
  CNumbersDlg outer(&frame_);
  // All start as false, so the test also fails if the step that sets them never runs.
  bool heldDuring = false, disabledAfterInner = false, heldAfterInner = false;
  driver_.OnDialog(IDD_NUMBERS, [&](UiWindow& w) {
    heldDuring = platform::IsHeldByModalLoop(frame_.m_hWnd);
    // The inner loop runs inside the outer dialog's step and takes the next step in the queue, the
    // one that cancels. That step therefore has to be queued before the outer DoModal starts.
    CNumbersDlg inner(&frame_);
    EXPECT_EQ(inner.DoModal(), IDCANCEL);
    disabledAfterInner = !IsWindowEnabled(frame_.m_hWnd);
    heldAfterInner = platform::IsHeldByModalLoop(frame_.m_hWnd);
    w.Click(IDOK);
  });
  driver_.OnDialog(IDD_NUMBERS, [&](UiWindow& w) { w.Click(IDCANCEL); });
  EXPECT_EQ(outer.DoModal(), IDOK);
  EXPECT_TRUE(heldDuring);
  EXPECT_TRUE(disabledAfterInner);
  EXPECT_TRUE(heldAfterInner);
  EXPECT_TRUE(IsWindowEnabled(frame_.m_hWnd));
  EXPECT_FALSE(platform::IsHeldByModalLoop(frame_.m_hWnd));
}

TEST_F(DialogTest, IntegerFieldsTakeOnlyWholeNumbersInRange) {
  struct Case {
    const char* text;
    int value;            // when taken
    const char* message;  // when refused
  } cases[] = {
      {"12", 12, nullptr},
      {" 12 ", 12, nullptr},
      {"-0", 0, nullptr},
      {"12a", 0, "Please enter an integer."},
      {"", 0, "Please enter an integer."},
      {"99999999999", 0, "Please enter an integer."},
      {"10001", 0, "Please enter an integer between 0 and 10000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A driver for each case keeps the recorded message boxes apart, so their count belongs to
    // this case alone.
    UiDriver driver;
    CNumbersDlg dlg;
    HWND focus_after = nullptr, count_field = nullptr;
    driver.OnDialog(IDD_NUMBERS, [&](UiWindow& w) {
      SetDlgItemTextA(w.hwnd(), IDC_COUNT, c.text);
      w.Click(IDOK);
    });
    // A refused OK leaves the dialog open, so a second step is needed to look at the focus and
    // cancel. An accepted value closes the dialog in the first step.
    if (c.message != nullptr) {
      driver.OnDialog(IDD_NUMBERS, [&](UiWindow& w) {
        focus_after = GetFocus();
        count_field = w.Control(IDC_COUNT);
        w.Click(IDCANCEL);
      });
    }
    const INT_PTR result = dlg.DoModal();
    if (c.message == nullptr) {
      EXPECT_EQ(result, IDOK);
      EXPECT_EQ(dlg.count, c.value);
      EXPECT_TRUE(driver.Boxes().empty());
    } else {
      EXPECT_EQ(result, IDCANCEL);
      ASSERT_EQ(driver.Boxes().size(), 1u);
      EXPECT_EQ(driver.Boxes()[0].text, c.message);
      // The style also holds the button set, so it is masked down to the icon before comparing.
      EXPECT_EQ(driver.Boxes()[0].style & MB_ICONMASK, MB_ICONEXCLAMATION);
      EXPECT_EQ(focus_after, count_field);
    }
    EXPECT_TRUE(IsWindowEnabled(frame_.m_hWnd));
  }
}

TEST_F(DialogTest, EnterEscAndTheCloseBox) {
  struct Case {
    const char* name;
    std::function<void(UiWindow&)> act;
    INT_PTR result;
  } cases[] = {
      {"enter",
       [](UiWindow& w) {
         // The number field is used because the name field swallows Esc, which would leave the
         // dialog open in the next case.
         SetFocus(w.Control(IDC_COUNT));
         platform::input::PressKey(VK_RETURN);
       },
       IDOK},
      {"escape",
       [](UiWindow& w) {
         SetFocus(w.Control(IDC_COUNT));
         platform::input::PressKey(VK_ESCAPE);
       },
       IDCANCEL},
      {"close box", [](UiWindow& w) { PostMessageA(w.hwnd(), WM_CLOSE, 0, 0); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver driver;
    CNumbersDlg dlg;
    driver.OnDialog(IDD_NUMBERS, c.act);  // the framework's loop reads the keys
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_TRUE(IsWindowEnabled(frame_.m_hWnd));
  }
}

TEST_F(DialogTest, AFieldThatHandlesEscGetsItBeforeTheDialog) {
  CNumbersDlg dlg;
  // Starts at -1 so that a second step that never ran differs from one that saw no Esc.
  int escapes_seen = -1;
  driver_.OnDialog(IDD_NUMBERS, [&](UiWindow& w) {
    SetFocus(w.Control(IDC_NAME));
    platform::input::PressKey(VK_ESCAPE);
  });
  driver_.OnDialog(IDD_NUMBERS, [&](UiWindow& w) {
    escapes_seen = dlg.field.escapes;  // the dialog is still there
    // The focus moves to an ordinary field, so this second Esc reaches the dialog and cancels it.
    SetFocus(w.Control(IDC_COUNT));
    platform::input::PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(escapes_seen, 1);
}

TEST_F(DialogTest, TooLongTextIsRefusedAndRendered) {
  CNumbersDlg dlg;
  driver_.OnDialog(IDD_NUMBERS, [&](UiWindow& w) {
    // The field's own limit (set from DDV_MaxChars) keeps typing short; a longer text can
    // still arrive some other way, and reading it must refuse it.
    EXPECT_EQ(SendDlgItemMessageA(w.hwnd(), IDC_NAME, EM_GETLIMITTEXT, 0, 0), 5);
    // Raising the limit rules out that the 12 characters are cut to 5 on the way in, which would
    // leave nothing to refuse.
    SendDlgItemMessageA(w.hwnd(), IDC_NAME, EM_LIMITTEXT, 100, 0);
    SetDlgItemTextA(w.hwnd(), IDC_NAME, "far too long");
    w.Click(IDOK);
  });
  driver_.OnDialog(IDD_NUMBERS, [&](UiWindow& w) {
    EXPECT_EQ(GetFocus(), w.Control(IDC_NAME));
    EXPECT_TRUE(w.Render(platform::testing::ScopedSandbox::ArtefactPath("ddv_refused.png")));
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(driver_.Boxes().size(), 1u);
  EXPECT_EQ(driver_.Boxes()[0].text, "Please enter no more than 5 characters.");
  EXPECT_EQ(driver_.Boxes()[0].owner, frame_.m_hWnd);
}

// A dialog that refuses to be cancelled (as one does while it is busy), so only ending its loop
// from outside ends it. After a few refusals it gives up with its own result, so a cut-off that
// only asks to cancel fails the test instead of hanging it.
class CStubbornDlg : public CNumbersDlg {
 public:
  // Differs from IDOK and IDCANCEL, so a test can tell giving up from being ended from outside.
  static constexpr INT_PTR kGaveUp = 99;
  int refused = 0;

 protected:
  void OnCancel() override {
    // The first two requests are ignored and the third ends the loop.
    if (++refused >= 3) EndDialog(kGaveUp);
  }
};

TEST_F(DialogTest, EndDialogOnTheWindowEndsTheFrameworksLoop) {
  CNumbersDlg dlg;
  // This calls the window function on the handle, not the class's method. The framework's loop has
  // to notice it and return the same value, 42.
  driver_.OnDialog(IDD_NUMBERS, [](UiWindow& w) { EndDialog(w.hwnd(), 42); });
  EXPECT_EQ(dlg.DoModal(), 42);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_TRUE(IsWindowEnabled(frame_.m_hWnd));
}

TEST_F(DialogTest, TheDriversCutOffEndsADialogThatRefusesToCancel) {
  CStubbornDlg dlg;
  // No step is queued, so the dialog sits idle until this limit passes.
  driver_.SetIdleLimitMs(50);
  INT_PTR result = 0;
  // The cut-off reports a test failure of its own. The macro expects exactly that one and keeps it
  // from failing this test. Unlike the variant for fatal failures, it may use local variables such
  // as result.
  EXPECT_NONFATAL_FAILURE(result = dlg.DoModal(), "stayed idle with no step for it");
  EXPECT_EQ(result, IDCANCEL);
  // Zero refusals show that the loop was ended directly, without asking the dialog to cancel.
  EXPECT_EQ(dlg.refused, 0);
  EXPECT_TRUE(IsWindowEnabled(frame_.m_hWnd));
}

TEST_F(DialogTest, AFailedUiScriptCutsOffTheDialogItLeftOpen) {
  const std::string transcript = platform::testing::ScopedSandbox::ArtefactPath("cutoff.txt");
  // A transcript left from an earlier run could satisfy the checks below, so it goes first.
  std::remove(transcript.c_str());
  // The script waits for the dialog and then expects a text the name field does not hold. The
  // script fails there, and nothing is left to close the dialog but the 100 ms timeout.
  platform::UiScriptDriver script("timeout 100\nwait dialog " + std::to_string(IDD_NUMBERS) +
                                      "\nexpect " + std::to_string(IDC_NAME) + " \"not this\"\n",
                                  {"stubborn", transcript, ""});
  platform::SetInteractionProvider(&script);
  CStubbornDlg dlg;
  const INT_PTR result = dlg.DoModal();
  // The script object is local, so the fixture's driver has to take over again before the test
  // ends. No early return may come between the two switches.
  platform::SetInteractionProvider(&driver_);
  const std::string lines = platform::testing::ReadFile(transcript);
  EXPECT_EQ(result, IDCANCEL) << lines;
  EXPECT_EQ(dlg.refused, 0);
  EXPECT_TRUE(script.Failed());
  EXPECT_NE(lines.find("idle \"Numbers\" (template " + std::to_string(IDD_NUMBERS) +
                       ") cancelled after 100 ms"),
            std::string::npos)
      << lines;
}

TEST_F(DialogTest, ModelessDialogStaysUntilDestroyed) {
  CNumbersDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_NUMBERS, &frame_));
  EXPECT_EQ(CWnd::FromHandlePermanent(dlg.m_hWnd), &dlg);
  EXPECT_EQ(dlg.GetWindowText(), "Numbers");
  // Create returns at once and runs no modal loop, so the owner stays usable.
  EXPECT_TRUE(IsWindowEnabled(frame_.m_hWnd));
  dlg.SetDefID(IDCANCEL);
  // The id sits in the low word; the high word carries a flag saying that a default button exists.
  EXPECT_EQ(LOWORD(dlg.GetDefID()), IDCANCEL);
  dlg.GotoDlgCtrl(dlg.GetDlgItem(IDC_KIND));
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg.m_hWnd, IDC_KIND));
  // A modeless dialog has no loop to end, so it is closed by destroying its window, which also
  // clears the handle in the object.
  EXPECT_TRUE(dlg.DestroyWindow());
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(ParseIntegerTest, SignBlanksAndRange) {
  // Blanks are allowed around the number but not inside it, with at most one sign. Both ends of
  // the 32-bit range are accepted and one above the top is refused. The longest text would not fit
  // in 64 bits either, so overflow has to be caught while reading.
  struct Case {
    const char* text;
    bool ok;
    long long value;
  } cases[] = {{"0", true, 0},
               {"+5", true, 5},
               {"\t-5 ", true, -5},
               {"--5", false, 0},
               {"5 5", false, 0},
               {"0x10", false, 0},
               {"-", false, 0},
               {"2147483647", true, 2147483647},
               {"2147483648", false, 0},
               {"-2147483648", true, -2147483648LL},
               {"99999999999999999999999", false, 0}};
  for (const Case& c : cases) {
    long long v = 0;
    EXPECT_EQ(platform::framework::ParseInteger(c.text, INT32_MIN, INT32_MAX, &v), c.ok) << c.text;
    // The value is compared only after success; nothing is expected of it after a refusal.
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
