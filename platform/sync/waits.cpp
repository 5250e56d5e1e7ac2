#include "platform/sync/waits.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/events.h"

namespace platform {
namespace {

// What the pseudo handles of the current thread and process wait for: their own end, which the
// waiter never sees.
class NeverSignalled final : public Waitable {
 public:
  const char* Kind() const override { return "current"; }
  bool IsSignaledLocked() const override { return false; }
};

// Keeps the objects alive for the wait, so a handle closed meanwhile does not free them.
bool ResolveWaitables(std::span<const HANDLE> handles,
                      std::vector<std::shared_ptr<Waitable>>& out) {
  static const auto never = std::make_shared<NeverSignalled>();
  out.reserve(handles.size());
  for (HANDLE h : handles) {
    if (h == CurrentThreadPseudoHandle() || h == CurrentProcessPseudoHandle()) {
      out.push_back(never);
      continue;
    }
    auto object = LookupHandleAs<Waitable>(h);
    if (!object) return false;
    out.push_back(std::move(object));
  }
  return true;
}

DWORD WaitResolved(const std::vector<std::shared_ptr<Waitable>>& objects, bool wait_all,
                   DWORD milliseconds) {
  std::vector<Waitable*> raw;
  raw.reserve(objects.size());
  for (const auto& o : objects) raw.push_back(o.get());
  return WaitOnObjects(raw, wait_all, milliseconds);
}

}  // namespace
}  // namespace platform

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                             DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::span<const HANDLE> list(handles, count);
  std::vector<std::shared_ptr<platform::Waitable>> objects;
  if (!platform::ResolveWaitables(list, objects)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (wait_all) {
    // Waiting for one object twice "together" has no meaning (an auto-reset event could not be
    // taken twice), so it is refused.
    std::vector<platform::Waitable*> sorted;
    for (const auto& o : objects) sorted.push_back(o.get());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
  }
  return platform::WaitResolved(objects, wait_all != FALSE, milliseconds);
}

DWORD SignalObjectAndWait(HANDLE to_signal, HANDLE to_wait, DWORD milliseconds, BOOL) {
  std::vector<std::shared_ptr<platform::Waitable>> objects;
  if (!platform::ResolveWaitables(std::span<const HANDLE>(&to_wait, 1), objects)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  auto target = platform::LookupHandle(to_signal);
  const std::string kind = target ? target->Kind() : "";
  BOOL signalled = FALSE;
  if (kind == "event")
    signalled = SetEvent(to_signal);
  else if (kind == "mutex")
    signalled = ReleaseMutex(to_signal);
  else if (kind == "semaphore")
    signalled = ReleaseSemaphore(to_signal, 1, nullptr);
  else
    SetLastError(ERROR_INVALID_HANDLE);
  if (!signalled) return WAIT_FAILED;
  return platform::WaitResolved(objects, false, milliseconds);
}

DWORD SleepEx(DWORD milliseconds, BOOL) {
  if (milliseconds == 0) {
    std::this_thread::yield();  // Sleep(0) gives up the rest of the time slice
    return 0;
  }
  platform::WaitOnObjects({}, false, milliseconds);
  return 0;
}

void Sleep(DWORD milliseconds) {
  SleepEx(milliseconds, FALSE);
}
