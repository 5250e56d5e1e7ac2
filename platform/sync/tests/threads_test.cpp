/*
 * Checks threads made by CreateThread and _beginthreadex, and thread-local slots. Thread bodies
 * are mostly lambdas passed to StartThread that capture the test's locals by reference, so a test
 * must see its thread finish with them before it returns. Events hold a thread at a known point,
 * and WaitUntilBlockedWaiters tells the test that the thread has got there, which avoids sleeping.
 * Results come back as thread exit codes through Join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/sync/events.h"
#include "platform/sync/tests/sync_test_util.h"
#include "platform/sync/threads.h"

namespace {

using sync_test::Handle;
using sync_test::Join;
using sync_test::kSentinel;
using sync_test::StartThread;

TEST(Threads, ExitCodesAndHandleSignalledAtExit) {
  // The -2 row comes back as 0xfffffffe, which shows that a thread's exit code keeps its full 32
  // bits.
  struct Case {
    const char* name;
    std::function<DWORD()> body;
    DWORD expected;
  } cases[] = {
      {"returned", [] { return DWORD{42}; }, 42},
      {"ExitThread", []() -> DWORD { ExitThread(7); }, 7},
      {"minus two", [] { return static_cast<DWORD>(-2); }, static_cast<DWORD>(-2)},
  };
  for (auto& c : cases) {
    Handle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Handle thread(StartThread([&] {
      WaitForSingleObject(release, INFINITE);
      return c.body();
    }));
    ASSERT_TRUE(thread.get()) << c.name;
    // The thread is now held at release, so the STILL_ACTIVE and time-out checks below can't race
    // with its end.
    platform::WaitUntilBlockedWaiters(1);
    DWORD code = kSentinel;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE) << c.name;
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT) << c.name;
    SetEvent(release);
    EXPECT_EQ(Join(thread), c.expected) << c.name;
    // Join has already waited on this handle once; an ended thread stays signalled, as a manual
    // reset event does.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << c.name << ": stays signalled";
  }
}

TEST(Threads, SuspendedStartRunsNothingUntilResumed) {
  std::atomic<bool> ran{false};
  DWORD id = kSentinel;
  // Starts with a suspend count of 1. SuspendThread and ResumeThread answer the count before the
  // call: the suspend gives 1 and leaves 2, the first resume gives 2 and leaves 1, the second
  // gives 1 and leaves 0, and the body runs at last.
  Handle thread(StartThread(
      [&] {
        ran = true;
        return DWORD{5};
      },
      CREATE_SUSPENDED, &id));
  ASSERT_TRUE(thread.get());
  EXPECT_NE(id, kSentinel);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(thread), id);
  // A suspended thread counts as a blocked waiter, so this returns although the body has not
  // begun.
  platform::WaitUntilBlockedWaiters(1);
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  EXPECT_EQ(SuspendThread(thread), 1u) << "previous count";
  EXPECT_EQ(ResumeThread(thread), 2u);
  platform::WaitUntilBlockedWaiters(1);
  EXPECT_FALSE(ran.load()) << "still suspended once";
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(Join(thread), 5u);
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(ResumeThread(thread), 0u) << "an ended thread is not suspended";
}

TEST(Threads, SuspendAfterHandshakeStopsTheThreadAfterItsWait) {
  // The start handshake of the thread class: the thread signals "started" and waits for
  // "continue"; the creator suspends it before letting it continue, so the thread stops right
  // after its wait and runs on only when resumed.
  Handle started(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle go_on(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle finish(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::atomic<bool> body_ran{false};
  Handle thread(StartThread(
      [&] {
        // Set before the wait on go_on begins, so the creator's suspend may land just before or
        // during that wait. Either way body_ran must stay false until the resume.
        SetEvent(started);
        WaitForSingleObject(go_on, INFINITE);
        body_ran = true;
        WaitForSingleObject(finish, INFINITE);
        return DWORD{0};
      },
      CREATE_SUSPENDED));
  EXPECT_EQ(ResumeThread(thread), 1u);
  ASSERT_EQ(WaitForSingleObject(started, INFINITE), WAIT_OBJECT_0);
  // The previous count of 0 shows that the thread was running freely; the count is now 1, and one
  // resume is enough to let it go.
  EXPECT_EQ(SuspendThread(thread), 0u);
  SetEvent(go_on);
  platform::WaitUntilBlockedWaiters(1);
  EXPECT_FALSE(body_ran.load());
  EXPECT_EQ(ResumeThread(thread), 1u);
  SetEvent(finish);
  EXPECT_EQ(Join(thread), 0u);
  EXPECT_TRUE(body_ran.load());
}

unsigned RuntimeThread(void* arg) {
  auto* value = static_cast<int*>(arg);
  // Leaves through _endthreadex without reaching the return. For 3 the return would give 30, so
  // the 33 the test expects proves which way the thread ended.
  if (*value == 3) _endthreadex(33);
  return static_cast<unsigned>(*value * 10);
}

TEST(Threads, RuntimeThreadCreation) {
  for (int value : {1, 3}) {
    unsigned id = 0;
    // The thread gets a pointer to the loop variable. The Join in the same pass keeps that valid.
    std::uintptr_t h = _beginthreadex(nullptr, 0, RuntimeThread, &value, 0, &id);
    ASSERT_NE(h, 0u);
    EXPECT_NE(id, 0u);
    HANDLE thread = reinterpret_cast<HANDLE>(h);
    EXPECT_EQ(Join(thread), value == 3 ? 33u : 10u);
    // A handle from _beginthreadex belongs to the caller and must be closed, unlike one kept in a
    // Handle.
    EXPECT_TRUE(CloseHandle(thread));
  }
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
}

TEST(Threads, ClosingTheHandleDoesNotStopOrFreeTheThread) {
  Handle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle done(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  // Kept as a raw handle because the test closes it itself; a Handle would close it a second time.
  HANDLE thread = StartThread([&] {
    WaitForSingleObject(release, INFINITE);
    SetEvent(done);
    return DWORD{0};
  });
  ASSERT_TRUE(CloseHandle(thread));
  SetEvent(release);
  // With its handle gone the thread can't be joined, so the done event is the proof that it ran
  // on.
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  SetLastError(kSentinel);
  DWORD code = kSentinel;
  EXPECT_FALSE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // A failed call leaves the output untouched.
  EXPECT_EQ(code, kSentinel);
}

TEST(Threads, PriorityIsRecordedAndTerminateIsRefused) {
  Handle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle thread(StartThread([&] { return WaitForSingleObject(release, INFINITE); }));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
  SetLastError(kSentinel);
  // 7 is not an accepted priority value and is refused with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(SetThreadPriority(thread, 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
  SetLastError(kSentinel);
  EXPECT_FALSE(TerminateThread(thread, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  SetEvent(release);
  // The exit code is the result of the thread's own wait. A terminate that had worked would have
  // given 1.
  EXPECT_EQ(Join(thread), WAIT_OBJECT_0) << "the refused terminate left it running";
  EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
  SetLastError(kSentinel);
  EXPECT_EQ(GetThreadId(reinterpret_cast<HANDLE>(0x5550)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Threads, BadCreationArguments) {
  SetLastError(kSentinel);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kSentinel);
  // An unsupported flag is refused. StartThread deletes its function object before it returns the
  // null handle, and the error must survive that.
  EXPECT_EQ(StartThread([] { return DWORD{0}; }, 0x80000000u), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ThreadLocalSlots, EachThreadSeesItsOwnValue) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  ASSERT_TRUE(TlsSetValue(slot, &mine));
  Handle thread(StartThread([&]() -> DWORD {
    SetLastError(kSentinel);
    if (TlsGetValue(slot) != nullptr || GetLastError() != ERROR_SUCCESS) return 1;
    TlsSetValue(slot, &theirs);
    return TlsGetValue(slot) == &theirs ? 0 : 2;
  }));
  EXPECT_EQ(Join(thread), 0u);
  EXPECT_EQ(TlsGetValue(slot), &mine);
  ASSERT_TRUE(TlsFree(slot));
  SetLastError(kSentinel);
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DWORD again = TlsAlloc();
  // Holds as long as no other thread allocates a slot between the free and this call.
  ASSERT_EQ(again, slot) << "the lowest free slot is reused";
  EXPECT_EQ(TlsGetValue(again), nullptr) << "a freed slot's old values are gone";
  TlsFree(again);
  EXPECT_FALSE(TlsFree(again));
}

}  // namespace
