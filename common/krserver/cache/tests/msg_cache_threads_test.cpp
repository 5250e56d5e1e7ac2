// The three engine threads on one cache at once: the main thread adds and removes, the core
// thread claims, commits and applies replies, the scheduler thread carries out deferred deletions
// and walks the pending list. Every message is claimed at most once, sits at most once in a list,
// and the add-in hears of commits. Run under the tsan preset as well.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/krserver/cache/CAddinUtilityWindow.h"
#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/cache/tests/cache_test_util.h"

namespace {

using cachetest::CacheTest;
using cachetest::Envelope;
using cachetest::Msg;

using MsgCacheThreadsTest = CacheTest;

constexpr int kMessages = 40;

TEST_F(MsgCacheThreadsTest, MainCoreAndSchedulerThreadsShareTheCache) {
  CAddinUtilityWindow addin;
  ASSERT_EQ(addin.Start(), S_OK);
  CMsgCache cache;
  cache.FindOutlookWindow();
  std::atomic<bool> adding{true};
  // Claims whose request is out: a second claim of one of them would send it twice.
  std::mutex claimsLock;
  std::set<std::string> outstanding;
  int claimCount = 0;

  std::thread core([&] {
    int replies = 0;
    while (true) {
      const bool last = !adding.load();
      CMsgCacheLock lock(cache);
      DWORD count = 0;
      cache.GetQueuedMsgCount(&count);
      for (DWORD i = 0; i < count; ++i) {
        CKrMessage* m = nullptr;
        cache.GetQueuedMsg(i, &m);
        if (m == nullptr || cache.ClaimMessage(m, MSGSTATUS_AWAITMSGID) != S_OK) continue;
        std::lock_guard<std::mutex> guard(claimsLock);
        ++claimCount;
        EXPECT_TRUE(outstanding.insert(m->GetGuid()).second) << "claimed twice: " << m->GetGuid();
        // Every third request is refused and its claim given back; the others bring an id.
        if (++replies % 3 == 0) {
          EXPECT_EQ(cache.ReleaseClaim(m), S_OK);
          outstanding.erase(m->GetGuid());
        } else {
          m->SetMsgId(1, replies);
          m->SetStatus(MSGSTATUS_AWAITRECIPSTAT, 0);
          cache.MapMsg(m);
        }
      }
      cache.CommitChanges(FALSE);
      if (last) break;
    }
  });
  std::thread scheduler([&] {
    while (adding.load()) {
      cache.ProcessQueuedOperations();
      int low = 0;
      int high = 0;
      cache.GetLowestNotFinalID(&low, &high);
      CMsgCacheLock lock(cache);
      DWORD count = 0;
      cache.GetPendingMsgCount(&count);
      for (DWORD i = 0; i < count; ++i) {
        CKrMessage* m = nullptr;
        cache.GetPendingMsg(i, &m);
        if (m != nullptr && m->GetStatus() == MSGSTATUS_AWAITRECIPSTAT &&
            m->GetMsgIdLow() % 4 == 0) {
          m->SetStatus(MSGSTATUS_SENT, 0);
        }
      }
    }
  });
  for (int n = 0; n < kMessages; ++n) {
    const std::string id = std::to_string(n);
    ASSERT_EQ(cache.AddMessage(Envelope({MSGSTATUS_PENDING, "g" + id, 0, 0, "e" + id}), 1), S_OK);
    if (n % 5 == 4) {
      const std::string earlier = "e" + std::to_string(n - 2);
      const HRESULT removed =
          cache.RemoveMessageFromCache(earlier, EID_SELF | EID_SKIP_DELETED, nullptr, FALSE, TRUE);
      EXPECT_TRUE(removed == S_OK || removed == 2) << earlier;
    }
  }
  adding = false;
  core.join();
  scheduler.join();

  EXPECT_GT(claimCount, 0);
  CMsgCacheLock lock(cache);
  cache.CommitChanges(FALSE);
  for (bool queued : {true, false}) {
    DWORD count = 0;
    queued ? cache.GetQueuedMsgCount(&count) : cache.GetPendingMsgCount(&count);
    std::set<CKrMessage*> seen;
    for (DWORD i = 0; i < count; ++i) {
      CKrMessage* m = nullptr;
      queued ? cache.GetQueuedMsg(i, &m) : cache.GetPendingMsg(i, &m);
      ASSERT_NE(m, nullptr);
      EXPECT_TRUE(seen.insert(m).second) << "twice in a list: " << m->GetGuid();
      if (queued) EXPECT_EQ(m->GetStatus(), MSGSTATUS_PENDING);
    }
  }
  DWORD count = 0;
  cache.GetMsgCount(&count);
  EXPECT_EQ(count, static_cast<DWORD>(kMessages));
  EXPECT_FALSE(addin.GetNotifications().empty());
}

}  // namespace
