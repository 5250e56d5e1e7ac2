/*
 * Formats dates and times from pictures such as "M/d/yyyy". The public calls check locale, flags
 * and values, choose the given or default picture and take local time when no time is passed.
 * Tokenize then cuts the picture into fields and literal text, the formatters turn those into a
 * string, and CopyOut delivers it or reports the size needed. The formatters do no range checks
 * and rely on the public calls for them.
 */
#include "platform/base/date_format.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/filetime.h"

namespace platform {
namespace {

constexpr const char* kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

bool KnownLocale(LCID lcid) {
  return lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT || lcid == LOCALE_INVARIANT ||
         lcid == LOCALE_EN_US || lcid == 0;
}

// A picture cut into fields (a run of one letter) and literal text.
struct Token {
  bool field = false;
  char letter = 0;
  size_t count = 0;
  std::string literal;
};

// Neighbouring literal characters join into one token, quoted or not, and FormatTime depends on
// this when it drops a separator as a whole. "h:mm" with the letters "hHmst" gives the field h
// with count 1, the literal ":" and the field m with count 2.
std::vector<Token> Tokenize(const std::string& picture, const char* letters) {
  std::vector<Token> tokens;
  auto add_literal = [&](char c) {
    // A new token is needed only at the start or after a field; otherwise the character extends
    // the last literal.
    if (tokens.empty() || tokens.back().field) tokens.push_back(Token{});
    tokens.back().literal += c;
  };
  for (size_t i = 0; i < picture.size();) {
    char c = picture[i];
    if (c == '\'') {
      // 'text' is literal; '' inside or outside quotes is one quote.
      ++i;
      if (i < picture.size() && picture[i] == '\'') {
        add_literal('\'');
        ++i;
        continue;
      }
      // Letters inside quotes stay literal even if they name a field. A quote that is never closed
      // runs to the end of the picture.
      while (i < picture.size()) {
        if (picture[i] == '\'') {
          if (i + 1 < picture.size() && picture[i + 1] == '\'') {
            add_literal('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        add_literal(picture[i++]);
      }
      continue;
    }
    // strchr would also match a zero character, but pictures come from zero-ended strings and hold
    // none.
    if (std::strchr(letters, c)) {
      size_t n = 0;
      while (i + n < picture.size() && picture[i + n] == c) ++n;
      Token t;
      t.field = true;
      t.letter = c;
      t.count = n;
      tokens.push_back(t);
      i += n;
      continue;
    }
    add_literal(c);
    ++i;
  }
  return tokens;
}

std::string Pad2(int v) {
  return (v < 10 ? "0" : "") + std::to_string(v);
}

std::string FormatDate(const std::string& picture, const SYSTEMTIME& st) {
  std::string out;
  // The weekday is worked out from the date, and st.wDayOfWeek is not read. Adding 4 makes day 0 a
  // Thursday, as 1970-01-01 was, and adding 7 keeps earlier dates from going negative: day -1
  // gives (-1 + 7 + 4) % 7 = 3, Wednesday.
  int dow = static_cast<int>(((DaysFromCivil(st.wYear, st.wMonth, st.wDay) % 7) + 7 + 4) % 7);
  for (const Token& t : Tokenize(picture, "dMyg")) {
    if (!t.field) {
      out += t.literal;
      continue;
    }
    switch (t.letter) {
      case 'd':
        if (t.count == 1)
          out += std::to_string(st.wDay);
        else if (t.count == 2)
          out += Pad2(st.wDay);
        else if (t.count == 3)
          out += std::string(kDayNames[dow], 3);
        else
          out += kDayNames[dow];
        break;
      // The month names are indexed by wMonth - 1, so the month must already be known to lie in 1
      // to 12; GetDateFormatA sees to that.
      case 'M':
        if (t.count == 1)
          out += std::to_string(st.wMonth);
        else if (t.count == 2)
          out += Pad2(st.wMonth);
        else if (t.count == 3)
          out += std::string(kMonthNames[st.wMonth - 1], 3);
        else
          out += kMonthNames[st.wMonth - 1];
        break;
      case 'y':
        if (t.count == 1)
          out += std::to_string(st.wYear % 100);
        else if (t.count == 2)
          out += Pad2(st.wYear % 100);
        else
          out += std::to_string(st.wYear);
        break;
      case 'g':
        // A run of any length gives the same text.
        out += "A.D.";
        break;
    }
  }
  return out;
}

std::string FormatTime(const std::string& picture, const SYSTEMTIME& st, DWORD flags) {
  std::vector<Token> tokens = Tokenize(picture, "hHmst");
  // Literals are never dropped by this test; the loop below decides about them by looking at the
  // field that follows.
  auto dropped = [&](const Token& t) {
    if (!t.field) return false;
    if (t.letter == 's') return (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)) != 0;
    if (t.letter == 'm') return (flags & TIME_NOMINUTESORSECONDS) != 0;
    if (t.letter == 't') return (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)) != 0;
    return false;
  };
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (!t.field) {
      // The separator before a dropped field goes with it ("h:mm:ss tt" -> "h:mm tt").
      if (i + 1 < tokens.size() && dropped(tokens[i + 1])) continue;
      out += t.literal;
      continue;
    }
    if (dropped(t)) continue;
    char letter = t.letter;
    // The field keeps its count, so a forced "h" gives "9" and "hh" gives "09".
    if (letter == 'h' && (flags & TIME_FORCE24HOURFORMAT)) letter = 'H';
    // Hours 0 and 12 both show as 12, and 15 shows as 3.
    int hour12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
    switch (letter) {
      case 'h':
        out += t.count == 1 ? std::to_string(hour12) : Pad2(hour12);
        break;
      case 'H':
        out += t.count == 1 ? std::to_string(st.wHour) : Pad2(st.wHour);
        break;
      case 'm':
        out += t.count == 1 ? std::to_string(st.wMinute) : Pad2(st.wMinute);
        break;
      case 's':
        out += t.count == 1 ? std::to_string(st.wSecond) : Pad2(st.wSecond);
        break;
      case 't':
        out += t.count == 1 ? (st.wHour < 12 ? "A" : "P") : (st.wHour < 12 ? "AM" : "PM");
        break;
    }
  }
  return out;
}

// Counts include the closing zero: "1/2/2024" needs 9. Size 0 only asks and may come with a null
// buffer. A buffer that is too small is left unwritten.
int CopyOut(const std::string& text, LPSTR buffer, int size) {
  int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return needed;
}

}  // namespace
}  // namespace platform

int GetDateFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCSTR lpFormat,
                   LPSTR lpDateStr, int cchDate) {
  if (!platform::KnownLocale(Locale) || cchDate < 0 || (cchDate > 0 && !lpDateStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // LOCALE_NOUSEROVERRIDE changes nothing here, so it is removed first and is accepted even beside
  // a picture. What remains must be one style or 0, which acts as the short date; both styles
  // together are refused.
  DWORD kind = dwFlags & ~static_cast<DWORD>(LOCALE_NOUSEROVERRIDE);
  if ((lpFormat && kind != 0) ||
      (!lpFormat && kind != DATE_SHORTDATE && kind != DATE_LONGDATE && kind != 0)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  SYSTEMTIME st{};
  if (lpDate) {
    // Only the date fields are checked, since the time fields are not used for a date.
    if (lpDate->wYear < 1601 || lpDate->wYear > 30827 ||
        !platform::IsValidDate(lpDate->wYear, lpDate->wMonth, lpDate->wDay)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    st = *lpDate;
  } else {
    GetLocalTime(&st);
  }
  std::string picture =
      lpFormat ? lpFormat : (kind == DATE_LONGDATE ? "dddd, MMMM d, yyyy" : "M/d/yyyy");
  return platform::CopyOut(platform::FormatDate(picture, st), lpDateStr, cchDate);
}

int GetTimeFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCSTR lpFormat,
                   LPSTR lpTimeStr, int cchTime) {
  constexpr DWORD kKnown = TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER |
                           TIME_FORCE24HOURFORMAT | LOCALE_NOUSEROVERRIDE;
  if (!platform::KnownLocale(Locale) || cchTime < 0 || (cchTime > 0 && !lpTimeStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((dwFlags & ~kKnown) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  SYSTEMTIME st{};
  if (lpTime) {
    // The date fields may hold anything here, as FormatTime does not read them.
    if (lpTime->wHour > 23 || lpTime->wMinute > 59 || lpTime->wSecond > 59 ||
        lpTime->wMilliseconds > 999) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    st = *lpTime;
  } else {
    GetLocalTime(&st);
  }
  std::string picture = lpFormat ? lpFormat : "h:mm:ss tt";
  // Unlike the date styles, these flags also work on a picture the caller supplies.
  return platform::CopyOut(platform::FormatTime(picture, st, dwFlags), lpTimeStr, cchTime);
}
