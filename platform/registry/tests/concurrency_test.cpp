/*
 * Puts one hive under load from two processes, from a forked child and from eight threads, and
 * checks that no write is lost and no key is created twice. The test program is also its own
 * writer: started with the child variable set, it does a writer's work during static
 * initialization and exits before any test runs. Writers and the forked child report through exit
 * codes, threads through an atomic counter, and the final state is checked only after they have
 * all been waited for or joined.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/tests/test_util.h"
#include "platform/testing/sandbox.h"

extern char** environ;

namespace {

using namespace registry_test;
using platform::testing::SandboxTest;

// Used by the writers and by the checking test alike; both are the same program, so the two sides
// agree on the number.
constexpr int kProcessRounds = 60;
// Its presence alone turns the program into a writer; its value is the writer's id.
constexpr const char* kChildEnv = "KR_REGISTRY_TEST_CHILD";

// The work of one writer process: create the shared keys (only one process may see each one as
// new), write values of its own and overwrite a value both write, then record how many keys it
// created. Runs before the tests when the program is started as a writer, and ends the process.
int RunWriter(const std::string& id) {
  // The stored length is data.size(), so text has to bring its own terminating zero; the callers
  // below append it to the id.
  auto set = [](HKEY key, const std::string& name, DWORD type, const std::string& data) {
    return RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  };
  // The return values 1 to 4 become the exit code and tell which step failed.
  HKEY shared = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &shared, nullptr) != ERROR_SUCCESS)
    return 1;
  int created = 0;
  for (int i = 0; i < kProcessRounds; ++i) {
    std::string path = "Software\\Shared\\K" + std::to_string(i);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition) != ERROR_SUCCESS)
      return 2;
    // Creation has to be atomic between the processes for this count to work: if one writer sees
    // 35 keys as new, the other must see the remaining 25.
    if (disposition == REG_CREATED_NEW_KEY) ++created;
    bool ok = set(key, "From" + id, REG_SZ, id + '\0');
    RegCloseKey(key);
    // The P names contain the writer's id and never collide, while Last is written by both in
    // turn.
    ok = ok && set(shared, "P" + id + "_" + std::to_string(i), REG_DWORD, Dword(i)) &&
         set(shared, "Last", REG_SZ, id + '\0');
    if (!ok) return 3;
  }
  if (!set(shared, "Created" + id, REG_DWORD, Dword(created))) return 4;
  RegCloseKey(shared);
  return 0;
}

// Initialized before main, so a writer never reaches gtest. _exit skips static destructors and
// exit handlers. Without the variable this is just false and the tests run as usual.
[[maybe_unused]] const bool kWriterRan = [] {
  if (const char* id = std::getenv(kChildEnv)) _exit(RunWriter(id));
  return false;
}();

pid_t SpawnWriter(const std::string& id) {
  return SpawnSelf(kChildEnv, id);
}

TEST_F(SandboxTest, TwoProcessesWriteOneHive) {
  // Both are started before either is waited for, so that their work can overlap.
  pid_t a = SpawnWriter("1");
  pid_t b = SpawnWriter("2");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  for (pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code means something only after a normal exit; a writer killed by a signal stops
    // the test here.
    ASSERT_TRUE(WIFEXITED(status)) << "status=" << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a writer failed";
  }
  HKEY shared = Create(HKEY_CURRENT_USER, "Software\\Shared");
  DWORD created1 = 0, created2 = 0;
  std::string c1 = Get(shared, "Created1"), c2 = Get(shared, "Created2");
  // memcpy below takes four bytes from each string, so a missing or short value must end the test
  // first.
  ASSERT_EQ(c1.size(), 4u);
  ASSERT_EQ(c2.size(), 4u);
  std::memcpy(&created1, c1.data(), 4);
  std::memcpy(&created2, c2.data(), 4);
  EXPECT_EQ(created1 + created2, static_cast<DWORD>(kProcessRounds))
      << "each key is created exactly once: " << created1 << " + " << created2;
  for (int i = 0; i < kProcessRounds; ++i) {
    for (const char* id : {"1", "2"}) {
      std::string name = "P" + std::string(id) + "_" + std::to_string(i);
      EXPECT_EQ(Get(shared, name.c_str()), Dword(i)) << name;
    }
    std::string path = "Software\\Shared\\K" + std::to_string(i);
    HKEY key = Create(HKEY_CURRENT_USER, path.c_str());
    // One From value per writer: From1 and From2.
    EXPECT_EQ(ValueNames(key).size(), 2u) << path;
    RegCloseKey(key);
  }
  std::string last = Get(shared, "Last");
  EXPECT_TRUE(last == Bytes("1\0", 2) || last == Bytes("2\0", 2));
  EXPECT_EQ(SubKeys(shared).size(), static_cast<std::size_t>(kProcessRounds));
  RegCloseKey(shared);
}

TEST_F(SandboxTest, ForkedChildUsesAConnectionOfItsOwn) {
  // The parent uses the registry before the fork, so the child starts with a copy of state that is
  // already in use.
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Fork");
  SetSz(key, "Parent", "before");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HKEY child = nullptr;
    // The child tries a handle it opens itself and then the one it inherited; both must work. The
    // length 2 is the letter and its zero.
    bool ok = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Fork", 0, KEY_ALL_ACCESS, &child) ==
                  ERROR_SUCCESS &&
              RegSetValueExA(child, "Child", 0, REG_SZ, reinterpret_cast<const BYTE*>("c"), 2) ==
                  ERROR_SUCCESS &&
              RegSetValueExA(key, "ChildThroughParentHandle", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>("p"), 2) == ERROR_SUCCESS;
    // Leaves without unwinding, so the child neither tears down the parent's sandbox nor goes on
    // with the remaining tests.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  SetSz(key, "Parent", "after");
  // Values are listed in the order they were first written: Parent stays in front although it was
  // overwritten last.
  EXPECT_EQ(ValueNames(key),
            (std::vector<std::string>{"Parent", "Child", "ChildThroughParentHandle"}));
  EXPECT_EQ(Get(key, "Parent"), Bytes("after\0", 6));
  RegCloseKey(key);
}

TEST_F(SandboxTest, ThreadsHammerOneKey) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  // The key has to exist before the threads start, because they only open it and count a failed
  // open as an error.
  HKEY setup = Create(HKEY_CURRENT_USER, "Software\\Hammer");
  RegCloseKey(setup);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      std::string own = "T" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Hammer", 0, KEY_ALL_ACCESS, &key) !=
            ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        DWORD v = static_cast<DWORD>(i);
        if (RegSetValueExA(key, own.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) ||
            RegSetValueExA(key, "Shared", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4))
          ++failures;
        // No other thread writes this name, so the value read must be the one just written. Shared
        // gets no such check, as another thread may have changed it in between.
        DWORD back = 0, size = 4;
        if (RegQueryValueExA(key, own.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&back),
                             &size) != ERROR_SUCCESS ||
            back != v)
          ++failures;
        // Sub-keys come and go under the others' feet; only these answers are allowed.
        HKEY sub = nullptr;
        // Creating must succeed whether Churn is there or not. After that another thread may
        // delete it, so the write may find its key deleted and the delete may find nothing.
        LONG rc =
            RegCreateKeyExA(key, "Churn", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
        if (rc == ERROR_SUCCESS) {
          LONG set = RegSetValueExA(sub, "V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
          if (set != ERROR_SUCCESS && set != ERROR_KEY_DELETED) ++failures;
          RegCloseKey(sub);
        } else {
          ++failures;
        }
        rc = SHDeleteKeyA(key, "Churn");
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) ++failures;
        RegCloseKey(key);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Hammer");
  // The last round writes 49, and an older number here would mean a lost update.
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(Get(key, ("T" + std::to_string(t)).c_str()), Dword(kRounds - 1));
  // Eight values of the threads' own plus Shared make 9.
  EXPECT_EQ(ValueNames(key).size(), static_cast<std::size_t>(kThreads + 1));
  RegCloseKey(key);
}

}  // namespace
