// What a key handle names, and the process's table of key handles.
// A RegistryKey is either one key of one hive (held by its id, so it notices being deleted) or a
// path of the merged classes view, HKCU\Software\Classes over HKLM\Software\Classes, looked up
// again on every call. Reads of the merged view see both hives, the user's first. Writes go to
// the user's key when it exists, else to the machine's (created as needed), or to the user's hive
// when the machine hive is read-only: the behaviour of Windows for an administrator, which is
// what an installer on this platform is. Any thread may use a key; it holds no lock of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/registry/hive_store.h"

namespace platform {

// Rights that change something; a handle without any of them is read-only.
inline constexpr REGSAM kKeyWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// Generic rights and MAXIMUM_ALLOWED become key rights (MAXIMUM_ALLOWED gives only read rights
// where nothing may be written); the WOW64 view flags are dropped, there is one view.
REGSAM MapKeyAccess(REGSAM sam, bool writable);

// Splits a sub-key path at '\'. Null or "" give no parts; trailing '\' are ignored; a leading
// '\' or an empty part give ERROR_BAD_PATHNAME; a part longer than 255 gives
// ERROR_INVALID_PARAMETER.
LONG SplitSubKey(LPCSTR sub_key, std::vector<std::string>* parts);

class RegistryKey {
 public:
  static std::shared_ptr<RegistryKey> InHive(std::shared_ptr<HiveStore> store, std::int64_t id,
                                             REGSAM access);
  static std::shared_ptr<RegistryKey> InClasses(std::vector<std::string> path, REGSAM access);

  REGSAM access() const { return access_; }
  // Only before the key is shared through a handle.
  void set_access(REGSAM access) { access_ = access; }
  // Whether some hive behind the key takes writes.
  bool Writable() const;

  LONG Check();
  LONG Flush();
  LONG Open(const std::vector<std::string>& sub, REGSAM sam, std::shared_ptr<RegistryKey>* out);
  LONG Create(const std::vector<std::string>& sub, REGSAM sam, std::shared_ptr<RegistryKey>* out,
              bool* created);
  LONG DeleteKey(const std::vector<std::string>& sub, DeleteMode mode);
  LONG QueryValue(std::string_view name, StoredValue* value);
  LONG SetValue(std::string_view name, DWORD type, std::string_view data);
  LONG SetValues(const std::vector<StoredValue>& values);
  LONG DeleteValue(std::string_view name);
  LONG EnumKey(DWORD index, std::string* name, std::int64_t* written);
  LONG EnumValue(DWORD index, StoredValue* value);
  LONG QueryInfo(KeyStats* stats);
  // The stamp of the hive a plain key reads from; false for the classes view.
  bool Stamp(HiveStamp* stamp) const { return !classes_ && store_ && store_->Stamp(stamp); }

 private:
  struct Side {
    std::shared_ptr<HiveStore> store;
    std::int64_t id = 0;
    bool present = false;
  };
  RegistryKey() = default;
  LONG Sides(const std::vector<std::string>& sub, Side* user, Side* machine) const;
  LONG MergedSubKeys(std::vector<std::string>* names, std::vector<std::int64_t>* written);
  LONG MergedValues(std::vector<StoredValue>* values);

  bool classes_ = false;
  std::shared_ptr<HiveStore> store_;  // plain key
  std::int64_t id_ = 0;
  std::vector<std::string> path_;  // classes view: the path below Software\Classes
  REGSAM access_ = 0;
};

// Adds a key to the handle table; the handle is a small number that fits in 32 bits.
HKEY AddKeyHandle(std::shared_ptr<RegistryKey> key);
// The key a handle names (predefined keys included): ERROR_INVALID_HANDLE for unknown handles.
LONG LookupKey(HKEY handle, std::shared_ptr<RegistryKey>* key);
bool IsPredefinedKey(HKEY handle);
bool RemoveKeyHandle(HKEY handle);

}  // namespace platform
