// Connects the protocol pieces' log entries to the core's QLog logs (main, dispatch, data, the
// thread log, status and the test log). A log that is not given drops its entries. The logs
// serialise their entries themselves, so any thread may write.
#pragma once

#include "clientcore/KrCoreLog.h"

class QLog;

namespace clientcore {

class KrQLogSink : public KrCoreLog {
 public:
  KrQLogSink(QLog* main, QLog* dispatch, QLog* data, QLog* thread, QLog* status = nullptr,
             QLog* test = nullptr)
      : main_(main),
        dispatch_(dispatch),
        data_(data),
        thread_(thread),
        status_(status),
        test_(test) {}
  void Write(KrLogTarget target, int level, const char* method, const std::string& text) override;
  void WriteException(KrLogTarget target, const QException& exception) override;
  bool Wants(KrLogTarget target, int level) const override;

 private:
  QLog* LogFor(KrLogTarget target) const;

  QLog* main_;
  QLog* dispatch_;
  QLog* data_;
  QLog* thread_;
  QLog* status_;
  QLog* test_;
};

}  // namespace clientcore
