/*
 * A date and time field edited piece by piece, with an optional drop-down month grid. The format
 * is split into pieces whenever it is needed, so painting, hit testing and editing work from the
 * same list. Value changes by keys, digits, buttons and the grid end in UserChange, which limits,
 * stores and reports the value, while the DTM_* messages change it without a notification. The
 * grid is a second window that points to the picker and reports back through GridChose. A
 * notification can destroy the picker's window and free the object, so members may be used
 * afterwards only if the window still exists.
 */
#include "platform/controls/date_time_picker.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/base/filetime.h"
#include "platform/controls/control_support.h"

namespace platform::controls {
namespace {

// DropDown creates its popup by this name, so the class must be registered before the first
// drop-down.
constexpr const char* kGridClass = "KrDateTimeMonthGrid";
constexpr int kButtonWidth = 16;
constexpr int kCheckWidth = 16;
constexpr int kCellWidth = 24;
constexpr int kCellHeight = 17;
constexpr int kGridHeader = 22;

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
// Sunday comes first because WeekDay answers 0 for Sunday; the grid's columns rely on the same
// order.
const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};

bool Leap(int y) {
  // Century years count only when divisible by 400: February has 28 days in 1900 and 29 in 2000.
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int DaysIn(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, since it indexes the table directly.
  return m == 2 && Leap(y) ? 29 : days[m - 1];
}
// Days since 1970-01-01 of a civil date.
long long DayNumber(int y, int m, int d) {
  // Years are counted from March, so the leap day falls at the end and January and February belong
  // to the year before. An era of 400 years has 146097 days, and 719468 moves the zero to
  // 1970-01-01: that date becomes year 1969, era 4, year 369 of the era and day 306 of the year,
  // which gives 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
int WeekDay(int y, int m, int d) {
  // Day 0, 1970-01-01, gives 4, a Thursday. The remainder runs from -6 to 6, so adding 11 (4 plus
  // a whole week) keeps the index from going negative for dates before 1970.
  return static_cast<int>(((DayNumber(y, m, d) % 7) + 11) % 7);
}
bool ValidTime(const SYSTEMTIME& t) {
  // The month is tested before DaysIn uses it as an index, so the order of the tests matters. The
  // fields are unsigned, which is why the time parts need only an upper limit. wDayOfWeek is not
  // looked at.
  return t.wYear >= 1601 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysIn(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}
long long Key(const SYSTEMTIME& t) {
  // Seconds since 1970-01-01, negative for earlier dates, so that two times compare as plain
  // numbers. Milliseconds are left out, so times within the same second count as equal.
  return ((DayNumber(t.wYear, t.wMonth, t.wDay) * 24 + t.wHour) * 60 + t.wMinute) * 60 + t.wSecond;
}

// One piece of the format: a field (its picture, such as "dd" or "HH") or literal text.
struct Piece {
  std::string picture;  // empty for literal text
  std::string literal;
  // The letter chooses the field and the picture's length its form: the 5th shows as 5 for "d" and
  // as 05 for "dd".
  char Kind() const { return picture.empty() ? 0 : picture[0]; }
};
std::vector<Piece> Parse(const std::string& format) {
  // A run of one field letter becomes one piece, and neighbouring literal characters are gathered
  // into one: "M/d/yyyy" gives M, "/", d, "/", yyyy. Case counts, with M for months and m for
  // minutes.
  std::vector<Piece> out;
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (c == '\'') {
      // Quoted text stays literal even where it holds field letters, and the quotes are dropped.
      // Without a closing quote the rest of the format is taken; i then lies past the end, which
      // ends the loop.
      std::size_t end = format.find('\'', i + 1);
      if (end == std::string::npos) end = format.size();
      out.push_back({"", format.substr(i + 1, end - i - 1)});
      i = end + 1;
      continue;
    }
    if (std::string("dMyhHmst").find(c) != std::string::npos) {
      std::size_t j = i;
      while (j < format.size() && format[j] == c) ++j;
      out.push_back({format.substr(i, j - i), ""});
      i = j;
      continue;
    }
    if (!out.empty() && out.back().picture.empty())
      out.back().literal += c;
    else
      out.push_back({"", std::string(1, c)});
    ++i;
  }
  return out;
}
std::string Two(int v) {
  return (v < 10 ? "0" : "") + std::to_string(v);
}
std::string FieldText(const Piece& p, const SYSTEMTIME& t) {
  const std::size_t n = p.picture.size();
  switch (p.Kind()) {
    case 'd':
      // The weekday is worked out from the date, so the text does not depend on wDayOfWeek being
      // filled in.
      if (n >= 4) return kDays[WeekDay(t.wYear, t.wMonth, t.wDay)];
      if (n == 3) return std::string(kDays[WeekDay(t.wYear, t.wMonth, t.wDay)]).substr(0, 3);
      return n == 2 ? Two(t.wDay) : std::to_string(t.wDay);
    case 'M':
      if (n >= 4) return kMonths[t.wMonth - 1];
      if (n == 3) return std::string(kMonths[t.wMonth - 1]).substr(0, 3);
      return n == 2 ? Two(t.wMonth) : std::to_string(t.wMonth);
    case 'y':
      // One or two letters show the year within its century, so 2005 appears as 05; longer
      // pictures show all of it.
      return n <= 2 ? Two(t.wYear % 100) : std::to_string(t.wYear);
    case 'h': {
      // Hours 0 and 12 both show as 12, and 13 shows as 1.
      const int h = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
      return n >= 2 ? Two(h) : std::to_string(h);
    }
    case 'H':
      return n >= 2 ? Two(t.wHour) : std::to_string(t.wHour);
    case 'm':
      return n >= 2 ? Two(t.wMinute) : std::to_string(t.wMinute);
    case 's':
      return n >= 2 ? Two(t.wSecond) : std::to_string(t.wSecond);
    case 't':
      return n >= 2 ? (t.wHour < 12 ? "AM" : "PM") : (t.wHour < 12 ? "A" : "P");
  }
  return {};
}

class DateTimePicker;

// The drop-down month grid: a popup the picker owns.
class MonthGrid {
 public:
  // The picker arrives as the creation parameter that DropDown passes. It is not owned here.
  MonthGrid(HWND hwnd, const CREATESTRUCTA& cs)
      : hwnd_(hwnd), picker_(static_cast<DateTimePicker*>(cs.lpCreateParams)) {}
  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l);
  void Show(const SYSTEMTIME& value) {
    shown_ = value;
    shown_.wDay =
        std::min<WORD>(shown_.wDay, static_cast<WORD>(DaysIn(shown_.wYear, shown_.wMonth)));
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
  // Seven columns, and seven rows below the header: one for the weekday names and six for weeks,
  // since a 31-day month that starts on a Saturday reaches cell 36, in the sixth week. That makes
  // 176 by 147 pixels.
  static SIZE Size() { return SIZE{7 * kCellWidth + 8, kGridHeader + 7 * kCellHeight + 6}; }

 private:
  RECT DayRect(int day) const {
    // Day 1 sits in the column of its weekday. In a month that starts on a Wednesday (3), day 1 is
    // cell 3 at x = 76, y = 39, and day 5 is cell 7, which opens the second week at x = 4, y = 56.
    const int first = WeekDay(shown_.wYear, shown_.wMonth, 1);
    const int cell = first + day - 1;
    const int x = 4 + (cell % 7) * kCellWidth,
              y = kGridHeader + kCellHeight + (cell / 7) * kCellHeight;
    return RECT{x, y, x + kCellWidth, y + kCellHeight};
  }
  void MoveMonth(int delta) {
    // Months are counted from 0 here, so December plus 1 is 12 and wraps to January of the next
    // year. A step outside 1601 to 9999 leaves the date as it was. The day is cut to the new
    // month's length, so 31 January becomes 28 or 29 February.
    int m = shown_.wMonth - 1 + delta, y = shown_.wYear;
    while (m < 0) m += 12, --y;
    while (m > 11) m -= 12, ++y;
    if (y < 1601 || y > 9999) return;
    shown_.wYear = static_cast<WORD>(y);
    shown_.wMonth = static_cast<WORD>(m + 1);
    shown_.wDay = std::min<WORD>(shown_.wDay, static_cast<WORD>(DaysIn(y, m + 1)));
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
  void MoveDay(int delta) {
    // Going back adds the length of the month arrived at, while going forward takes off the length
    // of the month being left, which is why the loops call MoveMonth at different points. One day
    // back from 1 March 2023 gives d = 0, then February and 0 + 28 = 28.
    int d = shown_.wDay + delta;
    while (d < 1) {
      MoveMonth(-1);
      d += DaysIn(shown_.wYear, shown_.wMonth);
    }
    while (d > DaysIn(shown_.wYear, shown_.wMonth)) {
      d -= DaysIn(shown_.wYear, shown_.wMonth);
      MoveMonth(1);
    }
    shown_.wDay = static_cast<WORD>(d);
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
  void Paint(HDC dc);

  HWND hwnd_;
  DateTimePicker* picker_;
  // Filled by Show, which DropDown reaches through WM_USER. Painting and the day arithmetic need
  // its month to be 1 to 12.
  SYSTEMTIME shown_{};
};

class DateTimePicker {
 public:
  DateTimePicker(HWND hwnd, const CREATESTRUCTA&) : hwnd_(hwnd) {
    GetLocalTime(&value_);
    value_.wMilliseconds = 0;
  }
  ~DateTimePicker() {
    // The grid holds a plain pointer to this object and must not outlive it. As an owned popup it
    // may already have been destroyed along with the picker's window, hence the test.
    if (grid_ && IsWindow(grid_)) DestroyWindow(grid_);
  }

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      // The stored date is written out even while the box is unticked; only the answer GDT_NONE
      // tells the caller that it does not apply.
      case DTM_GETSYSTEMTIME:
        if (!l) return GDT_ERROR;
        *reinterpret_cast<SYSTEMTIME*>(l) = value_;
        return none_ ? GDT_NONE : GDT_VALID;
      case DTM_SETSYSTEMTIME:
        return OnSetTime(static_cast<int>(w), reinterpret_cast<const SYSTEMTIME*>(l));
      case DTM_GETRANGE: {
        if (!l) return 0;
        auto* range = reinterpret_cast<SYSTEMTIME*>(l);
        // Only limits that are set are written, so the caller must look at the flags before
        // reading either entry.
        DWORD flags = 0;
        if (has_min_) range[0] = min_, flags |= GDTR_MIN;
        if (has_max_) range[1] = max_, flags |= GDTR_MAX;
        return flags;
      }
      case DTM_SETRANGE:
        return OnSetRange(static_cast<DWORD>(w), reinterpret_cast<const SYSTEMTIME*>(l));
      case DTM_SETFORMATA:
        format_ = l ? std::string(reinterpret_cast<const char*>(l)) : std::string();
        field_ = std::min(field_, static_cast<int>(Fields().size()) - 1);
        InvalidateRect(hwnd_, nullptr, TRUE);
        return TRUE;
      case DTM_GETMONTHCAL:
        return reinterpret_cast<LRESULT>(grid_);
      case WM_GETTEXT:
        return CopyText(Text(), reinterpret_cast<char*>(l), static_cast<int>(w));
      case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(Text().size());
      case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(w);
        InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
      case WM_GETDLGCODE:
        // In a dialog this keeps arrow keys and typed characters here instead of letting them move
        // the focus or act as shortcuts.
        return 0x0001 | 0x0080;  // DLGC_WANTARROWS | DLGC_WANTCHARS
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
      case WM_ENABLE:
        // A number begun before the focus or the enabled state changed must not be continued
        // afterwards.
        typed_.clear();
        InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
      case WM_KEYDOWN:
        return OnKey(static_cast<int>(w));
      case WM_CHAR:
        return OnChar(static_cast<char>(w));
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        return OnButtonDown(PointFromLParam(l));
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT:
        return OnPaint();
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }

  // The grid's choice of a day, or its closing without one.
  void GridChose(const SYSTEMTIME* day) {
    // Copied because UserChange notifies the parent, whose handler may free this object; hwnd_
    // could then no longer be read to find out.
    HWND self = hwnd_;
    if (day) {
      // The grid supplies only the date, and the time of day is kept. none_ is cleared before
      // UserChange so that the notification carries GDT_VALID.
      SYSTEMTIME next = value_;
      next.wYear = day->wYear;
      next.wMonth = day->wMonth;
      next.wDay = day->wDay;
      none_ = false;
      UserChange(next);
      if (!IsWindow(self)) return;
    }
    CloseUp();
  }

 private:
  DWORD Style() const { return static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)); }
  std::string Format() const {
    if (!format_.empty()) return format_;
    const DWORD style = Style();
    // DTS_TIMEFORMAT contains the DTS_UPDOWN bit, and the century format contains that of
    // DTS_LONGDATEFORMAT. Whole masks are therefore compared, and the long date is tested after
    // the century format.
    if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) return "h:mm:ss tt";
    if ((style & DTS_SHORTDATECENTURYFORMAT) == DTS_SHORTDATECENTURYFORMAT) return "M/d/yyyy";
    if (style & DTS_LONGDATEFORMAT) return "dddd, MMMM d, yyyy";
    return "M/d/yyyy";
  }
  std::vector<Piece> Pieces() const { return Parse(Format()); }
  // Indexes of the field pieces.
  std::vector<int> Fields() const {
    std::vector<int> out;
    const auto pieces = Pieces();
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (!pieces[i].picture.empty()) out.push_back(static_cast<int>(i));
    return out;
  }
  std::string Text() const {
    std::string out;
    for (const Piece& p : Pieces()) out += p.picture.empty() ? p.literal : FieldText(p, value_);
    return out;
  }
  bool InRange(const SYSTEMTIME& t) const {
    return (!has_min_ || Key(t) >= Key(min_)) && (!has_max_ || Key(t) <= Key(max_));
  }

  LRESULT OnSetTime(int flag, const SYSTEMTIME* t) {
    if (flag == GDT_NONE) {
      if (!(Style() & DTS_SHOWNONE)) return FALSE;
      none_ = true;
      InvalidateRect(hwnd_, nullptr, TRUE);
      return TRUE;
    }
    // Unlike a change by the user, a date outside the range is refused here and not moved to the
    // nearest limit.
    if (flag != GDT_VALID || !t || !ValidTime(*t) || !InRange(*t)) return FALSE;
    value_ = *t;
    value_.wDayOfWeek = static_cast<WORD>(WeekDay(t->wYear, t->wMonth, t->wDay));
    none_ = false;
    InvalidateRect(hwnd_, nullptr, TRUE);
    return TRUE;
  }
  LRESULT OnSetRange(DWORD flags, const SYSTEMTIME* range) {
    if (!range) return FALSE;
    // Both limits are checked before anything is stored, so a refused call leaves the old range in
    // place. A limit whose flag is missing is dropped.
    if ((flags & GDTR_MIN) && !ValidTime(range[0])) return FALSE;
    if ((flags & GDTR_MAX) && !ValidTime(range[1])) return FALSE;
    has_min_ = (flags & GDTR_MIN) != 0;
    has_max_ = (flags & GDTR_MAX) != 0;
    if (has_min_) min_ = range[0];
    if (has_max_) max_ = range[1];
    if (has_min_ && Key(value_) < Key(min_)) value_ = min_;
    if (has_max_ && Key(value_) > Key(max_)) value_ = max_;
    InvalidateRect(hwnd_, nullptr, TRUE);
    return TRUE;
  }

  // A change by the user: kept in range, then told to the parent.
  void UserChange(SYSTEMTIME next) {
    // The day is cut first: a step from 31 January to February would otherwise fail ValidTime and
    // be lost. The weekday is computed after the limits are applied, since a limit may replace the
    // whole date.
    next.wDay = std::min<WORD>(next.wDay, static_cast<WORD>(DaysIn(next.wYear, next.wMonth)));
    if (!ValidTime(next)) return;
    if (has_min_ && Key(next) < Key(min_)) next = min_;
    if (has_max_ && Key(next) > Key(max_)) next = max_;
    next.wDayOfWeek = static_cast<WORD>(WeekDay(next.wYear, next.wMonth, next.wDay));
    value_ = next;
    InvalidateRect(hwnd_, nullptr, TRUE);
    NMDATETIMECHANGE note{};
    note.dwFlags = none_ ? GDT_NONE : GDT_VALID;
    note.st = value_;
    // This must stay the last step, because the parent's handler may destroy the window and free
    // this object. A caller that goes on afterwards needs its own copy of the handle to test.
    Notify(hwnd_, DTN_DATETIMECHANGE, &note.nmhdr);
  }

  // Steps the current field up or down, wrapping within its own range.
  void StepField(int delta) {
    const auto fields = Fields();
    if (fields.empty() || none_) return;
    const Piece piece =
        Pieces()[static_cast<std::size_t>(fields[static_cast<std::size_t>(field_)])];
    SYSTEMTIME t = value_;
    auto wrap = [](int v, int low, int high) {
      // Adding the span once more keeps the remainder from being negative. For months, 13 gives 1
      // + 12 % 12 = 1, and 0 gives 1 + (-1 + 12) = 12.
      return low + ((v - low) % (high - low + 1) + (high - low + 1)) % (high - low + 1);
    };
    switch (piece.Kind()) {
      case 'd':
        t.wDay = static_cast<WORD>(wrap(t.wDay + delta, 1, DaysIn(t.wYear, t.wMonth)));
        break;
      case 'M':
        t.wMonth = static_cast<WORD>(wrap(t.wMonth + delta, 1, 12));
        break;
      case 'y':
        // The year stops at its limits instead of wrapping. A step from 29 February to a common
        // year is cut to the 28th by UserChange.
        t.wYear = static_cast<WORD>(std::clamp(t.wYear + delta, 1601, 9999));
        break;
      case 'h':
      case 'H':
        // Both hour pictures run through all 24 hours, so stepping "h" up from 11 AM gives 12 PM.
        t.wHour = static_cast<WORD>(wrap(t.wHour + delta, 0, 23));
        break;
      case 'm':
        t.wMinute = static_cast<WORD>(wrap(t.wMinute + delta, 0, 59));
        break;
      case 's':
        t.wSecond = static_cast<WORD>(wrap(t.wSecond + delta, 0, 59));
        break;
      case 't':
        // With only two halves of the day, up and down do the same: 9 becomes 21, and 21 becomes
        // 9.
        t.wHour = static_cast<WORD>((t.wHour + 12) % 24);
        break;
    }
    UserChange(t);
  }

  // Digits typed into the current field: up to its width, then on to the next field.
  void TypeDigit(int digit) {
    const auto fields = Fields();
    if (fields.empty() || none_) return;
    const Piece piece =
        Pieces()[static_cast<std::size_t>(fields[static_cast<std::size_t>(field_)])];
    const char kind = piece.Kind();
    // Fields shown as names, such as "ddd" or "MMMM", and the AM/PM mark take no digits.
    if (kind == 't' || ((kind == 'd' || kind == 'M') && piece.picture.size() >= 3)) return;
    // Digits take effect before the number is complete: in a day field 3 sets the 3rd and tells
    // the parent, and a 1 after it makes 31.
    typed_ += static_cast<char>('0' + digit);
    const int value = std::stoi(typed_);
    const std::size_t width = kind == 'y' ? (piece.picture.size() <= 2 ? 2 : 4) : 2;
    SYSTEMTIME t = value_;
    bool ok = true;
    switch (kind) {
      case 'd':
        ok = value >= 1 && value <= DaysIn(t.wYear, t.wMonth);
        if (ok) t.wDay = static_cast<WORD>(value);
        break;
      case 'M':
        ok = value >= 1 && value <= 12;
        if (ok) t.wMonth = static_cast<WORD>(value);
        break;
      case 'y':
        if (typed_.size() == width) {
          const int year = width == 2 ? 2000 + value : value;
          ok = year >= 1601 && year <= 9999;
          if (ok) t.wYear = static_cast<WORD>(year);
        }
        break;
      case 'h':
        ok = value >= 1 && value <= 12;
        // The half of the day is kept and 12 counts as 0: in the afternoon 3 gives 15 and 12 gives
        // 12, in the morning 12 gives 0.
        if (ok) t.wHour = static_cast<WORD>(value % 12 + (t.wHour >= 12 ? 12 : 0));
        break;
      case 'H':
        ok = value <= 23;
        if (ok) t.wHour = static_cast<WORD>(value);
        break;
      case 'm':
        ok = value <= 59;
        if (ok) t.wMinute = static_cast<WORD>(value);
        break;
      case 's':
        ok = value <= 59;
        if (ok) t.wSecond = static_cast<WORD>(value);
        break;
    }
    if (!ok) {
      // A digit that makes no value starts the field again.
      typed_.clear();
      // The digit is tried again alone. With 1 typed in a month field, 5 makes 15, which fails, so
      // the field starts over and becomes May. A 0 is dropped, as retrying it in a day or month
      // field would fail forever.
      if (digit > 0) TypeDigit(digit);
      return;
    }
    // The picker may be gone when UserChange returns. Only this local copy can be read then, not
    // typed_ or field_.
    HWND self = hwnd_;
    if (kind != 'y' || typed_.size() == width) UserChange(t);
    if (!IsWindow(self)) return;
    // A 2 typed as a month moves on at once, since 20 is past 12, while a 1 waits for a digit that
    // may make it 10 to 12.
    if (typed_.size() >= width || value * 10 > (kind == 'd'   ? 31
                                                : kind == 'M' ? 12
                                                : kind == 'H' ? 23
                                                : kind == 'h' ? 12
                                                              : 59)) {
      typed_.clear();
      if (field_ + 1 < static_cast<int>(fields.size())) ++field_;
      InvalidateRect(hwnd_, nullptr, TRUE);
    }
  }

  LRESULT OnKey(int vk) {
    const int count = static_cast<int>(Fields().size());
    switch (vk) {
      case VK_LEFT:
        typed_.clear();
        field_ = std::max(0, field_ - 1);
        break;
      case VK_RIGHT:
        typed_.clear();
        field_ = std::min(count - 1, field_ + 1);
        break;
      case VK_UP:
        typed_.clear();
        StepField(+1);
        break;
      case VK_DOWN:
        typed_.clear();
        StepField(-1);
        break;
      case VK_HOME:
        field_ = 0;
        break;
      case VK_END:
        field_ = count - 1;
        break;
      case VK_F4:
        // An up-down picker has no drop-down grid, so F4 does nothing there.
        if (!(Style() & DTS_UPDOWN)) DropDown();
        return 0;
      case VK_SPACE:
        if (Style() & DTS_SHOWNONE) ToggleNone();
        return 0;
      default:
        return 0;
    }
    InvalidateRect(hwnd_, nullptr, TRUE);
    return 0;
  }
  LRESULT OnChar(char c) {
    if (c >= '0' && c <= '9') TypeDigit(c - '0');
    return 0;
  }
  void ToggleNone() {
    none_ = !none_;
    // The date stays the same; sending it through UserChange tells the parent about the new
    // GDT_NONE or GDT_VALID state.
    UserChange(value_);
  }

  RECT Client() const {
    RECT c{};
    GetClientRect(hwnd_, &c);
    return c;
  }
  RECT ButtonRect() const {
    const RECT c = Client();
    // The two pixels at the edges leave room for the sunken frame that Paint draws.
    return RECT{c.right - 2 - kButtonWidth, c.top + 2, c.right - 2, c.bottom - 2};
  }
  int TextLeft() const { return 4 + ((Style() & DTS_SHOWNONE) ? kCheckWidth : 0); }

  // Each field's rectangle, from the text widths.
  std::vector<RECT> FieldRects() {
    std::vector<RECT> out;
    // This repeats the layout in Paint, with the same starting x, texts and font. Change both
    // together, or clicks will pick the wrong field. There is one rectangle per field in the order
    // of Fields, so its index can serve as field_.
    MeasureWith(hwnd_, font_, [&](HDC dc) {
      const RECT c = Client();
      int x = TextLeft();
      for (const Piece& p : Pieces()) {
        const std::string text = p.picture.empty() ? p.literal : FieldText(p, value_);
        const int w = TextWidth(dc, text);
        if (!p.picture.empty()) out.push_back(RECT{x, c.top + 2, x + w, c.bottom - 2});
        x += w;
      }
    });
    return out;
  }

  LRESULT OnButtonDown(POINT p) {
    HWND self = hwnd_;
    if (GetFocus() != hwnd_) SetFocus(hwnd_);
    // SetFocus runs message handlers before it returns, and these may destroy or disable the
    // picker.
    if (!IsWindow(self) || !IsWindowEnabled(hwnd_)) return 0;
    if ((Style() & DTS_SHOWNONE) && p.x < TextLeft()) {
      ToggleNone();
      return 0;
    }
    if (Contains(ButtonRect(), p)) {
      if (Style() & DTS_UPDOWN) {
        const RECT b = ButtonRect();
        // The button is split at the same height as in Paint, with the upper half stepping up.
        StepField(p.y < (b.top + b.bottom) / 2 ? +1 : -1);
      } else if (grid_ && IsWindowVisible(grid_)) {
        // The grid does not hide when it loses the focus, so a second click on the button finds it
        // visible and closes it.
        CloseUp();
      } else {
        DropDown();
      }
      return 0;
    }
    // Only x is compared, and a click on literal text leaves the current field as it is.
    const auto rects = FieldRects();
    for (std::size_t i = 0; i < rects.size(); ++i)
      if (p.x >= rects[i].left && p.x < rects[i].right) {
        field_ = static_cast<int>(i);
        typed_.clear();
        InvalidateRect(hwnd_, nullptr, TRUE);
      }
    return 0;
  }

  void DropDown() {
    HWND self = hwnd_;
    bool alive = true;
    // Sent before the grid is filled, so a date that the parent sets in its handler is the one the
    // grid opens with.
    Notify(self, DTN_DROPDOWN, nullptr, &alive);
    if (!alive) return;
    // The grid is created on first use and afterwards only hidden and shown. `this` reaches the
    // MonthGrid constructor through the creation parameters.
    if (!grid_ || !IsWindow(grid_)) {
      const SIZE size = MonthGrid::Size();
      grid_ = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kGridClass, nullptr,
                              WS_POPUP | WS_BORDER, 0, 0, size.cx, size.cy, hwnd_, nullptr, nullptr,
                              this);
      if (!grid_) return;
    }
    RECT mine{};
    GetWindowRect(hwnd_, &mine);
    const SIZE size = MonthGrid::Size();
    const int x = (Style() & DTS_RIGHTALIGN) ? mine.right - size.cx : mine.left;
    SetWindowPos(grid_, HWND_TOPMOST, x, mine.bottom, size.cx, size.cy,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // SendMessageA returns after Show has copied the date, so the grid keeps no pointer to value_.
    SendMessageA(grid_, WM_USER, 0, reinterpret_cast<LPARAM>(&value_));
    SetFocus(grid_);
  }
  void CloseUp() {
    // Without this test the parent could get DTN_CLOSEUP for a grid that was not open.
    if (!grid_ || !IsWindowVisible(grid_)) return;
    ShowWindow(grid_, SW_HIDE);
    // Moving the focus runs handlers that may destroy the picker, so the test and the notification
    // below use this copy.
    HWND self = hwnd_;
    SetFocus(hwnd_);
    if (IsWindow(self)) Notify(self, DTN_CLOSEUP, nullptr);
  }

  LRESULT OnPaint() {
    return PaintWindow(hwnd_, [this](HDC dc) { Paint(dc); });
  }
  void Paint(HDC dc) {
    const RECT c = Client();
    const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
    const bool focused = GetFocus() == hwnd_;
    const auto rects = FieldRects();
    // The scope ends with this function, so the DC is restored before PaintWindow calls EndPaint.
    DcScope scope(dc, font_);
    FillSys(dc, c, enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    RECT edge = c;
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    if (Style() & DTS_SHOWNONE) {
      // Centres a 13-pixel box vertically. It ends at x = 17, before the text, which starts at 20
      // with this style.
      const int y = (c.top + c.bottom - 13) / 2;
      DrawCheckBox(dc, RECT{4, y, 17, y + 13}, !none_);
    }
    const COLORREF normal = GetSysColor(enabled && !none_ ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    int x = TextLeft();
    int field = 0;
    for (const Piece& p : Pieces()) {
      const std::string text = p.picture.empty() ? p.literal : FieldText(p, value_);
      const int w = TextWidth(dc, text);
      RECT r{x, c.top + 2, x + w, c.bottom - 2};
      // The highlight needs the focus, so no field is marked while the open grid has it.
      const bool current = !p.picture.empty() && field == field_ && focused && !none_;
      if (current) FillSys(dc, r, COLOR_HIGHLIGHT);
      DrawBoxText(dc, r, text, current ? GetSysColor(COLOR_HIGHLIGHTTEXT) : normal,
                  DT_LEFT | DT_VCENTER);
      if (!p.picture.empty()) ++field;
      x += w;
    }
    (void)rects;
    const RECT b = ButtonRect();
    if (Style() & DTS_UPDOWN) {
      const int mid = (b.top + b.bottom) / 2;
      // The half that starts at the button's top gets the up arrow, the other one the down arrow.
      for (RECT half : {RECT{b.left, b.top, b.right, mid}, RECT{b.left, mid, b.right, b.bottom}}) {
        FillSys(dc, half, COLOR_BTNFACE);
        RECT e = half;
        DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
        DrawArrow(dc, half, half.top == b.top ? 0 : 1,
                  GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
      }
    } else {
      RECT button = b;
      FillSys(dc, button, COLOR_BTNFACE);
      const bool open = grid_ && IsWindowVisible(grid_);
      DrawEdge(dc, &button, open ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
      DrawArrow(dc, b, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    }
  }

  HWND hwnd_;
  HWND grid_ = nullptr;
  HFONT font_ = nullptr;
  SYSTEMTIME value_{};
  // True while the check box is unticked; value_ keeps its date meanwhile, ready for when the box
  // is ticked again.
  bool none_ = false;
  SYSTEMTIME min_{}, max_{};
  bool has_min_ = false, has_max_ = false;
  std::string format_;
  // Counts fields only, not all pieces: in "M/d/yyyy" 1 means d, which is piece 2.
  int field_ = 0;
  // Digits entered so far for the current field; when empty, the next digit starts a new number.
  std::string typed_;
};

LRESULT MonthGrid::Dispatch(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_USER:
      Show(*reinterpret_cast<const SYSTEMTIME*>(l));
      return 0;
    case WM_GETDLGCODE:
      // Without this a dialog would take Enter and Escape for its own buttons, and neither would
      // reach the grid.
      return 0x0004;  // DLGC_WANTALLKEYS
    case WM_KEYDOWN:
      switch (w) {
        case VK_LEFT:
          MoveDay(-1);
          break;
        case VK_RIGHT:
          MoveDay(1);
          break;
        case VK_UP:
          MoveDay(-7);
          break;
        case VK_DOWN:
          MoveDay(7);
          break;
        case VK_PRIOR:
          MoveMonth(-1);
          break;
        case VK_NEXT:
          MoveMonth(1);
          break;
        case VK_RETURN: {
          const SYSTEMTIME chosen = shown_;
          // The parent's handler may destroy the picker and this grid with it, so nothing of this
          // object may be used once GridChose returns.
          picker_->GridChose(&chosen);
          break;
        }
        case VK_ESCAPE:
          picker_->GridChose(nullptr);
          break;
      }
      return 0;
    case WM_LBUTTONDOWN: {
      const POINT p = PointFromLParam(l);
      if (p.y < kGridHeader) {
        // The ends of the header, where Paint puts the arrows, step the month; a click on the
        // title between them does nothing.
        if (p.x < 24) MoveMonth(-1);
        if (p.x >= MonthGrid::Size().cx - 24) MoveMonth(1);
        return 0;
      }
      // Asking DayRect for each day keeps clicks in step with what Paint draws. Cells without a
      // day match nothing.
      for (int d = 1; d <= DaysIn(shown_.wYear, shown_.wMonth); ++d)
        if (Contains(DayRect(d), p)) {
          // The grid does not know the picker's range; UserChange moves a day outside it to the
          // nearest limit.
          SYSTEMTIME chosen = shown_;
          chosen.wDay = static_cast<WORD>(d);
          picker_->GridChose(&chosen);
          return 0;
        }
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      return PaintWindow(hwnd_, [this](HDC dc) { Paint(dc); });
  }
  return DefWindowProcA(hwnd_, msg, w, l);
}

void MonthGrid::Paint(HDC dc) {
  // With no font given, the grid draws in the default GUI font, whatever WM_SETFONT set on the
  // picker.
  DcScope scope(dc, nullptr);
  RECT c{};
  GetClientRect(hwnd_, &c);
  FillSys(dc, c, COLOR_WINDOW);
  HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
  FrameRect(dc, &c, frame);
  DeleteObject(frame);
  RECT header{1, 1, c.right - 1, kGridHeader};
  FillSys(dc, header, COLOR_BTNFACE);
  DrawArrow(dc, RECT{2, 1, 24, kGridHeader}, 2, GetSysColor(COLOR_BTNTEXT));
  DrawArrow(dc, RECT{c.right - 24, 1, c.right - 2, kGridHeader}, 3, GetSysColor(COLOR_BTNTEXT));
  DrawBoxText(dc, header,
              std::string(kMonths[shown_.wMonth - 1]) + " " + std::to_string(shown_.wYear),
              GetSysColor(COLOR_BTNTEXT), DT_CENTER | DT_VCENTER);
  for (int i = 0; i < 7; ++i) {
    RECT r{4 + i * kCellWidth, kGridHeader, 4 + (i + 1) * kCellWidth, kGridHeader + kCellHeight};
    DrawBoxText(dc, r, std::string(kDays[i]).substr(0, 2), GetSysColor(COLOR_HIGHLIGHT),
                DT_CENTER | DT_VCENTER);
  }
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, 4, kGridHeader + kCellHeight - 1, nullptr);
  LineTo(dc, c.right - 4, kGridHeader + kCellHeight - 1);
  // The pen has to leave the DC before it is deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
  for (int d = 1; d <= DaysIn(shown_.wYear, shown_.wMonth); ++d) {
    const RECT r = DayRect(d);
    const bool chosen = d == shown_.wDay;
    if (chosen) FillSys(dc, r, COLOR_HIGHLIGHT);
    DrawBoxText(dc, r, std::to_string(d),
                GetSysColor(chosen ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT),
                DT_CENTER | DT_VCENTER);
  }
}

}  // namespace

bool RegisterDateTimePickerClass() {
  // The picker's class has CS_DBLCLKS by default, which is why it also handles WM_LBUTTONDBLCLK.
  // The grid's class replaces that style, so each press of a quick double click on an arrow
  // arrives as WM_LBUTTONDOWN and steps a month. CS_SAVEBITS lets the system keep the pixels that
  // the short-lived popup covers.
  return RegisterControlClass(DATETIMEPICK_CLASSA, &ControlWindowProc<DateTimePicker>) &&
         RegisterControlClass(kGridClass, &ControlWindowProc<MonthGrid>, CS_SAVEBITS);
}

}  // namespace platform::controls
