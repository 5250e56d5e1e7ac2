/*
 * Runs Win32-style threads on detached pthreads and keeps per-thread slots. StartThread hands a
 * shared ThreadObject to ThreadMain, waits until the new thread has published its id, then
 * registers the handle. ThreadMain runs the body, and the destructor of the thread-local ThreadEnd
 * records the exit code and wakes waiters, so returning and ExitThread finish by the same path.
 * Thread state is guarded by WaitMutex(); the slot table has its own mutex, while slot values stay
 * in each thread's own vector and need none.
 */
#include "platform/sync/threads.h"

#include <pthread.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/sync/wait_core.h"

namespace platform {
namespace {

class ThreadObject final : public Waitable {
 public:
  ThreadObject(std::function<DWORD()> body, DWORD suspend_count)
      : body_(std::move(body)), suspend_count_(suspend_count) {}
  const char* Kind() const override { return "thread"; }
  bool IsSignaledLocked() const override { return ended_; }

  std::function<DWORD()> body_;
  // All below under WaitMutex().
  DWORD suspend_count_;
  DWORD id_ = 0;
  bool started_ = false;
  bool ended_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
  int priority_ = THREAD_PRIORITY_NORMAL;
};

// Lives in thread-local storage of a thread we started; its destruction, the last thing the
// thread does (also after ExitThread), records the exit code and signals the handle.
struct ThreadEnd {
  // Empty on threads that ThreadMain did not start, which makes the destructor do nothing there.
  std::shared_ptr<ThreadObject> self;
  DWORD exit_code = 0;
  ~ThreadEnd() {
    if (!self) return;
    // Drops the pointer to suspend_count_ while self still keeps the object that holds it alive.
    SetCurrentThreadSuspendCount(nullptr);
    std::lock_guard guard(WaitMutex());
    // The code and the flag change under one lock, so whoever sees ended_ also sees the final
    // code.
    self->exit_code_ = exit_code;
    self->ended_ = true;
    NotifyWaiters();
  }
};

thread_local ThreadEnd t_end;
thread_local int t_foreign_priority = THREAD_PRIORITY_NORMAL;

void* ThreadMain(void* arg) {
  std::unique_ptr<std::shared_ptr<ThreadObject>> launch(
      static_cast<std::shared_ptr<ThreadObject>*>(arg));
  // Taken before the move below empties *launch; the raw pointer stays valid because t_end.self
  // holds the object until the thread's locals are destroyed.
  ThreadObject* self = launch->get();
  t_end.self = std::move(*launch);
  // Must come before HonourSuspension, which is given only the lock and not the count.
  SetCurrentThreadSuspendCount(&self->suspend_count_);
  {
    std::unique_lock lock(WaitMutex());
    // The id and started_ are published before the suspension is honoured; otherwise StartThread
    // would wait for a CREATE_SUSPENDED thread that nobody has a handle to resume.
    self->id_ = GetCurrentThreadId();
    self->started_ = true;
    NotifyWaiters();
    HonourSuspension(lock);
  }
  // ExitThread inside the body unwinds past this assignment, so the code it stored itself is kept.
  t_end.exit_code = self->body_();
  return nullptr;
}

// The thread object a handle names (GetCurrentThread() names the caller's, when it is ours).
std::shared_ptr<ThreadObject> ResolveThread(HANDLE handle) {
  // Null on a thread not started here, although the handle is valid; callers tell that case from a
  // bad handle by IsHandle or by comparing with the pseudo handle.
  if (handle == CurrentThreadPseudoHandle()) return t_end.self;
  return LookupHandleAs<ThreadObject>(handle);
}

bool IsHandle(HANDLE handle) {
  return handle == CurrentThreadPseudoHandle() || LookupHandleAs<ThreadObject>(handle);
}

struct TlsSlots {
  static constexpr DWORD kCount = 1088;
  std::mutex lock;
  // Goes up on both allocation and freeing, so it is odd while the slot is in use and at least 1
  // once it has been allocated.
  std::vector<std::uint64_t> generation = std::vector<std::uint64_t>(kCount, 0);
  std::vector<bool> used = std::vector<bool>(kCount, false);
};

TlsSlots& Slots() {
  static auto* slots = new TlsSlots;  // threads may read slots during exit
  return *slots;
}

// Each value remembers the slot generation it was stored under; a freed slot's values vanish.
thread_local std::vector<std::pair<std::uint64_t, void*>> t_tls_values;

}  // namespace
}  // namespace platform

using platform::ThreadObject;

namespace {

HANDLE StartThread(SIZE_T stack_size, std::function<DWORD()> body, DWORD flags, LPDWORD thread_id) {
  if ((flags & ~(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION)) != 0) {
    platform::ComplainUnsupported("CreateThread", "creation flags");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread =
      std::make_shared<ThreadObject>(std::move(body), (flags & CREATE_SUSPENDED) ? 1u : 0u);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  size_t default_size = 0;
  pthread_attr_getstacksize(&attr, &default_size);
  // The requested size can only enlarge the stack; zero and small values keep the pthread default.
  if (stack_size > default_size) pthread_attr_setstacksize(&attr, stack_size);
  auto launch = std::make_unique<std::shared_ptr<ThreadObject>>(thread);
  pthread_t pthread;
  // launch keeps ownership during the call, so a failed create frees the heap cell on return;
  // after success the new thread frees it, hence the release below.
  int rc = pthread_create(&pthread, &attr, platform::ThreadMain, launch.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    SetLastError(platform::Win32ErrorFromErrno(rc));
    return nullptr;
  }
  launch.release();  // the thread owns it now
  // The id exists only once the thread runs; it publishes it before anything else.
  platform::WaitOnObjects({}, false, INFINITE, [&] { return thread->started_; });
  DWORD id;
  {
    std::lock_guard guard(platform::WaitMutex());
    id = thread->id_;
  }
  if (thread_id) *thread_id = id;
  return platform::RegisterHandle(thread);
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD thread_id) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return StartThread(
      stack_size, [start, parameter] { return start(parameter); }, flags, thread_id);
}

std::uintptr_t _beginthreadex(void*, unsigned stack_size, unsigned (*start)(void*), void* arglist,
                              unsigned initflag, unsigned* thread_id) {
  if (!start) {
    errno = EINVAL;
    return 0;
  }
  DWORD id = 0;
  HANDLE h = StartThread(
      stack_size, [start, arglist]() -> DWORD { return start(arglist); }, initflag, &id);
  if (!h) {
    // Only a rejected argument, such as an unsupported flag, maps to EINVAL; a failed thread
    // creation becomes EAGAIN.
    errno = GetLastError() == ERROR_INVALID_PARAMETER ? EINVAL : EAGAIN;
    return 0;
  }
  if (thread_id) *thread_id = id;
  return reinterpret_cast<std::uintptr_t>(h);
}

void ExitThread(DWORD exit_code) {
  // Stored before the unwinding starts, because the ThreadEnd destructor reads it at the end.
  platform::t_end.exit_code = exit_code;
  pthread_exit(nullptr);
}

void _endthreadex(unsigned exit_code) {
  ExitThread(exit_code);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
  if (!exit_code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller is plainly still running, so this needs no lookup and also works on threads not
  // started here.
  if (thread == platform::CurrentThreadPseudoHandle()) {
    *exit_code = STILL_ACTIVE;
    return TRUE;
  }
  auto object = platform::LookupHandleAs<ThreadObject>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(platform::WaitMutex());
  *exit_code = object->ended_ ? object->exit_code_ : STILL_ACTIVE;
  return TRUE;
}

DWORD GetThreadId(HANDLE thread) {
  if (thread == platform::CurrentThreadPseudoHandle()) return GetCurrentThreadId();
  auto object = platform::LookupHandleAs<ThreadObject>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard guard(platform::WaitMutex());
  return object->id_;
}

DWORD ResumeThread(HANDLE thread) {
  auto object = platform::ResolveThread(thread);
  if (!object) {
    if (platform::IsHandle(thread)) return 0;  // a thread not ours is never suspended
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::lock_guard guard(platform::WaitMutex());
  DWORD previous = object->suspend_count_;
  // A count of 2 becomes 1 and wakes nobody; 1 becomes 0 and wakes the suspended thread. At 0
  // nothing is subtracted, so the unsigned count cannot wrap.
  if (previous > 0 && --object->suspend_count_ == 0) platform::NotifyWaiters();
  return previous;
}

DWORD SuspendThread(HANDLE thread) {
  auto object = platform::ResolveThread(thread);
  if (!object) {
    if (platform::IsHandle(thread))
      platform::ComplainUnsupported("SuspendThread", "a thread not made by CreateThread");
    SetLastError(platform::IsHandle(thread) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::lock_guard guard(platform::WaitMutex());
  // Only raises the count and returns the old one; the target notices it at its next wait, so no
  // waiter needs waking.
  return object->suspend_count_++;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  // Accepts -2 to 2 plus the two outliers -15 and 15; 3 or -14 is refused.
  if (priority != THREAD_PRIORITY_IDLE && priority != THREAD_PRIORITY_TIME_CRITICAL &&
      (priority < THREAD_PRIORITY_LOWEST || priority > THREAD_PRIORITY_HIGHEST)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object = platform::ResolveThread(thread);
  if (!object) {
    if (thread != platform::CurrentThreadPseudoHandle()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // A thread not started here has no ThreadObject, so its priority lives in a thread-local that
    // only the thread itself can reach, through the pseudo handle.
    platform::t_foreign_priority = priority;
    return TRUE;
  }
  std::lock_guard guard(platform::WaitMutex());
  object->priority_ = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto object = platform::ResolveThread(thread);
  if (!object) {
    if (thread == platform::CurrentThreadPseudoHandle()) return platform::t_foreign_priority;
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  std::lock_guard guard(platform::WaitMutex());
  return object->priority_;
}

BOOL TerminateThread(HANDLE thread, DWORD) {
  platform::ComplainUnsupported("TerminateThread", "threads end only by returning or ExitThread");
  SetLastError(platform::IsHandle(thread) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
  return FALSE;
}

DWORD TlsAlloc() {
  auto& s = platform::Slots();
  std::lock_guard guard(s.lock);
  for (DWORD i = 0; i < platform::TlsSlots::kCount; ++i)
    if (!s.used[i]) {
      s.used[i] = true;
      // Makes values left from an earlier use of the slot stale. First allocation gives 1, freeing
      // gives 2, the next allocation gives 3, so a value stored under 1 no longer matches.
      ++s.generation[i];
      return i;
    }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return TLS_OUT_OF_INDEXES;
}

namespace {
// The slot's generation, or 0 when the index is not allocated.
std::uint64_t SlotGeneration(DWORD index) {
  auto& s = platform::Slots();
  if (index >= platform::TlsSlots::kCount) return 0;
  std::lock_guard guard(s.lock);
  return s.used[index] ? s.generation[index] : 0;
}
}  // namespace

LPVOID TlsGetValue(DWORD index) {
  std::uint64_t generation = SlotGeneration(index);
  if (generation == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A null result is ambiguous, so success clears the last error and lets the caller tell an unset
  // or null value from a bad index.
  SetLastError(ERROR_SUCCESS);
  auto& values = platform::t_tls_values;
  // A thread that never stored here has a short vector or an entry of generation 0, which matches
  // no allocated slot.
  if (index >= values.size() || values[index].first != generation) return nullptr;
  return values[index].second;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  std::uint64_t generation = SlotGeneration(index);
  if (generation == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& values = platform::t_tls_values;
  // Grows only as far as needed: storing at index 5 in an empty vector makes six entries, the
  // first five with generation 0.
  if (index >= values.size()) values.resize(index + 1);
  values[index] = {generation, value};
  return TRUE;
}

// Other threads' vectors are not touched; their old pointers stay in place but are no longer
// returned. The pointed-to data is not freed, which remains the caller's job.
BOOL TlsFree(DWORD index) {
  auto& s = platform::Slots();
  std::lock_guard guard(s.lock);
  if (index >= platform::TlsSlots::kCount || !s.used[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  s.used[index] = false;
  ++s.generation[index];
  return TRUE;
}
