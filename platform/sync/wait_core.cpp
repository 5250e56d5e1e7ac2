#include "platform/sync/wait_core.h"

#include <chrono>
#include <condition_variable>
#include <vector>

#include "platform/base/clock.h"
#include "platform/sync/thread_ids.h"

namespace platform {
namespace {

// Told when a waiter blocks; only WaitUntilBlockedWaiters listens, so waiters never wake each
// other by blocking.
std::condition_variable& BlockedCondition() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

// One thread inside WaitOnObjects, with what its wait looks at. Lives on that thread's stack and
// is listed (under WaitMutex()) for the whole wait.
struct Waiter {
  std::span<Waitable* const> objects;
  std::span<Waitable* const> watched;  // more objects the predicate looks at
  bool has_extra = false;              // a predicate that may look at anything
  DWORD thread = 0;
  bool blocked = false;  // blocked and not yet told to re-check
  std::condition_variable cv;
};

// All under WaitMutex().
std::vector<Waiter*>& Waiters() {
  static auto* waiters = new std::vector<Waiter*>;
  return *waiters;
}
std::uint64_t g_pulse_count = 0;
// Waiters blocked and not told to re-check since; a test sees only waits that re-checked after
// its last change.
std::size_t g_blocked_waiters = 0;
// The pulse count when the calling thread last checked its objects.
thread_local std::uint64_t t_checked_pulse = 0;
thread_local const DWORD* t_suspend_count = nullptr;

void Wake(Waiter* w) {
  if (!w->blocked) return;
  w->blocked = false;
  --g_blocked_waiters;
  w->cv.notify_one();
}

// A wait whose test (besides its objects) is a predicate can depend on anything: such waits are
// woken by every change.
bool MayCare(const Waiter* w, const Waitable* object) {
  if (w->has_extra) return true;
  for (auto* o : w->objects)
    if (o == object) return true;
  for (auto* o : w->watched)
    if (o == object) return true;
  return false;
}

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

void Block(std::unique_lock<std::mutex>& lock, Waiter& w, std::uint64_t wait_ms) {
  w.blocked = true;
  ++g_blocked_waiters;
  BlockedCondition().notify_all();
  if (wait_ms == INFINITE)
    w.cv.wait(lock);
  else
    w.cv.wait_for(lock, std::chrono::milliseconds(wait_ms));
  if (w.blocked) {  // woke by itself (time-out, spurious)
    w.blocked = false;
    --g_blocked_waiters;
  }
}

// Lists the waiter for the scope of one wait.
class Listed {
 public:
  explicit Listed(Waiter* w) : w_(w) { Waiters().push_back(w); }
  ~Listed() { std::erase(Waiters(), w_); }
  Listed(const Listed&) = delete;
  Listed& operator=(const Listed&) = delete;

 private:
  Waiter* w_;
};

DWORD Wait(Waiter& waiter, std::span<Waitable* const> objects, bool wait_all, DWORD timeout_ms,
           const std::function<bool()>& extra) {
  std::unique_lock lock(WaitMutex());
  waiter.objects = objects;
  waiter.thread = GetCurrentThreadId();
  Listed listed(&waiter);
  t_checked_pulse = g_pulse_count;
  const std::uint64_t deadline = timeout_ms == INFINITE ? 0 : GetClock().MonotonicMs() + timeout_ms;
  DWORD result;
  for (;;) {
    result = TrySatisfy(objects, wait_all, extra);
    if (result != WAIT_FAILED) break;
    if (timeout_ms == INFINITE) {
      Block(lock, waiter, INFINITE);
      continue;
    }
    // The clock is read again after each wake-up: a manual clock moves only when advanced (and
    // its advance wakes us), the real one moves by itself and the timed wait catches that.
    const std::uint64_t now = GetClock().MonotonicMs();
    if (now >= deadline) {
      result = WAIT_TIMEOUT;
      break;
    }
    Block(lock, waiter, deadline - now);
  }
  HonourSuspension(lock);
  return result;
}

}  // namespace

std::mutex& WaitMutex() {
  static auto* m = new std::mutex;  // lives to the end of the process
  return *m;
}

void NotifyWaiters() {
  for (Waiter* w : Waiters()) Wake(w);
}

void NotifyWaitersOf(const Waitable* object) {
  for (Waiter* w : Waiters())
    if (MayCare(w, object)) Wake(w);
}

void NotifyThreadWaiters(DWORD thread) {
  for (Waiter* w : Waiters())
    if (w->thread == thread || w->has_extra) Wake(w);
}

DWORD WaitOnObjects(std::span<Waitable* const> objects, bool wait_all, DWORD timeout_ms,
                    const std::function<bool()>& extra) {
  Waiter waiter;
  waiter.has_extra = static_cast<bool>(extra);
  return Wait(waiter, objects, wait_all, timeout_ms, extra);
}

DWORD WaitOnObjectsAndQueue(std::span<Waitable* const> objects, DWORD timeout_ms,
                            const std::function<bool()>& queue_ready,
                            std::span<Waitable* const> watched) {
  Waiter waiter;
  waiter.watched = watched;
  return Wait(waiter, objects, false, timeout_ms, queue_ready);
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
  if (!t_suspend_count || *t_suspend_count == 0) return;
  Waiter waiter;  // woken by the resume's NotifyWaiters()
  waiter.thread = GetCurrentThreadId();
  waiter.has_extra = true;
  Listed listed(&waiter);
  while (t_suspend_count && *t_suspend_count > 0) Block(lock, waiter, INFINITE);
}

std::size_t WaitUntilBlockedWaiters(std::size_t n) {
  std::unique_lock lock(WaitMutex());
  BlockedCondition().wait(lock, [n] { return g_blocked_waiters >= n; });
  return g_blocked_waiters;
}

}  // namespace platform
