// The library's exception family. A failure is thrown by value as one of these classes and caught
// by reference; it carries a chain of QExceptionInfo entries, the first describing the throw site
// and each later one a catch site that passed the exception on (QException::AddInfo, then rethrow).
// Each class owns a table of numbered reasons with fixed English texts (QErrorTables.cpp).
//
// Process-wide state: the application data shown in the error box (set once at start-up, before
// other threads run) and the default entry answered for an empty chain. Exception objects belong to
// the thread that throws them.
#pragma once

#include <deque>
#include <string>

#include "legacy/qbase/Exception/QExceptionInfo.h"
#include "legacy/qbase/Exception/QSEHTypes.h"
#include "platform/base/types.h"

class QException {
 public:
  QException(const char* file, const char* method, int line, const char* description, int code,
             int win32_error);
  QException(const char* file, const char* method, int line, const char* description, int code,
             int win32_error, const char* extra_text);
  QException(const QException&) = default;
  QException& operator=(const QException&) = default;
  virtual ~QException() = default;

  // Shows the error box built from the first entry (MessageBoxA with MB_ICONERROR).
  virtual void ReportError();

  static const char* GetTypeName() { return "QException"; }

  // A catch site records itself (type "QException") before it rethrows the same object.
  void AddInfo(const char* file, const char* method, int line, const char* description, int code,
               int win32_error);
  // Appends an entry unless the last entry has the same file and method (compared exactly), so a
  // method that catches and rethrows its own exception is recorded once. Never throws: an entry
  // that cannot be stored is lost.
  void PushInfo(const char* type_name, const char* file, const char* method, int line,
                const char* description, int code, int win32_error,
                const char* extra_text = nullptr) noexcept;

  // The throw site and the outermost catch site; the default entry when the chain is empty.
  const QExceptionInfo& GetFirstInfo() const;
  const QExceptionInfo& GetLastInfo() const;
  const std::deque<QExceptionInfo>& GetInfoChain() const { return m_infoChain; }

  // The error box's caption and body, as ReportError shows them.
  static std::string GetReportCaption();
  std::string GetReportText() const;

  // Application data for the error box; each call replaces the copies of the previous one.
  static void SetApplicationInfo(DWORD address, const char* name, const char* version,
                                 const char* disclaimer);
  // Drops the stored copies; the built-in texts apply again.
  static void FreeApplicationInfo();

 protected:
  // For subclasses that record their own first entry.
  QException() = default;

 private:
  std::deque<QExceptionInfo> m_infoChain;
};

class QGenException : public QException {
 public:
  QGenException(const char* file, const char* method, int line, int code, int win32_error);
  QGenException(const char* file, const char* method, int line, const char* description, int code,
                int win32_error);
  QGenException(const char* file, const char* method, int line, int code, int win32_error,
                const char* extra_text);
  QGenException(const char* file, const char* method, int line, const char* description, int code,
                int win32_error, const char* extra_text);
  ~QGenException() override = default;

  void ReportError() override { QException::ReportError(); }
  // The text of a code in this class's table; "Error number not in list." for other codes.
  virtual std::string GetErrorText(int code) const;

  static const char* GetTypeName() { return "QGenException"; }
  static const char* TableText(int code);

 protected:
  // For subclasses: the entry carries their type name and a description they looked up.
  QGenException(const char* type_name, const char* file, const char* method, int line,
                const char* description, int code, int win32_error, const char* extra_text);
};

class QFileException : public QGenException {
 public:
  QFileException(const char* file, const char* method, int line, int code, int win32_error);
  QFileException(const char* file, const char* method, int line, const char* description, int code,
                 int win32_error);
  QFileException(const char* file, const char* method, int line, int code, int win32_error,
                 const char* extra_text);
  QFileException(const char* file, const char* method, int line, const char* description, int code,
                 int win32_error, const char* extra_text);
  std::string GetErrorText(int code) const override;
  static const char* GetTypeName() { return "QFileException"; }
  static const char* TableText(int code);
};

class QNetException : public QGenException {
 public:
  QNetException(const char* file, const char* method, int line, int code, int win32_error);
  QNetException(const char* file, const char* method, int line, const char* description, int code,
                int win32_error);
  std::string GetErrorText(int code) const override;
  static const char* GetTypeName() { return "QNetException"; }
  static const char* TableText(int code);
};

class QWinException : public QGenException {
 public:
  QWinException(const char* file, const char* method, int line, int code, int win32_error);
  QWinException(const char* file, const char* method, int line, const char* description, int code,
                int win32_error);
  std::string GetErrorText(int code) const override;
  static const char* GetTypeName() { return "QWinException"; }
  static const char* TableText(int code);
};

class QUnknownException : public QException {
 public:
  QUnknownException(const char* file, const char* method, int line, const char* description,
                    int code, int win32_error);
  QUnknownException(const char* file, const char* method, int line, int code, int win32_error);
  static const char* GetTypeName() { return "QUnknownException"; }
};

// A processor fault as an exception: one entry with file and method "NONE", line 0, the fault's
// name as description, the fault address as error code and the fault code as Win32 error.
class QSEHException : public QException {
 public:
  explicit QSEHException(const EXCEPTION_POINTERS* pointers);
  static const char* GetTypeName() { return "QSEHExceptions"; }
  static const char* GetCodeName(DWORD code);
};

// The structured-exception translator: throws a QSEHException made from the fault record.
[[noreturn]] void QSEHTranslator(unsigned int code, EXCEPTION_POINTERS* pointers);

// The new-handler for a failed allocation: throws QGenException code 1 "Out of memory".
[[noreturn]] void QMemoryDepletionErrorHandler();

// The text every table answers for a code it does not hold.
inline constexpr const char* kQErrorNotInList = "Error number not in list.";
