// The client core's own failure: a QGenException whose type name is "KrAppException" and whose
// number (the core's seven-digit numbers) selects its text, unless the thrower gives one. The
// settings reads throw the registry wrapper's QGenException (codes 1501-1508) instead.
#pragma once

#include "legacy/qbase/Exception/QException.h"

namespace clientcore {

class KrAppException : public QGenException {
 public:
  KrAppException(const char* file, const char* method, int line, int code, int win32_error);
  KrAppException(const char* file, const char* method, int line, const char* description, int code,
                 int win32_error);
  std::string GetErrorText(int code) const override;
  static const char* GetTypeName() { return "KrAppException"; }
  static const char* TableText(int code);
};

// Codes of the settings reads (the registry wrapper's).
inline constexpr int kRegKeyNotOpened = 1501;
inline constexpr int kRegValueNotWritten = 1502;
inline constexpr int kRegValueNotRead = 1503;
inline constexpr int kRegWrongType = 1504;
inline constexpr int kRegKeyNotCreated = 1506;
// The answer held no operation line.
inline constexpr int kNoOperationLine = 1000050;

// The number of the entry made where the exception was thrown.
inline int ErrorCodeOf(const QException& e) {
  return e.GetFirstInfo().GetErrorCode();
}

}  // namespace clientcore
