// The trace front-end every method calls: one line per call to the debugger output and, when
// the process opened one, to its HTML session log.
//
// Levels: 1 failures of the exchange with the client core and the server, 2 notices and counts,
// 3 whole message documents, 4 method entry and progress, 5 caught exceptions, 6 steps of the
// send loop, 7 failed calls. Tracing never throws and never makes the caller fail; any thread may
// trace.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "platform/base/types.h"
#include "platform/sync/thread_ids.h"

// Built at the call site; source file and line travel along but appear in no output.
struct KrTraceRecord {
  const char* sourceFile;
  const char* method;  // "Class::Method"
  int line;
  DWORD threadId;
  int level;
};

// A record for the calling place and thread.
#define KR_TRACE_RECORD(level, method)                      \
  KrTraceRecord {                                           \
    __FILE__, method, __LINE__, GetCurrentThreadId(), level \
  }

// One trace line from the calling place: level, "Class::Method", printf format and values.
#define KR_TRACE(level, method, ...)                 \
  do {                                               \
    auto kr_record = KR_TRACE_RECORD(level, method); \
    WriteTrace(&kr_record, __VA_ARGS__);             \
  } while (false)

// Formats the message (printf rules; the format is the caller's own literal) and writes the line.
// Level 3 texts lose their leading and trailing line breaks. Returns 0.
int WriteTrace(const KrTraceRecord* record, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Runs work; whatever it throws is traced at level 5 under the method and goes no further. For
// the handlers of window messages and calls from other programs, whose callers must never see an
// exception.
template <typename Work>
void TraceFailures(const char* method, Work&& work) {
  try {
    std::forward<Work>(work)();
  } catch (const std::exception& e) {
    KR_TRACE(5, method, "Ooops: Reason: %s", e.what());
  } catch (...) {
    KR_TRACE(5, method, "Ooops: Unknown exception caught");
  }
}
// Writes "hh:mm:ss:mmm|thread|method|text" (local time, thread id in at least six digits) to the
// debugger output and, when open, to the session log as an entry of the level's kind. The text
// is taken literally.
void WriteTraceLine(int level, const std::string& method, DWORD threadId, int line,
                    const std::string& text);

// Whether a line of the level goes anywhere now: a debugger-output sink is in force, or the
// session log is open and takes the level. Callers skip building costly texts when it does not.
bool TraceWanted(int level);

// Opens the process's session log under the name ("KrCore" for the engine) and writes its
// header; nothing when one is open. The level filter comes from "LogLevel" under "Debug".
void OpenSessionLog(const std::string& name);
// Writes the session-end line, closes and forgets the log; nothing when none is open.
void CloseSessionLog();
// The current session file, "" when no log is open (for diagnostics and tests).
std::string GetSessionLogPath();
