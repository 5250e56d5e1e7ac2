/*
 * Formats, splits and loads text in place on the string itself. Every formatting call goes through
 * Format, which builds a separate string or throws, so the target changes only after success.
 * CountTokens runs ExtractToken on a copy, which keeps the two in agreement. LoadString tries a
 * fixed buffer first and turns to the resource block for long texts.
 */
#include "legacy/qbase/Utility/QString.h"

#include <cstdio>

#include "legacy/qbase/Application/QGlobalData.h"
#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/resources/resources.h"

namespace {
constexpr size_t kFormatBufferSize = 1024;
// The lines that every report of these failures names, whatever the layout of this file.
constexpr int kFormatOverflowLine = 633;
constexpr int kSizedFormatOverflowLine = 666;
// A string that fills this buffer to its last character may have been cut.
constexpr int kLoadBufferSize = 1024;

// The formatted text, when it fits a buffer of buffer_size bytes with its terminating zero.
std::string Format(size_t buffer_size, int line, const char* format, va_list arguments) {
  va_list measure;
  // Measuring uses up an argument list, and the second pass below needs it from the start.
  va_copy(measure, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // The terminating zero needs a byte too: with 1024 bytes, 1023 characters fit and 1024 do not. A
  // negative length, a formatting error, is reported the same way.
  if (length < 0 || static_cast<size_t>(length) >= buffer_size) {
    throw QGenException(QString::kSourceFile, "FormatString", line,
                        "Buffer overflow on FormatString", 2005, 0);
  }
  std::string text(static_cast<size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  return text;
}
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
  assign(Format(kFormatBufferSize, kFormatOverflowLine, format, arguments));
}

void QString::FormatString(size_t buffer_size, bool append, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Built apart from this string, so a throw leaves the string as it was and the arguments may
  // point into its own characters.
  std::string text;
  try {
    text = Format(buffer_size, kSizedFormatOverflowLine, format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
  if (append) {
    this->append(text);
  } else {
    assign(text);
  }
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
    // A moved-from string has no specified content, so it is emptied explicitly; CountTokens
    // relies on this to end its loop.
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

void QString::LoadString(UINT id, HINSTANCE instance) {
  auto fail = [this](int line, int code) {
    // Read first, before clearing the string or building the exception can change it.
    const DWORD error = GetLastError();
    clear();
    throw QGenException(kSourceFile, "LoadString", line, code, static_cast<int>(error));
  };
  if (instance == nullptr) instance = QGlobalData::GetInstance();
  std::string buffer(kLoadBufferSize, '\0');
  int length = LoadStringA(instance, id, buffer.data(), kLoadBufferSize);
  if (length == 0) fail(781, 2003);
  // A cut text also reports 1023 characters, so a whole text of exactly that length takes the
  // longer path as well.
  if (length < kLoadBufferSize - 1) {
    assign(buffer.data(), static_cast<size_t>(length));
    return;
  }
  // Longer texts: the string's block holds it whole, so a buffer of the block's size takes it.
  HRSRC block = FindResourceA(instance, MAKEINTRESOURCEA(id / 16 + 1), RT_STRING);
  // Blocks hold sixteen ids and are numbered from 1: id 200 is in block 200 / 16 + 1 = 13.
  if (block == nullptr) fail(744, 2003);
  const DWORD size = SizeofResource(instance, block);
  if (size == 0) fail(751, 2004);
  // Resource strings are stored with two bytes per character, so the block's byte size is ample
  // for the single-byte text; the extra byte takes the zero.
  buffer.assign(static_cast<size_t>(size) + 1, '\0');
  length = LoadStringA(instance, id, buffer.data(), static_cast<int>(size) + 1);
  if (length == 0) fail(767, 2003);
  assign(buffer.data(), static_cast<size_t>(length));
}
