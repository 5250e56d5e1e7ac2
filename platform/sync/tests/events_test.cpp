/*
 * Exercises events, mutexes and semaphores through their Win32-style calls, with helper threads
 * where a second owner or a blocked waiter is needed. Checks that read an error code first store
 * kSentinel as the last error, so a leftover from an earlier call can't pass for the expected one.
 * The pulse tests that need waiters get them from StartWaiters, which comes back once its threads
 * are blocked; they then pulse the event, wait on the thread handles and close them. Named objects
 * live through the Handle variables, so scope decides how long a name can be found.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/sync/events.h"
#include "platform/sync/tests/sync_test_util.h"

namespace {

using sync_test::Handle;
using sync_test::Join;
using sync_test::kSentinel;
using sync_test::StartThread;

TEST(Events, NamedCreateAnswersTheExistingEvent) {
  SetLastError(kSentinel);
  // The "Local\" prefix is not part of the name's identity: the second create leaves it out and
  // still reaches this event. Success must also overwrite the sentinel with ERROR_SUCCESS, because
  // that is how a caller tells a new object from an existing one.
  Handle first(CreateEventA(nullptr, TRUE, FALSE, "Local\\kr-named"));
  ASSERT_TRUE(first.get());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  SetLastError(kSentinel);
  // The second create's reset mode and initial state are ignored.
  Handle second(CreateEventA(nullptr, FALSE, TRUE, "kr-named"));
  ASSERT_TRUE(second.get());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Two handles to one object have different values, so handles can't be compared to find out
  // whether the objects are the same. The SetEvent through second, seen through first, is what
  // proves the sharing.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
  SetEvent(second);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "still manual reset";
  // Names are case-sensitive; another kind of object may not take the name.
  SetLastError(kSentinel);
  Handle other_case(CreateEventA(nullptr, TRUE, FALSE, "KR-NAMED"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  SetLastError(kSentinel);
  // The name is held by an event, so the mutex create gives null and ERROR_INVALID_HANDLE, not
  // ERROR_ALREADY_EXISTS. No handle results, so there is nothing to close.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "kr-named"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Events, OpenEventByNameAndRights) {
  struct Case {
    DWORD access;
    const char* name;
    bool opens;
    DWORD error;
  } cases[] = {
      {EVENT_ALL_ACCESS, "kr-open", true, 0},
      {SYNCHRONIZE, "kr-open", true, 0},
      {EVENT_MODIFY_STATE | SYNCHRONIZE, "kr-open", true, 0},
      {EVENT_ALL_ACCESS, "kr-missing", false, ERROR_FILE_NOT_FOUND},
      {EVENT_ALL_ACCESS, "", false, ERROR_INVALID_PARAMETER},
      {0x40000000u, "kr-open", false, ERROR_ACCESS_DENIED},
  };
  // Has to stay open through the loop, or the "kr-open" rows would find no such name.
  Handle event(CreateEventA(nullptr, TRUE, FALSE, "kr-open"));
  for (const auto& c : cases) {
    SetLastError(kSentinel);
    Handle opened(OpenEventA(c.access, FALSE, c.name));
    EXPECT_EQ(opened.get() != nullptr, c.opens) << c.name << " access " << std::hex << c.access;
    // The error is compared for refused opens alone; the 0 in the rows that open is a filler.
    if (!c.opens) EXPECT_EQ(GetLastError(), c.error) << c.name << ": error " << GetLastError();
  }
  // A name lives as long as a handle does.
  HANDLE temp = CreateEventA(nullptr, TRUE, FALSE, "kr-temporary");
  ASSERT_TRUE(CloseHandle(temp));
  SetLastError(kSentinel);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "kr-temporary"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Events, CallsOnBadHandlesFail) {
  Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  // Covers null, a value that belongs to no open handle, and a live handle of the wrong kind. The
  // mutex shows that the calls check the object's type and not just that the handle exists.
  for (HANDLE h : {static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x9990), mutex.get()}) {
    SetLastError(kSentinel);
    EXPECT_FALSE(SetEvent(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ResetEvent(h));
    EXPECT_FALSE(PulseEvent(h));
  }
}

// Starts n threads that each wait once for the event; answers their handles.
std::vector<HANDLE> StartWaiters(HANDLE event, int n, std::atomic<int>& released) {
  std::vector<HANDLE> threads;
  for (int i = 0; i < n; ++i)
    threads.push_back(StartThread([event, &released] {
      DWORD r = WaitForSingleObject(event, INFINITE);
      // Counted after the wait returns and before the thread ends, so once a thread's handle is
      // signalled its increment is in the total. The counter is captured by reference and must
      // outlive the threads.
      ++released;
      return r;
    }));
  // A pulse reaches only threads already waiting. Without this step it could come too early, and
  // the INFINITE waits would never end.
  platform::WaitUntilBlockedWaiters(static_cast<size_t>(n));
  return threads;
}

TEST(Events, PulseReleasesEveryCurrentWaiterOfAManualEvent) {
  Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> released{0};
  auto threads = StartWaiters(event, 3, released);
  ASSERT_TRUE(PulseEvent(event));
  EXPECT_EQ(WaitForMultipleObjects(3, threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(released.load(), 3);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "a pulse leaves the event clear";
  for (HANDLE t : threads) CloseHandle(t);
}

TEST(Events, PulseReleasesOneWaiterOfAnAutoEvent) {
  Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  std::atomic<int> released{0};
  auto threads = StartWaiters(event, 3, released);
  ASSERT_TRUE(PulseEvent(event));
  // Which of the three threads gets the pulse is not fixed, so any index from 0 to 2 is accepted.
  DWORD first = WaitForMultipleObjects(3, threads.data(), FALSE, INFINITE);
  ASSERT_LT(first, WAIT_OBJECT_0 + 3);
  platform::WaitUntilBlockedWaiters(2);  // the others checked and wait on
  EXPECT_EQ(released.load(), 1);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  // Set twice, one by one, to let the rest go.
  for (int i = 0; i < 2; ++i) {
    // An auto event holds at most one signal. Two sets in a row could merge into one and leave a
    // thread blocked for good, so the loop looks at the blocked waiters between them: it asks for
    // 1 after the first set and 0 after the second.
    SetEvent(event);
    platform::WaitUntilBlockedWaiters(static_cast<size_t>(1 - i));
  }
  EXPECT_EQ(WaitForMultipleObjects(3, threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(released.load(), 3);
  for (HANDLE t : threads) CloseHandle(t);
}

TEST(Events, PulseWithNobodyWaitingIsLost) {
  for (BOOL manual : {TRUE, FALSE}) {
    Handle event(CreateEventA(nullptr, manual, FALSE, nullptr));
    ASSERT_TRUE(PulseEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "manual=" << manual;
    // Starts out set, unlike the event above, to show that a pulse with no waiters also removes a
    // signal that was already there.
    Handle set(CreateEventA(nullptr, manual, TRUE, nullptr));
    ASSERT_TRUE(PulseEvent(set));
    EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_TIMEOUT) << "a pulse clears; manual=" << manual;
  }
}

TEST(Mutexes, RecursiveOwnershipAndRelease) {
  // The creating thread owns the mutex at once, with a count of 1. The wait below makes it 2, the
  // first release 1 and the second 0, so a third release fails with ERROR_NOT_OWNER.
  Handle mutex(CreateMutexA(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "the owner enters again";
  // Has to run on another thread: the owner's own wait would succeed and prove nothing about
  // exclusion.
  Handle other(StartThread([&] { return WaitForSingleObject(mutex, 0); }));
  EXPECT_EQ(Join(other), WAIT_TIMEOUT);
  Handle not_owner(StartThread([&]() -> DWORD {
    SetLastError(kSentinel);
    // The last error belongs to the thread that made the call, so it is carried back as the
    // thread's exit code.
    return ReleaseMutex(mutex) ? 0 : GetLastError();
  }));
  EXPECT_EQ(Join(not_owner), static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_TRUE(ReleaseMutex(mutex));
  Handle still(StartThread([&] { return WaitForSingleObject(mutex, 0); }));
  EXPECT_EQ(Join(still), WAIT_TIMEOUT) << "one release of two acquisitions";
  EXPECT_TRUE(ReleaseMutex(mutex));
  SetLastError(kSentinel);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  Handle free_now(StartThread([&]() -> DWORD {
    DWORD r = WaitForSingleObject(mutex, 0);
    // Gives the mutex back before the thread ends; otherwise it would be abandoned.
    ReleaseMutex(mutex);
    return r;
  }));
  EXPECT_EQ(Join(free_now), WAIT_OBJECT_0);
}

TEST(Mutexes, OwnerThreadEndingAbandonsTheMutex) {
  Handle mutex(CreateMutexA(nullptr, FALSE, "kr-mutex"));
  Handle owner(StartThread([&] { return WaitForSingleObject(mutex, INFINITE); }));
  EXPECT_EQ(Join(owner), WAIT_OBJECT_0);
  Handle opened(OpenMutexA(SYNCHRONIZE, FALSE, "kr-mutex"));
  ASSERT_TRUE(opened.get());
  // WAIT_ABANDONED still grants ownership, so this thread must release the mutex afterwards.
  // Waiting through a handle opened by name shows that the state belongs to the object and not to
  // the handle.
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex)) << "the abandoned mutex now belongs to us";
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandonment is reported once";
  ReleaseMutex(mutex);
}

TEST(Semaphores, CountsAndLimits) {
  SetLastError(kSentinel);
  // An initial count of 3 above the maximum of 2 is refused.
  EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  Handle sem(CreateSemaphoreA(nullptr, 1, 2, "kr-sem"));
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
  LONG previous = static_cast<LONG>(kSentinel);
  // The wait above took the count from 1 to 0, so the previous count is 0 and the new one is 2,
  // the maximum. One more would make 3, and the next release is refused as a whole.
  EXPECT_TRUE(ReleaseSemaphore(sem, 2, &previous));
  EXPECT_EQ(previous, 0);
  previous = static_cast<LONG>(kSentinel);
  SetLastError(kSentinel);
  EXPECT_FALSE(ReleaseSemaphore(sem, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(previous, static_cast<LONG>(kSentinel)) << "a refused release writes nothing";
  Handle opened(OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, "kr-sem"));
  // Shares the count of sem: the two units released above allow two waits, and the third times
  // out.
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
}

TEST(Waits, SignalObjectAndWait) {
  Handle to_signal(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle to_wait(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  // The signal is given even though the wait then times out; the next line finds to_signal set.
  EXPECT_EQ(SignalObjectAndWait(to_signal, to_wait, 0, FALSE), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(to_signal, 0), WAIT_OBJECT_0);
  SetLastError(kSentinel);
  EXPECT_EQ(SignalObjectAndWait(reinterpret_cast<HANDLE>(0x4444), to_wait, 0, FALSE), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
