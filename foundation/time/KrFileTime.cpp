/*
 * Converts, compares and moves a FILETIME value. The calendar setters split it into a SYSTEMTIME,
 * replace some fields and pass the record to SetSystemTime, which stores the result only if it
 * converts back. Offsets and differences work on the 64-bit tick count instead. m_time is the only
 * state, so each getter splits the value again.
 */
#include "foundation/time/KrFileTime.h"

#include <cstdio>

#include "platform/base/date_format.h"
#include "platform/base/filetime.h"

namespace {
constexpr int64_t kTicksPerMillisecond = 10000;
}  // namespace

bool KrFileTime::SetSystemTime(const SYSTEMTIME& time) {
  // The local keeps m_time intact when the record is refused. The constructors drop the answer, so
  // an invalid record leaves them at the initial 0.
  FILETIME converted{};
  if (!SystemTimeToFileTime(&time, &converted)) return false;
  m_time = converted;
  return true;
}

bool KrFileTime::SetVariantTime(const double& variant_time) {
  SYSTEMTIME system{};
  // The OLE date counts days from 30 December 1899 with the time as the fraction: 39391.5 is noon
  // on 5 November 2007.
  if (!VariantTimeToSystemTime(variant_time, &system)) return false;
  return SetSystemTime(system);
}

FILETIME& KrFileTime::GetFileTime(FILETIME& out) const {
  out = m_time;
  return out;
}

SYSTEMTIME& KrFileTime::GetSystemTime(SYSTEMTIME& out) const {
  // Zeroing on failure keeps earlier contents of out from passing for a result.
  if (!FileTimeToSystemTime(&m_time, &out)) out = SYSTEMTIME{};
  return out;
}

uint64_t KrFileTime::GetTicks() const {
  return platform::FileTimeTicks(m_time);
}

bool KrFileTime::IsEqual(const KrFileTime& other) const {
  return CompareFileTime(&m_time, &other.m_time) == 0;
}
bool KrFileTime::IsEarlier(const KrFileTime& other) const {
  return CompareFileTime(&m_time, &other.m_time) < 0;
}
bool KrFileTime::IsEarlierOrEqual(const KrFileTime& other) const {
  return CompareFileTime(&m_time, &other.m_time) <= 0;
}
bool KrFileTime::IsLater(const KrFileTime& other) const {
  return CompareFileTime(&m_time, &other.m_time) > 0;
}
bool KrFileTime::IsLaterOrEqual(const KrFileTime& other) const {
  return CompareFileTime(&m_time, &other.m_time) >= 0;
}

void KrFileTime::Add(int32_t days, int32_t hours, int32_t minutes, int32_t seconds,
                     int32_t milliseconds) {
  // Every step in 64 bits: a span of many years must not wrap in 32-bit seconds.
  int64_t total_seconds = ((static_cast<int64_t>(days) * 24 + hours) * 60 + minutes) * 60;
  total_seconds += seconds;
  int64_t offset = (total_seconds * 1000 + milliseconds) * kTicksPerMillisecond;
  // For -1 hour the offset is -36000000000; cast to unsigned it is 2^64 minus that amount, and the
  // sum drops the 2^64 again.
  uint64_t ticks = GetTicks() + static_cast<uint64_t>(offset);  // two's complement wraps back
  m_time = platform::FileTimeFromTicks(ticks);
}

KrFileTime KrFileTime::Now(int32_t days, int32_t hours, int32_t minutes, int32_t seconds,
                           int32_t milliseconds) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  KrFileTime result(now);
  if (days != 0 || hours != 0 || minutes != 0 || seconds != 0 || milliseconds != 0) {
    result.Add(days, hours, minutes, seconds, milliseconds);
  }
  return result;
}

int64_t KrFileTime::GetMillisecondsFromNow() const {
  // Reading the unsigned difference as signed makes past times negative: one second ago is
  // -10000000 ticks, or -1000 ms.
  int64_t difference = static_cast<int64_t>(GetTicks() - Now().GetTicks());
  return difference / kTicksPerMillisecond;
}

bool KrFileTime::SetTimeOfDay(WORD hour, WORD minute, WORD second, WORD milliseconds) {
  SYSTEMTIME system{};
  // A value that does not convert gives a zeroed record here; its month 0 is then refused by
  // SetSystemTime, and the value stays as it was.
  GetSystemTime(system);
  system.wHour = hour;
  system.wMinute = minute;
  system.wSecond = second;
  system.wMilliseconds = milliseconds;
  return SetSystemTime(system);
}

bool KrFileTime::SetTimeOfDay(const KrFileTime& other) {
  SYSTEMTIME theirs{};
  other.GetSystemTime(theirs);
  return SetTimeOfDay(theirs.wHour, theirs.wMinute, theirs.wSecond, theirs.wMilliseconds);
}

bool KrFileTime::SetDate(WORD year, WORD month, WORD day) {
  SYSTEMTIME system{};
  GetSystemTime(system);
  system.wYear = year;
  system.wMonth = month;
  // wDayOfWeek still belongs to the old date, which does no harm because SystemTimeToFileTime
  // ignores it. A date that does not exist, such as 29 February 2007, is refused whole.
  system.wDay = day;
  return SetSystemTime(system);
}

// Each expansion defines one getter that returns the named field, 0 when the value does not
// convert.
#define KR_FILETIME_PART(getter, field) \
  WORD KrFileTime::getter() const {     \
    SYSTEMTIME system{};                \
    return GetSystemTime(system).field; \
  }
KR_FILETIME_PART(GetYear, wYear)
KR_FILETIME_PART(GetMonth, wMonth)
KR_FILETIME_PART(GetDay, wDay)
KR_FILETIME_PART(GetHour, wHour)
KR_FILETIME_PART(GetMinute, wMinute)
KR_FILETIME_PART(GetSecond, wSecond)
KR_FILETIME_PART(GetMilliseconds, wMilliseconds)
#undef KR_FILETIME_PART

bool KrFileTime::IsDayOfWeek(int day) const {
  SYSTEMTIME system{};
  return GetSystemTime(system).wDayOfWeek == day;
}

// Saturday 10 November 2007 with day 1 takes two steps, to Monday the 12th; a value already on the
// day does not move.
bool KrFileTime::MoveToDayOfWeek(int day) {
  if (day < 0 || day > 6) return false;  // no day would ever match
  while (!IsDayOfWeek(day)) Add(1, 0, 0, 0, 0);
  return true;
}

int KrFileTime::DayOfWeekFromMask(BYTE mask) {
  // Going up from bit 0 makes the lowest day win: 0x0C has bits 2 and 3 set and gives 2. Bit 7 is
  // not examined, so 0x80 gives 0 like an empty mask.
  for (int bit = 0; bit < 7; ++bit) {
    if (mask & (1u << bit)) return bit;
  }
  return 0;
}

std::string KrFileTime::GetLocalText() const {
  FILETIME local{};
  SYSTEMTIME system{};
  // The shift to local time comes before the split, because the date and time formatters apply no
  // time zone themselves.
  if (!FileTimeToLocalFileTime(&m_time, &local) || !FileTimeToSystemTime(&local, &system)) {
    return std::string();
  }
  auto format = [&](bool date) {
    // With size 0 the functions only report the length they need, terminating null included: 10
    // for "11/5/2007".
    int needed =
        date ? GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &system, nullptr, nullptr, 0)
             : GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &system, nullptr, nullptr, 0);
    if (needed <= 0) return std::string();
    std::string text(static_cast<size_t>(needed), '\0');
    int written = date ? GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &system, nullptr,
                                        text.data(), needed)
                       : GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &system, nullptr,
                                        text.data(), needed);
    if (written <= 0) return std::string();
    // The written count includes the null too, so one less keeps it out of the text.
    text.resize(static_cast<size_t>(written - 1));
    return text;
  };
  std::string date = format(true);
  std::string time = format(false);
  // The space goes in only between two texts; if one format fails, the other stands alone.
  if (!date.empty() && !time.empty()) return date + " " + time;
  return date + time;
}

std::string KrFileTime::GetTimeStamp() const {
  SYSTEMTIME system{};
  // Converts directly, since the zeroed record from GetSystemTime would print as twelve zeros
  // where an empty text is promised.
  if (!FileTimeToSystemTime(&m_time, &system)) return std::string();
  char text[64];
  std::snprintf(text, sizeof(text), "%.4d%.2d%.2d%.2d%.2d", system.wYear, system.wMonth,
                system.wDay, system.wHour, system.wMinute);
  return text;
}
