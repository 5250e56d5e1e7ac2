/*
 * Changes the hand-driven time under WaitMutex() and then notifies, so a waiter that checks the
 * clock under that lock cannot miss a change.
 */
#include "platform/sync/manual_clock.h"

#include "platform/sync/wait_core.h"

namespace platform {

ManualClock::ManualClock(std::int64_t filetime_ticks) : ticks_(filetime_ticks) {}

void ManualClock::AdvanceMs(std::uint64_t ms) {
  std::lock_guard guard(WaitMutex());
  // A tick is 100 ns, so 1 ms adds 10000.
  ticks_ += static_cast<std::int64_t>(ms) * 10000;
  mono_ms_ += ms;
  NotifyWaiters();
}

void ManualClock::SetFileTimeTicks(std::int64_t ticks) {
  std::lock_guard guard(WaitMutex());
  ticks_ = ticks;
  NotifyWaiters();
}

}  // namespace platform
