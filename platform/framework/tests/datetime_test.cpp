/*
 * Checks the OLE date type, which stores a moment as a double counting days from 30 December 1899,
 * with the time of day as the fraction. The tests go from calendar fields to the number and back,
 * then through invalid input, arithmetic, text parsing and the system time structure. Dates before
 * day zero get special care, because there the fraction still counts forward in the day while the
 * whole part is negative.
 */
#include <gtest/gtest.h>

#include "platform/framework/afx_datetime.h"

namespace {

TEST(COleDateTimeTest, DaysSince18991230IncludingNegativeDates) {
  // In -1.25 the whole part -1 gives 29 December and the size of the fraction, 0.25, gives 06:00.
  // It does not mean a day and a quarter before day zero. Year 100 is the earliest year allowed.
  struct Case {
    int y, mo, d, h, mi, s;
    double dt;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0},       {1900, 1, 1, 0, 0, 0, 2.0},
      {1899, 12, 30, 12, 0, 0, 0.5},      {1899, 12, 29, 6, 0, 0, -1.25},
      {2026, 12, 17, 18, 0, 0, 46373.75}, {100, 1, 1, 0, 0, 0, -657434.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    const COleDateTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
    ASSERT_EQ(t.GetStatus(), COleDateTime::valid);
    EXPECT_DOUBLE_EQ(t.m_dt, c.dt);
    const COleDateTime back(c.dt);
    EXPECT_EQ(back.GetYear(), c.y);
    EXPECT_EQ(back.GetMonth(), c.mo);
    EXPECT_EQ(back.GetDay(), c.d);
    EXPECT_EQ(back.GetHour(), c.h);
  }
}

TEST(COleDateTimeTest, InvalidDatesAndWhatTheyAnswer) {
  // One case per rule: 29 February in a common year, month 13, a year below 100, a year above
  // 9999, hour 24 and minute 60.
  struct Case {
    int y, mo, d, h, mi, s;
  } bad[] = {{2023, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0}, {99, 12, 31, 0, 0, 0},
             {10000, 1, 1, 0, 0, 0}, {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0}};
  for (const Case& c : bad) {
    COleDateTime t;
    // SetDateTime returns 1 when it refuses the fields, the reverse of a usual success flag.
    EXPECT_EQ(t.SetDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s), 1);
    EXPECT_EQ(t.GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(t.GetYear(), AFX_OLE_DATETIME_ERROR);
    SYSTEMTIME st;
    EXPECT_FALSE(t.GetAsSystemTime(st));
    EXPECT_EQ(t.Format("%Y"), "Invalid DateTime");
    // Arithmetic with an invalid operand stays invalid.
    EXPECT_EQ((t + COleDateTimeSpan(1.0)).GetStatus(), COleDateTime::invalid);
  }
  EXPECT_EQ(COleDateTime(2024, 2, 29, 0, 0, 0).GetStatus(), COleDateTime::valid);
  // The number is checked too: a billion days lies far beyond year 9999.
  EXPECT_EQ(COleDateTime(1e9).GetStatus(), COleDateTime::invalid);
}

TEST(COleDateTimeTest, ArithmeticCrossesDayZero) {
  // The start is stored as -1.75. Adding 0.5 to that number directly would give -1.25, which is
  // 06:00 on the 29th, so the sum has to be made on a continuous time line. The right answer is
  // 0.25.
  const COleDateTime before(1899, 12, 29, 18, 0, 0);
  const COleDateTime after = before + COleDateTimeSpan(0, 12, 0, 0);
  EXPECT_EQ(after.Format("%Y-%m-%d %H:%M:%S"), "1899-12-30 06:00:00");
  EXPECT_DOUBLE_EQ((after - before).GetTotalHours(), 12.0);
  EXPECT_TRUE(before < after);

  const COleDateTime a(2024, 3, 30, 23, 59, 59);
  // One day and one second carry over the end of the month. 1 April is day 31 + 29 + 31 + 1 = 92
  // of the leap year.
  const COleDateTime b = a + COleDateTimeSpan(1, 0, 0, 1);
  EXPECT_EQ(b.Format("%d.%m.%Y %H:%M:%S %A %j"), "01.04.2024 00:00:00 Monday 092");
  const COleDateTimeSpan span = b - a;
  EXPECT_EQ(span.GetDays(), 1);
  // A second is 1/86400 of a day and not exact as a double, so the parts need rounding; cutting
  // off could give 0 here.
  EXPECT_EQ(span.GetSeconds(), 1);
  // Sunday counts as 1 here, so Monday is 2.
  EXPECT_EQ(b.GetDayOfWeek(), 2);
  EXPECT_EQ((a - COleDateTimeSpan(366, 0, 0, 0)).GetYear(), 2023);
}

TEST(COleDateTimeTest, ParseAcceptsItsFormsOnly) {
  // Slashes mean month first and dots mean day first. A time alone falls on day zero, blanks at
  // the ends are ignored, and any other trailing text makes the whole input fail.
  struct Case {
    const char* text;
    bool ok;
    const char* formatted;
  } cases[] = {
      {"2024-02-29", true, "2024-02-29 00:00:00"},
      {"2024-02-29 13:45", true, "2024-02-29 13:45:00"},
      {" 29.02.2024 13:45:07 ", true, "2024-02-29 13:45:07"},
      {"12/31/1999", true, "1999-12-31 00:00:00"},
      {"13:45", true, "1899-12-30 13:45:00"},
      {"2023-02-29", false, nullptr},
      {"2024-02-29x", false, nullptr},
      {"", false, nullptr},
      {"tomorrow", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    COleDateTime t;
    EXPECT_EQ(t.ParseDateTime(c.text), c.ok);
    if (c.ok)
      EXPECT_EQ(t.Format("%Y-%m-%d %H:%M:%S"), c.formatted);
    else
      EXPECT_EQ(t.GetStatus(), COleDateTime::invalid);
  }
}

TEST(COleDateTimeTest, SystemTimeRoundTrip) {
  SYSTEMTIME st{};
  st.wYear = 2026;
  st.wMonth = 12;
  st.wDay = 17;
  st.wHour = 8;
  st.wMinute = 30;
  st.wSecond = 59;
  SYSTEMTIME back{};
  ASSERT_TRUE(COleDateTime(st).GetAsSystemTime(back));
  EXPECT_EQ(back.wYear, 2026);
  EXPECT_EQ(back.wDay, 17);
  EXPECT_EQ(back.wSecond, 59);
  // The input left this field at 0, so the weekday is worked out from the date. This structure
  // counts Sunday as 0, unlike GetDayOfWeek.
  EXPECT_EQ(back.wDayOfWeek, 4);  // Thursday
}

}  // namespace
