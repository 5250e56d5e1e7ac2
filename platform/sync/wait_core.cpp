#include "platform/sync/wait_core.h"

#include <chrono>
#include <condition_variable>

#include "platform/base/clock.h"

namespace platform {
namespace {

std::condition_variable& WaitCondition() {
  static auto* cv = new std::condition_variable;  // lives to the end of the process
  return *cv;
}

// Told when a waiter blocks; only WaitUntilBlockedWaiters listens, so waiters never wake each
// other by blocking.
std::condition_variable& BlockedCondition() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

// All under WaitMutex().
std::uint64_t g_pulse_count = 0;
// Waiters blocked since the last NotifyWaiters(); a notify wakes them all, so it starts the
// count afresh and a test sees only waits that re-checked after its last change.
std::size_t g_blocked_waiters = 0;
std::uint64_t g_notify_epoch = 0;
// The pulse count when the calling thread last checked its objects.
thread_local std::uint64_t t_checked_pulse = 0;
thread_local const DWORD* t_suspend_count = nullptr;

// Checks the objects with the mutex held; answers the wait result, or WAIT_FAILED for none.
DWORD TrySatisfy(std::span<Waitable* const> objects, bool wait_all,
                 const std::function<bool()>& extra) {
  DWORD result = WAIT_FAILED;
  if (wait_all) {
    bool all = !objects.empty();
    for (auto* o : objects)
      if (!o->IsSignaledLocked()) {
        all = false;
        break;
      }
    if (all) {
      result = WAIT_OBJECT_0;
      for (size_t i = 0; i < objects.size(); ++i)
        if (result == WAIT_OBJECT_0 && objects[i]->IsAbandonedLocked())
          result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
      for (auto* o : objects) o->OnAcquiredLocked();
    }
  } else {
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i]->IsSignaledLocked()) {
        result = (objects[i]->IsAbandonedLocked() ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) +
                 static_cast<DWORD>(i);
        objects[i]->OnAcquiredLocked();
        break;
      }
  }
  if (result == WAIT_FAILED && extra && extra())
    result = WAIT_OBJECT_0 + static_cast<DWORD>(objects.size());
  t_checked_pulse = g_pulse_count;
  return result;
}

void Block(std::unique_lock<std::mutex>& lock, std::uint64_t wait_ms) {
  const std::uint64_t epoch = g_notify_epoch;
  ++g_blocked_waiters;
  BlockedCondition().notify_all();
  if (wait_ms == INFINITE)
    WaitCondition().wait(lock);
  else
    WaitCondition().wait_for(lock, std::chrono::milliseconds(wait_ms));
  if (g_notify_epoch == epoch) --g_blocked_waiters;  // woke by itself (time-out, spurious)
}

}  // namespace

std::mutex& WaitMutex() {
  static auto* m = new std::mutex;  // lives to the end of the process
  return *m;
}

void NotifyWaiters() {
  ++g_notify_epoch;
  g_blocked_waiters = 0;
  WaitCondition().notify_all();
}

DWORD WaitOnObjects(std::span<Waitable* const> objects, bool wait_all, DWORD timeout_ms,
                    const std::function<bool()>& extra) {
  std::unique_lock lock(WaitMutex());
  t_checked_pulse = g_pulse_count;
  const std::uint64_t deadline = timeout_ms == INFINITE ? 0 : GetClock().MonotonicMs() + timeout_ms;
  DWORD result;
  for (;;) {
    result = TrySatisfy(objects, wait_all, extra);
    if (result != WAIT_FAILED) break;
    if (timeout_ms == INFINITE) {
      Block(lock, INFINITE);
      continue;
    }
    // The clock is read again after each wake-up: a manual clock moves only when advanced (and
    // its advance wakes us), the real one moves by itself and the timed wait catches that.
    const std::uint64_t now = GetClock().MonotonicMs();
    if (now >= deadline) {
      result = WAIT_TIMEOUT;
      break;
    }
    Block(lock, deadline - now);
  }
  HonourSuspension(lock);
  return result;
}

std::uint64_t NewPulseLocked() {
  ++g_pulse_count;
  NotifyWaiters();
  return g_pulse_count;
}

bool PulseVisibleLocked(std::uint64_t pulse) {
  return pulse != 0 && t_checked_pulse < pulse;
}

void SetCurrentThreadSuspendCount(const DWORD* count) {
  std::lock_guard guard(WaitMutex());
  t_suspend_count = count;
}

void HonourSuspension(std::unique_lock<std::mutex>& lock) {
  while (t_suspend_count && *t_suspend_count > 0) Block(lock, INFINITE);
}

std::size_t WaitUntilBlockedWaiters(std::size_t n) {
  std::unique_lock lock(WaitMutex());
  BlockedCondition().wait(lock, [n] { return g_blocked_waiters >= n; });
  return g_blocked_waiters;
}

}  // namespace platform
