// Group commit of the message files: adds of several threads share one flush of the folder, each
// add is on disk when it returns, only the newest version of a file is written, a removal lands
// after its file's last write, and what nobody waits for goes with the next waited batch yet
// reaches the disk by itself when none comes. A test that needs the next hand-overs to meet a batch
// still being written holds the batch's thread in its first rename (cachetest::FileCallWatch).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/cache/CMsgFileJournal.h"
#include "common/krserver/cache/tests/cache_test_util.h"
#include "common/krserver/cache/tests/file_calls.h"
#include "platform/testing/sandbox.h"

namespace {

namespace fs = std::filesystem;
using cachetest::ByEntry;
using cachetest::CacheTest;
using cachetest::FileCall;
using cachetest::FileCallWatch;
using cachetest::Msg;

using MsgCacheCommitTest = CacheTest;

// Until the journal's figures satisfy `done`; false after a minute (a hang, not a slow machine).
template <typename Done>
bool StatsReach(const CMsgFileJournal& journal, Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done(journal.GetStats())) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Long enough that nothing in a test goes because its linger ran out.
constexpr std::chrono::hours kForever{1};

// Holds the first batch at its first rename until opened; later batches pass.
class Gate {
 public:
  void Hold() {
    std::unique_lock<std::mutex> guard(lock_);
    if (used_) return;
    used_ = true;
    held_ = true;
    changed_.notify_all();
    changed_.wait(guard, [&] { return open_; });
  }
  void WaitHeld() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return held_; });
  }
  void Open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool used_ = false;
  bool held_ = false;
  bool open_ = false;
};

TEST_F(MsgCacheCommitTest, OnlyTheNewestVersionIsWrittenAndARemovalComesAfterTheLastWrite) {
  const std::string folder = sandbox_.root() + "/journal";
  fs::create_directories(folder);
  const std::string first = folder + "/msg0.xml";
  const std::string second = folder + "/msg1.xml";
  Gate gate;
  CMsgFileJournal journal;
  FileCallWatch watch([&](FileCall call, const std::string&) {
    if (call == FileCall::Renaming) gate.Hold();
  });
  const CMsgFileJournal::Ticket written = journal.Write(0, first, "a");
  gate.WaitHeld();
  // While "a" is being written: its removal, behind a version that is never written, and two
  // versions of another file of which only the last is written.
  const CMsgFileJournal::Ticket replaced = journal.Write(0, first, "b");
  journal.Remove(0, first);
  const CMsgFileJournal::Ticket older = journal.Write(1, second, "x1");
  journal.Write(1, second, "x2");
  gate.Open();
  EXPECT_TRUE(journal.Flush());
  EXPECT_TRUE(journal.Wait(written));
  EXPECT_TRUE(journal.Wait(replaced));
  EXPECT_TRUE(journal.Wait(older));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(platform::testing::ReadFile(second), "x2");
  const CMsgFileJournal::Stats stats = journal.GetStats();
  EXPECT_EQ(stats.batches, 2u);
  EXPECT_EQ(stats.filesWritten, 2u) << "a and x2 only";
  EXPECT_EQ(stats.filesRemoved, 1u);
  EXPECT_EQ(stats.folderSyncs, 2u);
  EXPECT_EQ(cachetest::FilesIn(folder), (std::vector<std::string>{"msg1.xml"}));
}

// A reply's commit and a finished message's removal wait for nobody: they go in the batch of the
// next write somebody waits for, which does not wait for their linger.
TEST_F(MsgCacheCommitTest, WritesNobodyWaitsForGoWithTheNextWaitedBatch) {
  const std::string folder = sandbox_.root() + "/journal";
  fs::create_directories(folder);
  platform::testing::WriteFile(folder + "/msg2.xml", "finished");
  CMsgFileJournal journal(kForever);
  journal.Write(0, folder + "/msg0.xml", "reply");
  journal.Remove(2, folder + "/msg2.xml");
  const CMsgFileJournal::Ticket add = journal.Write(1, folder + "/msg1.xml", "add");
  ASSERT_TRUE(journal.Wait(add));
  EXPECT_EQ(cachetest::FilesIn(folder), (std::vector<std::string>{"msg0.xml", "msg1.xml"}));
  EXPECT_EQ(platform::testing::ReadFile(folder + "/msg0.xml"), "reply");
  const CMsgFileJournal::Stats stats = journal.GetStats();
  EXPECT_EQ(stats.batches, 1u);
  EXPECT_EQ(stats.folderSyncs, 1u);
  EXPECT_EQ(stats.filesRemoved, 1u);
}

// With no waiter ever coming, what was handed over still reaches the disk: after its linger, or
// at once when enough is queued.
TEST_F(MsgCacheCommitTest, WritesNobodyWaitsForReachTheDiskByThemselves) {
  struct Case {
    const char* name;
    std::chrono::milliseconds linger;
    size_t files;
  };
  const Case cases[] = {
      {"lone write, usual linger", CMsgFileJournal::kLingerDelay, 1},
      {"full queue, endless linger", kForever, CMsgFileJournal::kLingerCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = sandbox_.root() + "/" + std::to_string(c.files);
    fs::create_directories(folder);
    CMsgFileJournal journal(c.linger);
    for (size_t i = 0; i < c.files; ++i) {
      journal.Write(static_cast<int>(i), folder + "/msg" + std::to_string(i) + ".xml", "r");
    }
    ASSERT_TRUE(StatsReach(journal, [&](const CMsgFileJournal::Stats& stats) {
      return stats.filesWritten == c.files;
    }));
    EXPECT_EQ(journal.GetStats().batches, 1u);
    EXPECT_EQ(cachetest::FilesIn(folder).size(), c.files);
  }
}

// A waiter that finds no batch running writes its batch on its own thread instead of waking the
// committer and sleeping until it is done; what nobody waits for is still the committer's.
TEST_F(MsgCacheCommitTest, AWaiterWritesItsBatchItselfWhenNoneRuns) {
  const std::string folder = sandbox_.root() + "/journal";
  fs::create_directories(folder);
  std::mutex lock;
  std::vector<std::thread::id> writers;
  CMsgFileJournal journal(kForever);
  // One folder flush per batch, on the thread that writes the batch.
  FileCallWatch watch([&](FileCall call, const std::string&) {
    std::lock_guard<std::mutex> guard(lock);
    if (call == FileCall::FolderFlushed) writers.push_back(std::this_thread::get_id());
  });
  ASSERT_TRUE(journal.Wait(journal.Write(0, folder + "/msg0.xml", "add")));
  EXPECT_TRUE(journal.Flush());  // nothing queued: no batch
  for (size_t i = 0; i < CMsgFileJournal::kLingerCount; ++i)
    journal.Write(static_cast<int>(i) + 1, folder + "/msg" + std::to_string(i + 1) + ".xml", "r");
  ASSERT_TRUE(StatsReach(journal, [](const CMsgFileJournal::Stats& stats) {
    return stats.filesWritten == CMsgFileJournal::kLingerCount + 1;
  }));
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_EQ(writers.size(), 2u);
  EXPECT_EQ(writers[0], std::this_thread::get_id()) << "the waiter wrote its batch";
  EXPECT_NE(writers[1], std::this_thread::get_id()) << "the committer wrote the full queue";
}

// The sender's claims ride: while adds keep urging batches, a claim goes with the next add's
// batch instead of a batch of its own that the add would wait for first; with nobody urging, the
// claim starts its batch itself rather than waiting for its linger.
TEST_F(MsgCacheCommitTest, ARidingWaiterSharesTheNextUrgedBatchOrStartsOneWhenNobodyUrges) {
  const std::string folder = sandbox_.root() + "/journal";
  fs::create_directories(folder);
  {
    SCOPED_TRACE("nobody urged");
    CMsgFileJournal journal(kForever);
    ASSERT_TRUE(journal.Wait(journal.Write(0, folder + "/msg0.xml", "claim"),
                             CMsgFileJournal::Haste::Ride));
    // A rider that wrote its own batch is no company for the next one.
    ASSERT_TRUE(journal.Wait(journal.Write(0, folder + "/msg0.xml", "claimed again"),
                             CMsgFileJournal::Haste::Ride));
    EXPECT_EQ(journal.GetStats().batches, 2u);
  }
  {
    SCOPED_TRACE("adds keep coming");
    CMsgFileJournal journal(kForever);
    ASSERT_TRUE(journal.Wait(journal.Write(1, folder + "/msg1.xml", "first add")));
    const CMsgFileJournal::Ticket claim = journal.Write(0, folder + "/msg0.xml", "claimed");
    std::atomic<bool> durable{false};
    std::thread claimer([&] { durable = journal.Wait(claim, CMsgFileJournal::Haste::Ride); });
    ASSERT_TRUE(journal.Wait(journal.Write(2, folder + "/msg2.xml", "next add")));
    claimer.join();
    EXPECT_TRUE(durable);
    EXPECT_EQ(platform::testing::ReadFile(folder + "/msg0.xml"), "claimed");
    const CMsgFileJournal::Stats stats = journal.GetStats();
    EXPECT_EQ(stats.batches, 2u) << "the claim went with the next add";
    EXPECT_EQ(stats.folderSyncs, 2u);
  }
}

// A flush, and the journal's end (the cache's shut-down), write what lingers without waiting for
// its linger.
TEST_F(MsgCacheCommitTest, AFlushAndTheEndWriteWhatLingers) {
  const std::string folder = sandbox_.root() + "/journal";
  fs::create_directories(folder);
  {
    CMsgFileJournal journal(kForever);
    journal.Write(0, folder + "/msg0.xml", "flushed");
    EXPECT_TRUE(journal.Flush());
    EXPECT_EQ(platform::testing::ReadFile(folder + "/msg0.xml"), "flushed");
    journal.Write(1, folder + "/msg1.xml", "at the end");
  }
  EXPECT_EQ(platform::testing::ReadFile(folder + "/msg1.xml"), "at the end");
}

// A replaced version is kept as a spare file that a later version is written into, so a file
// written three times is back in its first file (no new one is made for it); a removal keeps the
// file as a spare too. Spares never show under a message's name, and the journal's end removes
// them.
TEST_F(MsgCacheCommitTest, ReplacedAndRemovedFilesAreSparesUntilTheEnd) {
  const std::string folder = sandbox_.root() + "/journal";
  fs::create_directories(folder);
  const std::string path = folder + "/msg0.xml";
  const auto fileOf = [](const std::string& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  {
    CMsgFileJournal journal(kForever);
    ASSERT_TRUE(journal.Wait(journal.Write(0, path, "first")));
    const ino_t first = fileOf(path);
    ASSERT_TRUE(journal.Wait(journal.Write(0, path, "second, longer than the first")));
    EXPECT_NE(fileOf(path), first);
    ASSERT_TRUE(journal.Wait(journal.Write(0, path, "third")));
    EXPECT_EQ(fileOf(path), first);
    EXPECT_EQ(platform::testing::ReadFile(path), "third") << "cut to its new length";
    ASSERT_TRUE(journal.Wait(journal.Write(1, folder + "/msg1.xml", "gone")));
    ASSERT_TRUE(journal.Wait(journal.Remove(1, folder + "/msg1.xml")));
    EXPECT_EQ(cachetest::FilesIn(folder), (std::vector<std::string>{"msg0.xml"}));
    // msg1.xml was written into the spare of msg0.xml's second version and became one again.
    EXPECT_EQ(cachetest::AllFilesIn(folder).size(), 2u) << "msg0.xml and one spare";
    EXPECT_EQ(journal.GetStats().filesRemoved, 1u);
  }
  EXPECT_EQ(cachetest::AllFilesIn(folder), (std::vector<std::string>{"msg0.xml"}));
  EXPECT_EQ(platform::testing::ReadFile(path), "third");
}

TEST_F(MsgCacheCommitTest, OneAddAloneIsOnDiskBeforeItReturns) {
  std::atomic<bool> returned{false};
  std::atomic<int> renamedBeforeReturn{0};
  CMsgCache cache;
  FileCallWatch watch([&](FileCall call, const std::string&) {
    if (call == FileCall::Renamed && !returned) ++renamedBeforeReturn;
  });
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "a", 0, 0, "ea"}), S_OK);
  returned = true;
  EXPECT_EQ(renamedBeforeReturn.load(), 1);
  EXPECT_EQ(CKrMessage(platform::testing::ReadFile(cache.GetCacheFolder() + "msg0.xml")).GetGuid(),
            "a");
  const CMsgFileJournal::Stats stats = cache.GetFileStats();
  EXPECT_EQ(stats.fileSyncs, 1u);
  EXPECT_EQ(stats.folderSyncs, 1u);
}

// Adds of many threads at once: while one batch is being written the others' files gather for
// the next, so the folder is flushed a few times instead of once per message; and every add
// finds its own file on disk the moment it returns.
TEST_F(MsgCacheCommitTest, ABurstOfAddsSharesFlushesAndEachIsOnDiskWhenItReturns) {
  constexpr DWORD kMessages = 64;  // one add per thread
  // The first batch waits until every add has handed its file over (the adds wait for theirs
  // without the cache's lock, so all of them get that far).
  std::atomic<bool> first{true};
  CMsgCache cache;
  FileCallWatch watch([&](FileCall call, const std::string&) {
    if (call != FileCall::Renaming || !first.exchange(false)) return;
    while (Count(cache) < kMessages) std::this_thread::yield();
  });
  std::atomic<int> missing{0};
  std::vector<std::thread> threads;
  for (DWORD t = 0; t < kMessages; ++t) {
    threads.emplace_back([&, t] {
      const std::string id = std::to_string(t);
      if (Add(cache, {MSGSTATUS_PENDING, "g" + id, 0, 0, "e" + id}) != S_OK) {
        ++missing;
        return;
      }
      CMsgCacheLock lock(cache);
      const int number = cache.GetFileNumber(ByEntry(cache, "e" + id));
      const std::string path = cache.GetCacheFolder() + "msg" + std::to_string(number) + ".xml";
      std::error_code error;
      if (number < 0 || !fs::exists(path, error) ||
          CKrMessage(platform::testing::ReadFile(path)).GetGuid() != "g" + id) {
        ++missing;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(missing.load(), 0);
  const CMsgFileJournal::Stats stats = cache.GetFileStats();
  EXPECT_EQ(stats.fileSyncs, kMessages) << "each file is flushed once";
  EXPECT_LE(stats.folderSyncs, 2u) << "the first add's batch, then everybody else's";
  EXPECT_EQ(cachetest::FilesIn(cache.GetCacheFolder()).size(), kMessages);
}

// The cache does not wait for a commit's file (the commit returns while a batch is held) and it
// goes with the next add's. The batch before is held until both were handed over, so which batch
// takes them is not left to time.
TEST_F(MsgCacheCommitTest, ACommitsFileGoesWithTheNextAdd) {
  Gate gate;
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "a", 0, 0, "ea"}), S_OK);
  FileCallWatch watch([&](FileCall call, const std::string&) {
    if (call == FileCall::Renaming) gate.Hold();
  });
  std::thread held([&] { EXPECT_EQ(Add(cache, {MSGSTATUS_PENDING, "b", 0, 0, "eb"}), S_OK); });
  gate.WaitHeld();
  {
    CMsgCacheLock lock(cache);
    ByEntry(cache, "ea")->SetStatus(MSGSTATUS_AWAITRECIPSTAT, 0);
    cache.CommitChanges(FALSE);
  }
  std::thread next([&] { EXPECT_EQ(Add(cache, {MSGSTATUS_PENDING, "c", 0, 0, "ec"}), S_OK); });
  while (Count(cache) < 3) std::this_thread::yield();
  gate.Open();
  held.join();
  next.join();
  EXPECT_EQ(
      CKrMessage(platform::testing::ReadFile(cache.GetCacheFolder() + "msg0.xml")).GetStatus(),
      MSGSTATUS_AWAITRECIPSTAT);
  const CMsgFileJournal::Stats stats = cache.GetFileStats();
  EXPECT_EQ(stats.batches, 3u) << "a, b, then the commit with c";
  EXPECT_EQ(stats.filesWritten, 4u);
}

// Waits until `ready` holds under `lock`; false after a minute (a hang, not a slow machine).
template <typename Ready>
bool WaitFor(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Ready ready) {
  return changed.wait_for(lock, std::chrono::minutes(1), ready);
}

// A batch of many files flushes them at the same time (two flushes are seen in progress
// together), and every file is flushed before the batch renames the first one.
TEST_F(MsgCacheCommitTest, ABatchFlushesItsFilesTogetherAndAllBeforeItsFirstRename) {
  constexpr size_t kFiles = 40;
  const std::string folder = sandbox_.root() + "/journal";
  fs::create_directories(folder);
  std::mutex lock;
  std::condition_variable changed;
  size_t inFlush = 0;
  bool together = false;
  size_t flushed = 0;
  size_t flushedAtFirstRename = 0;
  bool renamed = false;
  CMsgFileJournal journal(kForever);
  FileCallWatch watch([&](FileCall call, const std::string&) {
    std::unique_lock<std::mutex> guard(lock);
    if (call == FileCall::FileFlushed) {
      // The first flushes wait for company, so the test does not depend on who is faster.
      ++inFlush;
      if (inFlush >= 2) together = true;
      changed.notify_all();
      if (!together) WaitFor(changed, guard, [&] { return together; });
      --inFlush;
      ++flushed;
    } else if (call == FileCall::Renaming && !renamed) {
      renamed = true;
      flushedAtFirstRename = flushed;
    }
  });
  std::vector<CMsgFileJournal::Ticket> tickets;
  for (size_t i = 0; i < kFiles; ++i) {
    tickets.push_back(journal.Write(static_cast<int>(i),
                                    folder + "/msg" + std::to_string(i) + ".xml",
                                    "file " + std::to_string(i)));
  }
  for (CMsgFileJournal::Ticket ticket : tickets) EXPECT_TRUE(journal.Wait(ticket));
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_TRUE(together) << "no two flushes of the batch ran at the same time";
  EXPECT_EQ(flushedAtFirstRename, kFiles);
  EXPECT_EQ(journal.GetStats().batches, 1u);
  EXPECT_EQ(journal.GetStats().fileSyncs, kFiles);
  EXPECT_EQ(cachetest::FilesIn(folder).size(), kFiles);
  EXPECT_EQ(platform::testing::ReadFile(folder + "/msg7.xml"), "file 7");
}

// One file of a batch that cannot be written (its folder is a plain file) fails its own slot
// only: its waiter learns it, the cache is told to hand it over again, and the files flushed
// beside it are on disk.
TEST_F(MsgCacheCommitTest, AFailingFileOfABatchFailsOnlyItsSlot) {
  constexpr int kFiles = 12;
  constexpr int kFailing = 5;
  const std::string folder = sandbox_.root() + "/journal";
  fs::create_directories(folder);
  platform::testing::WriteFile(sandbox_.root() + "/plain", "not a folder");
  CMsgFileJournal journal(kForever);
  std::vector<CMsgFileJournal::Ticket> tickets;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path =
        (i == kFailing ? sandbox_.root() + "/plain" : folder) + "/msg" + std::to_string(i) + ".xml";
    tickets.push_back(journal.Write(i, path, "file " + std::to_string(i)));
  }
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(journal.Wait(tickets[i]), i != kFailing) << "slot " << i;
  }
  EXPECT_EQ(journal.TakeFailedSlots(), std::vector<int>{kFailing});
  EXPECT_EQ(cachetest::FilesIn(folder).size(), static_cast<size_t>(kFiles - 1));
  EXPECT_EQ(platform::testing::ReadFile(folder + "/msg11.xml"), "file 11");
  EXPECT_EQ(journal.GetStats().batches, 1u);
}

}  // namespace

// A message whose deferred deletion waits for its send to end, and that fails meanwhile: the
// release that sees it final hands its file's removal over without waiting. The deletion that is
// settled next must not return before that removal is on disk, or a restart finds the message
// the user deleted. The removal's batch is held before it removes the file until the deletion
// returns; a deletion that waits lets it go after a bounded hold, which never makes this test fail.
TEST_F(MsgCacheCommitTest, ASettledDeletionWaitsForTheRemovalAReleaseHandedOverEarlier) {
  std::mutex lock;
  std::condition_variable changed;
  bool armed = false;
  bool held = false;
  bool returned = false;
  bool presentWhenHeld = false;
  CMsgCache cache;
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "g", 0, 0, "e"}), S_OK);
  const std::string path = cache.GetCacheFolder() + "msg0.xml";
  ASSERT_TRUE(fs::exists(path));
  FileCallWatch watch([&](FileCall call, const std::string& name) {
    std::unique_lock<std::mutex> guard(lock);
    if (call != FileCall::Renaming || name != path || !armed || held) return;
    held = true;
    presentWhenHeld = fs::exists(path);
    changed.wait_for(guard, std::chrono::milliseconds(500), [&] { return returned; });
  });
  {
    CMsgCacheLock hold(cache);
    CKrMessage* m = ByEntry(cache, "e");
    ASSERT_EQ(cache.ClaimMessage(m, MSGSTATUS_AWAITMSGID), S_OK);
    ASSERT_EQ(cache.RemoveMessageFromCache("e", EID_SELF, nullptr, FALSE, TRUE), S_OK);
    m->SetStatus(MSGSTATUS_ERROR, 1);
    ASSERT_TRUE(cache.FlushFiles());
    std::lock_guard<std::mutex> guard(lock);
    armed = true;
  }
  EXPECT_EQ(cache.ProcessQueuedOperations(), S_OK);
  const std::vector<std::string> left = cachetest::FilesIn(cache.GetCacheFolder());
  {
    std::lock_guard<std::mutex> guard(lock);
    returned = true;
    changed.notify_all();
  }
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_EQ(cache.GetQueuedOperationCount(), 0u);
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_TRUE(held);
  EXPECT_TRUE(presentWhenHeld);
}
