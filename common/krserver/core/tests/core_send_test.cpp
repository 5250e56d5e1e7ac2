// Sending through the core thread to msgserver and following the replies to final statuses.
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "clientcore/KrClientCoreApi.h"
#include "common/krserver/core/tests/core_fixture.h"
#include "platform/sync/manual_clock.h"
#include "platform/window/message.h"

namespace coretest {
namespace {

// Keeps the client core's replies of the chosen kinds from the core window, as if it never got
// to them: a WH_GETMESSAGE hook on the core thread turns each into WM_NULL as it leaves the
// queue, so the reply stays unfetched. The core's own end mark always passes. One at a time.
class UntakenReplies {
 public:
  UntakenReplies(const CMgmtCore& core, std::function<bool(WPARAM type)> which) {
    {
      std::lock_guard<std::mutex> hold(Lock());
      Which() = std::move(which);
      Count() = 0;
    }
    hook_ = SetWindowsHookExA(WH_GETMESSAGE, &Filter, nullptr, core.GetWorkerThreadId());
    EXPECT_NE(hook_, nullptr);
  }
  UntakenReplies(const UntakenReplies&) = delete;
  UntakenReplies& operator=(const UntakenReplies&) = delete;
  ~UntakenReplies() {
    UnhookWindowsHookEx(hook_);
    std::lock_guard<std::mutex> hold(Lock());
    Which() = nullptr;
  }

  // Waits until this many replies were kept from the window.
  static bool WaitForKept(int count) {
    std::unique_lock<std::mutex> hold(Lock());
    return Changed().wait_for(hold, kGiveUp, [count] { return Count() >= count; });
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::function<bool(WPARAM)>& Which() {
    static std::function<bool(WPARAM)> which;
    return which;
  }
  static LRESULT Filter(int code, WPARAM remove, LPARAM lParam) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && (remove & PM_REMOVE) != 0 && msg->message == CMgmtCore::kCoreMessage &&
        !(msg->wParam == clientcore::KrShutdownId && msg->lParam == CMgmtCore::kEndMark)) {
      std::lock_guard<std::mutex> hold(Lock());
      if (Which() && Which()(msg->wParam)) {
        msg->message = WM_NULL;
        ++Count();
        Changed().notify_all();
      }
    }
    return CallNextHookEx(nullptr, code, remove, lParam);
  }
  static int& Count() {
    static int count = 0;
    return count;
  }
  static std::condition_variable& Changed() {
    static std::condition_variable changed;
    return changed;
  }

  HHOOK hook_ = nullptr;
};

TEST_F(CoreTest, SmsToThreeRecipientsIsSentOnceAndFollowedToFinalStatuses) {
  StartCore();
  Add("E1", {"+4790000001", "+4790000002", "+4790000003"});
  Kick();
  ASSERT_TRUE(WaitUntil([&] {
    return Read("E1").status == MSGSTATUS_AWAITRECIPSTAT || Read("E1").status == MSGSTATUS_SENT;
  }));
  ASSERT_TRUE(WaitUntil([&] { return Read("E1").labels == "Fdelivered,Fdelivered,Fdelivered"; }))
      << Read("E1").labels;
  const Snapshot s = Read("E1");
  EXPECT_EQ(s.status, MSGSTATUS_SENT);
  EXPECT_NE(s.low, 0);
  EXPECT_EQ(RequestLines("reqsend00:").size(), 1u);
  EXPECT_EQ(CountOf(State(), "kind sms"), 1u) << State();
  EXPECT_TRUE(BoxesSoFar().empty());
  // The status requests follow the open message and stop once none is left.
  ASSERT_TRUE(WaitForTrace("KrUpdateMsgId to turn off subscription"));
  const auto statusLines = RequestLines("reqstatus00:");
  ASSERT_FALSE(statusLines.empty());
  EXPECT_NE(statusLines.back().find("," + std::to_string(s.low)), std::string::npos)
      << statusLines.back();
}

TEST_F(CoreTest, AcceptedSmsCarriesTheRequestIdentifierAndResultCode) {
  StartCore();
  // The send's reply is kept from the core window, so the accepted state stays to be read.
  UntakenReplies untaken(*core_,
                         [](WPARAM type) { return type == clientcore::KrStatusSendMessageInfoId; });
  Add("E1");
  {
    // Held lock: the run cannot start before the test has looked.
    CMsgCacheLock lock(*cache_);
    Kick();
  }
  // Accepted: the client core took the request (the claim alone sets the status too).
  ASSERT_TRUE(WaitUntil([&] {
    const Snapshot e = Read("E1");
    return e.status >= MSGSTATUS_AWAITMSGID && e.code == 3;
  }));
  // The add-in is told once the request is made, not only when its reply comes.
  EXPECT_TRUE(WaitForTraceAfter("Calling KrSendMessage", "CMsgCache::NotifyClient|PostMessage"));
  const Snapshot s = Read("E1");
  EXPECT_EQ(s.guid.size(), 36u);
  EXPECT_EQ(s.code, 3);
  EXPECT_TRUE(s.pending);
  EXPECT_FALSE(s.queued);
}

// What the server does to the first send, and what the engine makes of it.
struct FaultRow {
  const char* script;
  int status;        // after the failed send
  bool requeued;     // on the queued list again
  const char* text;  // result text ("" for the text-table text)
  bool box;
};

void PrintTo(const FaultRow& row, std::ostream* out) {
  *out << row.script;
}

class SendFaultTest : public CoreTest, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(SendFaultTest, FailedSendEndsAsTheLabelSays) {
  const FaultRow& row = GetParam();
  StartCore();
  // The start's own requests are answered first, so the fault meets the send.
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  Control(row.script);
  Add("E1");
  Kick();
  ASSERT_TRUE(WaitUntil([&] {
    const Snapshot s = Read("E1");
    return s.code == 1 && s.status == row.status;
  })) << row.script;
  Snapshot s = Read("E1");
  EXPECT_EQ(s.queued, row.requeued);
  const std::string text = *row.text != '\0' ? row.text : "Error. Please resend the message";
  EXPECT_EQ(s.resultText, text);
  // The box is handed to the GUI thread after the commit the wait above saw, so wait for it.
  const auto boxes = row.box ? boxes_.WaitForText(text) : BoxesSoFar();
  if (row.box) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].thread, gui_.GetWorkerThreadId());
  } else {
    EXPECT_TRUE(boxes.empty());
  }
  if (row.requeued) {
    // The next run sends it again; the server ends with one copy.
    Kick();
    ASSERT_TRUE(WaitForStatus("E1", MSGSTATUS_SENT));
  }
  EXPECT_LE(CountOf(State(), "kind sms"), 1u) << State();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendFaultTest,
    ::testing::Values(FaultRow{"next send http 503", MSGSTATUS_PENDING, true, "", false},
                      FaultRow{"next 5 any tlsrefused", MSGSTATUS_PENDING, true, "", false},
                      FaultRow{"next send http 500", MSGSTATUS_ERROR, false, "", true},
                      FaultRow{"next send garbage", MSGSTATUS_ERROR, false, "", true},
                      FaultRow{"next send badstatus", MSGSTATUS_ERROR, false, "", true},
                      FaultRow{"next send noop", MSGSTATUS_ERROR, false, "", true},
                      FaultRow{"next send error REFUSED Not today", MSGSTATUS_ERROR, false,
                               "Not today", true}));

// The server holds the whole request but answers after the client's time-out: it may have sent
// the SMS, so the engine sends it neither again nor later, and the user reads why, without a box.
TEST_F(CoreTest, ASendAnsweredAfterTheTimeOutEndsAsMayHaveBeenSent) {
  SetDword(std::string(kRoot) + "\\Core", "TransferTimeout", 500);
  StartCore();
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  Control("next send delay 600000");
  Add("E1");
  Kick();
  ASSERT_TRUE(WaitUntil([&] { return Read("E1").code == 1; }));
  const Snapshot s = Read("E1");
  EXPECT_EQ(s.status, MSGSTATUS_ERROR);
  EXPECT_FALSE(s.queued);
  EXPECT_EQ(s.resultText, MaybeSentText());
  {
    CMsgCacheLock lock(*cache_);
    CKrMessage* m = nullptr;
    ASSERT_EQ(cache_->FindMessage("E1", EID_SELF, &m), S_OK);
    EXPECT_EQ(m->GetErrorText(), MaybeSentText());
  }
  // A later run sends the next message and leaves this one alone.
  Add("E2");
  Kick();
  ASSERT_TRUE(WaitForStatus("E2", MSGSTATUS_SENT));
  EXPECT_TRUE(BoxesSoFar().empty());
  EXPECT_EQ(RequestLines("reqsend00:").size(), 2u);
  EXPECT_EQ(Read("E1").status, MSGSTATUS_ERROR);
}

TEST_F(CoreTest, ServerErrorShowsNoBoxForAMessageOfModeOne) {
  StartCore();
  Control("next send error REFUSED Not today");
  Add("E1", {"+4790000001"}, CKrMessage::kMessageTypeSms, 1);
  Kick();
  ASSERT_TRUE(WaitForStatus("E1", MSGSTATUS_ERROR));
  EXPECT_EQ(Read("E1").resultText, "Not today");
  EXPECT_TRUE(BoxesSoFar().empty());
}

TEST_F(CoreTest, ALongErrorTextArrivesWhole) {
  StartCore();
  const std::string longText(3000, 'x');
  Control("next send error REFUSED " + longText);
  Add("E1", {"+4790000001"}, CKrMessage::kMessageTypeSms, 1);
  Kick();
  ASSERT_TRUE(WaitForStatus("E1", MSGSTATUS_ERROR));
  EXPECT_EQ(Read("E1").resultText, longText);
}

TEST_F(CoreTest, BalanceStatusIsAppliedThenShown) {
  StartCore();
  Control("next send status Finsufficientbalance Low");
  Add("E1");
  Kick();
  ASSERT_TRUE(WaitUntil([&] { return Read("E1").labels == "Finsufficientbalance"; }));
  const auto boxes = boxes_.WaitForText("Your balance is too low to send the message");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().thread, gui_.GetWorkerThreadId());
}

TEST_F(CoreTest, ARefusedRequestGivesTheClaimBack) {
  StartCore();
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  // A client core that no longer runs refuses every request; its last word is kept from the
  // window so the core thread goes on.
  UntakenReplies untaken(*core_, [](WPARAM type) { return type == clientcore::KrShutdownId; });
  ASSERT_EQ(KrStartShutdown(), 1);
  Add("E1");
  Kick();
  ASSERT_TRUE(WaitForTrace("Error: Call to KrSendMessage failed"));
  ASSERT_TRUE(WaitUntil([&] { return Read("E1").queued; }));
  const Snapshot s = Read("E1");
  EXPECT_EQ(s.status, MSGSTATUS_PENDING);
  EXPECT_EQ(s.code, 0);
  const std::string file = cache_->GetCacheFolder() + "msg" + std::to_string(s.fileNumber) + ".xml";
  // On disk once the core thread's hold has ended (it may be ending right now).
  ASSERT_TRUE(cache_->FlushFiles());
  EXPECT_EQ(CKrMessage(platform::testing::ReadFile(file)).GetStatus(), MSGSTATUS_PENDING);
  EXPECT_TRUE(RequestLines("reqsend00:").empty());
}

// A reply the core window never takes keeps the client core from giving its last reply (99);
// the core's own end mark ends the core thread all the same, without the shut-down bound.
TEST_F(CoreTest, AReplyNeverTakenDoesNotHoldUpTheEnd) {
  StartCore();
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  UntakenReplies untaken(*core_,
                         [](WPARAM type) { return type == clientcore::KrStatusSendMessageInfoId; });
  Add("E1");
  Kick();
  ASSERT_TRUE(UntakenReplies::WaitForKept(1));
  core_.reset();
  EXPECT_TRUE(Traced("CMgmtCore::OnKrShutdownID"));
  EXPECT_FALSE(Traced("No shutdown reply after"));
}

TEST_F(CoreTest, AStormOfRunRequestsSendsEachMessageOnce) {
  StartCore();
  for (int i = 0; i < 20; ++i) Add("E" + std::to_string(i));
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t)
    posters.emplace_back([&] {
      for (int n = 0; n < 200; ++n) PostMessageA(core_->GetSafeHwnd(), WM_INTERNAL_COM, 0, 0);
    });
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(WaitUntil([&] {
    for (int i = 0; i < 20; ++i) {
      const int status = Read("E" + std::to_string(i)).status;
      if (status != MSGSTATUS_AWAITRECIPSTAT && status != MSGSTATUS_SENT) return false;
    }
    return true;
  }));
  const auto sends = RequestLines("reqsend00:");
  EXPECT_EQ(sends.size(), 20u);
  EXPECT_EQ(CountOf(State(), "kind sms"), 20u);
}

TEST_F(CoreTest, AcceptedMmsWaitsOnThePendingList) {
  StartCore();
  Add("S1");
  ASSERT_EQ(cache_->AddMessage(Envelope("M1", {"+4790000002"}, CKrMessage::kMessageTypeMms, 0,
                                        "<mm7><Number>+4790000002</Number></mm7>"),
                               TRUE),
            S_OK);
  Control("next sendmm delay 2000");
  Kick();
  // Accepted: the client core took the request (the claim alone sets the status too).
  ASSERT_TRUE(WaitUntil([&] {
    const Snapshot m = Read("M1");
    return m.status == MSGSTATUS_SERVER_AWAITMSGID && m.code == 3;
  }));
  const Snapshot mms = Read("M1");
  EXPECT_TRUE(mms.pending);
  EXPECT_FALSE(mms.queued);
  EXPECT_EQ(mms.code, 3);
  ASSERT_TRUE(WaitUntil([&] { return Read("S1").status == MSGSTATUS_SENT; }));
  EXPECT_EQ(RequestLines("reqsendmm00:").size(), 1u);
}

TEST_F(CoreTest, TheClaimIsOnDiskBeforeTheRequestIsMade) {
  StartCore();
  Add("E1");
  const std::string file =
      cache_->GetCacheFolder() + "msg" + std::to_string(Read("E1").fileNumber) + ".xml";
  // The core thread traces the request's data just before it calls the export: the file is
  // read right there, on that thread.
  std::atomic<int> statusOnDisk{-1};
  platform::SetDebugOutputSink([&](const std::string& text) {
    if (text.find("Calling KrSendMessage with the following data") != std::string::npos)
      statusOnDisk = CKrMessage(platform::testing::ReadFile(file)).GetStatus();
  });
  Kick();
  ASSERT_TRUE(WaitUntil([&] { return statusOnDisk.load() != -1; }));
  EXPECT_EQ(statusOnDisk.load(), MSGSTATUS_AWAITMSGID);
  ASSERT_TRUE(WaitForStatus("E1", MSGSTATUS_SENT));
  EXPECT_EQ(RequestLines("reqsend00:").size(), 1u);
}

// A backlog goes out in bounded runs: whenever a request is made, at most eight messages stand
// claimed on disk without an answer (so a kill leaves at most that many "may have been sent"),
// and every message is still sent once.
TEST_F(CoreTest, AtMostEightMessagesAreClaimedAndUnanswered) {
  constexpr int kMessages = 30;
  StartCore();
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  Control("next 100 send delay 20");
  for (int i = 0; i < kMessages; ++i) Add("E" + std::to_string(i));
  const std::string folder = cache_->GetCacheFolder();
  std::atomic<int> most{0};
  std::atomic<int> requests{0};
  // Read on the core thread just before each request: the files of claimed, unanswered
  // messages (in flight, no server id), the one being sent among them.
  platform::SetDebugOutputSink([&](const std::string& text) {
    if (text.find("Calling KrSendMessage with the following data") == std::string::npos) return;
    int claimed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".xml") continue;
      const CKrMessage m(platform::testing::ReadFile(entry.path().string()));
      if (m.GetStatus() == MSGSTATUS_AWAITMSGID && m.GetMsgIdHigh() == 0 && m.GetMsgIdLow() == 0)
        ++claimed;
    }
    ++requests;
    most = std::max(most.load(), claimed);
  });
  Kick();
  ASSERT_TRUE(WaitUntil([&] {
    for (int i = 0; i < kMessages; ++i) {
      const int status = Read("E" + std::to_string(i)).status;
      if (status != MSGSTATUS_AWAITRECIPSTAT && status != MSGSTATUS_SENT) return false;
    }
    return true;
  }));
  platform::SetDebugOutputSink(nullptr);
  EXPECT_EQ(requests.load(), kMessages);
  EXPECT_GE(most.load(), 1);
  EXPECT_LE(most.load(), 8);
  EXPECT_EQ(RequestLines("reqsend00:").size(), static_cast<size_t>(kMessages));
  EXPECT_EQ(CountOf(State(), "kind sms"), static_cast<size_t>(kMessages));
}

TEST_F(PinnedClockTest, OfflineArmsTheRetryTimerAndTheQueueGoesOnceOnline) {
  online_ = false;
  StartCore();
  Add("E1");
  Kick();
  ASSERT_TRUE(WaitForTrace("setting a timer for a new inetcheck in 20 seconds"));
  EXPECT_EQ(Read("E1").status, MSGSTATUS_PENDING);
  // What the send path measured is the state the engine shows (the delivery status).
  EXPECT_FALSE(core_->IsOnline());
  online_ = true;
  Clock().AdvanceMs(20000);
  // Sent once online; a fast server may already have given its final answer.
  ASSERT_TRUE(WaitUntil([&] {
    const int status = Read("E1").status;
    return status == MSGSTATUS_AWAITRECIPSTAT || status == MSGSTATUS_SENT;
  }));
  EXPECT_EQ(RequestLines("reqsend00:").size(), 1u);
  EXPECT_TRUE(core_->IsOnline());
}

TEST_F(CoreTest, TheOnlineStateIsMeasuredAtTheStartAndByEverySendRun) {
  StartCore();
  EXPECT_TRUE(core_->IsOnline());
  online_ = false;
  Add("E1");
  Kick();
  ASSERT_TRUE(WaitForTrace("setting a timer for a new inetcheck in 20 seconds"));
  EXPECT_FALSE(core_->IsOnline());
}

}  // namespace
}  // namespace coretest
