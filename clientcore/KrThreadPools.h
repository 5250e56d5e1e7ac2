// The two thread pools of the core. The dispatcher's threads take requests from the request queue
// and send each with their own HTTP sender; the status handler's threads take replies from the
// status queue, file them in the reply storage and post message 1547 to the caller's window.
//
// Lock order: the re-request lock may be held while a request is appended to the request queue
// (which takes only the queue's lock); nothing takes them the other way round. The storage lock
// and each pool's count lock are taken alone.
//
// The pool threads are named "KrDispatch <i>" and "KrStatus <i>" for the system's tools (a thread
// name holds at most 15 characters, too few for the classes' full names).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "clientcore/KrHttpSender.h"
#include "clientcore/KrObjectStorage.h"
#include "clientcore/KrQueues.h"
#include "clientcore/KrReplyParser.h"
#include "clientcore/KrRerequest.h"

namespace clientcore {

class KrRegistry;

// "DPSize" and "SPSize": 0 counts as 1, and no pool grows beyond this.
inline constexpr DWORD kMaxPoolSize = 32;
DWORD ClampPoolSize(DWORD size);

// How many threads of a pool still run; the last one to end is told so.
class KrPoolCount {
 public:
  void Set(size_t running);
  // One thread has ended (or never started); true for the last one.
  bool EndOne();

 private:
  std::mutex lock_;
  size_t running_ = 0;
};

using KrPoolEndFn = std::function<void()>;  // called when the last thread of a pool has ended

class KrDispatcher {
 public:
  using EndFn = KrPoolEndFn;
  KrDispatcher(KrRegistry& registry, KrReplyParser& parser, HWND dialog_parent, EndFn on_end);
  ~KrDispatcher();

  // Builds the senders (reading the settings) and starts the threads; false when any failed.
  bool Start();
  void Shutdown();
  void Wait();
  int Write(std::unique_ptr<KrRequest> request) { return queue_.Write(std::move(request)); }
  KrObjectQueue& queue() { return queue_; }

 private:
  void Run(size_t index);
  void ReportThreadShutdown();

  KrRegistry& registry_;
  KrReplyParser& parser_;
  HWND dialog_parent_;
  EndFn on_end_;
  KrObjectQueue queue_;
  std::vector<std::unique_ptr<KrHttpSender>> senders_;
  std::vector<std::thread> threads_;
  KrPoolCount count_;
};

class KrStatusHandler : public KrStatusSink {
 public:
  // on_end: the last status thread has ended (the core then stops taking requests, as nobody
  // would hear their replies).
  KrStatusHandler(KrRegistry& registry, KrCoreContext& core, HWND notify_window,
                  KrRerequest::QueueFn queue_request, KrPoolEndFn on_end = {});
  ~KrStatusHandler() override;

  bool Start();
  void Shutdown();
  // Waits for the status threads and the re-request thread, then lets the storage post the
  // shutdown notice when it is empty (unless `announce` is false: the core is being torn down).
  void Wait(bool announce = true);

  // The status queue as the reply parser writes it.
  void Write(std::unique_ptr<KrRequest> object) override { queue_.Write(std::move(object)); }

  KrReplyParser& parser() { return parser_; }
  KrObjectStorage& storage() { return storage_; }
  KrRerequest& rerequest() { return rerequest_; }

 private:
  void Run(size_t index);
  void ReportThreadShutdown();

  KrRegistry& registry_;
  HWND notify_window_;
  KrPoolEndFn on_end_;
  KrPoolCount count_;
  KrObjectQueue queue_{KrObjectQueue::Kind::Status};
  KrObjectStorage storage_;
  KrRerequest rerequest_;
  KrReplyParser parser_;
  std::vector<std::thread> threads_;
};

}  // namespace clientcore
