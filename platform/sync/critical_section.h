// Critical sections: recursive locks owned by a thread. The struct owns its lock from
// InitializeCriticalSection to DeleteCriticalSection; OwningThread (the owner's thread id as a
// handle value, 0 when free) and RecursionCount are kept up to date for code that checks who
// holds it. Not copyable in any meaningful way, as on Windows.
#pragma once

#include <mutex>

#include "platform/base/types.h"

struct CRITICAL_SECTION {
  std::recursive_mutex* Lock;  // owned; made by InitializeCriticalSection*, freed by Delete
  LONG RecursionCount;         // how often the owner entered; 0 when free
  HANDLE OwningThread;         // the owner's GetCurrentThreadId() as a handle value, or null
  ULONG_PTR SpinCount;         // recorded only
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

// Initialises (the struct's previous contents are ignored).
void InitializeCriticalSection(LPCRITICAL_SECTION section);
// As above; the spin count is recorded only. Always TRUE.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count);
// Waits for and takes the section; the owner may enter again (recursion is counted).
void EnterCriticalSection(LPCRITICAL_SECTION section);
// Takes the section when it is free or already ours; FALSE otherwise, without waiting.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
// Leaves once. Leaving a section the caller does not own is a bug in the caller: it is logged
// and ignored (the lock stays with its owner).
void LeaveCriticalSection(LPCRITICAL_SECTION section);
// Frees the lock; the section must be free. Entering an uninitialised or deleted section logs and
// aborts, since running unprotected would corrupt what it guards.
void DeleteCriticalSection(LPCRITICAL_SECTION section);
