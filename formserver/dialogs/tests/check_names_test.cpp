#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/krserver/settings/KrSettings.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/recipient/CRecipientList.h"
#include "formserver/dialogs/CCheckNames.h"
#include "formserver/resources/resource.h"
#include "formserver/settings/KrFormSettings.h"
#include "formserver/views/KrFormObject.h"
#include "platform/base/debug_output.h"
#include "platform/com/com_runtime.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/list_view.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_testing.h"
#include "platform/mapi/outlook_application.h"
#include "platform/testing/registry_values.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"

namespace {

using platform::testing::ScopedSandbox;
using platform::testing::UiDriver;
using platform::testing::UiWindow;

constexpr int kList = IDC_CHECK_NAMES_LIST;
constexpr const char* kAddinKey = "Software\\Korvanta\\OutlookAddin\\2.0";

struct Person {
  std::string name;
  std::vector<std::pair<int, std::string>> numbers;  // type, number
  bool list = false;                                 // a distribution list
  std::string folder = "Contacts";
};

CXListCtrl* ListOf(HWND list) {
  return static_cast<CXListCtrl*>(CWnd::FromHandlePermanent(list));
}

// Each row as "(type,index)" from its item value.
std::vector<std::string> RowValues(HWND list) {
  CXListCtrl* ctrl = ListOf(list);
  std::vector<std::string> rows;
  for (int i = 0; i < ctrl->GetItemCount(); ++i) {
    const DWORD value = ctrl->GetItemData(i);
    rows.push_back("(" + std::to_string(value >> 16) + "," + std::to_string(value & 0xFFFF) + ")");
  }
  return rows;
}

// Each row as its four texts joined with "|".
std::vector<std::string> RowTexts(HWND list) {
  CXListCtrl* ctrl = ListOf(list);
  std::vector<std::string> rows;
  for (int i = 0; i < ctrl->GetItemCount(); ++i) {
    std::string row;
    for (int c = 0; c < 4; ++c)
      row += std::string(c ? "|" : "") + ctrl->GetItemText(i, c).GetString();
    rows.push_back(row);
  }
  return rows;
}

std::vector<int> ColumnWidths(HWND list) {
  std::vector<int> widths;
  for (int c = 0; c < 4; ++c)
    widths.push_back(static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, c, 0)));
  return widths;
}

// The widths the dialog computes from the list's client width.
std::vector<int> ComputedWidths(HWND list) {
  RECT client{};
  GetClientRect(list, &client);
  const int sixth = (client.right - GetSystemMetrics(SM_CXVSCROLL)) / 6;
  return {2 * sixth, 2 * sixth, sixth, sixth};
}

RECT CellRect(HWND list, int row, int column) {
  RECT rect{};
  rect.top = column;
  rect.left = LVIR_BOUNDS;
  SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  return rect;
}

// Two quick presses on the row's first cell: a double click.
void DoubleClickRow(const UiWindow& w, int id, int row) {
  const RECT r = CellRect(w.Control(id), row, 0);
  const POINT at{r.left + 30, (r.top + r.bottom) / 2};
  w.ClickAt(id, at);
  w.ClickAt(id, at);
}

void Deselect(HWND list) {
  LVITEMA item{};
  item.stateMask = LVIS_SELECTED;
  item.state = 0;
  SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

RECT ClientRectIn(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

class CheckNamesTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.3.6");
    platform::testing::SetUserString(kAddinKey, "InstallRoot", KR_PICTURES_DIR);
    platform::SetDebugOutputSink([this](const std::string& text) {
      std::lock_guard lock(trace_mu_);
      trace_ += text;
    });
  }
  void TearDown() override { platform::SetDebugOutputSink(nullptr); }

  static void SetValid(const std::string& flags) {
    ASSERT_TRUE(KrSettings::WriteString(flags, KrSettings::GetAddressBookKey(), "ValidNumber"));
  }
  static CRecipient* Make(const Person& p) {
    RecipientData data;
    data.displayName = p.name;
    auto* r = new CRecipient(data);
    for (const auto& [type, number] : p.numbers) r->SetNumber(type, number);
    if (p.list) r->SetDisplayType(5);
    r->SetFolderName(p.folder);
    return r;
  }
  void Fill(const std::vector<Person>& people) {
    for (const auto& p : people) ASSERT_GT(candidates_.AddRecipient(Make(p), FALSE), 0) << p.name;
  }
  std::string Trace() {
    std::lock_guard lock(trace_mu_);
    return trace_;
  }
  // Runs the dialog for the typed name with the step; its result.
  INT_PTR Run(CCheckNames& dialog, const std::string& typed,
              const std::function<void(UiWindow&)>& step) {
    UiDriver driver;
    dialog.m_strName = typed;
    dialog.m_pCandidates = &candidates_;
    driver.OnDialog(IDD_CHECK_NAMES, step);
    return dialog.DoModal();
  }

  CRecipientList candidates_;
  std::mutex trace_mu_;
  std::string trace_;
};

TEST_F(CheckNamesTest, RowsFollowTheOfferedNumberTypes) {
  struct Case {
    const char* valid;  // null: the default
    std::vector<Person> people;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {nullptr,
       {{"Anna Berg", {{5, "+49 30 7654321"}, {1, "+49 170 1234567"}}}},
       {"(1,0)", "(5,0)"}},
      {nullptr,
       {{"Anna Berg", {{1, "+4911"}, {5, "+4955"}}}, {"Bo Carlsson", {{5, "+4655"}, {1, "+4611"}}}},
       {"(1,0)", "(5,0)", "(1,1)", "(5,1)"}},
      {"10000001111111111111",
       {{"Anna Berg", {{1, "+4911"}, {3, "+4933"}, {6, "+4966"}}}, {"Family", {}, true}},
       {"(1,1)"}},
      {nullptr, {{"David Ek", {}}, {"Family", {}, true}}, {"(1,1)"}},
      // Too short to reach Business: only the types it names are offered.
      {"111", {{"Bo Carlsson", {{1, "+4611"}, {5, "+4655"}}}}, {"(1,0)"}},
  };
  for (const auto& c : cases) {
    SetValid(c.valid ? c.valid : KrSettings::kDefaultValidNumber);
    candidates_.RemoveAll();
    Fill(c.people);
    CCheckNames dialog;
    std::vector<std::string> rows;
    Run(dialog, "An", [&](UiWindow& w) {
      rows = RowValues(w.Control(kList));
      w.Click(IDCANCEL);
    });
    EXPECT_EQ(rows, c.rows) << (c.valid ? c.valid : "default");
  }
}

TEST_F(CheckNamesTest, RowsShowNameNumberTypeAndFolderWithTheInformationLine) {
  SetValid(KrSettings::kDefaultValidNumber);
  Fill({{"  Anna Berg", {{5, " +49 30 7654321 "}, {1, "+49 170 1234567"}}},
        {"Family", {{1, "+49 1"}}, true, "Contacts/Business"}});
  CCheckNames dialog;
  EXPECT_EQ(Run(dialog, "An",
                [&](UiWindow& w) {
                  char title[64] = {};
                  GetWindowTextA(w.hwnd(), title, sizeof title);
                  EXPECT_STREQ(title, "Select Names");
                  EXPECT_EQ(w.Text(IDC_CHECK_NAMES_INFO),
                            "MedioraOutlook found more than one \"An\"");
                  EXPECT_EQ(w.Text(IDC_CHECK_NAMES_LABEL), "Select the number to use:");
                  EXPECT_EQ(w.Text(IDC_CHECK_NAMES_PROPERTIES), "Properties...");
                  EXPECT_FALSE(IsWindowVisible(w.Control(IDC_CHECK_NAMES_MORE)));
                  EXPECT_EQ(RowTexts(w.Control(kList)),
                            (std::vector<std::string>{"Anna Berg|+49 170 1234567|Mobile|Contacts",
                                                      "Anna Berg|+49 30 7654321|Business|Contacts",
                                                      "Family|||Contacts/Business"}));
                  EXPECT_EQ(ColumnWidths(w.Control(kList)), ComputedWidths(w.Control(kList)));
                  EXPECT_EQ(w.Selection(kList), 0);
                  EXPECT_EQ(GetFocus(), w.Control(kList));
                  EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath("check_names.png")));
                  w.Click(IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_NE(Trace().find("Configured numbertypes are: 11111110000000000000"), std::string::npos);
}

TEST_F(CheckNamesTest, NoCandidateShowsNoSuggestionsInBoldOnlyCancelEnds) {
  CCheckNames dialog;
  const INT_PTR answer = Run(dialog, "Zed", [&](UiWindow& w) {
    HWND list = w.Control(kList);
    EXPECT_EQ(RowTexts(list), (std::vector<std::string>{"(No Suggestions)|||"}));
    EXPECT_TRUE(ListOf(list)->GetBold(0, 0));
    EXPECT_FALSE(w.Enabled(IDOK));
    EXPECT_EQ(GetFocus(), w.Control(IDCANCEL));
    EXPECT_EQ(w.Text(IDC_CHECK_NAMES_INFO), "MedioraOutlook does not recogize \"Zed\"");
    EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath("check_names_none.png")));
    // Neither a double click nor Return takes the row.
    DoubleClickRow(w, kList, 0);
    w.Key(VK_RETURN);
    EXPECT_TRUE(IsWindow(w.hwnd()));
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(answer, IDCANCEL);
}

TEST_F(CheckNamesTest, OkNeedsASelectionAndADoubleClickActsAsOk) {
  SetValid(KrSettings::kDefaultValidNumber);
  Fill({{"Anna Berg", {{1, "+49 170 1234567"}, {5, "+49 30 7654321"}}}});
  CCheckNames dialog;
  bool stayed = false;
  const INT_PTR answer = Run(dialog, "Anna", [&](UiWindow& w) {
    Deselect(w.Control(kList));
    w.Click(IDOK);
    stayed = IsWindow(w.hwnd()) && IsWindowVisible(w.hwnd());
    DoubleClickRow(w, kList, 1);
  });
  EXPECT_TRUE(stayed);
  ASSERT_EQ(answer, IDOK);
  EXPECT_TRUE(dialog.m_recipient.IsResolved());
  EXPECT_EQ(dialog.m_recipient.GetDisplayName(), "Anna Berg");
  EXPECT_EQ(dialog.m_recipient.GetSelectedNumber(), "+49 30 7654321");
  EXPECT_EQ(dialog.m_recipient.GetNumberType(), 5);
  EXPECT_FALSE(candidates_.GetRecipient(0)->IsResolved()) << "the candidate itself is untouched";
}

}  // namespace
