/*
 * Derives tick counts and a microsecond counter from the process clock's milliseconds.
 */
#include "platform/sync/time_counters.h"

#include "platform/base/clock.h"
#include "platform/base/errors.h"

DWORD GetTickCount() {
  // The cast keeps the low 32 bits: 4294967297 ms reads as 1.
  return static_cast<DWORD>(platform::GetClock().MonotonicMs());
}

ULONGLONG GetTickCount64() {
  return platform::GetClock().MonotonicMs();
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // The process clock counts whole milliseconds, so the counter moves in steps of 1000.
  count->QuadPart = static_cast<LONGLONG>(platform::GetClock().MonotonicMs()) * 1000;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // Matches the scaling above: 5 ms gives 5000 counts, and 5000 / 1000000 is 0.005 s.
  frequency->QuadPart = 1000000;
  return TRUE;
}
