// Message store objects over the profile database: store, folders, messages, spooler status.
#include <algorithm>

#include "platform/base/clock.h"
#include "platform/mapi/prop_object.h"

namespace platform::mapi {

// Implements the MAPI store, folder, message and spooler status objects, the first three on top of
// rows in a shared ProfileDb. OpenStoreEntry is the hub: the OpenEntry methods parse an entry id
// and pass it there, it builds and loads the matching object, and HandOut turns that object into
// the interface asked for. Properties sit in each object's props_ map, with ids and counts added
// on request by AddComputed. Folders and stores write their map back in AfterChange, while a
// message gathers changes in memory until Persist commits them in one transaction. A message from
// CreateMessage owns a provisional row, which is deleted again if the object goes away unsaved.
std::string NameText(const MAPINAMEID& name) {
  // A numeric name or a null string gives an empty result, so a caller can't tell these apart from
  // a string name that is itself empty.
  if (name.ulKind != MNID_STRING || !name.Kind.lpwstrName) return {};
  std::string out;
  for (const char16_t* p = name.Kind.lpwstrName; *p; ++p) {
    char32_t c = *p;
    // Encodes to UTF-8 by size: one byte below 0x80, two below 0x800, otherwise three. For example
    // 0xE9 becomes 0xC0|3 and 0x80|0x29, which is C3 A9, and 0x20AC becomes E2 82 AC.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// One registered name. The kind decides which of lid and name identifies it; MapName compares just
// that one.
struct LocalName {
  GUID guid;
  ULONG kind;
  LONG lid;
  std::string name;
};
// Guards g_local_names. MapName holds it across both search and append, so two threads asking for
// the same new name get the same id.
std::mutex g_local_names_mu;
// Entries are appended and not erased or reordered, since an id is a position: removing one would
// shift the meaning of the ids after it.
std::vector<LocalName> g_local_names;  // id = 0x8000 + index

}  // namespace

// Looks a name up in the process-wide list and returns its id, adding it when create is set. Zero
// means not found or no room, and can't clash with a real id because those start at 0x8000.
ULONG PropCore::MapName(const GUID& guid, ULONG kind, LONG lid, const std::string& name,
                        bool create) {
  std::lock_guard<std::mutex> lock(g_local_names_mu);
  for (std::size_t i = 0; i < g_local_names.size(); ++i) {
    const auto& n = g_local_names[i];
    if (n.guid == guid && n.kind == kind && (kind == MNID_ID ? n.lid == lid : n.name == name))
      return static_cast<ULONG>(0x8000 + i);
  }
  // The cap keeps ids within 16 bits: the last index let in is 0x7FFE, giving id 0xFFFE, so 0xFFFF
  // is not handed out.
  if (!create || g_local_names.size() >= 0x7FFF) return 0;
  g_local_names.push_back({guid, kind, lid, name});
  return static_cast<ULONG>(0x8000 + g_local_names.size() - 1);
}

// Reverse of MapName. The outputs are written just on success; on false they keep whatever the
// caller had in them.
bool PropCore::NameOf(ULONG id, GUID* guid, ULONG* kind, LONG* lid, std::string* name) {
  std::lock_guard<std::mutex> lock(g_local_names_mu);
  // The lower bound must be tested first. The subtraction is unsigned, so an id below 0x8000 would
  // otherwise wrap to a huge number.
  if (id < 0x8000 || id - 0x8000 >= g_local_names.size()) return false;
  const auto& n = g_local_names[id - 0x8000];
  *guid = n.guid;
  *kind = n.kind;
  *lid = n.lid;
  *name = n.name;
  return true;
}

namespace {

// Builds a time property from the platform clock. The 64-bit tick count is split into the low and
// high halves of a FILETIME, and the raw bytes of that struct become the property's data.
Prop NowProp(ULONG tag) {
  std::int64_t ticks = platform::GetClock().NowFileTimeTicks();
  FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  return Prop{tag, std::string(reinterpret_cast<const char*>(&ft), sizeof(ft))};
}

// Objects that live in a profile take their named-property ids from it.
template <class I>
class ProfileObject : public PropObject<I> {
 public:
  ProfileObject(std::shared_ptr<ProfileDb> db, std::int64_t store, std::int64_t id)
      : db_(std::move(db)), store_(store), id_(id) {}
  // Asks the profile for the id instead of the process-wide list above, so objects opened on the
  // same ProfileDb share one numbering.
  ULONG MapName(const GUID& guid, ULONG kind, LONG lid, const std::string& name,
                bool create) override {
    return db_->NamedId(guid, kind, lid, name, create);
  }
  bool NameOf(ULONG id, GUID* guid, ULONG* kind, LONG* lid, std::string* name) override {
    return db_->NameOf(id, guid, kind, lid, name);
  }

 protected:
  // Shared ownership keeps the database alive for as long as an object handed to a client still
  // exists.
  std::shared_ptr<ProfileDb> db_;
  // Row id of the store the object belongs to. For a store object it equals id_.
  std::int64_t store_;
  std::int64_t id_;
};

// Fills in the identity properties, overwriting stored values with the same ids. Entry id, record
// key and instance key carry the same bytes. Without a parent, PR_PARENT_ENTRYID is left as it was
// in the map, which is the case for stores.
void AddObjectIds(PropMap* all, EntryKind kind, std::int64_t id, std::int64_t store,
                  std::optional<std::int64_t> parent, ULONG object_type) {
  std::string eid = MakeEntryId(kind, id);
  (*all)[PROP_ID(PR_ENTRYID)] = MakeBinary(PR_ENTRYID, eid);
  (*all)[PROP_ID(PR_RECORD_KEY)] = MakeBinary(PR_RECORD_KEY, eid);
  (*all)[PROP_ID(PR_INSTANCE_KEY)] = MakeBinary(PR_INSTANCE_KEY, eid);
  (*all)[PROP_ID(PR_STORE_ENTRYID)] =
      MakeBinary(PR_STORE_ENTRYID, MakeEntryId(EntryKind::kStore, store));
  if (parent)
    (*all)[PROP_ID(PR_PARENT_ENTRYID)] =
        MakeBinary(PR_PARENT_ENTRYID, MakeEntryId(EntryKind::kFolder, *parent));
  (*all)[PROP_ID(PR_OBJECT_TYPE)] = MakeLong(PR_OBJECT_TYPE, static_cast<LONG>(object_type));
}

// Consumes the caller's reference. QueryInterface takes a new one for the client and Release drops
// the one from construction, so on failure the object is let go here and the caller must not touch
// it again. A null iid selects the primary interface, and type is written just on success.
HRESULT HandOut(IUnknown* object, LPCIID iid, REFIID primary, ULONG* type, ULONG object_type,
                LPUNKNOWN* out) {
  HRESULT hr = object->QueryInterface(iid ? *iid : primary, reinterpret_cast<void**>(out));
  object->Release();
  if (FAILED(hr)) return MAPI_E_INTERFACE_NOT_SUPPORTED;
  if (type) *type = object_type;
  return S_OK;
}

// Flags that the OpenEntry methods of both folder and store accept; a bit outside this mask gives
// MAPI_E_UNKNOWN_FLAGS.
constexpr ULONG kOpenFlags = MAPI_MODIFY | MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS;

// ---------------------------------------------------------------- messages
class MessageObject final : public ProfileObject<IMessage> {
 public:
  // Pass fresh as true just for a row inserted a moment ago. The destructor deletes the row of a
  // fresh object, so true on a stored message would destroy it on release.
  MessageObject(std::shared_ptr<ProfileDb> db, std::int64_t store, std::int64_t id,
                std::int64_t parent, bool fresh)
      : ProfileObject(std::move(db), store, id), parent_(parent), fresh_(fresh) {}
  ~MessageObject() override {
    // A created message that was never saved does not exist.
    if (fresh_) db_->DeleteObject(id_);
  }

  // Reads the stored state into memory. The row version kept here is what Persist later compares
  // to notice that someone else has saved in between.
  HRESULT Load() {
    auto row = db_->GetObject(id_);
    if (!row) return MAPI_E_NOT_FOUND;
    version_ = row->version;
    if (!db_->LoadProps(id_, &props_) || !db_->LoadRecipients(id_, &recipients_))
      return MAPI_E_CORRUPT_STORE;
    // Continues numbering after the highest stored PR_ROWID. With rows 0 and 4 the next recipient
    // gets 5, so a new row can't take the id of one already present.
    for (auto& r : recipients_)
      if (auto it = r.find(PROP_ID(PR_ROWID)); it != r.end())
        next_row_ = std::max<LONG>(next_row_, PropLong(it->second) + 1);
    return S_OK;
  }

  bool IsMessageObject() const override { return true; }
  // Returns a copy made under the lock, so the caller can walk it while other threads change the
  // list.
  std::vector<PropMap> RecipientRows() override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    return recipients_;
  }
  // Replaces the whole list and gives each row a new PR_ROWID, whatever it carried before.
  // Numbering goes on rather than restarting: after rows 0 to 2, two new ones become 3 and 4. The
  // database is untouched until Persist.
  HRESULT PutRecipients(const std::vector<PropMap>& rows) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    recipients_.clear();
    for (auto row : rows) {
      row[PROP_ID(PR_ROWID)] = MakeLong(PR_ROWID, next_row_++);
      recipients_.push_back(std::move(row));
    }
    dirty_ = true;
    return S_OK;
  }

  // The table is built from the copy that RecipientRows returns, so it includes recipient changes
  // that have not been saved yet.
  STDMETHODIMP GetRecipientTable(ULONG flags, LPMAPITABLE* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    *out =
        NewTable(RecipientRows(), {PR_ROWID, PR_DISPLAY_NAME, PR_RECIPIENT_TYPE, PR_ADDRTYPE,
                                   PR_EMAIL_ADDRESS, PR_ENTRYID, PR_DISPLAY_TYPE, PR_OBJECT_TYPE});
    return S_OK;
  }
  // Flags of 0 replace the list. MODRECIP_ADD appends, and wins if combined with the others;
  // MODRECIP_REMOVE wins over MODRECIP_MODIFY. The last two find their row by PR_ROWID.
  STDMETHODIMP ModifyRecipients(ULONG flags, LPADRLIST mods) override {
    if (flags & ~(MODRECIP_ADD | MODRECIP_MODIFY | MODRECIP_REMOVE)) return MAPI_E_UNKNOWN_FLAGS;
    if (!mods) return MAPI_E_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // All entries are encoded before the list is touched, so a value that can't be encoded leaves
    // the recipients unchanged.
    std::vector<PropMap> entries(mods->cEntries);
    for (ULONG i = 0; i < mods->cEntries; ++i) {
      const ADRENTRY& e = mods->aEntries[i];
      for (ULONG v = 0; v < e.cValues && e.rgPropVals; ++v) {
        // Error and null typed values, and tags with id 0, carry nothing to store and are skipped
        // rather than failing the call.
        ULONG type = PROP_TYPE(e.rgPropVals[v].ulPropTag);
        if (type == PT_ERROR || type == PT_NULL || PROP_ID(e.rgPropVals[v].ulPropTag) == 0)
          continue;
        Prop p;
        if (HRESULT hr = EncodeValue(e.rgPropVals[v], &p); FAILED(hr)) return Fail(hr, "Bad value");
        entries[i][PROP_ID(p.tag)] = std::move(p);
      }
    }
    // Gives no value for a row without PR_ROWID, which keeps such a row from being mistaken for
    // row 0 in the search below.
    auto row_of = [](const PropMap& m) -> std::optional<LONG> {
      auto it = m.find(PROP_ID(PR_ROWID));
      if (it == m.end()) return std::nullopt;
      return PropLong(it->second);
    };
    if (flags == 0) recipients_.clear();
    for (auto& entry : entries) {
      if (flags == 0 || (flags & MODRECIP_ADD)) {
        // A PR_ROWID sent by the caller is overwritten here, because numbers for added rows come
        // from next_row_ alone.
        entry[PROP_ID(PR_ROWID)] = MakeLong(PR_ROWID, next_row_++);
        recipients_.push_back(std::move(entry));
        continue;
      }
      auto id = row_of(entry);
      if (!id) return Fail(MAPI_E_INVALID_PARAMETER, "PR_ROWID missing");
      auto it = std::find_if(recipients_.begin(), recipients_.end(),
                             [&](const PropMap& r) { return row_of(r) == id; });
      if (it == recipients_.end()) return Fail(MAPI_E_NOT_FOUND, "No such recipient row");
      // Modify swaps in the caller's entry whole; it does not merge. A property left out of the
      // entry is gone from the row afterwards, so callers must send the complete row.
      if (flags & MODRECIP_REMOVE)
        recipients_.erase(it);
      else
        *it = std::move(entry);
    }
    dirty_ = true;
    return S_OK;
  }
  // Sets MSGFLAG_READ, or clears it with CLEAR_READ_FLAG, and leaves the other bits of
  // PR_MESSAGE_FLAGS alone. The remaining accepted flags do not alter the outcome. A message
  // without the property starts from 0.
  STDMETHODIMP SetReadFlag(ULONG flags) override {
    if (flags & ~(CLEAR_READ_FLAG | SUPPRESS_RECEIPT | GENERATE_RECEIPT_ONLY |
                  MAPI_DEFERRED_ERRORS | CLEAR_RN_PENDING | CLEAR_NRN_PENDING))
      return MAPI_E_UNKNOWN_FLAGS;
    std::lock_guard<std::recursive_mutex> lock(mu_);
    LONG value = 0;
    if (auto it = props_.find(PROP_ID(PR_MESSAGE_FLAGS)); it != props_.end())
      value = PropLong(it->second);
    value = (flags & CLEAR_READ_FLAG) ? (value & ~static_cast<LONG>(MSGFLAG_READ))
                                      : (value | static_cast<LONG>(MSGFLAG_READ));
    Prop p = MakeLong(PR_MESSAGE_FLAGS, value);
    props_[PROP_ID(PR_MESSAGE_FLAGS)] = p;
    // A stored message gets the new flag written at once, without waiting for a save. A fresh one
    // just keeps it in props_, to be written by its first Persist.
    if (!fresh_ && !db_->SetProp(id_, p)) return MAPI_E_DISK_ERROR;
    return S_OK;
  }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMessage || riid == IID_IMAPIProp; }
  void AddComputed(PropMap* all) override {
    AddObjectIds(all, EntryKind::kMessage, id_, store_, parent_, MAPI_MESSAGE);
  }
  // Saves properties and recipients in one transaction, so readers see the old message or the new
  // one but no mixture. The in-memory version and state flags move on only after the commit.
  HRESULT Persist(ULONG flags) override {
    if (flags & ~(KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE | FORCE_SAVE | MAPI_DEFERRED_ERRORS))
      return MAPI_E_UNKNOWN_FLAGS;
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // Taken after the object's own lock; keep that order in new code that needs both, or two
    // threads can block each other. It is held to the end so that other users of this mutex stay
    // out of the open transaction.
    std::lock_guard<std::recursive_mutex> db_lock(db_->mutex());
    // IMMEDIATE takes SQLite's write lock up front. No other connection can then change the row
    // between the version check and the update.
    if (!db_->Exec("BEGIN IMMEDIATE")) return Fail(MAPI_E_BUSY, "The store is busy");
    auto row = db_->GetObject(id_);
    if (!row) {
      db_->Exec("ROLLBACK");
      return Fail(MAPI_E_OBJECT_DELETED, "The message was deleted");
    }
    // A different version means that another object has saved the message since this one was
    // loaded or last saved.
    bool conflict = row->version != version_;
    if (!(flags & FORCE_SAVE)) {
      // Test hook: a positive counter makes that many saves report a conflict. The loop takes one
      // unit atomically; a failed exchange reloads injected, and zero ends the loop. With the
      // counter at 2 this save leaves 1 and fails. Saves with FORCE_SAVE neither consume a unit
      // nor check the version.
      int injected = GetHooks().save_conflicts.load();
      while (injected > 0 &&
             !GetHooks().save_conflicts.compare_exchange_weak(injected, injected - 1)) {
      }
      if (injected > 0) conflict = true;
      if (conflict) {
        db_->Exec("ROLLBACK");
        return Fail(MAPI_E_OBJECT_CHANGED, "Another session saved the message");
      }
    }
    props_[PROP_ID(PR_LAST_MODIFICATION_TIME)] = NowProp(PR_LAST_MODIFICATION_TIME);
    // Must run before WriteProps, as it puts the recipient names into the props_ map that is about
    // to be written.
    UpdateDisplayLists();
    bool ok = db_->WriteProps(id_, props_);
    if (ok) {
      sqlite3_stmt* s = nullptr;
      // Recipients are rewritten rather than compared: old rows are deleted and the current list
      // inserted. The transaction hides the empty moment in between.
      sqlite3_prepare_v2(db_->db(), "DELETE FROM recips WHERE obj=?", -1, &s, nullptr);
      sqlite3_bind_int64(s, 1, id_);
      ok = sqlite3_step(s) == SQLITE_DONE;
      sqlite3_finalize(s);
      for (std::size_t i = 0; ok && i < recipients_.size(); ++i) {
        std::vector<Prop> values;
        for (const auto& [id, p] : recipients_[i]) values.push_back(p);
        std::string blob = EncodePropList(values);
        sqlite3_prepare_v2(db_->db(), "INSERT INTO recips(obj, row, data) VALUES(?,?,?)", -1, &s,
                           nullptr);
        sqlite3_bind_int64(s, 1, id_);
        // The row column holds the position in the list, starting at 0. The PR_ROWID that clients
        // use travels inside the encoded blob, so the two numbers can differ.
        sqlite3_bind_int64(s, 2, static_cast<sqlite3_int64>(i));
        // SQLITE_TRANSIENT makes SQLite take its own copy of the blob, so the binding does not
        // depend on the lifetime of this loop's local string.
        sqlite3_bind_blob(s, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
      }
      // Setting saved makes the message visible to OpenStoreEntry, which refuses unsaved rows. The
      // raised version makes other open copies fail their next save unless they force it.
      sqlite3_prepare_v2(db_->db(), "UPDATE objects SET saved=1, version=? WHERE id=?", -1, &s,
                         nullptr);
      sqlite3_bind_int64(s, 1, row->version + 1);
      sqlite3_bind_int64(s, 2, id_);
      // The test of ok comes first so that the update is not run after a failed insert; the
      // statement is finalized either way.
      ok = ok && sqlite3_step(s) == SQLITE_DONE;
      sqlite3_finalize(s);
    }
    if (!ok || !db_->Exec("COMMIT")) {
      db_->Exec("ROLLBACK");
      return Fail(MAPI_E_DISK_ERROR, "Could not write the message");
    }
    // Matches the version just written, so this object can be saved again without a conflict with
    // itself.
    version_ = row->version + 1;
    // From here on the destructor leaves the row in place.
    fresh_ = false;
    dirty_ = false;
    return S_OK;
  }

 private:
  // Rebuilds the To, Cc and Bcc display strings from the recipients. A missing or other type
  // counts as To, and a row without a name is skipped. Two To recipients Ann and Bob give "Ann;
  // Bob".
  void UpdateDisplayLists() {
    std::string lists[3];
    for (const auto& r : recipients_) {
      auto type = r.find(PROP_ID(PR_RECIPIENT_TYPE));
      auto name = r.find(PROP_ID(PR_DISPLAY_NAME));
      if (name == r.end()) continue;
      LONG t = type == r.end() ? MAPI_TO : PropLong(type->second);
      int slot = t == MAPI_CC ? 1 : t == MAPI_BCC ? 2 : 0;
      if (!lists[slot].empty()) lists[slot] += "; ";
      lists[slot] += name->second.data;
    }
    const ULONG tags[3] = {PR_DISPLAY_TO, PR_DISPLAY_CC, PR_DISPLAY_BCC};
    // Empty lists are written too, so that removing the last Cc recipient also clears the old
    // PR_DISPLAY_CC.
    for (int i = 0; i < 3; ++i) props_[PROP_ID(tags[i])] = MakeString(tags[i], lists[i]);
  }

  std::int64_t parent_;
  // True from CreateMessage until the first successful Persist. It decides whether the destructor
  // deletes the row and whether SetReadFlag writes through.
  bool fresh_;
  std::int64_t version_ = 0;
  std::vector<PropMap> recipients_;
  // Next PR_ROWID to give out. It just grows, so a removed recipient's number is not reused while
  // this object lives.
  LONG next_row_ = 0;
};

// Takes a row the caller has already checked; its one caller, OpenStoreEntry, tests kind and saved
// state first.
HRESULT OpenMessage(std::shared_ptr<ProfileDb> db, const ProfileDb::ObjectRow& row, LPCIID iid,
                    ULONG* type, LPUNKNOWN* out) {
  auto* m = new MessageObject(db, row.store, row.id, row.parent, false);
  if (HRESULT hr = m->Load(); FAILED(hr)) {
    m->Release();
    return hr;
  }
  return HandOut(static_cast<IMessage*>(m), iid, IID_IMessage, type, MAPI_MESSAGE, out);
}

// ---------------------------------------------------------------- folders
class FolderObject final : public ProfileObject<IMAPIFolder> {
 public:
  using ProfileObject::ProfileObject;

  // Must succeed before the folder is used, because parent_ is still 0 until then. The kind check
  // stops a folder entry id from opening a row that is something else.
  HRESULT Load() {
    auto row = db_->GetObject(id_);
    if (!row || row->kind != kKindFolder) return MAPI_E_NOT_FOUND;
    parent_ = row->parent;
    return db_->LoadProps(id_, &props_) ? S_OK : MAPI_E_CORRUPT_STORE;
  }

  // Lists the direct children: associated messages with MAPI_ASSOCIATED, ordinary ones without it,
  // not both together.
  STDMETHODIMP GetContentsTable(ULONG flags, LPMAPITABLE* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (flags & ~(MAPI_ASSOCIATED | MAPI_DEFERRED_ERRORS)) return MAPI_E_UNKNOWN_FLAGS;
    std::vector<TableRow> rows;
    bool failed = false;
    for (const auto& child :
         db_->Children(id_, (flags & MAPI_ASSOCIATED) ? kKindAssociated : kKindMessage, &failed)) {
      TableRow row;
      if (!db_->LoadProps(child.id, &row)) failed = true;
      // Comes after LoadProps so that the computed ids replace stored properties with the same
      // ids.
      AddObjectIds(&row, EntryKind::kMessage, child.id, store_, id_, MAPI_MESSAGE);
      rows.push_back(std::move(row));
    }
    // A damaged profile is an error, never a folder emptier than it is.
    if (failed) return MAPI_E_CORRUPT_STORE;
    *out = NewTable(std::move(rows), {PR_ENTRYID, PR_INSTANCE_KEY, PR_SUBJECT, PR_MESSAGE_CLASS,
                                      PR_MESSAGE_FLAGS, PR_DISPLAY_TO});
    return S_OK;
  }
  STDMETHODIMP GetHierarchyTable(ULONG flags, LPMAPITABLE* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    constexpr ULONG kConvenientDepth = 0x00000001u;
    if (flags & ~(kConvenientDepth | MAPI_DEFERRED_ERRORS)) return MAPI_E_UNKNOWN_FLAGS;
    std::vector<TableRow> rows;
    // Convenient depth lists the whole subtree, otherwise just the direct subfolders. Rows
    // gathered before a failure are dropped with the local vector.
    if (!AddFolderRows(id_, (flags & kConvenientDepth) != 0, &rows)) return MAPI_E_CORRUPT_STORE;
    *out = NewTable(std::move(rows), {PR_ENTRYID, PR_DISPLAY_NAME, PR_CONTENT_COUNT, PR_SUBFOLDERS,
                                      PR_FOLDER_TYPE, PR_CONTAINER_CLASS});
    return S_OK;
  }
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    if (flags & ~kOpenFlags) return MAPI_E_UNKNOWN_FLAGS;
    // No entry id means the folder itself, opened as a separate object with its own copy of the
    // properties.
    if (!eid || cb == 0)
      return OpenStoreEntry(db_, {EntryKind::kFolder, id_}, iid, flags, type, out);
    auto ref = ParseEntryId(cb, reinterpret_cast<const BYTE*>(eid));
    if (!ref) return Fail(MAPI_E_INVALID_ENTRYID, "Not an entry id of this store");
    return OpenStoreEntry(db_, *ref, iid, flags, type, out);
  }
  // Inserts the row straight away, so the message has an id before its first save. The caller
  // receives the reference from construction and must release it; releasing without saving removes
  // the row.
  STDMETHODIMP CreateMessage(LPCIID iid, ULONG flags, IMessage** out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    if (flags & ~(MAPI_ASSOCIATED | MAPI_DEFERRED_ERRORS)) return MAPI_E_UNKNOWN_FLAGS;
    if (iid && *iid != IID_IMessage && *iid != IID_IMAPIProp) return MAPI_E_INTERFACE_NOT_SUPPORTED;
    bool associated = flags & MAPI_ASSOCIATED;
    std::int64_t id =
        db_->InsertObject(store_, id_, associated ? kKindAssociated : kKindMessage, false);
    if (!id) return Fail(MAPI_E_DISK_ERROR, "Could not create the message");
    auto* m = new MessageObject(db_, store_, id, id_, true);
    // Every new message starts out read; associated ones are also marked as such, ordinary ones as
    // unsent.
    m->PutProps(
        {MakeLong(PR_MESSAGE_FLAGS, static_cast<LONG>(associated ? MSGFLAG_ASSOCIATED | MSGFLAG_READ
                                                                 : MSGFLAG_UNSENT | MSGFLAG_READ)),
         NowProp(PR_CREATION_TIME)});
    *out = m;
    return S_OK;
  }
  // Goes through the whole list even when an entry fails. If the second of three belongs to
  // another folder, the first and third are still deleted and the result is
  // MAPI_W_PARTIAL_COMPLETION, a success code that FAILED does not catch.
  STDMETHODIMP DeleteMessages(LPENTRYLIST list, ULONG_PTR, LPVOID, ULONG flags) override {
    if (!list) return MAPI_E_INVALID_PARAMETER;
    if (flags & ~(MAPI_DECLINE_OK | 0x1u /* MESSAGE_DIALOG */)) return MAPI_E_UNKNOWN_FLAGS;
    bool partial = false;
    for (ULONG i = 0; i < list->cValues; ++i) {
      auto ref = ParseEntryId(list->lpbin[i].cb, list->lpbin[i].lpb);
      std::optional<ProfileDb::ObjectRow> row;
      if (ref && ref->kind == EntryKind::kMessage) row = db_->GetObject(ref->id);
      // The order matters: DeleteObject runs only once the row is known to exist, to be a direct
      // child of this folder and not to be a folder.
      if (!row || row->parent != id_ || row->kind == kKindFolder || !db_->DeleteObject(row->id))
        partial = true;
    }
    return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
  }
  STDMETHODIMP CreateFolder(ULONG folder_type, LPSTR name, LPSTR comment, LPCIID iid, ULONG flags,
                            IMAPIFolder** out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (flags & ~(OPEN_IF_EXISTS | MAPI_DEFERRED_ERRORS)) return MAPI_E_UNKNOWN_FLAGS;
    if (folder_type != FOLDER_GENERIC) return Fail(MAPI_E_NO_SUPPORT, "Only generic folders");
    if (!name || !*name) return MAPI_E_INVALID_PARAMETER;
    if (iid && *iid != IID_IMAPIFolder && *iid != IID_IMAPIContainer && *iid != IID_IMAPIProp)
      return MAPI_E_INTERFACE_NOT_SUPPORTED;
    // Held from the name search through the insert, so that two threads sharing this database
    // can't both find the name free and create it twice. The mutex is recursive, so this thread
    // may take it again in nested calls.
    std::lock_guard<std::recursive_mutex> db_lock(db_->mutex());
    for (const auto& child : db_->Children(id_, kKindFolder)) {
      PropMap props;
      db_->LoadProps(child.id, &props);
      auto it = props.find(PROP_ID(PR_DISPLAY_NAME));
      // Names are compared without regard to case: asking for "inbox" when "Inbox" exists is a
      // collision, or opens the existing folder if OPEN_IF_EXISTS is set.
      if (it != props.end() && CompareTextNoCase(it->second.data, name) == 0) {
        if (!(flags & OPEN_IF_EXISTS))
          return Fail(MAPI_E_COLLISION, "A folder of that name exists");
        LPUNKNOWN unk = nullptr;
        HRESULT hr =
            OpenStoreEntry(db_, {EntryKind::kFolder, child.id}, &IID_IMAPIFolder, 0, nullptr, &unk);
        *out = static_cast<IMAPIFolder*>(static_cast<IUnknown*>(unk));
        return hr;
      }
    }
    std::int64_t id = db_->InsertObject(store_, id_, kKindFolder, true);
    PropMap props;
    props[PROP_ID(PR_DISPLAY_NAME)] = MakeString(PR_DISPLAY_NAME, name);
    if (comment) props[PROP_ID(PR_COMMENT)] = MakeString(PR_COMMENT, comment);
    props[PROP_ID(PR_FOLDER_TYPE)] = MakeLong(PR_FOLDER_TYPE, FOLDER_GENERIC);
    props[PROP_ID(PR_CREATION_TIME)] = NowProp(PR_CREATION_TIME);
    // An id of 0 means the insert failed, and is tested first so that no properties are written
    // for it.
    if (!id || !db_->WriteProps(id, props)) return Fail(MAPI_E_DISK_ERROR, "Could not create");
    LPUNKNOWN unk = nullptr;
    HRESULT hr = OpenStoreEntry(db_, {EntryKind::kFolder, id}, &IID_IMAPIFolder, 0, nullptr, &unk);
    *out = static_cast<IMAPIFolder*>(static_cast<IUnknown*>(unk));
    return hr;
  }
  // Deletes a direct subfolder. Without DEL_FOLDERS or DEL_MESSAGES it must be free of that kind
  // of content, where associated messages count as messages. Subfolders are checked first, so a
  // folder holding both reports MAPI_E_HAS_FOLDERS.
  STDMETHODIMP DeleteFolder(ULONG cb, LPENTRYID eid, ULONG_PTR, LPVOID, ULONG flags) override {
    if (flags & ~(DEL_FOLDERS | DEL_MESSAGES | 0x1u)) return MAPI_E_UNKNOWN_FLAGS;
    auto ref = ParseEntryId(cb, reinterpret_cast<const BYTE*>(eid));
    if (!ref || ref->kind != EntryKind::kFolder) return MAPI_E_INVALID_ENTRYID;
    auto row = db_->GetObject(ref->id);
    if (!row || row->parent != id_ || row->kind != kKindFolder) return MAPI_E_NOT_FOUND;
    if (!(flags & DEL_FOLDERS) && !db_->Children(ref->id, kKindFolder).empty())
      return MAPI_E_HAS_FOLDERS;
    if (!(flags & DEL_MESSAGES) && (!db_->Children(ref->id, kKindMessage).empty() ||
                                    !db_->Children(ref->id, kKindAssociated).empty()))
      return MAPI_E_HAS_MESSAGES;
    return db_->DeleteObject(ref->id) ? S_OK : MAPI_E_DISK_ERROR;
  }

 protected:
  bool Answers(REFIID riid) const override {
    return riid == IID_IMAPIFolder || riid == IID_IMAPIContainer || riid == IID_IMAPIProp;
  }
  // Adds the two counts that AddFolderIds works out from the child rows to the set the base class
  // already treats as computed.
  bool IsComputed(ULONG id) const override {
    return PropCore::IsComputed(id) || id == PROP_ID(PR_CONTENT_COUNT) ||
           id == PROP_ID(PR_SUBFOLDERS);
  }
  void AddComputed(PropMap* all) override { AddFolderIds(all, id_, parent_); }
  // Folders keep their changes at once.
  HRESULT AfterChange() override {
    return db_->WriteProps(id_, props_) ? S_OK : Fail(MAPI_E_DISK_ERROR, "Could not write");
  }

 private:
  // Adds ids and counts for any folder, not just this one, so that hierarchy rows and the folder's
  // own properties agree. The content count leaves out associated messages. It queries the
  // database several times per folder, which adds up in deep listings.
  void AddFolderIds(PropMap* all, std::int64_t id, std::int64_t parent) {
    auto parent_row = db_->GetObject(parent);
    bool has_parent = parent_row && parent_row->kind == kKindFolder;
    // A folder whose parent row is not a folder, such as one directly under the store, names
    // itself as its parent.
    AddObjectIds(all, EntryKind::kFolder, id, store_,
                 has_parent ? std::optional<std::int64_t>(parent) : std::optional<std::int64_t>(id),
                 MAPI_FOLDER);
    (*all)[PROP_ID(PR_CONTENT_COUNT)] =
        MakeLong(PR_CONTENT_COUNT, static_cast<LONG>(db_->Children(id, kKindMessage).size()));
    (*all)[PROP_ID(PR_SUBFOLDERS)] =
        MakeBool(PR_SUBFOLDERS, !db_->Children(id, kKindFolder).empty());
  }
  // False when a read failed (a damaged file).
  bool AddFolderRows(std::int64_t parent, bool deep, std::vector<TableRow>* rows) {
    bool failed = false;
    for (const auto& child : db_->Children(parent, kKindFolder, &failed)) {
      TableRow row;
      if (!db_->LoadProps(child.id, &row)) return false;
      AddFolderIds(&row, child.id, parent);
      rows->push_back(std::move(row));
      if (deep && !AddFolderRows(child.id, true, rows)) return false;
    }
    return !failed;
  }

  std::int64_t parent_ = 0;
};

// ---------------------------------------------------------------- stores
class StoreObject final : public ProfileObject<IMsgStore> {
 public:
  using ProfileObject::ProfileObject;
  HRESULT Load() { return db_->LoadProps(id_, &props_) ? S_OK : MAPI_E_CORRUPT_STORE; }

  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    if (flags & ~kOpenFlags) return MAPI_E_UNKNOWN_FLAGS;
    // No entry id means the root, taken as the first folder directly under the store.
    if (!eid || cb == 0) {
      auto roots = db_->Children(id_, kKindFolder);
      if (roots.empty()) return Fail(MAPI_E_NOT_FOUND, "The store has no root folder");
      return OpenStoreEntry(db_, {EntryKind::kFolder, roots.front().id}, iid, flags, type, out);
    }
    auto ref = ParseEntryId(cb, reinterpret_cast<const BYTE*>(eid));
    if (!ref) return Fail(MAPI_E_INVALID_ENTRYID, "Not an entry id of this store");
    if (ref->kind == EntryKind::kFolder || ref->kind == EntryKind::kMessage) {
      // A profile can hold rows of more than one store, so a folder or message id is accepted just
      // when its row belongs to this one.
      auto row = db_->GetObject(ref->id);
      if (!row || row->store != id_) return Fail(MAPI_E_NOT_FOUND, "Not in this store");
    }
    return OpenStoreEntry(db_, *ref, iid, flags, type, out);
  }
  // Returns a copy of the inbox entry id in a MAPI buffer, which the caller frees with
  // MAPIFreeBuffer. The outputs are cleared first, so they hold no stale pointer when a later step
  // fails.
  STDMETHODIMP GetReceiveFolder(LPSTR cls, ULONG flags, ULONG* cb, LPENTRYID* eid,
                                LPSTR* explicit_class) override {
    if (!cb || !eid) return MAPI_E_INVALID_PARAMETER;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    *cb = 0;
    *eid = nullptr;
    if (explicit_class) *explicit_class = nullptr;
    (void)cls;  // every class is received in the inbox
    PropMap props = Stored();
    auto it = props.find(PROP_ID(PR_KR_INBOX_ENTRYID));
    if (it == props.end()) return Fail(MAPI_E_NOT_FOUND, "The store has no inbox");
    void* buf = nullptr;
    if (HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(it->second.data.size()), &buf);
        FAILED(hr))
      return hr;
    std::memcpy(buf, it->second.data.data(), it->second.data.size());
    *cb = static_cast<ULONG>(it->second.data.size());
    *eid = static_cast<LPENTRYID>(buf);
    if (explicit_class) {
      void* c = nullptr;
      // Four bytes cover "IPM" and its terminating zero. If this allocation fails the call still
      // succeeds, with the class pointer left null.
      if (SUCCEEDED(MAPIAllocateBuffer(4, &c))) {
        std::memcpy(c, "IPM", 4);
        *explicit_class = static_cast<LPSTR>(c);
      }
    }
    return S_OK;
  }

 protected:
  bool Answers(REFIID riid) const override {
    return riid == IID_IMsgStore || riid == IID_IMAPIProp;
  }
  // A store has no parent id. For the provider, the four flag bytes that begin a MAPI entry id are
  // skipped and the 16-byte provider UID after them is used.
  void AddComputed(PropMap* all) override {
    AddObjectIds(all, EntryKind::kStore, id_, id_, std::nullopt, MAPI_STORE);
    (*all)[PROP_ID(PR_MDB_PROVIDER)] =
        MakeBinary(PR_MDB_PROVIDER, MakeEntryId(EntryKind::kStore, 0).substr(4, 16));
  }
  // Writes the full property map straight away, as folders do; a store needs no separate save.
  HRESULT AfterChange() override {
    return db_->WriteProps(id_, props_) ? S_OK : Fail(MAPI_E_DISK_ERROR, "Could not write");
  }
};

// ---------------------------------------------------------------- spooler status
class StatusObject final : public PropObject<IMAPIStatus> {
 public:
  // Works without a profile: its properties are fixed here, in memory.
  StatusObject() {
    props_[PROP_ID(PR_RESOURCE_TYPE)] = MakeLong(PR_RESOURCE_TYPE, MAPI_SPOOLER);
    props_[PROP_ID(PR_DISPLAY_NAME)] = MakeString(PR_DISPLAY_NAME, "MAPI Spooler");
    props_[PROP_ID(PR_STATUS_CODE)] = MakeLong(PR_STATUS_CODE, 1 /* STATUS_AVAILABLE */);
  }
  // Transfers nothing. It counts the call and remembers the flags in the hooks, where other code
  // can read them, then reports success.
  STDMETHODIMP FlushQueues(ULONG_PTR, ULONG, LPENTRYID, ULONG flags) override {
    if (flags & ~(FLUSH_UPLOAD | FLUSH_DOWNLOAD | FLUSH_FORCE | FLUSH_NO_UI | FLUSH_ASYNC_OK))
      return MAPI_E_UNKNOWN_FLAGS;
    ++GetHooks().flush_count;
    GetHooks().last_flush_flags = flags;
    return S_OK;
  }

 protected:
  bool Answers(REFIID riid) const override {
    return riid == IID_IMAPIStatus || riid == IID_IMAPIProp;
  }
  // There is one spooler, so its entry id uses the constant 1 instead of a database row.
  void AddComputed(PropMap* all) override {
    (*all)[PROP_ID(PR_ENTRYID)] = MakeBinary(PR_ENTRYID, MakeEntryId(EntryKind::kStatus, 1));
    (*all)[PROP_ID(PR_OBJECT_TYPE)] = MakeLong(PR_OBJECT_TYPE, MAPI_STATUS);
  }
};

}  // namespace

// Gives the caller a store with one reference, or null if its properties can't be loaded. The same
// id is passed twice because a store belongs to itself.
IMsgStore* NewStoreObject(std::shared_ptr<ProfileDb> db, std::int64_t store, bool) {
  auto* s = new StoreObject(std::move(db), store, store);
  if (FAILED(s->Load())) {
    s->Release();
    return nullptr;
  }
  return s;
}

IMAPIStatus* NewSpoolerStatus() {
  return new StatusObject();
}

// Opens whatever the reference names. The kind in the entry id is checked against the row for
// stores, folders and messages, so an id whose kind does not match gives MAPI_E_NOT_FOUND.
HRESULT OpenStoreEntry(std::shared_ptr<ProfileDb> db, const EntryRef& ref, LPCIID iid, ULONG,
                       ULONG* type, LPUNKNOWN* out) {
  if (!out) return MAPI_E_INVALID_PARAMETER;
  *out = nullptr;
  switch (ref.kind) {
    case EntryKind::kStore: {
      auto row = db->GetObject(ref.id);
      if (!row || row->kind != kKindStore) return MAPI_E_NOT_FOUND;
      IMsgStore* s = NewStoreObject(db, ref.id, true);
      if (!s) return MAPI_E_CORRUPT_STORE;
      return HandOut(s, iid, IID_IMsgStore, type, MAPI_STORE, out);
    }
    case EntryKind::kFolder: {
      // A missing row yields store 0 here; Load then finds no row either and returns
      // MAPI_E_NOT_FOUND.
      auto* f =
          new FolderObject(db, db->GetObject(ref.id) ? db->GetObject(ref.id)->store : 0, ref.id);
      if (HRESULT hr = f->Load(); FAILED(hr)) {
        f->Release();
        return hr;
      }
      return HandOut(static_cast<IMAPIFolder*>(f), iid, IID_IMAPIFolder, type, MAPI_FOLDER, out);
    }
    case EntryKind::kMessage: {
      auto row = db->GetObject(ref.id);
      // A message created but not yet saved counts as not found, even for a caller that knows its
      // entry id.
      if (!row || (row->kind != kKindMessage && row->kind != kKindAssociated) || !row->saved)
        return MAPI_E_NOT_FOUND;
      return OpenMessage(db, *row, iid, type, out);
    }
    case EntryKind::kStatus:
      return HandOut(NewSpoolerStatus(), iid, IID_IMAPIStatus, type, MAPI_STATUS, out);
    default:
      return MAPI_E_INVALID_ENTRYID;
  }
}

}  // namespace platform::mapi
