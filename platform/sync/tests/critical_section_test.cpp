/*
 * Exercises critical sections, interlocked operations and time counters. Thread bodies return a
 * small code that Join hands back, which is how a second thread reports its outcome to the test.
 * The contention tests change plain counters under a lock and compare exact totals, which lost
 * updates would lower. The counter test moves time by hand, so its differences are exact as well.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/sync/critical_section.h"
#include "platform/sync/interlocked.h"
#include "platform/sync/manual_clock.h"
#include "platform/sync/tests/sync_test_util.h"
#include "platform/sync/time_counters.h"

namespace {

using sync_test::Handle;
using sync_test::Join;
using sync_test::StartThread;

// OwningThread holds the thread id itself in a handle-typed field, so the id is widened to pointer
// size before the cast.
HANDLE IdValue(DWORD id) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id));
}

TEST(CriticalSections, RecursionAndOwnerFields) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EXPECT_EQ(cs.OwningThread, nullptr);
  EXPECT_EQ(cs.RecursionCount, 0);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs)) << "the owner may enter again";
  EXPECT_EQ(cs.OwningThread, IdValue(GetCurrentThreadId()));
  EXPECT_EQ(cs.RecursionCount, 3);

  // The attempt needs its own thread, since the owner would be let in again.
  Handle other(StartThread([&]() -> DWORD { return TryEnterCriticalSection(&cs) ? 1 : 0; }));
  EXPECT_EQ(Join(other), 0u) << "another thread may not enter";

  // Three entries need three leaves: after two the count is 1 and the owner stays, and only the
  // third clears both.
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  EXPECT_EQ(cs.RecursionCount, 1);
  EXPECT_EQ(cs.OwningThread, IdValue(GetCurrentThreadId()));
  LeaveCriticalSection(&cs);
  EXPECT_EQ(cs.RecursionCount, 0);
  EXPECT_EQ(cs.OwningThread, nullptr);

  DWORD other_id = 0;
  Handle taker(StartThread(
      [&]() -> DWORD {
        // 1 means the section was not free, 2 that the owner field was wrong, 0 that both were
        // right.
        if (!TryEnterCriticalSection(&cs)) return 1;
        const bool owner_ok = cs.OwningThread == IdValue(GetCurrentThreadId());
        LeaveCriticalSection(&cs);
        return owner_ok ? 0 : 2;
      },
      0, &other_id));
  EXPECT_EQ(Join(taker), 0u);
  // Leaving a section one does not own is refused and changes nothing.
  LeaveCriticalSection(&cs);
  // A refused leave must not push the count to -1.
  EXPECT_EQ(cs.RecursionCount, 0);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
  EXPECT_EQ(cs.Lock, nullptr);
}

TEST(CriticalSections, ExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
  EXPECT_EQ(cs.SpinCount, 4000u);
  long long total = 0;  // plain, guarded only by the section
  std::vector<Handle> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(StartThread([&] {
      for (int i = 0; i < 5000; ++i) {
        EnterCriticalSection(&cs);
        // Entering twice makes every round test recursion under contention as well.
        EnterCriticalSection(&cs);
        ++total;
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
      }
      return DWORD{0};
    }));
  for (auto& t : threads) Join(t);
  // 4 threads times 5000 rounds.
  EXPECT_EQ(total, 20000);
  DeleteCriticalSection(&cs);
}

TEST(Interlocked, ResultsAndAtomicityUnderThreads) {
  LONG volatile value = 5;
  // Increment and decrement answer the new value, while the exchange calls below answer the value
  // from before.
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 12) << "no match: unchanged";
  EXPECT_EQ(value, 12);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
  EXPECT_EQ(value, 1);
  int a = 0, b = 0;
  PVOID volatile pointer = &a;
  EXPECT_EQ(InterlockedExchangePointer(&pointer, &b), &a);
  // The pointer holds &b by now, so comparing with &a fails and nothing is stored.
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, nullptr, &a), &b);
  EXPECT_EQ(pointer, &b);
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, nullptr, &b), &b);
  EXPECT_EQ(pointer, nullptr);

  LONG volatile counter = 0;
  LONG volatile spin_lock = 0;
  LONGLONG volatile wide = 0;
  long long guarded = 0;
  std::vector<Handle> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(StartThread([&] {
      for (int i = 0; i < 10000; ++i) {
        InterlockedIncrement(&counter);
        InterlockedExchangeAdd64(&wide, 2);
        // Runs for odd i only, so each thread adds 10000 and takes away 5000; four threads leave
        // 20000.
        if (i % 2) InterlockedDecrement(&counter);
        // Spins until this thread changes 0 to 1. guarded is a plain variable, so its total also
        // checks that the interlocked calls order memory around the lock.
        while (InterlockedCompareExchange(&spin_lock, 1, 0) != 0) {
        }
        ++guarded;
        InterlockedExchange(&spin_lock, 0);
      }
      return DWORD{0};
    }));
  for (auto& t : threads) Join(t);
  EXPECT_EQ(counter, 20000);
  // 4 threads times 10000 rounds times 2.
  EXPECT_EQ(wide, 80000);
  EXPECT_EQ(guarded, 40000);
}

TEST(Counters, FollowTheProcessClock) {
  // Must be in force before the first reading, or the start values would come from another clock.
  platform::ScopedManualClock clock;
  const DWORD start = GetTickCount();
  const ULONGLONG start64 = GetTickCount64();
  LARGE_INTEGER frequency{}, before{}, after{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1000000);
  ASSERT_TRUE(QueryPerformanceCounter(&before));
  clock->AdvanceMs(1500);
  ASSERT_TRUE(QueryPerformanceCounter(&after));
  EXPECT_EQ(GetTickCount() - start, 1500u);
  EXPECT_EQ(GetTickCount64() - start64, 1500u);
  // At 1000000 counts a second, 1500 ms are 1500000 counts.
  EXPECT_EQ(after.QuadPart - before.QuadPart, 1500000);
  // The 32-bit count wraps as on Windows; the 64-bit one does not.
  clock->AdvanceMs(0x100000000ull);
  // 0x100000000 ms is one full turn of a 32-bit count, so the unsigned difference is 1500 again.
  EXPECT_EQ(GetTickCount() - start, 1500u);
  EXPECT_EQ(GetTickCount64() - start64, 0x100000000ull + 1500);
}

}  // namespace
