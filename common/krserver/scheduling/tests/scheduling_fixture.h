// Scheduling against the real client core and msgserver: messages scheduled a few minutes ahead,
// the user's change and delete as the engine's callers make them, the scheduler thread, and
// every request the engine queued with the client core and on which thread, from its trace.
#pragma once

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "common/krserver/core/tests/core_fixture.h"
#include "common/krserver/scheduling/CServerScheduler.h"
#include "common/krserver/scheduling/CServerSideScheduling.h"
#include "common/krserver/scheduling/KrExportCalls.h"
#include "platform/base/clock.h"

namespace schedtest {

struct ExportCall {
  std::string name;
  DWORD thread;
};

class SchedulingTest : public coretest::CoreTest {
 protected:
  // The scheduler's passes are driven by the pinned clock. Elsewhere the real clock runs: the
  // client core's retries after a failed connection wait on the process clock.
  virtual bool PinClock() const { return false; }

  void SetUp() override {
    if (PinClock()) {
      using namespace std::chrono;
      const auto now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
      clock_.emplace(platform::kUnixEpochFileTimeTicks + now * 10);
    }
    CoreTest::SetUp();
  }
  void TearDown() override {
    scheduler_.reset();
    CoreTest::TearDown();
    clock_.reset();
  }

  // Starts the core with the account's scheduling on offer, as an earlier capability reply left
  // it, so the start asks only for the account's status; that is answered before a test goes on
  // (a connection fault planned meanwhile could hit it).
  void StartSchedulingCore() {
    KrSettings::SetDefaultAccount("ACC1");
    KrSettings::SetAccountID("ACC1");
    KrSettings::SetServerCapability(CServerSideScheduling::kSchedulingCapability);
    StartCore();
    ASSERT_TRUE(WaitForTrace("Wrote the following account data"));
  }
  CServerSideScheduling& Scheduling() { return core_->GetScheduling(); }

  // The process clock plus `seconds`.
  FILETIME InSeconds(int seconds) {
    const int64_t ticks = platform::GetClock().NowFileTimeTicks() + seconds * 10000000LL;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  }
  // A PENDING SMS due `seconds` after the pinned clock.
  void AddScheduled(const std::string& entryId, int seconds = 150,
                    const std::string& text = "Scheduled-text") {
    CKrMessage m;
    m.SetEntryId(entryId);
    m.SetText(text);
    m.SetSenderMsisdn("+4790000000");
    m.SetMessageType(CKrMessage::kMessageTypeSms);
    m.AddRecipient(new CMsgRecipient("Ann", "+4790000001", "+4790000001", 0, "", ""), 0);
    m.SetSendDate(InSeconds(seconds));
    m.SetStatus(MSGSTATUS_PENDING, 1);
    ASSERT_EQ(cache_->AddMessage(m.GetXmlText(), TRUE), S_OK);
  }
  // Handed to the server by the core's run and scheduled there.
  void Schedule(const std::string& entryId, int seconds = 150) {
    AddScheduled(entryId, seconds);
    Kick();
    ASSERT_TRUE(WaitForStatus(entryId, MSGSTATUS_SERVER_SCHEDULED)) << Read(entryId).status;
  }
  // The user changed the text and the message came back to the engine (13).
  void Change(const std::string& entryId, const std::string& text) {
    CMsgCacheLock lock(*cache_);
    CKrMessage* m = nullptr;
    ASSERT_EQ(cache_->FindMessage(entryId, EID_SELF, &m), S_OK);
    m->SetText(text);
    m->SetStatus(MSGSTATUS_CLIENT_CHANGED, 0);
    cache_->CommitChanges(TRUE);
  }
  // The user deletes the message from the list of scheduled messages.
  int UserDelete(const std::string& entryId) {
    const coretest::Snapshot s = Read(entryId);
    return Scheduling().DeleteMessage(s.low, s.high, nullptr, true);
  }
  int RetryCount(const std::string& entryId) {
    CMsgCacheLock lock(*cache_);
    CKrMessage* m = nullptr;
    return cache_->FindMessage(entryId, EID_SELF, &m) == S_OK ? m->GetRetryCount() : -1;
  }

  // msgserver's line for the message with this server identifier; "" when it holds none.
  std::string ServerLine(int id) {
    const std::string state = State();
    const std::string key = "message " + std::to_string(id) + " ";
    const size_t at = state.find(key);
    if (at == std::string::npos) return std::string();
    return state.substr(at, state.find('\n', at) - at);
  }

  // The requests made so far, all or those of one export, as the engine traced them.
  std::vector<ExportCall> Calls(const std::string& name = "") {
    std::lock_guard<std::mutex> guard(traceLock_);
    return CallsTraced(name);
  }
  // The same with the trace's lock held. A line reads "hh:mm:ss:mmm|thread|method|text".
  std::vector<ExportCall> CallsTraced(const std::string& name) const {
    const std::string prefix = KrExportCalls::kTracePrefix;
    std::vector<ExportCall> out;
    for (const std::string& line : trace_) {
      const size_t at = line.find(prefix);
      const size_t bar = line.find('|');
      if (at == std::string::npos || bar == std::string::npos) continue;
      const std::string exportName = line.substr(at + prefix.size());
      if (!name.empty() && exportName != name) continue;
      out.push_back({exportName, static_cast<DWORD>(std::strtoul(&line[bar + 1], nullptr, 10))});
    }
    return out;
  }
  size_t CallsOn(const std::string& name, DWORD thread) {
    size_t count = 0;
    for (const ExportCall& call : Calls(name)) count += call.thread == thread ? 1 : 0;
    return count;
  }

  // Waits until every list request made so far was answered. The core's runs ask for the states
  // of the scheduled messages; a test waits for those replies before it makes one of them final,
  // so that no reply asked for earlier lands on it afterwards (each such reply starts a run).
  bool WaitForListReplies() {
    std::unique_lock<std::mutex> guard(traceLock_);
    return traceCv_.wait_for(guard, coretest::kGiveUp, [&] {
      const auto done = std::count_if(trace_.begin(), trace_.end(), [](const std::string& line) {
        return line.find("Done with list reply") != std::string::npos;
      });
      return static_cast<size_t>(done) == CallsTraced("KrGetScheduled").size();
    });
  }

  void StartScheduler() {
    scheduler_ = std::make_unique<CServerScheduler>(*cache_, *core_);
    ASSERT_EQ(scheduler_->Create(), S_OK);
  }
  // Moves the pinned clock on by one interval and waits for the pass it brings.
  bool NextPass(uint64_t ms = CServerScheduler::kDefaultIntervalMs) {
    const unsigned passes = scheduler_->GetPassCount();
    (*clock_)->AdvanceMs(ms);
    return scheduler_->WaitForPasses(passes + 1, 60000);
  }

  platform::ManualClock& Clock() { return **clock_; }

  std::optional<platform::ScopedManualClock> clock_;
  std::unique_ptr<CServerScheduler> scheduler_;
};

class PinnedSchedulingTest : public SchedulingTest {
 protected:
  bool PinClock() const override { return true; }
};

}  // namespace schedtest
