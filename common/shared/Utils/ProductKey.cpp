/*
 * Reads single settings from the registry, with the caller's default as the last resort. The two
 * public readers build the path and try a query helper on the user hive, then on the machine hive;
 * the named getters are thin calls on them. Each query opens and closes its own key, so no handle
 * outlives a call.
 */
#include "common/shared/Utils/ProductKey.h"

#include <vector>

#include "platform/registry/registry.h"

namespace ProductKey {
namespace {

std::string KeyPath(const std::string& subkey) {
  return subkey.empty() ? std::string(kAddinKey) : std::string(kAddinKey) + "\\" + subkey;
}

// Writes the result only on success, so a failed try on the user hive leaves nothing behind for
// the machine hive.
bool QueryString(HKEY root, const std::string& path, const std::string& name, std::string* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  // Room for 254 characters and the terminator; a longer value makes the query fail with
  // ERROR_MORE_DATA.
  std::vector<char> buffer(255, '\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(buffer.size());
  LSTATUS rc = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                reinterpret_cast<LPBYTE>(buffer.data()), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  // Registry strings may be stored without a terminator; this one bounds the copy below even when
  // all 255 bytes are filled.
  buffer.back() = '\0';
  *out = buffer.data();
  return true;
}

bool QueryDword(HKEY root, const std::string& path, const std::string& name, DWORD* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  LSTATUS rc =
      RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return false;
  *out = value;
  return true;
}

}  // namespace

std::string ReadString(const std::string& fallback, const std::string& subkey,
                       const std::string& name) {
  const std::string path = KeyPath(subkey);
  std::string value;
  if (QueryString(HKEY_CURRENT_USER, path, name, &value)) return value;
  if (QueryString(HKEY_LOCAL_MACHINE, path, name, &value)) return value;
  return fallback;
}

DWORD ReadDword(DWORD fallback, const std::string& subkey, const std::string& name) {
  const std::string path = KeyPath(subkey);
  DWORD value = 0;
  // A stored 0 counts as found, so it wins over the machine hive and the default.
  if (QueryDword(HKEY_CURRENT_USER, path, name, &value)) return value;
  if (QueryDword(HKEY_LOCAL_MACHINE, path, name, &value)) return value;
  return fallback;
}

std::string GetInstallRoot() {
  std::string root = ReadString("", "", "InstallRoot");
  // Everything loaded from the installation is found from an absolute folder only.
  if (root.empty() || root[0] != '/') return std::string();
  return root;
}

std::string GetProductName(const std::string& fallback) {
  return ReadString(fallback, "", "ProductName");
}

DWORD GetLogLevel() {
  return ReadDword(5, "Debug", "LogLevel");
}

}  // namespace ProductKey
