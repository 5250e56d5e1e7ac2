// Waiting on handles: events, mutexes, semaphores, threads and processes.
#pragma once

#include "platform/base/types.h"
#include "platform/sync/wait_core.h"

#define WAIT_ABANDONED WAIT_ABANDONED_0
#define WAIT_IO_COMPLETION 0x000000C0u

// WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT; a handle that is not waitable (unknown, closed,
// or not a sync object) answers WAIT_FAILED with ERROR_INVALID_HANDLE. The pseudo handles of the
// current thread and process never signal.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// 1..MAXIMUM_WAIT_OBJECTS handles, any (lowest signalled index wins) or all (acquired together,
// atomically); a bad handle answers WAIT_FAILED with ERROR_INVALID_HANDLE, a bad count or a
// handle named twice in a wait for all WAIT_FAILED with ERROR_INVALID_PARAMETER.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);
// Signals an event (or releases a mutex or semaphore) and waits for another handle; the two
// steps are not one atomic step.
DWORD SignalObjectAndWait(HANDLE to_signal, HANDLE to_wait, DWORD milliseconds, BOOL alertable);
// Sleeps for the given time on the process clock (a test's manual clock must be advanced);
// there are no asynchronous procedure calls, so SleepEx always answers 0.
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
void Sleep(DWORD milliseconds);
