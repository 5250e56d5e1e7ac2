/*
 * Converts between 100 ns tick counts, calendar fields, local time and day-based floating-point
 * dates. The calendar conversions meet at a day count from 1970-01-01: DaysFromCivil and
 * CivilFromDays translate between it and year, month and day, and constants shift it to the 1601
 * and 1899 origins. Going to local time adds the offset LocalOffsetSeconds finds for that instant,
 * while the way back goes through mktime. RefreshZone decides when the C library reads the zone
 * again and keeps its own record behind a mutex.
 */
#include "platform/base/filetime.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/errors.h"

namespace platform {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMs = 10'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kDays1601To1970 = 134'774;
// Days from 1899-12-30 (the variant date's day 0) to 1970-01-01.
constexpr std::int64_t kDays1899To1970 = 25'569;

// month must be 1 to 12, as it indexes the table; IsValidDate tests that first. Century years are
// leap only when divisible by 400: 2000 is, 1900 is not.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The fields are unsigned, so upper bounds are enough. A leap second (60) is refused.
bool TimeFieldsValid(const SYSTEMTIME& st) {
  return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

// Days since 1970-01-01 of the date fields, and the seconds into that day.
std::int64_t UnixDays(const SYSTEMTIME& st) {
  return DaysFromCivil(st.wYear, st.wMonth, st.wDay);
}

// Drops what is below a millisecond. Tick 0 gives unix_days -134774, which is 1601-01-01; its
// remainder by 7 is -3, and (-3 + 7 + 4) % 7 = 1, a Monday. The added 7 keeps the weekday from
// going negative before 1970.
SYSTEMTIME FromTicks(std::uint64_t ticks) {
  auto total_ms = static_cast<std::int64_t>(ticks / kTicksPerMs);
  std::int64_t days = total_ms / (kSecondsPerDay * 1000);
  std::int64_t ms_of_day = total_ms % (kSecondsPerDay * 1000);
  int year = 0;
  unsigned month = 0, day = 0;
  std::int64_t unix_days = days - kDays1601To1970;
  CivilFromDays(unix_days, &year, &month, &day);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  // 1970-01-01 was a Thursday (4).
  st.wDayOfWeek = static_cast<WORD>(((unix_days % 7) + 7 + 4) % 7);
  st.wHour = static_cast<WORD>(ms_of_day / 3'600'000);
  st.wMinute = static_cast<WORD>(ms_of_day / 60'000 % 60);
  st.wSecond = static_cast<WORD>(ms_of_day / 1000 % 60);
  st.wMilliseconds = static_cast<WORD>(ms_of_day % 1000);
  return st;
}

// How long a zone read by tzset() is trusted while TZ keeps its text: with TZ unset every tzset()
// stats /etc/localtime, and local times are asked for on every trace line.
constexpr std::int64_t kZoneRecheckNs = 1'000'000'000;

// Brings the C library's zone up to date when it may have changed: at once when TZ's text
// changed, otherwise at most once per kZoneRecheckNs (a new /etc/localtime is seen within that).
void RefreshZone() {
  static std::mutex lock;
  static bool known = false;
  static bool had_tz = false;
  static std::string last_tz;
  static std::int64_t next_check = 0;
  timespec ts{};
  // A monotonic clock, so setting the wall clock neither delays nor hastens the next check; the
  // coarse one is cheap to read.
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  const std::int64_t now = static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  std::lock_guard guard(lock);
  const char* tz = std::getenv("TZ");
  // An unset TZ and an empty one are different settings, so had_tz is kept beside the text.
  const bool same = known && (tz != nullptr) == had_tz && (tz == nullptr || last_tz == tz);
  if (same && now < next_check) return;
  tzset();
  known = true;
  had_tz = tz != nullptr;
  last_tz = tz != nullptr ? tz : "";
  next_check = now + kZoneRecheckNs;
}

// C++ division rounds toward zero; this rounds down. -1 / 10 is 0 with remainder -1, and as the
// signs differ the result becomes -1. Instants before 1970 thus fall into the second or day that
// contains them.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// Counts years from March, so the leap day comes last and month lengths follow one formula. For
// 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 4 * 146097 + 135080 -
// 719468 = 0.
std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  // An era is 400 years or 146097 days, after which the calendar repeats. Subtracting 399 makes
  // the division round down for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years. For z = 0: era = 4, doe = 135080,
// yoe = 369, doy = 306 and mp = 10, which is January 1 of 1969 + 1.
void CivilFromDays(std::int64_t z, int* year, unsigned* month, unsigned* day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the year within the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (*month <= 2));
}

// The month test must come before DaysInMonth, which would otherwise read outside its table.
bool IsValidDate(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

std::int64_t LocalOffsetSeconds(std::int64_t unix_seconds) {
  RefreshZone();  // localtime_r need not look at TZ again by itself
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  // If the instant cannot be converted, the offset is 0 and local time equals UTC.
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace platform

using platform::FileTimeFromTicks;
using platform::FileTimeTicks;

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (!lpSystemTimeAsFileTime) return;
  *lpSystemTimeAsFileTime =
      FileTimeFromTicks(static_cast<std::uint64_t>(platform::GetClock().NowFileTimeTicks()));
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  *lpSystemTime = platform::FromTicks(FileTimeTicks(now));
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  FILETIME now{}, local{};
  GetSystemTimeAsFileTime(&now);
  // If the conversion fails, the caller gets UTC and not an empty time.
  if (!FileTimeToLocalFileTime(&now, &local)) local = now;
  *lpSystemTime = platform::FromTicks(FileTimeTicks(local));
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME lpFileTime) {
  if (!st || !lpFileTime || st->wYear < 1601 || st->wYear > 30827 ||
      !platform::IsValidDate(st->wYear, st->wMonth, st->wDay) || !platform::TimeFieldsValid(*st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::int64_t days = platform::UnixDays(*st) + platform::kDays1601To1970;
  // Goes from days to hours to minutes to milliseconds. 1601-01-02 01:00 has days = 1, so (24 + 1)
  // * 60 = 1500 minutes, 90,000,000 ms and 900,000,000,000 ticks.
  std::int64_t ms = ((days * 24 + st->wHour) * 60 + st->wMinute) * 60'000 + st->wSecond * 1000 +
                    st->wMilliseconds;
  *lpFileTime = FileTimeFromTicks(static_cast<std::uint64_t>(ms) * platform::kTicksPerMs);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (!lpFileTime || !lpSystemTime || (lpFileTime->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpSystemTime = platform::FromTicks(FileTimeTicks(*lpFileTime));
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (!lpFileTime || !lpLocalFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto ticks = static_cast<std::int64_t>(FileTimeTicks(*lpFileTime));
  if (ticks < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::int64_t unix_seconds =
      platform::FloorDiv(ticks - platform::kUnixEpochFileTimeTicks, platform::kTicksPerSecond);
  std::int64_t local =
      ticks + platform::LocalOffsetSeconds(unix_seconds) * platform::kTicksPerSecond;
  // Just after the start of 1601 a zone west of UTC would give a time before tick 0, which
  // FILETIME cannot hold.
  if (local < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpLocalFileTime = FileTimeFromTicks(static_cast<std::uint64_t>(local));
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  if (!lpLocalFileTime || !lpFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto ticks = static_cast<std::int64_t>(FileTimeTicks(*lpLocalFileTime));
  if (ticks < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Splits the ticks into days, seconds of the day and a rest that struct tm cannot hold, which is
  // added back at the end. One tick before 1970 gives local_seconds = -1, sub_second = 9,999,999,
  // days = -1 and secs = 86399, so 1969-12-31 23:59:59.
  std::int64_t rel = ticks - platform::kUnixEpochFileTimeTicks;
  std::int64_t local_seconds = platform::FloorDiv(rel, platform::kTicksPerSecond);
  std::int64_t sub_second = rel - local_seconds * platform::kTicksPerSecond;
  std::int64_t days = platform::FloorDiv(local_seconds, platform::kSecondsPerDay);
  std::int64_t secs = local_seconds - days * platform::kSecondsPerDay;
  int year = 0;
  unsigned month = 0, day = 0;
  platform::CivilFromDays(days, &year, &month, &day);
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = static_cast<int>(month) - 1;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(secs / 3600);
  tm.tm_min = static_cast<int>(secs / 60 % 60);
  tm.tm_sec = static_cast<int>(secs % 60);
  // -1 lets mktime decide whether summer time applies.
  tm.tm_isdst = -1;
  // -1 is also the valid answer for one second before 1970 UTC, so errno, cleared beforehand,
  // tells a failure from that time.
  errno = 0;
  time_t utc = mktime(&tm);
  if (utc == static_cast<time_t>(-1) && errno != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::int64_t result = (static_cast<std::int64_t>(utc) * platform::kTicksPerSecond) +
                        platform::kUnixEpochFileTimeTicks + sub_second;
  if (result < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpFileTime = FileTimeFromTicks(static_cast<std::uint64_t>(result));
  return TRUE;
}

// Compares instead of subtracting, since a 64-bit difference need not fit a LONG. A null pointer
// answers 0, the same as equal times.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  if (!a || !b) return 0;
  std::uint64_t x = FileTimeTicks(*a), y = FileTimeTicks(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

INT SystemTimeToVariantTime(LPSYSTEMTIME st, DATE* pvtime) {
  if (!st || !pvtime || st->wYear < 100 || st->wYear > 9999 ||
      !platform::IsValidDate(st->wYear, st->wMonth, st->wDay) || !platform::TimeFieldsValid(*st))
    return FALSE;
  std::int64_t day = platform::UnixDays(*st) + platform::kDays1899To1970;
  double fraction = (st->wHour * 3600.0 + st->wMinute * 60.0 + st->wSecond) / 86400.0;
  // Before day 0 the whole part counts the day backwards while the fraction still runs forwards
  // through that day: -1.25 is 1899-12-29 06:00.
  *pvtime = day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
  return TRUE;
}

INT VariantTimeToSystemTime(DATE vtime, LPSYSTEMTIME st) {
  // 100-01-01 and the end of 9999-12-31.
  if (!st || !std::isfinite(vtime) || vtime <= -657435.0 || vtime >= 2958466.0) return FALSE;
  // Reads the sign convention of SystemTimeToVariantTime: -1.25 gives day -1 and fraction 0.25, so
  // 21600 seconds, 06:00 on 1899-12-29.
  double whole = std::trunc(vtime);
  double fraction = std::fabs(vtime - whole);
  auto day = static_cast<std::int64_t>(whole);
  auto seconds = static_cast<std::int64_t>(std::llround(fraction * 86400.0));
  // Rounding can reach a full day: a fraction of 0.999999 is 86399.91 seconds, rounds to 86400 and
  // becomes midnight of the next day.
  if (seconds >= platform::kSecondsPerDay) {
    seconds -= platform::kSecondsPerDay;
    day += 1;
  }
  std::int64_t unix_days = day - platform::kDays1899To1970;
  int year = 0;
  unsigned month = 0, dom = 0;
  platform::CivilFromDays(unix_days, &year, &month, &dom);
  // That carry can push the last moment of 9999 into year 10000, so the year is tested again.
  if (year < 100 || year > 9999) return FALSE;
  // Filled locally, so the caller's structure stays untouched on failure.
  SYSTEMTIME out{};
  out.wYear = static_cast<WORD>(year);
  out.wMonth = static_cast<WORD>(month);
  out.wDay = static_cast<WORD>(dom);
  out.wDayOfWeek = static_cast<WORD>(((unix_days % 7) + 7 + 4) % 7);
  out.wHour = static_cast<WORD>(seconds / 3600);
  out.wMinute = static_cast<WORD>(seconds / 60 % 60);
  out.wSecond = static_cast<WORD>(seconds % 60);
  out.wMilliseconds = 0;
  *st = out;
  return TRUE;
}
