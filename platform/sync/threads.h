// Threads. Each runs on a detached pthread that keeps its thread object alive, so closing the
// handle neither stops the thread nor frees what it runs on; the handle is signalled when the
// thread has ended.
//
// Suspension counts only around the start: a thread created with CREATE_SUSPENDED does not run
// its start routine until ResumeThread brings its count to 0. SuspendThread on a running thread
// raises the count, and the thread stops on its way out of its next wait (WaitForSingleObject,
// WaitForMultipleObjects, Sleep, message waits) until resumed; it is never stopped elsewhere.
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "platform/sync/sync_errors.h"
#include "platform/sync/thread_ids.h"

#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7fffffff

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

// Flags 0, CREATE_SUSPENDED, STACK_SIZE_PARAM_IS_A_RESERVATION (others: ERROR_INVALID_PARAMETER,
// logged); a stack size below the platform default gets the default; security ignored. The
// thread id is known when the call returns.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, LPDWORD thread_id);
// The C run-time form: same as CreateThread; answers 0 on failure (errno set).
std::uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned (*start)(void*),
                              void* arglist, unsigned initflag, unsigned* thread_id);
// Ends the calling thread with the code. The stack unwinds as a C++ forced unwind (destructors
// run; a catch (...) must rethrow). On a thread not made by CreateThread it ends that thread too.
[[noreturn]] void ExitThread(DWORD exit_code);
[[noreturn]] void _endthreadex(unsigned exit_code);
// STILL_ACTIVE (259) while the thread runs, then the code it returned or ended with.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
// The id of a thread handle (or of the calling thread for GetCurrentThread()); 0 with
// ERROR_INVALID_HANDLE for others.
DWORD GetThreadId(HANDLE thread);
// Previous suspend count, or (DWORD)-1 with ERROR_INVALID_HANDLE; see the suspension note above.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);
// Priorities are recorded and answered back, never applied (the system only sets them).
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// Refused: killing a thread in the middle would leave its locks and objects broken. Logs and
// answers FALSE with ERROR_NOT_SUPPORTED.
BOOL TerminateThread(HANDLE thread, DWORD exit_code);

// Thread-local slots (1088, as on Windows). TlsGetValue sets the last error to ERROR_SUCCESS.
// TlsFree clears the slot for every thread.
DWORD TlsAlloc();
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
BOOL TlsFree(DWORD index);
