// COleDateTime and COleDateTimeSpan: points in time as days since 1899-12-30 (the variant date,
// whose fraction is the time of day, also for negative dates), to the second, with a status.
#pragma once

#include <ctime>

#include "platform/base/filetime.h"
#include "platform/framework/afx_string.h"

class COleDateTimeSpan {
 public:
  enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTimeSpan() = default;
  explicit COleDateTimeSpan(double days) : m_span(days) {}
  COleDateTimeSpan(LONG days, int hours, int minutes, int seconds) {
    SetDateTimeSpan(days, hours, minutes, seconds);
  }

  void SetDateTimeSpan(LONG days, int hours, int minutes, int seconds);
  DateTimeSpanStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeSpanStatus status) { m_status = status; }

  // Whole units of the span, each truncated toward zero; the parts keep the span's sign.
  LONG GetDays() const;
  LONG GetHours() const;
  LONG GetMinutes() const;
  LONG GetSeconds() const;
  double GetTotalDays() const { return m_span; }
  double GetTotalHours() const { return m_span * 24; }
  double GetTotalMinutes() const { return m_span * 24 * 60; }
  double GetTotalSeconds() const { return m_span * 24 * 60 * 60; }

  // An invalid operand makes an invalid result.
  COleDateTimeSpan operator+(const COleDateTimeSpan& other) const;
  COleDateTimeSpan operator-(const COleDateTimeSpan& other) const;
  COleDateTimeSpan operator-() const;
  bool operator==(const COleDateTimeSpan& o) const {
    return m_status == o.m_status && m_span == o.m_span;
  }
  bool operator<(const COleDateTimeSpan& o) const { return m_span < o.m_span; }
  bool operator>(const COleDateTimeSpan& o) const { return m_span > o.m_span; }

  double m_span = 0;
  DateTimeSpanStatus m_status = valid;
};

class COleDateTime {
 public:
  enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTime() = default;  // 1899-12-30 00:00, valid
  COleDateTime(DATE date);   // NOLINT: dates outside 100..9999 are invalid
  COleDateTime(int year, int month, int day, int hour, int minute, int second);
  COleDateTime(const SYSTEMTIME& time);  // NOLINT
  COleDateTime(time_t time);             // NOLINT: local time

  // Now, local time.
  static COleDateTime GetCurrentTime();

  // Years 100..9999 and real calendar days and times; anything else makes the object invalid
  // and answers 1 (0 on success).
  int SetDateTime(int year, int month, int day, int hour, int minute, int second);
  int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }
  int SetTime(int hour, int minute, int second) {
    return SetDateTime(1899, 12, 30, hour, minute, second);
  }
  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }

  // -1 (AFX_OLE_DATETIME_ERROR) when the object is not valid.
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 = Sunday
  int GetDayOfYear() const;  // 1 = January 1st
  // FALSE when the object is not valid.
  bool GetAsSystemTime(SYSTEMTIME& time) const;

  // strftime's conversions %a %A %b %B %d %H %I %j %m %M %p %S %w %y %Y %%, in English; an
  // invalid object formats as "Invalid DateTime", a null one as "".
  CString Format(LPCTSTR format) const;
  // The short date and the time of the user's settings.
  CString Format() const;
  // "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]", "HH:MM[:SS]", "DD.MM.YYYY[ HH:MM[:SS]]" or
  // "M/D/YYYY[ HH:MM[:SS]]"; anything else makes the object invalid and answers false.
  bool ParseDateTime(LPCTSTR text);

  COleDateTime operator+(const COleDateTimeSpan& span) const;
  COleDateTime operator-(const COleDateTimeSpan& span) const;
  COleDateTime& operator+=(const COleDateTimeSpan& span) { return *this = *this + span; }
  COleDateTime& operator-=(const COleDateTimeSpan& span) { return *this = *this - span; }
  COleDateTimeSpan operator-(const COleDateTime& other) const;
  bool operator==(const COleDateTime& o) const { return m_status == o.m_status && m_dt == o.m_dt; }
  bool operator!=(const COleDateTime& o) const { return !(*this == o); }
  bool operator<(const COleDateTime& o) const;
  bool operator>(const COleDateTime& o) const { return o < *this; }
  bool operator<=(const COleDateTime& o) const { return !(o < *this); }
  bool operator>=(const COleDateTime& o) const { return !(*this < o); }
  operator DATE() const { return m_dt; }  // NOLINT

  DATE m_dt = 0;
  DateTimeStatus m_status = valid;
};

#define AFX_OLE_DATETIME_ERROR (-1)
