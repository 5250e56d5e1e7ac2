/*
 * Keeps one moment as a FILETIME and works on it in two other forms: a tick count for arithmetic
 * and a SYSTEMTIME record for calendar fields. The constructors, Add and SetTimeOfDay write
 * m_time, while the getters and GetTimeStamp convert it afresh on each call. A value that does not
 * convert ends as a zeroed record or an empty text, not as an error.
 */
#include "foundation/time/CSmartTime.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/base/filetime.h"

namespace {

bool ToSystemTime(const FILETIME& time, SYSTEMTIME* out) {
  return FileTimeToSystemTime(&time, out) != FALSE;
}

}  // namespace

CSmartTime::CSmartTime() {
  GetSystemTimeAsFileTime(&m_time);
}

CSmartTime::CSmartTime(int days, int hours, int minutes, int seconds, int milliseconds) {
  GetSystemTimeAsFileTime(&m_time);
  if (days != 0 || hours != 0 || minutes != 0 || seconds != 0 || milliseconds != 0) {
    Add(days, hours, minutes, seconds, milliseconds);
  }
}

CSmartTime::CSmartTime(const FILETIME& time) : m_time(time) {}

CSmartTime::CSmartTime(const SYSTEMTIME& time) {
  if (!SystemTimeToFileTime(&time, &m_time)) m_time = FILETIME{};
}

CSmartTime::~CSmartTime() = default;

SYSTEMTIME CSmartTime::GetSystemTime() const {
  SYSTEMTIME st{};
  if (!ToSystemTime(m_time, &st)) st = SYSTEMTIME{};
  return st;
}

bool CSmartTime::IsEqual(const CSmartTime& other) const {
  return CompareFileTime(&m_time, &other.m_time) == 0;
}

bool CSmartTime::IsNotEqual(const CSmartTime& other) const {
  return CompareFileTime(&m_time, &other.m_time) != 0;
}

bool CSmartTime::IsEarlierOrEqual(const CSmartTime& other) const {
  return CompareFileTime(&m_time, &other.m_time) <= 0;
}

bool CSmartTime::IsLater(const CSmartTime& other) const {
  return CompareFileTime(&m_time, &other.m_time) > 0;
}

void CSmartTime::Add(int days, int hours, int minutes, int seconds, int milliseconds) {
  // 128-bit sum: a full 32-bit day count in ticks does not fit 64 bits.
  using Wide = __int128;
  // Widening days first makes the whole expression wide: 30000 days are 2592000000 seconds, over
  // the int limit. Parts of mixed sign add up, so -1 minute and 30 seconds move by -30 seconds.
  Wide seconds_total = ((static_cast<Wide>(days) * 24 + hours) * 60 + minutes) * 60 + seconds;
  Wide offset = (seconds_total * 1000 + milliseconds) * 10000;
  Wide result = static_cast<Wide>(platform::FileTimeTicks(m_time)) + offset;
  constexpr Wide kMax = std::numeric_limits<std::int64_t>::max();
  if (result < 0) result = 0;
  // The upper end is 2^63 - 1 because FileTimeToSystemTime refuses larger values; a clamped result
  // can still be split into fields.
  if (result > kMax) result = kMax;
  m_time = platform::FileTimeFromTicks(static_cast<std::uint64_t>(result));
}

void CSmartTime::SetTimeOfDay(int hour, int minute, int second, int milliseconds) {
  SYSTEMTIME st{};
  if (!ToSystemTime(m_time, &st)) return;
  // A negative part wraps in the cast, -1 to 65535 for instance, and the conversion back then
  // refuses it.
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  st.wMilliseconds = static_cast<WORD>(milliseconds);
  // Converting into a local keeps m_time untouched when the record is refused, as with hour 25.
  FILETIME ft{};
  if (SystemTimeToFileTime(&st, &ft)) m_time = ft;
}

int CSmartTime::GetYear() const {
  // Gives 0 when the value does not convert, as do the other part getters.
  return GetSystemTime().wYear;
}
int CSmartTime::GetMonth() const {
  return GetSystemTime().wMonth;
}
int CSmartTime::GetDay() const {
  return GetSystemTime().wDay;
}
int CSmartTime::GetHour() const {
  return GetSystemTime().wHour;
}
int CSmartTime::GetMinute() const {
  return GetSystemTime().wMinute;
}

std::string CSmartTime::GetTimeStamp(bool withSeconds) const {
  SYSTEMTIME st{};
  if (!ToSystemTime(m_time, &st)) return std::string();
  char buffer[64];
  int n;
  if (withSeconds) {
    // The precision is a minimum: 9 ms prints as 09, 123 ms as 123.
    n = std::snprintf(buffer, sizeof buffer, "%.4d%.2d%.2d%.2d%.2d%.2d%.2d", st.wYear, st.wMonth,
                      st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  } else {
    n = std::snprintf(buffer, sizeof buffer, "%.4d%.2d%.2d%.2d%.2d", st.wYear, st.wMonth, st.wDay,
                      st.wHour, st.wMinute);
  }
  if (n < 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}
