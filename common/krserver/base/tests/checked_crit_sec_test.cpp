/*
 * Checks the lock's ownership rules from the holder's side and from a second thread. The tests
 * cover re-entry, refused releases, release during an exception and mutual exclusion under load.
 * Where another thread must be able to enter, a lock that was not really freed would hang the
 * test.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "common/krserver/base/CCheckedCritSec.h"
#include "platform/sync/thread_ids.h"

namespace {

// Runs the function on a thread of its own and waits for its answer.
template <typename Fn>
auto OnOtherThread(Fn fn) {
  // The async policy forces a new thread. A deferred task would run inside get() on the caller's
  // thread, which may hold the lock and would then pass as its owner.
  auto task = std::async(std::launch::async, fn);
  return task.get();
}

TEST(CheckedCritSecTest, EnterTwiceLeaveTwiceThenAnotherThreadOwnsIt) {
  CCheckedCritSec lock;
  EXPECT_EQ(lock.GetOwner(), 0u);
  lock.Enter();
  lock.Enter();
  EXPECT_EQ(lock.GetOwner(), GetCurrentThreadId());
  EXPECT_TRUE(lock.Leave());
  EXPECT_EQ(lock.GetOwner(), GetCurrentThreadId()) << "still held once";
  EXPECT_TRUE(lock.Leave());
  EXPECT_EQ(lock.GetOwner(), 0u) << "the owner is cleared with the last leave";

  auto [owner, self, left] = OnOtherThread([&lock] {
    lock.Enter();
    DWORD seen = lock.GetOwner();
    BOOL ok = lock.Leave();
    return std::tuple{seen, GetCurrentThreadId(), ok};
  });
  EXPECT_EQ(owner, self);
  EXPECT_TRUE(left);
}

TEST(CheckedCritSecTest, ForeignAndUnbalancedLeavesAreRefused) {
  CCheckedCritSec lock;
  EXPECT_FALSE(lock.Leave()) << "never entered";
  lock.Enter();
  BOOL foreign = OnOtherThread([&lock] { return lock.Leave(); });
  EXPECT_FALSE(foreign);
  EXPECT_EQ(lock.GetOwner(), GetCurrentThreadId()) << "the holder keeps it";
  EXPECT_TRUE(lock.IsHeldByCurrentThread());
  EXPECT_TRUE(lock.Leave());
  EXPECT_FALSE(lock.Leave()) << "one leave more than entries";
  // The section is really free: another thread takes it without waiting for ever.
  EXPECT_TRUE(OnOtherThread([&lock] {
    lock.Enter();
    return lock.Leave();
  }));
}

TEST(CheckedCritSecTest, ExceptionThroughTheScopedLockFreesIt) {
  CCheckedCritSec lock;
  try {
    CCheckedLock hold(lock);
    // The depth is 2 when the exception is thrown; both destructors must run to bring it to 0.
    CCheckedLock nested(lock);
    throw std::runtime_error("operation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(lock.GetOwner(), 0u);
  EXPECT_TRUE(OnOtherThread([&lock] {
    CCheckedLock hold(lock);
    return lock.GetOwner() == GetCurrentThreadId();
  }));
}

TEST(CheckedCritSecTest, ThreadsTakeTurnsWithoutLosingUpdates) {
  CCheckedCritSec lock;
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      CCheckedLock hold(lock);
      CCheckedLock again(lock);
      // A plain int, so the lock alone prevents lost updates: 3 threads times 2000 rounds give
      // 6000.
      ++counter;
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 6000);
  EXPECT_EQ(lock.GetOwner(), 0u);
}

}  // namespace
