#include "platform/sync/wait_core.h"

#include <chrono>
#include <condition_variable>

namespace platform {
namespace {

std::condition_variable& WaitCondition() {
  static auto* cv = new std::condition_variable;  // lives to the end of the process
  return *cv;
}

// Checks the objects with the mutex held; answers the satisfied index, or -1.
long TrySatisfy(std::span<Waitable* const> objects, bool wait_all,
                const std::function<bool()>& extra) {
  if (wait_all) {
    bool all = !objects.empty();
    for (auto* o : objects)
      if (!o->IsSignaledLocked()) {
        all = false;
        break;
      }
    if (all) {
      for (auto* o : objects) o->OnAcquiredLocked();
      return 0;
    }
  } else {
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i]->IsSignaledLocked()) {
        objects[i]->OnAcquiredLocked();
        return static_cast<long>(i);
      }
  }
  if (extra && extra()) return static_cast<long>(objects.size());
  return -1;
}

}  // namespace

std::mutex& WaitMutex() {
  static auto* m = new std::mutex;  // lives to the end of the process
  return *m;
}

void NotifyWaiters() { WaitCondition().notify_all(); }

DWORD WaitOnObjects(std::span<Waitable* const> objects, bool wait_all, DWORD timeout_ms,
                    const std::function<bool()>& extra) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock lock(WaitMutex());
  for (;;) {
    long index = TrySatisfy(objects, wait_all, extra);
    if (index >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(index);
    if (timeout_ms == 0) return WAIT_TIMEOUT;
    if (timeout_ms == INFINITE) {
      WaitCondition().wait(lock);
    } else if (WaitCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
      index = TrySatisfy(objects, wait_all, extra);
      return index >= 0 ? WAIT_OBJECT_0 + static_cast<DWORD>(index) : WAIT_TIMEOUT;
    }
  }
}

}  // namespace platform
