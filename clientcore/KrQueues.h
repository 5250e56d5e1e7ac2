// The two queues between the threads of the core: requests from the exports to the dispatch
// threads, replies from the dispatch threads to the status threads. Unbounded; a writer never
// waits for a reader. Readers get the oldest object; after Shutdown they still get what is left,
// one per call, and then 2.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "clientcore/KrRequest.h"

namespace clientcore {

class KrObjectQueue {
 public:
  // Appends an owned object; never fails.
  int Write(std::unique_ptr<KrRequest> object) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      list_.push_back(std::move(object));
    }
    data_.notify_one();
    return 1;
  }
  // 1 with the oldest object; 2 when the queue is shut down and empty.
  int Read(std::unique_ptr<KrRequest>& out) {
    std::unique_lock<std::mutex> hold(lock_);
    data_.wait(hold, [&] { return !list_.empty() || shutdown_; });
    if (list_.empty()) return 2;
    out = std::move(list_.front());
    list_.pop_front();
    return 1;
  }
  void Shutdown() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      shutdown_ = true;
    }
    data_.notify_all();
  }
  // Deletes every object still queued; answers how many.
  size_t DeleteAllObjects() {
    std::deque<std::unique_ptr<KrRequest>> gone;
    std::lock_guard<std::mutex> hold(lock_);
    gone.swap(list_);
    return gone.size();
  }
  size_t Size() {
    std::lock_guard<std::mutex> hold(lock_);
    return list_.size();
  }

 private:
  std::mutex lock_;
  std::condition_variable data_;
  std::deque<std::unique_ptr<KrRequest>> list_;
  bool shutdown_ = false;
};

}  // namespace clientcore
