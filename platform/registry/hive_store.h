// One hive file: the keys and values of HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE in SQLite.
// Keys are rows (id, parent, name); a key's id never comes back after it is deleted, so a handle
// holding a deleted key's id answers ERROR_KEY_DELETED. Each operation is one transaction (writes
// take the write lock at once), so several processes may share the file. One connection per
// file and process, serialised by the store's own mutex; any thread may call any method.
//
// Programs read the same few settings for every message they handle, so the store keeps what it
// has read of keys and values. The cache is valid while the hive's change count, shared by every
// process through a small side file ("<hive>-changes") mapped into memory, stays where it was:
// a writer, holding the side file's lock, makes the count odd before its transaction and even
// after it. A read that finds the count even and unchanged answers from memory without a system
// call; one that finds it odd (a write under way, or a writer that died inside one) reads the
// file as it always did.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

struct sqlite3;

#ifndef ERROR_REGISTRY_IO_FAILED
#define ERROR_REGISTRY_IO_FAILED 1016L
#endif

namespace platform {

// The form key and value names are matched by: windows-1252 upper case.
std::string FoldName(std::string_view name);

struct StoredValue {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

struct KeyStats {
  DWORD sub_keys = 0;
  DWORD values = 0;
  DWORD max_sub_key_len = 0;
  DWORD max_value_name_len = 0;
  DWORD max_value_len = 0;
  std::int64_t written = 0;  // FILETIME ticks of the last change of the key's values
};

enum class DeleteMode {
  kLeaf,       // a key with sub-keys: ERROR_ACCESS_DENIED
  kEmptyOnly,  // a key with sub-keys: ERROR_KEY_HAS_CHILDREN
  kTree,       // everything below goes too
};

class HiveStore {
 public:
  static constexpr std::int64_t kRootKey = 1;

  // The store of the hive's current file (created with its folders when missing). Null, with
  // *error set, when the file cannot be opened.
  static std::shared_ptr<HiveStore> Open(Hive hive, LONG* error);

  HiveStore(const HiveStore&) = delete;
  HiveStore& operator=(const HiveStore&) = delete;
  ~HiveStore();

  Hive hive() const { return hive_; }
  const std::string& file() const { return file_; }
  // This store's mark of the hive's state (see HiveStamp); false while a write is under way or
  // when the store has no change count.
  bool Stamp(HiveStamp* stamp) const;

  // Every method answers a Win32 error code; `base` keys that are gone give ERROR_KEY_DELETED.
  LONG CheckKey(std::int64_t key);
  // Makes every committed change durable on disk.
  LONG Flush(std::int64_t key);
  LONG FindKey(std::int64_t base, const std::vector<std::string>& path, std::int64_t* key);
  LONG CreateKey(std::int64_t base, const std::vector<std::string>& path, std::int64_t* key,
                 bool* created);
  // The key `path` below `base` (empty path: `base` itself); the root cannot be deleted.
  LONG DeleteKey(std::int64_t base, const std::vector<std::string>& path, DeleteMode mode);

  LONG QueryValue(std::int64_t key, std::string_view name, StoredValue* value);
  LONG SetValue(std::int64_t key, std::string_view name, DWORD type, std::string_view data);
  // Writes every value in one transaction: another reader sees all of them or none.
  LONG SetValues(std::int64_t key, const std::vector<StoredValue>& values);
  LONG DeleteValue(std::int64_t key, std::string_view name);

  // Sub-keys ordered by folded name; values in the order they were first written.
  LONG EnumKey(std::int64_t key, DWORD index, std::string* name, std::int64_t* written);
  LONG EnumValue(std::int64_t key, DWORD index, StoredValue* value);
  LONG ListSubKeys(std::int64_t key, std::vector<std::string>* names);
  LONG ListValues(std::int64_t key, std::vector<StoredValue>* values);
  LONG QueryInfo(std::int64_t key, KeyStats* stats);

 private:
  class Txn;
  class WriteScope;
  using NameKey = std::pair<std::int64_t, std::string>;  // a key's id, a folded name

  HiveStore(Hive hive, std::string file);
  LONG OpenDatabase();
  LONG OpenChangeCount();
  LONG FindKeyLocked(std::int64_t base, const std::vector<std::string>& path, std::int64_t* key);
  // With `cached`, lookups are answered from and kept in the cache (see UseCache).
  LONG Resolve(std::int64_t base, const std::vector<std::string>& path, std::int64_t* key,
               bool cached = false);
  bool Exists(std::int64_t key, bool cached = false);
  LONG Touch(std::int64_t key);
  LONG StoreValue(std::int64_t key, std::string_view name, DWORD type, std::string_view data);

  // Under mutex_: whether this read may use the cache, which is emptied when the change count
  // moved since it was filled. False while the count is odd.
  bool UseCache();
  void DropCache();

  Hive hive_;
  std::string file_;
  // Never the same for two stores of this process, so a replaced file's count is never taken
  // for the old one's.
  std::uint64_t serial_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  int pid_ = getpid();  // the process whose connection db_ is
  std::mutex mutex_;    // guards db_ and the cache
  sqlite3* db_ = nullptr;
  int changes_fd_ = -1;               // the side file holding the change count
  std::uint64_t* changes_ = nullptr;  // the count, mapped from the side file

  // What this process read while the change count was cached_at_.
  std::uint64_t cached_at_ = 1;                                  // odd: nothing cached yet
  std::unordered_map<std::int64_t, bool> cached_keys_;           // id -> exists
  std::map<NameKey, std::int64_t> cached_children_;              // parent, name -> id (0: none)
  std::map<NameKey, std::optional<StoredValue>> cached_values_;  // key, name -> value or none
};

// Writes the values the desktop keeps in a user's hive (the special folders under
// "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders") where they are
// missing; called when a program opens a "Shell Folders" key of the user's hive.
void SeedUserHive(HiveStore& store);

}  // namespace platform
