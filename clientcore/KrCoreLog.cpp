/*
 * Forwards log entries to one process-wide sink held in an atomic pointer. Each forwarding call
 * loads it once, so the null test and the call use the same sink. The sink is not owned and must
 * outlive calls still running.
 */
#include "clientcore/KrCoreLog.h"

#include <atomic>

namespace clientcore {
namespace {
std::atomic<KrCoreLog*> g_log{nullptr};
}

KrCoreLog* GetCoreLog() {
  return g_log.load();
}

void SetCoreLog(KrCoreLog* log) {
  g_log.store(log);
}

void CoreLog(KrLogTarget target, int level, const char* method, const std::string& text) {
  if (KrCoreLog* log = g_log.load()) log->Write(target, level, method, text);
}

bool CoreLogWants(KrLogTarget target, int level) {
  KrCoreLog* log = g_log.load();
  return log != nullptr && log->Wants(target, level);
}

void CoreLogException(KrLogTarget target, const QException& exception) {
  if (KrCoreLog* log = g_log.load()) log->WriteException(target, exception);
}

}  // namespace clientcore
