// One hive file: the keys and values of HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE in SQLite.
// Keys are rows (id, parent, name); a key's id never comes back after it is deleted, so a handle
// holding a deleted key's id answers ERROR_KEY_DELETED. Each operation is one transaction (writes
// take the write lock at once), so several processes may share the file. One connection per
// file and process, serialised by the store's own mutex; any thread may call any method.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
  LONG DeleteValue(std::int64_t key, std::string_view name);

  // Sub-keys ordered by folded name; values in the order they were first written.
  LONG EnumKey(std::int64_t key, DWORD index, std::string* name, std::int64_t* written);
  LONG EnumValue(std::int64_t key, DWORD index, StoredValue* value);
  LONG ListSubKeys(std::int64_t key, std::vector<std::string>* names);
  LONG ListValues(std::int64_t key, std::vector<StoredValue>* values);
  LONG QueryInfo(std::int64_t key, KeyStats* stats);

 private:
  class Txn;
  HiveStore(Hive hive, std::string file);
  LONG OpenDatabase();
  LONG Resolve(std::int64_t base, const std::vector<std::string>& path, std::int64_t* key);
  bool Exists(std::int64_t key);
  LONG Touch(std::int64_t key);

  Hive hive_;
  std::string file_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  int pid_ = getpid();  // the process whose connection db_ is
  std::mutex mutex_;    // guards db_
  sqlite3* db_ = nullptr;
};

// Writes the values the desktop keeps in a user's hive (the special folders under
// "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders") where they are
// missing; called when a program opens a "Shell Folders" key of the user's hive.
void SeedUserHive(HiveStore& store);

}  // namespace platform
