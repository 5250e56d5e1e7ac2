/*
 * Implements critical sections on a heap-allocated recursive mutex. Entering goes through LockOf,
 * takes the mutex and then records owner and count; leaving updates those fields and then unlocks.
 * Owner and count are therefore changed by enter and leave only while the mutex is held.
 */
#include "platform/sync/critical_section.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "platform/sync/sync_errors.h"
#include "platform/sync/thread_ids.h"

namespace {

std::recursive_mutex& LockOf(LPCRITICAL_SECTION section, const char* function) {
  // Deletion leaves Lock null, so using a deleted section ends up here.
  if (!section || !section->Lock) {
    platform::ComplainUnsupported(function, "the critical section is not initialised");
    std::abort();
  }
  return *section->Lock;
}

HANDLE ThreadValue(DWORD id) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id));
}

// The owner fields may be read by other threads to see who holds the section; writing them
// atomically keeps those reads well defined.
void SetOwner(LPCRITICAL_SECTION section, HANDLE owner, LONG count) {
  // Relaxed order is enough because the mutex orders the guarded data. The two stores are
  // separate, so an outside reader may see one without the other.
  std::atomic_ref(section->OwningThread).store(owner, std::memory_order_relaxed);
  std::atomic_ref(section->RecursionCount).store(count, std::memory_order_relaxed);
}

// Must run after locking, since it reads and raises the count.
void Entered(LPCRITICAL_SECTION section) {
  SetOwner(section, ThreadValue(GetCurrentThreadId()), section->RecursionCount + 1);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  section->Lock = std::make_unique<std::recursive_mutex>().release();
  section->RecursionCount = 0;
  section->OwningThread = nullptr;
  section->SpinCount = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count) {
  InitializeCriticalSection(section);
  // Set after the initialisation, which resets SpinCount to 0.
  section->SpinCount = spin_count;
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  LockOf(section, "EnterCriticalSection").lock();
  Entered(section);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (!LockOf(section, "TryEnterCriticalSection").try_lock()) return FALSE;
  Entered(section);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  auto& lock = LockOf(section, "LeaveCriticalSection");
  // Only the calling thread stores its own id here, so a match cannot come from another thread's
  // concurrent update.
  if (std::atomic_ref(section->OwningThread).load(std::memory_order_relaxed) !=
          ThreadValue(GetCurrentThreadId()) ||
      section->RecursionCount <= 0) {
    platform::ComplainUnsupported("LeaveCriticalSection", "the caller does not own the section");
    return;
  }
  const LONG count = section->RecursionCount - 1;
  // The owner is cleared before unlocking; afterwards the store could overwrite the next owner's
  // id. After two entries, the first leave keeps the owner with count 1.
  SetOwner(section, count == 0 ? nullptr : section->OwningThread, count);
  lock.unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  // Makes a second delete harmless.
  if (!section || !section->Lock) return;
  std::unique_ptr<std::recursive_mutex> lock(section->Lock);
  section->Lock = nullptr;
  section->RecursionCount = 0;
  section->OwningThread = nullptr;
}
