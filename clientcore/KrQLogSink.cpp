#include "clientcore/KrQLogSink.h"

#include "legacy/qbase/File/QLog.h"

namespace clientcore {

QLog* KrQLogSink::LogFor(KrLogTarget target) const {
  return target == KrLogTarget::Main       ? main_
         : target == KrLogTarget::Dispatch ? dispatch_
         : target == KrLogTarget::Data     ? data_
         : target == KrLogTarget::Status   ? status_
         : target == KrLogTarget::Test     ? test_
                                           : thread_;
}

void KrQLogSink::WriteException(KrLogTarget target, const QException& exception) {
  QLog* log = LogFor(target);
  if (log == nullptr) return;
  try {
    log->LogException(exception);
  } catch (...) {
    // A log that cannot be written never fails the work that logs.
  }
}

bool KrQLogSink::Wants(KrLogTarget target, int level) const {
  QLog* log = LogFor(target);
  return log != nullptr && log->Wants(level);
}

void KrQLogSink::Write(KrLogTarget target, int level, const char* method, const std::string& text) {
  QLog* log = LogFor(target);
  // Every thread of the core logs several entries per request into the same logs: one the level
  // mask drops must not queue for the log's lock.
  if (log == nullptr || !log->Wants(level)) return;
  try {
    log->BeginEntry(level, method) << text;
    log->EndEntry();
  } catch (...) {
    // A log that cannot be written never fails the work that logs.
  }
}

}  // namespace clientcore
