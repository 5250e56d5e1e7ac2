// The options sheet and its pages, driven as a user would: which tabs the settings give, and what
// each page shows and stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/options/COptionsWnd.h"
#include "common/krserver/ui/options/CProp_Account.h"
#include "common/shared/branding/BrandingPictures.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/templates/CTemplateStore.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/list_view.h"
#include "platform/controls/small_controls.h"
#include "platform/framework/afx_app.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/window.h"

namespace {

using platform::testing::ScopedSandbox;
using platform::testing::UiDriver;
using platform::testing::UiWindow;

// Collects the captions in tab order, so the position of a name in the result is also the page
// index that PageTest::Run hands to SetActivePage.
std::vector<std::string> Tabs(HWND sheet) {
  const HWND tab = GetDlgItem(sheet, AFX_IDC_TAB_CONTROL);
  std::vector<std::string> names;
  const int count = static_cast<int>(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // The control copies the caption into this buffer, at most cchTextMax bytes with the
    // terminator. It is zeroed for each tab, so a tab that gives no text yields an empty name and
    // not the caption of the tab before.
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
  // GetWindowRect answers in screen coordinates, so both corners are converted before two controls
  // of the dialog can be compared with each other.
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
  // LVM_GETITEMRECT reads the wanted part of the row from the left member before it fills the
  // rectangle, so this must be set before the message is sent.
  r.left = LVIR_LABEL;
  SendMessageA(page.Control(id), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
  // The point lies 20 pixels inside the label and halfway down the row. The check box is left of
  // the label; a click there would toggle it already, and the Space that follows would toggle it
  // back.
  page.ClickAt(id, POINT{r.left + 20, (r.top + r.bottom) / 2});
  page.Key(VK_SPACE);
}

// A list view with check boxes keeps the check as a state image: index 1 is the empty box and
// index 2 the checked one. The mask strips selection and focus, which would otherwise spoil the
// comparison for a row that was just clicked.
bool RowChecked(HWND list, int row) {
  return (SendMessageA(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) ==
         INDEXTOSTATEIMAGEMASK(2);
}

// Common ground of the sheet tests: the control classes, the branding, the application object and
// the driver that works the modal dialogs. Tests write their settings through SetDword or
// KrSettings and then show the sheet.
class OptionsSheetTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    // Registers the common control classes. A dialog whose template names an unregistered class
    // can't be created, so this has to happen before a test shows the sheet.
    InitCommonControls();
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0");
    InstallBrandingPictureLoader();
  }
  // Takes key, name and value in reading order, while WriteDword wants the value first. A failed
  // ASSERT leaves this helper alone: the test is marked as failed but its body runs on.
  static void SetDword(const std::string& key, const char* name, DWORD value) {
    ASSERT_TRUE(KrSettings::WriteDword(value, key, name));
  }
  // The active page of the sheet as a window a step works.
  static UiWindow Page(COptionsWnd& options) {
    // The handle is that of the page active at the time of the call and doesn't follow later
    // switches, so call this after SetActivePage.
    return UiWindow(options.Sheet().GetActivePage()->m_hWnd);
  }
  // The picture is an artefact to look at and is not compared with anything. A failure is an
  // EXPECT, so the step goes on and can still close the sheet.
  void Render(const UiWindow& sheet, const std::string& name) {
    EXPECT_TRUE(sheet.Render(ScopedSandbox::ArtefactPath(name)));
  }

  // Members are built in this order and destroyed in reverse, so the application object exists
  // before the driver and outlives it.
  CWinApp app_{"Options test"};
  UiDriver driver_;
};

// One case of SheetTabsTest: the settings to write and the tabs they must give. The value 99 marks
// an unset DynamicAB because 0 is itself a case under test.
struct TabsRow {
  const char* name;
  std::vector<std::pair<const char*, DWORD>> root;  // values of the product key
  DWORD capability;                                 // the account's ServerCapability
  DWORD dynamicAB;                                  // 99: not set
  DWORD ppage;                                      // the debug value "PPage"
  // Compared as a whole vector, so a missing tab, an extra one and a wrong order all fail.
  std::vector<std::string> tabs;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const TabsRow& row, std::ostream* out) {
  *out << row.name;
}

class SheetTabsTest : public OptionsSheetTest, public ::testing::WithParamInterface<TabsRow> {};

TEST_P(SheetTabsTest, TheSettingsChooseThePages) {
  const TabsRow& row = GetParam();
  // The values must be in place before DoModal, because the set of tabs is read off as soon as the
  // sheet is up.
  for (const auto& [name, value] : row.root) SetDword(KrSettings::GetRootKey(), name, value);
  // Skipping the write leaves the value absent, which is a case of its own: in the rows below the
  // Addressbook tab is there when DynamicAB is absent and gone when it is 0 or 2.
  if (row.dynamicAB != 99) SetDword(KrSettings::GetAddressBookKey(), "DynamicAB", row.dynamicAB);
  SetDword(KrSettings::GetDebugKey(), "PPage", row.ppage);
  ASSERT_TRUE(KrSettings::SetServerCapability(row.capability));
  COptionsWnd options(nullptr);
  std::vector<std::string> tabs;
  // DoModal doesn't return until the sheet is closed, so the handler is registered first and runs
  // while the sheet is up. It has to end the sheet itself, here with Cancel.
  driver_.OnDialogTitled("Options", [&](UiWindow& w) {
    tabs = Tabs(w.hwnd());
    // Every page drawn, as the gallery shows them.
    for (int i = 0; i < options.Sheet().GetPageCount(); ++i) {
      // Activating the pages one after the other also puts each of them on screen once, so a page
      // that can't be shown turns up here. The row name and the index keep the picture files
      // apart.
      options.Sheet().SetActivePage(i);
      Render(w, std::string("options_") + row.name + "_" + std::to_string(i) + ".png");
    }
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(options.DoModal(nullptr, kOptionsSheetMode, nullptr), IDCANCEL);
  // Compared after the sheet has closed. No row expects an empty list, so the check also fails if
  // the handler never ran.
  EXPECT_EQ(tabs, row.tabs);
}

// The capability 0xA is the bits 0x2 and 0x8; 0x2 alone is what MmsPageTest sets to get its page.
// With 0xA and EnableMMS at 0 the MMS tab goes while Scheduling stays. Without the calendar
// reminder General goes, and Account becomes page 0. The last lambda makes the row name the test's
// suffix, so names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, SheetTabsTest,
    ::testing::Values(
        TabsRow{"Defaults", {}, 0, 99, 0, {"General", "Account", "SMS", "Addressbook", "Alerts"}},
        TabsRow{"MmsAndScheduling",
                {},
                0xA,
                99,
                0,
                {"General", "Account", "SMS", "MMS", "Scheduling", "Addressbook", "Alerts"}},
        TabsRow{"MmsSwitchedOff",
                {{"EnableMMS", 0}},
                0xA,
                99,
                0,
                {"General", "Account", "SMS", "Scheduling", "Addressbook", "Alerts"}},
        TabsRow{"NoCalendarReminder",
                {{"EnableCalendarReminder", 0}},
                0,
                99,
                0,
                {"Account", "SMS", "Addressbook", "Alerts"}},
        TabsRow{"DynamicAB2", {}, 0, 2, 0, {"General", "Account", "SMS", "Alerts"}},
        TabsRow{"DynamicAB0", {}, 0, 0, 0, {"General", "Account", "SMS", "Alerts"}},
        TabsRow{"DebugPage",
                {},
                0,
                99,
                1,
                {"General", "Account", "SMS", "Addressbook", "Alerts", "Debug"}}),
    [](const ::testing::TestParamInfo<TabsRow>& info) { return info.param.name; });

// ProdMode 3 puts " - Beta 3" behind the plain title. The handler is registered under the full
// caption, since the title is what the driver matches.
TEST_F(OptionsSheetTest, BetaModeNamesItselfInTheCaption) {
  SetDword(KrSettings::GetRootKey(), "ProdMode", 3);
  COptionsWnd options(nullptr);
  std::string caption;
  driver_.OnDialogTitled("Options - Beta 3", [&](UiWindow& w) {
    char text[64] = {};
    GetWindowTextA(w.hwnd(), text, sizeof text);
    // Copied out so that the check after DoModal has something to compare: if the handler never
    // ran, the string is still empty and the test fails.
    caption = text;
    EXPECT_EQ(w.Text(IDOK), "OK");
    EXPECT_EQ(w.Text(ID_APPLY_NOW), "Apply");
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(options.DoModal(nullptr, kOptionsSheetMode, nullptr), IDCANCEL);
  EXPECT_EQ(caption, "Options - Beta 3");
}

// A mode that Construct refuses must also keep DoModal from opening a window. Its result is then
// -1, which differs from both IDOK and IDCANCEL, and the driver's record of dialogs stays empty.
TEST_F(OptionsSheetTest, AnUnknownModeShowsNothing) {
  COptionsWnd options(nullptr);
  EXPECT_EQ(options.Construct(7, nullptr), E_INVALIDARG);
  EXPECT_EQ(options.DoModal(nullptr, 7, nullptr), -1);
  EXPECT_TRUE(driver_.DialogsShown().empty());
}

// The sheet on the page of `tab`, running `step` there.
class PageTest : public OptionsSheetTest {
 protected:
  // Finds the page by its caption, because its index depends on the settings, activates it and
  // passes both windows to the step. The step has to close the sheet, or DoModal doesn't return.
  // The result is the button that ended the sheet, which callers compare with IDOK or IDCANCEL.
  int Run(const std::string& tab, std::function<void(UiWindow& sheet, UiWindow& page)> step) {
    driver_.OnDialogTitled("Options", [&, tab, step](UiWindow& w) {
      const std::vector<std::string> tabs = Tabs(w.hwnd());
      const auto at = std::find(tabs.begin(), tabs.end(), tab);
      ASSERT_NE(at, tabs.end()) << tab;
      // The distance from the start of the captions is the page index: with the default tabs
      // "Alerts" is found at 4.
      options_.Sheet().SetActivePage(static_cast<int>(at - tabs.begin()));
      // Taken after the switch, since Page answers for whichever page is active.
      UiWindow page = Page(options_);
      step(w, page);
    });
    return options_.DoModal(nullptr, kOptionsSheetMode, nullptr);
  }
  // Built with the fixture, before a test body writes its settings. These tests therefore rely on
  // the settings being read when the sheet is shown and not when this object is made. A test may
  // call Run more than once on it.
  COptionsWnd options_{nullptr};
};

// With an account number known, the page shows that number with a plus sign in a read-only field,
// and OK stores what is shown.
TEST_F(PageTest, GeneralShowsTheAccountNumberReadOnlyAndStoresIt) {
  ASSERT_TRUE(KrSettings::SetMsisdnOriginator("4712345678"));
  // Deliberately a different number from the account's: after OK the stored value must have been
  // replaced, which shows that the page wrote it.
  KrSettings::SetNotificationNumber("+4799999999");
  bool readOnly = false;
  EXPECT_EQ(Run("General",
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_EQ(page.Text(IDC_GENERAL_NUMBER), "+4712345678");
                  readOnly = (GetWindowLongA(page.Control(IDC_GENERAL_NUMBER), GWL_STYLE) &
                              ES_READONLY) != 0;
                  // This click sets off three things checked below: Apply is enabled, the warning
                  // box appears, and OK writes both the reminder and its default.
                  page.Click(IDC_GENERAL_REMINDER_CHECK);
                  EXPECT_TRUE(w.Enabled(ID_APPLY_NOW));
                  Render(w, "general_checked.png");
                  w.Click(IDOK);
                }),
            IDOK);
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(KrSettings::GetNotificationNumber(""), "+4712345678");
  // The fallback passed in is 0, so a 1 can only come from a stored value.
  EXPECT_EQ(KrSettings::GetAppointmentSmsReminder(0), 1u);
  EXPECT_EQ(KrSettings::GetAppointmentSmsReminderDefault(0), 1u);
  // Checking the reminder warns about synchronisation software (the warning is on by default).
  ASSERT_EQ(driver_.Boxes().size(), 1u);
  EXPECT_NE(driver_.Boxes()[0].text.find("synchronisation software"), std::string::npos);
}

// The reverse of the test above: no account number, so the field takes typing, and a reminder that
// starts checked, so the click unchecks it and no box may appear.
TEST_F(PageTest, GeneralUncheckingWarnsNotAndTypingEnablesApply) {
  KrSettings::SetAppointmentSmsReminder(1);
  EXPECT_EQ(Run("General",
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_TRUE(page.Checked(IDC_GENERAL_REMINDER_CHECK));
                  // Filling an edit control sends the same change notification as typing does. The
                  // page must not take its own loading for a change by the user.
                  EXPECT_FALSE(w.Enabled(ID_APPLY_NOW)) << "loading changes nothing";
                  page.Type(IDC_GENERAL_NUMBER, "+4612");
                  EXPECT_TRUE(w.Enabled(ID_APPLY_NOW));
                  page.Click(IDC_GENERAL_REMINDER_CHECK);
                  // Apply stores the values and greys itself. The Cancel that follows must not
                  // take them back, which is why the stored values are checked after a sheet that
                  // ended with IDCANCEL.
                  w.Click(ID_APPLY_NOW);
                  EXPECT_FALSE(w.Enabled(ID_APPLY_NOW));
                  w.Click(IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_TRUE(driver_.Boxes().empty());
  // The fallback is 1 here, so the 0 proves that the unchecked state was written and not merely
  // absent.
  EXPECT_EQ(KrSettings::GetAppointmentSmsReminder(1), 0u);
  EXPECT_EQ(KrSettings::GetNotificationNumber(""), "+4612");
}

TEST_F(PageTest, WithoutRemindersTheNotificationSectionMovesUp) {
  // EnableReminder at 0 hides a section of the page, while EnableCalendarReminder at 0 removes the
  // General tab altogether.
  SetDword(KrSettings::GetRootKey(), "EnableReminder", 0);
  EXPECT_EQ(Run("General",
                [&](UiWindow& w, UiWindow& page) {
                  // The hidden reminder section's controls keep the template's places.
                  EXPECT_FALSE(IsWindowVisible(page.Control(IDC_GENERAL_REMINDER_CHECK)));
                  EXPECT_FALSE(IsWindowVisible(page.Control(IDC_GENERAL_REMINDER_LABEL)));
                  EXPECT_FALSE(IsWindowVisible(page.Control(IDC_GENERAL_REMINDER_ICON)));
                  // The hidden controls still have their rectangles and serve as the reference, so
                  // the test holds no absolute coordinates and survives a change of the template's
                  // positions.
                  const RECT icon = PlaceOf(page.hwnd(), IDC_GENERAL_REMINDER_ICON);
                  const RECT check = PlaceOf(page.hwnd(), IDC_GENERAL_REMINDER_CHECK);
                  const RECT heading = PlaceOf(page.hwnd(), IDC_GENERAL_REMINDER_LABEL);
                  EXPECT_EQ(PlaceOf(page.hwnd(), IDC_GENERAL_NOTIFICATIONS_ICON).top, icon.top);
                  EXPECT_EQ(PlaceOf(page.hwnd(), IDC_GENERAL_NOTIFICATIONS_LABEL).top, heading.top);
                  const RECT label = PlaceOf(page.hwnd(), IDC_GENERAL_NUMBER_LABEL);
                  EXPECT_EQ(label.top, check.top);
                  EXPECT_EQ(label.left, check.left);
                  const RECT edit = PlaceOf(page.hwnd(), IDC_GENERAL_NUMBER);
                  // The edit starts 3 pixels above its label, so that the text inside its border
                  // lines up with the label's text.
                  EXPECT_EQ(edit.top, check.top - 3);
                  EXPECT_GT(edit.left, label.left);
                  Render(w, "general_no_reminder.png");
                  w.Click(IDCANCEL);
                }),
            IDCANCEL);
}

TEST_F(PageTest, AlertsStoreTheRowsTheUserChanged) {
  EXPECT_EQ(Run("Alerts",
                [&](UiWindow& w, UiWindow& page) {
                  // Rows count from 0, so 5 is the sixth switch. Nothing was stored before, so
                  // this also shows that the switch is on by default.
                  EXPECT_TRUE(RowChecked(page.Control(IDC_ALERTS_LIST), 5));
                  ToggleRow(page, IDC_ALERTS_LIST, 5);
                  EXPECT_FALSE(RowChecked(page.Control(IDC_ALERTS_LIST), 5));
                  EXPECT_TRUE(w.Enabled(ID_APPLY_NOW));
                  Render(w, "alerts_row6_off.png");
                  w.Click(IDOK);
                }),
            IDOK);
  // The six switches are stored as one string in row order, with the sixth now 0.
  EXPECT_EQ(KrSettings::GetAlertListbox(), "1,1,1,1,1,0");
}

// The page loads six switches that are on, and another place turns the sixth off while the sheet
// is open. Writing back the loaded state with the user's change would give "0,1,1,1,1,1" and lose
// that. The expected "0,1,1,1,1,0" needs the changed row to be merged into what is stored at the
// time of OK.
TEST_F(PageTest, AlertsKeepASwitchChangedElsewhereWhileOpen) {
  EXPECT_EQ(Run("Alerts",
                [&](UiWindow& w, UiWindow& page) {
                  // The update reminder's "Do not show me again" while the sheet is open.
                  KrSettings::SetAlertListbox("1,1,1,1,1,0");
                  ToggleRow(page, IDC_ALERTS_LIST, 0);
                  w.Click(IDOK);
                }),
            IDOK);
  EXPECT_EQ(KrSettings::GetAlertListbox(), "0,1,1,1,1,0");
}

TEST_F(PageTest, AlertsStoredEmptyAreSavedWhole) {
  // An empty stored value reads as six switches off; what the user checks is saved all the same.
  KrSettings::SetAlertListbox("");
  EXPECT_EQ(Run("Alerts",
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_FALSE(RowChecked(page.Control(IDC_ALERTS_LIST), 0));
                  // Both rows start unchecked, so each toggle switches on: rows 0 and 4 give
                  // "1,0,0,0,1,0".
                  ToggleRow(page, IDC_ALERTS_LIST, 0);
                  ToggleRow(page, IDC_ALERTS_LIST, 4);
                  w.Click(IDOK);
                }),
            IDOK);
  EXPECT_EQ(KrSettings::GetAlertListbox(), "1,0,0,0,1,0");
  // Shows the sheet a second time from the same COptionsWnd. The page must load the stored string
  // again, with row 1 still off between the two that were checked.
  EXPECT_EQ(Run("Alerts",
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_TRUE(RowChecked(page.Control(IDC_ALERTS_LIST), 0));
                  EXPECT_FALSE(RowChecked(page.Control(IDC_ALERTS_LIST), 1));
                  EXPECT_TRUE(RowChecked(page.Control(IDC_ALERTS_LIST), 4));
                  w.Click(IDCANCEL);
                }),
            IDCANCEL);
}

// One case of ViewerTest: what is stored, what the user does, and what must be stored and shown
// afterwards. The list row and the stored value differ by one: row 0 stores 1 and row 1 stores 2.
struct ViewerRow {
  const char* name;
  DWORD stored;  // 0: not set
  int choose;    // -1: leave the list alone
  // "apply" clicks Apply and then OK; "ok" clicks OK alone.
  const char* button;
  DWORD expected;
  // How many restart boxes the whole visit may raise, Apply and OK taken together.
  size_t boxes;
};

void PrintTo(const ViewerRow& row, std::ostream* out) {
  *out << row.name;
}

class ViewerTest : public PageTest, public ::testing::WithParamInterface<ViewerRow> {};

TEST_P(ViewerTest, AChangedViewerIsStoredWithOneRestartBox) {
  const ViewerRow& row = GetParam();
  // A 0 is not written, so the setting is truly absent in those cases.
  if (row.stored != 0) ASSERT_TRUE(KrSettings::SetPreferredAB(row.stored));
  const bool apply = std::string(row.button) == "apply";
  EXPECT_EQ(Run("Addressbook",
                [&](UiWindow& w, UiWindow& page) {
                  if (row.choose >= 0) page.ClickRow(IDC_AB_VIEWER, row.choose);
                  // OK follows in both cases. After Apply there is nothing left to store, so OK
                  // must not raise the box a second time.
                  if (apply) w.Click(ID_APPLY_NOW);
                  w.Click(IDOK);
                }),
            IDOK);
  // The fallback 0 lets the untouched default read as 0, so a page that wrote its shown choice
  // without a change would fail here.
  EXPECT_EQ(KrSettings::GetPreferredAB(0), row.expected);
  ASSERT_EQ(driver_.Boxes().size(), row.boxes);
  if (row.boxes != 0)
    EXPECT_EQ(driver_.Boxes()[0].text, "Please restart Outlook for the changes to take effect.");
}

// SameAgain clicks row 1 while 2 is stored: the choice is the same, so no box. BackToOutlook goes
// from 2 to row 0, which stores 1 and raises one box. ChangedAtApplyThenOk goes from 1 to 2 with
// both buttons and still expects a single box.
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
  // The Debug tab is there only with this value set; without it Run would not find the caption.
  SetDword(KrSettings::GetDebugKey(), "PPage", 1);
  EXPECT_EQ(Run("Debug",
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_EQ(SendMessageA(page.Control(IDC_DEBUG_LIST), LVM_GETITEMCOUNT, 0, 0), 0);
                  page.Click(IDC_DEBUG_REFRESH);
                  // Refresh has nothing to ask here and must leave its button usable.
                  EXPECT_TRUE(page.Enabled(IDC_DEBUG_REFRESH));
                  w.Click(IDCANCEL);
                }),
            IDCANCEL);
}

struct SplitRow {
  DWORD limit;
  const char* text;
};

// A limit above 0 is named in the text of the radio button, 640 giving "up to 640 characters".
// With 0 the text names no number.
TEST_F(PageTest, SmsRadioTextsFollowTheSplitUpLimit) {
  for (const SplitRow& row :
       {SplitRow{640, "Allow messages up to 640 characters (sent as several linked SMS)"},
        SplitRow{0, "Allow long messages (sent as several linked SMS)"}}) {
    SetDword(KrSettings::GetRootKey(), "SplitUpCharLimit", row.limit);
    // A new sheet object for each limit, in place of the fixture's options_.
    COptionsWnd options(nullptr);
    driver_.OnDialogTitled("Options", [&](UiWindow& w) {
      // Index 2 is SMS because no setting here removes General or Account, which come before it.
      options.Sheet().SetActivePage(2);
      UiWindow page = Page(options);
      EXPECT_EQ(page.Text(IDC_SMS_SPLIT_UP), row.text);
      EXPECT_EQ(page.Text(IDC_SMS_TRUNCATE),
                "Send only one SMS per message (up to 160 characters)");
      EXPECT_TRUE(page.Checked(IDC_SMS_TRUNCATE));
      // One picture is enough, and a second pass would write to the same file name.
      if (row.limit != 0) Render(w, "sms.png");
      w.Click(IDCANCEL);
    });
    EXPECT_EQ(options.DoModal(nullptr, kOptionsSheetMode, nullptr), IDCANCEL);
  }
}

// Mode 2 matches neither radio button. The page must show both unchecked and, on OK, keep the 2
// instead of storing a mode nobody chose.
TEST_F(PageTest, SmsKeepsAnOddTruncationModeAndWritesTheHiddenInboxChoice) {
  SetDword(KrSettings::GetRootKey(), "TruncationMode", 2);
  KrSettings::SetR2ISignature(9);  // no such signature: "<None>" shows and 0 is stored
  // Without a reply number the inbox list is hidden, yet its setting is still written on OK. That
  // is how the unknown 9 turns into 0.
  KrSettings::SetReplyOriginator("");
  EXPECT_EQ(Run("SMS",
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_FALSE(page.Checked(IDC_SMS_TRUNCATE));
                  EXPECT_FALSE(page.Checked(IDC_SMS_SPLIT_UP));
                  EXPECT_FALSE(IsWindowVisible(page.Control(IDC_SMS_REPLY_INBOX)));
                  EXPECT_EQ(page.Items(IDC_SMS_REPLY_MOBILE), std::vector<std::string>{"<None>"});
                  w.Click(IDOK);
                }),
            IDOK);
  EXPECT_EQ(KrSettings::GetTruncationMode(), 2u);
  EXPECT_EQ(KrSettings::GetR2ISignature(), 0u);
}

// Follows two signature choices through the manager. They are held by signature id and not by list
// position, so removing and adding signatures may move a choice within the list but must not
// change what it means.
TEST_F(PageTest, SmsSignatureChoiceSurvivesTheManager) {
  KrSettings::SetReplyOriginator("me@example.org");
  CTemplateStore store;
  store.AddEntry({1, "Short", "-- me"});
  // A signature without a name can't be offered for choice, so the page's lists leave it out,
  // while the manager further down shows it as an empty row.
  store.AddEntry({2, "", "no name"});
  store.AddEntry({3, "Long", "-- me, at work"});
  ASSERT_TRUE(store.Save(CTemplateStore::kSignatures));
  EXPECT_EQ(
      Run("SMS",
          [&](UiWindow& w, UiWindow& page) {
            EXPECT_EQ(page.Items(IDC_SMS_REPLY_MOBILE),
                      (std::vector<std::string>{"<None>", "Short", "Long"}));
            // Row 0 is "<None>", so row 2 is "Long" with id 3, and row 1 in the next line is
            // "Short" with id 1.
            page.ClickRow(IDC_SMS_REPLY_MOBILE, 2);
            page.ClickRow(IDC_SMS_REPLY_INBOX, 1);
            w.Click(ID_APPLY_NOW);
            EXPECT_FALSE(w.Enabled(ID_APPLY_NOW));
            // Cancel in the manager changes nothing.
            driver_.OnDialog(IDD_SIGNATURE_MANAGER, [&](UiWindow& m) {
              // The manager belongs to the sheet's own window and not to the page inside it, so
              // the whole sheet is blocked while it is open.
              EXPECT_EQ(GetWindow(m.hwnd(), GW_OWNER), w.hwnd());
              m.Click(IDCANCEL);
            });
            // The click returns after the manager has closed, so its handler has to be registered
            // beforehand and the state can be checked right after.
            page.Click(IDC_SMS_SIGNATURES);
            EXPECT_FALSE(w.Enabled(ID_APPLY_NOW));
            // The manager removes signature 1 and adds one.
            driver_.OnDialog(IDD_SIGNATURE_MANAGER, [&](UiWindow& m) {
              EXPECT_EQ(KrSettings::GetR2MSignature(), 3u) << "stored before it opened";
              // The store's three entries in their order, the nameless one included, so row 0 is
              // signature 1, the one the inbox list points to.
              EXPECT_EQ(m.Items(IDC_MANAGER_LIST), (std::vector<std::string>{"Short", "", "Long"}));
              m.ClickRow(IDC_MANAGER_LIST, 0);
              // Remove asks for confirmation inside the click, so the answer must be waiting
              // before it. The editor's handler is registered ahead of New for the same reason.
              driver_.AnswerNextBox(IDYES);
              m.Click(IDC_MANAGER_REMOVE);
              driver_.OnDialog(IDD_TEMPLATE_EDITOR, [&](UiWindow& e) {
                e.Type(IDC_EDITOR_NAME, "New");
                e.Type(IDC_EDITOR_TEXT, "-- new");
                e.Click(IDOK);
              });
              m.Click(IDC_MANAGER_NEW);
              m.Click(IDOK);
            });
            page.Click(IDC_SMS_SIGNATURES);
            EXPECT_TRUE(w.Enabled(ID_APPLY_NOW)) << "the manager ended with OK";
            EXPECT_EQ(page.Items(IDC_SMS_REPLY_MOBILE),
                      (std::vector<std::string>{"<None>", "Long", "New"}));
            // "Long" was row 2 and is now row 1, since "Short" is gone. The selection has followed
            // id 3 to its new place.
            EXPECT_EQ(page.Selection(IDC_SMS_REPLY_MOBILE), 1);
            EXPECT_EQ(page.Selection(IDC_SMS_REPLY_INBOX), 0) << "its signature is gone";
            w.Click(IDOK);
          }),
      IDOK);
  const auto& shown = driver_.DialogsShown();
  // Once cancelled and once ended with OK.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), IDD_SIGNATURE_MANAGER), 2);
  CTemplateEntry added;
  // Load must come first, as GetEntry reads what it loaded. The three entries are the nameless
  // one, "Long" and "New", so index 2 is the one added.
  ASSERT_TRUE(store.Load(CTemplateStore::kSignatures) == 3 && store.GetEntry(2, added));
  // Id 1 is free after the removal but is not given out again. Otherwise a setting that still held
  // 1 would silently point to the new signature.
  EXPECT_EQ(added.id, 4) << "an id no signature had";
  EXPECT_EQ(added.text, "-- new");
  EXPECT_EQ(KrSettings::GetR2MSignature(), 3u);
  EXPECT_EQ(KrSettings::GetR2ISignature(), 0u);
  // Read with a fallback of 1, so the 0 shows that the value was really written.
  EXPECT_EQ(KrSettings::ReadDword(1, KrSettings::GetRootKey(), "EnableSignature"), 0u);
}

// MMS pages: the page with the capability that offers MMS.
class MmsPageTest : public PageTest {
 protected:
  // The base SetUp still has to run, since this override would otherwise drop the control
  // registration and the branding.
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(KrSettings::SetServerCapability(0x2));
  }
};

// The track bar counts in tens: 75 is shown at position 7, and OK stores 7 times 10, so 70. The
// edits are corrected when stored and raise no refusal.
TEST_F(MmsPageTest, QualityIsShownInTensAndSizesAreKeptInRange) {
  ASSERT_TRUE(KrSettings::SetMMSImageQuality(75));
  EXPECT_EQ(Run("MMS",
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_EQ(SendMessageA(page.Control(IDC_MMS_QUALITY), TBM_GETPOS, 0, 0), 7);
                  EXPECT_EQ(page.Text(IDC_MMS_SIZE), "100");
                  EXPECT_EQ(page.Text(IDC_MMS_DURATION), "10");
                  EXPECT_EQ(page.Text(IDC_MMS_DIMENSION_MEDIUM), "Medium (200x300)");
                  EXPECT_FALSE(w.Enabled(ID_APPLY_NOW)) << "filling the edits changes nothing";
                  Render(w, "mms.png");
                  // Setting the text sends the change notification, so Apply is enabled as it is
                  // by typing. Text that is no number must end as the smallest size, 10.
                  SetWindowTextA(page.Control(IDC_MMS_SIZE), "abc");
                  EXPECT_TRUE(w.Enabled(ID_APPLY_NOW));
                  // A duration of 0 is below the range and is stored as 1.
                  SetWindowTextA(page.Control(IDC_MMS_DURATION), "0");
                  w.Click(IDOK);
                }),
            IDOK);
  EXPECT_EQ(KrSettings::GetMMSImageQuality(0), 70u);
  EXPECT_EQ(KrSettings::GetMMSDefaultMessageSize(), 10u);
  EXPECT_EQ(KrSettings::GetMMSPageDuration(), 1u);
}

TEST_F(MmsPageTest, TrackBarEndsStoreTheirExtremes) {
  for (const auto& [key, quality] : {std::pair{VK_HOME, 0u}, std::pair{VK_END, 100u}}) {
    COptionsWnd options(nullptr);
    // The capture "key = key" makes a copy with a name of its own, because a structured binding
    // can't be captured directly in C++17.
    driver_.OnDialogTitled("Options", [&, key = key](UiWindow& w) {
      // Index 3 is MMS: the capability puts it right after General, Account and SMS.
      options.Sheet().SetActivePage(3);
      UiWindow page = Page(options);
      // The click gives the track bar the focus so that the key reaches it. Wherever the click
      // leaves the thumb, Home and End then move it to an end.
      page.Click(IDC_MMS_QUALITY);
      page.Key(key);
      EXPECT_TRUE(w.Enabled(ID_APPLY_NOW));
      SetWindowTextA(page.Control(IDC_MMS_SIZE), "0");
      w.Click(IDOK);
    });
    EXPECT_EQ(options.DoModal(nullptr, kOptionsSheetMode, nullptr), IDOK);
    // The fallback 50 is neither of the two extremes, so a value that was never stored can't pass.
    EXPECT_EQ(KrSettings::GetMMSImageQuality(50), quality);
    EXPECT_EQ(KrSettings::GetMMSDefaultMessageSize(), 10u);
  }
}

TEST(ReplyEmailFormat, OnlyTheFirstDotAfterTheAtSignSplits) {
  const std::pair<const char*, bool> cases[] = {
      {"a@b.c", true}, {"a@b.c.d", true}, {"ab@cd.ef", true}, {"a@bc", false}, {"@b.c", false},
      {"a@.c", false}, {"a@b.", false},   {"a.b@c", false},   {"abc", false},  {"", false},
  };
  for (const auto& [address, valid] : cases)
    EXPECT_EQ(IsReplyEmailFormatValid(address), valid) << address;
}

// One case of OriginatorTest: the three possible senders, the two stored values, the list they
// give, and the stored values after OK.
struct OriginatorRow {
  const char* name;
  const char* msisdn;
  const char* reply;
  const char* text;
  DWORD stored;    // AccDefOriginator
  DWORD remember;  // RememberOriginator
  // In the order mobile, inbox, text. An empty sender is left out, so the later ones move up.
  std::vector<std::string> entries;
  // A position in the entries as built; -1 means that nothing is selected.
  int selected;
  DWORD storedAfter;  // AccDefOriginator after OK
  DWORD rememberAfter;
};

void PrintTo(const OriginatorRow& row, std::ostream* out) {
  *out << row.name;
}

class OriginatorTest : public PageTest, public ::testing::WithParamInterface<OriginatorRow> {};

TEST_P(OriginatorTest, TheStoredPositionSelectsAnEntryOfTheListAsBuilt) {
  const OriginatorRow& row = GetParam();
  KrSettings::SetMsisdnOriginator(row.msisdn);
  KrSettings::SetReplyOriginator(row.reply);
  KrSettings::SetTextOriginator(row.text);
  KrSettings::SetAccDefOriginator(row.stored);
  KrSettings::SetRememberOriginator(row.remember);
  EXPECT_EQ(Run("Account",
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_EQ(page.Items(IDC_ACCOUNT_ORIGINATOR), row.entries);
                  EXPECT_EQ(page.Selection(IDC_ACCOUNT_ORIGINATOR), row.selected);
                  // OK without touching the list, so whatever is stored afterwards comes from how
                  // the page read the settings.
                  w.Click(IDOK);
                }),
            IDOK);
  EXPECT_EQ(KrSettings::GetAccDefOriginator(), row.storedAfter);
  EXPECT_EQ(KrSettings::GetRememberOriginator(), row.rememberAfter);
}

// NoMobileNumber has position 0 select the inbox number, as that is the first entry left.
// RememberSelectsTheLast ignores the stored 0, selects the last of two entries, then stores 1 and
// clears the remember flag. EmptyList has the flag set too, but with nothing to select it stays 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, OriginatorTest,
    ::testing::Values(OriginatorRow{"AllThree",
                                    "4712345678",
                                    "4790000000",
                                    "Korvanta",
                                    1,
                                    0,
                                    {"4712345678(Reply To Mobile)", "4790000000(Reply To Inbox)",
                                     "Korvanta(No Reply)"},
                                    1,
                                    1,
                                    0},
                      OriginatorRow{"NoMobileNumber",
                                    "",
                                    "4790000000",
                                    "Korvanta",
                                    0,
                                    0,
                                    {"4790000000(Reply To Inbox)", "Korvanta(No Reply)"},
                                    0,
                                    0,
                                    0},
                      OriginatorRow{"RememberSelectsTheLast",
                                    "4712345678",
                                    "",
                                    "Korvanta",
                                    0,
                                    1,
                                    {"4712345678(Reply To Mobile)", "Korvanta(No Reply)"},
                                    1,
                                    1,
                                    0},
                      // Nothing to select: both values stay as stored.
                      OriginatorRow{"PositionBeyondTheList",
                                    "4712345678",
                                    "",
                                    "",
                                    4,
                                    0,
                                    {"4712345678(Reply To Mobile)"},
                                    -1,
                                    4,
                                    0},
                      OriginatorRow{"EmptyList", "", "", "", 0, 1, {}, -1, 0, 1}),
    [](const ::testing::TestParamInfo<OriginatorRow>& info) { return info.param.name; });

TEST_F(PageTest, APrepaidAccountShowsItsBalanceAndAlert) {
  // The mixed case is deliberate: the test without a reply number uses "prepaid" and gets the
  // balance as well.
  KrSettings::SetAccountType("PrePaid");
  KrSettings::SetPrepaidBalance(42);
  KrSettings::SetReplyOriginator("4790000000");
  KrSettings::SetUserEmail("me@example.org");
  // With the alert off the threshold is greyed but still filled, with 5 as nothing was stored.
  // Checking the alert enables it.
  KrSettings::SetAlertBalance(0);
  EXPECT_EQ(Run("Account",
                [&](UiWindow& w, UiWindow& page) {
                  EXPECT_EQ(page.Text(IDC_ACCOUNT_BALANCE), "Your prepaid balance is 42 messages");
                  EXPECT_TRUE(IsWindowVisible(page.Control(IDC_ACCOUNT_ALERT)));
                  EXPECT_FALSE(page.Enabled(IDC_ACCOUNT_THRESHOLD)) << "alert off";
                  EXPECT_EQ(page.Text(IDC_ACCOUNT_THRESHOLD), "5");
                  EXPECT_EQ(page.Text(IDC_ACCOUNT_EMAIL), "me@example.org");
                  // Without an engine nothing can reach the server.
                  EXPECT_FALSE(page.Enabled(IDC_ACCOUNT_REGISTER));
                  EXPECT_FALSE(page.Enabled(IDC_ACCOUNT_CHANGE_EMAIL));
                  page.Click(IDC_ACCOUNT_ALERT);
                  EXPECT_TRUE(page.Enabled(IDC_ACCOUNT_THRESHOLD));
                  Render(w, "account_prepaid.png");
                  // Out of range, so OK raises a box and the sheet stays open. The same step can
                  // then correct the value and click OK again.
                  SetWindowTextA(page.Control(IDC_ACCOUNT_THRESHOLD), "10001");
                  w.Click(IDOK);
                  // Refused by the range check: the sheet stays.
                  SetWindowTextA(page.Control(IDC_ACCOUNT_THRESHOLD), "25");
                  w.Click(IDOK);
                }),
            IDOK);
  // The one box is the refusal of 10001; the second OK with 25 raises none.
  ASSERT_EQ(driver_.Boxes().size(), 1u);
  EXPECT_EQ(KrSettings::GetAlertBalance(), 1u);
  EXPECT_EQ(KrSettings::GetAlertPrepaidBalance(), 25u);
}

TEST_F(PageTest, OtherAccountsShowNoPrepaidSectionAndTheReplySectionMovesUp) {
  KrSettings::SetAccountType("postpaid");
  KrSettings::SetReplyOriginator("4790000000");
  KrSettings::SetMsisdnOriginator("4712345678");
  EXPECT_EQ(Run("Account",
                [&](UiWindow& w, UiWindow& page) {
                  // Seven controls make up the prepaid section. One left visible would lie under
                  // the reply section, which moves up into its place.
                  for (int id : {IDC_ACCOUNT_BALANCE, IDC_ACCOUNT_ALERT, IDC_ACCOUNT_THRESHOLD,
                                 IDC_ACCOUNT_PREPAID_ICON, IDC_ACCOUNT_REFILL_LINK,
                                 IDC_ACCOUNT_PREPAID_LABEL, IDC_ACCOUNT_REFILL_LABEL})
                    EXPECT_FALSE(IsWindowVisible(page.Control(id))) << id;
                  // The reply heading sits where the prepaid heading would.
                  EXPECT_EQ(PlaceOf(page.hwnd(), IDC_ACCOUNT_REPLY_LABEL).top,
                            PlaceOf(page.hwnd(), IDC_ACCOUNT_PREPAID_LABEL).top);
                  // A loose bound on the end of the moved section: the lowest of its buttons may
                  // reach at most 30 pixels below the last prepaid label. Left at its old place it
                  // would be further down.
                  EXPECT_LT(PlaceOf(page.hwnd(), IDC_ACCOUNT_CHANGE_EMAIL).bottom,
                            PlaceOf(page.hwnd(), IDC_ACCOUNT_REFILL_LABEL).bottom + 30);
                  EXPECT_FALSE(w.Enabled(ID_APPLY_NOW)) << "showing the page changes nothing";
                  EXPECT_TRUE(IsWindowVisible(page.Control(IDC_ACCOUNT_EMAIL)));
                  Render(w, "account_postpaid.png");
                  w.Click(IDCANCEL);
                }),
            IDCANCEL);
}

TEST_F(PageTest, WithoutAReplyNumberTheReplySectionIsHidden) {
  KrSettings::SetAccountType("prepaid");
  // The empty reply number alone hides the five reply controls, while the balance above them stays
  // visible.
  KrSettings::SetReplyOriginator("");
  EXPECT_EQ(
      Run("Account",
          [&](UiWindow& w, UiWindow& page) {
            for (int id : {IDC_ACCOUNT_REPLY_ICON, IDC_ACCOUNT_REPLY_LABEL, IDC_ACCOUNT_EMAIL_LABEL,
                           IDC_ACCOUNT_EMAIL, IDC_ACCOUNT_CHANGE_EMAIL})
              EXPECT_FALSE(IsWindowVisible(page.Control(id))) << id;
            EXPECT_TRUE(IsWindowVisible(page.Control(IDC_ACCOUNT_BALANCE)));
            w.Click(IDCANCEL);
          }),
      IDCANCEL);
}

}  // namespace
