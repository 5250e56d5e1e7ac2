// A clock for tests: time moves only when the test says so. Advancing it wakes every waiting
// thread, so timers and scheduled work due at the new time run.
#pragma once

#include <atomic>

#include "platform/base/clock.h"

namespace platform {

class ManualClock final : public Clock {
 public:
  // Starts at the given wall time (FILETIME ticks) with the monotonic count at 1000 ms.
  explicit ManualClock(std::int64_t filetime_ticks = kUnixEpochFileTimeTicks);
  std::int64_t NowFileTimeTicks() override { return ticks_.load(); }
  std::uint64_t MonotonicMs() override { return mono_ms_.load(); }
  // Moves both clocks forward and wakes waiters.
  void AdvanceMs(std::uint64_t ms);
  // Sets the wall time only (as a user changing the system clock would) and wakes waiters.
  void SetFileTimeTicks(std::int64_t ticks);

 private:
  std::atomic<std::int64_t> ticks_;
  std::atomic<std::uint64_t> mono_ms_{1000};
};

// Puts a ManualClock in force for the lifetime of the object.
class ScopedManualClock {
 public:
  explicit ScopedManualClock(std::int64_t filetime_ticks = kUnixEpochFileTimeTicks)
      : clock_(filetime_ticks) {
    SetClock(&clock_);
  }
  ~ScopedManualClock() { SetClock(nullptr); }
  ManualClock& operator*() { return clock_; }
  ManualClock* operator->() { return &clock_; }

 private:
  ManualClock clock_;
};

}  // namespace platform
