// The runtime pieces without threads of the core: the re-request list and its timing rules, the
// reply storage, pool sizes, the error-log excerpt, log names and server addresses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clientcore/KrClientCore.h"
#include "clientcore/KrHttpSender.h"
#include "clientcore/KrObjectStorage.h"
#include "clientcore/KrQueues.h"
#include "clientcore/KrRerequest.h"
#include "clientcore/KrResults.h"
#include "clientcore/KrThreadPools.h"
#include "clientcore/tests/fake_core.h"
#include "platform/testing/sandbox.h"

namespace clientcore {
namespace {

class RerequestTest : public platform::testing::SandboxTest {
 protected:
  testing::FakeCore core_;
  KrRerequest rerequest_{core_, [](std::unique_ptr<KrRequest>) {}};
};

TEST_F(RerequestTest, WatermarkIsComparedAsOneNumber) {
  // Stored 0:10; 1:5 is newer as a whole although its low half is smaller: kept.
  rerequest_.SetNewMsgId(10, 0, "A", "en", "ip", "app", 0);
  rerequest_.SetNewMsgId(5, 1, "A", "en", "ip", "app", 0);
  auto a = rerequest_.Accounts().at("A");
  EXPECT_EQ(a.low, 10u);
  EXPECT_EQ(a.high, 0u);
  // 0:0xFFFFFFFF is older than 0:10? no: larger; 0:3 is older: replaces.
  rerequest_.SetNewMsgId(3, 0, "A", "en", "ip", "app", 0);
  a = rerequest_.Accounts().at("A");
  EXPECT_EQ(a.low, 3u);
  // A high half with the sign bit set is a large unsigned number, not a negative one.
  rerequest_.SetNewMsgId(1, static_cast<LONG>(0x80000000u), "B", "", "", "", 0);
  rerequest_.SetNewMsgId(2, 1, "B", "", "", "", 0);
  EXPECT_EQ(rerequest_.Accounts().at("B").high, 1u);
}

TEST_F(RerequestTest, ZeroRemovesAndEmptyAccountClears) {
  rerequest_.SetNewMsgId(1, 0, "A", "", "", "", 0);
  rerequest_.SetNewMsgId(1, 0, "B", "", "", "", 1);
  rerequest_.SetNewMsgId(0, 0, "A", "", "", "", 1);
  EXPECT_EQ(rerequest_.Accounts().size(), 1u);
  rerequest_.SetNewMsgId(0, 0, "", "", "", "", 1);
  EXPECT_TRUE(rerequest_.Accounts().empty());
}

// Each update of a listed account says in the thread log what became of it.
TEST_F(RerequestTest, UpdatesAreTraced) {
  testing::CollectingLog log;
  rerequest_.SetNewMsgId(10, 0, "A", "", "", "", 0);
  const struct {
    DWORD low;
    int mode;
    const char* line;
  } cases[] = {{5, 1, "KrRerequest::SetNewMsgId: Always update account found: 5, 0"},
               {3, 0, "KrRerequest::SetNewMsgId: Normal update account found and updateing: 3, 0"},
               {9, 0, "KrRerequest::SetNewMsgId: Normal update account found and not updateing: "}};
  for (const auto& c : cases) {
    log.entries.clear();
    rerequest_.SetNewMsgId(c.low, 0, "A", "", "", "", c.mode);
    EXPECT_NE(std::find(log.entries.begin(), log.entries.end(), c.line), log.entries.end())
        << c.line << "\n"
        << log.All();
  }
}

TEST_F(RerequestTest, ServerTimesHaveAFloor) {
  rerequest_.SetNewMsgId(1, 0, "A", "", "", "", 0);
  rerequest_.SetNewTimeToWait(1);
  EXPECT_EQ(rerequest_.WaitTime(), kMinPollMs);
  rerequest_.SetBaseWaitTime(0);
  EXPECT_EQ(rerequest_.GetBaseWaitTime(), static_cast<int>(kMinPollMs));
}

TEST_F(RerequestTest, NoAccountsMeansNoLimit) {
  rerequest_.SetNewTimeToWait(2000);
  EXPECT_EQ(rerequest_.WaitTime(), 0xFFFFFFFFu);
}

// Several writers and readers at once, the readers blocking again and again: each writer writes
// a burst and waits until the readers have taken all of it before the next. A lost wake-up
// leaves a burst in the queue with every reader asleep, and the test hangs; after Shutdown the
// readers end. The request queue wakes a reader for every object; the status queue leaves a
// reader lingering for the next one alone, and wakes a sleeping one only when none lingers and
// none is busy between two of its reads.
TEST(ObjectQueueTest, EveryObjectReachesOneReaderWithoutALostWakeUp) {
  for (const auto [kind, readers] : {std::pair{KrObjectQueue::Kind::Request, size_t{1}},
                                     std::pair{KrObjectQueue::Kind::Request, size_t{3}},
                                     std::pair{KrObjectQueue::Kind::Status, size_t{1}},
                                     std::pair{KrObjectQueue::Kind::Status, size_t{3}}}) {
    SCOPED_TRACE(kind == KrObjectQueue::Kind::Request ? "request queue" : "status queue");
    KrObjectQueue queue(kind);
    constexpr int kWriters = 4;
    constexpr int kRounds = 300;
    constexpr int kBurst = 5;
    std::mutex seen_lock;
    std::condition_variable seen_changed;
    std::vector<int> seen(kWriters * kRounds * kBurst, 0);
    std::vector<int> taken(kWriters, 0);
    std::vector<std::thread> threads;
    for (size_t r = 0; r < readers; ++r) {
      threads.emplace_back([&, kind] {
        std::unique_ptr<KrRequest> object;
        const auto take = [&] {
          const int index = std::stoi(object->Guid);
          {
            std::lock_guard<std::mutex> hold(seen_lock);
            ++seen[index];
            ++taken[index / (kRounds * kBurst)];
          }
          seen_changed.notify_all();
        };
        if (kind == KrObjectQueue::Kind::Request) {
          while (queue.Read(object) == 1) take();
          return;
        }
        // A status reader counts as busy between its reads, also after a read without waiting
        // that found nothing; now and then one ends its hold while busy and takes a new one, as
        // a status thread that ends and its successor.
        for (bool open = true; open;) {
          KrObjectQueue::Reader reader(queue);
          for (int i = 0; i < 7 && open; ++i) {
            const int read = i % 2 == 1 ? reader.TryRead(object) : reader.Read(object);
            open = read != 2;
            if (read == 1) take();
          }
        }
      });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        for (int round = 0; round < kRounds; ++round) {
          for (int i = 0; i < kBurst; ++i) {
            auto object = std::make_unique<KrStatusError>();
            object->Guid = std::to_string((w * kRounds + round) * kBurst + i);
            queue.Write(std::move(object));
          }
          std::unique_lock<std::mutex> hold(seen_lock);
          seen_changed.wait(hold, [&] { return taken[w] == (round + 1) * kBurst; });
        }
      });
    }
    for (auto& t : writers) t.join();
    queue.Shutdown();
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size())) << readers;
    EXPECT_EQ(queue.Size(), 0u);
  }
}

TEST(ObjectQueueTest, AReadWithoutWaitingAnswersWhatIsThereNothingOrTheEnd) {
  KrObjectQueue queue(KrObjectQueue::Kind::Status);
  KrObjectQueue::Reader reader(queue);
  std::unique_ptr<KrRequest> object;
  EXPECT_EQ(reader.TryRead(object), 0);
  EXPECT_EQ(object, nullptr);
  auto reply = std::make_unique<KrStatusError>();
  reply->Guid = "one";
  queue.Write(std::move(reply));
  queue.Shutdown();
  ASSERT_EQ(reader.TryRead(object), 1) << "what was written before the shutdown is still read";
  EXPECT_EQ(object->Guid, "one");
  EXPECT_EQ(reader.TryRead(object), 2);
}

// Whether thread `tid` of this process sleeps in a futex wait without a time-out: a status
// reader blocked until woken (one that lingers waits with a time-out).
bool BlockedUntilWoken(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string number, word, op, value, timeout;
  return file >> number >> word >> op >> value >> timeout && number == "202" && op == "0x80" &&
         timeout == "0x0";
}

// Writers leave a busy status reader alone, counting on its next read; one that ends instead
// wakes a sleeping reader for what was written meanwhile, or the reply would stay unread.
TEST(ObjectQueueTest, AReaderEndingWhileBusyWakesASleeperForWhatWasWrittenMeanwhile) {
  KrObjectQueue queue(KrObjectQueue::Kind::Status);
  auto write = [&](const std::string& guid) {
    auto object = std::make_unique<KrStatusError>();
    object->Guid = guid;
    queue.Write(std::move(object));
  };
  auto busy = std::make_unique<KrObjectQueue::Reader>(queue);
  write("first");
  std::unique_ptr<KrRequest> object;
  ASSERT_EQ(busy->Read(object), 1);
  std::atomic<pid_t> sleeper_tid{0};
  std::promise<std::string> read_by_sleeper;
  std::thread sleeper([&] {
    sleeper_tid = gettid();
    KrObjectQueue::Reader reader(queue);
    std::unique_ptr<KrRequest> taken;
    read_by_sleeper.set_value(reader.Read(taken) == 1 ? taken->Guid : "");
  });
  // It lingers a few pauses first, then sleeps until woken.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (sleeper_tid == 0 || !BlockedUntilWoken(sleeper_tid)) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the second reader never slept";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  write("second");
  busy.reset();
  auto result = read_by_sleeper.get_future();
  const bool read = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  queue.Shutdown();
  sleeper.join();
  ASSERT_TRUE(read) << "the reply written while the reader was busy stayed unread";
  EXPECT_EQ(result.get(), "second");
}

TEST(PoolSizeTest, ZeroCountsAsOneAndLargeIsCapped) {
  EXPECT_EQ(ClampPoolSize(0), 1u);
  EXPECT_EQ(ClampPoolSize(3), 3u);
  EXPECT_EQ(ClampPoolSize(100000), kMaxPoolSize);
}

std::unique_ptr<KrRequest> Reply(const std::string& guid, int kind) {
  std::unique_ptr<KrRequest> r;
  if (kind == KrStatusErrorId) {
    r = std::make_unique<KrStatusError>();
  } else {
    r = std::make_unique<KrStatusAccountInfo>();
  }
  r->Guid = guid;
  return r;
}

TEST(ObjectStorageTest, DuplicateIsRefusedAndFirstKept) {
  KrObjectStorage storage(nullptr);
  auto first = Reply("G1", KrStatusErrorId);
  KrRequest* kept = first.get();
  ASSERT_TRUE(storage.Add(first));
  auto second = Reply("G1", KrStatusErrorId);
  EXPECT_FALSE(storage.Add(second));
  EXPECT_NE(second, nullptr);  // still the caller's, to be freed
  EXPECT_EQ(storage.Get("G1", KrStatusErrorId).get(), kept);
}

TEST(ObjectStorageTest, WrongTypeStaysStored) {
  KrObjectStorage storage(nullptr);
  auto reply = Reply("G2", KrStatusAccountInfoId);
  ASSERT_TRUE(storage.Add(reply));
  bool wrong = false;
  EXPECT_EQ(storage.Get("G2", KrStatusErrorId, &wrong), nullptr);
  EXPECT_TRUE(wrong);
  EXPECT_EQ(storage.Size(), 1u);
  EXPECT_NE(storage.Get("G2", KrStatusAccountInfoId), nullptr);
  EXPECT_EQ(storage.Get("G2", KrStatusAccountInfoId), nullptr);
}

std::unique_ptr<KrRequest> Status(const std::string& guid, DWORD msg_id, const std::string& label,
                                  const std::string& numbers = "+4711") {
  auto r = std::make_unique<KrStatusMessageInfo>();
  r->Guid = guid;
  r->MsgIdLow = msg_id;
  r->StatusLabel = label;
  r->StatusText = label + " text";
  r->RecipientStatuses = numbers;
  return r;
}

// A newer status of a message whose status still waits goes into the waiting reply: its
// identifier, already announced, fetches the newest values; a status fetched is not merged into.
TEST(ObjectStorageTest, NewerStatusOfAWaitingMessageIsMergedIntoIt) {
  KrObjectStorage storage(nullptr);
  auto first = Status("S1", 7, "Ppending");
  ASSERT_TRUE(storage.Add(first));
  bool merged = false;
  auto newer = Status("S2", 7, "Fdelivered");
  EXPECT_FALSE(storage.Add(newer, &merged));
  EXPECT_TRUE(merged);
  // Another recipient of the same message, and another message, are replies of their own.
  auto other_recipient = Status("S3", 7, "Ppending", "+4722");
  EXPECT_TRUE(storage.Add(other_recipient, &merged));
  EXPECT_FALSE(merged);
  auto other_message = Status("S4", 8, "Ppending");
  EXPECT_TRUE(storage.Add(other_message));
  EXPECT_EQ(storage.Size(), 3u);
  EXPECT_EQ(storage.Get("S2", KrStatusMessageInfoId), nullptr);
  auto fetched = storage.Get("S1", KrStatusMessageInfoId);
  ASSERT_NE(fetched, nullptr);
  EXPECT_EQ(static_cast<KrStatusMessageInfo&>(*fetched).StatusLabel, "Fdelivered");
  EXPECT_EQ(static_cast<KrStatusMessageInfo&>(*fetched).StatusText, "Fdelivered text");
  auto later = Status("S5", 7, "Fdelivered");
  EXPECT_TRUE(storage.Add(later, &merged));
  EXPECT_FALSE(merged);
  // A reply put back (the caller's buffers were too small) takes newer values again.
  auto back = storage.Get("S5", KrStatusMessageInfoId);
  ASSERT_NE(back, nullptr);
  storage.PutBack(std::move(back));
  auto again = Status("S6", 7, "Fexpired");
  EXPECT_FALSE(storage.Add(again, &merged));
  EXPECT_TRUE(merged);
  EXPECT_EQ(
      static_cast<KrStatusMessageInfo&>(*storage.Get("S5", KrStatusMessageInfoId)).StatusLabel,
      "Fexpired");
}

// A server that repeats the status of every open message at every poll, with a caller that
// fetches nothing meanwhile: the storage holds one reply per open message.
TEST(ObjectStorageTest, RepeatedStatusPollsStayBounded) {
  KrObjectStorage storage(nullptr);
  constexpr DWORD kOpenMessages = 5000;
  int guid = 0;
  for (int poll = 0; poll < 4; ++poll) {
    for (DWORD id = 1; id <= kOpenMessages; ++id) {
      auto reply = Status("G" + std::to_string(++guid), id, poll < 3 ? "Ppending" : "Fdelivered");
      storage.Add(reply);
    }
  }
  EXPECT_EQ(storage.Size(), kOpenMessages);
}

TEST(ErrorLogTest, ExcerptKeepsThreadContextAndOrder) {
  const std::string text =
      " 4 |t|7|M|a7\n"
      " 4 |t|8|M|b8\n"
      " 1 |t|7|M|error7\n"
      " 4 |t|8|M|c8\n"
      " 1 |t|8|M|error8\n";
  // Newest error first with its thread's context in front; the older error of another thread,
  // passed over while that context was collected, still follows it.
  EXPECT_EQ(ExtractLastError(text),
            " 4 |t|8|M|b8\n"
            " 4 |t|8|M|c8\n"
            " 1 |t|8|M|error8\n"
            " 1 |t|7|M|error7\n");
  EXPECT_EQ(ExtractLastError(" 4 |t|7|M|x\n"), "");
}

TEST(ErrorLogTest, ContextStopsAtNineteenLines) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += " 4 |t|5|M|line" + std::to_string(i) + "\n";
  text += " 1 |t|5|M|boom\n";
  const std::string excerpt = ExtractLastError(text);
  EXPECT_EQ(std::count(excerpt.begin(), excerpt.end(), '\n'), 20);
  EXPECT_EQ(excerpt.find("line10\n"), std::string::npos);
  EXPECT_NE(excerpt.find("line11\n"), std::string::npos);
}

TEST(ErrorLogTest, OnlyBareNamesAreRead) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"KrClientCoreMain.log", true},
               {"../x.log", false},
               {"/etc/passwd", false},
               {"a\\b.log", false},
               {"..", false},
               {"", false},
               {"a\nb", false}};
  for (const auto& c : cases) EXPECT_EQ(IsBareLogName(c.name), c.ok) << c.name;
}

TEST(LogMaskTest, LevelsChooseTheLogs) {
  EXPECT_EQ(LogMasksFor(0).main, 0);
  EXPECT_EQ(LogMasksFor(4).data, ~0);
  EXPECT_EQ(LogMasksFor(4).main, 0);
  EXPECT_EQ(LogMasksFor(1).thread, 0);
  EXPECT_EQ(LogMasksFor(3).thread, ~0);
  EXPECT_EQ(LogMasksFor(9).status, 0);
}

TEST(HostPortTest, ServerAddressMayNameItsPort) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    INTERNET_PORT port;
  } cases[] = {
      {"example.org", true, "example.org", 443}, {"127.0.0.1:8443", true, "127.0.0.1", 8443},
      {"127.0.0.1:0", false, "", 443},           {"127.0.0.1:70000", false, "", 443},
      {"127.0.0.1:12x", false, "", 443},         {"::1", true, "::1", 443}};
  for (const auto& c : cases) {
    std::string host;
    INTERNET_PORT port = 443;
    EXPECT_EQ(SplitHostPort(c.text, host, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

}  // namespace
}  // namespace clientcore
