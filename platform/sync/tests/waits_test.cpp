/*
 * Checks what waits answer and what they consume, for single objects, any of several and all of
 * several, then time-outs, bad arguments and waits with an extra predicate. Waiting is itself an
 * action here: a successful wait takes an auto reset event's signal, so the tests use waits of 0
 * both to look and to take. Tests with threads let WaitUntilBlockedWaiters confirm that a thread
 * is blocked before they change the object it waits on. The last tests use the wait core directly,
 * where conditions outside any object are guarded by WaitMutex().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/sync/events.h"
#include "platform/sync/manual_clock.h"
#include "platform/sync/tests/sync_test_util.h"

namespace {

using sync_test::Handle;
using sync_test::Join;
using sync_test::kSentinel;
using sync_test::StartThread;

enum class Kind { kManualSet, kManualClear, kAutoSet, kAutoClear };

// Turns a Kind into the two flags of CreateEventA. The caller owns the handle.
HANDLE MakeEvent(Kind kind) {
  const bool manual = kind == Kind::kManualSet || kind == Kind::kManualClear;
  const bool set = kind == Kind::kManualSet || kind == Kind::kAutoSet;
  return CreateEventA(nullptr, manual, set, nullptr);
}

bool IsSignalled(HANDLE h) {
  // Only asked of manual events or after the fact; a wait of 0 on an auto event would take it.
  return WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

// One row of the table. after is read in index order with one look at each event, since looking
// consumes an auto event's signal.
struct WaitCase {
  const char* name;
  std::vector<Kind> kinds;
  bool wait_all;
  DWORD timeout;
  DWORD expected;
  std::vector<bool> after;  // signal state of each event after the wait
};

TEST(Waits, TableOfWaits) {
  // In "lowest set index wins" event 0 is clear and events 1 and 2 are set, so the answer is
  // WAIT_OBJECT_0 + 1. The auto event at 1 is consumed and the one at 2 is left alone. In "any,
  // first set" the auto event at 1 stays set, because a wait for any takes just the object it
  // reports. A wait for all that times out must leave its set auto event set.
  const std::vector<WaitCase> cases = {
      {"any, first set", {Kind::kManualSet, Kind::kAutoSet}, false, 0, WAIT_OBJECT_0, {true, true}},
      {"any, lowest set index wins",
       {Kind::kManualClear, Kind::kAutoSet, Kind::kManualSet},
       false,
       0,
       WAIT_OBJECT_0 + 1,
       {false, false, true}},
      {"any, none set, zero time-out",
       {Kind::kManualClear, Kind::kAutoClear},
       false,
       0,
       WAIT_TIMEOUT,
       {false, false}},
      {"any, none set, short time-out", {Kind::kAutoClear}, false, 20, WAIT_TIMEOUT, {false}},
      {"all, all set: auto consumed, manual stays",
       {Kind::kManualSet, Kind::kAutoSet},
       true,
       0,
       WAIT_OBJECT_0,
       {true, false}},
      {"all, one clear: nothing consumed",
       {Kind::kAutoSet, Kind::kManualClear},
       true,
       0,
       WAIT_TIMEOUT,
       {true, false}},
      {"all, one clear, short time-out",
       {Kind::kAutoSet, Kind::kAutoClear},
       true,
       20,
       WAIT_TIMEOUT,
       {true, false}},
      {"single auto set", {Kind::kAutoSet}, false, INFINITE, WAIT_OBJECT_0, {false}},
  };
  for (const auto& c : cases) {
    // Owns the events until the end of the row, while raw holds the same handles in the plain
    // array that the call needs.
    std::vector<Handle> events;
    std::vector<HANDLE> raw;
    for (Kind k : c.kinds) {
      events.emplace_back(MakeEvent(k));
      raw.push_back(events.back());
    }
    DWORD got =
        WaitForMultipleObjects(static_cast<DWORD>(raw.size()), raw.data(), c.wait_all, c.timeout);
    EXPECT_EQ(got, c.expected) << c.name << ": result " << got;
    for (size_t i = 0; i < raw.size(); ++i)
      EXPECT_EQ(IsSignalled(raw[i]), c.after[i]) << c.name << ": event " << i;
  }
}

TEST(Waits, AutoResetReleasesOneWaitManualStays) {
  Handle automatic(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT) << "auto reset is taken once";
  Handle manual(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  // Repeated waits succeed because a wait doesn't clear a manual event; that takes the ResetEvent
  // below.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
}

TEST(Waits, SetEventReleasesBlockedWaiterOnceForAutoReset) {
  Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  std::atomic<int> released{0};
  std::vector<Handle> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back(StartThread([&] {
      DWORD r = WaitForSingleObject(event, INFINITE);
      ++released;
      return r;
    }));
  // Both threads must be blocked before the set, so that one signal meets two waiters and the test
  // shows that just one gets through.
  platform::WaitUntilBlockedWaiters(2);
  ASSERT_TRUE(SetEvent(event));
  // One waiter runs; the other blocks again on the now clear event.
  HANDLE both[] = {threads[0], threads[1]};
  // Waits for whichever thread ends first. Its increment of released comes before its end, so the
  // count is at least 1 from here on.
  DWORD first = WaitForMultipleObjects(2, both, FALSE, INFINITE);
  ASSERT_LT(first, WAIT_OBJECT_0 + 2);
  platform::WaitUntilBlockedWaiters(1);
  EXPECT_EQ(released.load(), 1);
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(released.load(), 2);
  // Two sets released two waiters, so no signal is left over.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST(Waits, WaitAllTakesEverythingTogetherOrNothing) {
  // a starts set and b clear, so the waiter can't finish yet. The test then takes a itself, sets b
  // alone and takes that too, which leaves both clear before the final pair of sets.
  Handle a(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  Handle b(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  Handle waiter(StartThread([&] {
    HANDLE both[] = {a, b};
    return WaitForMultipleObjects(2, both, TRUE, INFINITE);
  }));
  platform::WaitUntilBlockedWaiters(1);
  // The pending wait for all has not taken a alone.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(SetEvent(b));
  // Gives the waiter the chance to look at b and block again before the test takes b back.
  platform::WaitUntilBlockedWaiters(1);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0) << "b alone does not complete the wait";
  // Now both at once: the waiter takes both.
  ASSERT_TRUE(SetEvent(a));
  ASSERT_TRUE(SetEvent(b));
  // The waiter finishes only once both are set. Between the two sets it may wake and find a alone,
  // and must then leave it.
  EXPECT_EQ(Join(waiter), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
}

TEST(Waits, WaitAllRacesSingleWaitersWithoutLosingSignals) {
  // Two auto events are set over and over; one thread takes them together, two others take them
  // one at a time. Every signal is taken exactly once.
  constexpr int kRounds = 300;
  Handle a(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  Handle b(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  Handle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  // Counts signals taken, not wake-ups: the pair thread releases 2 and a single thread 1, so each
  // round is worth 2. At most two units are open at a time, far below the limit.
  Handle taken(CreateSemaphoreA(nullptr, 0, 1000000, nullptr));
  std::atomic<int> pairs{0}, singles{0};
  auto single = [&](HANDLE e) {
    // e is copied because the returned lambda outlives the call that made it. The other captures
    // refer to locals of the test, which joins the threads before it ends.
    return [&, e]() -> DWORD {
      for (;;) {
        // With stop at index 0 it wins over e if both are set. By then the main loop has seen
        // every signal taken, so none is dropped.
        HANDLE list[] = {stop, e};
        DWORD r = WaitForMultipleObjects(2, list, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0) return 0;
        ++singles;
        ReleaseSemaphore(taken, 1, nullptr);
      }
    };
  };
  Handle pair_thread(StartThread([&]() -> DWORD {
    for (;;) {
      HANDLE list[] = {a, b};
      // A wait for all can't include stop, as it would then need a, b and stop together. The 1 ms
      // time-out lets the loop look at stop instead.
      DWORD r = WaitForMultipleObjects(2, list, TRUE, 1);
      if (r == WAIT_OBJECT_0) {
        ++pairs;
        ReleaseSemaphore(taken, 2, nullptr);
      } else if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
        return 0;
      }
    }
  }));
  Handle single_a(StartThread(single(a)));
  Handle single_b(StartThread(single(b)));
  for (int i = 0; i < kRounds; ++i) {
    SetEvent(a);
    SetEvent(b);
    // Both signals are taken before the next round, so none is merged into a set event.
    ASSERT_EQ(WaitForSingleObject(taken, INFINITE), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(taken, INFINITE), WAIT_OBJECT_0);
  }
  // Set after the last round is fully counted. It is a manual event, so one set reaches the three
  // threads.
  SetEvent(stop);
  Join(pair_thread);
  Join(single_a);
  Join(single_b);
  // 300 rounds of two signals make 600: for example, 100 pairs and 400 singles. A lost signal
  // would already have blocked the loop above, and one taken twice would push the sum over 600.
  EXPECT_EQ(pairs.load() * 2 + singles.load(), 2 * kRounds)
      << "pairs=" << pairs.load() << " singles=" << singles.load();
}

TEST(Waits, BadHandlesAndCountsFail) {
  Handle event(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  // In "bad among good" the first event is set and could satisfy the wait at once, yet the call
  // fails, so the handles are checked before any result is given. "too many" is one over the
  // limit, 65 handles.
  struct Case {
    const char* name;
    std::vector<HANDLE> handles;
    BOOL all;
    DWORD error;
  } cases[] = {
      {"closed handle", {closed}, FALSE, ERROR_INVALID_HANDLE},
      {"null handle", {nullptr}, FALSE, ERROR_INVALID_HANDLE},
      {"bad among good",
       {event.get(), reinterpret_cast<HANDLE>(0x7777)},
       FALSE,
       ERROR_INVALID_HANDLE},
      {"no handles", {}, FALSE, ERROR_INVALID_PARAMETER},
      {"too many", std::vector<HANDLE>(MAXIMUM_WAIT_OBJECTS + 1, event.get()), FALSE,
       ERROR_INVALID_PARAMETER},
      {"same handle twice in wait for all",
       {event.get(), event.get()},
       TRUE,
       ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(kSentinel);
    DWORD r =
        WaitForMultipleObjects(static_cast<DWORD>(c.handles.size()), c.handles.data(), c.all, 0);
    EXPECT_EQ(r, WAIT_FAILED) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name << ": error " << GetLastError();
  }
  SetLastError(kSentinel);
  // With INFINITE a closed handle must fail straight away; treating it as an object that isn't
  // signalled would hang the test.
  EXPECT_EQ(WaitForSingleObject(closed, INFINITE), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The pseudo handles are waitable and never signal.
  HANDLE current[] = {GetCurrentThread(), GetCurrentProcess()};
  EXPECT_EQ(WaitForMultipleObjects(2, current, FALSE, 0), WAIT_TIMEOUT);
  // The same handle twice in a wait for any is fine.
  HANDLE twice[] = {event, event};
  // Index 0 is answered, the first of the two equal entries.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

TEST(Waits, SixtyFourHandles) {
  std::vector<Handle> events;
  std::vector<HANDLE> raw;
  for (int i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i) {
    events.emplace_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    raw.push_back(events.back());
  }
  // Sets just the last event, so a wait for any has to answer the highest index, 63, while a wait
  // for all still lacks 63 events.
  SetEvent(raw[63]);
  EXPECT_EQ(WaitForMultipleObjects(64, raw.data(), FALSE, 0), WAIT_OBJECT_0 + 63);
  EXPECT_EQ(WaitForMultipleObjects(64, raw.data(), TRUE, 0), WAIT_TIMEOUT);
  for (HANDLE h : raw) SetEvent(h);
  // The events are manual, so the earlier waits consumed nothing, and setting raw[63] a second
  // time changes nothing.
  EXPECT_EQ(WaitForMultipleObjects(64, raw.data(), TRUE, 0), WAIT_OBJECT_0);
}

TEST(Waits, ClosingTheHandleDuringAWaitKeepsTheObject) {
  HANDLE second = nullptr;
  // A raw handle, because the test closes it in the middle of the wait.
  HANDLE named = CreateEventA(nullptr, TRUE, FALSE, "close-during-wait");
  Handle waiter(StartThread([&] { return WaitForSingleObject(named, INFINITE); }));
  // The waiter reads named through a reference, so it must be inside its wait before the handle is
  // closed.
  platform::WaitUntilBlockedWaiters(1);
  // Has to be opened before named is closed, since the name can be looked up only while a handle
  // to the event is open. The right to modify is enough for SetEvent.
  second = OpenEventA(EVENT_MODIFY_STATE, FALSE, "close-during-wait");
  ASSERT_TRUE(second);
  ASSERT_TRUE(CloseHandle(named));
  ASSERT_TRUE(SetEvent(second));
  EXPECT_EQ(Join(waiter), WAIT_OBJECT_0);
  CloseHandle(second);
}

TEST(Waits, TimeOutsFollowTheProcessClock) {
  // Replaces the clock for this scope, so time moves only through AdvanceMs and the test doesn't
  // really wait 5 seconds.
  platform::ScopedManualClock clock;
  Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle waiter(StartThread([&] { return WaitForSingleObject(event, 5000); }));
  platform::WaitUntilBlockedWaiters(1);
  clock->AdvanceMs(4999);
  platform::WaitUntilBlockedWaiters(1);  // re-checked and still waiting
  DWORD code = kSentinel;
  ASSERT_TRUE(GetExitCodeThread(waiter, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // 4999 + 1 reaches the 5000 ms limit exactly, so a wait times out at its deadline and not one
  // tick later.
  clock->AdvanceMs(1);
  EXPECT_EQ(Join(waiter), WAIT_TIMEOUT);

  Handle sleeper(StartThread([] {
    Sleep(1000);
    return DWORD{7};
  }));
  // Sleep counts as a blocked wait too. It must have begun before the clock moves, or its 1000 ms
  // would start from the later time and nothing would advance the clock again.
  platform::WaitUntilBlockedWaiters(1);
  clock->AdvanceMs(1000);
  EXPECT_EQ(Join(sleeper), 7u);
}

TEST(Waits, ExtraPredicateWakesTheWait) {
  // The path message waits use: a condition outside any object, checked under the wait mutex.
  Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  bool message = false;  // guarded by WaitMutex()
  Handle waiter(StartThread([&] {
    // object stays in scope for the whole wait because the list holds a plain pointer to it.
    auto object = platform::LookupHandleAs<platform::Waitable>(event);
    platform::Waitable* list[] = {object.get()};
    return platform::WaitOnObjects(list, false, INFINITE, [&] { return message; });
  }));
  platform::WaitUntilBlockedWaiters(1);
  {
    // The flag changes and the waiters are notified under the mutex that the predicate is checked
    // under, so the change can't slip in between a waiter's check and its sleep.
    std::lock_guard guard(platform::WaitMutex());
    message = true;
    platform::NotifyWaiters();
  }
  // A true predicate is answered as the index just past the objects: with one object in the list,
  // WAIT_OBJECT_0 + 1.
  EXPECT_EQ(Join(waiter), WAIT_OBJECT_0 + 1);
}

// A change of one object wakes the waits on it, and every wait with a predicate (which may look
// at anything); a wait on other objects stays blocked and is still counted as blocked.
TEST(Waits, AChangeWakesTheWaitsOnItAndThoseWithAPredicate) {
  Handle plain(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle other(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle unrelated(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  bool flag = false;  // guarded by WaitMutex()
  Handle onPlain(StartThread([&] { return WaitForSingleObject(plain, INFINITE); }));
  Handle withPredicate(StartThread([&] {
    auto object = platform::LookupHandleAs<platform::Waitable>(other);
    platform::Waitable* list[] = {object.get()};
    return platform::WaitOnObjects(list, false, INFINITE, [&] { return flag; });
  }));
  platform::WaitUntilBlockedWaiters(2);
  {
    std::lock_guard guard(platform::WaitMutex());
    flag = true;  // no notification of its own
  }
  // Nobody waits on this event. The set still has to make the predicate wait look again, and that
  // is how it finds flag true.
  ASSERT_TRUE(SetEvent(unrelated));
  EXPECT_EQ(Join(withPredicate), WAIT_OBJECT_0 + 1);
  EXPECT_GE(platform::WaitUntilBlockedWaiters(1), 1u);
  // A wait of 0 on the thread's handle times out, so the thread is still running its wait on
  // plain.
  EXPECT_EQ(WaitForSingleObject(onPlain, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(plain));
  EXPECT_EQ(Join(onPlain), WAIT_OBJECT_0);
}

}  // namespace
