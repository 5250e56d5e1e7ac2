// Events, mutexes and semaphores: waitable objects for WaitForSingleObject and friends. Named
// objects are shared within this process only. Access rights passed to Open* are checked for
// being known and then granted in full (handles carry no rights of their own).
#pragma once

#include "platform/base/types.h"
#include "platform/sync/sync_errors.h"

#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x001F0003u
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define SEMAPHORE_MODIFY_STATE 0x0002u
#define SEMAPHORE_ALL_ACCESS 0x001F0003u

// Manual or auto reset, initial state, optional name; an existing name answers a new handle to
// that event with ERROR_ALREADY_EXISTS (its state untouched); a name held by a mutex or
// semaphore fails with ERROR_INVALID_HANDLE. Security attributes are ignored.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                    LPCSTR name);
// EVENT_ALL_ACCESS, SYNCHRONIZE, EVENT_MODIFY_STATE; an unknown name fails with
// ERROR_FILE_NOT_FOUND, other rights with ERROR_ACCESS_DENIED.
HANDLE OpenEventA(DWORD desired_access, BOOL inherit_handle, LPCSTR name);
// Signals; an auto-reset event then releases exactly one waiter (or stays signalled until one).
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Releases the threads waiting right now (all for manual reset, one for auto reset) and leaves
// the event not signalled; with nobody waiting it does nothing.
BOOL PulseEvent(HANDLE event);

// Process-local mutex with recursive ownership; a wait on it after its owner thread ended
// answers WAIT_ABANDONED (and takes ownership). Names as for events.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);
// MUTEX_ALL_ACCESS, SYNCHRONIZE, MUTEX_MODIFY_STATE.
HANDLE OpenMutexA(DWORD desired_access, BOOL inherit_handle, LPCSTR name);
// Only the owner releases (else ERROR_NOT_OWNER); once per acquisition.
BOOL ReleaseMutex(HANDLE mutex);

// Counting semaphore, 0 <= initial <= maximum, maximum > 0 (else ERROR_INVALID_PARAMETER).
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count,
                        LPCSTR name);
// SEMAPHORE_ALL_ACCESS, SYNCHRONIZE, SEMAPHORE_MODIFY_STATE.
HANDLE OpenSemaphoreA(DWORD desired_access, BOOL inherit_handle, LPCSTR name);
// Adds release_count (> 0); past the maximum fails with ERROR_TOO_MANY_POSTS and changes nothing.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count);
