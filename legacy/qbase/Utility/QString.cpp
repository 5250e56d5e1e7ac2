#include "formserver/strings/QString.h"

#include <cstdio>

#include "legacy/qbase/Exception/QException.h"

namespace {
constexpr size_t kFormatBufferSize = 1024;
// The line that every report of this failure names, whatever the layout of this file.
constexpr int kFormatOverflowLine = 633;
}  // namespace

void QString::FormatString(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  try {
    FormatStringV(format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
}

void QString::FormatStringV(const char* format, va_list arguments) {
  char buffer[kFormatBufferSize];
  int length = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  // The text and its terminating zero must fit: 1023 characters at most.
  if (length < 0 || static_cast<size_t>(length) >= kFormatBufferSize) {
    throw QGenException(__FILE__, "FormatString", kFormatOverflowLine,
                        "Buffer overflow on FormatString", 2005, 0);
  }
  assign(buffer, static_cast<size_t>(length));
}

void QString::ReplaceAll(const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) return;
  size_t position = 0;
  while ((position = find(pattern, position)) != npos) {
    replace(position, pattern.size(), replacement);
    position += replacement.size();
  }
}

QString QString::ExtractToken(const std::string& separator) {
  size_t position = separator.empty() ? npos : find(separator);
  if (position == npos) {
    QString token(std::move(static_cast<std::string&>(*this)));
    clear();
    return token;
  }
  QString token(substr(0, position));
  erase(0, position + separator.size());
  return token;
}

int QString::CountTokens(const std::string& separator) const {
  if (empty() || separator.empty()) return 0;
  QString copy(*this);
  int count = 0;
  while (!copy.empty()) {
    copy.ExtractToken(separator);
    ++count;
  }
  return count;
}
