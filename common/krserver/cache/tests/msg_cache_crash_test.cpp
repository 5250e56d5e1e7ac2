// A process that works on the cache is killed with SIGKILL at a random point, again and again,
// often while a batch of files is being made durable (some batches hold the adds of several
// threads at once); each time a fresh cache loads what it left. Whatever it acknowledged must be
// there, once and intact, in its last acknowledged version (an edit refused or never answered
// must not show), and nothing it claimed or removed may wait to be sent. The hundred cycles run in
// shards of ten, so each stays well inside a test's time limit on a loaded machine; every shard
// prints its seed, and KR_CRASH_SEED repeats a shard (run it alone with --gtest_filter). The last
// shards give the cache folder a small file system of its own, which the process fills up and
// frees again (they need the right to mount one in a mount namespace of the test's own).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/cache/tests/cache_test_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kShards = 10;
constexpr int kCyclesPerShard = 10;  // a hundred cycles in all
constexpr int kFullDiskShards = 2;   // and twenty on a disk that fills up
constexpr const char* kSmallDisk = "size=1m,mode=0700";

struct Journal {
  std::set<std::string> added, claimed, removing, removed;
  // By guid: the last acknowledged version (0: as added), and the edits asked for and not
  // answered (at most the one the kill met).
  std::map<std::string, int> acknowledged;
  std::map<std::string, std::set<int>> unanswered;
};

Journal ReadJournal(const std::string& path) {
  Journal journal;
  std::ifstream in(path);
  std::string what;
  std::string token;
  while (in >> what >> token) {
    const size_t hash = token.find('#');
    const std::string guid = token.substr(0, hash);
    const int version = hash == std::string::npos ? 0 : std::stoi(token.substr(hash + 1));
    if (what == "add") journal.added.insert(guid);
    if (what == "claim") journal.claimed.insert(guid);
    if (what == "removing") journal.removing.insert(guid);
    if (what == "remove") journal.removed.insert(guid);
    if (what == "editing") journal.unanswered[guid].insert(version);
    if (what == "edit" || what == "refused") journal.unanswered[guid].erase(version);
    if (what == "edit") journal.acknowledged[guid] = version;
  }
  return journal;
}

// The test's own mount namespace, so its small file systems are nobody else's and go with it.
bool OwnMountNamespace() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Starts the child with its output on a pipe; kills it after `lines` completed operations and
// a further random moment inside the next one.
void RunAndKill(const std::string& journal, unsigned seed, int lines, int extraMicros,
                bool fullDisk) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string seedText = std::to_string(seed);
  char* argv[] = {const_cast<char*>(KR_CRASH_CHILD), const_cast<char*>(seedText.c_str()),
                  const_cast<char*>(journal.c_str()),
                  const_cast<char*>(fullDisk ? "full" : nullptr), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, KR_CRASH_CHILD, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  FILE* reader = fdopen(out[0], "r");
  char line[64];
  for (int seen = 0; seen < lines && std::fgets(line, sizeof line, reader) != nullptr; ++seen) {
  }
  // Not waiting for anything: a random moment inside the operation that is running.
  std::this_thread::sleep_for(std::chrono::microseconds(extraMicros));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::fclose(reader);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the child ended by itself: " << status;
}

class MsgCacheCrashTest : public cachetest::CacheTest, public ::testing::WithParamInterface<int> {};

TEST_P(MsgCacheCrashTest, AKilledProcessLosesNothingItAcknowledgedAndSendsNothingTwice) {
  unsigned seed = std::random_device{}();
  if (const char* fixed = std::getenv("KR_CRASH_SEED")) seed = std::strtoul(fixed, nullptr, 10);
  std::printf("crash test shard %d seed: %u (KR_CRASH_SEED=%u repeats it)\n", GetParam(), seed,
              seed);
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  const bool fullDisk = GetParam() >= kShards;
  if (fullDisk && !OwnMountNamespace()) {
    GTEST_SKIP() << "no right to mount a small file system here";
  }
  // A kill keeps what the kernel was handed, so the cycles may run in memory when a memory file
  // system is there: the disk's flushes would only make the test slow.
  std::string base = sandbox_.root();
  std::string memory = "/dev/shm/kr-crash-XXXXXX";
  if (fs::is_directory("/dev/shm") && mkdtemp(memory.data()) != nullptr) base = memory;
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ignored;
      if (path.rfind("/dev/shm/", 0) == 0) fs::remove_all(path, ignored);
    }
  } cleanup{base};
  size_t acknowledged = 0;
  for (int cycle = 0; cycle < kCyclesPerShard; ++cycle) {
    const std::string root = base + "/cycle" + std::to_string(cycle);
    fs::create_directories(root);
    setenv("KR_ROOT", root.c_str(), 1);
    const std::string journal = root + "/journal";
    const int lines = static_cast<int>(random() % 30);
    const int extra = static_cast<int>(random() % 3000);
    std::string folder;
    if (fullDisk) {
      folder = CMsgCache().GetCacheFolder();
      fs::create_directories(folder);
      ASSERT_EQ(mount("kr-crash", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kSmallDisk), 0)
          << std::strerror(errno);
    }
    struct Unmount {
      std::string folder;
      ~Unmount() {
        if (!folder.empty()) umount2(folder.c_str(), MNT_DETACH);
      }
    } unmount{folder};
    RunAndKill(journal, random(), lines, extra, fullDisk);
    if (HasFatalFailure()) return;

    const Journal done = ReadJournal(journal);
    acknowledged += done.added.size() + done.acknowledged.size();
    // Room again, as after the user freed some.
    if (fullDisk) fs::remove(folder + "filler");
    CMsgCache cache;
    std::string before;
    for (const std::string& name : cachetest::FilesIn(cache.GetCacheFolder())) {
      before += name + ":" +
                CKrMessage(platform::testing::ReadFile(cache.GetCacheFolder() + name)).GetGuid() +
                " ";
    }
    cache.Serialize(0);
    const std::string context = "cycle " + std::to_string(cycle) + ", seed " + std::to_string(seed);
    std::map<std::string, int> copies;
    DWORD count = 0;
    cache.GetMsgCount(&count);
    for (DWORD i = 0; i < count; ++i) {
      std::string xml;
      ASSERT_EQ(cache.GetMsgXml(i, &xml), S_OK);
      ++copies[CKrMessage(xml).GetGuid()];
    }
    for (const auto& [guid, n] : copies) EXPECT_EQ(n, 1) << guid << " " << context;
    // Nothing half-written: every message loaded holds its last acknowledged text, or the text
    // of the edit the kill met.
    for (DWORD i = 0; i < count; ++i) {
      std::string xml;
      ASSERT_EQ(cache.GetMsgXml(i, &xml), S_OK);
      const CKrMessage m(xml);
      const std::string guid = m.GetGuid();
      const size_t dash = guid.find('-');
      ASSERT_NE(dash, std::string::npos) << guid << " " << context;
      const std::string n = guid.substr(dash + 1, guid.find('-', dash + 1) - dash - 1);
      auto text = [&n](int version) {
        return "message " + n + (version > 0 ? " edit " + std::to_string(version) : "");
      };
      const auto acked = done.acknowledged.find(guid);
      std::set<std::string> allowed = {text(acked != done.acknowledged.end() ? acked->second : 0)};
      const auto open = done.unanswered.find(guid);
      if (open != done.unanswered.end()) {
        for (int version : open->second) allowed.insert(text(version));
      }
      EXPECT_EQ(allowed.count(m.GetText()), 1u)
          << guid << " holds \"" << m.GetText() << "\", " << context;
    }
    for (const std::string& guid : done.added) {
      if (done.removing.count(guid) == 0) EXPECT_EQ(copies[guid], 1) << guid << " " << context;
    }
    CMsgCacheLock lock(cache);
    DWORD queued = 0;
    cache.GetQueuedMsgCount(&queued);
    for (DWORD i = 0; i < queued; ++i) {
      CKrMessage* m = nullptr;
      cache.GetQueuedMsg(i, &m);
      if (m == nullptr) continue;
      EXPECT_EQ(done.claimed.count(m->GetGuid()), 0u) << m->GetGuid() << " sent twice, " << context;
      EXPECT_EQ(done.removed.count(m->GetGuid()), 0u) << m->GetGuid() << " removed, " << context;
    }
    for (const std::string& name : cachetest::FilesIn(cache.GetCacheFolder())) {
      EXPECT_EQ(name.find(".bad"), std::string::npos) << name << " " << context;
    }
    if (HasFailure()) {
      std::string files;
      for (const std::string& name : cachetest::FilesIn(cache.GetCacheFolder()))
        files += name + " ";
      ADD_FAILURE() << "journal:\n"
                    << platform::testing::ReadFile(journal) << "files: " << files
                    << "\nbefore the load: " << before;
      return;
    }
  }
  // The kills met work in progress, not an idle process.
  EXPECT_GT(acknowledged, static_cast<size_t>(kCyclesPerShard));
}

INSTANTIATE_TEST_SUITE_P(Shards, MsgCacheCrashTest, ::testing::Range(0, kShards + kFullDiskShards));

}  // namespace
