// What a process has read of a hive must never hide a change: another process's write, a deleted
// key or value, a removed hive, or a write made by another thread while readers run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/hive_store.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/test_util.h"
#include "platform/testing/sandbox.h"

extern char** environ;

namespace {

using namespace registry_test;
using platform::testing::SandboxTest;

constexpr const char* kPath = "Software\\Seen";
constexpr const char* kSubPath = "Software\\Seen\\Sub";

// What a reader of kPath sees: value "A" through an open handle, and whether "Sub" opens.
std::string State(HKEY key) {
  LONG rc = ERROR_SUCCESS;
  std::string a = Get(key, "A", nullptr, &rc);
  std::string out = rc == ERROR_SUCCESS          ? "A=" + std::string(a.c_str())
                    : rc == ERROR_FILE_NOT_FOUND ? "no A"
                    : rc == ERROR_KEY_DELETED    ? "key deleted"
                                                 : "error " + std::to_string(rc);
  return out + (KeyExists(HKEY_CURRENT_USER, kSubPath) ? ", Sub" : ", no Sub");
}

bool SetA(const char* text) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExA(key, "A", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                           static_cast<DWORD>(std::strlen(text) + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool DeleteA() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return false;
  LONG rc = RegDeleteValueA(key, "A");
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool CreateSub() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSubPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

constexpr DWORD kLast = 300;

bool WriteAll() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return false;
  bool ok = true;
  for (DWORD n = 1; n <= kLast && ok; ++n)
    ok = RegSetValueExA(key, "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4) ==
         ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// The changes another process makes, by name.
const std::map<std::string, std::function<bool()>>& Changes() {
  static const auto* changes = new std::map<std::string, std::function<bool()>>{
      {"set", [] { return SetA("new"); }},
      {"delete value", DeleteA},
      {"create sub-key", CreateSub},
      {"delete sub-key",
       [] { return RegDeleteKeyA(HKEY_CURRENT_USER, kSubPath) == ERROR_SUCCESS; }},
      {"delete key", [] { return RegDeleteKeyA(HKEY_CURRENT_USER, kPath) == ERROR_SUCCESS; }},
      {"count", WriteAll},
  };
  return *changes;
}

constexpr const char* kChangeEnv = "KR_REGISTRY_CACHE_TEST_CHANGE";

// Started as the other process: make the change named in the environment and end.
[[maybe_unused]] const bool kChangeRan = [] {
  if (const char* name = std::getenv(kChangeEnv)) {
    auto found = Changes().find(name);
    _exit(found != Changes().end() && found->second() ? 0 : 1);
  }
  return false;
}();

// Makes a change in another process (this program started again), which opens the hive with a
// connection of its own, and waits for it.
void InAnotherProcess(const std::string& change) {
  pid_t pid = SpawnSelf(kChangeEnv, change);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the change failed in the other process: " << change;
}

struct ChangeCase {
  const char* name;
  std::function<void(HKEY)> setup;  // in this process, before the first read
  const char* change;               // in the other process
  const char* before;
  const char* after;
};

TEST_F(SandboxTest, AnotherProcessesChangeIsSeenByTheNextRead) {
  const std::vector<ChangeCase> cases = {
      {"value overwritten", [](HKEY key) { SetSz(key, "A", "old"); }, "set", "A=old, no Sub",
       "A=new, no Sub"},
      {"value added", [](HKEY) {}, "set", "no A, no Sub", "A=new, no Sub"},
      {"value deleted", [](HKEY key) { SetSz(key, "A", "old"); }, "delete value", "A=old, no Sub",
       "no A, no Sub"},
      {"sub-key created", [](HKEY) {}, "create sub-key", "no A, no Sub", "no A, Sub"},
      {"sub-key deleted", [](HKEY) { CreateSub(); }, "delete sub-key", "no A, Sub", "no A, no Sub"},
      {"key deleted", [](HKEY key) { SetSz(key, "A", "old"); }, "delete key", "A=old, no Sub",
       "key deleted, no Sub"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RegDeleteKeyA(HKEY_CURRENT_USER, kSubPath);
    RegDeleteKeyA(HKEY_CURRENT_USER, kPath);
    HKEY key = Create(HKEY_CURRENT_USER, kPath);
    c.setup(key);
    // Twice, so the second read is one the process could answer from what it read before.
    EXPECT_EQ(State(key), c.before);
    EXPECT_EQ(State(key), c.before);
    InAnotherProcess(c.change);
    EXPECT_EQ(State(key), c.after);
    RegCloseKey(key);
  }
}

TEST_F(SandboxTest, ARemovedHiveIsOpenedAnew) {
  HKEY key = Create(HKEY_CURRENT_USER, kPath);
  SetSz(key, "A", "old");
  RegCloseKey(key);
  ASSERT_EQ(State(Create(HKEY_CURRENT_USER, kPath)), "A=old, no Sub");
  const std::string folder =
      std::filesystem::path(platform::HiveFile(platform::Hive::CurrentUser)).parent_path().string();
  std::filesystem::remove_all(folder);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kPath));
  key = Create(HKEY_CURRENT_USER, kPath);
  EXPECT_EQ(State(key), "no A, no Sub");
  SetSz(key, "A", "fresh");
  EXPECT_EQ(State(key), "A=fresh, no Sub");
  RegCloseKey(key);
}

// A hive's stamp stays while nothing is written and moves with a write of this process or of
// another process, through the hive's root as through an open key; the root's also moves when
// the hive's file is removed and made anew.
TEST_F(SandboxTest, HiveStampMovesWithEveryChange) {
  auto stamp = [](HKEY key) {
    platform::HiveStamp s;
    EXPECT_TRUE(platform::GetKeyStamp(key, &s));
    return s;
  };
  HKEY key = Create(HKEY_CURRENT_USER, kPath);
  SetSz(key, "A", "one");
  platform::HiveStamp root_before = stamp(HKEY_CURRENT_USER);
  platform::HiveStamp key_before = stamp(key);
  EXPECT_EQ(key_before, root_before);
  const platform::HiveStamp machine = stamp(HKEY_LOCAL_MACHINE);
  ASSERT_EQ(State(key), "A=one, no Sub");
  EXPECT_EQ(stamp(HKEY_CURRENT_USER), root_before) << "a read changes nothing";
  platform::HiveStamp none;
  EXPECT_FALSE(platform::GetKeyStamp(HKEY_CLASSES_ROOT, &none));
  EXPECT_FALSE(platform::GetKeyStamp(reinterpret_cast<HKEY>(0x7777), &none));
  struct Change {
    const char* name;
    std::function<void()> make;
    bool key_moves;
  };
  const Change changes[] = {
      {"written here", [] { ASSERT_TRUE(SetA("two")); }, true},
      {"written by another process", [] { InAnotherProcess("set"); }, true},
      {"file removed",
       [] {
         std::filesystem::remove_all(
             std::filesystem::path(platform::HiveFile(platform::Hive::CurrentUser)).parent_path());
       },
       false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.make();
    const platform::HiveStamp root_after = stamp(HKEY_CURRENT_USER);
    EXPECT_NE(root_after, root_before);
    root_before = root_after;
    if (change.key_moves) {
      const platform::HiveStamp key_after = stamp(key);
      EXPECT_NE(key_after, key_before);
      key_before = key_after;
    }
    if (&change == &changes[0])
      EXPECT_EQ(stamp(HKEY_LOCAL_MACHINE), machine) << "the other hive was not written";
  }
  RegCloseKey(key);
}

// Readers in threads of this process while values change, written by another thread or by
// another process: no reader ever sees a value go back, and a read made after the last write
// sees it.
TEST_F(SandboxTest, ReadersNeverSeeAValueGoBack) {
  constexpr int kReaders = 4;
  struct WriterCase {
    const char* name;
    bool in_another_process;
  };
  for (const WriterCase& c : {WriterCase{"thread", false}, WriterCase{"process", true}}) {
    SCOPED_TRACE(c.name);
    HKEY key = Create(HKEY_CURRENT_USER, kPath);
    Set(key, "N", REG_DWORD, Dword(0));
    std::atomic<int> went_back{0};
    std::atomic<bool> written{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
      readers.emplace_back([&] {
        DWORD seen = 0;
        while (seen < kLast) {
          // A read that starts after the last write must see it.
          const bool after_last = written;
          DWORD value = 0, size = sizeof value;
          HKEY own = nullptr;
          // Half the reads open the key by its path each time, as programs reading a setting do.
          bool by_path = seen % 2 == 0;
          HKEY from = key;
          if (by_path) {
            if (RegOpenKeyExA(HKEY_CURRENT_USER, kPath, 0, KEY_READ, &own) != ERROR_SUCCESS) {
              ++went_back;
              return;
            }
            from = own;
          }
          LONG rc = RegQueryValueExA(from, "N", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value),
                                     &size);
          if (own) RegCloseKey(own);
          if (rc != ERROR_SUCCESS || value < seen || (after_last && value != kLast)) {
            ++went_back;
            return;
          }
          seen = value;
          if (seen < kLast) std::this_thread::yield();
        }
      });
    if (c.in_another_process)
      InAnotherProcess("count");
    else
      EXPECT_TRUE(WriteAll());
    written = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(went_back, 0);
    RegCloseKey(key);
  }
}

// A group of values lands in one transaction: a reader's snapshot of the key never holds part
// of a group.
TEST_F(SandboxTest, ValuesWrittenTogetherLandTogether) {
  constexpr DWORD kGroups = 200;
  HKEY key = Create(HKEY_CURRENT_USER, kPath);
  auto group = [](DWORD n) {
    return std::vector<platform::ValueWrite>{
        {"A", REG_DWORD, Dword(n)}, {"B", REG_DWORD, Dword(n)}, {"C", REG_DWORD, Dword(n)}};
  };
  ASSERT_EQ(platform::SetValuesTogether(key, group(0)), ERROR_SUCCESS);
  LONG rc = ERROR_SUCCESS;
  auto store = platform::HiveStore::Open(platform::Hive::CurrentUser, &rc);
  ASSERT_TRUE(store);
  std::int64_t id = 0;
  ASSERT_EQ(store->FindKey(platform::HiveStore::kRootKey, {"Software", "Seen"}, &id),
            ERROR_SUCCESS);

  std::atomic<int> torn{0};
  std::thread reader([&] {
    for (std::string last; last != Dword(kGroups);) {
      std::vector<platform::StoredValue> values;
      if (store->ListValues(id, &values) != ERROR_SUCCESS || values.size() != 3) {
        ++torn;
        return;
      }
      for (const auto& v : values)
        if (v.data != values[0].data) ++torn;
      last = values[0].data;
    }
  });
  for (DWORD n = 1; n <= kGroups; ++n)
    ASSERT_EQ(platform::SetValuesTogether(key, group(n)), ERROR_SUCCESS);
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Get(key, "C"), Dword(kGroups));

  // A group the key cannot take writes nothing.
  HKEY read_only = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kPath, 0, KEY_READ, &read_only), ERROR_SUCCESS);
  EXPECT_EQ(platform::SetValuesTogether(read_only, {{"D", REG_DWORD, Dword(1)}}),
            ERROR_ACCESS_DENIED);
  RegCloseKey(read_only);
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"A", "B", "C"}));
  RegCloseKey(key);
}

}  // namespace
