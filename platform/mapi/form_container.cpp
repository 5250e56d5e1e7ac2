// The local form container over "forms.db" in the MAPI folder.
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include "platform/base/paths.h"
#include "platform/mapi/form_interfaces.h"
#include "platform/mapi/mapi_internal.h"

namespace platform::mapi {

namespace {

// Runs one statement with the class bound; answers the number of changed or found rows, -1 on
// failure.
int RunOnForms(const char* sql, const std::string& message_class) {
  // Runs on every call, so even a lookup on a fresh machine creates the folder and an empty
  // forms.db.
  if (!platform::CreateDirectories(platform::MapiDir())) return -1;
  sqlite3* db = nullptr;
  std::string path = platform::JoinPath(platform::MapiDir(), "forms.db");
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and that handle must still be
    // closed.
    sqlite3_close(db);
    return -1;
  }
  // Set before any statement runs, so a lock held by another connection is waited for up to ten
  // seconds.
  sqlite3_busy_timeout(db, 10000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  int result = -1;
  // NOCASE on the key governs both WHERE class=? and uniqueness: installing IPM.Note after
  // ipm.note replaces the one row.
  if (sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS forms(class TEXT PRIMARY KEY COLLATE NOCASE)",
                   nullptr, nullptr, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(s, 1, message_class.c_str(), -1, SQLITE_TRANSIENT);
      int rc = sqlite3_step(s);
      // SELECT COUNT stops at a row whose first column is the answer, possibly 0; INSERT and
      // DELETE finish without a row and give the changed rows. Any other code leaves -1.
      if (rc == SQLITE_ROW)
        result = sqlite3_column_int(s, 0);
      else if (rc == SQLITE_DONE)
        result = sqlite3_changes(db);
    }
    // Must precede the close, since sqlite3_close refuses a connection with a live statement;
    // finalizing null does nothing.
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return result;
}

class FormContainer final : public ComObject<IMAPIFormContainer> {
 public:
  STDMETHODIMP GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) override {
    return MakeMapiError(hr, "", flags, out);
  }
  STDMETHODIMP InstallForm(ULONG_PTR, ULONG flags, LPCSTR path) override {
    if (!path) return MAPI_E_INVALID_PARAMETER;
    if (flags) return MAPI_E_UNKNOWN_FLAGS;
    struct stat st {};
    if (::stat(path, &st) != 0) return MAPI_E_NOT_FOUND;
    std::string name = path;
    // Without a slash, npos + 1 wraps to 0 and the whole name stays. Next only the last extension
    // is cut: forms/IPM.Note.Phone.cfg gives IPM.Note.Phone.
    name = name.substr(name.find_last_of('/') + 1);
    name = name.substr(0, name.find_last_of('.'));
    return InstallLocalForm(name) ? S_OK : MAPI_E_DISK_ERROR;
  }
  STDMETHODIMP RemoveForm(LPCSTR message_class) override {
    if (!message_class || !*message_class) return MAPI_E_INVALID_PARAMETER;
    int n = RunOnForms("DELETE FROM forms WHERE class=?", message_class);
    if (n < 0) return MAPI_E_DISK_ERROR;
    return n == 0 ? MAPI_E_NOT_FOUND : S_OK;
  }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMAPIFormContainer; }
};

}  // namespace

bool InstallLocalForm(const std::string& message_class) {
  return !message_class.empty() &&
         RunOnForms("INSERT OR REPLACE INTO forms(class) VALUES(?)", message_class) >= 0;
}

bool LocalFormInstalled(const std::string& message_class) {
  // A failed query answers -1, which also reads as not installed.
  return RunOnForms("SELECT COUNT(*) FROM forms WHERE class=?", message_class) > 0;
}

}  // namespace platform::mapi

HRESULT MAPIOpenLocalFormContainer(LPMAPIFORMCONTAINER* ppfcnt) {
  if (!ppfcnt) return MAPI_E_INVALID_PARAMETER;
  *ppfcnt = nullptr;
  if (!platform::mapi::MapiInitialized()) return MAPI_E_NOT_INITIALIZED;
  *ppfcnt = new platform::mapi::FormContainer();
  return S_OK;
}
