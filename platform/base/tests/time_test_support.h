// Pins TZ and the process clock for one test.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/base/clock.h"

namespace platform::testing {

// Sets TZ for the life of the object and then restores the old value, or removes TZ if there was
// none. tzset() follows each change because the C library keeps its own copy of the zone.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
      had_ = true;
      // The text is copied because setenv below may invalidate the pointer from getenv.
      old_ = old;
    }
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// Installs itself as the process clock, so it must outlive every use of the clock. The destructor
// passes null instead of restoring an earlier clock, so these objects should not be nested.
class ScopedFixedClock final : public Clock {
 public:
  explicit ScopedFixedClock(std::int64_t ticks) : ticks_(ticks) { SetClock(this); }
  ~ScopedFixedClock() override { SetClock(nullptr); }
  std::int64_t NowFileTimeTicks() override { return ticks_; }
  // A constant, so the time measured between two calls is zero.
  std::uint64_t MonotonicMs() override { return 1000; }

 private:
  std::int64_t ticks_;
};

}  // namespace platform::testing
