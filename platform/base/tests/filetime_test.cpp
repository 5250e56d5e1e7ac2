/*
 * Checks conversions between calendar fields, 64-bit tick counts and floating-point dates, plus
 * the local-time shift and the current time. Records are built by one small helper and compared as
 * text made by another, so a mismatch prints the full date and time. A shared table drives the
 * basic conversion in both directions. Tests whose result depends on a zone or on the current time
 * set these themselves.
 */
#include "platform/base/filetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/tests/time_test_support.h"

namespace {

using platform::FileTimeFromTicks;
using platform::FileTimeTicks;
using platform::testing::ScopedFixedClock;
using platform::testing::ScopedTimeZone;

constexpr DWORD kSentinel = 0xdeadbeef;

// dow is last here but third in SYSTEMTIME, before the day, so the initialiser's order differs
// from the parameters. Its default 0 means Sunday, so a record compared with a result needs the
// real value.
SYSTEMTIME St(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, int dow = 0) {
  return SYSTEMTIME{static_cast<WORD>(y), static_cast<WORD>(mo), static_cast<WORD>(dow),
                    static_cast<WORD>(d), static_cast<WORD>(h),  static_cast<WORD>(mi),
                    static_cast<WORD>(s), static_cast<WORD>(ms)};
}

std::string Show(const SYSTEMTIME& st) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", st.wYear, st.wMonth,
                st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
  return buf;
}

struct TimeCase {
  SYSTEMTIME st;  // with the day of week FileTimeToSystemTime answers
  // Counts 100-nanosecond steps since 1601-01-01; 1970 is 11644473600 seconds later, hence
  // 116444736000000000.
  std::uint64_t ticks;
};

const TimeCase kTimes[] = {
    {St(1601, 1, 1, 0, 0, 0, 0, 1), 0},
    {St(1970, 1, 1, 0, 0, 0, 0, 4), 116444736000000000ULL},
    {St(2024, 7, 1, 12, 0, 0, 0, 1), 133643088000000000ULL},
    {St(2024, 1, 15, 12, 0, 0, 0, 1), 133497936000000000ULL},
    {St(2024, 2, 29, 23, 59, 59, 999, 4), 133537247999990000ULL},
    {St(9999, 1, 1, 0, 0, 0, 0, 5), 2650152384000000000ULL},
};

TEST(FileTime, SystemTimeAndFileTimeTable) {
  for (const auto& c : kTimes) {
    FILETIME ft{kSentinel, kSentinel};
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << Show(c.st);
    EXPECT_EQ(FileTimeTicks(ft), c.ticks) << Show(c.st);
    SYSTEMTIME back;
    std::memset(&back, 0xbd, sizeof back);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(Show(back), Show(c.st));
  }
}

// Fields out of range are refused, not carried over as timegm would: 29 February 2023 must not
// become 1 March. The years 1600 and 30828 lie just outside the accepted 1601 to 30827.
TEST(FileTime, InvalidRecordsFail) {
  const SYSTEMTIME bad[] = {
      St(1600, 12, 31),      St(2024, 13, 1),          St(2024, 0, 1),
      St(2023, 2, 29),       St(2024, 4, 31),          St(2024, 1, 1, 24),
      St(2024, 1, 1, 0, 60), St(2024, 1, 1, 0, 0, 60), St(2024, 1, 1, 0, 0, 0, 1000),
      St(30828, 1, 1)};
  for (const auto& st : bad) {
    FILETIME ft{kSentinel, kSentinel};
    SetLastError(kSentinel);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << Show(st);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ft.dwLowDateTime, kSentinel) << "untouched on failure";
  }
  // This high half sets bit 63, making the tick count negative if read as signed.
  FILETIME huge{0, 0x80000000u};
  SYSTEMTIME st;
  SetLastError(kSentinel);
  EXPECT_FALSE(FileTimeToSystemTime(&huge, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The shift is the one in force on the converted date, so the July and January rows of one zone
// differ by an hour whenever the test runs.
TEST(FileTime, LocalTimeFollowsTz) {
  struct Case {
    const char* tz;
    std::uint64_t utc;
    SYSTEMTIME local;
  } cases[] = {
      {"Europe/Berlin", 133643088000000000ULL, St(2024, 7, 1, 14, 0, 0, 0, 1)},   // summer +2
      {"Europe/Berlin", 133497936000000000ULL, St(2024, 1, 15, 13, 0, 0, 0, 1)},  // winter +1
      {"UTC", 133643088000000000ULL, St(2024, 7, 1, 12, 0, 0, 0, 1)},
      {"America/New_York", 133643088000000000ULL, St(2024, 7, 1, 8, 0, 0, 0, 1)},
      {"America/New_York", 133497936000000000ULL, St(2024, 1, 15, 7, 0, 0, 0, 1)},
  };
  for (const auto& c : cases) {
    ScopedTimeZone tz(c.tz);
    FILETIME utc = FileTimeFromTicks(c.utc + 1234567);  // sub-second ticks survive both ways
    FILETIME local{kSentinel, kSentinel};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
    SYSTEMTIME expected = c.local;
    // 1234567 ticks are 123.4567 ms and the record keeps 123. The way back therefore starts from
    // local, which still holds the full ticks.
    expected.wMilliseconds = 123;
    EXPECT_EQ(Show(st), Show(expected)) << c.tz;
    FILETIME back{kSentinel, kSentinel};
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(FileTimeTicks(back), c.utc + 1234567) << c.tz;
  }
}

// The zone is not read again for every conversion, yet a new TZ counts from the next one, without
// anyone calling tzset().
TEST(FileTime, ANewTzCountsAtOnce) {
  ScopedTimeZone restore("UTC");
  const std::int64_t summer = 1719835200;  // 2024-07-01 12:00 UTC
  // The system zone's offset then, read directly.
  unsetenv("TZ");
  // localtime_r need not look at TZ again by itself, so tzset makes the C library take in the
  // change.
  tzset();
  const time_t t = static_cast<time_t>(summer);
  struct tm system_zone {};
  ASSERT_NE(localtime_r(&t, &system_zone), nullptr);
  struct Step {
    const char* tz;  // null: TZ unset
    std::int64_t offset;
  } steps[] = {{"Europe/Berlin", 7200}, {"America/New_York", -14400},
               {"Europe/Berlin", 7200}, {nullptr, system_zone.tm_gmtoff},
               {"Asia/Tokyo", 32400},   {"UTC", 0}};
  // Neighbouring named zones differ, so an offset kept from the step before shows up, for example
  // as 7200 where -14400 is due.
  for (const auto& s : steps) {
    const char* name = s.tz != nullptr ? s.tz : "(unset)";
    if (s.tz != nullptr)
      setenv("TZ", s.tz, 1);
    else
      unsetenv("TZ");
    EXPECT_EQ(platform::LocalOffsetSeconds(summer), s.offset) << name;
    EXPECT_EQ(platform::LocalOffsetSeconds(summer), s.offset) << name << ", asked again";
  }
}

TEST(FileTime, NowComesFromTheProcessClock) {
  // Berlin is two hours ahead of UTC on this date, so mixing up GetSystemTime and GetLocalTime
  // would show as 12 against 14.
  ScopedTimeZone tz("Europe/Berlin");
  ScopedFixedClock clock(133643088000000000LL + 5 * 10'000);
  FILETIME ft{kSentinel, kSentinel};
  GetSystemTimeAsFileTime(&ft);
  EXPECT_EQ(FileTimeTicks(ft), 133643088000050000ULL);
  SYSTEMTIME st;
  GetSystemTime(&st);
  EXPECT_EQ(Show(st), Show(St(2024, 7, 1, 12, 0, 0, 5, 1)));
  GetLocalTime(&st);
  EXPECT_EQ(Show(st), Show(St(2024, 7, 1, 14, 0, 0, 5, 1)));
}

// In the fourth row the low halves alone would give the opposite answer, 0 against 0xFFFFFFFF. The
// last row has bit 63 set and would come out smaller in a signed comparison.
TEST(FileTime, CompareUsesAllSixtyFourBits) {
  struct Case {
    std::uint64_t a, b;
    LONG result;
  } cases[] = {{1, 2, -1},
               {2, 1, 1},
               {5, 5, 0},
               {0x100000000ULL, 0xFFFFFFFFULL, 1},
               {0x8000000000000000ULL, 1, 1}};
  for (const auto& c : cases) {
    FILETIME a = FileTimeFromTicks(c.a), b = FileTimeFromTicks(c.b);
    EXPECT_EQ(CompareFileTime(&a, &b), c.result) << c.a << " vs " << c.b;
  }
}

// Day 0 is 30 December 1899 and the fraction is the time of day: 18:00 is 0.75. Below zero the
// value is not a straight count: -1.25 is six hours later than -1.0.
TEST(FileTime, VariantDateTable) {
  struct Case {
    SYSTEMTIME st;
    double date;
  } cases[] = {
      {St(1899, 12, 30, 0, 0, 0, 0, 6), 0.0},
      {St(2000, 1, 1, 0, 0, 0, 0, 6), 36526.0},
      {St(2024, 7, 1, 18, 0, 0, 0, 1), 45474.75},
      {St(1899, 12, 29, 6, 0, 0, 0, 5), -1.25},  // days count back, the hours forward
      {St(1900, 3, 1, 12, 30, 15, 0, 4), 61.521006944444444},
      {St(1601, 1, 1, 0, 0, 0, 0, 1), -109205.0},
      {St(9999, 12, 31, 23, 59, 59, 0, 5), 2958465.999988426},
  };
  for (const auto& c : cases) {
    double date = 12345.0;
    SYSTEMTIME st = c.st;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &date)) << Show(c.st);
    EXPECT_NEAR(date, c.date, 1e-9) << Show(c.st);
    SYSTEMTIME back;
    std::memset(&back, 0xbd, sizeof back);
    // Converts the table's own number, not the one just computed, so an error in one direction
    // cannot cancel one in the other.
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back)) << c.date;
    EXPECT_EQ(Show(back), Show(c.st)) << c.date;
  }
}

TEST(FileTime, VariantDateEdges) {
  SYSTEMTIME st = St(2024, 7, 1, 18, 0, 0, 999);
  double date = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&st, &date));
  EXPECT_DOUBLE_EQ(date, 45474.75) << "milliseconds are ignored, as Windows does";
  SYSTEMTIME out;
  ASSERT_TRUE(VariantTimeToSystemTime(45474.75 + 0.6 / 86400, &out));
  EXPECT_EQ(Show(out), Show(St(2024, 7, 1, 18, 0, 1, 0, 1))) << "rounds to the nearest second";
  ASSERT_TRUE(VariantTimeToSystemTime(45474.0 + 86399.7 / 86400, &out));
  EXPECT_EQ(Show(out), Show(St(2024, 7, 2, 0, 0, 0, 0, 2))) << "rounding carries into the next day";
  // The first two lie before year 100 and after 9999. NaN compares false with both limits, so the
  // range check has to be phrased to reject it too.
  for (double bad : {-700000.0, 3000000.0, std::nan("")})
    EXPECT_FALSE(VariantTimeToSystemTime(bad, &out)) << bad;
  // Year 99 is refused, not read as 1999.
  SYSTEMTIME early = St(99, 1, 1);
  EXPECT_FALSE(SystemTimeToVariantTime(&early, &date));
}

// The ticks are whole seconds because the variant form carries nothing finer. The third value
// falls at 08:00, a third of a day, which has no exact binary fraction; rounding to the nearest
// second brings the ticks back.
TEST(FileTime, RoundTripsThroughAllThreeForms) {
  ScopedTimeZone tz("UTC");
  for (std::uint64_t ticks : {116444736000000000ULL, 133643088000000000ULL, 126000000000000000ULL,
                              100000000000000000ULL}) {
    FILETIME ft = FileTimeFromTicks(ticks);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    double date = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &date));
    SYSTEMTIME st2;
    ASSERT_TRUE(VariantTimeToSystemTime(date, &st2));
    FILETIME ft2;
    ASSERT_TRUE(SystemTimeToFileTime(&st2, &ft2));
    EXPECT_EQ(FileTimeTicks(ft2), ticks) << Show(st);
  }
}

}  // namespace
