// The country-code library's log: one file per process, one line per entry in the form
//   level | h:m:s_ms | 0xTHREADID | Class::Method | text \n
// (time and thread parts only when switched on; no leading zeros in level and time). Entries of
// all threads are serialised by the log's lock and written with one write each.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/base/types.h"

class KrCountryLog {
 public:
  static constexpr DWORD kOutputFile = 1;

  KrCountryLog() = default;
  KrCountryLog(const KrCountryLog&) = delete;
  KrCountryLog& operator=(const KrCountryLog&) = delete;
  ~KrCountryLog();

  // Creates (or, with append, opens) the file, readable by others but writable by this log only,
  // so another process holding the same name makes this fail. False when it cannot be opened.
  bool Open(const std::string& file_name, bool append);
  void CloseFile();
  bool HasFile() const { return m_file != nullptr; }
  const std::string& GetFileName() const { return m_fileName; }

  void SetLevelMask(int mask) { m_levelMask = mask; }
  int GetLevelMask() const { return m_levelMask; }
  void SetOutput(DWORD mask) { m_outputMask = mask; }
  bool& TimeFlag() { return m_timeFlag; }
  bool& ThreadIdFlag() { return m_threadIdFlag; }

  // One entry; nothing when the level shares no bit with the mask. Never throws: a failed write
  // is dropped (the log is a diagnosis aid and must not break a conversion).
  void Write(int level, const char* method, const std::string& text);
  // The line an entry would get, without time and thread parts (for tests of the format).
  std::string FormatLine(int level, const char* method, const std::string& text, bool time,
                         bool thread) const;

 private:
  std::mutex m_lock;
  HANDLE m_file = nullptr;
  std::string m_fileName;
  std::atomic<int> m_levelMask{0};
  std::atomic<DWORD> m_outputMask{0};
  bool m_timeFlag = false;
  bool m_threadIdFlag = false;
};
