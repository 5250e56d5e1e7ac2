// Points in time: FILETIME (100 ns ticks since 1601 UTC), SYSTEMTIME and the OLE variant date.
// Every read of "now" goes through platform::GetClock(); local time follows TZ.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/base/types.h"

using DATE = double;

// Now, UTC.
void GetSystemTime(LPSYSTEMTIME lpSystemTime);
void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
// Now, local time of TZ.
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
// Years 1601..30827; fields out of range fail with ERROR_INVALID_PARAMETER; wDayOfWeek is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
// Values from 2^63 on fail with ERROR_INVALID_PARAMETER; all eight fields are written.
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// Uses the TZ offset in force at that instant (summer time of a summer date even in winter).
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
// A local time that falls twice or never (summer-time changes) resolves as mktime does.
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
// -1, 0 or 1 over the whole 64-bit tick counts.
LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);
// Years 100..9999; the milliseconds are ignored, as Windows does. Answers FALSE for bad fields.
INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DATE* pvtime);
// Rounds to the nearest second (wMilliseconds 0); FALSE outside 100-01-01 .. 9999-12-31.
INT VariantTimeToSystemTime(DATE vtime, LPSYSTEMTIME lpSystemTime);

namespace platform {

inline std::uint64_t FileTimeTicks(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME FileTimeFromTicks(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}
// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
std::int64_t DaysFromCivil(int year, unsigned month, unsigned day);
void CivilFromDays(std::int64_t days, int* year, unsigned* month, unsigned* day);
// True when the fields name a real calendar day.
bool IsValidDate(int year, int month, int day);
// The local-time offset from UTC in seconds at a UTC instant (Unix seconds). A change of TZ is
// seen at once; with TZ unset, a new system zone within a second.
std::int64_t LocalOffsetSeconds(std::int64_t unix_seconds);

}  // namespace platform
