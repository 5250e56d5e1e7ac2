#include "clientcore/KrQueues.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "clientcore/KrCoreLog.h"

namespace clientcore {
namespace {

std::string AddressText(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return text;
}

// How long a status reader lingers for the next reply, and how many empty pauses in a row it
// makes before it sleeps until woken. A reply written meanwhile waits at most one pause; a quiet
// queue costs a few pauses once (0.1 s in all), then nothing. Every pause wakes the reader and
// then the caller's window thread on some processor, beside the dispatch threads and the server:
// on kept connections pauses of 0.2 ms took a quarter of the throughput and pauses of 2 ms still
// a twentieth, where 5 ms make a reply no later than a person or a caller's timer notices.
constexpr long kLingerMicroseconds = 5000;
constexpr int kIdlePauses = 20;

long Futex(std::atomic<int>* word, int op, int value, const timespec* timeout = nullptr) {
  static_assert(sizeof(std::atomic<int>) == sizeof(int));
  return syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, timeout, nullptr, 0);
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

void KrPause::Sleep(int ticket, long microseconds) {
  const timespec timeout{0, microseconds * 1000};
  // Returns at once when the word is no longer `ticket`.
  Futex(&word_, FUTEX_WAIT_PRIVATE, ticket, &timeout);
}

void KrPause::EndAll() {
  word_.fetch_add(1, std::memory_order_release);
  Futex(&word_, FUTEX_WAKE_PRIVATE, INT_MAX);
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
    if (WakeNeeded()) {
      ++wakes_sent_;
      wake = true;
    }
    if (kind_ == Kind::Status) Trace("Leave Write");
  }
  if (!wake) return 1;
  // Outside the lock: the woken reader does not at once block on it.
  wake_.Release();
  return 1;
}

bool KrObjectQueue::WakeNeeded() const {
  return lingering_ == 0 && busy_ == 0 && waiting_ > wakes_sent_;
}

KrObjectQueue::Reader::~Reader() {
  if (busy_) queue_.Leave();
}

void KrObjectQueue::Leave() {
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    --busy_;
    if (!list_.empty() && WakeNeeded()) {
      ++wakes_sent_;
      wake = true;
    }
  }
  if (wake) wake_.Release();
}

int KrObjectQueue::Read(std::unique_ptr<KrRequest>& out, bool* busy) {
  const bool status = kind_ == Kind::Status;
  Trace(status ? "Enter Read." : "Enter Read");
  std::unique_lock<std::mutex> hold(lock_);
  if (busy != nullptr && *busy) {
    --busy_;
    *busy = false;
  }
  const char* leave = status ? "Leaving Read." : "Leave Read";
  // Entries with numbers in them are built only for a log that keeps them.
  const bool tracing = CoreLogWants(KrLogTarget::Thread, 16);
  if (!list_.empty()) {
    if (tracing)
      Trace(status ? "Queue event reset. Size: " + std::to_string(list_.size())
                   : std::string("Queue event reset"));
  } else {
    Trace("Queue empty. Waiting.");
    while (list_.empty() && !shutdown_) {
      if (MayLinger()) {
        ++lingering_;
        const int ticket = linger_.Ticket();
        hold.unlock();
        linger_.Sleep(ticket, kLingerMicroseconds);
        hold.lock();
        --lingering_;
        if (list_.empty()) ++idle_pauses_;
        continue;
      }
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
  PopLocked(out, busy);
  Trace(leave);
  return 1;
}

int KrObjectQueue::TryRead(std::unique_ptr<KrRequest>& out, bool& busy) {
  std::lock_guard<std::mutex> hold(lock_);
  if (list_.empty()) return shutdown_ ? 2 : 0;
  PopLocked(out, &busy);
  return 1;
}

void KrObjectQueue::PopLocked(std::unique_ptr<KrRequest>& out, bool* busy) {
  out = std::move(list_.front());
  list_.pop_front();
  idle_pauses_ = 0;
  if (kind_ == Kind::Status && busy != nullptr && !*busy) {
    ++busy_;
    *busy = true;
  }
  if (CoreLogWants(KrLogTarget::Thread, 16))
    Trace("Pop req obj address: " + AddressText(out.get()));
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
  linger_.EndAll();
}

bool KrObjectQueue::MayLinger() const {
  return kind_ == Kind::Status && lingering_ == 0 && idle_pauses_ < kIdlePauses;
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
