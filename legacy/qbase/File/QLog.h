// The library's logger. One object is one log: a file, an optional logger window, or both. Many
// threads write into the same log; each entry is collected in the log's entry stream between
// BeginEntry and EndEntry while the log's lock is held, so entries never mix. An entry is one line:
// the level, optionally the local time and the thread id, the method ("Class::Method") and the
// text. The level mask decides whether an entry is written, the output mask where it goes.
//
// The logger window gets a WM_COPYDATA copy of each entry through the window broker (same user
// only). The copy is sent with a time-out while the lock is held; a window that does not answer in
// time is dropped, so a hung logger costs one time-out, not a stall of every thread that logs.
#pragma once

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "legacy/qbase/Synchronization/QCriticalSection.h"
#include "platform/base/types.h"
#include "platform/window/window_types.h"

class QException;

class QLog {
 public:
  // Output mask values.
  static constexpr DWORD kOutputFile = 1;
  static constexpr DWORD kOutputWindow = 2;

  // How a line is written. The utility form right-aligns the level in two places and zero-fills
  // the time; the country-code library's build of the log writes level and time without padding
  // ("4 | 9:5:3_7 | ") and puts one blank before the line feed. Each form also names its own
  // places in the file exceptions.
  enum class LineStyle { kUtility, kCountryCodes };

  QLog();
  explicit QLog(LineStyle style);
  QLog(const QLog&) = delete;
  QLog& operator=(const QLog&) = delete;
  virtual ~QLog();

  // Stores the name and the append flag, then PrepFile.
  void Open(const std::string& file_name, bool append);
  // Open for a file that must be new: created exclusively, so an existing file (or a link in its
  // place) is never written through; QFileException 6001 when the name is taken.
  void OpenNew(const std::string& file_name);
  // Opens the log file (a file this log still holds is closed first). Failure: QFileException
  // 6001; the log then has no file and file output is skipped.
  void PrepFile();
  void CloseFile();

  void SetLevelMask(int mask) { m_levelMask.store(mask); }
  void SetOutput(DWORD mask) { m_outputMask.store(mask); }
  bool& TimeFlag() { return m_timeFlag; }
  bool& ThreadIdFlag() { return m_threadIdFlag; }

  // Looks the logger window up once (FindWindowA); none when there is no such window.
  void FindLogWindow(DWORD window_parameter, const char* class_name, const char* title);
  void SetLogWindow(DWORD window_parameter, HWND window);
  HWND GetLogWindow() const { return m_logWindow; }
  // How long one copy may wait for the logger window (milliseconds).
  void SetLogWindowTimeout(UINT milliseconds) { m_windowTimeoutMs = milliseconds; }

  std::ostringstream& GetStream() { return m_stream; }
  // Enters the lock and answers the entry stream; always paired with EndEntry on the same thread.
  std::ostringstream& BeginEntry(int level, const char* method);
  // Writes the entry when a method was given, empties the stream and leaves the lock (also when
  // writing throws).
  void EndEntry();
  void WriteEntry(int level, const char* method);
  // One entry with the text, the level mask as level and no method.
  void LogText(const std::string& text);
  // The exception's whole information chain as one entry.
  void LogException(const QException& exception);
  void SendToLogWindow();
  void LogToFile();

 private:
  void RestoreFormat();
  int PlaceOf(int utility_line, int country_codes_line) const {
    return m_style == LineStyle::kCountryCodes ? country_codes_line : utility_line;
  }

  const LineStyle m_style = LineStyle::kUtility;

  std::atomic<int> m_levelMask{8};
  std::atomic<DWORD> m_outputMask{0};
  QCriticalSection m_lock;
  bool m_timeFlag = false;
  bool m_threadIdFlag = false;
  HANDLE m_file = nullptr;
  std::string m_fileName;
  bool m_append = false;
  bool m_createNew = false;
  HWND m_logWindow = nullptr;
  DWORD m_windowParameter = 0;
  UINT m_windowTimeoutMs = 1000;
  std::ostringstream m_stream;
  std::ios_base::fmtflags m_savedFlags;
  char m_savedFill;
  std::string m_line;  // the entry being written, header included
  int m_currentLevel = 0;
  const char* m_currentMethod = nullptr;
};
