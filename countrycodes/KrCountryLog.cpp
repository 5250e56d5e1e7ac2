/*
 * Formats diagnostic entries as text lines and writes them to a file handle. Open, CloseFile and
 * Write hold the same lock, so the handle cannot be closed between Write's test of it and its
 * WriteFile. An entry reaches the file only when its level shares a bit with the level mask, the
 * output mask has the file bit and a file is open; both masks start at zero, so opening a file
 * alone logs nothing.
 */
#include "countrycodes/KrCountryLog.h"

#include <cstdio>

#include "platform/base/file_io.h"
#include "platform/base/filetime.h"
#include "platform/base/handles.h"
#include "platform/sync/thread_ids.h"

KrCountryLog::~KrCountryLog() {
  CloseFile();
}

bool KrCountryLog::Open(const std::string& file_name, bool append) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_file != nullptr) {
    CloseHandle(m_file);
    m_file = nullptr;
  }
  m_fileName = file_name;
  HANDLE file = CreateFileA(file_name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // OPEN_ALWAYS leaves the position at the start of the file; without this move new entries would
  // overwrite the old ones.
  if (append) SetFilePointer(file, 0, nullptr, FILE_END);
  m_file = file;
  return true;
}

void KrCountryLog::CloseFile() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_file != nullptr) {
    CloseHandle(m_file);
    m_file = nullptr;
  }
}

std::string KrCountryLog::FormatLine(int level, const char* method, const std::string& text,
                                     bool time, bool thread) const {
  std::string line = std::to_string(level) + " | ";
  char part[64];
  if (time) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // At 09:05:03 and 7 ms this gives "9:5:3_7 | ".
    std::snprintf(part, sizeof(part), "%d:%d:%d_%d | ", now.wHour, now.wMinute, now.wSecond,
                  now.wMilliseconds);
    line += part;
  }
  if (thread) {
    std::snprintf(part, sizeof(part), "0x%08X | ", static_cast<unsigned>(GetCurrentThreadId()));
    line += part;
  }
  if (method != nullptr) {
    line += method;
    line += " | ";
  }
  line += text;
  line += " \n";
  return line;
}

void KrCountryLog::Write(int level, const char* method, const std::string& text) {
  if ((level & m_levelMask) == 0) return;
  try {
    std::lock_guard<std::mutex> lock(m_lock);
    if ((m_outputMask & kOutputFile) == 0 || m_file == nullptr) return;
    std::string line = FormatLine(level, method, text, m_timeFlag, m_threadIdFlag);
    DWORD written = 0;
    WriteFile(m_file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  } catch (...) {
    // Out of memory while formatting: the entry is lost, the caller goes on.
  }
}
