/*
 * Resolves key handles to RegistryKey objects and carries out the registry operations on them.
 * LookupKey builds a fresh key for a supported predefined handle and takes any other from a table
 * shared by the process. A plain key passes its id to one HiveStore. A classes key has no store of
 * its own: Sides finds its path in both hives, and the method then merges, picks a side or works
 * on both. Methods that read or change contents test the rights in access_ first, and in the
 * classes view call Check before Sides, so a vanished key is reported as deleted.
 */
#include "platform/registry/registry_key.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <unordered_map>

namespace platform {

namespace {

constexpr std::int64_t kRoot = HiveStore::kRootKey;
constexpr std::size_t kMaxKeyNameLength = 255;

// Builds a path counted from a hive's root, so it must be used with kRoot and not with a key's own
// id. For path {"A"} and sub {"B"} it gives Software, Classes, A, B.
std::vector<std::string> ClassesPath(const std::vector<std::string>& path,
                                     const std::vector<std::string>& sub = {}) {
  std::vector<std::string> full{"Software", "Classes"};
  full.insert(full.end(), path.begin(), path.end());
  full.insert(full.end(), sub.begin(), sub.end());
  return full;
}

std::vector<std::string> Concat(const std::vector<std::string>& a,
                                const std::vector<std::string>& b) {
  std::vector<std::string> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

bool HiveWritable(Hive hive) {
  return !IsHiveReadOnly(hive);
}

// A side that vanished between being looked up and being used counts as absent.
bool Absent(LONG rc) {
  return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_KEY_DELETED;
}

// The mutex guards both the map and next. Keys are held by shared pointer, so a thread that has
// looked one up can go on using it after another thread removes the handle.
struct HandleTable {
  std::mutex mutex;
  std::unordered_map<std::uint32_t, std::shared_ptr<RegistryKey>> keys;
  std::uint32_t next = 0x1000;
};

HandleTable& Table() {
  static auto* table = new HandleTable;  // lives until exit, as the handles do
  return *table;
}

constexpr std::uint32_t kFirstHandle = 0x1000;
// Stays below 0x80000000, where the predefined keys begin, so an issued handle is never taken for
// one of them. It is a whole number of steps of 4 from kFirstHandle.
constexpr std::uint32_t kLastHandle = 0x7ffffff0;

std::uint32_t HandleValue(HKEY handle) {
  auto v = reinterpret_cast<std::uintptr_t>(handle);
  // A value wider than 32 bits becomes 0, which is never issued, instead of being cut down to a
  // handle that exists: 0x100001000 would otherwise match 0x1000.
  return v > 0xffffffffu ? 0 : static_cast<std::uint32_t>(v);
}

}  // namespace

// The checks in RegistryKey test key rights such as KEY_SET_VALUE, so generic bits have to be
// translated before they are stored. Specific bits pass through: GENERIC_READ | KEY_SET_VALUE
// becomes KEY_READ | KEY_SET_VALUE.
REGSAM MapKeyAccess(REGSAM sam, bool writable) {
  REGSAM out = sam & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL |
                       MAXIMUM_ALLOWED | KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (sam & GENERIC_READ) out |= KEY_READ;
  if (sam & GENERIC_WRITE) out |= KEY_WRITE;
  if (sam & GENERIC_EXECUTE) out |= KEY_EXECUTE;
  if (sam & GENERIC_ALL) out |= KEY_ALL_ACCESS;
  if (sam & MAXIMUM_ALLOWED) out |= writable ? KEY_ALL_ACCESS : KEY_READ;
  return out;
}

LONG SplitSubKey(LPCSTR sub_key, std::vector<std::string>* parts) {
  parts->clear();
  if (!sub_key) return ERROR_SUCCESS;
  std::string_view path(sub_key);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  // Here "" and a string of backslashes alone both look empty. The first character of the original
  // tells them apart: "" means the key itself, while "\" is refused.
  if (path.empty()) return *sub_key ? ERROR_BAD_PATHNAME : ERROR_SUCCESS;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    // Catches a leading '\' on the first pass and a doubled one later: in "a\\b" the second part
    // starts at 2, where the next separator already stands. Parts found before an error stay in
    // the output, so callers must go by the return code.
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    parts->emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

std::shared_ptr<RegistryKey> RegistryKey::InHive(std::shared_ptr<HiveStore> store, std::int64_t id,
                                                 REGSAM access) {
  // The constructor is private, which rules out std::make_shared here.
  std::shared_ptr<RegistryKey> key(new RegistryKey);
  key->store_ = std::move(store);
  key->id_ = id;
  key->access_ = access;
  return key;
}

// store_ stays null in such a key, so each method has to branch on classes_ before it touches
// store_.
std::shared_ptr<RegistryKey> RegistryKey::InClasses(std::vector<std::string> path, REGSAM access) {
  std::shared_ptr<RegistryKey> key(new RegistryKey);
  key->classes_ = true;
  key->path_ = std::move(path);
  key->access_ = access;
  return key;
}

// For the classes view one writable hive is enough. A single operation may still be refused, as
// when DeleteKey meets a copy in the read-only hive.
bool RegistryKey::Writable() const {
  if (!classes_) return HiveWritable(store_->hive());
  return HiveWritable(Hive::CurrentUser) || HiveWritable(Hive::LocalMachine);
}

// Looks up the path below Software\Classes in both hives. A missing key only leaves that side not
// present; any other error, or a hive that cannot be opened, fails the call even if the other hive
// has the key. On success both stores are set, which Create and SetValues need in order to create
// a key on an absent side. An id may be used only when present is true.
LONG RegistryKey::Sides(const std::vector<std::string>& sub, Side* user, Side* machine) const {
  for (auto [hive, side] : {std::pair{Hive::CurrentUser, user}, {Hive::LocalMachine, machine}}) {
    LONG rc = ERROR_SUCCESS;
    side->store = HiveStore::Open(hive, &rc);
    if (!side->store) return rc;
    rc = side->store->FindKey(kRoot, ClassesPath(path_, sub), &side->id);
    side->present = rc == ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
  }
  return ERROR_SUCCESS;
}

// A classes key counts as deleted only when neither hive has its path any more. As it is held by
// path and not by id, it becomes valid again if the same path is created anew.
LONG RegistryKey::Check() {
  if (!classes_) return store_->CheckKey(id_);
  if (path_.empty()) return ERROR_SUCCESS;  // the classes root always exists
  Side user, machine;
  LONG rc = Sides({}, &user, &machine);
  if (rc != ERROR_SUCCESS) return rc;
  return user.present || machine.present ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG RegistryKey::Flush() {
  if (!classes_) return store_->Flush(id_);
  LONG rc = Check();
  if (rc != ERROR_SUCCESS) return rc;
  for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
    auto store = HiveStore::Open(hive, &rc);
    if (!store) return rc;
    // Flushes from the root, so it does not matter which of the two hives holds this key's path.
    rc = store->Flush(kRoot);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

// Needs no right on this key. The rights in sam are stored as given, so generic bits must already
// be mapped. The output is set only on success.
LONG RegistryKey::Open(const std::vector<std::string>& sub, REGSAM sam,
                       std::shared_ptr<RegistryKey>* out) {
  if (!classes_) {
    // The desktop keeps the user's special folders under "Shell Folders" for programs to read:
    // they are written when a program first looks there.
    if (store_->hive() == Hive::CurrentUser && !sub.empty() &&
        FoldName(sub.back()) == "SHELL FOLDERS")
      SeedUserHive(*store_);
    std::int64_t id = 0;
    // Runs after the seeding above, so that the first look can already find what was written.
    LONG rc = store_->FindKey(id_, sub, &id);
    if (rc != ERROR_SUCCESS) return rc;
    *out = InHive(store_, id, sam);
    return ERROR_SUCCESS;
  }
  // Without this check, opening a sub-key of a deleted key would report ERROR_FILE_NOT_FOUND
  // instead of ERROR_KEY_DELETED.
  LONG rc = Check();
  if (rc != ERROR_SUCCESS) return rc;
  Side user, machine;
  rc = Sides(sub, &user, &machine);
  if (rc != ERROR_SUCCESS) return rc;
  // The classes root itself opens even if neither hive has Software\Classes yet, in line with
  // Check.
  if (!user.present && !machine.present && !(path_.empty() && sub.empty()))
    return ERROR_FILE_NOT_FOUND;
  *out = InClasses(Concat(path_, sub), sam);
  return ERROR_SUCCESS;
}

LONG RegistryKey::Create(const std::vector<std::string>& sub, REGSAM sam,
                         std::shared_ptr<RegistryKey>* out, bool* created) {
  // Without the right to create, an existing key may still be opened.
  if (!(access_ & KEY_CREATE_SUB_KEY)) {
    LONG rc = Open(sub, sam, out);
    // The key is missing and would have to be created, so what the caller lacks is the right, not
    // the path.
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_ACCESS_DENIED;
    *created = false;
    return rc;
  }
  if (!classes_) {
    std::int64_t id = 0;
    LONG rc = store_->CreateKey(id_, sub, &id, created);
    if (rc != ERROR_SUCCESS) return rc;
    *out = InHive(store_, id, sam);
    return ERROR_SUCCESS;
  }
  LONG rc = Check();
  if (rc != ERROR_SUCCESS) return rc;
  Side user, machine;
  rc = Sides(sub, &user, &machine);
  if (rc != ERROR_SUCCESS) return rc;
  *created = false;
  if (!user.present && !machine.present && !(path_.empty() && sub.empty())) {
    // A key new to both hives goes to the machine's hive if that takes writes, even when its
    // parent exists only in the user's. The merged view shows it under the parent either way.
    Side& target = HiveWritable(Hive::LocalMachine) ? machine : user;
    std::int64_t id = 0;
    rc = target.store->CreateKey(kRoot, ClassesPath(path_, sub), &id, created);
    if (rc != ERROR_SUCCESS) return rc;
  }
  *out = InClasses(Concat(path_, sub), sam);
  return ERROR_SUCCESS;
}

LONG RegistryKey::DeleteKey(const std::vector<std::string>& sub, DeleteMode mode) {
  // Any one write right is enough, so a handle with only KEY_SET_VALUE may delete a sub-key
  // although it may not create one.
  if (!(access_ & kKeyWriteRights)) return ERROR_ACCESS_DENIED;
  if (!classes_) return store_->DeleteKey(id_, sub, mode);
  if (path_.empty() && sub.empty()) return ERROR_ACCESS_DENIED;  // the classes root stays
  LONG rc = Check();
  if (rc != ERROR_SUCCESS) return rc;
  Side user, machine;
  rc = Sides(sub, &user, &machine);
  if (rc != ERROR_SUCCESS) return rc;
  if (!user.present && !machine.present) return ERROR_FILE_NOT_FOUND;
  // Check everything before changing anything, so a refusal leaves both hives as they were.
  for (Side* side : {&user, &machine}) {
    if (!side->present) continue;
    // Removing only the user's copy would leave the key visible through the machine's, so one
    // read-only copy refuses the whole call.
    if (IsHiveReadOnly(side->store->hive())) return ERROR_ACCESS_DENIED;
    if (mode != DeleteMode::kTree) {
      // Each side's own children count. If the user's copy has none and the machine's has two, the
      // call is refused here, before the user's copy is gone. A failed QueryInfo is passed over,
      // since the delete below returns a result of its own.
      KeyStats stats;
      rc = side->store->QueryInfo(side->id, &stats);
      if (rc == ERROR_SUCCESS && stats.sub_keys > 0)
        return mode == DeleteMode::kLeaf ? ERROR_ACCESS_DENIED : ERROR_KEY_HAS_CHILDREN;
    }
  }
  for (Side* side : {&user, &machine}) {
    if (!side->present) continue;
    // The id already names the key to delete, hence the empty sub-path. A side that has vanished
    // since the lookup is as good as deleted.
    rc = side->store->DeleteKey(side->id, {}, mode);
    if (rc != ERROR_SUCCESS && !Absent(rc)) return rc;
  }
  return ERROR_SUCCESS;
}

LONG RegistryKey::QueryValue(std::string_view name, StoredValue* value) {
  if (!(access_ & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (!classes_) return store_->QueryValue(id_, name, value);
  LONG rc = Check();
  if (rc != ERROR_SUCCESS) return rc;
  Side user, machine;
  rc = Sides({}, &user, &machine);
  if (rc != ERROR_SUCCESS) return rc;
  for (Side* side : {&user, &machine}) {
    if (!side->present) continue;
    rc = side->store->QueryValue(side->id, name, value);
    // Falls through per value, not per key: if the user's key holds only "A" and the machine's
    // holds "B", asking for "B" still finds it. A real error on the user's side ends the search
    // instead of being hidden by the machine's value.
    if (!Absent(rc)) return rc;
  }
  return ERROR_FILE_NOT_FOUND;
}

LONG RegistryKey::SetValue(std::string_view name, DWORD type, std::string_view data) {
  // A group of one, so the rights check and the choice of hive live in SetValues alone.
  return SetValues({StoredValue{std::string(name), type, std::string(data)}});
}

LONG RegistryKey::SetValues(const std::vector<StoredValue>& values) {
  if (!(access_ & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!classes_) return store_->SetValues(id_, values);
  LONG rc = Check();
  if (rc != ERROR_SUCCESS) return rc;
  Side user, machine;
  rc = Sides({}, &user, &machine);
  if (rc != ERROR_SUCCESS) return rc;
  // The user's side wins if it has the key, even when the machine's has it too. A key only in the
  // machine's hive is written there, unless that hive is read-only; then the user's side is
  // chosen.
  Side& target = user.present || !HiveWritable(Hive::LocalMachine) ? user : machine;
  // Reached when the key is only in a read-only machine hive, or for a classes root not yet stored
  // in the chosen hive. CreateKey fills in target.id, which SetValues needs below.
  if (!target.present) {
    bool created = false;
    rc = target.store->CreateKey(kRoot, ClassesPath(path_), &target.id, &created);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return target.store->SetValues(target.id, values);
}

LONG RegistryKey::DeleteValue(std::string_view name) {
  if (!(access_ & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!classes_) return store_->DeleteValue(id_, name);
  LONG rc = Check();
  if (rc != ERROR_SUCCESS) return rc;
  Side user, machine;
  rc = Sides({}, &user, &machine);
  if (rc != ERROR_SUCCESS) return rc;
  bool deleted = false;
  // The value is deleted on both sides, because removing only the user's would bring the machine's
  // back into view. Finding it on one side is enough for success.
  for (Side* side : {&user, &machine}) {
    if (!side->present) continue;
    rc = side->store->DeleteValue(side->id, name);
    if (rc == ERROR_SUCCESS)
      deleted = true;
    else if (!Absent(rc))
      return rc;
  }
  return deleted ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Merges the sub-key names of both hives, without regard to case, and sorts them by folded name.
// The user's side is read first, so its spelling wins: "beta" there with "Alpha" and "BETA" on the
// machine's gives Alpha, beta.
LONG RegistryKey::MergedSubKeys(std::vector<std::string>* names,
                                std::vector<std::int64_t>* written) {
  LONG rc = Check();
  if (rc != ERROR_SUCCESS) return rc;
  Side user, machine;
  rc = Sides({}, &user, &machine);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::pair<std::string, std::string>> merged;  // folded, as shown
  std::set<std::string> seen;
  for (Side* side : {&user, &machine}) {
    if (!side->present) continue;
    std::vector<std::string> list;
    rc = side->store->ListSubKeys(side->id, &list);
    if (rc != ERROR_SUCCESS && !Absent(rc)) return rc;
    for (std::string& name : list) {
      std::string fold = FoldName(name);
      if (seen.insert(fold).second) merged.emplace_back(fold, std::move(name));
    }
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  names->clear();
  for (auto& entry : merged) names->push_back(std::move(entry.second));
  // Zeros stand in for write times, one per name, so that EnumKey can index both lists alike.
  // QueryInfo passes null because it has no use for them.
  if (written) written->assign(names->size(), 0);
  return ERROR_SUCCESS;
}

// Unlike the sub-keys, values are not sorted: the user's come first in the store's order, then
// those only the machine has. A and B over B and C give A, the user's B, and C.
LONG RegistryKey::MergedValues(std::vector<StoredValue>* values) {
  LONG rc = Check();
  if (rc != ERROR_SUCCESS) return rc;
  Side user, machine;
  rc = Sides({}, &user, &machine);
  if (rc != ERROR_SUCCESS) return rc;
  values->clear();
  std::set<std::string> seen;
  for (Side* side : {&user, &machine}) {
    if (!side->present) continue;
    std::vector<StoredValue> list;
    rc = side->store->ListValues(side->id, &list);
    if (rc != ERROR_SUCCESS && !Absent(rc)) return rc;
    for (StoredValue& value : list)
      if (seen.insert(FoldName(value.name)).second) values->push_back(std::move(value));
  }
  return ERROR_SUCCESS;
}

LONG RegistryKey::EnumKey(DWORD index, std::string* name, std::int64_t* written) {
  if (!(access_ & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (!classes_) return store_->EnumKey(id_, index, name, written);
  std::vector<std::string> names;
  std::vector<std::int64_t> times;
  // The merged list is built again on each call, so an index is only good for the current
  // contents: a sub-key added or removed between two calls can shift the rest.
  LONG rc = MergedSubKeys(&names, &times);
  if (rc != ERROR_SUCCESS) return rc;
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  *name = names[index];
  if (written) *written = times[index];
  return ERROR_SUCCESS;
}

LONG RegistryKey::EnumValue(DWORD index, StoredValue* value) {
  // Listing values needs the same right as reading them, not KEY_ENUMERATE_SUB_KEYS.
  if (!(access_ & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (!classes_) return store_->EnumValue(id_, index, value);
  std::vector<StoredValue> values;
  LONG rc = MergedValues(&values);
  if (rc != ERROR_SUCCESS) return rc;
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  *value = std::move(values[index]);
  return ERROR_SUCCESS;
}

LONG RegistryKey::QueryInfo(KeyStats* stats) {
  if (!(access_ & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (!classes_) return store_->QueryInfo(id_, stats);
  std::vector<std::string> names;
  std::vector<StoredValue> values;
  LONG rc = MergedSubKeys(&names, nullptr);
  // Each merge looks at the hives anew, so a change by another writer can fall between the two
  // counts.
  if (rc == ERROR_SUCCESS) rc = MergedValues(&values);
  if (rc != ERROR_SUCCESS) return rc;
  *stats = KeyStats{};
  // Counts are taken after merging, so a name present in both hives counts once. The name lengths
  // below leave out the terminating null.
  stats->sub_keys = static_cast<DWORD>(names.size());
  stats->values = static_cast<DWORD>(values.size());
  for (const auto& n : names)
    stats->max_sub_key_len = std::max<DWORD>(stats->max_sub_key_len, n.size());
  for (const auto& v : values) {
    stats->max_value_name_len = std::max<DWORD>(stats->max_value_name_len, v.name.size());
    stats->max_value_len = std::max<DWORD>(stats->max_value_len, v.data.size());
  }
  return ERROR_SUCCESS;
}

HKEY AddKeyHandle(std::shared_ptr<RegistryKey> key) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  // The search starts at next and moves in steps of 4, so a closed handle's number is not issued
  // again until the counter has wrapped. The first key gets 0x1000 and leaves next at 0x1004;
  // after 0x7ffffff0 it returns to 0x1000.
  std::uint32_t value = table.next;
  while (table.keys.count(value)) value = value >= kLastHandle ? kFirstHandle : value + 4;
  table.next = value >= kLastHandle ? kFirstHandle : value + 4;
  table.keys.emplace(value, std::move(key));
  return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(value));
}

bool IsPredefinedKey(HKEY handle) {
  std::uint32_t v = HandleValue(handle);
  return v >= 0x80000000u && v <= 0x80000006u;
}

// Predefined keys get KEY_ALL_ACCESS even when the hive is read-only, so a write through them
// passes the rights check and has to be refused by the store. The output is set only on success.
LONG LookupKey(HKEY handle, std::shared_ptr<RegistryKey>* key) {
  LONG rc = ERROR_SUCCESS;
  if (handle == HKEY_CURRENT_USER || handle == HKEY_LOCAL_MACHINE) {
    auto store =
        HiveStore::Open(handle == HKEY_CURRENT_USER ? Hive::CurrentUser : Hive::LocalMachine, &rc);
    if (!store) return rc;
    *key = RegistryKey::InHive(store, HiveStore::kRootKey, KEY_ALL_ACCESS);
    return ERROR_SUCCESS;
  }
  if (handle == HKEY_CLASSES_ROOT) {
    *key = RegistryKey::InClasses({}, KEY_ALL_ACCESS);
    return ERROR_SUCCESS;
  }
  if (IsPredefinedKey(handle)) return ERROR_NOT_SUPPORTED;  // HKEY_USERS and the rest
  HandleTable& table = Table();
  // The shared pointer is copied under the lock, so the caller's key outlives a RemoveKeyHandle on
  // another thread.
  std::lock_guard lock(table.mutex);
  auto it = table.keys.find(HandleValue(handle));
  if (it == table.keys.end()) return ERROR_INVALID_HANDLE;
  *key = it->second;
  return ERROR_SUCCESS;
}

bool RemoveKeyHandle(HKEY handle) {
  HandleTable& table = Table();
  std::shared_ptr<RegistryKey> gone;  // released outside the lock
  // Must be declared after gone: locals are destroyed in reverse order, so the mutex is released
  // before the key, and perhaps its last hold on a store, is let go.
  std::lock_guard lock(table.mutex);
  auto it = table.keys.find(HandleValue(handle));
  if (it == table.keys.end()) return false;
  gone = std::move(it->second);
  table.keys.erase(it);
  return true;
}

bool GetKeyStamp(HKEY key, HiveStamp* stamp) {
  std::shared_ptr<RegistryKey> found;
  // The order of the two tests matters, because found is null unless the lookup succeeds.
  return LookupKey(key, &found) == ERROR_SUCCESS && found->Stamp(stamp);
}

}  // namespace platform
