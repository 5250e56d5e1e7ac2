// One entry of an exception's information chain: who raised or passed on the failure (source
// file, method, line), the numbered reason with its text, the Win32 error and an optional detail.
#pragma once

#include <string>

class QExceptionInfo {
 public:
  QExceptionInfo() = default;
  QExceptionInfo(std::string type_name, int error_code, int win32_error, std::string description,
                 std::string extra_text, std::string file, std::string method, int line)
      : m_typeName(std::move(type_name)),
        m_errorCode(error_code),
        m_win32Error(win32_error),
        m_description(std::move(description)),
        m_extraText(std::move(extra_text)),
        m_file(std::move(file)),
        m_method(std::move(method)),
        m_line(line) {}

  const std::string& GetTypeName() const { return m_typeName; }
  int GetErrorCode() const { return m_errorCode; }
  int GetWin32ErrorCode() const { return m_win32Error; }
  const std::string& GetDescription() const { return m_description; }
  const std::string& GetExtraText() const { return m_extraText; }
  const std::string& GetFile() const { return m_file; }
  const std::string& GetMethod() const { return m_method; }
  int GetLine() const { return m_line; }

 private:
  std::string m_typeName;
  int m_errorCode = 0;
  int m_win32Error = 0;
  std::string m_description;
  std::string m_extraText;
  std::string m_file;
  std::string m_method;
  int m_line = 0;
};
