/*
 * Answers identity queries from gettid and getpid, asking the kernel for the thread id once per
 * thread, and passes on the pseudo handles.
 */
#include "platform/sync/thread_ids.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/base/handles.h"

DWORD GetCurrentThreadId() {
  thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}

DWORD GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}
HANDLE GetCurrentThread() {
  return platform::CurrentThreadPseudoHandle();
}
HANDLE GetCurrentProcess() {
  return platform::CurrentProcessPseudoHandle();
}
