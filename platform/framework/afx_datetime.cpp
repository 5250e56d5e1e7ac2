/*
 * Converts between calendar fields, text, system times and the variant date, and does arithmetic
 * and ordering on it. SetDateTime turns fields into the stored number; the constructors from
 * fields, SYSTEMTIME and time_t and ParseDateTime hand their fields to it. The way back goes
 * through Split, which the field getters, GetAsSystemTime and Format share. Before 1899-12-30 the
 * stored number does not grow with time, so sums, differences and ordering first pass through
 * ToLinear, and FromLinear restores the stored form. Failures are kept in m_status, which the
 * arithmetic operators hand on.
 */
#include "platform/framework/afx_datetime.h"

#include <cmath>
#include <cstdio>

#include "platform/base/date_format.h"

namespace {

constexpr double kMinDate = -657434.0;      // 100-01-01
constexpr double kMaxDate = 2958465.99999;  // 9999-12-31 23:59:59

// Day number of the variant date's zero on the scale of DaysFromCivil: -25569, with 1970-01-01 as
// day 0. Split adds it, SetDateTime subtracts it.
std::int64_t Epoch() {
  return platform::DaysFromCivil(1899, 12, 30);
}

// The variant date counts whole days with a sign but its fraction is always the time of day;
// on a linear scale both parts move the same way.
double ToLinear(double dt) {
  if (dt >= 0) return dt;
  // Truncation toward zero gives the signed day; the rest is a time of day that has to count
  // forward. For -1.25, 06:00 on 1899-12-29, day is -1 and the result -1 + 0.25 = -0.75.
  const double day = std::ceil(dt);
  return day - (dt - day);
}

double FromLinear(double linear) {
  if (linear >= 0) return linear;
  // Needs floor, not truncation: -0.75 belongs to day -1 with fraction 0.25, stored as -1.25,
  // while day 0 would lose the date.
  const double day = std::floor(linear);
  const double fraction = linear - day;
  return fraction == 0 ? day : day - fraction;
}

struct Fields {
  int year, month, day, hour, minute, second, day_of_week, day_of_year;
};

// Leaves f untouched when it answers false. The negated comparison also refuses NaN, which fails
// both tests.
bool Split(double dt, Fields* f) {
  if (!(dt >= kMinDate && dt <= kMaxDate)) return false;
  // Rounded to the nearest second.
  const long long total = std::llround(ToLinear(dt) * 86400.0);
  // The rounding comes before the day is split off, so 23:59:59.6 becomes 00:00:00 of the next
  // day, not second 60.
  long long day = total / 86400;
  long long seconds_of_day = total % 86400;
  // Integer division truncates toward zero, so negative totals need a borrow. For -1.25 total is
  // -64800: day 0 and remainder -64800 become day -1 and 21600, which is 06:00.
  if (seconds_of_day < 0) {
    seconds_of_day += 86400;
    --day;
  }
  const auto seconds = static_cast<int>(seconds_of_day);
  const std::int64_t days = day + Epoch();
  int y;
  unsigned m, d;
  platform::CivilFromDays(days, &y, &m, &d);
  f->year = y;
  f->month = static_cast<int>(m);
  f->day = static_cast<int>(d);
  f->hour = seconds / 3600;
  f->minute = seconds / 60 % 60;
  f->second = seconds % 60;
  // 1970-01-01 was a Thursday (5 with Sunday = 1).
  f->day_of_week = static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
  f->day_of_year = static_cast<int>(days - platform::DaysFromCivil(y, 1, 1)) + 1;
  return true;
}

const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};

}  // namespace

void COleDateTimeSpan::SetDateTimeSpan(LONG days, int hours, int minutes, int seconds) {
  m_span = days + hours / 24.0 + minutes / 1440.0 + seconds / 86400.0;
  m_status = valid;
}

LONG COleDateTimeSpan::GetDays() const {
  return static_cast<LONG>(m_span);
}
// Rounding to whole seconds first keeps a fraction stored just under a full hour from dropping
// one. A span of -1.5 is -129600 seconds or -36 hours, which gives -12 here.
LONG COleDateTimeSpan::GetHours() const {
  return static_cast<LONG>(std::llround(m_span * 86400.0) / 3600 % 24);
}
LONG COleDateTimeSpan::GetMinutes() const {
  return static_cast<LONG>(std::llround(m_span * 86400.0) / 60 % 60);
}
LONG COleDateTimeSpan::GetSeconds() const {
  return static_cast<LONG>(std::llround(m_span * 86400.0) % 60);
}

COleDateTimeSpan COleDateTimeSpan::operator+(const COleDateTimeSpan& other) const {
  COleDateTimeSpan r(m_span + other.m_span);
  if (m_status != valid || other.m_status != valid) r.m_status = invalid;
  return r;
}

// Negation carries the status along, so operator+ still sees an invalid operand.
COleDateTimeSpan COleDateTimeSpan::operator-(const COleDateTimeSpan& other) const {
  return *this + -other;
}

COleDateTimeSpan COleDateTimeSpan::operator-() const {
  COleDateTimeSpan r(-m_span);
  r.m_status = m_status;
  return r;
}

COleDateTime::COleDateTime(DATE date) : m_dt(date) {
  if (!(date >= kMinDate && date <= kMaxDate)) m_status = invalid;
}

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) {
  SetDateTime(year, month, day, hour, minute, second);
}

COleDateTime::COleDateTime(const SYSTEMTIME& t) {
  SetDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

COleDateTime::COleDateTime(time_t time) {
  struct tm local {};
  if (localtime_r(&time, &local) == nullptr) {
    m_status = invalid;
    return;
  }
  SetDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
              local.tm_sec);
}

COleDateTime COleDateTime::GetCurrentTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 100 || year > 9999 || !platform::IsValidDate(year, month, day) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    // Zeroed so that no earlier value survives beside the invalid status.
    m_dt = 0;
    m_status = invalid;
    return 1;
  }
  const double days = static_cast<double>(platform::DaysFromCivil(year, month, day) - Epoch());
  // On the linear scale the time is added for negative days too: 1899-12-29 06:00 gives -1 + 0.25
  // = -0.75.
  const double linear = days + (hour * 3600 + minute * 60 + second) / 86400.0;
  m_dt = FromLinear(linear);
  m_status = valid;
  return 0;
}

#define KR_FIELD(name, member)                                                \
  int COleDateTime::name() const {                                            \
    Fields f;                                                                 \
    if (m_status != valid || !Split(m_dt, &f)) return AFX_OLE_DATETIME_ERROR; \
    return f.member;                                                          \
  }
KR_FIELD(GetYear, year)
KR_FIELD(GetMonth, month)
KR_FIELD(GetDay, day)
KR_FIELD(GetHour, hour)
KR_FIELD(GetMinute, minute)
KR_FIELD(GetSecond, second)
KR_FIELD(GetDayOfWeek, day_of_week)
KR_FIELD(GetDayOfYear, day_of_year)
#undef KR_FIELD

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& t) const {
  Fields f;
  if (m_status != valid || !Split(m_dt, &f)) return false;
  t.wYear = static_cast<WORD>(f.year);
  t.wMonth = static_cast<WORD>(f.month);
  t.wDay = static_cast<WORD>(f.day);
  t.wHour = static_cast<WORD>(f.hour);
  t.wMinute = static_cast<WORD>(f.minute);
  t.wSecond = static_cast<WORD>(f.second);
  t.wMilliseconds = 0;
  t.wDayOfWeek = static_cast<WORD>(f.day_of_week - 1);
  return true;
}

CString COleDateTime::Format(LPCTSTR format) const {
  if (m_status == null) return {};
  Fields f;
  if (m_status != valid || !Split(m_dt, &f)) return CString("Invalid DateTime");
  std::string out;
  char num[16];
  for (const char* p = format ? format : ""; *p; ++p) {
    // A single % at the end is copied as it is, which also keeps the ++p below from reaching the
    // terminator.
    if (*p != '%' || p[1] == '\0') {
      out += *p;
      continue;
    }
    ++p;
    bool no_pad = false;
    // # drops leading zeros: 09:05 under "%#H:%M" gives 9:05.
    if (*p == '#' && p[1] != '\0') {
      no_pad = true;
      ++p;
    }
    auto two = [&](int v) {
      std::snprintf(num, sizeof num, no_pad ? "%d" : "%02d", v);
      out += num;
    };
    switch (*p) {
      case 'a':
        out += std::string(kDays[f.day_of_week - 1], 3);
        break;
      case 'A':
        out += kDays[f.day_of_week - 1];
        break;
      case 'b':
        out += std::string(kMonths[f.month - 1], 3);
        break;
      case 'B':
        out += kMonths[f.month - 1];
        break;
      case 'd':
        two(f.day);
        break;
      case 'H':
        two(f.hour);
        break;
      case 'I':
        // Hours 0 and 12 both show as 12, and 13 as 1.
        two(f.hour % 12 == 0 ? 12 : f.hour % 12);
        break;
      case 'j':
        std::snprintf(num, sizeof num, no_pad ? "%d" : "%03d", f.day_of_year);
        out += num;
        break;
      case 'm':
        two(f.month);
        break;
      case 'M':
        two(f.minute);
        break;
      case 'p':
        out += f.hour < 12 ? "AM" : "PM";
        break;
      case 'S':
        two(f.second);
        break;
      case 'w':
        out += static_cast<char>('0' + f.day_of_week - 1);
        break;
      case 'y':
        two(f.year % 100);
        break;
      case 'Y':
        std::snprintf(num, sizeof num, "%d", f.year);
        out += num;
        break;
      case '%':
        out += '%';
        break;
      default:
        out += '%';
        out += *p;
    }
  }
  return CString(std::move(out));
}

CString COleDateTime::Format() const {
  if (m_status == null) return {};
  SYSTEMTIME t;
  if (!GetAsSystemTime(t)) return CString("Invalid DateTime");
  char date[128] = {}, time[128] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, time, sizeof time);
  return CString(std::string(date) + " " + time);
}

bool COleDateTime::ParseDateTime(LPCTSTR text) {
  const std::string s = text ? CString(text).Trim().str() : std::string();
  // The defaults fill in what the text omits: a time alone lands on 1899-12-30, so only the
  // fraction is stored, and a date alone means midnight.
  int y = 1899, mo = 12, d = 30, h = 0, mi = 0, sec = 0;
  int used = 0;
  auto whole = [&](int n) { return n >= 0 && static_cast<size_t>(used) == s.size(); };
  auto time_only = [&](const char* from) {
    used = 0;
    // %n is stored after the minutes and again after the seconds without adding to n, so 2 and 3
    // are both complete. For "12:30:" used stays at 5 of 6 characters, and the caller's length
    // test refuses it.
    int n = std::sscanf(from, "%2d:%2d%n:%2d%n", &h, &mi, &used, &sec, &used);
    return n >= 2;
  };
  bool ok = false;
  int a = 0, b = 0, c = 0;
  auto date = [&](const char* format) {
    used = 0;
    return std::sscanf(s.c_str(), format, &a, &b, &c, &used) == 3 && used > 0;
  };
  bool have_date = true;
  if (date("%4d-%2d-%2d%n")) {
    y = a, mo = b, d = c;
  } else if (date("%2d.%2d.%4d%n")) {
    d = a, mo = b, y = c;
  } else if (date("%2d/%2d/%4d%n")) {
    mo = a, d = b, y = c;
  } else {
    have_date = false;
  }
  if (have_date) {
    if (static_cast<size_t>(used) == s.size()) {
      ok = true;
    } else if (s[used] == ' ') {
      // time_only resets used and counts from its own start, so the date's length is set aside
      // first. For "2024-03-05 14:30" that is 11, and 5 more make 16.
      const int date_used = used + 1;
      ok = time_only(s.c_str() + date_used) && static_cast<size_t>(date_used + used) == s.size();
    }
  } else {
    ok = time_only(s.c_str()) && whole(0);
  }
  if (!ok) {
    m_dt = 0;
    m_status = invalid;
    return false;
  }
  // The scan checks only the shape; SetDateTime refuses values such as 2024-02-30 or hour 25.
  return SetDateTime(y, mo, d, h, mi, sec) == 0;
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const {
  COleDateTime r;
  if (m_status != valid || span.m_status != COleDateTimeSpan::valid) {
    r.m_status = invalid;
    return r;
  }
  // Half a day after -1.25 is -0.75 + 0.5 = -0.25, stored as -1.75, 18:00 on the same day; adding
  // to the raw number would give -0.75, a day too late. The constructor marks sums outside
  // kMinDate to kMaxDate invalid.
  return COleDateTime(FromLinear(ToLinear(m_dt) + span.m_span));
}

COleDateTime COleDateTime::operator-(const COleDateTimeSpan& span) const {
  return *this + -span;
}

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& other) const {
  COleDateTimeSpan r(ToLinear(m_dt) - ToLinear(other.m_dt));
  if (m_status != valid || other.m_status != valid) r.m_status = COleDateTimeSpan::invalid;
  return r;
}

// Raw numbers would misorder the times of an early day: -1.75 is later than -1.25.
bool COleDateTime::operator<(const COleDateTime& o) const {
  return ToLinear(m_dt) < ToLinear(o.m_dt);
}
