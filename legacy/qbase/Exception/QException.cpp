/*
 * Records failures as chains of entries and turns the first entry into the text of an error box.
 * The constructors end in PushInfo, either directly or through the protected QGenException
 * constructor, which takes the type name and description chosen by the subclass. Catch sites add
 * to the same chain through AddInfo. A report joins the first entry with the application data, the
 * one piece of changing state shared between threads, which is read and written under g_appLock.
 */
#include "legacy/qbase/Exception/QException.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <optional>

#include "legacy/qbase/Utility/QMessageBox.h"
#include "legacy/qbase/Utility/QSystemErrorText.h"

namespace {

// A std::string must not be built from a null pointer, so null is stored as an empty text.
const char* Text(const char* text) {
  return text ? text : "";
}

// These defaults apply only while nothing has been set. A null name given to SetApplicationInfo
// becomes empty, not "TEST APP".
struct ApplicationInfo {
  DWORD address = 0;
  std::string name = "TEST APP";
  std::string version = "11.22.33";
  std::string disclaimer = "This is the standard disclamer.";
};

std::mutex g_appLock;
std::optional<ApplicationInfo> g_appInfo;

// Returns a copy, so the lock is free again before a report is put together, and a later change
// can't touch strings in use.
ApplicationInfo CurrentApplicationInfo() {
  std::lock_guard<std::mutex> lock(g_appLock);
  return g_appInfo ? *g_appInfo : ApplicationInfo{};
}

// Built at first use and kept until the program ends, so the references returned for an empty
// chain stay valid.
const QExceptionInfo& DefaultInfo() {
  static const QExceptionInfo info("QException", 0, 0,
                                   "Internal Excep Error: could not capture excep info.", "",
                                   ".\\Exception\\QException", "defaultErrExcepInfo", 311);
  return info;
}

// The width is a minimum, filled with zeros: 7505 with width 0 gives "1d51", and 5 with width 8
// gives "00000005". A 32-bit value needs at most eight digits, so the buffer is large enough.
std::string Hex(unsigned value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*x", width, value);
  return buffer;
}

}  // namespace

QException::QException(const char* file, const char* method, int line, const char* description,
                       int code, int win32_error) {
  PushInfo(GetTypeName(), file, method, line, description, code, win32_error);
}

QException::QException(const char* file, const char* method, int line, const char* description,
                       int code, int win32_error, const char* extra_text) {
  PushInfo(GetTypeName(), file, method, line, description, code, win32_error, extra_text);
}

// GetTypeName is static, so the entry says "QException" even when the object is of a subclass.
void QException::AddInfo(const char* file, const char* method, int line, const char* description,
                         int code, int win32_error) {
  PushInfo(GetTypeName(), file, method, line, description, code, win32_error);
}

void QException::PushInfo(const char* type_name, const char* file, const char* method, int line,
                          const char* description, int code, int win32_error,
                          const char* extra_text) noexcept {
  // An error escaping from a noexcept function would end the program, so it is stopped here.
  try {
    if (!m_infoChain.empty()) {
      const QExceptionInfo& last = m_infoChain.back();
      // Only the newest entry is compared, and line and codes are ignored. Methods A, B, A give
      // three entries; A, A gives one, with the first call's details.
      if (last.GetFile() == Text(file) && last.GetMethod() == Text(method)) return;
    }
    // The entry takes its codes and texts before file, method and line, unlike this method's own
    // parameters.
    m_infoChain.emplace_back(Text(type_name), code, win32_error, Text(description),
                             Text(extra_text), Text(file), Text(method), line);
  } catch (...) {
    // Out of memory while recording: the entry is lost, the exception itself still travels.
  }
}

// The reference points into the chain and lives as long as the exception. Adding entries to the
// end of a deque does not invalidate it.
const QExceptionInfo& QException::GetFirstInfo() const {
  return m_infoChain.empty() ? DefaultInfo() : m_infoChain.front();
}

const QExceptionInfo& QException::GetLastInfo() const {
  return m_infoChain.empty() ? DefaultInfo() : m_infoChain.back();
}

std::string QException::GetReportCaption() {
  return CurrentApplicationInfo().name + " - Error !";
}

// Describes the throw site only; entries added by catch sites and the extra text are not printed.
std::string QException::GetReportText() const {
  const ApplicationInfo app = CurrentApplicationInfo();
  const QExceptionInfo& info = GetFirstInfo();
  std::string system_text = QSystemErrorText(static_cast<DWORD>(info.GetWin32ErrorCode()));
  if (system_text.empty()) system_text = "No Error Message for this Error!";

  std::string body;
  body += app.disclaimer + "\n";
  body += "Application: " + app.name + "\n";
  body += "Application address: " + std::to_string(app.address) + "\n";
  body += "Version: " + app.version + "\n";
  body += "Exception type: " + info.GetTypeName() + "\n";
  // Printed in hex although the tables are decimal: 7505 appears as 0x1d51.
  body += "Error Code: 0x" + Hex(static_cast<unsigned>(info.GetErrorCode()), 0) + "\n";
  body += "Error Description: " + info.GetDescription() + "\n";
  body += "Win32 Error Code: 0x" + Hex(static_cast<unsigned>(info.GetWin32ErrorCode()), 8) + "\n";
  body += "Win32 Error description: " + system_text + "\n";
  body += "File: " + info.GetFile() + "\n";
  body += "Method: " + info.GetMethod() + "\n";
  body += "Line: " + std::to_string(info.GetLine());
  return body;
}

void QException::ReportError() {
  QMessageBox(GetReportText(), GetReportCaption(), MB_ICONERROR);
}

// The copies are made before the lock is taken, so if one fails the earlier data stays in place
// and no other thread has waited.
void QException::SetApplicationInfo(DWORD address, const char* name, const char* version,
                                    const char* disclaimer) {
  ApplicationInfo info;
  info.address = address;
  info.name = Text(name);
  info.version = Text(version);
  info.disclaimer = Text(disclaimer);
  std::lock_guard<std::mutex> lock(g_appLock);
  g_appInfo = std::move(info);
}

void QException::FreeApplicationInfo() {
  std::lock_guard<std::mutex> lock(g_appLock);
  g_appInfo.reset();
}

// QGenException and its table-owning subclasses.

QGenException::QGenException(const char* file, const char* method, int line, int code,
                             int win32_error)
    : QGenException(GetTypeName(), file, method, line, TableText(code), code, win32_error,
                    nullptr) {}

QGenException::QGenException(const char* file, const char* method, int line,
                             const char* description, int code, int win32_error)
    : QGenException(GetTypeName(), file, method, line, description, code, win32_error, nullptr) {}

// With six arguments, the type of the fourth decides: a number is looked up in the table, a text
// is used as it stands.
QGenException::QGenException(const char* file, const char* method, int line, int code,
                             int win32_error, const char* extra_text)
    : QGenException(GetTypeName(), file, method, line, TableText(code), code, win32_error,
                    extra_text) {}

QGenException::QGenException(const char* file, const char* method, int line,
                             const char* description, int code, int win32_error,
                             const char* extra_text)
    : QGenException(GetTypeName(), file, method, line, description, code, win32_error, extra_text) {
}

// The chain is still empty here, so this entry comes first. A subclass must pass its own type name
// in: if it pushed a second entry afterwards, PushInfo would drop it for having the same file and
// method.
QGenException::QGenException(const char* type_name, const char* file, const char* method, int line,
                             const char* description, int code, int win32_error,
                             const char* extra_text) {
  PushInfo(type_name, file, method, line, description, code, win32_error, extra_text);
}

std::string QGenException::GetErrorText(int code) const {
  return TableText(code);
}

// The unqualified GetTypeName and TableText mean those of QFileException, although the base
// constructor receives the results.
QFileException::QFileException(const char* file, const char* method, int line, int code,
                               int win32_error)
    : QGenException(GetTypeName(), file, method, line, TableText(code), code, win32_error,
                    nullptr) {}

QFileException::QFileException(const char* file, const char* method, int line,
                               const char* description, int code, int win32_error)
    : QGenException(GetTypeName(), file, method, line, description, code, win32_error, nullptr) {}

QFileException::QFileException(const char* file, const char* method, int line, int code,
                               int win32_error, const char* extra_text)
    : QGenException(GetTypeName(), file, method, line, TableText(code), code, win32_error,
                    extra_text) {}

QFileException::QFileException(const char* file, const char* method, int line,
                               const char* description, int code, int win32_error,
                               const char* extra_text)
    : QGenException(GetTypeName(), file, method, line, description, code, win32_error, extra_text) {
}

// Without this override, the inherited version would search the general table.
std::string QFileException::GetErrorText(int code) const {
  return TableText(code);
}

QNetException::QNetException(const char* file, const char* method, int line, int code,
                             int win32_error)
    : QGenException(GetTypeName(), file, method, line, TableText(code), code, win32_error,
                    nullptr) {}

QNetException::QNetException(const char* file, const char* method, int line,
                             const char* description, int code, int win32_error)
    : QGenException(GetTypeName(), file, method, line, description, code, win32_error, nullptr) {}

std::string QNetException::GetErrorText(int code) const {
  return TableText(code);
}

QWinException::QWinException(const char* file, const char* method, int line, int code,
                             int win32_error)
    : QGenException(GetTypeName(), file, method, line, TableText(code), code, win32_error,
                    nullptr) {}

QWinException::QWinException(const char* file, const char* method, int line,
                             const char* description, int code, int win32_error)
    : QGenException(GetTypeName(), file, method, line, description, code, win32_error, nullptr) {}

std::string QWinException::GetErrorText(int code) const {
  return TableText(code);
}

QUnknownException::QUnknownException(const char* file, const char* method, int line,
                                     const char* description, int code, int win32_error) {
  PushInfo(GetTypeName(), file, method, line, description, code, win32_error);
}

// This class has no table of its own, so a code without a description leaves the description
// empty.
QUnknownException::QUnknownException(const char* file, const char* method, int line, int code,
                                     int win32_error) {
  PushInfo(GetTypeName(), file, method, line, "", code, win32_error);
}

// A null pointer or record is accepted and gives code 0, address 0 and the name "Unknown SEH
// exception".
QSEHException::QSEHException(const EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
  const DWORD code = record ? record->ExceptionCode : 0;
  // The entry's error code is 32 bits wide; a 64-bit fault address keeps its low half there.
  const auto address = static_cast<int>(
      reinterpret_cast<std::uintptr_t>(record ? record->ExceptionAddress : nullptr));
  // The report casts both numbers back to unsigned, so an access violation reads 0xc0000005 on the
  // Win32 line and the fault address appears as the error code.
  PushInfo(GetTypeName(), "NONE", "NONE", 0, GetCodeName(code), address, static_cast<int>(code));
}

// Has the signature that _set_se_translator expects.
void QSEHTranslator(unsigned int code, EXCEPTION_POINTERS* pointers) {
  throw QSEHException(pointers);
}

// It must not return: operator new would try the allocation again and call the handler once more.
// The exception is not a std::bad_alloc, so handlers for that type don't catch it.
void QMemoryDepletionErrorHandler() {
  throw QGenException(".\\PreComp", "QMemoryDepletionErrorHandler", 133, 1, 0);
}
