#include "clientcore/KrRegistry.h"

#include <optional>
#include <type_traits>

#include "clientcore/KrAppException.h"
#include "clientcore/KrCoreLog.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace clientcore {
namespace {

constexpr const char* kSource = "KrRegistry";

bool FallsBackToMachine(int code) {
  return code == kRegKeyNotOpened || code == kRegValueNotRead || code == kRegWrongType;
}

// Records this operation on a failure it passes on.
void Pass(QException& e, const char* method, int line) {
  const QExceptionInfo& first = e.GetFirstInfo();
  e.AddInfo(kSource, method, line, "", first.GetErrorCode(), first.GetWin32ErrorCode());
}

// The account id comes from outside (the server, the registration): it may not steer the key
// path. A refused one fails with `code`.
void CheckAccountKeyName(const std::string& account_id, const char* method, int code) {
  if (KrRegistry::IsValidAccountKeyName(account_id)) return;
  CoreLog(KrLogTarget::Main, 1, method, "Reg: refused account key name");
  throw QGenException(kSource, method, __LINE__, "The account id cannot name a registry key.", code,
                      0);
}

}  // namespace

KrRegistry::KrRegistry(std::string application_key)
    : application_key_(std::move(application_key)) {}

KrRegistry::~KrRegistry() {
  if (core_key_user_) RegCloseKey(core_key_user_);
  if (core_key_machine_) RegCloseKey(core_key_machine_);
}

std::string KrRegistry::KeyPath(const char* sub) const {
  return "Software\\Korvanta\\" + application_key_ + "\\2.0\\" + sub;
}

void KrRegistry::OpenBelowCoreKey(HKEY root, const std::string& sub) {
  HKEY& core_key = root == HKEY_CURRENT_USER ? core_key_user_ : core_key_machine_;
  const std::string path = KeyPath(sub.c_str());
  if (!core_key) {
    // Kept once it exists; until then every read looks from the top.
    const std::string core_path = path.substr(0, path.size() - sub.size() - 1);
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, core_path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) core_key = key;
  }
  if (core_key) {
    try {
      reg_.OpenKey(core_key, sub.c_str(), KEY_READ);
      return;
    } catch (const QException&) {
      // Missing below the kept key, or the kept key itself is gone: from the top once more,
      // whose answer (and failure) counts.
      RegCloseKey(core_key);
      core_key = nullptr;
    }
  }
  reg_.OpenKey(root, path.c_str(), KEY_READ);
}

// The common read: the user's hive; the machine's when the user's key or value is missing,
// unreadable or of the wrong type. The key is closed after every read. With `when_neither`, a
// machine's key or value that is missing, unreadable or of the wrong type gives that value
// instead of the failure.
template <typename Open, typename Read>
static auto ReadWithFallback(QRegEdit& reg, const char* method, const std::string& path, Open open,
                             Read read, std::optional<std::invoke_result_t<Read>> when_neither,
                             bool* from_user) {
  try {
    try {
      open(HKEY_CURRENT_USER);
      auto value = read();
      reg.CloseKey();
      *from_user = true;
      return value;
    } catch (QException& e) {
      reg.CloseKey();
      if (!FallsBackToMachine(ErrorCodeOf(e))) {
        CoreLog(KrLogTarget::Main, 1, method, "Reg USER: " + path);
        Pass(e, method, __LINE__);
        throw;
      }
    }
    try {
      open(HKEY_LOCAL_MACHINE);
      auto value = read();
      reg.CloseKey();
      return value;
    } catch (QException& e) {
      reg.CloseKey();
      if (when_neither && FallsBackToMachine(ErrorCodeOf(e))) return *when_neither;
      CoreLog(KrLogTarget::Main, 1, method, "Reg MACHINE: " + path);
      Pass(e, method, __LINE__);
      throw;
    }
  } catch (const QException&) {
    throw;
  } catch (...) {
    throw QUnknownException(kSource, method, __LINE__, "Unknown exception", 0, 0);
  }
}

// One access to the key at `path` of one hive, which `access` opens; the key is closed after it.
// A failure is logged with the path and passed on.
template <typename Access>
static auto AccessKey(QRegEdit& reg, const char* method, const std::string& path, Access access) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Access>>) {
      access();
      reg.CloseKey();
    } else {
      auto value = access();
      reg.CloseKey();
      return value;
    }
  } catch (QException& e) {
    reg.CloseKey();
    CoreLog(KrLogTarget::Main, 1, method, "Reg: " + path);
    Pass(e, method, __LINE__);
    throw;
  }
}

template <typename T>
std::optional<T> KrRegistry::FindKept(const std::string& name) {
  Kept kept;
  {
    std::lock_guard<std::mutex> hold(kept_lock_);
    auto it = kept_.find(name);
    if (it == kept_.end()) return std::nullopt;
    kept = it->second;
  }
  platform::HiveStamp now;
  if (!StampOf(HKEY_CURRENT_USER, &now) || now != kept.user) return std::nullopt;
  if (kept.machine && (!StampOf(HKEY_LOCAL_MACHINE, &now) || now != *kept.machine))
    return std::nullopt;
  return std::get<T>(kept.value);
}

bool KrRegistry::StampOf(HKEY root, platform::HiveStamp* stamp) {
  // Reads go through the kept core key when there is one, so its hive is the one that counts.
  QCriticalSectionLock hold(lock_);
  HKEY core_key = root == HKEY_CURRENT_USER ? core_key_user_ : core_key_machine_;
  return platform::GetKeyStamp(core_key ? core_key : root, stamp);
}

template <typename T, typename Read>
T KrRegistry::ReadKept(const std::string& name, Read read) {
  if (std::optional<T> kept = FindKept<T>(name)) return *kept;
  // Taken before the read: a write after them moves them, so what the read saw is never kept
  // beyond a change.
  platform::HiveStamp user, machine;
  const bool user_ok = StampOf(HKEY_CURRENT_USER, &user);
  const bool machine_ok = StampOf(HKEY_LOCAL_MACHINE, &machine);
  bool from_user = false;
  T value = read(&from_user);
  if (user_ok && (from_user || machine_ok)) {
    Kept kept{value, user, std::nullopt};
    if (!from_user) kept.machine = machine;
    std::lock_guard<std::mutex> hold(kept_lock_);
    kept_[name] = std::move(kept);
  }
  return value;
}

DWORD KrRegistry::ReadDword(const char* method, const char* sub, const char* name, DWORD fallback,
                            std::optional<DWORD> when_neither) {
  return ReadKept<DWORD>(std::string(sub) + "\\" + name, [&](bool* from_user) {
    QCriticalSectionLock hold(lock_);
    return ReadWithFallback(
        reg_, method, KeyPath(sub), [&](HKEY root) { OpenBelowCoreKey(root, sub); },
        [&] {
          DWORD value = 0;
          reg_.GetValue(name, value, fallback);
          return value;
        },
        when_neither, from_user);
  });
}

std::string KrRegistry::ReadString(const char* method, const char* sub, const char* name) {
  return ReadKept<std::string>(std::string(sub) + "\\" + name, [&](bool* from_user) {
    QCriticalSectionLock hold(lock_);
    return ReadWithFallback(
        reg_, method, KeyPath(sub), [&](HKEY root) { OpenBelowCoreKey(root, sub); },
        [&] {
          std::string value;
          reg_.GetValue(name, value);
          return value;
        },
        std::optional<std::string>(), from_user);
  });
}

DWORD KrRegistry::GetDispatchThreadPoolSize() {
  return ReadDword("GetDispatchThreadPoolSize", "Core", "DPSize", 3);
}
DWORD KrRegistry::GetStatusThreadPoolSize() {
  return ReadDword("GetStatusThreadPoolSize", "Core", "SPSize", 2);
}
DWORD KrRegistry::GetTransferTimeout() {
  const DWORD value = ReadDword("GetTransferTimeout", "Core", "TransferTimeout", 60000, 60000);
  return value == 0 ? 60000 : value;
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
  QCriticalSectionLock hold(lock_);
  const std::string path = KeyPath("Core");
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    try {
      reg_.OpenKey(root, path.c_str(), KEY_READ);
      DWORD value = 0;
      reg_.GetValue("USType", value, DWORD{0});
      reg_.CloseKey();
      return value;
    } catch (...) {
      try {
        reg_.CloseKey();
      } catch (...) {
      }
    }
  }
  return 0;
}

DWORD KrRegistry::GetLogLevel() {
  return ReadDword("GetLogLevel", "Debug", "LogLevel", 0, DWORD{0});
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
  CheckAccountKeyName(account_id, "GetAuthId", kRegKeyNotOpened);
  // Asked for every request: kept while the user's hive is unchanged.
  return ReadKept<std::string>("Accounts\\" + account_id + "\\AuthId", [&](bool* from_user) {
    *from_user = true;
    QCriticalSectionLock hold(lock_);
    return AccessKey(reg_, "GetAuthId", path, [&] {
      OpenBelowCoreKey(HKEY_CURRENT_USER, "Accounts\\" + account_id);
      std::string value;
      reg_.GetValue("AuthId", value);
      return value;
    });
  });
}

void KrRegistry::SetAuthId(const std::string& account_id, const std::string& auth_id) {
  const std::string path = KeyPath("Accounts") + "\\" + account_id;
  CheckAccountKeyName(account_id, "SetAuthId", kRegKeyNotCreated);
  QCriticalSectionLock hold(lock_);
  AccessKey(reg_, "SetAuthId", path, [&] {
    DWORD disposition = 0;
    reg_.CreateKey(&disposition, HKEY_CURRENT_USER, path.c_str(),
                   KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
    reg_.SetValue("AuthId", auth_id);
  });
}

std::string KrRegistry::GetWindowProductId() {
  QCriticalSectionLock hold(lock_);
  const std::string first = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  const std::string second = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  try {
    reg_.OpenKey(HKEY_LOCAL_MACHINE, first.c_str(), KEY_READ);
    std::string value;
    reg_.GetValue("ProductId", value);
    reg_.CloseKey();
    return value;
  } catch (QException& e) {
    reg_.CloseKey();
    int code = ErrorCodeOf(e);
    if (code != kRegKeyNotOpened && code != kRegValueNotRead) {
      CoreLog(KrLogTarget::Main, 1, "GetWindowProductId", "Reg: " + first);
      Pass(e, "GetWindowProductId", __LINE__);
      throw;
    }
  }
  return AccessKey(reg_, "GetWindowProductId", second, [&] {
    reg_.OpenKey(HKEY_LOCAL_MACHINE, second.c_str(), KEY_READ);
    std::string value;
    reg_.GetValue("ProductId", value);
    return value;
  });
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
