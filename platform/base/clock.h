// The process clock. Everything that reads the time (FILETIME and SYSTEMTIME calls, GetTickCount,
// timers, scheduling) goes through it, so a test can pin or advance time. Replace the clock before
// starting threads that read it.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // UTC wall time as FILETIME ticks: 100 ns units since 1601-01-01.
  virtual std::int64_t NowFileTimeTicks() = 0;
  // Monotonic milliseconds from an arbitrary start (GetTickCount, timers, time-outs).
  virtual std::uint64_t MonotonicMs() = 0;
};

// The clock in force (the real one unless a test set another).
Clock& GetClock();
// Puts a clock in force; null brings back the real clock. The caller keeps ownership.
void SetClock(Clock* clock);

// FILETIME ticks of 1970-01-01, the Unix epoch.
inline constexpr std::int64_t kUnixEpochFileTimeTicks = 116444736000000000LL;

}  // namespace platform
