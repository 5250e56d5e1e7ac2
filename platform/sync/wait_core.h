// The one wait core behind WaitForSingleObject, WaitForMultipleObjects and
// MsgWaitForMultipleObjects. Every waitable object keeps its signal state under a single
// process-wide mutex; whoever changes a state calls NotifyWaiters() while holding it, and every
// waiting thread re-checks its objects. One mutex keeps "wait for all" atomic (all objects are
// acquired together or none is) at the price of waking every waiter on each change, which is
// cheap for the few dozen threads this system runs.
#pragma once

#include <functional>
#include <mutex>
#include <span>

#include "platform/base/handles.h"

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

namespace platform {

// The mutex that guards every waitable's state.
std::mutex& WaitMutex();
// Wakes every waiting thread to re-check; call with WaitMutex() held after changing a state.
void NotifyWaiters();

class Waitable : public KernelObject {
 public:
  // Both are called with WaitMutex() held.
  virtual bool IsSignaledLocked() const = 0;
  // Called when a wait is satisfied by this object (an auto-reset event resets itself here).
  virtual void OnAcquiredLocked() {}
};

// Waits for one or all of the objects, or for `extra` (checked under WaitMutex(); used by the
// window area for "a message arrived"), or until timeout_ms passes (INFINITE waits forever).
// Answers WAIT_OBJECT_0 + index, WAIT_OBJECT_0 + objects.size() when `extra` fired, or
// WAIT_TIMEOUT.
DWORD WaitOnObjects(std::span<Waitable* const> objects, bool wait_all, DWORD timeout_ms,
                    const std::function<bool()>& extra = {});

}  // namespace platform
