/*
 * Builds log lines and delivers them to a window, a file or both, as the output mask says. A
 * caller opens an entry with BeginEntry, streams text into the returned stream and finishes with
 * EndEntry, which passes the text to WriteEntry for prefixing and delivery; LogText and
 * LogException take the same route with ready text. Stream, line, file and window are shared by
 * all threads under one lock. Methods that hold the lock call others that take it again, so it
 * must be re-entrant.
 */
#include "legacy/qbase/File/QLog.h"

#include <cstdio>

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/base/file_io.h"
#include "platform/base/filetime.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"

namespace {
// The source file that this unit's exceptions name (a fixed text, not the build's path).
constexpr const char* kSourceFile = ".\\File\\QLog";
}  // namespace

namespace {
// The recorded places of the log's failures, in the utility form and the country-code form.
constexpr int kLineCloseFile = 90;
constexpr int kLineLogToFile = 270;
constexpr int kLinePrepFile = 360;
constexpr int kCountryLineCloseFile = 95;
constexpr int kCountryLineLogToFile = 277;
constexpr int kCountryLinePrepFile = 367;
}  // namespace

// The saved flags and fill are read from the stream during construction, so m_stream has to be
// declared ahead of them in the class.
QLog::QLog() : m_savedFlags(m_stream.flags()), m_savedFill(m_stream.fill()) {}

QLog::QLog(LineStyle style)
    : m_style(style), m_savedFlags(m_stream.flags()), m_savedFill(m_stream.fill()) {}

QLog::~QLog() {
  try {
    // CloseFile can throw, and an exception leaving a destructor would end the program.
    CloseFile();
  } catch (const QException&) {
    // Nothing sensible is left to do with a log file that cannot be closed.
  }
}

// Undoes manipulators a caller streamed, so a std::hex or setfill in one entry does not alter the
// next. 6 is the stream's standard precision.
void QLog::RestoreFormat() {
  m_stream.flags(m_savedFlags);
  m_stream.fill(m_savedFill);
  m_stream.width(0);
  m_stream.precision(6);
}

void QLog::Open(const std::string& file_name, bool append) {
  QCriticalSectionLock lock(m_lock);
  m_fileName = file_name;
  m_append = append;
  m_createNew = false;
  PrepFile();
}

void QLog::OpenNew(const std::string& file_name) {
  QCriticalSectionLock lock(m_lock);
  m_fileName = file_name;
  m_append = false;
  // Takes precedence over append in PrepFile: CREATE_NEW fails if the file already exists.
  m_createNew = true;
  PrepFile();
}

void QLog::PrepFile() {
  QCriticalSectionLock lock(m_lock);
  if (m_file != nullptr) CloseHandle(m_file);  // never leak a file the caller forgot to close
  // Cleared before the open, so a failed open leaves no stale handle for later writes.
  m_file = nullptr;
  HANDLE file = CreateFileA(m_fileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            m_createNew ? CREATE_NEW
                            : m_append  ? OPEN_ALWAYS
                                        : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr)
    throw QFileException(kSourceFile, "PrepFile", PlaceOf(kLinePrepFile, kCountryLinePrepFile),
                         6001, static_cast<int>(GetLastError()));
  // OPEN_ALWAYS starts at the beginning of the file; without this move new entries would overwrite
  // old ones.
  if (m_append) SetFilePointer(file, 0, nullptr, FILE_END);
  m_file = file;
}

void QLog::CloseFile() {
  QCriticalSectionLock lock(m_lock);
  if (m_file == nullptr) return;
  HANDLE file = m_file;
  // Forgotten before closing, so a failed close is not tried again by the destructor.
  m_file = nullptr;
  if (!CloseHandle(file))
    throw QFileException(kSourceFile, "CloseFile", PlaceOf(kLineCloseFile, kCountryLineCloseFile),
                         6004, static_cast<int>(GetLastError()));
}

void QLog::FindLogWindow(DWORD window_parameter, const char* class_name, const char* title) {
  // The search runs before the lock is taken, so other threads can go on logging meanwhile. If no
  // window is found, null is stored and window output stops.
  HWND window = FindWindowA(class_name, title);
  QCriticalSectionLock lock(m_lock);
  m_logWindow = window;
  m_windowParameter = window_parameter;
}

void QLog::SetLogWindow(DWORD window_parameter, HWND window) {
  QCriticalSectionLock lock(m_lock);
  m_logWindow = window;
  m_windowParameter = window_parameter;
}

// Returns with the lock still held, so no other thread can mix text into this entry. The same
// thread must call EndEntry once for each BeginEntry. The method name is kept as a pointer and
// must stay valid until then.
std::ostringstream& QLog::BeginEntry(int level, const char* method) {
  m_lock.Enter();
  m_currentLevel = level;
  m_currentMethod = method;
  RestoreFormat();
  return m_stream;
}

void QLog::EndEntry() {
  // However the write ends, the entry's state is cleared and the lock BeginEntry took is left.
  struct Finish {
    QLog* log;
    ~Finish() {
      log->m_currentLevel = 0;
      log->m_currentMethod = nullptr;
      log->m_stream.str(std::string());
      log->m_lock.Leave();
    }
  } finish{this};
  // If WriteEntry throws, Finish still runs while the exception passes, so the lock is not left
  // held.
  if (m_currentMethod != nullptr) WriteEntry(m_currentLevel, m_currentMethod);
}

void QLog::WriteEntry(int level, const char* method) {
  // Levels are bits: with mask 3, level 4 gives 0 and the entry is dropped, while level 2 passes.
  if ((level & m_levelMask.load()) == 0) return;
  QCriticalSectionLock lock(m_lock);
  struct Clear {
    QLog* log;
    ~Clear() {
      log->m_line.clear();
      log->m_stream.str(std::string());
    }
  } clear{this};

  const std::string text = m_stream.str();
  m_stream.str(std::string());
  RestoreFormat();

  // The style changes only padding and line ending. Level 4 at 9:05:07.042 gives " 4 |
  // 09:05:07_042 | " in the utility form and "4 | 9:5:7_42 | " with country codes.
  const bool country_codes = m_style == LineStyle::kCountryCodes;
  char part[64];
  std::snprintf(part, sizeof part, country_codes ? "%d | " : "%2d | ", level);
  m_line = part;
  if (m_timeFlag) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::snprintf(part, sizeof part, country_codes ? "%u:%u:%u_%u | " : "%02u:%02u:%02u_%03u | ",
                  unsigned{now.wHour}, unsigned{now.wMinute}, unsigned{now.wSecond},
                  unsigned{now.wMilliseconds});
    m_line += part;
  }
  if (m_threadIdFlag) {
    std::snprintf(part, sizeof part, "0x%08X | ", static_cast<unsigned>(GetCurrentThreadId()));
    m_line += part;
  }
  if (method != nullptr) {
    m_line += method;
    m_line += " | ";
  }
  m_line += text;

  const DWORD output = m_outputMask.load();
  // Sent before the line ending is added, so the window gets the bare line and only the file gets
  // the newline.
  if ((output & kOutputWindow) && m_logWindow != nullptr) SendToLogWindow();
  m_line += country_codes ? " \n" : "\n";
  if (output & kOutputFile) LogToFile();
}

void QLog::LogText(const std::string& text) {
  QCriticalSectionLock lock(m_lock);
  m_stream.str(std::string());
  RestoreFormat();
  m_stream << text;
  try {
    // Passing the mask as the level lets the text through whatever bits are set, except when the
    // mask is 0. The level column then shows the mask itself.
    WriteEntry(m_levelMask.load(), nullptr);
  } catch (...) {
    m_stream.str(std::string());
    throw;
  }
  m_stream.str(std::string());
}

// Writes one line per chain entry, for example "QGenException | 1501 | 2 | Could not open regestry
// key. | a.cpp | Open | 10". The lines are joined first and logged as one entry, so they stay
// together and share a single prefix.
void QLog::LogException(const QException& exception) {
  std::string text;
  for (const QExceptionInfo& info : exception.GetInfoChain()) {
    text += info.GetTypeName() + " | " + std::to_string(info.GetErrorCode()) + " | " +
            std::to_string(info.GetWin32ErrorCode()) + " | " + info.GetDescription() + " | " +
            info.GetFile() + " | " + info.GetMethod() + " | " + std::to_string(info.GetLine());
    if (!info.GetExtraText().empty()) text += " || " + info.GetExtraText();
    text += "\r\n";
  }
  LogText(text);
}

void QLog::SendToLogWindow() {
  QCriticalSectionLock lock(m_lock);
  if (m_logWindow == nullptr) return;
  // The window manager copies the data for a window of another thread or process, so a
  // receiver that handles the message after the send timed out never reads this entry.
  COPYDATASTRUCT data{};
  data.dwData = 1;
  // Counts the terminating zero too, so the receiver gets a complete C string.
  data.cbData = static_cast<DWORD>(m_line.size() + 1);
  data.lpData = m_line.data();
  DWORD_PTR result = 0;
  // Cleared first, because a timeout left over from an earlier call would otherwise make a plain
  // failure below look like one and drop the window.
  SetLastError(ERROR_SUCCESS);
  const LRESULT sent = SendMessageTimeoutA(
      m_logWindow, WM_COPYDATA, m_windowParameter, reinterpret_cast<LPARAM>(&data),
      SMTO_BLOCK | SMTO_ABORTIFHUNG, m_windowTimeoutMs, &result);
  // A window that is gone only costs the message; one that does not answer is dropped.
  if (sent == 0 && GetLastError() == ERROR_TIMEOUT) m_logWindow = nullptr;
}

void QLog::LogToFile() {
  QCriticalSectionLock lock(m_lock);
  // Having no open file is not an error; the entry is simply not written to one.
  if (m_file == nullptr) return;
  DWORD written = 0;
  if (!WriteFile(m_file, m_line.data(), static_cast<DWORD>(m_line.size()), &written, nullptr))
    throw QFileException(kSourceFile, "LogToFile", PlaceOf(kLineLogToFile, kCountryLineLogToFile),
                         6003, static_cast<int>(GetLastError()));
}
