// The scheduler thread against the real core and msgserver, its passes driven by the pinned
// clock: it only finds work for the core thread, follows due scheduled messages with status
// requests until it gives up, and ends after the pass it is in.
#include <gtest/gtest.h>

#include <thread>

#include "common/krserver/scheduling/tests/scheduling_fixture.h"

namespace schedtest {
namespace {

// A scheduled message whose time has passed is asked for at the first online pass and every
// third one after it, ten times, and given up (9) at the thirty-first, once. An offline pass and
// message 1124 to the scheduler's window change nothing.
TEST_F(PinnedSchedulingTest, DueMessageIsFollowedThenGivenUpOnce) {
  StartSchedulingCore();
  Schedule("m", 300);
  StartScheduler();
  const DWORD sched = scheduler_->GetWorkerThreadId();
  ASSERT_NE(sched, 0u);
  EXPECT_EQ(SendMessageA(scheduler_->GetSafeHwnd(), WM_INTERNAL_COM, 0, 0), 0);

  // The first pass, offline: nothing is asked or counted.
  online_ = false;
  ASSERT_TRUE(NextPass(400000));
  EXPECT_TRUE(Traced("User's connection to the net is down, bailing out."));
  EXPECT_EQ(CallsOn("KrGetScheduled", sched), 0u);
  EXPECT_EQ(RetryCount("m"), 0);
  online_ = true;

  std::vector<int> asked;  // the online passes (1, 2, ...) that asked for the message's state
  for (int pass = 1; pass <= 34; ++pass) {
    // The state asked for at a pass is in before the next: a reply that came only after the
    // give-up would find the message final and delete the server's copy (10).
    ASSERT_TRUE(WaitForListReplies()) << pass;
    const size_t before = CallsOn("KrGetScheduled", sched);
    ASSERT_TRUE(NextPass()) << pass;
    if (CallsOn("KrGetScheduled", sched) > before) asked.push_back(pass);
    const int status = Read("m").status;
    EXPECT_EQ(status, pass < 31 ? MSGSTATUS_SERVER_SCHEDULED : MSGSTATUS_SERVER_SEND_ERROR)
        << "pass " << pass;
  }
  EXPECT_EQ(asked, (std::vector<int>{1, 4, 7, 10, 13, 16, 19, 22, 25, 28}));
  EXPECT_EQ(TraceCount("Too many retries, stopping now."), 1u);
  EXPECT_FALSE(Read("m").pending);
  // The scheduler itself made no request that changes a message.
  for (const ExportCall& call : Calls())
    if (call.thread == sched) EXPECT_EQ(call.name, "KrGetScheduled");
}

// A scheduled SMS that was already due when the core's run took it is sent by the engine itself
// (5): the scheduler's passes never follow it as a server copy, however many there are.
TEST_F(PinnedSchedulingTest, AnSmsTheEngineSentItselfIsNotFollowedAsAServerCopy) {
  StartSchedulingCore();
  AddScheduled("own", 5);
  Clock().AdvanceMs(10000);
  Kick();
  // Sent by the engine (5); the recipient's state may have come in already and made it sent.
  ASSERT_TRUE(WaitUntil([&] {
    const int status = Read("own").status;
    return status == MSGSTATUS_AWAITRECIPSTAT || status == MSGSTATUS_SENT;
  }));
  EXPECT_EQ(RequestLines("reqsend00:").size(), 1u);
  StartScheduler();
  const DWORD sched = scheduler_->GetWorkerThreadId();
  for (int pass = 1; pass <= 31; ++pass) ASSERT_TRUE(NextPass()) << pass;
  EXPECT_EQ(CallsOn("KrGetScheduled", sched), 0u);
  EXPECT_EQ(RetryCount("own"), 0);
  EXPECT_NE(Read("own").status, MSGSTATUS_SERVER_SEND_ERROR);
  EXPECT_FALSE(Traced("Too many retries, stopping now."));
}

// Three due SMS and a due MMS that nobody asked the core to send: the scheduler's pass finds
// them and asks the core for a run, which sends each once; the next pass sends nothing.
TEST_F(PinnedSchedulingTest, DueMessagesAreSentOnceByTheCoreThread) {
  StartSchedulingCore();
  Add("S1");
  Add("S2");
  Add("S3");
  ASSERT_EQ(cache_->AddMessage(Envelope("M1", {"+4790000002"}, CKrMessage::kMessageTypeMms, 0,
                                        "<mm7><Number>+4790000002</Number></mm7>"),
                               TRUE),
            S_OK);
  StartScheduler();
  ASSERT_TRUE(NextPass(10));
  // Each has its server identifier once its send was answered.
  ASSERT_TRUE(WaitUntil([&] {
    return Read("S1").low != 0 && Read("S2").low != 0 && Read("S3").low != 0 && Read("M1").low != 0;
  }));
  ASSERT_TRUE(NextPass());
  const DWORD core = core_->GetWorkerThreadId();
  EXPECT_EQ(CallsOn("KrSendMessage", core), 3u);
  EXPECT_EQ(CallsOn("KrSendMMSMessage", core), 1u);
  EXPECT_EQ(Calls("KrSendMessage").size() + Calls("KrSendMMSMessage").size(), 4u);
  EXPECT_EQ(RequestLines("reqsend00:").size(), 3u);
  EXPECT_EQ(RequestLines("reqsendmm00:").size(), 1u);
}

// Stop while a pass waits for the cache: it returns once that pass has ended, with the thread
// gone.
TEST_F(PinnedSchedulingTest, StopDuringAPassEndsAfterThePass) {
  StartSchedulingCore();
  StartScheduler();
  std::thread stopper;
  {
    CMsgCacheLock lock(*cache_);
    Clock().AdvanceMs(10);
    ASSERT_TRUE(WaitForTrace("Pass 1 begins"));
    stopper = std::thread([this] { EXPECT_TRUE(scheduler_->Stop()); });
    ASSERT_TRUE(WaitForTrace("Waiting for the scheduler thread to end"));
    EXPECT_EQ(scheduler_->GetPassCount(), 0u);
  }
  stopper.join();
  EXPECT_EQ(scheduler_->GetPassCount(), 1u);
  EXPECT_FALSE(scheduler_->IsStarted());
  EXPECT_EQ(scheduler_->GetWorkerThreadId(), 0u);
  EXPECT_EQ(scheduler_->GetSafeHwnd(), nullptr);
}

}  // namespace
}  // namespace schedtest
