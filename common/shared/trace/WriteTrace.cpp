#include "common/shared/trace/WriteTrace.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "common/shared/Utils/ProductKey.h"
#include "common/shared/trace/KrHtmlLog.h"
#include "platform/base/debug_output.h"
#include "platform/base/filetime.h"

namespace {

constexpr const char* kLogAppName = "MedioraOutlook";
constexpr const char* kLogVersion = "4.6.0";

// The process's session log. Opened before and closed after the worker threads run; the lock
// keeps a late trace line from meeting a log that is being closed.
std::mutex g_logLock;
std::unique_ptr<KrHtmlLog> g_log;

std::string FormatV(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  // Most lines fit the stack buffer: formatted once.
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed <= 0) return std::string();
  if (static_cast<size_t>(needed) < sizeof small) return std::string(small, needed);
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(needed));
  return text;
}

std::string TrimLineBreaks(const std::string& text) {
  const auto first = text.find_first_not_of("\r\n");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of("\r\n");
  return text.substr(first, last - first + 1);
}

constexpr size_t kTraceTextLimit = 1024;

// Appends the number with at least `digits` digits, zeros in front, as printf's "%.<digits>d"
// does (the sign goes before the zeros). Every trace line starts with five of these; printf
// cost more than the rest of the line's head.
void AppendPadded(std::string& out, long long value, int digits) {
  char reversed[24];
  int count = 0;
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) out += '-';
  for (int i = count; i < digits; ++i) out += '0';
  while (count > 0) out += reversed[--count];
}

int MapLogLevel(DWORD setting) {
  switch (setting) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
    case 4:
    case 5:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

int WriteTrace(const KrTraceRecord* record, const char* format, ...) {
  try {
    if (record == nullptr) return 0;
    // Nothing is formatted for a line nobody takes.
    if (!TraceWanted(record->level)) return 0;
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    // One trace call says at most this much: a caller that traces a whole document (an MM7 body
    // can be megabytes) must not flood the debugger output and the session log.
    if (text.size() > kTraceTextLimit) text.resize(kTraceTextLimit);
    // A message document shows as one block of text; the session log escapes its markup.
    if (record->level == 3) text = TrimLineBreaks(text);
    WriteTraceLine(record->level, record->method != nullptr ? record->method : "", record->threadId,
                   record->line, text);
  } catch (...) {
  }
  return 0;
}

void WriteTraceLine(int level, const std::string& method, DWORD threadId, int line,
                    const std::string& text) {
  try {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // "hh:mm:ss:mmm|thread|", as "%.2d:%.2d:%.2d:%.3d|%.6d|" would write it.
    std::string out;
    out.reserve(32 + method.size() + 1 + text.size());
    AppendPadded(out, now.wHour, 2);
    out += ':';
    AppendPadded(out, now.wMinute, 2);
    out += ':';
    AppendPadded(out, now.wSecond, 2);
    out += ':';
    AppendPadded(out, now.wMilliseconds, 3);
    out += '|';
    AppendPadded(out, static_cast<int>(threadId), 6);
    out += '|';
    out += method;
    out += '|';
    out += text;
    OutputDebugStringA(out.c_str());
    OutputDebugStringA("\n");
    std::lock_guard<std::mutex> guard(g_logLock);
    if (g_log) g_log->Write(level, out);
  } catch (...) {
  }
}

bool TraceWanted(int level) {
  try {
    if (platform::HasDebugOutputSink()) return true;
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_log != nullptr && g_log->Takes(level);
  } catch (...) {
    return true;
  }
}

void OpenSessionLog(const std::string& name) {
  try {
    std::lock_guard<std::mutex> guard(g_logLock);
    if (g_log) return;
    g_log = std::make_unique<KrHtmlLog>(name);
    g_log->Enable(true, MapLogLevel(ProductKey::GetLogLevel()));
    const std::string header[] = {
        std::string("<font color=\"#800080\"><b>App: ") + KrHtmlLog::Escape(kLogAppName) +
            "</b></font>",
        std::string("<font color=\"#800080\"><b>Version: ") + KrHtmlLog::Escape(kLogVersion) +
            "</b></font>",
    };
    for (const auto& line : header) {
      OutputDebugStringA(line.c_str());
      g_log->WriteMarkup(0, line);
    }
    g_log->WriteMarkup(0, "<hr>");
  } catch (...) {
  }
}

void CloseSessionLog() {
  try {
    std::lock_guard<std::mutex> guard(g_logLock);
    if (!g_log) return;
    g_log->CloseSessionFile();
    g_log.reset();
  } catch (...) {
  }
}

std::string GetSessionLogPath() {
  std::lock_guard<std::mutex> guard(g_logLock);
  return g_log ? g_log->GetSessionPath() : std::string();
}
