// The scheduled-messages page's side: its list and error replies reach its own window and are
// fetched on its thread into a CScheduledMsgList, which keeps its copy once the client core's
// result is given back. Also the hands-off removal of a scheduled message.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "clientcore/KrClientCoreApi.h"
#include "common/krserver/base/CThreadWindow.h"
#include "common/krserver/scheduling/CScheduledMsgList.h"
#include "common/krserver/scheduling/tests/scheduling_fixture.h"

namespace schedtest {
namespace {

// Stands in for the page: a window on a thread of its own that fetches each reply it is sent.
class PageWindow : public CThreadWindow {
 public:
  explicit PageWindow(CServerSideScheduling& scheduling) : m_scheduling(scheduling) {
    m_windowName = "SchedulingPageStandIn";
    m_className = "SchedulingPageStandIn";
  }
  ~PageWindow() override { Stop(); }

  // Waits for the next reply and hands over its copy.
  bool WaitForReply(CScheduledMsgList& list, WPARAM& type) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_cv.wait_for(guard, coretest::kGiveUp, [&] { return m_ready; })) return false;
    m_ready = false;
    list = m_list;
    type = m_type;
    return true;
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != CMgmtCore::kCoreMessage)
      return CThreadWindow::WindowProc(message, wParam, lParam);
    const std::string id = reinterpret_cast<const char*>(lParam);
    CScheduledMsgList list;
    if (wParam == clientcore::KrStatusGetScheduledInfoId) {
      m_scheduling.GetMessageResult(id, list);
    } else if (wParam == clientcore::KrStatusErrorId) {
      m_scheduling.GetErrorResult(id, list);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_list = list;
    m_type = wParam;
    m_ready = true;
    m_cv.notify_all();
    return 0;
  }

 private:
  CServerSideScheduling& m_scheduling;
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_ready = false;
  CScheduledMsgList m_list;
  WPARAM m_type = 0;
};

class ScheduledListPageTest : public SchedulingTest {
 protected:
  // Asks for every scheduled message with the page's window and waits for its reply.
  void AskAndWait(CScheduledMsgList& list, WPARAM& type) {
    ASSERT_EQ(Scheduling().RequestScheduledMessages(0, 0, page_->GetSafeHwnd()), 1);
    ASSERT_TRUE(page_->WaitForReply(list, type));
  }
  void StartPage() {
    page_ = std::make_unique<PageWindow>(Scheduling());
    ASSERT_EQ(page_->Start(), S_OK);
  }
  void TearDown() override {
    page_.reset();
    SchedulingTest::TearDown();
  }
  std::unique_ptr<PageWindow> page_;
};

TEST_F(ScheduledListPageTest, RepliesAreCopiedWholeOnThePagesThread) {
  StartSchedulingCore();
  StartPage();
  Schedule("m");
  const coretest::Snapshot s = Read("m");

  // A list: the copy outlives the result the client core allocated (given back by now).
  CScheduledMsgList list;
  WPARAM type = 0;
  AskAndWait(list, type);
  EXPECT_EQ(type, static_cast<WPARAM>(clientcore::KrStatusGetScheduledInfoId));
  EXPECT_FALSE(list.IsError());
  ASSERT_EQ(list.GetEntryCount(), 1u);
  const CScheduledMsgList::Entry& entry = list.GetEntries()[0];
  EXPECT_EQ(entry.msgIdLow, s.low);
  EXPECT_EQ(entry.msgIdHigh, s.high);
  EXPECT_EQ(entry.entryText9, "Scheduled-text");
  ASSERT_EQ(entry.recipients.size(), 1u);
  EXPECT_EQ(entry.recipients[0].msisdn, "+4790000001");
  EXPECT_EQ(entry.recipients[0].statusLabel, "Pscheduled");

  // A list with its error flag and a description longer than the first buffers: read whole.
  const std::string longText(1100, 'x');
  Control("next getscheduled error DENIED " + longText);
  AskAndWait(list, type);
  EXPECT_TRUE(list.IsError());
  EXPECT_EQ(list.GetEntryCount(), 0u);
  EXPECT_EQ(list.GetErrorLabel(), "DENIED");
  EXPECT_EQ(list.GetErrorDescription(), longText);
  EXPECT_EQ(list.GetErrorMessage(), "An error occurred while sending the message");

  // An error reply: only it knows "Unsupported operation".
  Control("next getscheduled noop");
  AskAndWait(list, type);
  EXPECT_EQ(type, static_cast<WPARAM>(clientcore::KrStatusErrorId));
  EXPECT_TRUE(list.IsError());
  EXPECT_EQ(list.GetEntryCount(), 0u);
  EXPECT_EQ(list.GetErrorMessage(), "Unsupported operation");
  // The page's requests changed nothing in the cache.
  EXPECT_EQ(Read("m").status, MSGSTATUS_SERVER_SCHEDULED);
}

// The error table: the two connection labels wait for the server, "Unsupported operation" only
// in error replies, anything else is the general text.
TEST(ScheduledErrorTableTest, LabelsGiveTheirTexts) {
  struct Row {
    const char* label;
    bool errorReply;
    const char* text;
  };
  const Row rows[] = {
      {"Server not found", false, "Awaiting server connection..."},
      {"Server not avail", true, "Awaiting server connection..."},
      {"Parse Error", false, "An error occurred while sending the message"},
      {"Unsupported operation", true, "Unsupported operation"},
      {"Unsupported operation", false, "An error occurred while sending the message"},
      {"server not found", false, "An error occurred while sending the message"},
      {"", false, "An error occurred while sending the message"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CServerSideScheduling::GetErrorText(row.label, row.errorReply), row.text)
        << "[" << row.label << "] " << row.errorReply;
}

// A removal the user did not ask for still deletes the server's copy, and the message ends out
// of the engine's hands (101) rather than deleted.
TEST_F(SchedulingTest, HandsOffRemovalEndsHandsOff) {
  StartSchedulingCore();
  Schedule("m");
  const int id = Read("m").low;
  ASSERT_EQ(cache_->RemoveMessageFromCache("m", EID_SELF | EID_HANDS_OFF, nullptr, TRUE, TRUE),
            S_OK);
  // Marked for the delete, which the core thread may already have taken up (12).
  const int marked = Read("m").status;
  EXPECT_TRUE(marked == MSGSTATUS_SERVER_RETRY_DELETE || marked == MSGSTATUS_SERVER_AWAITDELSTATUS)
      << marked;
  Kick();
  ASSERT_TRUE(WaitForStatus("m", MSGSTATUS_HANDS_OFF));
  EXPECT_FALSE(Read("m").pending);
  EXPECT_EQ(ServerLine(id), "");
}

}  // namespace
}  // namespace schedtest
