// The process-wide record of the last failure of an operation that reports errors by its result
// rather than by an exception (thread creation, for one). One record for the whole process, not
// per thread: a failure on one thread replaces the record of another. Every call is serialised.
#pragma once

#include <string>

#include "platform/base/types.h"

class QLastError {
 public:
  QLastError() = default;

  // Replaces the record and marks it unread.
  static void Set(DWORD code, const char* text, const char* method, DWORD win32_error);
  // Copies the record into out; the copy takes the unread mark, so a second copy comes without
  // it. False (out untouched) while there is no record.
  static bool Get(QLastError& out);
  // Shows the record in an error box captioned "ERROR".
  static void Show();
  // Drops the record.
  static void Free();

  DWORD GetCode() const { return m_code; }
  const std::string& GetText() const { return m_text; }
  const std::string& GetMethod() const { return m_method; }
  DWORD GetWin32Error() const { return m_win32Error; }
  bool IsUnread() const { return m_unread; }
  // The text of the error box for this record.
  std::string GetShowText() const;

 private:
  DWORD m_code = 0;
  std::string m_text;
  std::string m_method;
  DWORD m_win32Error = 0;
  bool m_unread = false;
};
