// Apartments, CoInitialize(Ex)/CoUninitialize and the serving waits.
#include "platform/com/apartment.h"

#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/handles.h"
#include "platform/com/com_runtime.h"
#include "platform/com/ole_state.h"
#include "platform/sync/thread_ids.h"
#include "platform/sync/wait_core.h"

namespace platform::com::detail {

namespace {

// init_count is the number of successful CoInitializeEx calls still to be balanced. An apartment
// with a count of 0 is one lent by SetThreadApartment.
struct ThreadState {
  int init_count = 0;
  std::shared_ptr<Apartment> apartment;
};
// A plain pointer (no thread-exit destructor), so a module object destroyed at process exit can
// still balance its CoInitialize after the thread's own objects are gone.
thread_local ThreadState* t_state = nullptr;
ThreadState& State() {
  if (t_state == nullptr) t_state = new ThreadState();
  return *t_state;
}
// The state has no destructor at thread exit, so this is called after each step that can leave it
// without a count and an apartment.
void DropStateIfUnused() {
  if (t_state != nullptr && t_state->init_count == 0 && !t_state->apartment) {
    delete t_state;
    t_state = nullptr;
  }
}

}  // namespace

// The event a message loop waits on: signalled while calls are queued.
struct Apartment::Signal : public Waitable {
  // The pointer back is raw because the apartment owns the signal; a shared one would form a cycle
  // and keep both alive.
  explicit Signal(Apartment* owner) : owner(owner) {}
  const char* Kind() const override { return "com-apartment"; }
  bool IsSignaledLocked() const override { return owner != nullptr && owner->HasCallsLocked(); }
  Apartment* owner;  // cleared (under the wait mutex) when the apartment goes
};

Apartment::Apartment(bool single_threaded, DWORD thread_id)
    : single_threaded_(single_threaded), thread_id_(thread_id) {
  signal_ = std::make_shared<Signal>(this);
  event_handle_ = RegisterHandle(signal_);
}

Apartment::~Apartment() {
  {
    std::lock_guard lock(WaitMutex());
    // A waiter may still hold the signal through a shared pointer. With the owner cleared under
    // the wait mutex, IsSignaledLocked answers false instead of reading a dead apartment.
    signal_->owner = nullptr;
  }
  UnregisterHandle(event_handle_);
}

namespace {
std::mutex g_notifier_mutex;
std::function<void(DWORD)>& Notifier() {
  static auto* notifier = new std::function<void(DWORD)>();
  return *notifier;
}
}  // namespace

// A single-threaded apartment queues the call for its own thread; a multithreaded one starts a
// detached thread per call. In the second case on_drop is unused, since nothing waits in a queue.
bool Apartment::Post(std::function<void()> call, std::function<void()> on_drop) {
  if (!single_threaded_) {
    {
      std::lock_guard lock(WaitMutex());
      if (closed_) return false;
    }
    // The captured self keeps the apartment alive until the call has ended, even if it is closed
    // meanwhile.
    std::thread([self = shared_from_this(), call = std::move(call)] {
      SetThreadApartment(self);
      call();
      // Taking the apartment back also frees this thread's state.
      SetThreadApartment(nullptr);
    }).detach();
    return true;
  }
  {
    std::lock_guard lock(WaitMutex());
    if (closed_) return false;
    queue_.push_back(Queued{std::move(call), std::move(on_drop)});
    // Wakes waiters under the same lock as the push, so a thread about to wait either sees the
    // call or is woken.
    NotifyWaitersOf(signal_.get());
  }
  std::function<void(DWORD)> notify;
  {
    std::lock_guard lock(g_notifier_mutex);
    // Copied so that the notifier runs with no lock held and may itself post or replace the
    // notifier.
    notify = Notifier();
  }
  if (notify) notify(thread_id_);
  return true;
}

// Runs one call at a time with the mutex free, because a call may post more or wait and enter
// ServeAll again. Calls that arrive meanwhile are run too; it returns once the queue is empty.
bool Apartment::ServeAll() {
  bool any = false;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(WaitMutex());
      if (queue_.empty()) return any;
      call = std::move(queue_.front().call);
      queue_.pop_front();
    }
    call();
    any = true;
  }
}

void Apartment::Close() {
  std::deque<Queued> dropped;
  {
    std::lock_guard lock(WaitMutex());
    // Set under the same lock as the swap, so a concurrent Post is either among the dropped calls
    // or refused.
    closed_ = true;
    dropped.swap(queue_);
    NotifyWaiters();
  }
  for (Queued& q : dropped)
    if (q.on_drop) q.on_drop();
}

std::shared_ptr<Apartment> CurrentApartment() {
  // Reads t_state directly, so merely asking allocates no state.
  return t_state ? t_state->apartment : nullptr;
}

void SetThreadApartment(std::shared_ptr<Apartment> apartment) {
  // A thread with its own CoInitialize keeps its apartment, and the argument is ignored.
  if (State().init_count == 0) State().apartment = std::move(apartment);
  DropStateIfUnused();
}

}  // namespace platform::com::detail

using platform::com::detail::Apartment;
using platform::com::detail::DropStateIfUnused;
using platform::com::detail::State;
using platform::com::detail::t_state;

// The first call fixes the thread's mode. A repeat in the same mode returns S_FALSE and still
// needs its own CoUninitialize; RPC_E_CHANGED_MODE adds no count.
HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  const bool sta = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
  if (State().init_count > 0) {
    if (State().apartment->single_threaded() != sta) return RPC_E_CHANGED_MODE;
    ++State().init_count;
    return S_FALSE;
  }
  State().apartment = std::make_shared<Apartment>(sta, GetCurrentThreadId());
  State().init_count = 1;
  return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}
HRESULT OleInitialize(LPVOID reserved) {
  const HRESULT hr = CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
  // S_FALSE counts as success, so repeated calls reach OleStarted as well.
  if (SUCCEEDED(hr)) platform::com::detail::OleStarted();
  return hr;
}
void OleUninitialize() {
  // Runs first, while the thread still has its apartment.
  platform::com::detail::OleEnding();
  CoUninitialize();
}

void CoUninitialize() {
  if (t_state == nullptr || t_state->init_count == 0) return;
  if (--t_state->init_count > 0) return;
  // The local pointer keeps the apartment alive through the steps below. The thread is detached
  // first, then the class objects are revoked, and last the queue is closed and its calls dropped.
  std::shared_ptr<Apartment> apartment = std::move(t_state->apartment);
  DropStateIfUnused();
  platform::com::detail::OnApartmentEnding(apartment);
  apartment->Close();
}

namespace platform::com {

void SetIncomingCallNotifier(std::function<void(DWORD thread_id)> notifier) {
  std::lock_guard lock(detail::g_notifier_mutex);
  detail::Notifier() = std::move(notifier);
}

HANDLE IncomingCallEvent() {
  auto apartment = detail::CurrentApartment();
  return apartment ? apartment->event_handle() : nullptr;
}

bool ServeIncomingCalls() {
  auto apartment = detail::CurrentApartment();
  return apartment && apartment->ServeAll();
}

}  // namespace platform::com

// Waits for the handles and, on a single-threaded apartment's thread, serves incoming calls
// meanwhile. Other threads just wait.
HRESULT CoWaitForMultipleHandles(DWORD dwFlags, DWORD dwTimeout, ULONG cHandles, LPHANDLE pHandles,
                                 LPDWORD lpdwindex) {
  if (lpdwindex == nullptr || (cHandles > 0 && pHandles == nullptr) ||
      cHandles > MAXIMUM_WAIT_OBJECTS)
    return E_INVALIDARG;
  // Keeps the objects alive during the wait even if their handles are closed; the second list has
  // the raw pointers that the wait takes.
  std::vector<std::shared_ptr<platform::Waitable>> held;
  std::vector<platform::Waitable*> objects;
  for (ULONG i = 0; i < cHandles; ++i) {
    auto w = platform::LookupHandleAs<platform::Waitable>(pHandles[i]);
    if (!w) return E_INVALIDARG;
    objects.push_back(w.get());
    held.push_back(std::move(w));
  }
  auto apartment = platform::com::detail::CurrentApartment();
  const bool serve = apartment && apartment->single_threaded();
  const std::uint64_t start = platform::GetClock().MonotonicMs();
  for (;;) {
    DWORD remaining = dwTimeout;
    if (dwTimeout != INFINITE) {
      const std::uint64_t spent = platform::GetClock().MonotonicMs() - start;
      // Serving calls uses up time too: with a timeout of 1000 and 300 ms spent, the next wait
      // gets 700. Once it is used up the wait gets 0, not a wrapped value.
      remaining = spent >= dwTimeout ? 0 : static_cast<DWORD>(dwTimeout - spent);
    }
    const DWORD r = platform::WaitOnObjects(objects, (dwFlags & COWAIT_WAITALL) != 0, remaining,
                                            [&] { return serve && apartment->HasCallsLocked(); });
    if (r == WAIT_TIMEOUT) return RPC_S_CALLPENDING;
    // The index one past the last handle reports that the extra condition held: calls are queued.
    // They are served and the wait starts again with the time left.
    if (r == WAIT_OBJECT_0 + objects.size()) {
      apartment->ServeAll();
      continue;
    }
    *lpdwindex = r >= WAIT_ABANDONED_0 ? r - WAIT_ABANDONED_0 : r - WAIT_OBJECT_0;
    return S_OK;
  }
}
