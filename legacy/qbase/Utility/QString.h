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
};
