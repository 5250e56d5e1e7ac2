// The options sheet and its pages, driven as a user would: which tabs the settings give, and what
// each page shows and stores.
#include <gtest/gtest.h>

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

}  // namespace
