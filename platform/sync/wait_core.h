// The one wait core behind WaitForSingleObject, WaitForMultipleObjects and
// MsgWaitForMultipleObjects. Every waitable object keeps its signal state under a single
// process-wide mutex; whoever changes a state calls NotifyWaiters() (or one of its narrower
// forms) while holding it, and the waiting threads concerned re-check their objects. One mutex
// keeps "wait for all" atomic (all objects are acquired together or none is). A change of one
// object, or of one thread's message queue, wakes only the waits that look at it (and every wait
// with a predicate, which may look at anything), so a busy process does not wake all its idle
// worker threads at every event.
//
// Time-outs follow the process clock (platform::GetClock().MonotonicMs()), so under a test's
// ManualClock a wait times out only when the test advances the clock.
#pragma once

#include <cstddef>
#include <cstdint>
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

class Waitable;

// The mutex that guards every waitable's state.
std::mutex& WaitMutex();
// Wakes every waiting thread to re-check; call with WaitMutex() held after changing a state.
void NotifyWaiters();
// As NotifyWaiters() after a change of this object's state alone: wakes the waits on it and
// every wait with a predicate.
void NotifyWaitersOf(const Waitable* object);
// As NotifyWaiters() after something was queued for one thread: wakes that thread's waits and
// every wait with a predicate.
void NotifyThreadWaiters(DWORD thread);

class Waitable : public KernelObject {
 public:
  // All are called with WaitMutex() held, on the waiting thread (so an object may answer
  // differently per thread, as a mutex its caller already owns does).
  virtual bool IsSignaledLocked() const = 0;
  // Called when a wait is satisfied by this object (an auto-reset event resets itself here).
  virtual void OnAcquiredLocked() {}
  // True when acquiring it now reports WAIT_ABANDONED (a mutex whose owner thread ended); asked
  // before OnAcquiredLocked, which clears the mark.
  virtual bool IsAbandonedLocked() const { return false; }
};

// Waits for one or all of the objects, or for `extra` (checked under WaitMutex(); used by the
// window area for "a message arrived"), or until timeout_ms passes (INFINITE waits forever).
// Answers WAIT_OBJECT_0 + index, WAIT_ABANDONED_0 + index for an abandoned mutex,
// WAIT_OBJECT_0 + objects.size() when `extra` fired, or WAIT_TIMEOUT.
DWORD WaitOnObjects(std::span<Waitable* const> objects, bool wait_all, DWORD timeout_ms,
                    const std::function<bool()>& extra = {});

// As WaitOnObjects (any one object), for a wait whose predicate looks only at the calling
// thread's own message queue and at the `watched` objects: such a wait is woken only by changes
// of those (NotifyThreadWaiters for this thread, NotifyWaitersOf one of its objects, or
// NotifyWaiters), not by every change in the process.
DWORD WaitOnObjectsAndQueue(std::span<Waitable* const> objects, DWORD timeout_ms,
                            const std::function<bool()>& queue_ready,
                            std::span<Waitable* const> watched = {});

// Pulses (PulseEvent): a pulse is seen only by waits that were already waiting when it was
// given, on their first check after it. NewPulseLocked() answers the pulse's number and wakes
// the waiters; PulseVisibleLocked(n), asked from IsSignaledLocked, tells whether the calling
// waiter may still see pulse n.
std::uint64_t NewPulseLocked();
bool PulseVisibleLocked(std::uint64_t pulse);

// Suspension: a thread started suspended by CreateThread registers its suspend count here
// (guarded by WaitMutex()); while the count is above zero the thread stops on its way out of
// every wait and does not run its start routine. Null for other threads.
void SetCurrentThreadSuspendCount(const DWORD* count);
// Stops the calling thread while its registered suspend count is above zero.
void HonourSuspension(std::unique_lock<std::mutex>& lock);

// Test support: blocks until at least n threads are blocked inside WaitOnObjects (they have
// re-checked their objects since the last NotifyWaiters(), released WaitMutex() and wait to be
// notified), so a test can act "while they wait", or see that a change did not release them,
// without sleeping. Answers the number blocked.
std::size_t WaitUntilBlockedWaiters(std::size_t n);

}  // namespace platform
