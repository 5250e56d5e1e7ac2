// Thread and process identities.
#pragma once

#include "platform/base/types.h"

// The kernel thread id (gettid) of the calling thread; unique among live threads of the machine.
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
