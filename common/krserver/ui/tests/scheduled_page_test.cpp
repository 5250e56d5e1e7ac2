// The options sheet's Scheduling page against the real client core and msgserver: the list of
// messages the server holds, refreshed and deleted as a user does it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "clientcore/KrResultRecords.h"
#include "common/krserver/resources/resource.h"
#include "common/krserver/scheduling/tests/scheduling_fixture.h"
#include "common/krserver/ui/options/COptionsWnd.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/list_view.h"
#include "platform/framework/afx_app.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

using platform::testing::ListViewCell;
using platform::testing::UiWindow;

// Counts rows of the control and not messages. The page puts its state, such as "Not updated" or
// "No messages", into a row of its own, so 1 may mean an empty list.
int Rows(HWND list) {
  return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
}

// Runs the page's thread until `done` holds (the core's answers arrive as posted messages).
bool PumpUntil(const std::function<bool()>& done) {
  // A limit for the case that an answer never comes: the caller then gets false and fails, and the
  // test run doesn't hang.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    MSG msg{};
    // Empties the queue before looking at the condition again, since one answer may take several
    // messages to arrive on the page.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (done()) break;
    // Sleeps until a message arrives, but for 20 milliseconds at most, so that a condition that
    // changes without a message is noticed too.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// Clicks 10 pixels into the label, halfway down the row, which selects that row and drops an
// earlier selection.
void SelectRow(const UiWindow& page, int row) {
  RECT r{};
  r.left = LVIR_LABEL;
  SendMessageA(page.Control(IDC_SCHEDULED_LIST), LVM_GETITEMRECT, row,
               reinterpret_cast<LPARAM>(&r));
  page.ClickAt(IDC_SCHEDULED_LIST, POINT{r.left + 10, (r.top + r.bottom) / 2});
}

// Looks for the page by its list control, because its index depends on whether the MMS tab comes
// before it. The search activates pages as it goes and stops with the right one active, so the
// caller can use GetActivePage.
void ToSchedulingPage(COptionsWnd& options) {
  for (int i = 0; i < options.Sheet().GetPageCount(); ++i) {
    options.Sheet().SetActivePage(i);
    if (GetDlgItem(options.Sheet().GetActivePage()->m_hWnd, IDC_SCHEDULED_LIST) != nullptr) return;
  }
  ADD_FAILURE() << "no Scheduling page";
}

// Adds the user interface to the scheduling fixture, which brings the client core, the message
// cache and the server's request record. The tests drive the page and then check both the rows and
// the requests that went out.
class ScheduledPageTest : public schedtest::SchedulingTest {
 protected:
  void SetUp() override {
    SchedulingTest::SetUp();
    platform::controls::RegisterStandardControls();
    InitCommonControls();
  }
  // A scheduled SMS to these numbers, held by the server.
  void ScheduleTo(const std::string& entryId, const std::vector<std::string>& numbers,
                  const std::string& text) {
    CKrMessage m;
    m.SetEntryId(entryId);
    m.SetText(text);
    m.SetSenderMsisdn("+4790000000");
    m.SetMessageType(CKrMessage::kMessageTypeSms);
    for (const std::string& n : numbers) m.AddRecipient(new CMsgRecipient("", n, n, 0, "", ""), 0);
    // An hour ahead, so the message is still waiting at the server when the test looks at it.
    m.SetSendDate(InSeconds(3600));
    m.SetStatus(MSGSTATUS_PENDING, 1);
    ASSERT_EQ(cache_->AddMessage(m.GetXmlText(), TRUE), S_OK);
    // Adding to the cache sends nothing by itself here. The core is woken and the helper waits
    // until the server holds the message, so a refresh right after this call finds it.
    Kick();
    ASSERT_TRUE(WaitForStatus(entryId, MSGSTATUS_SERVER_SCHEDULED)) << Read(entryId).status;
  }
  // The sheet on its Scheduling page, the core given (or none), running `step` there.
  void OnPage(bool withCore, std::function<void(UiWindow& page)> step) {
    COptionsWnd options(nullptr);
    // The sheet gets a function that yields the core and not the core itself; ownership stays with
    // the fixture.
    if (withCore) options.SetCoreSource([this] { return core_.get(); });
    driver_.OnDialogTitled("Options", [&](UiWindow& sheet) {
      ToSchedulingPage(options);
      UiWindow page(options.Sheet().GetActivePage()->m_hWnd);
      // Before the first refresh the page has exactly the one row that tells its state.
      ASSERT_EQ(Rows(page.Control(IDC_SCHEDULED_LIST)), 1);
      // An ASSERT that fails inside the step leaves only the step, so the Cancel below still
      // closes the sheet.
      step(page);
      sheet.Click(IDCANCEL);
    });
    EXPECT_EQ(options.DoModal(nullptr, kOptionsSheetMode, nullptr), IDCANCEL);
  }
  // True when the first row doesn't start with "Waiting". That also holds before anything was
  // asked for, so it has meaning only after a refresh or a delete.
  static bool Answered(const UiWindow& page) {
    const std::string first = ListViewCell(page.Control(IDC_SCHEDULED_LIST), 0, 0);
    return first.rfind("Waiting", 0) != 0;
  }
  size_t Requested(const std::string& keyword) { return RequestLines(keyword).size(); }

  CWinApp app_{"Scheduling page test"};
  platform::testing::UiDriver driver_;
};

TEST_F(ScheduledPageTest, RefreshListsTheServersMessagesAndDeleteAsksOnce) {
  StartSchedulingCore();
  ScheduleTo("a", {"+4790000001", "4790000002"}, "First\r\nline");
  ScheduleTo("b", {"+4790000003"}, "Second");
  ScheduleTo("c", {"+4790000004"}, "Third");
  OnPage(true, [&](UiWindow& page) {
    const HWND list = page.Control(IDC_SCHEDULED_LIST);
    EXPECT_EQ(ListViewCell(list, 0, 0), "Not updated");
    EXPECT_TRUE(page.Enabled(IDC_SCHEDULED_REFRESH));
    EXPECT_FALSE(page.Enabled(IDC_SCHEDULED_DELETE));

    page.Click(IDC_SCHEDULED_REFRESH);
    ASSERT_TRUE(PumpUntil([&] { return Answered(page); }));
    ASSERT_EQ(Rows(list), 3);
    std::vector<std::string> to, text;
    for (int row = 0; row < 3; ++row) {
      to.push_back(ListViewCell(list, row, 0));
      text.push_back(ListViewCell(list, row, 1));
      // The length of a time such as "2008-06-01 17:30". The value itself depends on the clock, so
      // its exact text is left to the last test.
      EXPECT_EQ(ListViewCell(list, row, 2).size(), 16u) << ListViewCell(list, row, 2);
    }
    // The second number was given without a plus sign and is shown with one; two recipients share
    // a cell.
    EXPECT_EQ(to,
              (std::vector<std::string>{"+4790000001, +4790000002", "+4790000003", "+4790000004"}));
    // The line break in "First\r\nline" is dropped, since a row shows one line.
    EXPECT_EQ(text, (std::vector<std::string>{"Firstline", "Second", "Third"}));
    EXPECT_TRUE(page.Enabled(IDC_SCHEDULED_DELETE));

    // No: nothing is deleted.
    const size_t lists = Requested("reqgetscheduled00: 0,");
    driver_.AnswerNextBox(IDNO);
    page.Click(IDC_SCHEDULED_DELETE);
    ASSERT_EQ(driver_.Boxes().size(), 1u);
    // With no row selected the question covers the three listed messages. The blank after the
    // number keeps "Delete 30" from matching.
    EXPECT_NE(driver_.Boxes()[0].text.find("Delete 3 "), std::string::npos);
    EXPECT_EQ(Rows(list), 3);

    // One row selected and Yes: that message alone, then the list asked for again.
    SelectRow(page, 1);
    driver_.AnswerNextBox(IDYES);
    page.Click(IDC_SCHEDULED_DELETE);
    EXPECT_NE(driver_.Boxes()[1].text.find("Delete 1 "), std::string::npos);
    // The page shows that it is waiting as soon as the click returns, before any message is
    // pumped, and greys Refresh so that no second request can overlap.
    EXPECT_EQ(ListViewCell(list, 0, 0), "Waiting for server response...");
    EXPECT_FALSE(page.Enabled(IDC_SCHEDULED_REFRESH));
    // Both conditions are needed: the waiting text must be gone and the new list must have
    // arrived.
    ASSERT_TRUE(PumpUntil([&] { return Answered(page) && Rows(list) == 2; }));
    EXPECT_EQ(Requested("reqdeletescheduled00:"), 1u);
    // Compared with the count taken before, so exactly one new list request followed the delete.
    EXPECT_EQ(Requested("reqgetscheduled00: 0,"), lists + 1);
    EXPECT_EQ(ListViewCell(list, 0, 0), "+4790000001, +4790000002");
    EXPECT_EQ(ListViewCell(list, 1, 0), "+4790000004");

    // Nothing selected: every listed row.
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), [] {
      // Index -1 applies the change to every row, and a zero state under the selected mask clears
      // the selection. The item is static because its address is used after this lambda has
      // returned.
      static LVITEMA none{};
      none.stateMask = LVIS_SELECTED;
      return reinterpret_cast<LPARAM>(&none);
    }());
    driver_.AnswerNextBox(IDYES);
    page.Click(IDC_SCHEDULED_DELETE);
    ASSERT_TRUE(PumpUntil([&] { return Answered(page) && Rows(list) == 1; }));
    // One request per message: the first delete and now two more make 3.
    EXPECT_EQ(Requested("reqdeletescheduled00:"), 3u);
    EXPECT_EQ(ListViewCell(list, 0, 0), "No messages");
    EXPECT_FALSE(page.Enabled(IDC_SCHEDULED_DELETE));
    EXPECT_TRUE(page.Enabled(IDC_SCHEDULED_REFRESH));
  });
  EXPECT_EQ(Read("b").status, MSGSTATUS_SERVER_DELETED);
}

// Where no list can be asked for, the page says so and stays ready for another try.
TEST_F(ScheduledPageTest, WithoutAListThePageSaysWhyAndRefreshStaysOn) {
  StartSchedulingCore();
  // The cases run in this order on one fixture and what a case changes carries over, so the second
  // has to switch the connection on again.
  struct Case {
    const char* name;
    std::function<void()> before;
    bool withCore;
    const char* row;
  };
  const Case cases[] = {
      {"offline", [&] { online_ = false; }, true, "No Internet connection"},
      {"capability cleared",
       [&] {
         online_ = true;
         KrSettings::SetServerCapability(0);
       },
       true, "Not updated"},
      {"engine not initialised", [] {}, false, "Not updated"},
  };
  for (const Case& c : cases) {
    c.before();
    // The sheet shows the page while the account offers scheduling.
    const DWORD capability = KrSettings::GetServerCapability();
    // The tab exists only while the capability is set, so it is set to open the sheet and put back
    // inside the handler. The click on Refresh then meets the state the case asked for.
    KrSettings::SetServerCapability(CServerSideScheduling::kSchedulingCapability);
    COptionsWnd options(nullptr);
    if (c.withCore) options.SetCoreSource([this] { return core_.get(); });
    driver_.OnDialogTitled("Options", [&](UiWindow& sheet) {
      KrSettings::SetServerCapability(capability);
      ToSchedulingPage(options);
      UiWindow page(options.Sheet().GetActivePage()->m_hWnd);
      page.Click(IDC_SCHEDULED_REFRESH);
      // Checked without pumping: the reason must be on the page by the time the click returns.
      EXPECT_EQ(ListViewCell(page.Control(IDC_SCHEDULED_LIST), 0, 0), c.row) << c.name;
      EXPECT_TRUE(page.Enabled(IDC_SCHEDULED_REFRESH)) << c.name;
      EXPECT_FALSE(page.Enabled(IDC_SCHEDULED_DELETE)) << c.name;
      sheet.Click(IDCANCEL);
    });
    options.DoModal(nullptr, kOptionsSheetMode, nullptr);
  }
  // None of the three cases may have sent a list request.
  EXPECT_EQ(Requested("reqgetscheduled00: 0,"), 0u);
}

// The rows an answer gives: hidden sent entries, an entry without recipients, local times.
TEST_F(ScheduledPageTest, AnAnswersEntriesBecomeRows) {
  KrSettings::SetServerCapability(CServerSideScheduling::kSchedulingCapability);
  const char* tz = std::getenv("TZ");
  // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string oldTz = tz != nullptr ? tz : "";
  // POSIX counts the offset westward, so the minus sign puts the zone ahead of UTC.
  setenv("TZ", "XXX-2", 1);  // two hours ahead of UTC, no summer time
  tzset();
  using clientcore::KRSCHEDULED_ENTRY;
  using clientcore::KRSCHEDULED_ITEM;
  // Writable arrays, because the records hold pointers to plain char, which a string literal
  // doesn't convert to. They stay alive for the whole test.
  char f1[] = "Fdelivered", f2[] = "Fexpired", p[] = "Pscheduled", n1[] = "4791", n2[] = "+4792";
  char c1[] = "Delivered", c2[] = "Expired", c3[] = "Scheduled", empty[] = "";
  char when[] = "200806011530", sentText[] = "Gone", heldText[] = "Held", lone[] = "Nobody";
  // Both states here start with F, so the entry counts as finished and gives no row. The mixed
  // entry below has one that starts with P and is shown with both of its recipients.
  KRSCHEDULED_ITEM allFinal[] = {{n1, f1, c1}, {n2, f2, c2}};
  KRSCHEDULED_ITEM mixed[] = {{n1, f1, c1}, {n2, p, c3}};
  KRSCHEDULED_ENTRY entries[3] = {};
  entries[0].EntryText9 = sentText;
  entries[0].ItemCount = 2;
  entries[0].Items = allFinal;
  entries[1].EntryText9 = heldText;
  entries[1].ItemCount = 2;
  entries[1].Items = mixed;
  // Its item count and pointer stay zero from the initialisation. It must still give a row, with
  // an empty first cell.
  entries[2].EntryText9 = lone;
  for (KRSCHEDULED_ENTRY& e : entries) {
    e.EntryText4 = when;
    e.EntryText5 = e.EntryText11 = e.EntryText10 = empty;
    e.MsgIdHigh = 0;
    e.MsgIdLow = 7;
  }
  clientcore::KRSCHEDULED_LIST_RESULT result{};
  result.RecordSize = sizeof result;
  result.EntryCount = 3;
  result.Entries = entries;
  CScheduledMsgList list;
  list.Assign(result);

  COptionsWnd options(nullptr);
  driver_.OnDialogTitled("Options", [&](UiWindow& sheet) {
    ToSchedulingPage(options);
    // The cast relies on ToSchedulingPage having stopped at the page with the scheduled list. The
    // rows are then set directly, with no core or server involved.
    auto* page = static_cast<CProp_ScheduledMsg*>(options.Sheet().GetActivePage());
    page->ShowScheduledList(list);
    const HWND rows = GetDlgItem(page->m_hWnd, IDC_SCHEDULED_LIST);
    // Three entries less the finished one.
    ASSERT_EQ(Rows(rows), 2);
    EXPECT_EQ(ListViewCell(rows, 0, 0), "+4791, +4792");
    EXPECT_EQ(ListViewCell(rows, 0, 1), "Held");
    // The entry's 15:30 is UTC and is shown two hours later in the zone set above.
    EXPECT_EQ(ListViewCell(rows, 0, 2), "2008-06-01 17:30");
    EXPECT_EQ(ListViewCell(rows, 0, 3), "Delivered, Scheduled");
    EXPECT_EQ(ListViewCell(rows, 1, 0), "");
    EXPECT_EQ(ListViewCell(rows, 1, 1), "Nobody");
    sheet.Click(IDCANCEL);
  });
  options.DoModal(nullptr, kOptionsSheetMode, nullptr);
  // The zone belongs to the whole process, so it is put back for the tests that follow. An empty
  // old value is treated as not set, and tzset makes the change take effect.
  if (oldTz.empty())
    unsetenv("TZ");
  else
    setenv("TZ", oldTz.c_str(), 1);
  tzset();
}

}  // namespace
