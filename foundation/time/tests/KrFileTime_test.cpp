// The file-time value: arithmetic, parts, day-of-week search and texts under a pinned time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "foundation/time/KrFileTime.h"
#include "foundation/time/KrWindowPosition.h"
#include "platform/base/filetime.h"
#include "platform/sync/manual_clock.h"

namespace {

// Builds a value through the SYSTEMTIME constructor. That constructor ignores a refused record and
// stays at tick 0, so callers must pass dates that exist.
KrFileTime At(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
              WORD ms = 0) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  time.wMilliseconds = ms;
  return KrFileTime(time);
}

class KrFileTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The POSIX rule means UTC+1 in winter and UTC+2 from the last Sunday of March to the last
    // Sunday of October. Without it the GetLocalText results would depend on the machine.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the C library take up the changed TZ.
    tzset();
  }
};

TEST_F(KrFileTimeTest, AddTable) {
  // The ticks column is the expected move: a day is 86400 seconds of 10000000 ticks, so
  // 864000000000. The row with 1 minute and -60 seconds shows that the parts are summed before the
  // value moves.
  const struct {
    int d, h, m, s, ms;
    int64_t ticks;
  } cases[] = {
      {1, 0, 0, 0, 0, 864000000000LL},
      {0, -1, 0, 0, 0, -36000000000LL},
      {0, 0, 0, 0, 1, 10000LL},
      {0, 0, 1, -60, 0, 0},
      {30000, 0, 0, 0, 0, 30000LL * 864000000000LL},  // beyond 32-bit seconds
      {-30000, 0, 0, 0, 0, -30000LL * 864000000000LL},
  };
  // The year 2000 lies about 145000 days after 1601, so going back 30000 days stays above tick 0.
  const KrFileTime base = At(2000, 1, 1);
  for (const auto& c : cases) {
    KrFileTime value(base);
    value.Add(c.d, c.h, c.m, c.s, c.ms);
    // The cast to signed gives backward moves their sign, so one table serves both directions.
    EXPECT_EQ(static_cast<int64_t>(value.GetTicks() - base.GetTicks()), c.ticks)
        << c.d << "d " << c.h << "h " << c.m << "m " << c.s << "s " << c.ms << "ms";
  }
}

TEST_F(KrFileTimeTest, ComparisonsAndZero) {
  FILETIME zero{0, 0};
  EXPECT_TRUE(KrFileTime().IsEqual(KrFileTime(zero)));
  KrFileTime a = At(2007, 11, 5, 14, 32);
  KrFileTime b(a);
  // Equal values separate the strict comparisons, which must fail, from the inclusive ones, which
  // must hold.
  EXPECT_FALSE(a.IsEarlier(b));
  EXPECT_FALSE(a.IsLater(b));
  EXPECT_TRUE(a.IsEarlierOrEqual(b));
  EXPECT_TRUE(a.IsLaterOrEqual(b));
  // One millisecond is the smallest step Add can make.
  b.Add(0, 0, 0, 0, 1);
  EXPECT_TRUE(a.IsEarlier(b));
  EXPECT_TRUE(b.IsLater(a));
  EXPECT_TRUE(a.IsNotEqual(b));
  // Comparisons take the high half into account.
  EXPECT_TRUE(KrFileTime(FILETIME{0xFFFFFFFF, 1}).IsEarlier(KrFileTime(FILETIME{0, 2})));
}

TEST_F(KrFileTimeTest, PartsDatesAndStamps) {
  KrFileTime value = At(2007, 3, 1, 15, 0);
  // 2008 is a leap year, so the date is accepted, and the 15:00 set before must survive the
  // change.
  EXPECT_TRUE(value.SetDate(2008, 2, 29));
  EXPECT_EQ(value.GetYear(), 2008);
  EXPECT_EQ(value.GetMonth(), 2);
  EXPECT_EQ(value.GetDay(), 29);
  EXPECT_EQ(value.GetHour(), 15);
  EXPECT_FALSE(value.SetDate(2007, 2, 29));  // no such day: unchanged
  EXPECT_EQ(value.GetYear(), 2008);
  EXPECT_TRUE(value.SetTimeOfDay(7, 8, 9, 10));
  EXPECT_EQ(value.GetMinute(), 8);
  EXPECT_EQ(value.GetSecond(), 9);
  EXPECT_EQ(value.GetMilliseconds(), 10);
  KrFileTime other = At(1999, 1, 1, 23, 59, 58, 999);
  // Only the time of day is taken from the other value: the day stays 29 and the year 1999 does
  // not come along.
  EXPECT_TRUE(value.SetTimeOfDay(other));
  EXPECT_EQ(value.GetDay(), 29);
  EXPECT_EQ(value.GetHour(), 23);
  EXPECT_EQ(At(2007, 11, 5, 14, 32).GetTimeStamp(), "200711051432");
  // With all bits set the value lies beyond 2^63, which FileTimeToSystemTime refuses, hence the
  // empty stamp.
  EXPECT_EQ(KrFileTime(FILETIME{0xFFFFFFFF, 0xFFFFFFFF}).GetTimeStamp(), "");
  // Local text: CET in winter (+1), CEST in summer (+2).
  EXPECT_EQ(At(2007, 11, 5, 14, 32).GetLocalText(), "11/5/2007 3:32 PM");
  EXPECT_EQ(At(2007, 7, 5, 14, 32).GetLocalText(), "7/5/2007 4:32 PM");
  SYSTEMTIME out{};
  At(2007, 11, 5).GetSystemTime(out);
  EXPECT_EQ(out.wDayOfWeek, 1);  // a Monday
  double variant = 39391.5;      // 5 November 2007 12:00
  EXPECT_EQ(KrFileTime(variant).GetTimeStamp(), "200711051200");
}

TEST_F(KrFileTimeTest, DayOfWeek) {
  // 0x90 has bits 4 and 7 set and gives 4. 0x80 has only bit 7, which stands for no day, so it
  // gives 0 just as 0x00 does.
  const std::pair<BYTE, int> masks[] = {{0x0C, 2}, {0x80, 0}, {0x40, 6}, {0x01, 0},
                                        {0x00, 0}, {0xFF, 0}, {0x90, 4}};
  for (const auto& [mask, day] : masks) {
    EXPECT_EQ(KrFileTime::DayOfWeekFromMask(mask), day) << static_cast<int>(mask);
  }
  KrFileTime saturday = At(2007, 11, 10, 10, 0);
  ASSERT_TRUE(saturday.IsDayOfWeek(6));
  KrFileTime moved(saturday);
  // From Saturday the search passes Sunday and stops on Monday with 10:00 kept. The second call
  // starts on a Monday and must not jump a week.
  EXPECT_TRUE(moved.MoveToDayOfWeek(1));
  EXPECT_TRUE(moved.IsEqual(At(2007, 11, 12, 10, 0)));
  EXPECT_TRUE(moved.MoveToDayOfWeek(1));
  EXPECT_TRUE(moved.IsEqual(At(2007, 11, 12, 10, 0)));
  // Both neighbours of the range 0 to 6 and a distant value must be refused without moving the
  // time.
  for (int bad : {-1, 7, 100}) {
    KrFileTime unchanged(saturday);
    EXPECT_FALSE(unchanged.MoveToDayOfWeek(bad)) << bad;
    EXPECT_TRUE(unchanged.IsEqual(saturday)) << bad;
  }
}

TEST_F(KrFileTimeTest, NowAndMillisecondsFromNow) {
  // The clock stands still, so separate calls to Now give the same moment and differences can be
  // compared exactly.
  platform::ScopedManualClock clock(At(2007, 11, 5, 14, 32).GetTicks());
  EXPECT_TRUE(KrFileTime::Now().IsEqual(At(2007, 11, 5, 14, 32)));
  EXPECT_EQ(KrFileTime::Now(0, 0, 0, 0, 1).GetTicks() - KrFileTime::Now().GetTicks(), 10000u);
  EXPECT_EQ(KrFileTime::Now(0, 0, 0, -1, 0).GetMillisecondsFromNow(), -1000);
  KrFileTime soon = KrFileTime::Now();
  soon.Add(0, 0, 0, 0, 1);
  EXPECT_EQ(soon.GetMillisecondsFromNow(), 1);
  KrFileTime sub_ms(FILETIME{static_cast<DWORD>(soon.GetTicks() - 5000), 0});
  // Half a millisecond behind the clock: -5000 / 10000 gives 0, where rounding down would give -1.
  sub_ms.SetFileTime(platform::FileTimeFromTicks(KrFileTime::Now().GetTicks() - 5000));
  EXPECT_EQ(sub_ms.GetMillisecondsFromNow(), 0);  // truncated toward zero
}

TEST(KrWindowPositionTest, RectanglesAndPoints) {
  KrWindowPosition position(RECT{10, 20, 110, 220});
  EXPECT_EQ(position.GetReserved(), 0);
  EXPECT_EQ(position.GetWidth(), 100);
  EXPECT_EQ(position.GetHeight(), 200);
  RECT back = position.GetRect();
  // GetRect adds the sizes back to the position, so the four edges must sum to 360 again.
  EXPECT_EQ(back.left + back.top + back.right + back.bottom, 10 + 20 + 110 + 220);
  KrWindowPosition negative(RECT{50, 0, 10, 5});
  // The left edge 50 and right edge 10 give 10 - 50 = -40, kept as it is.
  EXPECT_EQ(negative.GetWidth(), -40);
  KrWindowPosition point(POINT{3, 4});
  EXPECT_EQ(point.GetWidth(), 0);
  EXPECT_EQ(point.GetHeight(), 0);
  EXPECT_EQ(KrWindowPosition::GetDataSize(), 20u);
  // No constructor takes the reserved word, so it is set here to show that assignment carries it
  // along.
  position.SetReserved(9);
  KrWindowPosition copy(1, 1, 1, 1);
  copy = position;
  EXPECT_EQ(copy.GetReserved(), 9);
  // Index 1 is the left edge, because the reserved word comes first in the stored form.
  EXPECT_EQ(static_cast<const int32_t*>(copy.GetData())[1], 10);
}

}  // namespace
