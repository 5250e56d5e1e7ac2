/*
 * Drives the name-checking dialog through real windows and compares what it shows, stores and
 * hands back. A test fills the shared candidate list, may set the number-type flags, and starts
 * the dialog modally while a registered step plays the user. The step has to end the dialog
 * itself, because DoModal returns only then; after that come the checks on the answer, the
 * dialog's recipient, the stored positions and the captured trace. A second fixture adds a MAPI
 * session and a form object, which the Properties button and the installed dialog set need.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/recipient/CRecipientList.h"
#include "formserver/dialogs/CCheckNames.h"
#include "formserver/frame/tests/address_lookup.h"
#include "formserver/resources/resource.h"
#include "formserver/views/KrFormObject.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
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

// Input for one candidate, turned into a recipient by Make. The order of the numbers is free: the
// rows are expected by type, so giving type 5 before type 1 still puts the row of type 1 first.
struct Person {
  std::string name;
  std::vector<std::pair<int, std::string>> numbers;  // type, number
  bool list = false;                                 // a distribution list
  std::string folder = "Contacts";
};

// Finds the control object already attached to the handle; no temporary one is made. The cast is
// unchecked and the helpers below use the result at once, so pass only the handle of the dialog's
// list while the dialog is open.
CXListCtrl* ListOf(HWND list) {
  return static_cast<CXListCtrl*>(CWnd::FromHandlePermanent(list));
}

// Each row as "(type,index)" from its item value.
std::vector<std::string> RowValues(HWND list) {
  CXListCtrl* ctrl = ListOf(list);
  std::vector<std::string> rows;
  for (int i = 0; i < ctrl->GetItemCount(); ++i) {
    const DWORD value = ctrl->GetItemData(i);
    // The type sits in the high sixteen bits and the candidate's index in the low sixteen:
    // 0x00050001 reads as "(5,1)". An index above 0xFFFF has no room in it.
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
    // The separator comes before the second, third and fourth text, so an empty cell keeps its
    // place: a list's row reads "Family|||Contacts/Business", with number and type empty.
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
  // Room for a vertical scroll bar is taken off before the split, so a bar that appears later
  // hides no column. The division drops the remainder first: a client width of 497 with a bar of
  // 17 gives sixths of 80, hence 160, 160, 80 and 80.
  const int sixth = (client.right - GetSystemMetrics(SM_CXVSCROLL)) / 6;
  return {2 * sixth, 2 * sixth, sixth, sixth};
}

RECT CellRect(HWND list, int row, int column) {
  RECT rect{};
  // The message takes its question in the rectangle it answers in: top holds the column and left
  // the part wanted. Both must be set before sending and are overwritten by the reply.
  rect.top = column;
  rect.left = LVIR_BOUNDS;
  SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  return rect;
}

// Two quick presses on the row's first cell: a double click.
void DoubleClickRow(const UiWindow& w, int id, int row) {
  const RECT r = CellRect(w.Control(id), row, 0);
  // For column 0 the bounds cover the whole row, so the point is measured from the left edge, not
  // from the middle, to land in the first cell.
  const POINT at{r.left + 30, (r.top + r.bottom) / 2};
  w.ClickAt(id, at);
  w.ClickAt(id, at);
}

void Deselect(HWND list) {
  LVITEMA item{};
  item.stateMask = LVIS_SELECTED;
  item.state = 0;
  // Index -1 addresses all rows at once, and the state mask limits the change to the selection, so
  // the focused row stays as it was.
  SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

RECT ClientRectIn(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  // A rectangle is passed as its two corner points, hence the count of 2. The null source window
  // means that the input is in screen coordinates.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Holds what outlives a single dialog: the candidates, which the dialog reaches through a pointer,
// and the trace collected while it runs. Declare dialogs inside the test body, so that they are
// gone before these members.
class CheckNamesTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    // The window classes have to be registered before the first dialog is created from its
    // template, or its controls could not be made.
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    // The second argument is the name that the information line begins with in the checks below;
    // changing it here breaks those texts.
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.3.6");
    platform::testing::SetUserString(kAddinKey, "InstallRoot", KR_PICTURES_DIR);
    // The sink keeps a pointer to this fixture and appends under the same mutex that Trace takes,
    // so the text can be read while another thread writes a line.
    platform::SetDebugOutputSink([this](const std::string& text) {
      std::lock_guard lock(trace_mu_);
      trace_ += text;
    });
  }
  // Must happen before the members go: a line written later would otherwise reach a destroyed
  // string and mutex.
  void TearDown() override { platform::SetDebugOutputSink(nullptr); }

  // Stores one character per number type, counted from 0: in "111" the types 0, 1 and 2 are
  // offered and type 5 is not. Call it before Run. A failed assertion leaves only this helper, not
  // the calling test.
  static void SetValid(const std::string& flags) {
    ASSERT_TRUE(KrSettings::WriteString(flags, KrSettings::GetAddressBookKey(), "ValidNumber"));
  }
  // Builds the recipient on the heap for Fill, which hands it straight to the candidate list; the
  // fixture keeps no pointer of its own.
  static CRecipient* Make(const Person& p) {
    RecipientData data;
    data.displayName = p.name;
    auto* r = new CRecipient(data);
    for (const auto& [type, number] : p.numbers) r->SetNumber(type, number);
    if (p.list) r->SetDisplayType(5);
    r->SetFolderName(p.folder);
    return r;
  }
  // Adds in the given order, so a person's position here is the index found in the row values,
  // provided the list was empty before. It stops at the first candidate the list does not take and
  // names it.
  void Fill(const std::vector<Person>& people) {
    for (const auto& p : people) ASSERT_GT(candidates_.AddRecipient(Make(p), FALSE), 0) << p.name;
  }
  std::string Trace() {
    std::lock_guard lock(trace_mu_);
    // Returns a copy made under the lock, so the caller can search it while more lines arrive.
    return trace_;
  }
  // Runs the dialog for the typed name with the step; its result.
  INT_PTR Run(CCheckNames& dialog, const std::string& typed,
              const std::function<void(UiWindow&)>& step) {
    UiDriver driver;
    dialog.m_strName = typed;
    dialog.m_pCandidates = &candidates_;
    // The step is registered before DoModal because that call blocks until the dialog has ended.
    // The name and the candidates are set earlier for the same reason: there is no chance to do it
    // afterwards.
    driver.OnDialog(IDD_CHECK_NAMES, step);
    return dialog.DoModal();
  }

  CRecipientList candidates_;
  std::mutex trace_mu_;
  std::string trace_;
};

// The expected rows go candidate by candidate and by rising type within one, with the candidate's
// index in the list as second value. A person without an offered number gets no row and still uses
// up an index, so a later candidate keeps its own.
TEST_F(CheckNamesTest, RowsFollowTheOfferedNumberTypes) {
  struct Case {
    const char* valid;  // null: the default
    std::vector<Person> people;
    std::vector<std::string> rows;
  };
  // In the third case the flags have zeros at positions 1 to 6, so Anna's types 1, 3 and 6 all
  // drop out. Family is a distribution list and keeps one row with type 1 although that type is
  // switched off, which gives "(1,1)". In the fourth case David has no number, so again only the
  // list at index 1 shows.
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
    // The candidates are shared by the cases. Left in place, those of the case before would add
    // rows and shift the indexes expected here.
    candidates_.RemoveAll();
    Fill(c.people);
    CCheckNames dialog;
    std::vector<std::string> rows;
    Run(dialog, "An", [&](UiWindow& w) {
      // The values are copied out while the dialog is open, since the list control is gone once
      // Cancel has ended it.
      rows = RowValues(w.Control(kList));
      w.Click(IDCANCEL);
    });
    EXPECT_EQ(rows, c.rows) << (c.valid ? c.valid : "default");
  }
}

TEST_F(CheckNamesTest, RowsShowNameNumberTypeAndFolderWithTheInformationLine) {
  SetValid(KrSettings::kDefaultValidNumber);
  // The blanks around the name and the number must not reach the cells. Family carries a number,
  // yet as a distribution list it shows neither number nor type.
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
                  // Nothing has been stored for the columns at this point, so the widths have to
                  // be the computed ones.
                  EXPECT_EQ(ColumnWidths(w.Control(kList)), ComputedWidths(w.Control(kList)));
                  // The first row is selected from the start and the list has the focus; other
                  // tests rely on this when they press OK without choosing a row.
                  EXPECT_EQ(w.Selection(kList), 0);
                  EXPECT_EQ(GetFocus(), w.Control(kList));
                  // Writes a picture for people to look at. Only the success of rendering is
                  // checked, the image is not compared with another.
                  EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath("check_names.png")));
                  w.Click(IDCANCEL);
                }),
            IDCANCEL);
  // Seven ones come first, so types 0 to 6 are offered by default. That covers the types 1 and 5
  // used in most of the rows here.
  EXPECT_NE(Trace().find("Configured numbertypes are: 11111110000000000000"), std::string::npos);
}

// The candidate list is left empty, so the single row is a notice and not a choice. With OK
// disabled the focus has to start on Cancel.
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
    // Had the double click or Return been taken as OK, the window would be gone by now and Cancel
    // could not be the answer checked below.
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
    // The dialog opens with its first row selected, so the selection must be taken away before OK
    // can be tried without one.
    Deselect(w.Control(kList));
    w.Click(IDOK);
    // Noted in a variable while the window still exists; the double click that follows ends the
    // dialog.
    stayed = IsWindow(w.hwnd()) && IsWindowVisible(w.hwnd());
    // Row 1 is the number of type 5, not the row selected at the start. The number and type
    // checked below therefore show that the clicked row was taken.
    DoubleClickRow(w, kList, 1);
  });
  EXPECT_TRUE(stayed);
  ASSERT_EQ(answer, IDOK);
  EXPECT_TRUE(dialog.m_recipient.IsResolved());
  EXPECT_EQ(dialog.m_recipient.GetDisplayName(), "Anna Berg");
  EXPECT_EQ(dialog.m_recipient.GetSelectedNumber(), "+49 30 7654321");
  EXPECT_EQ(dialog.m_recipient.GetNumberType(), 5);
  // The choice is written into the dialog's own recipient. The candidates stay unresolved, so the
  // same list can serve another run.
  EXPECT_FALSE(candidates_.GetRecipient(0)->IsResolved()) << "the candidate itself is untouched";
}

// A row's value has sixteen bits for the index. Index 0x10000 cut to that size would read as 0 and
// name candidate C0 instead, so a candidate that far down must get no row.
TEST_F(CheckNamesTest, CandidatesBeyondSixteenBitsGetNoRowsAndAreTraced) {
  SetValid(KrSettings::kDefaultValidNumber);
  // Only the last two have numbers: the one at 0xFFFF still fits a row's value, the next not.
  for (int i = 0; i < 0x10001; ++i) {
    RecipientData data;
    data.displayName = "C" + std::to_string(i);
    auto* r = new CRecipient(data);
    if (i >= 0xFFFF) r->SetNumber(1, "+46" + std::to_string(i));
    candidates_.AddRecipient(r, FALSE);
  }
  CCheckNames dialog;
  std::vector<std::string> rows;
  Run(dialog, "C", [&](UiWindow& w) {
    rows = RowValues(w.Control(kList));
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"(1,65535)"}));
  // Of the 65537 candidates 65536 can be addressed, so the count in the trace is 1.
  EXPECT_NE(Trace().find("1 candidates beyond index 65535 left out"), std::string::npos) << Trace();
}

// The first drag checks how each control follows the window, the second that the size at opening
// is the lower limit. The starting rectangles are taken before any drag because both parts compare
// with them.
TEST_F(CheckNamesTest, ADragGrowsTheListKeepsTheButtonsAtTheCornerAndNeverGoesBelowTheStart) {
  Fill({{"Anna Berg", {{1, "+4911"}}}});
  CCheckNames dialog;
  Run(dialog, "An", [&](UiWindow& w) {
    HWND d = w.hwnd();
    RECT start{}, client{};
    GetWindowRect(d, &start);
    GetClientRect(d, &client);
    const RECT list = ClientRectIn(d, w.Control(kList));
    const RECT ok = ClientRectIn(d, w.Control(IDOK));
    const RECT cancel = ClientRectIn(d, w.Control(IDCANCEL));
    const RECT properties = ClientRectIn(d, w.Control(IDC_CHECK_NAMES_PROPERTIES));

    w.DragSize(WMSZ_BOTTOMRIGHT, 80, 50);
    RECT grown{};
    GetClientRect(d, &grown);
    EXPECT_EQ(grown.right, client.right + 80);
    const RECT list2 = ClientRectIn(d, w.Control(kList));
    // The list takes up the whole growth in both directions: 80 more in width and 50 more in
    // height.
    EXPECT_EQ(list2.right - list2.left, list.right - list.left + 80);
    EXPECT_EQ(list2.bottom - list2.top, list.bottom - list.top + 50);
    for (auto [before, id] : {std::pair{ok, IDOK}, std::pair{cancel, IDCANCEL}}) {
      const RECT after = ClientRectIn(d, w.Control(id));
      // Distances to the right and bottom edges are compared, not positions: the buttons move with
      // the corner, so their coordinates change while these gaps stay the same.
      EXPECT_EQ(grown.right - after.right, client.right - before.right) << id;
      EXPECT_EQ(grown.bottom - after.bottom, client.bottom - before.bottom) << id;
    }
    const RECT properties2 = ClientRectIn(d, w.Control(IDC_CHECK_NAMES_PROPERTIES));
    // Properties is tied to the left and bottom edges, so it moves down with the window but not
    // sideways.
    EXPECT_EQ(properties2.left, properties.left);
    EXPECT_EQ(grown.bottom - properties2.bottom, client.bottom - properties.bottom);
    EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath("check_names_grown.png")));

    // The drag starts from the grown window, 80 wider and 50 higher than at the start. Unlimited
    // it would end 220 narrower and 250 lower than the start, so the limit is really reached.
    w.DragSize(WMSZ_BOTTOMRIGHT, -300, -300);
    RECT held{};
    GetWindowRect(d, &held);
    EXPECT_EQ(held.right - held.left, start.right - start.left);
    EXPECT_EQ(held.bottom - held.top, start.bottom - start.top);
    // The controls must follow the window back as well; OK ends where it was before the first
    // drag.
    EXPECT_EQ(ClientRectIn(d, w.Control(IDOK)).right, ok.right);
    w.Click(IDCANCEL);
  });
}

TEST_F(CheckNamesTest, OkStoresTheRectangleAndWidthsAndTheNextStartRestoresThem) {
  Fill({{"Anna Berg", {{1, "+4911"}}}});
  RECT stored{};
  {
    // The inner block destroys the first dialog before the second is made, so the second can know
    // the rectangle and widths only from the settings.
    CCheckNames dialog;
    ASSERT_EQ(Run(dialog, "An",
                  [&](UiWindow& w) {
                    w.DragSize(WMSZ_BOTTOMRIGHT, 60, 40);
                    SendMessageA(w.Control(kList), LVM_SETCOLUMNWIDTH, 0, 123);
                    // Read after the drag and just before OK, so it is the rectangle that OK has
                    // to store.
                    GetWindowRect(w.hwnd(), &stored);
                    w.Click(IDOK);
                  }),
              IDOK);
  }
  const std::string position = KrSettings::GetPositionValue("CheckNames", "");
  // The order is left, top, height, width, with a comma after the last one too. A window at 100,80
  // that is 460 wide and 300 high is stored as "100,80,300,460,".
  EXPECT_EQ(position, std::to_string(stored.left) + "," + std::to_string(stored.top) + "," +
                          std::to_string(stored.bottom - stored.top) + "," +
                          std::to_string(stored.right - stored.left) + ",");
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the width set above. The other columns are left open because they depend on the
  // list's size.
  EXPECT_EQ(KrSettings::GetPositionValue("CheckNamesColumns", "").rfind("123;", 0), 0u);
  CCheckNames again;
  Run(again, "An", [&](UiWindow& w) {
    RECT now{};
    GetWindowRect(w.hwnd(), &now);
    EXPECT_EQ(now.left, stored.left);
    EXPECT_EQ(now.right, stored.right);
    EXPECT_EQ(now.bottom, stored.bottom);
    EXPECT_EQ(ColumnWidths(w.Control(kList))[0], 123);
    w.Click(IDCANCEL);
  });
}

// A stored position is used, but a size below the minimum is raised, and a column width that is no
// usable number falls back to the computed one for that column alone.
TEST_F(CheckNamesTest, StoredValuesThatDoNotFitAreNotTakenAsTheyAre) {
  Fill({{"Anna Berg", {{1, "+4911"}}}});
  RECT start{};
  std::vector<int> computed;
  {
    CCheckNames dialog;
    Run(dialog, "An", [&](UiWindow& w) {
      // This run comes before anything is stored and supplies the size and the widths that the
      // cases fall back to.
      GetWindowRect(w.hwnd(), &start);
      computed = ComputedWidths(w.Control(kList));
      w.Click(IDCANCEL);
    });
  }
  struct Case {
    std::string columns;
    std::vector<int> expected;  // -1: the computed width
  };
  // Letters, a negative number, zero, 99999 and "12abc" are refused, and a missing fourth entry
  // counts as refused too. Blanks around 77 do no harm. An empty entry keeps its place: in
  // "40;;50" the 50 goes to the third column, not the second.
  const std::vector<Case> cases = {
      {"a;-5;x", {-1, -1, -1, -1}},
      {"0;99999;12abc; 77 ", {-1, -1, -1, 77}},
      {"40;;50", {40, -1, 50, -1}},
  };
  for (const auto& c : cases) {
    // A rectangle far smaller than the dialog: raised to the start size where it is put.
    ASSERT_TRUE(KrSettings::SetPositionValue("CheckNames", "15,25,20,30,"));
    ASSERT_TRUE(KrSettings::SetPositionValue("CheckNamesColumns", c.columns));
    CCheckNames dialog;
    Run(dialog, "An", [&](UiWindow& w) {
      RECT now{};
      GetWindowRect(w.hwnd(), &now);
      // The stored text reads left 15, top 25, height 20, width 30. Left and top are taken as they
      // are, while the two sizes are replaced by the starting ones.
      EXPECT_EQ(now.left, 15);
      EXPECT_EQ(now.top, 25);
      EXPECT_EQ(now.right - now.left, start.right - start.left);
      EXPECT_EQ(now.bottom - now.top, start.bottom - start.top);
      // Filling in the widths from the first run is valid because the window is held at that same
      // starting size, so the computed sixths are equal.
      std::vector<int> expected = c.expected;
      for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] < 0) expected[i] = computed[i];
      EXPECT_EQ(ColumnWidths(w.Control(kList)), expected) << c.columns;
      w.Click(IDCANCEL);
    });
  }
}

// The form object of the Properties tests: logged on to the fixture profile, it opens the
// address book and asks for an entry's details as the form server's form object does.
class LoggedOnForm : public KrFormObject {
 public:
  // Borrowed from the fixture, which sets it before a dialog runs and releases it in TearDown;
  // this class must not release it.
  IMAPISession* session = nullptr;
  // Records the two address-book calls in order, so a test can tell which path the Properties
  // button took.
  std::vector<std::string> calls;

  // The overrides that these tests don't rely on answer with nothing: out pointers are set to null
  // even where an error is returned, so a caller never reads an unset one.
  void CmdCreateOneOff(const std::string&, const std::string&, ULONG* count, LPBYTE* id) override {
    *count = 0;
    *id = nullptr;
  }
  int GetFormType() override { return kFormCompose; }
  HRESULT GetCurrentMessageItem(LPMESSAGE* message) override {
    *message = nullptr;
    return E_FAIL;
  }
  LPADRLIST GetAdrList() override { return nullptr; }
  HRESULT GetDefaultMsgStore(LPMDB* store) override {
    *store = nullptr;
    return E_NOTIMPL;
  }
  HRESULT OpenAddressBook(HWND window, LPADRBOOK* book) override {
    calls.push_back("OpenAddressBook");
    return session->OpenAddressBook(reinterpret_cast<ULONG_PTR>(window), nullptr, 0, book);
  }
  LPMAPISESSION GetMAPISession() override { return session; }
  bool IsSitePresent() override { return false; }
  HRESULT CmdAddressDetails(ULONG size, LPENTRYID id, HWND window) override {
    calls.push_back("CmdAddressDetails");
    LPADRBOOK book = nullptr;
    // Opens its own address book because the call brings none, and releases it after use. An error
    // here returns before there is anything to release.
    HRESULT hr = session->OpenAddressBook(0, nullptr, 0, &book);
    if (FAILED(hr)) return hr;
    ULONG_PTR ui = reinterpret_cast<ULONG_PTR>(window);
    // Details takes the address of the window value, hence the local variable. With DIALOG_MODAL
    // it comes back after the details dialog is closed, so the book can be released right away.
    hr = book->Details(&ui, nullptr, nullptr, size, id, nullptr, nullptr, nullptr, DIALOG_MODAL);
    book->Release();
    return hr;
  }
  HRESULT ReplaceMessageRecipients(LPADRLIST list) override {
    // The list passes to this call and is freed here; the caller must not touch it afterwards.
    FreePadrlist(list);
    return S_OK;
  }
};

class CheckNamesPropertiesTest : public CheckNamesTest {
 protected:
  // The order matters: the sandbox first, then COM, then the profile and its contents, then MAPI
  // and the logon, which picks the default profile set just before. The form gets the session only
  // once the logon has succeeded.
  void SetUp() override {
    CheckNamesTest::SetUp();
    platform::mapi::ResetHooks();
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    platform::mapi::SetDefaultProfile("Default");
    std::string error;
    ASSERT_TRUE(
        platform::mapi::LoadFixtureFile("Default", platform::mapi::StandardFixturePath(), &error))
        << error;
    ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
    ASSERT_EQ(S_OK, MAPILogonEx(0, nullptr, nullptr,
                                MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS, &session_));
    form_.session = session_;
    // With record-only display the mail client's items are noted instead of opened, and the tests
    // count those notes. Clearing them afterwards makes each test start at zero.
    ASSERT_EQ(S_OK, platform::mapi::RegisterOutlookApplication(
                        &cookie_, platform::mapi::OutlookItemDisplay::kRecordOnly));
    platform::mapi::ClearOutlookDisplays();
  }
  // Undoes SetUp in reverse, with the session released before MAPI and COM are shut down. The null
  // check is needed because TearDown also runs when an assertion stopped SetUp before the logon.
  void TearDown() override {
    platform::mapi::RevokeOutlookApplication(cookie_);
    if (session_ != nullptr) session_->Release();
    MAPIUninitialize();
    CoUninitialize();
    CheckNamesTest::TearDown();
  }
  // The address-book entry id of a name, as hexadecimal text.
  std::string EntryIdOf(const std::string& name) {
    return fstest::EntryIdHex(fstest::ResolvedEntry(session_, name));
  }
  // Builds an id that carries the address itself instead of pointing to an address-book entry, so
  // it stands for a recipient with no contact behind it.
  std::string OneOffIdOf(const std::string& name) {
    return fstest::EntryIdHex(fstest::OneOffEntry(session_, name, "SMS", name + "@sms.invalid"));
  }
  // Gives each candidate one number of type 1 and so one row, which makes row n the candidate n. A
  // folder type of 1 marks a contact from a contacts folder, 0 one from elsewhere.
  void AddCandidate(const std::string& name, const std::string& entryId, int folderType,
                    bool resolved = false) {
    RecipientData data;
    data.displayName = name;
    data.entryId = entryId;
    auto* r = new CRecipient(data);
    r->SetNumber(1, "+4670111");
    r->SetParentFolderType(folderType);
    r->SetResolved(resolved ? TRUE : FALSE);
    candidates_.AddRecipient(r, FALSE);
  }
  // Selects the row (a click) and presses Properties.
  static void Properties(UiWindow& w, int row) {
    w.ClickRow(kList, row);
    w.Click(IDC_CHECK_NAMES_PROPERTIES);
  }

  IMAPISession* session_ = nullptr;
  // Handed out when the application is registered and needed again to revoke that registration.
  DWORD cookie_ = 0;
  LoggedOnForm form_;
};

TEST_F(CheckNamesPropertiesTest, EnabledOnlyForAnUnresolvedCandidate) {
  AddCandidate("Anna Berg", EntryIdOf("Anna Berg"), 1);
  AddCandidate("Bo Carlsson", EntryIdOf("Bo Carlsson"), 1, true);
  CCheckNames dialog;
  dialog.SetFormServer(&form_);
  Run(dialog, "A", [&](UiWindow& w) {
    // Row 0 is selected on opening, so the button's first state already belongs to Anna, who is
    // unresolved.
    EXPECT_TRUE(w.Enabled(IDC_CHECK_NAMES_PROPERTIES));
    w.ClickRow(kList, 1);
    EXPECT_FALSE(w.Enabled(IDC_CHECK_NAMES_PROPERTIES));
    // Going back to the first row shows that the button follows the selection both ways and is not
    // switched off for good.
    w.ClickRow(kList, 0);
    EXPECT_TRUE(w.Enabled(IDC_CHECK_NAMES_PROPERTIES));
    w.Click(IDCANCEL);
  });
}

TEST_F(CheckNamesPropertiesTest, AContactShowsInTheMailClientElseTheAddressBookDetailsAreAsked) {
  const std::string anna = EntryIdOf("Anna Berg");
  ASSERT_FALSE(anna.empty());
  AddCandidate("Anna Berg", anna, 1);                    // a contacts folder's contact
  AddCandidate("+4670111", OneOffIdOf("+4670111"), 1);   // the mail client has no such item
  AddCandidate("Erik Fors", EntryIdOf("Erik Fors"), 0);  // not from a contacts folder
  CCheckNames dialog;
  dialog.SetFormServer(&form_);
  UiDriver* driver = nullptr;
  std::vector<platform::mapi::DetailsRequest> details;
  {
    // Run is not used here because the step needs the driver itself, to ask which details dialogs
    // were shown.
    UiDriver ui;
    driver = &ui;
    dialog.m_strName = "A";
    dialog.m_pCandidates = &candidates_;
    ui.OnDialog(IDD_CHECK_NAMES, [&](UiWindow& w) {
      // The contact opens in the mail client without blocking the dialog, and no address-book
      // details may appear for it.
      Properties(w, 0);
      ASSERT_EQ(platform::mapi::OutlookDisplays().size(), 1u);
      EXPECT_EQ(platform::mapi::OutlookDisplays()[0].message_class, "IPM.Contact");
      EXPECT_FALSE(platform::mapi::OutlookDisplays()[0].modal);
      EXPECT_TRUE(driver->DetailsDialogs().empty());
      Properties(w, 1);
      Properties(w, 2);
      // Still one: neither the one-off entry nor the candidate from another folder was displayed
      // by the mail client.
      EXPECT_EQ(platform::mapi::OutlookDisplays().size(), 1u);
      // Copied out because the driver is destroyed at the end of this block.
      details = driver->DetailsDialogs();
      // Nothing selected: only a line in the trace.
      Deselect(w.Control(kList));
      w.Click(IDC_CHECK_NAMES_PROPERTIES);
      w.Click(IDCANCEL);
    });
    dialog.DoModal();
  }
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0].entry.display_name, "+4670111");
  EXPECT_EQ(details[1].entry.display_name, "Erik Fors");
  // Two pairs of calls belong to rows 1 and 2. Row 0 and the press with nothing selected must add
  // none, or the list would be longer.
  EXPECT_EQ(form_.calls, (std::vector<std::string>{"OpenAddressBook", "CmdAddressDetails",
                                                   "OpenAddressBook", "CmdAddressDetails"}));
  const std::string trace = Trace();
  EXPECT_NE(trace.find("Invalid EID for OOM-object."), std::string::npos) << trace;
  EXPECT_NE(trace.find("Nothing selected"), std::string::npos) << trace;
}

TEST_F(CheckNamesPropertiesTest, TheDialogSetShowsThisDialogAndHandsBackACopy) {
  AddCandidate("Anna Berg", EntryIdOf("Anna Berg"), 1);
  // Remembered to show that installing puts another set in front. That set still passes on dialogs
  // that are not its own, as the duration call below checks.
  KrComposerDialogs* before = &GetComposerDialogs();
  InstallCheckNamesDialog();
  KrComposerDialogs& dialogs = GetComposerDialogs();
  EXPECT_NE(&dialogs, before);
  int seconds = 5;
  EXPECT_EQ(dialogs.RunDuration(nullptr, seconds), IDCANCEL) << "the set before answers that";
  UiDriver ui;
  ui.OnDialog(IDD_CHECK_NAMES, [](UiWindow& w) { w.Click(IDOK); });
  CRecipient* chosen = nullptr;
  ASSERT_EQ(dialogs.RunCheckNames(nullptr, &form_, "Anna", candidates_, &chosen), IDOK);
  // The chosen recipient is a copy owned by the caller, so it is put into a smart pointer before
  // the first check that could leave the test.
  std::unique_ptr<CRecipient> owned(chosen);
  ASSERT_NE(owned, nullptr);
  EXPECT_TRUE(owned->IsResolved());
  EXPECT_EQ(owned->GetSelectedNumber(), "+4670111");
  EXPECT_EQ(owned->GetNumberType(), 1);
  // The set is reached through a global function, so it is taken away again before other tests
  // run.
  SetComposerDialogs(nullptr);
}

}  // namespace
