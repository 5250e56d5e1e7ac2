/*
 * Supplies the core's exceptions with their texts: one constructor takes the description from the
 * number table, the other from the thrower, and both pass it with the position, number and Win32
 * code to QGenException.
 */
#include "clientcore/KrAppException.h"

namespace clientcore {

KrAppException::KrAppException(const char* file, const char* method, int line, int code,
                               int win32_error)
    : QGenException(GetTypeName(), file, method, line, TableText(code), code, win32_error,
                    nullptr) {}

KrAppException::KrAppException(const char* file, const char* method, int line,
                               const char* description, int code, int win32_error)
    : QGenException(GetTypeName(), file, method, line, description, code, win32_error, nullptr) {}

std::string KrAppException::GetErrorText(int code) const {
  return TableText(code);
}

// The listed texts are string literals, so their pointers stay valid for good; an unlisted number
// such as 1000050 yields kQErrorNotInList.
const char* KrAppException::TableText(int code) {
  switch (code) {
    case 1000001:
      return "Failed to create client request queue.";
    case 1000013:
      return "Failed to create status callback queue.";
    case 1000017:
      return "Multiple open tries on OpenUrl, shutting down thread.";
    case 1000020:
      return "Failed to signal shutdown object.";
    case 1000021:
      return "Header to long.";
    default:
      return kQErrorNotInList;
  }
}

}  // namespace clientcore
