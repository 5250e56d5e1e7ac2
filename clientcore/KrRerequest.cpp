/*
 * Runs a thread that waits for the current poll interval and then queues an account status request
 * for the accounts in its table. Other threads feed it under one lock: SetNewMsgId maintains the
 * table, and SetNewTimeToWait sets the interval and wakes the thread through an event. A timeout
 * sets the wait back to infinite, so every further round needs a new SetNewTimeToWait. The
 * destructor signals shutdown, joins the thread and only then closes the events.
 */
#include "clientcore/KrRerequest.h"

#include <algorithm>

#include "clientcore/KrCoreLog.h"
#include "clientcore/KrRequests.h"
#include "clientcore/KrWireText.h"
#include "platform/base/handles.h"
#include "platform/sync/events.h"
#include "platform/sync/time_counters.h"
#include "platform/sync/waits.h"

namespace clientcore {
namespace {
// As a wait time it never runs out; in wait_time_ it also marks that no poll is scheduled.
constexpr DWORD kInfinite = 0xFFFFFFFFu;
constexpr const char* kMethod = "KrRerequest";

// Joins the halves so that ids compare as one number: high 1 and low 5 give 4294967301. The
// comparison is unsigned.
std::uint64_t Watermark(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}
}  // namespace

KrRerequest::KrRerequest(KrCoreContext& core, QueueFn queue)
    : core_(core), queue_(std::move(queue)) {
  // Manual reset: once set it stays set, so a shutdown signalled before the thread begins to wait
  // is not lost. The other event resets itself, so one signal ends one wait.
  shutdown_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  new_time_event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

KrRerequest::~KrRerequest() {
  Shutdown();
  Wait();
  if (shutdown_event_ != nullptr) CloseHandle(shutdown_event_);
  if (new_time_event_ != nullptr) CloseHandle(new_time_event_);
}

// Must not be called again before Wait has joined the thread, since assigning to a joinable
// std::thread terminates the process.
bool KrRerequest::Start() {
  if (shutdown_event_ == nullptr || new_time_event_ == nullptr) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void KrRerequest::Shutdown() {
  if (shutdown_event_ != nullptr) SetEvent(shutdown_event_);
}

void KrRerequest::Wait() {
  if (thread_.joinable()) thread_.join();
}

// An empty account id clears the whole table and a zero message id removes the one account.
// Otherwise an unknown account is added, mode 1 replaces the entry completely, and any other mode
// can only lower the stored id.
void KrRerequest::SetNewMsgId(DWORD low, LONG high, const std::string& account_id,
                              const std::string& language, const std::string& ip_address,
                              const std::string& application_id, int mode) {
  std::lock_guard<std::mutex> hold(lock_);
  CoreLog(KrLogTarget::Thread, 16, "KrRerequest::SetNewMsgId", "Enter SetNewMsgId: ");
  if (account_id.empty()) {
    accounts_.clear();
    return;
  }
  const DWORD uhigh = static_cast<DWORD>(high);
  auto at = accounts_.find(account_id);
  if (low == 0 && uhigh == 0) {
    if (at != accounts_.end()) accounts_.erase(at);
    return;
  }
  const Account fresh{low, uhigh, language, ip_address, application_id};
  if (at == accounts_.end()) {
    CoreLog(KrLogTarget::Thread, 16, "KrRerequest::SetNewMsgId",
            std::string(mode == 1 ? "Always update account not found: "
                                  : "Normal update not account found: ") +
                account_id);
    accounts_.emplace(account_id, fresh);
  } else if (mode == 1) {
    CoreLog(KrLogTarget::Thread, 16, "KrRerequest::SetNewMsgId",
            "Always update account found: " + std::to_string(low) + ", " + std::to_string(high));
    at->second = fresh;
  } else {
    const std::uint64_t stored = Watermark(at->second.high, at->second.low);
    // The lowest id wins: with 500 stored, 300 replaces it and 700 is ignored. Language, address
    // and application id keep their old values in this mode.
    if (stored == 0 || stored > Watermark(uhigh, low)) {
      at->second.low = low;
      at->second.high = uhigh;
      CoreLog(KrLogTarget::Thread, 16, "KrRerequest::SetNewMsgId",
              "Normal update account found and updateing: " + std::to_string(low) + ", " +
                  std::to_string(high));
    } else {
      CoreLog(KrLogTarget::Thread, 16, "KrRerequest::SetNewMsgId",
              "Normal update account found and not updateing: ");
    }
  }
  CoreLog(KrLogTarget::Thread, 16, "KrRerequest::SetNewMsgId", "Leave SetNewMsgId");
}

int KrRerequest::GetHeadReplyCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return head_reply_count_;
}
void KrRerequest::SetHeadReplyCount(int count) {
  std::lock_guard<std::mutex> hold(lock_);
  head_reply_count_ = count;
}
void KrRerequest::SetBaseWaitTime(int ms) {
  std::lock_guard<std::mutex> hold(lock_);
  base_wait_time_ = std::max<DWORD>(static_cast<DWORD>(ms), kMinPollMs);
}
int KrRerequest::GetBaseWaitTime() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(base_wait_time_);
}

void KrRerequest::SetNewTimeToWait(int ms) {
  // The waiting thread is woken after the lock is given back: woken under it, the thread would
  // at once block on the lock the caller still holds.
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    CoreLog(KrLogTarget::Thread, 16, "KrRerequest::SetNewTimeToWait", "Enter SetNewTimeToWait");
    DWORD t = static_cast<DWORD>(ms);
    // Zero passes through unchanged because it is told apart below; any other value is raised to
    // the minimum.
    if (t != 0) t = std::max(t, kMinPollMs);
    if (t < base_wait_time_) base_wait_time_ = std::max(t, kMinPollMs);
    if (accounts_.empty()) {
      // With no account to ask about, the thread is woken just to begin an endless wait.
      wait_time_ = kInfinite;
      wake = true;
    } else {
      if (wait_time_ == kInfinite) {
        // No poll is scheduled at this point, and a zero does not start one.
        if (t != 0) {
          wait_time_ = t;
          wake = true;
        }
      } else if (t < GetTickCount() - wait_start_) {
        wait_time_ = t;
        wake = true;
      }
      CoreLog(KrLogTarget::Thread, 16, "KrRerequest::SetNewTimeToWait", "Leave SetNewTimeToWait");
    }
  }
  if (wake) SetEvent(new_time_event_);
}

std::map<std::string, KrRerequest::Account> KrRerequest::Accounts() {
  std::lock_guard<std::mutex> hold(lock_);
  return accounts_;
}

DWORD KrRerequest::WaitTime() {
  std::lock_guard<std::mutex> hold(lock_);
  return wait_time_;
}

int KrRerequest::Run() {
  CoreLog(KrLogTarget::Thread, 16, kMethod, "Enter");
  // The shutdown event comes first because the lowest index is reported when both are signalled,
  // so shutdown wins over a new time.
  const HANDLE handles[2] = {shutdown_event_, new_time_event_};
  int errors = 0;
  int exit_code = 0;
  for (;;) {
    DWORD wait_time;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Read under the lock together with wait_time_, so that SetNewTimeToWait measures the
      // elapsed time from the start of this very wait.
      wait_start_ = GetTickCount();
      wait_time = wait_time_;
    }
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, wait_time);
    // Held for the rest of the pass, including the calls to queue_. The queue function must
    // therefore not call back into this object on the same thread, as the mutex is not recursive.
    std::lock_guard<std::mutex> hold(lock_);
    if (result == WAIT_OBJECT_0) {
      CoreLog(KrLogTarget::Thread, 16, kMethod, "Shutdown signaled");
      break;
    }
    if (result == WAIT_OBJECT_0 + 1) {
      CoreLog(KrLogTarget::Thread, 16, kMethod, "New time: " + std::to_string(wait_time_));
      // The loop reads wait_time_ again, and the new wait counts from now.
      continue;
    }
    if (result == WAIT_TIMEOUT) {
      if (accounts_.empty()) {
        CoreLog(KrLogTarget::Thread, 16, kMethod, "Timeout but no accounts to query.");
      } else {
        CoreLog(KrLogTarget::Thread, 16, kMethod, "Timeout Send new status req.");
        for (const auto& [id, a] : accounts_) {
          const std::string guid = NewRequestGuidText();
          // Without a GUID this account is left out of the round, and the others still get their
          // requests.
          if (guid.empty()) continue;
          CoreLog(KrLogTarget::Thread, 16, kMethod, "Queueing for accout: " + id);
          try {
            queue_(std::make_unique<KrRequestAccountStatus>(core_, id, static_cast<LONG>(a.high),
                                                            a.low, a.language, a.ip_address,
                                                            a.application_id, guid));
          } catch (...) {
            // A request that cannot be built (settings missing) is skipped this round.
          }
        }
      }
      // Prevents a repeat at the same interval until SetNewTimeToWait schedules the next poll.
      wait_time_ = kInfinite;
      continue;
    }
    CoreLog(KrLogTarget::Thread, 16, kMethod, "ERROR");
    // Failed waits add up over the life of the thread and a good wait does not reset them; the
    // eleventh ends it with exit code 1.
    if (++errors > 10) {
      exit_code = 1;
      break;
    }
  }
  CoreLog(KrLogTarget::Thread, 16, kMethod, "Shutdown: " + std::to_string(exit_code));
  return exit_code;
}

}  // namespace clientcore
