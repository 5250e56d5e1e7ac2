// A point in time kept as a FILETIME (100 ns ticks since 1601, no time zone attached), with
// conversions to SYSTEMTIME and the OLE date, comparisons, calendar arithmetic and two text forms.
// Only GetLocalText converts to local time. A plain value: copy it freely.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"

class KrFileTime {
 public:
  KrFileTime() = default;
  explicit KrFileTime(const FILETIME& time) : m_time(time) {}
  explicit KrFileTime(const SYSTEMTIME& time) { SetSystemTime(time); }
  explicit KrFileTime(const double& variant_time) { SetVariantTime(variant_time); }
  KrFileTime(const KrFileTime&) = default;
  KrFileTime& operator=(const KrFileTime&) = default;
  virtual ~KrFileTime() = default;

  void Copy(const KrFileTime& other) { m_time = other.m_time; }
  void SetFileTime(const FILETIME& time) { m_time = time; }
  // An invalid record leaves the value as it was and answers false.
  bool SetSystemTime(const SYSTEMTIME& time);
  bool SetVariantTime(const double& variant_time);
  FILETIME& GetFileTime(FILETIME& out) const;
  SYSTEMTIME& GetSystemTime(SYSTEMTIME& out) const;
  uint64_t GetTicks() const;

  bool IsEqual(const KrFileTime& other) const;
  bool IsNotEqual(const KrFileTime& other) const { return !IsEqual(other); }
  bool IsEarlier(const KrFileTime& other) const;
  bool IsEarlierOrEqual(const KrFileTime& other) const;
  bool IsLater(const KrFileTime& other) const;
  bool IsLaterOrEqual(const KrFileTime& other) const;

  // Moves the value by the sum of the parts (negative parts move it back); 64-bit arithmetic.
  void Add(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds);
  // The current UTC time, moved by the parts when any is not 0.
  static KrFileTime Now(int32_t days = 0, int32_t hours = 0, int32_t minutes = 0,
                        int32_t seconds = 0, int32_t milliseconds = 0);
  // Milliseconds from now until the value (negative in the past), truncated toward 0.
  int64_t GetMillisecondsFromNow() const;

  bool SetTimeOfDay(WORD hour, WORD minute, WORD second, WORD milliseconds);
  bool SetTimeOfDay(const KrFileTime& other);
  bool SetDate(WORD year, WORD month, WORD day);

  WORD GetYear() const;
  WORD GetMonth() const;
  WORD GetDay() const;
  WORD GetHour() const;
  WORD GetMinute() const;
  WORD GetSecond() const;
  WORD GetMilliseconds() const;

  // 0 Sunday ... 6 Saturday.
  bool IsDayOfWeek(int day) const;
  // Moves forward, a day at a time, to the given day of week (time of day kept). False, and no
  // change, for a day outside 0 to 6.
  bool MoveToDayOfWeek(int day);
  // The lowest set bit among bits 0 to 6; 0 when none is set.
  static int DayOfWeekFromMask(BYTE mask);

  // Local short date and time without seconds ("date time").
  std::string GetLocalText() const;
  // "YYYYMMDDhhmm" of the value itself (no time-zone change); "" when it cannot be converted.
  std::string GetTimeStamp() const;

 private:
  FILETIME m_time{0, 0};
};
