/*
 * Formats known times with the date and time calls and compares the text with tables of flags and
 * pictures. The Date and Time helpers check the returned length and turn a failure into text, so a
 * table row needs a single comparison. Most tests pass fixed times; the one for a null time pins
 * the time zone and the clock instead. The last test makes the calls directly, because it looks at
 * size queries, short buffers and error codes that the helpers would hide.
 */
#include "platform/base/date_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/filetime.h"
#include "platform/base/tests/time_test_support.h"

namespace {

// Put into the last error before a call that must fail, so the code found afterwards comes from
// that call.
constexpr DWORD kSentinel = 0xdeadbeef;

// Monday 5 November 2007 14:32:09 (the day of week field is deliberately wrong: it is not read).
const SYSTEMTIME kAfternoon = {2007, 11, 3, 5, 14, 32, 9, 250};
// Shortly after midnight on Monday 1 July 2024, again with a day of week that does not match. Hour
// 0 must print as 12 on the 12-hour clock and as 0 or 00 on the 24-hour clock.
const SYSTEMTIME kMorning = {2024, 7, 0, 1, 0, 5, 7, 0};

// Answers the formatted text, or "<failed N>" with the last error, which matches no expected text
// and shows the reason in the test output. The 0xBD fill leaves no stray zero that could hide a
// missing terminator.
std::string Date(DWORD flags, const SYSTEMTIME* st, const char* picture) {
  char buf[64];
  std::memset(buf, 0xbd, sizeof buf);
  int n = GetDateFormatA(LOCALE_USER_DEFAULT, flags, st, picture, buf, sizeof buf);
  if (n <= 0) return "<failed " + std::to_string(GetLastError()) + ">";
  // The returned count includes the zero.
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf) + 1);
  return buf;
}

// Same contract as Date, for the time call.
std::string Time(DWORD flags, const SYSTEMTIME* st, const char* picture) {
  char buf[64];
  std::memset(buf, 0xbd, sizeof buf);
  int n = GetTimeFormatA(LOCALE_USER_DEFAULT, flags, st, picture, buf, sizeof buf);
  if (n <= 0) return "<failed " + std::to_string(GetLastError()) + ">";
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf) + 1);
  return buf;
}

// Without a picture the flags choose the layout. In a picture, quoted text is copied and a doubled
// quote inside it gives one apostrophe: 'it''s' prints it's.
TEST(DateFormat, DateTable) {
  struct Case {
    DWORD flags;
    const char* picture;
    const SYSTEMTIME* st;
    const char* expected;
  } cases[] = {
      {DATE_SHORTDATE, nullptr, &kAfternoon, "11/5/2007"},
      {DATE_LONGDATE, nullptr, &kAfternoon, "Monday, November 5, 2007"},
      {0, "ddd", &kAfternoon, "Mon"},
      {0, "dd.MM.yyyy", &kAfternoon, "05.11.2007"},
      {0, "d/M/yy", &kMorning, "1/7/24"},
      {0, "MMM dd, yyyy", &kMorning, "Jul 01, 2024"},
      {0, "dddd', the 'd'th'", &kMorning, "Monday, the 1th"},
      {0, "'it''s' yyyy", &kMorning, "it's 2024"},
      {0, "yyyy-MM-dd gg", &kMorning, "2024-07-01 A.D."},
  };
  // The fallback label keeps a null picture from being streamed as a C string.
  for (const auto& c : cases)
    EXPECT_EQ(Date(c.flags, c.st, c.picture), c.expected) << (c.picture ? c.picture : "flags");
}

// Dropping the seconds also drops the separator before them, even with a picture: "HH:mm:ss" gives
// 14:32. A single t prints only the first letter of the marker.
TEST(DateFormat, TimeTable) {
  struct Case {
    DWORD flags;
    const char* picture;
    const SYSTEMTIME* st;
    const char* expected;
  } cases[] = {
      {0, nullptr, &kAfternoon, "2:32:09 PM"},
      {TIME_NOSECONDS, nullptr, &kAfternoon, "2:32 PM"},
      {TIME_NOSECONDS, nullptr, &kMorning, "12:05 AM"},
      {TIME_NOMINUTESORSECONDS, nullptr, &kAfternoon, "2 PM"},
      {TIME_NOTIMEMARKER, nullptr, &kAfternoon, "2:32:09"},
      {TIME_FORCE24HOURFORMAT, nullptr, &kAfternoon, "14:32:09"},
      {TIME_FORCE24HOURFORMAT | TIME_NOSECONDS, nullptr, &kMorning, "0:05"},
      {0, "HH:mm", &kAfternoon, "14:32"},
      {0, "HH:mm", &kMorning, "00:05"},
      {TIME_NOSECONDS, "HH:mm:ss", &kAfternoon, "14:32"},
      {0, "hh:mm:ss t", &kMorning, "12:05:07 A"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Time(c.flags, c.st, c.picture), c.expected)
        << (c.picture ? c.picture : "default") << " flags " << c.flags;
}

TEST(DateFormat, NullTimeMeansLocalNow) {
  // Zone and clock must both be set before the calls, since a null time takes the current moment
  // and shows it as local time.
  platform::testing::ScopedTimeZone tz("Europe/Berlin");
  // 2024-07-01 12:00:00 UTC is 14:00 in Berlin.
  platform::testing::ScopedFixedClock clock(133643088000000000LL);
  EXPECT_EQ(Date(DATE_SHORTDATE, nullptr, nullptr), "7/1/2024");
  EXPECT_EQ(Time(TIME_NOSECONDS, nullptr, nullptr), "2:00 PM");
}

TEST(DateFormat, LengthsAndFailures) {
  // A null buffer of size 0 asks for the length: 24 characters and the zero here, 10 and the zero
  // for "2:32:09 PM" below.
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &kAfternoon, nullptr, nullptr, 0),
            25);
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &kAfternoon, nullptr, nullptr, 0), 11);

  char buf[8];
  std::memset(buf, 0xbd, sizeof buf);
  SetLastError(kSentinel);
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &kAfternoon, nullptr, buf, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The 25 bytes needed do not fit into 8, and no shortened text is left behind.
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0xbd);

  SYSTEMTIME bad_date = kAfternoon;
  // November has 30 days, so the day has to be checked against its month, not just against 31.
  bad_date.wDay = 31;
  SYSTEMTIME bad_time = kAfternoon;
  bad_time.wHour = 24;
  // A layout flag together with a picture is refused, as are flag bits outside the known set and a
  // locale other than the one offered.
  struct Case {
    bool date;
    LCID lcid;
    DWORD flags;
    const SYSTEMTIME* st;
    const char* picture;
    DWORD error;
  } cases[] = {
      {true, LOCALE_USER_DEFAULT, DATE_SHORTDATE, &kAfternoon, "dd", ERROR_INVALID_FLAGS},
      {true, LOCALE_USER_DEFAULT, 0x40, &kAfternoon, nullptr, ERROR_INVALID_FLAGS},
      {true, 0x0407, DATE_SHORTDATE, &kAfternoon, nullptr, ERROR_INVALID_PARAMETER},
      {true, LOCALE_USER_DEFAULT, DATE_SHORTDATE, &bad_date, nullptr, ERROR_INVALID_PARAMETER},
      {false, LOCALE_USER_DEFAULT, 0x100, &kAfternoon, nullptr, ERROR_INVALID_FLAGS},
      {false, LOCALE_USER_DEFAULT, 0, &bad_time, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    char out[64];
    SetLastError(kSentinel);
    int n = c.date ? GetDateFormatA(c.lcid, c.flags, c.st, c.picture, out, sizeof out)
                   : GetTimeFormatA(c.lcid, c.flags, c.st, c.picture, out, sizeof out);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(GetLastError(), c.error) << "lcid " << c.lcid << " flags " << c.flags;
  }
}

}  // namespace
