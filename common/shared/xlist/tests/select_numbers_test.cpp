/*
 * Runs the number-selection dialog against an in-memory recipient list and checks the rows it
 * offers, how its check boxes react and what OK writes back. Each test fills the fixture's list
 * where it needs one, hands the dialog a pointer to it and registers a handler with the UI driver
 * before calling DoModal, which returns only once the dialog has ended. The handler therefore does
 * the clicking and the checks on the open window, while the recipients' selected numbers are
 * checked after DoModal. The valid-number setting has to be written before the dialog opens,
 * because it decides which number types get a row.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/shared/branding/CBranding.h"
#include "common/shared/recipient/CRecipientList.h"
#include "common/shared/xlist/CSelectNumbers.h"
#include "common/shared/xlist/XListCtrl.h"
#include "common/shared/xlist/select_numbers_ids.h"
#include "common/shared/xlist/tests/xlist_test_util.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"

namespace {

using platform::testing::ScopedSandbox;
using platform::testing::UiDriver;
using platform::testing::UiWindow;
using xlist_test::ClickCell;

constexpr int kList = IDC_SELECT_NUMBERS_LIST;

// The int of each pair is the number type, which is also the position of that type's flag in the
// ValidNumber string.
struct Person {
  std::string name;
  std::vector<std::pair<int, std::string>> numbers;  // type, number
};

class SelectNumbersTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.3.6");
    SetValid("01111110000000000000");
  }
  // One character per number type, at the position of the type: with "01101110000000000000" types
  // 1, 2, 4, 5 and 6 are offered and type 3 is not. A failed assertion here leaves only this
  // helper, so the calling test goes on.
  static void SetValid(const std::string& flags) {
    ASSERT_TRUE(KrSettings::WriteString(flags, KrSettings::GetAddressBookKey(), "ValidNumber"));
  }
  void Fill(const std::vector<Person>& people) {
    for (const auto& p : people) {
      CRecipient* r = MakeRecipient(p);
      ASSERT_GT(list_.AddRecipient(r, FALSE), 0) << p.name;
    }
  }
  static CRecipient* MakeRecipient(const Person& p) {
    RecipientData data;
    data.displayName = p.name;
    auto* r = new CRecipient(data);
    for (const auto& [type, number] : p.numbers) r->SetNumber(type, number);
    return r;
  }
  // The rows as "name|type|number|check|value".
  static std::vector<std::string> Rows(HWND list) {
    // The cast is unchecked: it holds only while the dialog is open and its CXListCtrl is attached
    // to this window.
    auto* ctrl = static_cast<CXListCtrl*>(CWnd::FromHandlePermanent(list));
    std::vector<std::string> rows;
    for (int i = 0; i < ctrl->GetItemCount(); ++i) {
      char value[16];
      // The row's value in hex carries the number type in the high word and the recipient's index
      // in the low word: type 2 of recipient 1 reads 20001. Eight digits at most, so the buffer
      // suffices.
      snprintf(value, sizeof value, "%X", static_cast<unsigned>(ctrl->GetItemData(i)));
      rows.push_back(std::string(ctrl->GetItemText(i, 0).GetString()) + "|" +
                     ctrl->GetItemText(i, 1).GetString() + "|" +
                     ctrl->GetItemText(i, 2).GetString() + "|" +
                     std::to_string(ctrl->GetCheckbox(i, 1)) + "|" + value);
    }
    return rows;
  }
  static std::vector<int> Checks(HWND list) {
    auto* ctrl = static_cast<CXListCtrl*>(CWnd::FromHandlePermanent(list));
    std::vector<int> checks;
    for (int i = 0; i < ctrl->GetItemCount(); ++i) checks.push_back(ctrl->GetCheckbox(i, 1));
    return checks;
  }
  std::string Selected(int i) const {
    const CRecipient* r = list_.GetRecipient(i);
    return r->GetSelectedNumber() + "/" + std::to_string(r->GetNumberType());
  }

  CRecipientList list_;
};

TEST_F(SelectNumbersTest, OneRowPerOfferedNumberMobileChecked) {
  SetValid("01101110000000000000");  // car and home 2 offered; home (3) not
  // Type 3 is switched off, so both +4933 entries must be missing from the rows. Bob has no mobile
  // number (type 1) and so starts without a check.
  Fill({{"Ann", {{1, "+4911"}, {3, "+4933"}, {5, "+4955"}}},
        {"Bob", {{2, "+4922"}, {3, "+4933"}, {6, "+4966"}}}});
  UiDriver driver;
  CSelectNumbers dialog;
  dialog.SetRecipientList(&list_);
  driver.OnDialog(IDD_SELECT_NUMBERS, [&](UiWindow& w) {
    char title[128] = {};
    GetWindowTextA(w.hwnd(), title, sizeof title);
    EXPECT_STREQ(title, "Select numbers - MedioraOutlook");
    EXPECT_EQ(w.Text(IDC_SELECT_NUMBERS_LABEL), "Select the number to use:");
    EXPECT_EQ(Rows(w.Control(kList)),
              (std::vector<std::string>{"Ann|Mobile|+4911|1|10000", "Ann|Business|+4955|0|50000",
                                        "Bob|Car|+4922|0|20001", "Bob|Business 2|+4966|0|60001"}));
    EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath("select_numbers.png")));
    w.Key(VK_ESCAPE);
  });
  dialog.DoModal();
}

TEST_F(SelectNumbersTest, RowsOfOneRecipientActAsRadioButtons) {
  Fill(
      {{"Ann", {{1, "+4911"}, {3, "+4933"}, {5, "+4955"}}}, {"Bob", {{1, "+4922"}, {6, "+4966"}}}});
  struct Click {
    int row, column;  // column 0: the name, 1: the check box, 2: the number; row -1: below the rows
    std::vector<int> checks;
  };
  // The clicks run in one dialog, so each expected state builds on the one before. Rows 0 to 2 are
  // Ann's and rows 3 and 4 Bob's; a click may change only the checks of its own recipient.
  const std::vector<Click> clicks = {
      {1, 1, {0, 1, 0, 1, 0}},   // Ann's home: her mobile cleared
      {1, 1, {0, 1, 0, 1, 0}},   // a checked row stays checked
      {2, 0, {0, 0, 1, 1, 0}},   // a click on the name: still one check for Ann
      {4, 2, {0, 0, 1, 0, 1}},   // Bob's business 2 by its number
      {-1, 0, {0, 0, 1, 0, 1}},  // below the rows: nothing
  };
  UiDriver driver;
  CSelectNumbers dialog;
  dialog.SetRecipientList(&list_);
  driver.OnDialog(IDD_SELECT_NUMBERS, [&](UiWindow& w) {
    EXPECT_EQ(Checks(w.Control(kList)), (std::vector<int>{1, 0, 0, 1, 0}));
    for (const auto& c : clicks) {
      if (c.row < 0) {
        // Row 4 is the last one, so a point 40 pixels under its bottom edge hits the list but no
        // row.
        const RECT last = xlist_test::CellRect(w.Control(kList), 4, 0);
        w.ClickAt(kList, POINT{last.left + 20, last.bottom + 40});
      } else {
        // In column 1 the click lands 12 pixels in, on the check box; in the other columns 30
        // pixels in, on the text.
        ClickCell(w, kList, c.row, c.column, c.column == 1 ? 12 : 30);
      }
      EXPECT_EQ(Checks(w.Control(kList)), c.checks) << "row " << c.row << " column " << c.column;
    }
    EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath("select_numbers_clicked.png")));
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // Row 2 ended up checked for Ann (type 5) and row 4 for Bob (type 6).
  EXPECT_EQ(Selected(0), "+4955/5");
  EXPECT_EQ(Selected(1), "+4966/6");
}

TEST_F(SelectNumbersTest, NothingChangesWithoutOk) {
  Fill({{"Ann", {{1, "+4911"}, {5, "+4955"}}}, {"Cem", {{3, "+4933"}, {5, "+4955"}}}});
  for (const std::string how : {"escape", "close", "ok-unchecked"}) {
    SCOPED_TRACE(how);
    // The recipients outlive each round, so the marker is set again before every dialog; finding
    // it afterwards proves that nothing was written.
    list_.GetRecipient(1)->SetSelectedNumber("kept");
    list_.GetRecipient(0)->SetSelectedNumber("kept");
    UiDriver driver;
    CSelectNumbers dialog;
    dialog.SetRecipientList(&list_);
    driver.OnDialog(IDD_SELECT_NUMBERS, [&](UiWindow& w) {
      EXPECT_EQ(Checks(w.Control(kList)), (std::vector<int>{1, 0, 0, 0})) << "Cem has no mobile";
      if (how == "ok-unchecked") {
        w.Click(IDOK);
        return;
      }
      // Checks Cem's business number, giving the dialog a pending choice that Esc and closing must
      // both drop.
      ClickCell(w, kList, 3, 1);
      if (how == "escape") {
        ::SetFocus(GetDlgItem(w.hwnd(), IDOK));
        w.Key(VK_ESCAPE);
      }
      if (how == "close") {
        // The message is only queued by the post, so the pump is needed to have it handled.
        PostMessageA(w.hwnd(), WM_CLOSE, 0, 0);
        w.Pump();
      }
    });
    dialog.DoModal();
    EXPECT_EQ(list_.GetRecipient(1)->GetSelectedNumber(), "kept") << how;
    // OK without any click still writes Ann's preselected mobile number, while Cem, with no row
    // checked, keeps the marker.
    EXPECT_EQ(list_.GetRecipient(0)->GetSelectedNumber(), how == "ok-unchecked" ? "+4911" : "kept")
        << how;
  }
}

TEST_F(SelectNumbersTest, OkSkipsRecipientsNoLongerInTheList) {
  Fill({{"Ann", {{1, "+4911"}, {5, "+4955"}}}, {"Bob", {{1, "+4922"}, {5, "+4966"}}}});
  UiDriver driver;
  CSelectNumbers dialog;
  dialog.SetRecipientList(&list_);
  driver.OnDialog(IDD_SELECT_NUMBERS, [&](UiWindow& w) {
    ClickCell(w, kList, 1, 1);
    ClickCell(w, kList, 3, 1);
    // The caller's list loses Bob while the dialog runs.
    list_.RemoveRecipient(list_.GetDisplayText(*list_.GetRecipient(1)));
    // Row 3 is still checked and its value still names recipient 1, but only index 0 exists now;
    // OK has to pass over that row and still store Ann's choice.
    ASSERT_EQ(list_.GetCount(), 1);
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(Selected(0), "+4955/5");
}

TEST_F(SelectNumbersTest, WithoutAListOnlyTheColumns) {
  UiDriver driver;
  CSelectNumbers dialog;
  driver.OnDialog(IDD_SELECT_NUMBERS, [&](UiWindow& w) {
    auto* ctrl = static_cast<CXListCtrl*>(CWnd::FromHandlePermanent(w.Control(kList)));
    EXPECT_EQ(ctrl->GetColumns(), 3);
    EXPECT_EQ(ctrl->GetItemCount(), 0);
    RECT client;
    GetClientRect(w.Control(kList), &client);
    // The columns share the width left beside a vertical scroll bar as 2:1:2. With a client width
    // of 517 and a 17 pixel bar, a fifth is 100 and the columns are 200, 100 and 200 wide; the
    // division drops any remainder.
    const int fifth = (client.right - GetSystemMetrics(SM_CXVSCROLL)) / 5;
    EXPECT_EQ(ctrl->GetColumnWidth(0), 2 * fifth);
    EXPECT_EQ(ctrl->GetColumnWidth(1), fifth);
    EXPECT_EQ(ctrl->GetColumnWidth(2), 2 * fifth);
    EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath("select_numbers_empty.png")));
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

}  // namespace
