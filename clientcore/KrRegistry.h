// The client core's own settings, under "Software\Korvanta\<application key>\2.0" with the
// subkeys "Core", "Debug" and "Accounts" (and one key per account below "Accounts"): server
// address and security, thread pool sizes, logging, the service-provider id, the accounts'
// AuthIds, the choice of the unique string and the Windows product id it may use.
//
// Not the product settings class of the same name used by the rest of the product: this one
// lives in namespace clientcore and is linked only into the client core.
//
// A read opens the key, reads one value and closes the key, and keeps what it read: the next read
// of the same value answers from memory while the hives it came from are unchanged (the
// registry's stamp of the hive each read goes to, which moves with every write by any process). A
// value read from the user's hive depends on that hive only; one the machine's hive answered (or
// its default when neither had it) on both. Failures are never kept. The core's key ("...\2.0") of
// each hive is kept open for the object's life and the keys below it are opened from there, which
// spares finding the whole path from the hive's top at every read (the registry still answers every
// read with the hive's current content, whoever changed it). A key below that cannot be opened
// through the kept handle is looked for once more from the top (the core's key may have been
// deleted and made anew meanwhile). Any thread may call; one lock serialises the accesses through
// the one registry wrapper. Failures throw the wrapper's QGenException with the registry codes
// (1501 key cannot be opened, 1502 value cannot be written, 1503 value missing or unreadable, 1504
// wrong type, 1506 key cannot be created); any other failure becomes a QUnknownException.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "legacy/qbase/Synchronization/QCriticalSection.h"
#include "legacy/qbase/System/QRegEdit.h"
#include "platform/base/types.h"
#include "platform/registry/registry.h"

namespace clientcore {

class KrRegistry {
 public:
  explicit KrRegistry(std::string application_key);
  virtual ~KrRegistry();
  KrRegistry(const KrRegistry&) = delete;
  KrRegistry& operator=(const KrRegistry&) = delete;

  // Core values: the current user's key, else the machine's when the user's key is missing or
  // unreadable. A missing DWORD value gives its default.
  DWORD GetDispatchThreadPoolSize();  // "DPSize", 3
  DWORD GetStatusThreadPoolSize();    // "SPSize", 2
  DWORD GetUrlSecurity();             // "UrlSecurity", 0
  DWORD GetUSType();                  // "USType", 0; never throws
  // How long a request's sending or its answer may take, in milliseconds (at least 1).
  DWORD GetTransferTimeout();     // "TransferTimeout", 60000
  std::string GetDocumentName();  // "DocName"
  std::string GetDocumentRoot();  // "DocRoot"
  std::string GetRemoteHost();    // "RemoteHost"
  // Debug values.
  std::string GetLogNames();  // "LogNames"
  DWORD GetLogLevel();        // "LogLevel", 0; 0 also when neither hive has it readable
  // Accounts values.
  std::string GetSPID();  // "SPID"
  // The account's "AuthId", current user only. An account id that cannot name a key (not 1 to 31
  // printable characters, or holding "\" or "/", or only dots) is refused with 1501.
  std::string GetAuthId(const std::string& account_id);
  // Creates the account's key for the current user and writes "AuthId"; a bad account id is
  // refused with 1506 and nothing is written.
  void SetAuthId(const std::string& account_id, const std::string& auth_id);
  // "ProductId" of the machine's Windows version keys.
  std::string GetWindowProductId();
  // The private folder of the core's log files ("<private temporary folder>/Korvanta/", mode
  // 0700, checked to be ours); "" when no such folder can be made safe.
  std::string GetLogFolder();

  // True when the account id may name a registry key (see GetAuthId).
  static bool IsValidAccountKeyName(const std::string& account_id);

  const std::string& application_key() const { return application_key_; }

 private:
  std::string KeyPath(const char* sub) const;
  // Opens the key `sub` below the core's key of `root`'s hive into reg_ (under lock_); fails as
  // QRegEdit::OpenKey does.
  void OpenBelowCoreKey(HKEY root, const std::string& sub);
  // With when_neither, a value that the machine's hive lacks as well (missing, unreadable or of
  // the wrong type) reads as when_neither instead of failing.
  DWORD ReadDword(const char* method, const char* sub, const char* name, DWORD fallback,
                  std::optional<DWORD> when_neither = std::nullopt);
  std::string ReadString(const char* method, const char* sub, const char* name);

  // A value kept from an earlier read, with the stamps of the hives it depends on.
  struct Kept {
    std::variant<DWORD, std::string> value;
    platform::HiveStamp user;
    std::optional<platform::HiveStamp> machine;  // set when the machine's hive answered
  };
  // The stamp of the hive of `root` that reads go to (through the kept core key when open).
  bool StampOf(HKEY root, platform::HiveStamp* stamp);
  // The kept value of `name` when the hives it depends on are unchanged.
  template <typename T>
  std::optional<T> FindKept(const std::string& name);
  // Answers the kept value of `name`, else read(&from_user) (which tells whether the user's hive
  // answered), keeping its answer under the stamps taken before it.
  template <typename T, typename Read>
  T ReadKept(const std::string& name, Read read);

  std::string application_key_;
  QRegEdit reg_;
  QCriticalSection lock_;
  // The core's key of the user's and of the machine's hive while open (guarded by lock_).
  HKEY core_key_user_ = nullptr;
  HKEY core_key_machine_ = nullptr;
  // Kept values by "<sub>\\<name>" (guarded by kept_lock_, taken alone, never with lock_ held).
  std::mutex kept_lock_;
  std::map<std::string, Kept, std::less<>> kept_;
};

}  // namespace clientcore
