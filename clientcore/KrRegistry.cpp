#include "clientcore/KrRegistry.h"

#include <memory>
#include <vector>

#include "clientcore/KrCoreError.h"
#include "clientcore/KrCoreLog.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace clientcore {
namespace {

constexpr const char* kSource = "KrRegistry";

// One open key, closed when it goes.
class Key {
 public:
  Key(HKEY root, const std::string& path, REGSAM access, bool create) {
    LSTATUS rc =
        create ? RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, access, nullptr, &key_, nullptr)
               : RegOpenKeyExA(root, path.c_str(), 0, access, &key_);
    if (rc != ERROR_SUCCESS) {
      key_ = nullptr;
      throw KrCoreError(kSource, create ? "CreateKey" : "OpenKey",
                        create ? kRegKeyNotCreated : kRegKeyNotOpened,
                        (create ? "Key cannot be created: " : "Key cannot be opened: ") + path,
                        static_cast<DWORD>(rc));
    }
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  DWORD ReadDword(const char* name, DWORD fallback) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    LSTATUS rc =
        RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (rc == ERROR_FILE_NOT_FOUND) return fallback;
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && (type != REG_DWORD || size != 4)))
      throw KrCoreError(kSource, "ReadDword", kRegWrongType,
                        std::string("Value has the wrong type: ") + name);
    if (rc != ERROR_SUCCESS)
      throw KrCoreError(kSource, "ReadDword", kRegValueNotRead,
                        std::string("Value cannot be read: ") + name, static_cast<DWORD>(rc));
    return value;
  }

  std::string ReadString(const char* name) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS rc = RegQueryValueExA(key_, name, nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ)
      throw KrCoreError(kSource, "ReadString", kRegWrongType,
                        std::string("Value has the wrong type: ") + name);
    if (rc != ERROR_SUCCESS)
      throw KrCoreError(kSource, "ReadString", kRegValueNotRead,
                        std::string("Value cannot be read: ") + name, static_cast<DWORD>(rc));
    std::vector<char> data(size + 1, '\0');
    rc = RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (rc != ERROR_SUCCESS)
      throw KrCoreError(kSource, "ReadString", kRegValueNotRead,
                        std::string("Value cannot be read: ") + name, static_cast<DWORD>(rc));
    data[std::min<size_t>(size, data.size() - 1)] = '\0';
    return std::string(data.data());
  }

  void WriteString(const char* name, const std::string& value) {
    LSTATUS rc = RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1));
    if (rc != ERROR_SUCCESS)
      throw KrCoreError(kSource, "WriteString", kRegValueNotWritten,
                        std::string("Value cannot be written: ") + name, static_cast<DWORD>(rc));
  }

 private:
  HKEY key_ = nullptr;
};

bool FallsBackToMachine(int code) {
  return code == kRegKeyNotOpened || code == kRegValueNotRead || code == kRegWrongType;
}

// The common read: the user's hive, then the machine's for a missing or unreadable key or value.
template <typename Read>
auto ReadWithFallback(const char* method, const std::string& path, Read read) {
  try {
    try {
      Key key(HKEY_CURRENT_USER, path, KEY_READ, false);
      return read(key);
    } catch (KrCoreError& e) {
      if (!FallsBackToMachine(e.code())) {
        CoreLog(KrLogTarget::Main, 1, method, "Reg USER: " + path);
        e.AddInfo(kSource, method);
        throw;
      }
    }
    try {
      Key key(HKEY_LOCAL_MACHINE, path, KEY_READ, false);
      return read(key);
    } catch (KrCoreError& e) {
      CoreLog(KrLogTarget::Main, 1, method, "Reg MACHINE: " + path);
      e.AddInfo(kSource, method);
      throw;
    }
  } catch (const KrCoreError&) {
    throw;
  } catch (const std::exception& e) {
    throw KrCoreError(kSource, method, 0, "Unknown exception");
  }
}

}  // namespace

KrRegistry::KrRegistry(std::string application_key)
    : application_key_(std::move(application_key)) {}

std::string KrRegistry::KeyPath(const char* sub) const {
  return "Software\\Korvanta\\" + application_key_ + "\\2.0\\" + sub;
}

DWORD KrRegistry::ReadDword(const char* method, const char* sub, const char* name, DWORD fallback) {
  std::lock_guard<std::mutex> hold(lock_);
  return ReadWithFallback(method, KeyPath(sub),
                          [&](Key& key) { return key.ReadDword(name, fallback); });
}

std::string KrRegistry::ReadString(const char* method, const char* sub, const char* name) {
  std::lock_guard<std::mutex> hold(lock_);
  return ReadWithFallback(method, KeyPath(sub), [&](Key& key) { return key.ReadString(name); });
}

DWORD KrRegistry::GetDispatchThreadPoolSize() {
  return ReadDword("GetDispatchThreadPoolSize", "Core", "DPSize", 3);
}
DWORD KrRegistry::GetStatusThreadPoolSize() {
  return ReadDword("GetStatusThreadPoolSize", "Core", "SPSize", 2);
}
DWORD KrRegistry::GetUrlSecurity() {
  return ReadDword("GetUrlSecurity", "Core", "UrlSecurity", 0);
}
std::string KrRegistry::GetDocumentName() {
  return ReadString("GetDocumentName", "Core", "DocName");
}
std::string KrRegistry::GetDocumentRoot() {
  return ReadString("GetDocumentRoot", "Core", "DocRoot");
}
std::string KrRegistry::GetRemoteHost() {
  return ReadString("GetRemoteHost", "Core", "RemoteHost");
}
std::string KrRegistry::GetLogNames() {
  return ReadString("GetLogNames", "Debug", "LogNames");
}
std::string KrRegistry::GetSPID() {
  return ReadString("GetSPID", "Accounts", "SPID");
}

DWORD KrRegistry::GetUSType() {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string path = KeyPath("Core");
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    try {
      Key key(root, path, KEY_READ, false);
      return key.ReadDword("USType", 0);
    } catch (const std::exception&) {
    }
  }
  return 0;
}

DWORD KrRegistry::GetLogLevel() {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string path = KeyPath("Debug");
  try {
    Key key(HKEY_CURRENT_USER, path, KEY_READ, false);
    return key.ReadDword("LogLevel", 0);
  } catch (KrCoreError& e) {
    if (!FallsBackToMachine(e.code())) {
      CoreLog(KrLogTarget::Main, 1, "GetLogLevel", "Reg USER: " + path);
      e.AddInfo(kSource, "GetLogLevel");
      throw;
    }
  }
  try {
    Key key(HKEY_LOCAL_MACHINE, path, KEY_READ, false);
    return key.ReadDword("LogLevel", 0);
  } catch (KrCoreError& e) {
    if (FallsBackToMachine(e.code())) return 0;
    CoreLog(KrLogTarget::Main, 1, "GetLogLevel", "Reg MACHINE: " + path);
    e.AddInfo(kSource, "GetLogLevel");
    throw;
  }
}

bool KrRegistry::IsValidAccountKeyName(const std::string& account_id) {
  if (account_id.empty() || account_id.size() > 31) return false;
  bool only_dots = true;
  for (char c : account_id) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '\\' || c == '/') return false;
    if (c != '.') only_dots = false;
  }
  return !only_dots;
}

std::string KrRegistry::GetAuthId(const std::string& account_id) {
  const std::string path = KeyPath("Accounts") + "\\" + account_id;
  if (!IsValidAccountKeyName(account_id)) {
    CoreLog(KrLogTarget::Main, 1, "GetAuthId", "Reg: refused account key name");
    throw KrCoreError(kSource, "GetAuthId", kRegKeyNotOpened,
                      "The account id cannot name a registry key.");
  }
  std::lock_guard<std::mutex> hold(lock_);
  try {
    Key key(HKEY_CURRENT_USER, path, KEY_READ, false);
    return key.ReadString("AuthId");
  } catch (KrCoreError& e) {
    CoreLog(KrLogTarget::Main, 1, "GetAuthId", "Reg: " + path);
    e.AddInfo(kSource, "GetAuthId");
    throw;
  }
}

void KrRegistry::SetAuthId(const std::string& account_id, const std::string& auth_id) {
  const std::string path = KeyPath("Accounts") + "\\" + account_id;
  if (!IsValidAccountKeyName(account_id)) {
    CoreLog(KrLogTarget::Main, 1, "SetAuthId", "Reg: refused account key name");
    throw KrCoreError(kSource, "SetAuthId", kRegKeyNotCreated,
                      "The account id cannot name a registry key.");
  }
  std::lock_guard<std::mutex> hold(lock_);
  try {
    Key key(HKEY_CURRENT_USER, path, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, true);
    key.WriteString("AuthId", auth_id);
  } catch (KrCoreError& e) {
    CoreLog(KrLogTarget::Main, 1, "SetAuthId", "Reg: " + path);
    e.AddInfo(kSource, "SetAuthId");
    throw;
  }
}

std::string KrRegistry::GetWindowProductId() {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string first = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  const std::string second = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  try {
    Key key(HKEY_LOCAL_MACHINE, first, KEY_READ, false);
    return key.ReadString("ProductId");
  } catch (KrCoreError& e) {
    if (e.code() != kRegKeyNotOpened && e.code() != kRegValueNotRead) {
      CoreLog(KrLogTarget::Main, 1, "GetWindowProductId", "Reg: " + first);
      e.AddInfo(kSource, "GetWindowProductId");
      throw;
    }
  }
  try {
    Key key(HKEY_LOCAL_MACHINE, second, KEY_READ, false);
    return key.ReadString("ProductId");
  } catch (KrCoreError& e) {
    CoreLog(KrLogTarget::Main, 1, "GetWindowProductId", "Reg: " + second);
    e.AddInfo(kSource, "GetWindowProductId");
    throw;
  }
}

std::string KrRegistry::GetLogFolder() {
  // The logs hold request traffic, so they live in the user's private temporary folder, never in
  // a shared one.
  std::string temp = platform::PrivateTempDir();
  if (temp.empty()) return "";
  std::string folder = platform::JoinPath(temp, "Korvanta");
  if (!platform::EnsurePrivateDir(folder)) return "";
  return folder + "/";
}

}  // namespace clientcore
