// Tick counts and the performance counter, all read from the process clock (platform::GetClock),
// so a test's manual clock moves them.
#pragma once

#include "platform/base/types.h"

// Milliseconds of the process clock, wrapping at 2^32 as on Windows.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Microseconds of the process clock in 1 ms steps; the frequency is always 1000000.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
