/*
 * Answers with the clock that was set, or else with one that takes wall time from system_clock and
 * elapsed time from steady_clock, which changes to the system time do not move.
 */
#include "platform/base/clock.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {

class RealClock final : public Clock {
 public:
  std::int64_t NowFileTimeTicks() override {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return kUnixEpochFileTimeTicks +
           std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
  }
  std::uint64_t MonotonicMs() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};

RealClock g_real_clock;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& GetClock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_real_clock;
}

void SetClock(Clock* clock) {
  // Pairs with the acquire load in GetClock, so a thread that sees the pointer also sees the clock
  // object fully built.
  g_clock.store(clock, std::memory_order_release);
}

}  // namespace platform
