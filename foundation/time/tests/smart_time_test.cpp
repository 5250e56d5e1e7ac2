/*
 * Checks the constructors, offset arithmetic, comparisons, calendar fields and stamps of
 * CSmartTime. The test that needs the current time installs a fixed clock through ScopedPin; the
 * others start from kStart, a raw FILETIME or a calendar record. Moves are compared as 100 ns tick
 * counts through Ticks, so an error of a single tick would show.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/time/CSmartTime.h"
#include "platform/base/clock.h"
#include "platform/base/filetime.h"

namespace {

// A clock pinned at one wall time.
class PinnedClock final : public platform::Clock {
 public:
  explicit PinnedClock(std::int64_t ticks) : ticks_(ticks) {}
  std::int64_t NowFileTimeTicks() override { return ticks_; }
  // A constant is enough, as no test here measures elapsed time.
  std::uint64_t MonotonicMs() override { return 1000; }

 private:
  std::int64_t ticks_;
};

class ScopedPin {
 public:
  explicit ScopedPin(std::int64_t ticks) : clock_(ticks) { platform::SetClock(&clock_); }
  // The destructor body runs before clock_ is destroyed, so the installed pointer is withdrawn
  // while its object still exists.
  ~ScopedPin() { platform::SetClock(nullptr); }

 private:
  PinnedClock clock_;
};

// Takes fields out of range too, such as month 13, for the tests of refused records. wDayOfWeek
// stays 0; the conversion ignores it, and PartsAndStamps reads the computed day back as 1.
SYSTEMTIME Record(int y, int mo, int d, int h, int mi, int s, int ms) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

std::uint64_t Ticks(const CSmartTime& t) {
  return platform::FileTimeTicks(t.GetFileTime());
}

// The digit separator divides the high and low 32-bit halves of the FILETIME.
constexpr std::uint64_t kStart = 0x01C81FA5'12345678ull;  // an ordinary date in 2007

TEST(SmartTime, DefaultAndZeroOffsetConstructorsGiveTheCurrentTime) {
  ScopedPin pin(static_cast<std::int64_t>(kStart));
  CSmartTime now;
  CSmartTime zero(0, 0, 0, 0, 0);
  EXPECT_EQ(Ticks(now), kStart);
  // Exact equality works only because the clock is pinned; a running clock could advance between
  // the two constructors.
  EXPECT_TRUE(zero.IsEqual(now)) << Ticks(zero) << " vs " << Ticks(now);
  CSmartTime later(0, 0, 0, 0, 1);
  EXPECT_EQ(Ticks(later), kStart + 10000);
}

TEST(SmartTime, AddMovesByExactTickCounts) {
  // The delta column is in ticks. -1 minute and 30 seconds make -30 seconds, so -300000000. 600000
  // hours are 2160000000 seconds and 40000000 minutes are 2400000000, both above the int limit, so
  // hours and minutes need the wide sum as much as days do.
  struct Case {
    int d, h, m, s, ms;
    std::int64_t delta;
  } cases[] = {
      {0, 0, 0, 0, 1, 10000},
      {0, 0, 0, 1, 0, 10000000},
      {1, 0, 0, 0, 0, 864000000000LL},
      {0, -1, 0, 0, 0, -36000000000LL},
      {0, 0, -1, 30, 0, -300000000LL},
      // Beyond a 32-bit count of seconds: the day arithmetic is wide.
      {30000, 0, 0, 0, 0, 30000LL * 864000000000LL},
      {-30000, 0, 0, 0, 0, -30000LL * 864000000000LL},
      {0, 600000, 0, 0, 0, 600000LL * 36000000000LL},
      {0, 0, 40000000, 0, 0, 40000000LL * 600000000LL},
  };
  for (const auto& c : cases) {
    CSmartTime t(platform::FileTimeFromTicks(kStart));
    t.Add(c.d, c.h, c.m, c.s, c.ms);
    EXPECT_EQ(static_cast<std::int64_t>(Ticks(t) - kStart), c.delta)
        << "Add(" << c.d << "," << c.h << "," << c.m << "," << c.s << "," << c.ms << ")";
  }
}

TEST(SmartTime, AddStopsAtTheEndsOfTheRange) {
  CSmartTime t(platform::FileTimeFromTicks(kStart));
  // The lowest int is written as a subtraction because 2147483648 itself does not fit an int.
  t.Add(-2147483647 - 1, 0, 0, 0, 0);
  EXPECT_EQ(Ticks(t), 0u);
  // Starts from the 0 just reached. The days alone come to about 1.9e21 ticks, far past 2^63, so
  // the sum must stop at the upper end.
  t.Add(2147483647, 2147483647, 2147483647, 2147483647, 2147483647);
  EXPECT_EQ(Ticks(t), 0x7FFFFFFFFFFFFFFFull);
}

TEST(SmartTime, Comparisons) {
  CSmartTime a(platform::FileTimeFromTicks(kStart));
  CSmartTime b(platform::FileTimeFromTicks(kStart));
  // One tick is the smallest difference two values can have.
  CSmartTime c(platform::FileTimeFromTicks(kStart + 1));
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(a.IsNotEqual(b));
  EXPECT_TRUE(a.IsEarlierOrEqual(b));
  EXPECT_FALSE(a.IsLater(b));
  EXPECT_TRUE(a.IsEarlierOrEqual(c));
  EXPECT_TRUE(c.IsLater(a));
  EXPECT_TRUE(c.IsNotEqual(a));
  // The high halves weigh more than the low halves.
  CSmartTime high(FILETIME{0, 2});
  CSmartTime low(FILETIME{0xFFFFFFFFu, 1});
  EXPECT_TRUE(high.IsLater(low));
}

TEST(SmartTime, PartsAndStamps) {
  CSmartTime t(Record(2007, 11, 5, 14, 32, 7, 9));
  EXPECT_EQ(t.GetYear(), 2007);
  EXPECT_EQ(t.GetMonth(), 11);
  EXPECT_EQ(t.GetDay(), 5);
  EXPECT_EQ(t.GetHour(), 14);
  EXPECT_EQ(t.GetMinute(), 32);
  EXPECT_EQ(t.GetTimeStamp(), "200711051432");
  // The last four digits are 07 seconds and 09 milliseconds; with 123 ms below, the stamp grows to
  // 17 digits.
  EXPECT_EQ(t.GetTimeStamp(true), "2007110514320709");
  CSmartTime u(Record(2007, 11, 5, 14, 32, 7, 123));
  EXPECT_EQ(u.GetTimeStamp(true), "20071105143207123");
  SYSTEMTIME st = u.GetSystemTime();
  EXPECT_EQ(st.wDayOfWeek, 1) << "5 November 2007 was a Monday";
  EXPECT_EQ(st.wSecond, 7);
  EXPECT_EQ(st.wMilliseconds, 123);
}

TEST(SmartTime, SetTimeOfDayKeepsTheDate) {
  CSmartTime t(Record(2007, 11, 5, 14, 32, 7, 9));
  t.SetTimeOfDay(0, 0, 0, 0);
  CSmartTime midnight(Record(2007, 11, 5, 0, 0, 0, 0));
  EXPECT_TRUE(t.IsEqual(midnight)) << t.GetTimeStamp(true);
  // Fields that do not convert leave the value alone.
  t.SetTimeOfDay(25, 0, 0, 0);
  EXPECT_TRUE(t.IsEqual(midnight)) << t.GetTimeStamp(true);
}

TEST(SmartTime, ValuesOutsideTheRangeGiveEmptyResults) {
  CSmartTime bad(Record(2007, 13, 5, 0, 0, 0, 0));
  EXPECT_EQ(Ticks(bad), 0u);
  // A high half of 0x80000000 is exactly 2^63 ticks, the first value that does not convert. The
  // stamp is then empty, and the year 0 comes from the zeroed record.
  CSmartTime huge(FILETIME{0, 0x80000000u});
  EXPECT_EQ(huge.GetTimeStamp(), "");
  EXPECT_EQ(huge.GetYear(), 0);
}

}  // namespace
