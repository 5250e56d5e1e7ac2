// Where the protocol pieces write their log entries: the core's main, dispatch, data and thread
// logs. The core connects its logs here; without one, entries are dropped. Credentials (the
// authentication string, AuthId) are masked before they reach any entry.
#pragma once

#include <string>

class QException;

namespace clientcore {

enum class KrLogTarget { Main, Dispatch, Data, Thread, Status, Test };

// Levels are bit values: 1 errors, 4 and 8 notes, 16 the entry and leave traces.
class KrCoreLog {
 public:
  virtual ~KrCoreLog() = default;
  virtual void Write(KrLogTarget target, int level, const char* method,
                     const std::string& text) = 0;
  // The exception's whole information chain as one entry, from the throw site to the outermost
  // catch site that added itself.
  virtual void WriteException(KrLogTarget target, const QException& exception) = 0;
  // Whether an entry of this level would be kept: entries whose text costs something to build
  // (masked bodies, formatted times) are built only then.
  virtual bool Wants(KrLogTarget, int) const { return true; }
};

// The process's log sink (null: none). Thread-safe.
KrCoreLog* GetCoreLog();
void SetCoreLog(KrCoreLog* log);

// Writes one entry when a sink is set.
void CoreLog(KrLogTarget target, int level, const char* method, const std::string& text);
// Whether CoreLog would keep an entry of this level (false without a sink).
bool CoreLogWants(KrLogTarget target, int level);
void CoreLogException(KrLogTarget target, const QException& exception);

}  // namespace clientcore
