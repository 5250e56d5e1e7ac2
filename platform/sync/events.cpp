/*
 * Provides events, mutexes and semaphores as Waitable objects behind handles. The Create functions
 * go through CreateNamed, the Open functions through OpenNamed, and state changes through
 * WithObject, which holds WaitMutex while they run. Methods ending in Locked rely on that mutex
 * being held. A satisfied wait is applied by OnAcquiredLocked, which consumes an auto-reset
 * signal, takes a mutex or lowers a semaphore. Mutexes are also listed per thread so that a
 * thread's exit can abandon them.
 */
#include "platform/sync/events.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/sync/named_objects.h"
#include "platform/sync/thread_ids.h"
#include "platform/sync/wait_core.h"

namespace platform {
namespace {

class EventObject final : public Waitable {
 public:
  EventObject(bool manual, bool signaled) : manual_(manual), signaled_(signaled) {}
  const char* Kind() const override { return "event"; }
  bool IsSignaledLocked() const override {
    if (signaled_) return true;
    // An unset event can still release waiters to whom the latest pulse is visible: all of them
    // for manual reset, but only while the token remains for auto-reset.
    if (!PulseVisibleLocked(pulse_)) return false;
    return manual_ || pulse_token_;
  }
  void OnAcquiredLocked() override {
    if (manual_) return;
    // An auto-reset event uses up its signal here, so one SetEvent satisfies one wait.
    if (signaled_)
      signaled_ = false;
    else
      pulse_token_ = false;  // the one waiter an auto-reset pulse releases
  }
  void SetLocked() {
    signaled_ = true;
    NotifyWaitersOf(this);
  }
  void ResetLocked() { signaled_ = false; }
  void PulseLocked() {
    // A pulse leaves the event unset, even if it was set before; waiters are released through the
    // pulse number and token instead.
    signaled_ = false;
    pulse_token_ = true;
    pulse_ = NewPulseLocked();
  }

 private:
  const bool manual_;
  bool signaled_;
  std::uint64_t pulse_ = 0;
  bool pulse_token_ = false;
};

// Threads remember the mutexes they own, so that their end abandons them.
class MutexObject;
struct OwnedMutexes {
  // Weak references keep this list from prolonging the life of a mutex.
  std::vector<std::weak_ptr<MutexObject>> mutexes;
  ~OwnedMutexes();
};
thread_local OwnedMutexes t_owned;

class MutexObject final : public Waitable, public std::enable_shared_from_this<MutexObject> {
 public:
  const char* Kind() const override { return "mutex"; }
  // The owner sees its own mutex as signaled, so it can acquire it again without blocking.
  bool IsSignaledLocked() const override { return owner_ == 0 || owner_ == GetCurrentThreadId(); }
  bool IsAbandonedLocked() const override { return abandoned_; }
  void OnAcquiredLocked() override {
    // Acquiring clears the flag, so whoever reports abandonment has to read it beforehand.
    abandoned_ = false;
    // Only the step from 0 to 1 records the owner and lists the mutex; recursive acquisitions just
    // count. Two acquisitions thus need two releases.
    if (count_++ == 0) {
      owner_ = GetCurrentThreadId();
      t_owned.mutexes.push_back(weak_from_this());
    }
  }
  bool ReleaseLocked() {
    if (owner_ != GetCurrentThreadId() || count_ == 0) return false;
    if (--count_ == 0) {
      owner_ = 0;
      // Removes this mutex and also sweeps out entries whose objects are gone.
      std::erase_if(t_owned.mutexes, [this](const auto& w) {
        auto m = w.lock();
        return !m || m.get() == this;
      });
      NotifyWaitersOf(this);
    }
    return true;
  }
  void AbandonLocked(DWORD thread) {
    // Skips a mutex that the ending thread does not own.
    if (owner_ != thread) return;
    owner_ = 0;
    count_ = 0;
    abandoned_ = true;
  }

 private:
  DWORD owner_ = 0;
  DWORD count_ = 0;
  bool abandoned_ = false;
};

OwnedMutexes::~OwnedMutexes() {
  // Threads that own no mutex end without touching the global wait lock.
  if (mutexes.empty()) return;
  std::lock_guard guard(WaitMutex());
  const DWORD me = GetCurrentThreadId();
  for (auto& w : mutexes)
    if (auto m = w.lock()) m->AbandonLocked(me);
  mutexes.clear();
  // Wakes waiters after all the mutexes are marked, so they can acquire them and see the
  // abandonment.
  NotifyWaiters();
}

class SemaphoreObject final : public Waitable {
 public:
  SemaphoreObject(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}
  const char* Kind() const override { return "semaphore"; }
  bool IsSignaledLocked() const override { return count_ > 0; }
  void OnAcquiredLocked() override { --count_; }
  bool ReleaseLocked(LONG n, LONG* previous) {
    // Comparing with the remaining room avoids overflow in count_ + n. With maximum 5 and count 3,
    // releasing 3 fails since 3 > 2, and neither the count nor *previous changes.
    if (n > maximum_ - count_) return false;
    if (previous) *previous = count_;
    count_ += n;
    NotifyWaitersOf(this);
    return true;
  }

 private:
  LONG count_;
  const LONG maximum_;
};

// Creates an unnamed object, or creates-or-opens a named one of kind T.
template <class T>
HANDLE CreateNamed(LPCSTR name, const std::function<std::shared_ptr<T>()>& make,
                   const std::function<void(T&)>& on_new = {}) {
  std::shared_ptr<Waitable> object;
  bool existed = false;
  // An empty name counts as no name.
  if (name && *name)
    object = FindOrAddNamedObject(name, make, existed);
  else
    object = make();
  auto typed = std::dynamic_pointer_cast<T>(object);
  if (!typed) {
    SetLastError(ERROR_INVALID_HANDLE);  // the name belongs to an object of another kind
    return nullptr;
  }
  // Runs only for a new object, so opening an existing mutex through CreateMutexA does not take
  // ownership.
  if (!existed && on_new) on_new(*typed);
  HANDLE handle = RegisterHandle(typed);
  // Set last, so that nothing above overwrites it. An existing object still yields a handle, and
  // ERROR_ALREADY_EXISTS is how the caller can tell.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

template <class T>
HANDLE OpenNamed(DWORD desired_access, DWORD all_access, LPCSTR name) {
  // Any right outside the type's full set is refused. Accepted rights are not passed on to
  // RegisterHandle.
  if ((desired_access & ~all_access) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = FindNamedObject(name);
  if (!object) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto typed = std::dynamic_pointer_cast<T>(object);
  if (!typed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return RegisterHandle(typed);
}

template <class T, class F>
BOOL WithObject(HANDLE handle, F&& change) {
  auto object = LookupHandleAs<T>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The handle lookup comes before locking; the change itself runs entirely under the wait lock
  // and sets its own error code on failure.
  std::lock_guard guard(WaitMutex());
  return change(*object);
}

}  // namespace
}  // namespace platform

using platform::EventObject;
using platform::MutexObject;
using platform::SemaphoreObject;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  return platform::CreateNamed<EventObject>(name, [&] {
    // Any nonzero BOOL counts as true.
    return std::make_shared<EventObject>(manual_reset != FALSE, initial_state != FALSE);
  });
}

HANDLE OpenEventA(DWORD desired_access, BOOL, LPCSTR name) {
  return platform::OpenNamed<EventObject>(desired_access, EVENT_ALL_ACCESS, name);
}

BOOL SetEvent(HANDLE event) {
  return platform::WithObject<EventObject>(event, [](EventObject& e) {
    e.SetLocked();
    return TRUE;
  });
}

BOOL ResetEvent(HANDLE event) {
  return platform::WithObject<EventObject>(event, [](EventObject& e) {
    e.ResetLocked();
    return TRUE;
  });
}

BOOL PulseEvent(HANDLE event) {
  return platform::WithObject<EventObject>(event, [](EventObject& e) {
    e.PulseLocked();
    return TRUE;
  });
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  return platform::CreateNamed<MutexObject>(
      name, [] { return std::make_shared<MutexObject>(); },
      [&](MutexObject& m) {
        if (!initial_owner) return;
        // A new mutex has no owner, so it can be acquired directly without a wait, leaving the
        // caller as owner with count 1. The lock is needed because a named mutex may already be
        // visible to other threads.
        std::lock_guard guard(platform::WaitMutex());
        m.OnAcquiredLocked();
      });
}

HANDLE OpenMutexA(DWORD desired_access, BOOL, LPCSTR name) {
  return platform::OpenNamed<MutexObject>(desired_access, MUTEX_ALL_ACCESS, name);
}

BOOL ReleaseMutex(HANDLE mutex) {
  return platform::WithObject<MutexObject>(mutex, [](MutexObject& m) {
    if (m.ReleaseLocked()) return TRUE;
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  });
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count,
                        LPCSTR name) {
  // Guarantees 0 <= count <= maximum from the start, which the room calculation in ReleaseLocked
  // depends on.
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return platform::CreateNamed<SemaphoreObject>(
      name, [&] { return std::make_shared<SemaphoreObject>(initial_count, maximum_count); });
}

HANDLE OpenSemaphoreA(DWORD desired_access, BOOL, LPCSTR name) {
  return platform::OpenNamed<SemaphoreObject>(desired_access, SEMAPHORE_ALL_ACCESS, name);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count) {
  // A negative count would pass the room check in ReleaseLocked and lower the semaphore, so it is
  // stopped here together with zero.
  if (release_count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return platform::WithObject<SemaphoreObject>(semaphore, [&](SemaphoreObject& s) {
    if (s.ReleaseLocked(release_count, previous_count)) return TRUE;
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  });
}
