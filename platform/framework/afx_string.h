// CString: the system's 8-bit (windows-1252) text, with the operations its code uses.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/framework/afx_base.h"

class CString {
 public:
  CString() = default;
  CString(LPCTSTR text) : s_(text ? text : "") {}  // NOLINT: converts like the original
  CString(LPCTSTR text, int length) : s_(text ? std::string(text, length > 0 ? length : 0) : "") {}
  CString(char ch, int repeat = 1) : s_(repeat > 0 ? repeat : 0, ch) {}
  CString(std::string text) : s_(std::move(text)) {}  // NOLINT
  CString(std::string_view text) : s_(text) {}        // NOLINT

  int GetLength() const { return static_cast<int>(s_.size()); }
  BOOL IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  LPCTSTR GetString() const { return s_.c_str(); }
  operator LPCTSTR() const { return s_.c_str(); }  // NOLINT
  const std::string& str() const { return s_; }
  std::string& str() { return s_; }

  // Out of range: '\0' (reading) or nothing (writing).
  char GetAt(int index) const;
  void SetAt(int index, char ch);
  char operator[](int index) const { return GetAt(index); }

  CString& operator=(LPCTSTR text) {
    s_ = text ? text : "";
    return *this;
  }
  CString& operator=(char ch) {
    s_.assign(1, ch);
    return *this;
  }
  CString& operator+=(const CString& text) {
    s_ += text.s_;
    return *this;
  }
  CString& operator+=(LPCTSTR text) {
    if (text) s_ += text;
    return *this;
  }
  CString& operator+=(char ch) {
    s_ += ch;
    return *this;
  }
  void Append(LPCTSTR text, int length) {
    if (text && length > 0) s_.append(text, length);
  }
  void AppendChar(char ch) { s_ += ch; }

  // Byte order (strcmp); the NoCase forms use the 1252 case rules.
  int Compare(LPCTSTR text) const;
  int CompareNoCase(LPCTSTR text) const;
  // The system's sort order (letters without case and accents first).
  int Collate(LPCTSTR text) const;
  int CollateNoCase(LPCTSTR text) const;

  // Ranges are clamped to the text, as the original does.
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString SpanIncluding(LPCTSTR chars) const;
  CString SpanExcluding(LPCTSTR chars) const;
  // The next token after `start` (moved past it); -1 in `start` and an empty text at the end.
  CString Tokenize(LPCTSTR separators, int& start) const;

  // Positions, -1 when not found.
  int Find(char ch, int start = 0) const;
  int Find(LPCTSTR text, int start = 0) const;
  int ReverseFind(char ch) const;
  int FindOneOf(LPCTSTR chars) const;

  // Answer how many were replaced/removed; an empty `old_text` replaces nothing.
  int Replace(char old_ch, char new_ch);
  int Replace(LPCTSTR old_text, LPCTSTR new_text);
  int Remove(char ch);
  // Answer the new length.
  int Insert(int index, char ch);
  int Insert(int index, LPCTSTR text);
  int Delete(int index, int count = 1);

  // Without arguments: white space (blank, tab, CR, LF, VT, FF).
  CString& Trim();
  CString& Trim(char ch);
  CString& Trim(LPCTSTR chars);
  CString& TrimLeft();
  CString& TrimLeft(char ch);
  CString& TrimLeft(LPCTSTR chars);
  CString& TrimRight();
  CString& TrimRight(char ch);
  CString& TrimRight(LPCTSTR chars);
  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();

  // printf formatting; a CString argument is passed as (LPCTSTR) or .GetString().
  void Format(LPCTSTR format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(LPCTSTR format, va_list args);
  void AppendFormat(LPCTSTR format, ...) __attribute__((format(printf, 2, 3)));
  // "%1".."%9" replaced by the texts given (FormatMessage's simple form).
  void FormatMessage(LPCTSTR format, ...);
  // The string `id` of the module's resources; FALSE (text emptied) when there is none.
  BOOL LoadString(UINT id);
  BOOL LoadString(HINSTANCE module, UINT id);

  // A writable buffer of at least `min_length` characters plus a terminator; ReleaseBuffer
  // takes the text up to `new_length` (-1: up to the first zero).
  LPTSTR GetBuffer(int min_length = 0);
  LPTSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int new_length = -1);

  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, LPCTSTR b) { return CString(a.s_ + (b ? b : "")); }
  friend CString operator+(LPCTSTR a, const CString& b) { return CString((a ? a : "") + b.s_); }
  friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
  friend CString operator+(char a, const CString& b) { return CString(a + b.s_); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, LPCTSTR b) { return a.s_ == (b ? b : ""); }
  friend bool operator==(LPCTSTR a, const CString& b) { return b == a; }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, LPCTSTR b) { return !(a == b); }
  friend bool operator!=(LPCTSTR a, const CString& b) { return !(b == a); }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }
  friend bool operator>(const CString& a, const CString& b) { return a.s_ > b.s_; }
  friend bool operator<=(const CString& a, const CString& b) { return a.s_ <= b.s_; }
  friend bool operator>=(const CString& a, const CString& b) { return a.s_ >= b.s_; }

 private:
  std::string s_;
};
