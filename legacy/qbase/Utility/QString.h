// The utility library's text type: a standard byte string (windows-1252) with the helpers that
// every delimited text of the system is taken apart with.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/base/types.h"

class QString : public std::string {
 public:
  using std::string::string;
  QString() = default;
  QString(const std::string& text) : std::string(text) {}
  QString(std::string&& text) : std::string(std::move(text)) {}

  // printf-style formatting; a result of 1024 characters or more throws QGenException 2005 and
  // leaves the string as it was.
  void FormatString(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatStringV(const char* format, va_list arguments);
  // printf-style formatting into a buffer of buffer_size bytes: a result that does not fit with
  // its terminating zero throws QGenException 2005 and leaves the string as it was; otherwise the
  // result is appended (append) or replaces the string.
  void FormatString(std::size_t buffer_size, bool append, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // Replaces every occurrence left to right; the search goes on after each replacement, so a
  // replacement that holds the pattern is not replaced again. An empty pattern changes nothing.
  void ReplaceAll(const std::string& pattern, const std::string& replacement);
  // The text before the first separator, removed together with the separator; without a
  // separator the whole text, leaving the string empty.
  QString ExtractToken(const std::string& separator);
  // How many ExtractToken calls empty a copy; 0 for an empty string or separator.
  int CountTokens(const std::string& separator) const;
  // The string becomes the string resource `id` of the module (none: the module instance that
  // QGlobalData keeps, the program's in a program and the library's in a library), whatever its
  // length. A missing string empties it and throws QGenException 2003 with the loader's error.
  void LoadString(UINT id, HINSTANCE instance = nullptr);

  // The source that failures of these helpers name: this header, as the build names it.
  static constexpr const char* kSourceFile = __FILE__;

  // ---- Texts, parts and the storage --------------------------------------------------------
  // A null text counts as empty, in the construction and in the assignment.
  QString(const char* text);
  QString& operator=(const char* text);
  QString& operator=(const std::string& text);
  QString& operator=(std::string&& text);
  using std::string::operator=;

  // The first n characters (the whole string when n is at least the length).
  QString Left(size_type n) const;
  // The last n characters (the whole string when n is at least the length).
  QString Right(size_type n) const;
  // From position p to the end; p past the length throws std::out_of_range.
  QString Mid(size_type p) const;
  // Left(n), removed from the string; n past the length throws std::out_of_range and leaves the
  // string as it was.
  QString ExtractLeft(size_type n);
  // Right(n), removed from the string.
  QString ExtractRight(size_type n);
  // At least n characters of writable storage (a shorter string is extended with NULs); valid
  // until the string next changes.
  char* GetBuffer(size_type n);
  // Sets the length to n; a negative n is the length of the text up to its first NUL.
  void ReleaseBuffer(long n = -1);
  // The number's decimal text appended (a minus sign when negative, no padding).
  void AppendNumber(long number);
};

// Concatenations give a QString; the texts must not be null.
QString operator+(const QString& left, const QString& right);
QString operator+(const QString& left, const std::string& right);
QString operator+(const std::string& left, const QString& right);
QString operator+(const QString& left, std::string&& right);
QString operator+(std::string&& left, const QString& right);
QString operator+(const QString& left, const char* right);
QString operator+(const char* left, const QString& right);
