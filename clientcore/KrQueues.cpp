#include "clientcore/KrQueues.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "clientcore/KrCoreLog.h"

namespace clientcore {
namespace {

std::string AddressText(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return text;
}

// The wake-ups this thread owes, by queue (a dispatch thread writes to one status queue).
struct OwedWakes {
  bool defer = false;
  KrObjectQueue* queue = nullptr;
  KrWakeTokens* semaphore = nullptr;
  std::ptrdiff_t count = 0;
};
thread_local OwedWakes t_owed;

long Futex(std::atomic<int>* word, int op, int value) {
  static_assert(sizeof(std::atomic<int>) == sizeof(int));
  return syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, nullptr, nullptr, 0);
}

}  // namespace

void KrWakeTokens::Release(std::ptrdiff_t count) {
  tokens_.fetch_add(static_cast<int>(count), std::memory_order_release);
  Futex(&tokens_, FUTEX_WAKE_PRIVATE, static_cast<int>(count));
}

void KrWakeTokens::Acquire() {
  for (;;) {
    int tokens = tokens_.load(std::memory_order_acquire);
    while (tokens > 0) {
      if (tokens_.compare_exchange_weak(tokens, tokens - 1, std::memory_order_acquire)) return;
    }
    // Sleeps only while there is still no token (the kernel compares before it sleeps).
    Futex(&tokens_, FUTEX_WAIT_PRIVATE, 0);
  }
}

void KrObjectQueue::DeferWakesOnThisThread() {
  t_owed.defer = true;
}

void KrObjectQueue::ReleaseOwedWakes() {
  if (t_owed.count == 0) return;
  const std::ptrdiff_t count = t_owed.count;
  t_owed.count = 0;
  t_owed.queue = nullptr;
  t_owed.semaphore->Release(count);
}

void KrObjectQueue::Trace(const std::string& text) const {
  CoreLog(KrLogTarget::Thread, 16,
          kind_ == Kind::Request ? "KrClientRequestQueue" : "KrStatusCallbackQueue", text);
}

int KrObjectQueue::Write(std::unique_ptr<KrRequest> object) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (kind_ == Kind::Status) Trace("Enter Write");
    list_.push_back(std::move(object));
    if (waiting_ > wakes_sent_) {
      ++wakes_sent_;
      wake = true;
    }
    if (kind_ == Kind::Status) Trace("Leave Write");
  }
  if (!wake) return 1;
  if (t_owed.defer && (t_owed.queue == nullptr || t_owed.queue == this)) {
    t_owed.queue = this;
    t_owed.semaphore = &wake_;
    ++t_owed.count;
    return 1;
  }
  // Outside the lock: the woken reader does not at once block on it.
  wake_.Release();
  return 1;
}

int KrObjectQueue::Read(std::unique_ptr<KrRequest>& out) {
  const bool status = kind_ == Kind::Status;
  Trace(status ? "Enter Read." : "Enter Read");
  std::unique_lock<std::mutex> hold(lock_);
  const char* leave = status ? "Leaving Read." : "Leave Read";
  // Entries with numbers in them are built only for a log that keeps them.
  const bool tracing = CoreLogWants(KrLogTarget::Thread, 16);
  if (!list_.empty()) {
    if (tracing)
      Trace(status ? "Queue event reset. Size: " + std::to_string(list_.size())
                   : std::string("Queue event reset"));
  } else {
    Trace("Queue empty. Waiting.");
    if (t_owed.count != 0) {
      // Nothing more to send meanwhile: what this thread wrote is announced before it sleeps.
      hold.unlock();
      ReleaseOwedWakes();
      hold.lock();
    }
    while (list_.empty() && !shutdown_) {
      ++waiting_;
      hold.unlock();
      wake_.Acquire();  // takes exactly one wake-up a writer (or Shutdown) counted
      hold.lock();
      --waiting_;
      --wakes_sent_;
    }
    if (list_.empty()) {
      Trace("Queue was signaled with shutdown. quiting");
      Trace(leave);
      return 2;
    }
    if (tracing)
      Trace(status ? "Data arrived reading. Size: " + std::to_string(list_.size())
                   : std::string("Data arrived reading"));
  }
  out = std::move(list_.front());
  list_.pop_front();
  if (tracing) Trace("Pop req obj address: " + AddressText(out.get()));
  Trace(leave);
  return 1;
}

void KrObjectQueue::Shutdown() {
  std::ptrdiff_t wakes = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    Trace("Shutdown");
    shutdown_ = true;
    // Every blocked reader without a wake-up coming gets one.
    wakes = static_cast<std::ptrdiff_t>(waiting_ - wakes_sent_);
    wakes_sent_ = waiting_;
  }
  if (wakes > 0) wake_.Release(wakes);
}

size_t KrObjectQueue::DeleteAllObjects() {
  std::deque<std::unique_ptr<KrRequest>> gone;
  std::lock_guard<std::mutex> hold(lock_);
  gone.swap(list_);
  return gone.size();
}

size_t KrObjectQueue::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  return list_.size();
}

}  // namespace clientcore
