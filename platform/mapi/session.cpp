// MAPIInitialize, MAPILogonEx and the session: stores table, status table, opening entries.
#include <cstring>

#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_internal.h"
#include "platform/mapi/mapi_testing.h"

namespace platform::mapi {

namespace {

// Process-wide start-up state, guarded by g_init_mu. MAPIInitialize raises g_init_count and
// MAPIUninitialize lowers it; MAPILogonEx refuses to work while it is 0, and otherwise opens a
// profile and wraps it in a Session, which lists and opens stores, the address book and single
// entries from that profile. The two call counters only go up and serve the query functions below.
// After two initializations and one uninitialization, g_init_count is 1 and MAPI still counts as
// initialized.
std::mutex g_init_mu;
int g_init_count = 0;
HRESULT g_fail_next_init = S_OK;
int g_init_calls = 0;
int g_uninit_calls = 0;

// Holds a share in one open profile and hands that share to the stores and address books it opens.
// Most methods check their arguments first, then logged_off_, and only then touch the profile.
class Session final : public ComObject<IMAPISession> {
 public:
  explicit Session(std::shared_ptr<ProfileDb> db) : db_(std::move(db)) {}

  STDMETHODIMP GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) override {
    return MakeMapiError(hr, "", flags, out);
  }
  STDMETHODIMP GetMsgStoresTable(ULONG flags, LPMAPITABLE* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (logged_off_) return MAPI_E_END_OF_SESSION;
    std::vector<TableRow> rows;
    bool failed = false;
    for (auto id : db_->Stores(&failed)) {
      PropMap props;
      // One store that cannot be loaded fails the whole call, so the caller does not get a table
      // that silently lacks it.
      if (!db_->LoadProps(id, &props)) return MAPI_E_CORRUPT_STORE;
      TableRow row;
      std::string eid = MakeEntryId(EntryKind::kStore, id);
      row[PROP_ID(PR_ENTRYID)] = MakeBinary(PR_ENTRYID, eid);
      row[PROP_ID(PR_RECORD_KEY)] = MakeBinary(PR_RECORD_KEY, eid);
      row[PROP_ID(PR_INSTANCE_KEY)] = MakeBinary(PR_INSTANCE_KEY, eid);
      // An entry id begins with four flag bytes followed by the 16-byte provider UID, so bytes 4
      // to 19 name the provider.
      row[PROP_ID(PR_MDB_PROVIDER)] = MakeBinary(PR_MDB_PROVIDER, eid.substr(4, 16));
      row[PROP_ID(PR_OBJECT_TYPE)] = MakeLong(PR_OBJECT_TYPE, MAPI_STORE);
      // Copied only where the store has them. PR_DEFAULT_STORE is then filled in as false, so a
      // search for the default store finds a value in each row.
      for (ULONG tag : {PR_DISPLAY_NAME, PR_DEFAULT_STORE, PR_RESOURCE_FLAGS})
        if (auto it = props.find(PROP_ID(tag)); it != props.end()) row[it->first] = it->second;
      if (!row.count(PROP_ID(PR_DEFAULT_STORE)))
        row[PROP_ID(PR_DEFAULT_STORE)] = MakeBool(PR_DEFAULT_STORE, false);
      rows.push_back(std::move(row));
    }
    // A damaged profile is an error, never a profile without stores.
    if (failed) return MAPI_E_CORRUPT_STORE;
    *out = NewTable(std::move(rows), {PR_ENTRYID, PR_DISPLAY_NAME, PR_DEFAULT_STORE, PR_RECORD_KEY,
                                      PR_MDB_PROVIDER});
    return S_OK;
  }
  STDMETHODIMP OpenMsgStore(ULONG_PTR, ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags,
                            LPMDB* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    if (flags & ~(MDB_NO_DIALOG | MDB_WRITE | MDB_NO_MAIL | MDB_TEMPORARY | MAPI_BEST_ACCESS |
                  MAPI_DEFERRED_ERRORS))
      return MAPI_E_UNKNOWN_FLAGS;
    if (logged_off_) return MAPI_E_END_OF_SESSION;
    auto ref = ParseEntryId(cb, reinterpret_cast<const BYTE*>(eid));
    if (!ref || ref->kind != EntryKind::kStore) return MAPI_E_INVALID_ENTRYID;
    LPUNKNOWN unk = nullptr;
    // The MDB_ flags are only validated above; the open itself gets 0. Without an iid the caller
    // receives IMsgStore.
    HRESULT hr = OpenStoreEntry(db_, *ref, iid ? iid : &IID_IMsgStore, 0, nullptr, &unk);
    if (FAILED(hr)) return hr;
    *out = static_cast<LPMDB>(static_cast<IUnknown*>(unk));
    return S_OK;
  }
  STDMETHODIMP OpenAddressBook(ULONG_PTR, LPCIID iid, ULONG flags, LPADRBOOK* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    if (flags & ~(AB_NO_DIALOG_FLAG | MAPI_DEFERRED_ERRORS)) return MAPI_E_UNKNOWN_FLAGS;
    if (iid && *iid != IID_IAddrBook && *iid != IID_IMAPIProp && *iid != IID_IUnknown)
      return MAPI_E_INTERFACE_NOT_SUPPORTED;
    if (logged_off_) return MAPI_E_END_OF_SESSION;
    *out = NewAddressBook(db_);
    return S_OK;
  }
  STDMETHODIMP GetStatusTable(ULONG flags, LPMAPITABLE* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    // One fixed row for the spooler; nothing is read from the profile.
    TableRow row;
    row[PROP_ID(PR_ENTRYID)] = MakeBinary(PR_ENTRYID, MakeEntryId(EntryKind::kStatus, 1));
    row[PROP_ID(PR_RESOURCE_TYPE)] = MakeLong(PR_RESOURCE_TYPE, MAPI_SPOOLER);
    row[PROP_ID(PR_DISPLAY_NAME)] = MakeString(PR_DISPLAY_NAME, "MAPI Spooler");
    row[PROP_ID(PR_OBJECT_TYPE)] = MakeLong(PR_OBJECT_TYPE, MAPI_STATUS);
    *out = NewTable({row}, {PR_ENTRYID, PR_RESOURCE_TYPE, PR_DISPLAY_NAME});
    return S_OK;
  }
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    if (flags & ~(MAPI_MODIFY | MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS))
      return MAPI_E_UNKNOWN_FLAGS;
    if (logged_off_) return MAPI_E_END_OF_SESSION;
    if (!eid || cb == 0) return MAPI_E_INVALID_ENTRYID;
    auto ref = ParseEntryId(cb, reinterpret_cast<const BYTE*>(eid));
    // A one-off address carries its data in the id itself and does not parse as an entry of the
    // profile, so it is tried second and goes to the address book.
    if (!ref) {
      if (ParseOneOffId(cb, reinterpret_cast<const BYTE*>(eid)))
        return OpenAbEntry(db_, cb, eid, iid, flags, type, out);
      return MAPI_E_INVALID_ENTRYID;
    }
    // Depends on the order of EntryKind: address-book kinds must be numbered from kAbRoot upward
    // and store kinds below it. A new kind placed on the wrong side would be sent to the wrong
    // opener.
    if (static_cast<ULONG>(ref->kind) >= static_cast<ULONG>(EntryKind::kAbRoot))
      return OpenAbEntry(db_, cb, eid, iid, flags, type, out);
    return OpenStoreEntry(db_, *ref, iid, flags, type, out);
  }
  STDMETHODIMP Logoff(ULONG_PTR, ULONG flags, ULONG) override {
    if (flags & ~(0x1u /* MAPI_LOGOFF_SHARED */ | 0x2u /* MAPI_LOGOFF_UI */))
      return MAPI_E_UNKNOWN_FLAGS;
    // Only sets the flag; db_ stays held until the session object itself goes away.
    logged_off_ = true;
    return S_OK;
  }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMAPISession; }

 private:
  static constexpr ULONG AB_NO_DIALOG_FLAG = 0x00000001u;
  std::shared_ptr<ProfileDb> db_;
  // Atomic because Logoff may run on one thread while another is opening something; no other lock
  // guards it.
  std::atomic<bool> logged_off_{false};
};

}  // namespace

bool MapiInitialized() {
  std::lock_guard<std::mutex> lock(g_init_mu);
  return g_init_count > 0;
}

void FailNextMapiInitialize(HRESULT result) {
  std::lock_guard<std::mutex> lock(g_init_mu);
  // Only failure codes take effect, so passing S_OK cancels a failure that is still pending.
  g_fail_next_init = result;
}

int MapiInitializeCount() {
  std::lock_guard<std::mutex> lock(g_init_mu);
  return g_init_calls;
}

int MapiUninitializeCount() {
  std::lock_guard<std::mutex> lock(g_init_mu);
  return g_uninit_calls;
}

}  // namespace platform::mapi

HRESULT MAPIInitialize(LPVOID lpMapiInit) {
  // A null argument means defaults and skips the checks.
  if (lpMapiInit) {
    auto* init = static_cast<MAPIINIT_0*>(lpMapiInit);
    if (init->ulVersion > 0) return MAPI_E_VERSION;
    if (init->ulFlags & ~(MAPI_MULTITHREAD_NOTIFICATIONS | 0x8u /* MAPI_NO_COINIT */))
      return MAPI_E_UNKNOWN_FLAGS;
  }
  std::lock_guard<std::mutex> lock(platform::mapi::g_init_mu);
  // The prepared failure is used once: it is cleared before returning and neither counter moves,
  // so the next call succeeds normally and no matching MAPIUninitialize is needed.
  if (FAILED(platform::mapi::g_fail_next_init)) {
    const HRESULT result = platform::mapi::g_fail_next_init;
    platform::mapi::g_fail_next_init = S_OK;
    return result;
  }
  ++platform::mapi::g_init_count;
  ++platform::mapi::g_init_calls;
  return S_OK;
}

void MAPIUninitialize() {
  std::lock_guard<std::mutex> lock(platform::mapi::g_init_mu);
  ++platform::mapi::g_uninit_calls;
  // Surplus calls are counted but cannot push g_init_count below 0; otherwise the next
  // MAPIInitialize would only bring it back to 0 and logons would still be refused.
  if (platform::mapi::g_init_count > 0) --platform::mapi::g_init_count;
}

HRESULT MAPILogonEx(ULONG_PTR, LPSTR lpszProfileName, LPSTR lpszPassword, ULONG ulFlags,
                    LPMAPISESSION* lppSession) {
  (void)lpszPassword;  // profiles carry no password
  if (!lppSession) return MAPI_E_INVALID_PARAMETER;
  *lppSession = nullptr;
  // Takes and releases g_init_mu inside the call, so the lock is not held while the profile is
  // opened.
  if (!platform::mapi::MapiInitialized()) return MAPI_E_NOT_INITIALIZED;
  if (ulFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
  constexpr ULONG kKnown = MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS | MAPI_NEW_SESSION |
                           MAPI_NO_MAIL | MAPI_LOGON_UI | 0x4u /* MAPI_EXPLICIT_PROFILE */ |
                           0x8000u /* MAPI_NO_MAIL */ | 0x00000200u /* MAPI_SERVICE_UI_ALWAYS */ |
                           0x00001000u /* MAPI_TIMEOUT_SHORT */ | 0x00010000u /* MAPI_NT_SERVICE */;
  if (ulFlags & ~kKnown) return MAPI_E_UNKNOWN_FLAGS;
  if (!(ulFlags & MAPI_EXTENDED)) return MAPI_E_NO_SUPPORT;
  std::string profile = (lpszProfileName && *lpszProfileName) ? lpszProfileName : "";
  // A null name and an empty one both select the default profile, whether or not MAPI_USE_DEFAULT
  // is given.
  if (profile.empty()) profile = platform::mapi::DefaultProfile();
  auto db = platform::mapi::ProfileDb::Open(profile, false);
  if (!db) return MAPI_E_LOGON_FAILED;
  *lppSession = new platform::mapi::Session(db);
  return S_OK;
}
