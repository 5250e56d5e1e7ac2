// A point in time held as one FILETIME (100 ns ticks since 1601). No time zone is attached: the
// value is shown and split as it stands, so a value taken from the current time reads as UTC.
//
// A plain value: copied freely, no lock; every thread may own its own.
#pragma once

#include <string>

#include "platform/base/types.h"

class CSmartTime {
 public:
  // The current time (UTC).
  CSmartTime();
  // The current time moved by the offset (no addition when every part is 0).
  CSmartTime(int days, int hours, int minutes, int seconds, int milliseconds);
  CSmartTime(const FILETIME& time);
  // A record the system cannot convert (a field out of range) gives the tick count 0.
  CSmartTime(const SYSTEMTIME& time);
  virtual ~CSmartTime();
  CSmartTime(const CSmartTime&) = default;
  CSmartTime& operator=(const CSmartTime&) = default;

  void Copy(const CSmartTime& other) { m_time = other.m_time; }
  void SetFileTime(const FILETIME& time) { m_time = time; }
  FILETIME GetFileTime() const { return m_time; }
  // All eight fields; a value the system cannot convert (from 2^63 ticks on) gives a zeroed record.
  SYSTEMTIME GetSystemTime() const;

  bool IsEqual(const CSmartTime& other) const;
  bool IsNotEqual(const CSmartTime& other) const;
  bool IsEarlierOrEqual(const CSmartTime& other) const;
  bool IsLater(const CSmartTime& other) const;

  // Moves the value by the offset; negative parts move it back. The whole sum is computed in 64
  // bits and more, so any 32-bit day count works; a result outside the FILETIME range stops at
  // its end (0 or 2^63 - 1 ticks).
  void Add(int days, int hours, int minutes, int seconds, int milliseconds);
  // Keeps the date and replaces the time of day (no change when the result does not convert).
  void SetTimeOfDay(int hour, int minute, int second, int milliseconds);

  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;

  // "yyyymmddhhmm" (12 digits); with the flag also seconds and milliseconds, the milliseconds in
  // at least two digits (16 or 17 digits in all). Empty when the value does not convert.
  std::string GetTimeStamp(bool withSeconds = false) const;

 private:
  FILETIME m_time{};
};
