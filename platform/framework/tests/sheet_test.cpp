/*
 * Drives a modal property sheet with three pages through its Apply, OK, Cancel and page-change
 * paths. DoModal blocks, so each test first hands the driver a callback that acts on the open
 * sheet, and then checks what the pages counted and what was stored in local variables. The pages
 * are created only when shown, which the counters of the untouched pages make visible.
 */
#include <gtest/gtest.h>

#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/afx_sheet.h"
#include "platform/framework/tests/ui_resource_ids.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"

namespace {

using platform::testing::UiDriver;
using platform::testing::UiWindow;

// Counts what the sheet asks of it; may refuse to apply.
class CCountingPage : public CPropertyPage {
 public:
  explicit CCountingPage(UINT id) : CPropertyPage(id) {}
  int kill_active = 0;
  int applied = 0;
  int reset = 0;
  BOOL refuse_apply = FALSE;

  // Counts the request even if the base class then refuses to let the page go.
  BOOL OnKillActive() override {
    ++kill_active;
    return CPropertyPage::OnKillActive();
  }
  BOOL OnApply() override {
    // A refused request is not counted, so applied tells how often the page really accepted.
    if (refuse_apply) return FALSE;
    ++applied;
    return CPropertyPage::OnApply();
  }
  void OnReset() override { ++reset; }
};

class CGeneralPage : public CCountingPage {
 public:
  CGeneralPage() : CCountingPage(IDD_PAGE_GENERAL) {}
  int threshold = 50;
  int alert = 0;

 protected:
  // Runs in both directions, filling the controls and reading them back. The range check stands
  // right after the exchange of its own field, because it tests the value just read.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_THRESHOLD, threshold);
    DDV_MinMaxInt(dx, threshold, 0, 10000);
    DDX_Check(dx, IDC_ALERT, alert);
  }
  // Marks the page as changed, which is what enables the sheet's Apply button.
  void OnAlert() { SetModified(); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CGeneralPage, CCountingPage)
ON_BN_CLICKED(IDC_ALERT, OnAlert)
END_MESSAGE_MAP()

class CHidingSheet : public CPropertySheet {
 public:
  using CPropertySheet::CPropertySheet;
  BOOL hide_tabs = FALSE;
  BOOL OnInitDialog() override {
    // The base call comes first, as the button and the tab control used below must already exist.
    const BOOL result = CPropertySheet::OnInitDialog();
    SetDlgItemTextA(m_hWnd, ID_APPLY_NOW, "Appl&y now");
    if (hide_tabs) GetTabControl()->ShowWindow(SW_HIDE);
    return result;
  }
};

class SheetTest : public platform::testing::SandboxTest {
 protected:
  // The control classes are registered before any window needs them. The sheet is built without a
  // parent, so the frame is made the app's main window to serve as its owner. The order of AddPage
  // gives the indexes: general 0, account 1, extra 2.
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    ASSERT_TRUE(frame_.CreateEx(0, nullptr, "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500,
                                400, nullptr, nullptr));
    app_.m_pMainWnd = &frame_;
    sheet_.AddPage(&general_);
    sheet_.AddPage(&account_);
    sheet_.AddPage(&extra_);
  }
  // frame_ is destroyed before app_, because it is declared after it, so the app must not keep the
  // pointer.
  void TearDown() override { app_.m_pMainWnd = nullptr; }

  CWinApp app_{"Sheet test"};
  CWnd frame_;
  UiDriver driver_;
  CHidingSheet sheet_{"Options", nullptr, 0};
  CGeneralPage general_;
  CCountingPage account_{IDD_PAGE_ACCOUNT};
  CCountingPage extra_{IDD_PAGE_EXTRA};
};

TEST_F(SheetTest, ApplyIsEnabledByAChangeAndAppliesShownPagesOnly) {
  bool apply_before = true, apply_after = false;
  driver_.OnDialogTitled("Options", [&](UiWindow& w) {
    UiWindow page(general_.m_hWnd);  // the page's controls are the page's children
    EXPECT_EQ(page.Text(IDC_THRESHOLD), "50");
    apply_before = w.Enabled(ID_APPLY_NOW);
    // Clicking sends the page through OnAlert to SetModified, so Apply changes from disabled to
    // enabled.
    page.Click(IDC_ALERT);
    apply_after = w.Enabled(ID_APPLY_NOW);
    EXPECT_EQ(w.Text(ID_APPLY_NOW), "Appl&y now");
    EXPECT_TRUE(
        w.Render(platform::testing::ScopedSandbox::ArtefactPath("sheet_apply_enabled.png")));
    SetDlgItemTextA(page.hwnd(), IDC_THRESHOLD, "200");
    w.Click(ID_APPLY_NOW);
    // A successful Apply leaves nothing modified, so the button is disabled again while the sheet
    // stays open.
    EXPECT_FALSE(w.Enabled(ID_APPLY_NOW));
    // The owner is disabled for as long as the modal sheet is up; the check after DoModal shows it
    // enabled again.
    EXPECT_FALSE(IsWindowEnabled(frame_.m_hWnd));
    w.Click(IDOK);
  });
  EXPECT_EQ(sheet_.DoModal(), IDOK);
  EXPECT_FALSE(apply_before);
  EXPECT_TRUE(apply_after);
  EXPECT_EQ(general_.threshold, 200);
  EXPECT_EQ(general_.alert, 1);
  EXPECT_EQ(general_.applied, 2);                         // Apply, then OK
  // Neither counter can be negative, so a sum of zero proves both are zero.
  EXPECT_EQ(account_.applied + account_.kill_active, 0);  // never shown
  EXPECT_EQ(extra_.applied + extra_.kill_active, 0);
  EXPECT_TRUE(IsWindowEnabled(frame_.m_hWnd));
}

TEST_F(SheetTest, APageRefusingToApplyKeepsTheSheetOnIt) {
  account_.refuse_apply = TRUE;
  int active_after_ok = -1;
  driver_.OnDialogTitled("Options", [&](UiWindow& w) {
    // Visiting page 1 and going back makes the account page one that OK must apply, although it is
    // not the active page.
    EXPECT_TRUE(sheet_.SetActivePage(1));
    EXPECT_TRUE(sheet_.SetActivePage(0));
    w.Click(IDOK);
  });
  // The first OK does not close the sheet, so this second callback finds the same dialog still
  // open.
  driver_.OnDialogTitled("Options", [&](UiWindow& w) {
    active_after_ok = sheet_.GetActiveIndex();
    account_.refuse_apply = FALSE;
    w.Click(IDOK);
  });
  EXPECT_EQ(sheet_.DoModal(), IDOK);
  // The refusal brought the refusing page to the front: index 0 was active when OK was clicked,
  // index 1 afterwards.
  EXPECT_EQ(active_after_ok, 1);
  EXPECT_EQ(general_.applied, 2);  // applied before the refusal, and again on the second OK
  EXPECT_EQ(account_.applied, 1);
  EXPECT_EQ(extra_.applied, 0);
}

TEST_F(SheetTest, LeavingAPageRunsItsChecks) {
  bool moved = true;
  HWND focus = nullptr, field = nullptr;
  driver_.OnDialogTitled("Options", [&](UiWindow& w) {
    field = GetDlgItem(general_.m_hWnd, IDC_THRESHOLD);
    SetWindowTextA(field, "12a");
    // Leaving the page reads its fields; "12a" is no integer, so a box appears, the move is
    // refused and the focus returns to the field.
    moved = sheet_.SetActivePage(2);
    // Read before Cancel, which destroys the field.
    focus = GetFocus();
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(sheet_.DoModal(), IDCANCEL);
  EXPECT_FALSE(moved);
  EXPECT_EQ(focus, field);
  ASSERT_EQ(driver_.Boxes().size(), 1u);
  EXPECT_EQ(driver_.Boxes()[0].text, "Please enter an integer.");
  EXPECT_EQ(general_.reset, 1);
  // The extra page was asked for but never shown, so Cancel has nothing to reset there.
  EXPECT_EQ(extra_.reset, 0);
}

TEST_F(SheetTest, TheTabControlCanBeHidden) {
  sheet_.hide_tabs = TRUE;
  bool tab_visible = true;
  driver_.OnDialogTitled("Options", [&](UiWindow& w) {
    tab_visible = IsWindowVisible(w.Control(AFX_IDC_TAB_CONTROL));
    // The page stays visible, so it cannot be a child of the tab control: IsWindowVisible also
    // requires visible parents.
    EXPECT_TRUE(IsWindowVisible(general_.m_hWnd));
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(sheet_.DoModal(), IDCANCEL);
  EXPECT_FALSE(tab_visible);
}

TEST_F(SheetTest, WizardModeFailsLoudly) {
  bool refused = false;
  try {
    sheet_.SetWizardMode();
  } catch (CNotSupportedException* e) {
    refused = true;
    // The exception comes from the heap, and whoever catches it has to delete it.
    e->Delete();
  }
  EXPECT_TRUE(refused);
}

}  // namespace
