#include "clientcore/KrThreadPools.h"

#include <pthread.h>
#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <string>

#include "clientcore/KrCoreLog.h"
#include "clientcore/KrRegistry.h"
#include "legacy/qbase/Exception/QException.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace clientcore {

DWORD ClampPoolSize(DWORD size) {
  return std::clamp<DWORD>(size, 1, kMaxPoolSize);
}

namespace {

// Starts `size` threads, thread i running run(i) and named "<name> i" (the system keeps 15
// characters of a thread's name). A thread that cannot be started is told to on_not_started;
// false when any could not be.
template <typename Run, typename NotStarted>
bool StartThreads(const char* method, const char* name, std::vector<std::thread>& threads,
                  DWORD size, Run run, NotStarted on_not_started) {
  bool ok = true;
  for (DWORD i = 0; i < size; ++i) {
    CoreLog(KrLogTarget::Thread, 16, method, "CreateThread called");
    try {
      threads.emplace_back([run, i] { run(i); });
      const std::string thread_name = (std::string(name) + " " + std::to_string(i)).substr(0, 15);
      pthread_setname_np(threads.back().native_handle(), thread_name.c_str());
    } catch (const std::system_error&) {
      ok = false;
      on_not_started();
    }
  }
  return ok;
}

// Logs why a pool thread ends; called from within the catch block that ends it.
void LogThreadException(KrLogTarget target, const char* method) {
  try {
    throw;
  } catch (const QException& e) {
    CoreLog(KrLogTarget::Thread, 16, method, "Exception Leave");
    CoreLog(target, 1, method, "LogNr: 24 | Exception in thread, shuting down.");
    CoreLogException(target, e);
  } catch (...) {
    CoreLog(KrLogTarget::Thread, 16, method,
            target == KrLogTarget::Status ? "Unknown leave" : "Unknown Leave");
    CoreLog(target, 1, method, "LogNr: 25 | Unknown exception in thread, shuting down.");
  }
}

void JoinAll(std::vector<std::thread>& threads) {
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
}

}  // namespace

void KrPoolCount::Set(size_t running) {
  std::lock_guard<std::mutex> hold(lock_);
  running_ = running;
}

bool KrPoolCount::EndOne() {
  std::lock_guard<std::mutex> hold(lock_);
  if (running_ > 0) --running_;
  return running_ == 0;
}

// Dispatcher.

KrDispatcher::KrDispatcher(KrRegistry& registry, KrReplyParser& parser, HWND dialog_parent,
                           EndFn on_end)
    : registry_(registry),
      parser_(parser),
      dialog_parent_(dialog_parent),
      on_end_(std::move(on_end)) {}

KrDispatcher::~KrDispatcher() {
  Shutdown();
  Wait();
  const size_t left = queue_.DeleteAllObjects();
  for (size_t i = 0; i < left; ++i) {
    CoreLog(KrLogTarget::Status, 1, "KrClientRequestQueue::~KrClientRequestQueue",
            "LogNr: 20 | ClientRequestQueue delete on destroy.");
  }
}

bool KrDispatcher::Start() {
  CoreLog(KrLogTarget::Thread, 16, "KrDispatcher::Start", "Enter Start");
  const DWORD size = ClampPoolSize(registry_.GetDispatchThreadPoolSize());
  for (DWORD i = 0; i < size; ++i)
    senders_.push_back(std::make_unique<KrHttpSender>(registry_, &parser_, dialog_parent_));
  count_.Set(size);
  // A thread that never ran still counts down, so the last one to end is known.
  const bool ok = StartThreads(
      "KrDispatcher::Start", "KrDispatch", threads_, size, [this](DWORD i) { Run(i); },
      [this] { ReportThreadShutdown(); });
  CoreLog(KrLogTarget::Thread, 16, "KrDispatcher::Start", "Leave Start");
  return ok;
}

void KrDispatcher::Shutdown() {
  queue_.Shutdown();
  CoreLog(KrLogTarget::Thread, 16, "KrDispatcher::Shutdown", "Shutdown compleate");
}

void KrDispatcher::Wait() {
  CoreLog(KrLogTarget::Thread, 16, "KrDispatcher::Wait", "Waiting for dispatch threads");
  JoinAll(threads_);
}

void KrDispatcher::ReportThreadShutdown() {
  CoreLog(KrLogTarget::Thread, 16, "KrDispatcher::ReportThreadShutdown",
          "Thread reported shutdown.");
  if (count_.EndOne()) {
    CoreLog(KrLogTarget::Dispatch, 16, "KrDispatcher::ReportThreadShutdown",
            "All threads died, shuting down.");
    if (on_end_) on_end_();
  }
}

void KrDispatcher::Run(size_t index) {
  const char* kMethod = "KrDispatchThread::Run";
  CoreLog(KrLogTarget::Thread, 16, kMethod, "Running");
  KrHttpSender& sender = *senders_[index];
  try {
    for (;;) {
      std::unique_ptr<KrRequest> request;
      CoreLog(KrLogTarget::Thread, 16, kMethod, "Thread Read message.");
      if (queue_.Read(request) == 2) {
        CoreLog(KrLogTarget::Thread, 16, kMethod, "Shuting down.");
        break;
      }
      char address[32] = "";
      const bool tracing = CoreLogWants(KrLogTarget::Thread, 16);
      if (tracing)
        std::snprintf(address, sizeof address, "0x%08llX",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(request.get())));
      if (sender.Send(*request) == 0) {
        // The caller has its error reply; the thread goes on with the next request.
        CoreLog(KrLogTarget::Dispatch, 1, kMethod, "Send failed.");
      }
      if (tracing)
        CoreLog(KrLogTarget::Thread, 16, kMethod, std::string("Req obj address: ") + address);
      request.reset();
    }
  } catch (...) {
    LogThreadException(KrLogTarget::Dispatch, kMethod);
  }
  ReportThreadShutdown();
}

// Status handler.

KrStatusHandler::KrStatusHandler(KrRegistry& registry, KrCoreContext& core, HWND notify_window,
                                 KrRerequest::QueueFn queue_request, KrPoolEndFn on_end)
    : registry_(registry),
      notify_window_(notify_window),
      on_end_(std::move(on_end)),
      storage_(notify_window),
      rerequest_(core, std::move(queue_request)),
      parser_(*this, &rerequest_) {}

KrStatusHandler::~KrStatusHandler() {
  Shutdown();
  JoinAll(threads_);
  rerequest_.Wait();
  const size_t left = queue_.DeleteAllObjects();
  if (left > 0) CoreLog(KrLogTarget::Status, 16, "KrStatusCallbackQueue", "DeleteAllObjects");
  for (size_t i = 0; i < left; ++i) {
    CoreLog(KrLogTarget::Status, 1, "KrStatusCallbackQueue",
            "LogNr: 19 | Status callback queue delete on destroy.");
  }
}

bool KrStatusHandler::Start() {
  CoreLog(KrLogTarget::Thread, 16, "KrStatusHandler::Start", "Enter Start");
  rerequest_.Start();
  const DWORD size = ClampPoolSize(registry_.GetStatusThreadPoolSize());
  count_.Set(size);
  const bool ok = StartThreads(
      "KrStatusHandler::Start", "KrStatus", threads_, size, [this](DWORD i) { Run(i); },
      [this] { ReportThreadShutdown(); });
  storage_.SetShuttingDown(false);
  CoreLog(KrLogTarget::Thread, 16, "KrStatusHandler::Start", "Leave Start");
  return ok;
}

void KrStatusHandler::Shutdown() {
  rerequest_.Shutdown();
  queue_.Shutdown();
  CoreLog(KrLogTarget::Thread, 16, "KrStatusHandler::Shutdown", "Shutdown compleate");
}

void KrStatusHandler::Wait(bool announce) {
  CoreLog(KrLogTarget::Thread, 16, "KrStatusHandler::Wait", "Waiting for status threads");
  JoinAll(threads_);
  rerequest_.Wait();
  storage_.SetShuttingDown(true);
  if (announce) storage_.CheckEmpty();
}

namespace {

// A reply stored and not yet announced: what message 1547 carries and where it goes.
struct Announcement {
  HWND target;
  int type;
  LPARAM guid_text;
  std::string guid;
};

// The most replies a status thread stores before it announces them.
constexpr size_t kMaxAnnouncements = 64;

}  // namespace

void KrStatusHandler::Run(size_t) {
  const char* kMethod = "KrStatusThread::Run";
  CoreLog(KrLogTarget::Thread, 16, kMethod, "Thread start");
  // The replies waiting in the queue are stored first and then announced together: the caller's
  // window thread, woken by the first message, finds the others already posted instead of being
  // woken again for each one.
  std::vector<Announcement> pending;
  const auto announce = [&] {
    for (const Announcement& a : pending) {
      // A window that has gone (or whose queue refuses the message) hands the announcement to
      // the window given at initialisation. When no window takes it, the reply stays stored: a
      // caller that knows the identifier (a send's own) still fetches it.
      if (!PostMessageA(a.target, WM_KRCORE_STATUS, static_cast<WPARAM>(a.type), a.guid_text) &&
          (a.target == notify_window_ || !PostMessageA(notify_window_, WM_KRCORE_STATUS,
                                                       static_cast<WPARAM>(a.type), a.guid_text))) {
        CoreLog(KrLogTarget::Status, 1, kMethod,
                "LogNr: 26 | Message 1547 could not be posted (error " +
                    std::to_string(GetLastError()) + "); the reply stays stored. GUID: " + a.guid);
      }
    }
    pending.clear();
  };
  try {
    KrObjectQueue::Reader reader(queue_);
    for (;;) {
      std::unique_ptr<KrRequest> reply;
      int read = pending.empty() ? reader.Read(reply) : reader.TryRead(reply);
      if (read != 1) {
        announce();
        if (read == 0) continue;
        CoreLog(KrLogTarget::Thread, 16, kMethod, "Shuting down thread");
        break;
      }
      CoreLog(KrLogTarget::Thread, 16, kMethod, "Sending Msg to client");
      // Read what the message needs before the reply is stored: once stored, the caller may
      // fetch and delete it at any moment.
      const HWND own = reply->NotifyWindow;
      const int type = reply->TypeId;
      const HWND target = (own != nullptr && IsWindow(own)) ? own : notify_window_;
      // The identifier's address travels with the message; it is taken here and never read
      // through the stored reply afterwards.
      const LPARAM guid_text = reinterpret_cast<LPARAM>(reply->Guid.c_str());
      std::string guid = reply->Guid;
      if (!storage_.Add(reply)) {
        // A duplicate (the storage logs it; the first reply stays), or a newer status written
        // into the one still waiting, whose announcement covers it: nothing more to announce.
        reply.reset();
        continue;
      }
      pending.push_back({target, type, guid_text, std::move(guid)});
      if (pending.size() >= kMaxAnnouncements) announce();
    }
  } catch (...) {
    announce();
    LogThreadException(KrLogTarget::Status, kMethod);
  }
  ReportThreadShutdown();
}

void KrStatusHandler::ReportThreadShutdown() {
  if (!count_.EndOne()) return;
  CoreLog(KrLogTarget::Status, 16, "KrStatusHandler::ReportThreadShutdown",
          "All threads died, shuting down.");
  if (on_end_) on_end_();
}

}  // namespace clientcore
