// The profile database: objects (stores, folders, messages), their properties, recipients and
// named-property ids, in one SQLite file per profile shared by the user's processes.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/base/paths.h"
#include "platform/mapi/mapi_internal.h"
#include "platform/mapi/mapi_testing.h"

namespace platform::mapi {

namespace {

// The key of props is (obj, id) without the type, so an object holds one value per property id.
// Each statement has IF NOT EXISTS because the schema runs on every new connection.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS objects(id INTEGER PRIMARY KEY, store INTEGER NOT NULL,"
    " parent INTEGER NOT NULL, kind INTEGER NOT NULL, saved INTEGER NOT NULL,"
    " version INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS objects_parent ON objects(parent, kind);"
    "CREATE TABLE IF NOT EXISTS props(obj INTEGER NOT NULL, id INTEGER NOT NULL,"
    " tag INTEGER NOT NULL, value BLOB NOT NULL, PRIMARY KEY(obj, id));"
    "CREATE TABLE IF NOT EXISTS recips(obj INTEGER NOT NULL, row INTEGER NOT NULL,"
    " data BLOB NOT NULL, PRIMARY KEY(obj, row));"
    "CREATE TABLE IF NOT EXISTS names(id INTEGER PRIMARY KEY, guid BLOB NOT NULL,"
    " kind INTEGER NOT NULL, lid INTEGER NOT NULL, name TEXT NOT NULL,"
    " UNIQUE(guid, kind, lid, name));";

// Guards g_default_profile, which is read and set through the two functions below.
std::mutex g_default_mu;
std::string g_default_profile = "Default";

// Profile names become file names: plain, short, no path parts.
bool ValidProfileName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and be
  // refused as control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == '/' || c == '\\' || c == 0x7F) return false;
  return true;
}

// Owns one prepared statement and finalizes it on scope exit. When preparing fails, s_ stays null
// and Step reports SQLITE_ERROR, so callers need only check what Step returns. Parameters count
// from 1, result columns from 0.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Stmt() { sqlite3_finalize(s_); }
  sqlite3_stmt* get() { return s_; }
  bool ok() const { return s_ != nullptr; }
  Stmt& Bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& BindBlob(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not live until Step. An
    // empty string binds as a zero-length blob and not as NULL, which the NOT NULL columns would
    // refuse.
    sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindText(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
  std::int64_t Int(int col) { return sqlite3_column_int64(s_, col); }
  // SQLite returns a null pointer for a zero-length blob, which becomes an empty string here.
  std::string Blob(int col) {
    const void* p = sqlite3_column_blob(s_, col);
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string();
  }

 private:
  sqlite3_stmt* s_ = nullptr;
};

}  // namespace

void SetDefaultProfile(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_default_mu);
  g_default_profile = name;
}
std::string DefaultProfile() {
  std::lock_guard<std::mutex> lock(g_default_mu);
  return g_default_profile;
}
std::string ProfilePath(const std::string& profile) {
  return platform::JoinPath(platform::MapiDir(), profile + ".db");
}

// Shares one connection per path within the process. The map holds weak pointers, so the
// connection closes when its last user lets go, and a later Open makes a new one. Returns null for
// a refused name, for an absent file when create is false, and when opening or the schema fails.
std::shared_ptr<ProfileDb> ProfileDb::Open(const std::string& profile, bool create) {
  if (!ValidProfileName(profile)) return nullptr;
  static std::mutex mu;
  static std::map<std::string, std::weak_ptr<ProfileDb>> open;
  std::string path = ProfilePath(profile);
  std::lock_guard<std::mutex> lock(mu);
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (auto it = open.find(path); it != open.end()) {
    // A live connection is reused only while its file still exists. After the file has been
    // deleted, the old connection would go on working on the unlinked file, so a new one is opened
    // instead.
    if (auto db = it->second.lock(); db && exists) return db;
  }
  if (!exists && !create) return nullptr;
  if (!platform::CreateDirectories(platform::MapiDir())) return nullptr;
  auto db = std::shared_ptr<ProfileDb>(new ProfileDb);
  // SQLite usually hands back a handle even when opening fails; the destructor of db closes it on
  // this return.
  if (sqlite3_open_v2(path.c_str(), &db->db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    return nullptr;
  // Waits up to 10 seconds for a lock held by another process before a statement fails as busy.
  sqlite3_busy_timeout(db->db_, 10000);
  db->Exec("PRAGMA journal_mode=WAL;");
  db->Exec("PRAGMA synchronous=NORMAL;");
  if (!db->Exec(kSchema)) return nullptr;
  open[path] = db;
  return db;
}

ProfileDb::~ProfileDb() {
  if (db_) sqlite3_close(db_);
}

// The mutex is recursive because methods that already hold it, such as NamedId, call this one.
bool ProfileDb::Exec(const char* sql) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  if (err) {
    std::fprintf(stderr, "mapi: %s (%s)\n", err, sql);
    sqlite3_free(err);
  }
  return rc == SQLITE_OK;
}

// Returns the new row's id, or 0 when the insert fails.
std::int64_t ProfileDb::InsertObject(std::int64_t store, std::int64_t parent, int kind,
                                     bool saved) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Stmt s(db_, "INSERT INTO objects(store, parent, kind, saved) VALUES(?,?,?,?)");
  s.Bind(1, store).Bind(2, parent).Bind(3, kind).Bind(4, saved ? 1 : 0);
  if (s.Step() != SQLITE_DONE) return 0;
  // The last row id belongs to the connection, so the lock must be held from the insert to this
  // read, or another thread's insert could change it.
  std::int64_t id = sqlite3_last_insert_rowid(db_);
  // A store's store column names the store itself. Its id is known only after the insert, so a
  // second statement fills it in.
  if (kind == kKindStore) {
    Stmt u(db_, "UPDATE objects SET store=? WHERE id=?");
    u.Bind(1, id).Bind(2, id).Step();
  }
  return id;
}

bool ProfileDb::LoadProps(std::int64_t obj, PropMap* props) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  props->clear();
  Stmt s(db_, "SELECT tag, value FROM props WHERE obj=?");
  s.Bind(1, obj);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    Prop p{static_cast<ULONG>(s.Int(0)), s.Blob(1)};
    (*props)[PROP_ID(p.tag)] = std::move(p);
  }
  // Any end other than SQLITE_DONE is an error, and props may then hold only part of the rows.
  return rc == SQLITE_DONE;
}

// Replaces the whole set: a property absent from props is gone afterwards. The delete is needed
// because SetProp replaces only the row with the same id.
bool ProfileDb::WriteProps(std::int64_t obj, const PropMap& props) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Stmt d(db_, "DELETE FROM props WHERE obj=?");
  d.Bind(1, obj);
  if (d.Step() != SQLITE_DONE) return false;
  for (const auto& [id, p] : props)
    if (!SetProp(obj, p)) return false;
  return true;
}

bool ProfileDb::SetProp(std::int64_t obj, const Prop& p) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Stmt s(db_, "INSERT OR REPLACE INTO props(obj, id, tag, value) VALUES(?,?,?,?)");
  // The row is keyed by the id part of the tag, so writing the same id with another type replaces
  // the old value.
  s.Bind(1, obj).Bind(2, PROP_ID(p.tag)).Bind(3, p.tag).BindBlob(4, p.data);
  return s.Step() == SQLITE_DONE;
}

// Deletes depth first: the children, then the object's own properties, recipients and row. Child
// ids are collected first, and the inner scope finalizes the query before the recursion changes
// the table.
bool ProfileDb::DeleteObject(std::int64_t obj) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::vector<std::int64_t> children;
  {
    Stmt c(db_, "SELECT id FROM objects WHERE parent=? AND kind<>0");
    c.Bind(1, obj);
    while (c.Step() == SQLITE_ROW) children.push_back(c.Int(0));
  }
  for (auto child : children) DeleteObject(child);
  for (const char* sql : {"DELETE FROM props WHERE obj=?", "DELETE FROM recips WHERE obj=?",
                          "DELETE FROM objects WHERE id=?"}) {
    Stmt s(db_, sql);
    s.Bind(1, obj);
    if (s.Step() != SQLITE_DONE) return false;
  }
  return true;
}

// Gives a pair to compare with an earlier one from the same ProfileDb; a difference in either half
// means that something was written. The numbers belong to one connection, so stamps from two
// connections can't be compared.
std::pair<std::int64_t, std::int64_t> ProfileDb::ChangeStamp() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // data_version moves with every commit of another connection; this connection's own changes
  // are counted by total_changes.
  Stmt s(db_, "PRAGMA data_version");
  const std::int64_t others = s.Step() == SQLITE_ROW ? s.Int(0) : -1;
  return {others, sqlite3_total_changes64(db_)};
}

// Finds unsaved objects as well, unlike Children, which lists only those with saved=1.
std::optional<ProfileDb::ObjectRow> ProfileDb::GetObject(std::int64_t obj) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Stmt s(db_, "SELECT id, store, parent, kind, saved, version FROM objects WHERE id=?");
  s.Bind(1, obj);
  if (s.Step() != SQLITE_ROW) return std::nullopt;
  return ObjectRow{s.Int(0),      s.Int(1), s.Int(2), static_cast<int>(s.Int(3)),
                   s.Int(4) != 0, s.Int(5)};
}

std::vector<ProfileDb::ObjectRow> ProfileDb::Children(std::int64_t parent, int kind, bool* failed) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::vector<ObjectRow> rows;
  Stmt s(db_,
         "SELECT id, store, parent, kind, saved, version FROM objects"
         " WHERE parent=? AND kind=? AND saved=1 ORDER BY id");
  s.Bind(1, parent).Bind(2, kind);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW)
    rows.push_back({s.Int(0), s.Int(1), s.Int(2), static_cast<int>(s.Int(3)), true, s.Int(5)});
  // The flag is only ever set, never cleared, so the caller must start it at false and can pass
  // one flag through several calls. The rows read before the error are still returned.
  if (rc != SQLITE_DONE && failed) *failed = true;
  return rows;
}

std::vector<std::int64_t> ProfileDb::Stores(bool* failed) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::vector<std::int64_t> ids;
  Stmt s(db_, "SELECT id FROM objects WHERE kind=0 ORDER BY id");
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) ids.push_back(s.Int(0));
  if (rc != SQLITE_DONE && failed) *failed = true;
  return ids;
}

// Each row holds one encoded property list. If an id occurs twice in it, the later value wins. A
// row that can't be decoded ends the load with false, leaving the earlier rows in place.
bool ProfileDb::LoadRecipients(std::int64_t obj, std::vector<PropMap>* rows) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  rows->clear();
  Stmt s(db_, "SELECT data FROM recips WHERE obj=? ORDER BY row");
  s.Bind(1, obj);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    std::vector<Prop> props;
    if (!DecodePropList(s.Blob(0), &props)) return false;
    PropMap row;
    for (auto& p : props) row[PROP_ID(p.tag)] = std::move(p);
    rows->push_back(std::move(row));
  }
  return rc == SQLITE_DONE;
}

// Returns the id for a named property, or 0 when it is unknown and create is false, or when no id
// could be assigned.
ULONG ProfileDb::NamedId(const GUID& guid, ULONG kind, LONG lid, const std::string& name,
                         bool create) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::string g(reinterpret_cast<const char*>(&guid), sizeof(GUID));
  // The half of the key that the kind doesn't use is set to 0 or empty, so a stray value there
  // can't give one name two ids.
  std::int64_t key_lid = kind == MNID_ID ? lid : 0;
  std::string key_name = kind == MNID_ID ? std::string() : name;
  auto find = [&]() -> ULONG {
    Stmt s(db_, "SELECT id FROM names WHERE guid=? AND kind=? AND lid=? AND name=?");
    s.BindBlob(1, g).Bind(2, kind).Bind(3, key_lid).BindText(4, key_name);
    return s.Step() == SQLITE_ROW ? static_cast<ULONG>(s.Int(0)) : 0;
  };
  if (ULONG id = find()) return id;
  if (!create) return 0;
  // Takes the write lock before looking again, since another process may have added the name after
  // the first lookup. Without the second find, the insert would break the UNIQUE rule and fail.
  if (!Exec("BEGIN IMMEDIATE")) return 0;
  ULONG id = find();
  if (!id) {
    // An empty table gives 32767 + 1 = 32768, the first id of the named range; after that it is
    // the highest id plus one.
    Stmt m(db_, "SELECT COALESCE(MAX(id), 32767) + 1 FROM names");
    if (m.Step() == SQLITE_ROW) id = static_cast<ULONG>(m.Int(0));
    if (id > 0xFFFE) id = 0;  // the named range is full
    if (id) {
      Stmt s(db_, "INSERT INTO names(id, guid, kind, lid, name) VALUES(?,?,?,?,?)");
      s.Bind(1, id).BindBlob(2, g).Bind(3, kind).Bind(4, key_lid).BindText(5, key_name);
      if (s.Step() != SQLITE_DONE) id = 0;
    }
  }
  Exec(id ? "COMMIT" : "ROLLBACK");
  return id;
}

// An unknown id returns false and leaves the outputs untouched.
bool ProfileDb::NameOf(ULONG id, GUID* guid, ULONG* kind, LONG* lid, std::string* name) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Stmt s(db_, "SELECT guid, kind, lid, name FROM names WHERE id=?");
  s.Bind(1, id);
  if (s.Step() != SQLITE_ROW) return false;
  std::string g = s.Blob(0);
  std::memcpy(guid, g.data(), std::min(g.size(), sizeof(GUID)));
  *kind = static_cast<ULONG>(s.Int(1));
  *lid = static_cast<LONG>(s.Int(2));
  const unsigned char* t = sqlite3_column_text(s.get(), 3);
  *name = t ? reinterpret_cast<const char*>(t) : "";
  return true;
}

}  // namespace platform::mapi
