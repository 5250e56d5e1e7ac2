// The options sheet and its pages, driven as a user would: which tabs the settings give, and what
// each page shows and stores.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/krserver/resources/resource.h"
#include "common/krserver/settings/KrSettings.h"
#include "common/krserver/ui/options/COptionsWnd.h"
#include "common/shared/branding/BrandingPictures.h"
#include "common/shared/branding/CBranding.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/list_view.h"
#include "platform/framework/afx_app.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/window.h"

namespace {

using platform::testing::ScopedSandbox;
using platform::testing::UiDriver;
using platform::testing::UiWindow;

std::vector<std::string> Tabs(HWND sheet) {
  const HWND tab = GetDlgItem(sheet, AFX_IDC_TAB_CONTROL);
  std::vector<std::string> names;
  const int count = static_cast<int>(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[64] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tab, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
    names.push_back(text);
  }
  return names;
}

// The control's rectangle in its dialog's client coordinates.
RECT PlaceOf(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(dialog, &a);
  ScreenToClient(dialog, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

// Selects the list row by a click on its text, then toggles its check box with Space.
void ToggleRow(const UiWindow& page, int id, int row) {
  RECT r{};
  r.left = LVIR_LABEL;
  SendMessageA(page.Control(id), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
  page.ClickAt(id, POINT{r.left + 20, (r.top + r.bottom) / 2});
  page.Key(VK_SPACE);
}

bool RowChecked(HWND list, int row) {
  return (SendMessageA(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) ==
         INDEXTOSTATEIMAGEMASK(2);
}

class OptionsSheetTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0");
    InstallBrandingPictureLoader();
  }
  static void SetDword(const std::string& key, const char* name, DWORD value) {
    ASSERT_TRUE(KrSettings::WriteDword(value, key, name));
  }
  // The active page of the sheet as a window a step works.
  static UiWindow Page(COptionsWnd& options) {
    return UiWindow(options.Sheet().GetActivePage()->m_hWnd);
  }
  void Render(const UiWindow& sheet, const std::string& name) {
    EXPECT_TRUE(sheet.Render(ScopedSandbox::ArtefactPath(name)));
  }

  CWinApp app_{"Options test"};
  UiDriver driver_;
};

struct TabsRow {
  const char* name;
  std::vector<std::pair<const char*, DWORD>> root;  // values of the product key
  DWORD dynamicAB;                                  // 99: not set
  DWORD ppage;                                      // the debug value "PPage"
  std::vector<std::string> tabs;
};

void PrintTo(const TabsRow& row, std::ostream* out) {
  *out << row.name;
}

class SheetTabsTest : public OptionsSheetTest, public ::testing::WithParamInterface<TabsRow> {};

TEST_P(SheetTabsTest, TheSettingsChooseThePages) {
  const TabsRow& row = GetParam();
  for (const auto& [name, value] : row.root) SetDword(KrSettings::GetRootKey(), name, value);
  if (row.dynamicAB != 99) SetDword(KrSettings::GetAddressBookKey(), "DynamicAB", row.dynamicAB);
  SetDword(KrSettings::GetDebugKey(), "PPage", row.ppage);
  COptionsWnd options(nullptr);
  std::vector<std::string> tabs;
  driver_.OnDialogTitled("Options", [&](UiWindow& w) {
    tabs = Tabs(w.hwnd());
    // Every page drawn, as the gallery shows them.
    for (int i = 0; i < options.Sheet().GetPageCount(); ++i) {
      options.Sheet().SetActivePage(i);
      Render(w, std::string("options_") + row.name + "_" + std::to_string(i) + ".png");
    }
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(options.DoModal(nullptr, kOptionsSheetMode, nullptr), IDCANCEL);
  EXPECT_EQ(tabs, row.tabs);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SheetTabsTest,
    ::testing::Values(TabsRow{"Defaults", {}, 99, 0, {"General", "Addressbook", "Alerts"}},
                      TabsRow{"NoCalendarReminder",
                              {{"EnableCalendarReminder", 0}},
                              99,
                              0,
                              {"Addressbook", "Alerts"}},
                      TabsRow{"DynamicAB2", {}, 2, 0, {"General", "Alerts"}},
                      TabsRow{"DynamicAB0", {}, 0, 0, {"General", "Alerts"}},
                      TabsRow{
                          "DebugPage", {}, 99, 1, {"General", "Addressbook", "Alerts", "Debug"}}),
    [](const ::testing::TestParamInfo<TabsRow>& info) { return info.param.name; });

TEST_F(OptionsSheetTest, BetaModeNamesItselfInTheCaption) {
  SetDword(KrSettings::GetRootKey(), "ProdMode", 3);
  COptionsWnd options(nullptr);
  std::string caption;
  driver_.OnDialogTitled("Options - Beta 3", [&](UiWindow& w) {
    char text[64] = {};
    GetWindowTextA(w.hwnd(), text, sizeof text);
    caption = text;
    EXPECT_EQ(w.Text(IDOK), "OK");
    EXPECT_EQ(w.Text(ID_APPLY_NOW), "Apply");
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(options.DoModal(nullptr, kOptionsSheetMode, nullptr), IDCANCEL);
  EXPECT_EQ(caption, "Options - Beta 3");
}

TEST_F(OptionsSheetTest, AnUnknownModeShowsNothing) {
  COptionsWnd options(nullptr);
  EXPECT_EQ(options.Construct(7, nullptr), E_INVALIDARG);
  EXPECT_EQ(options.DoModal(nullptr, 7, nullptr), -1);
  EXPECT_TRUE(driver_.DialogsShown().empty());
}

// The sheet on the page of `tab`, running `step` there.
class PageTest : public OptionsSheetTest {
 protected:
  int Run(int tab, std::function<void(UiWindow& sheet, UiWindow& page)> step) {
    driver_.OnDialogTitled("Options", [&, tab, step](UiWindow& w) {
      options_.Sheet().SetActivePage(tab);
      UiWindow page = Page(options_);
      step(w, page);
    });
    return options_.DoModal(nullptr, kOptionsSheetMode, nullptr);
  }
  COptionsWnd options_{nullptr};
};

TEST_F(PageTest, GeneralShowsTheAccountNumberReadOnlyAndStoresIt) {
  ASSERT_TRUE(KrSettings::SetMsisdnOriginator("4712345678"));
  KrSettings::SetNotificationNumber("+4799999999");
  bool readOnly = false;
  EXPECT_EQ(Run(0,
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_EQ(page.Text(IDC_GENERAL_NUMBER), "+4712345678");
                  readOnly = (GetWindowLongA(page.Control(IDC_GENERAL_NUMBER), GWL_STYLE) &
                              ES_READONLY) != 0;
                  page.Click(IDC_GENERAL_REMINDER_CHECK);
                  EXPECT_TRUE(w.Enabled(ID_APPLY_NOW));
                  Render(w, "general_checked.png");
                  w.Click(IDOK);
                }),
            IDOK);
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(KrSettings::GetNotificationNumber(""), "+4712345678");
  EXPECT_EQ(KrSettings::GetAppointmentSmsReminder(0), 1u);
  EXPECT_EQ(KrSettings::GetAppointmentSmsReminderDefault(0), 1u);
  // Checking the reminder warns about synchronisation software (the warning is on by default).
  ASSERT_EQ(driver_.Boxes().size(), 1u);
  EXPECT_NE(driver_.Boxes()[0].text.find("synchronisation software"), std::string::npos);
}

TEST_F(PageTest, GeneralUncheckingWarnsNotAndTypingEnablesApply) {
  KrSettings::SetAppointmentSmsReminder(1);
  EXPECT_EQ(Run(0,
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_TRUE(page.Checked(IDC_GENERAL_REMINDER_CHECK));
                  EXPECT_FALSE(w.Enabled(ID_APPLY_NOW)) << "loading changes nothing";
                  page.Type(IDC_GENERAL_NUMBER, "+4612");
                  EXPECT_TRUE(w.Enabled(ID_APPLY_NOW));
                  page.Click(IDC_GENERAL_REMINDER_CHECK);
                  w.Click(ID_APPLY_NOW);
                  EXPECT_FALSE(w.Enabled(ID_APPLY_NOW));
                  w.Click(IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_TRUE(driver_.Boxes().empty());
  EXPECT_EQ(KrSettings::GetAppointmentSmsReminder(1), 0u);
  EXPECT_EQ(KrSettings::GetNotificationNumber(""), "+4612");
}

TEST_F(PageTest, WithoutRemindersTheNotificationSectionMovesUp) {
  SetDword(KrSettings::GetRootKey(), "EnableReminder", 0);
  EXPECT_EQ(Run(0,
                [&](UiWindow& w, UiWindow& page) {
                  // The hidden reminder section's controls keep the template's places.
                  EXPECT_FALSE(IsWindowVisible(page.Control(IDC_GENERAL_REMINDER_CHECK)));
                  EXPECT_FALSE(IsWindowVisible(page.Control(IDC_GENERAL_REMINDER_LABEL)));
                  EXPECT_FALSE(IsWindowVisible(page.Control(IDC_GENERAL_REMINDER_ICON)));
                  const RECT icon = PlaceOf(page.hwnd(), IDC_GENERAL_REMINDER_ICON);
                  const RECT check = PlaceOf(page.hwnd(), IDC_GENERAL_REMINDER_CHECK);
                  const RECT heading = PlaceOf(page.hwnd(), IDC_GENERAL_REMINDER_LABEL);
                  EXPECT_EQ(PlaceOf(page.hwnd(), IDC_GENERAL_NOTIFICATIONS_ICON).top, icon.top);
                  EXPECT_EQ(PlaceOf(page.hwnd(), IDC_GENERAL_NOTIFICATIONS_LABEL).top, heading.top);
                  const RECT label = PlaceOf(page.hwnd(), IDC_GENERAL_NUMBER_LABEL);
                  EXPECT_EQ(label.top, check.top);
                  EXPECT_EQ(label.left, check.left);
                  const RECT edit = PlaceOf(page.hwnd(), IDC_GENERAL_NUMBER);
                  EXPECT_EQ(edit.top, check.top - 3);
                  EXPECT_GT(edit.left, label.left);
                  Render(w, "general_no_reminder.png");
                  w.Click(IDCANCEL);
                }),
            IDCANCEL);
}

TEST_F(PageTest, AlertsStoreTheRowsTheUserChanged) {
  EXPECT_EQ(Run(2,
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_TRUE(RowChecked(page.Control(IDC_ALERTS_LIST), 5));
                  ToggleRow(page, IDC_ALERTS_LIST, 5);
                  EXPECT_FALSE(RowChecked(page.Control(IDC_ALERTS_LIST), 5));
                  EXPECT_TRUE(w.Enabled(ID_APPLY_NOW));
                  Render(w, "alerts_row6_off.png");
                  w.Click(IDOK);
                }),
            IDOK);
  EXPECT_EQ(KrSettings::GetAlertListbox(), "1,1,1,1,1,0");
}

TEST_F(PageTest, AlertsKeepASwitchChangedElsewhereWhileOpen) {
  EXPECT_EQ(Run(2,
                [&](UiWindow& w, UiWindow& page) {
                  // The update reminder's "Do not show me again" while the sheet is open.
                  KrSettings::SetAlertListbox("1,1,1,1,1,0");
                  ToggleRow(page, IDC_ALERTS_LIST, 0);
                  w.Click(IDOK);
                }),
            IDOK);
  EXPECT_EQ(KrSettings::GetAlertListbox(), "0,1,1,1,1,0");
}

struct ViewerRow {
  const char* name;
  DWORD stored;  // 0: not set
  int choose;    // -1: leave the list alone
  const char* button;
  DWORD expected;
  size_t boxes;
};

void PrintTo(const ViewerRow& row, std::ostream* out) {
  *out << row.name;
}

class ViewerTest : public PageTest, public ::testing::WithParamInterface<ViewerRow> {};

TEST_P(ViewerTest, AChangedViewerIsStoredWithOneRestartBox) {
  const ViewerRow& row = GetParam();
  if (row.stored != 0) ASSERT_TRUE(KrSettings::SetPreferredAB(row.stored));
  const bool apply = std::string(row.button) == "apply";
  EXPECT_EQ(Run(1,
                [&](UiWindow& w, UiWindow& page) {
                  if (row.choose >= 0) page.ClickRow(IDC_AB_VIEWER, row.choose);
                  if (apply) w.Click(ID_APPLY_NOW);
                  w.Click(IDOK);
                }),
            IDOK);
  EXPECT_EQ(KrSettings::GetPreferredAB(0), row.expected);
  ASSERT_EQ(driver_.Boxes().size(), row.boxes);
  if (row.boxes != 0)
    EXPECT_EQ(driver_.Boxes()[0].text, "Please restart Outlook for the changes to take effect.");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ViewerTest,
    ::testing::Values(ViewerRow{"UnchangedDefault", 0, -1, "ok", 0, 0},
                      ViewerRow{"SameAgain", 2, 1, "ok", 2, 0},
                      // A value the list can't show reads as the extended viewer and stays.
                      ViewerRow{"UnknownValueUnchanged", 3, -1, "apply", 3, 0},
                      ViewerRow{"ChangedAtOk", 0, 1, "ok", 2, 1},
                      ViewerRow{"ChangedAtApplyThenOk", 1, 1, "apply", 2, 1},
                      ViewerRow{"BackToOutlook", 2, 0, "ok", 1, 1}),
    [](const ::testing::TestParamInfo<ViewerRow>& info) { return info.param.name; });

TEST_F(PageTest, DebugWithoutAnEngineListsNothing) {
  SetDword(KrSettings::GetDebugKey(), "PPage", 1);
  EXPECT_EQ(Run(3,
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_EQ(SendMessageA(page.Control(IDC_DEBUG_LIST), LVM_GETITEMCOUNT, 0, 0), 0);
                  page.Click(IDC_DEBUG_REFRESH);
                  EXPECT_TRUE(page.Enabled(IDC_DEBUG_REFRESH));
                  w.Click(IDCANCEL);
                }),
            IDCANCEL);
}

}  // namespace
