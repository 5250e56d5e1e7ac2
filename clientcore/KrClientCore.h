// The client core object: one per process. It owns the settings, the machine identity, the logs,
// the two thread pools with their queues, the reply storage and the re-request thread, and knows
// the caller's windows. The exports reach it through KrClientCore::GetCore.
//
// Life cycle: loaded -> running (KrInitialize) -> stopping (KrStartShutdown, or every dispatch
// thread has ended) -> loaded again (KrShutdown). A KrInitialize while running or stopping is
// refused, so the objects of a start are always torn down before the next start builds new ones.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clientcore/KrClientIdentity.h"
#include "clientcore/KrQLogSink.h"
#include "clientcore/KrRegistry.h"
#include "clientcore/KrRequest.h"
#include "clientcore/KrThreadPools.h"
#include "legacy/qbase/File/QLog.h"

namespace clientcore {

class KrRequestErrorLog;

// The log file names.
inline constexpr const char* kThreadLogName = "Kr thread.log";
inline constexpr const char* kMainLogName = "KrClientCoreMain.log";
inline constexpr const char* kDispatchLogName = "KrClientCoreDispatch.log";
inline constexpr const char* kStatusLogName = "KrClientCoreStatus.log";
inline constexpr const char* kDataLogName = "KrClientCoreData.log";

// Level masks of the thread, main, dispatch, status and data logs for a "LogLevel" value.
struct KrLogMasks {
  int thread = 0, main = 0, dispatch = 0, status = 0, data = 0;
};
KrLogMasks LogMasksFor(DWORD log_level);

// The error entries of a log text, each with up to 19 earlier lines of its thread (at most 4000
// characters of lines per entry); empty when the text holds no error entry.
std::string ExtractLastError(std::string text);
// Takes the last line (with its line end) off `text`.
std::string PopLastLine(std::string& text);
// True for a plain file name: no folder part, not "." or "..", no control characters.
bool IsBareLogName(const std::string& name);

class KrClientCore : public KrCoreContext {
 public:
  static KrClientCore& GetCore();
  ~KrClientCore() override;

  // KrInitialize's work: 1 when the core runs; else 0 with the error set.
  int Initialize(const std::string& application_key, HWND notify_window, HWND dialog_parent);
  // KrStartShutdown: stops and waits for the threads; 0 when the core was not running.
  int StartShutdown();
  // KrShutdown: 0 (error 1000019) while running; otherwise tears everything down.
  int Shutdown();
  void ReportShutdown();

  bool IsRunning() const { return running_.load(); }
  // Appends a request to the request queue; false when the core is not running.
  bool Queue(std::unique_ptr<KrRequest> request);
  // The reply storage, null when no status handler exists. The lock keeps it alive while used.
  template <typename Fn>
  bool WithStorage(Fn&& fn) {
    std::lock_guard<std::recursive_mutex> hold(objects_lock_);
    if (!status_) return false;
    fn(status_->storage());
    return true;
  }
  // The re-request thread, when a status handler exists.
  template <typename Fn>
  void WithRerequest(Fn&& fn) {
    std::lock_guard<std::recursive_mutex> hold(objects_lock_);
    if (status_) fn(status_->rerequest());
  }

  // KrCoreContext.
  std::string MachineIdentifier() override;
  std::string GetSPID() override;
  std::string GetUniqueString() override;
  std::string GetAccountAuth(const std::string& account_id) override;
  KrRerequestHooks* Rerequest() override;

  // The settings of the current start (or of the last key given); null before the first start.
  KrRegistry* Registry();
  // A registry for the key, made on first use (the synchronous exports work before a start).
  KrRegistry& RegistryFor(const std::string& application_key);
  const std::string& application_key() const { return application_key_; }
  HWND dialog_parent() const { return dialog_parent_; }

  // The test log (KrSetTestLog).
  bool SetTestLog(const std::string& path);
  // The number conversion of the registration requests (through the country-code library).
  std::string ConvertToMsisdn(const std::string& number);

 private:
  KrClientCore();
  // The start after the checks and the library bindings: logs, identity, objects, threads.
  int StartCore(const std::string& application_key, HWND notify_window, HWND dialog_parent);
  void OpenLogs();
  void CollectErrorLogs(const std::string& folder);
  // Stops and joins the threads of this start; `announce`: the storage may post 99.
  void StopThreads(bool announce = true);
  // Tears the objects of a start down. A session that cannot be closed is logged and passed on
  // (with "Uninitialize" added); everything else is gone by then.
  void Uninitialize();

  std::atomic<bool> running_{false};
  bool started_ = false;  // a start's objects exist (running or stopping)
  bool stopped_ = false;  // the threads of this start have been stopped and joined
  std::mutex life_lock_;
  std::recursive_mutex objects_lock_;
  std::string application_key_;
  HWND notify_window_ = nullptr;
  HWND dialog_parent_ = nullptr;
  std::unique_ptr<KrRegistry> registry_;
  std::unique_ptr<KrClientIdentity> identity_;
  std::unique_ptr<KrStatusHandler> status_;
  std::unique_ptr<KrDispatcher> dispatcher_;
  std::atomic<KrDispatcher*> dispatcher_ptr_{nullptr};
  std::vector<std::unique_ptr<KrRequest>> pending_;
  QLog thread_log_, main_log_, dispatch_log_, status_log_, data_log_, test_log_;
  KrQLogSink sink_;
  std::mutex convert_lock_;
};

}  // namespace clientcore
