// The two queues between the threads of the core: requests from the exports to the dispatch
// threads, replies from the dispatch threads to the status threads. Unbounded; a writer never
// waits for a reader. Readers get the oldest object; after Shutdown they still get what is left,
// one per call, and then 2. Each queue traces its steps in the thread log under its own name.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "clientcore/KrRequest.h"

namespace clientcore {

// Wake-up tokens for blocked readers: a counting semaphore that sleeps at once when it has no
// token (the standard one first spins and yields the processor a dozen times, which with four
// status threads waking for every reply burned more time than the replies' own work).
class KrWakeTokens {
 public:
  void Release(std::ptrdiff_t count = 1);
  void Acquire();

 private:
  std::atomic<int> tokens_{0};
};

// A pause that ends early only when told to (a shutdown): the futex word changes.
class KrPause {
 public:
  // Sleeps up to `microseconds` unless EndAll was called since `Ticket` answered `ticket`.
  void Sleep(int ticket, long microseconds);
  int Ticket() const { return word_.load(std::memory_order_acquire); }
  void EndAll();

 private:
  std::atomic<int> word_{0};
};

class KrObjectQueue {
 public:
  // Request: every object written wakes a blocked reader (each reader goes on to wait for the
  // network, so readers work side by side). Status: a reader with nothing to read lingers a
  // little before it sleeps, and writers leave a lingering reader alone: under a steady flow of
  // replies one reader takes several per pause instead of being woken for each (a wake-up costs
  // the writer, a dispatch thread, more than the reply's filing costs the reader).
  enum class Kind { Request, Status };
  explicit KrObjectQueue(Kind kind = Kind::Request) : kind_(kind) {}

  // One reader thread's hold on a status queue. From one of its reads to the next it counts as
  // busy: it will be back for what is written meanwhile, so writers wake no sleeping reader for
  // it (a dispatch thread would pay the wake-up and a second status thread would start for a
  // reply the first takes a moment later). A reader that ends between reads wakes a sleeping
  // one for anything it leaves behind.
  class Reader {
   public:
    explicit Reader(KrObjectQueue& queue) : queue_(queue) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();
    // As KrObjectQueue::Read.
    int Read(std::unique_ptr<KrRequest>& out) { return queue_.Read(out, &busy_); }
    // Without waiting: 1 with the oldest object, 0 when there is none yet, 2 when the queue is
    // shut down and empty. A reader that finds nothing stays busy: it is expected back.
    int TryRead(std::unique_ptr<KrRequest>& out) { return queue_.TryRead(out, busy_); }

   private:
    KrObjectQueue& queue_;
    bool busy_ = false;
  };

  // Appends an owned object; never fails.
  int Write(std::unique_ptr<KrRequest> object);
  // 1 with the oldest object; 2 when the queue is shut down and empty. A reader that reads
  // through this (not a Reader) never counts as busy.
  int Read(std::unique_ptr<KrRequest>& out) { return Read(out, nullptr); }
  void Shutdown();
  // Deletes every object still queued; answers how many.
  size_t DeleteAllObjects();
  size_t Size();

 private:
  int Read(std::unique_ptr<KrRequest>& out, bool* busy);
  int TryRead(std::unique_ptr<KrRequest>& out, bool& busy);
  // Under lock_: takes the oldest object; a status reader given `busy` counts as busy from here.
  void PopLocked(std::unique_ptr<KrRequest>& out, bool* busy);
  // Under lock_: whether a writer (or a reader leaving) wakes a blocked reader now.
  bool WakeNeeded() const;
  // A busy reader ends without reading again.
  void Leave();
  void Trace(const std::string& text) const;
  // Under lock_: whether a reader that found the list empty lingers rather than sleeps.
  bool MayLinger() const;

  const Kind kind_;
  std::mutex lock_;
  std::deque<std::unique_ptr<KrRequest>> list_;
  bool shutdown_ = false;
  // Readers blocked in Read, and wake-ups sent to them not yet taken up (under lock_); the
  // wake-ups themselves travel through the semaphore, one token per blocked reader at most. A
  // writer sends one only when a blocked reader has none coming (and no reader lingers):
  // several dispatch threads answering at once would otherwise all signal the one sleeping
  // status thread. A semaphore rather than a condition variable: signalling the latter while its
  // last sleeper is still waking makes the signaller wait in turn.
  KrWakeTokens wake_;
  size_t waiting_ = 0;
  size_t wakes_sent_ = 0;
  // The reader lingering now (at most one), and the pauses in a row that found nothing: after
  // a few the readers sleep until a writer wakes them (under lock_).
  KrPause linger_;
  size_t lingering_ = 0;
  // Readers of a status queue between two of their reads (under lock_).
  size_t busy_ = 0;
  int idle_pauses_ = 0;
};

}  // namespace clientcore
