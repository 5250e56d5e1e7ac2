#include "platform/registry/hive_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"

namespace platform {

namespace {

constexpr int kBusyTimeoutMs = 30000;

std::array<std::atomic<bool>, 2> g_read_only{};

std::size_t HiveIndex(Hive hive) {
  return hive == Hive::CurrentUser ? 0 : 1;
}

unsigned char FoldByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // windows-1252 letters with an upper-case form.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  switch (c) {
    case 0x9A:
      return 0x8A;  // s caron
    case 0x9C:
      return 0x8C;  // oe
    case 0x9E:
      return 0x8E;  // z caron
    case 0xFF:
      return 0x9F;  // y diaeresis
    default:
      return c;
  }
}

LONG FromSqlite(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return ERROR_ACCESS_DENIED;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// Statements prepared on a connection and not in use, by their text: every registry call runs
// a few of the same statements, and parsing them anew each time was most of a value's read.
// A statement in use is taken out, so the same text used twice at once gets a second one.
struct IdleStatements {
  std::mutex mutex;
  std::map<sqlite3*, std::multimap<std::string, sqlite3_stmt*, std::less<>>> by_connection;
};

IdleStatements& Idle() {
  static auto* idle = new IdleStatements;  // lives until exit, as the stores do
  return *idle;
}

sqlite3_stmt* TakeStatement(sqlite3* db, const char* sql, int* rc) {
  {
    IdleStatements& idle = Idle();
    std::lock_guard lock(idle.mutex);
    auto connection = idle.by_connection.find(db);
    if (connection != idle.by_connection.end()) {
      auto found = connection->second.find(std::string_view(sql));
      if (found != connection->second.end()) {
        sqlite3_stmt* stmt = found->second;
        connection->second.erase(found);
        *rc = SQLITE_OK;
        return stmt;
      }
    }
  }
  sqlite3_stmt* stmt = nullptr;
  *rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  return stmt;
}

void ReturnStatement(sqlite3* db, sqlite3_stmt* stmt) {
  if (stmt == nullptr) return;
  // Reset ends the statement's read of the database (and its lock); bindings are cleared so no
  // value of this call stays with it.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  IdleStatements& idle = Idle();
  std::lock_guard lock(idle.mutex);
  idle.by_connection[db].emplace(sqlite3_sql(stmt), stmt);
}

// Finalises the idle statements of a connection about to close.
void DropStatements(sqlite3* db) {
  IdleStatements& idle = Idle();
  std::lock_guard lock(idle.mutex);
  auto connection = idle.by_connection.find(db);
  if (connection == idle.by_connection.end()) return;
  for (auto& [sql, stmt] : connection->second) sqlite3_finalize(stmt);
  idle.by_connection.erase(connection);
}

// One prepared statement, given back for reuse on scope exit.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) { stmt_ = TakeStatement(db, sql, &rc_); }
  ~Stmt() {
    if (rc_ == SQLITE_OK || rc_ == SQLITE_ROW || rc_ == SQLITE_DONE)
      ReturnStatement(db_, stmt_);
    else
      sqlite3_finalize(stmt_);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return rc_ == SQLITE_OK; }
  int rc() const { return rc_; }
  Stmt& Bind(int i, std::int64_t v) {
    if (ok()) rc_ = sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Stmt& Bind(int i, std::string_view blob) {
    if (ok())
      rc_ = sqlite3_bind_blob(stmt_, i, blob.empty() ? "" : blob.data(),
                              static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() {
    if (!ok()) return rc_;
    int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) rc_ = rc;
    return rc;
  }
  std::int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string Blob(int col) {
    const void* p = sqlite3_column_blob(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

LONG Exec(sqlite3* db, const char* sql) {
  return FromSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

struct StoreCache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<HiveStore>> stores;
};

StoreCache& Cache() {
  static auto* cache = new StoreCache;  // lives until exit; handles may outlive statics
  return *cache;
}

std::string ParentFolder(const std::string& file) {
  auto slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

}  // namespace

void SetHiveReadOnly(Hive hive, bool read_only) {
  g_read_only[HiveIndex(hive)] = read_only;
}
bool IsHiveReadOnly(Hive hive) {
  if (g_read_only[HiveIndex(hive)]) return true;
  // Tests hand a child process a machine hive it may not write, as a user without rights has.
  // Outside a sandbox root the switch means nothing, so it cannot lock a real machine hive.
  if (hive != Hive::LocalMachine) return false;
  const char* machine_read_only = std::getenv("KR_READ_ONLY_MACHINE_HIVE");
  return machine_read_only && std::string_view(machine_read_only) == "1" && !SandboxRoot().empty();
}

std::string FoldName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
  return out;
}

// A transaction on the store's connection: writes take the write lock at once (BEGIN IMMEDIATE),
// so two writers never deadlock on a lock upgrade; it rolls back unless committed.
class HiveStore::Txn {
 public:
  Txn(sqlite3* db, bool write) : db_(db) {
    rc_ = Exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN");
    open_ = rc_ == ERROR_SUCCESS;
  }
  ~Txn() {
    if (open_) Exec(db_, "ROLLBACK");
  }
  LONG status() const { return rc_; }
  LONG Commit() {
    LONG rc = Exec(db_, "COMMIT");
    if (rc == ERROR_SUCCESS) open_ = false;
    return rc;
  }

 private:
  sqlite3* db_;
  LONG rc_;
  bool open_ = false;
};

HiveStore::HiveStore(Hive hive, std::string file) : hive_(hive), file_(std::move(file)) {}

HiveStore::~HiveStore() {
  if (db_ && pid_ == getpid()) {
    DropStatements(db_);
    sqlite3_close_v2(db_);
  }
}

std::shared_ptr<HiveStore> HiveStore::Open(Hive hive, LONG* error) {
  std::string file = HiveFile(hive);
  StoreCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  struct stat st {};
  auto it = cache.stores.find(file);
  if (it != cache.stores.end()) {
    // The same path may now hold another file (a removed sandbox, a restored backup).
    // A connection must not cross a fork: a child opens its own and leaves the parent's alone.
    HiveStore* old = it->second.get();
    if (old->pid_ != getpid()) {
      static auto* inherited = new std::vector<std::shared_ptr<HiveStore>>;
      for (auto& [path, store] : cache.stores) inherited->push_back(std::move(store));
      cache.stores.clear();
    } else if (stat(file.c_str(), &st) == 0 && st.st_dev == old->device_ &&
               st.st_ino == old->inode_) {
      return it->second;
    } else {
      cache.stores.erase(it);
    }
  }
  std::shared_ptr<HiveStore> store(new HiveStore(hive, file));
  LONG rc = store->OpenDatabase();
  if (rc != ERROR_SUCCESS) {
    if (error) *error = rc;
    return nullptr;
  }
  cache.stores[file] = store;
  return store;
}

LONG HiveStore::OpenDatabase() {
  std::string folder = ParentFolder(file_);
  if (!folder.empty() && !CreateDirectories(folder)) return ERROR_PATH_NOT_FOUND;
  // The user hive holds credentials: only its owner may read it (SQLite gives its journal files
  // the same mode).
  mode_t mode = hive_ == Hive::CurrentUser ? 0600 : 0644;
  int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  struct stat st {};
  fstat(fd, &st);
  ::close(fd);
  if (!S_ISREG(st.st_mode)) return ERROR_CANTOPEN;
  device_ = st.st_dev;
  inode_ = st.st_ino;

  int rc =
      sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return FromSqlite(rc);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_, 1);

  // Switching to WAL and creating the tables need a moment of exclusive access; a process
  // starting at the same time may hold it, and these steps do not always wait by themselves.
  static const char* const kSetup[] = {
      "PRAGMA journal_mode=WAL",
      // Each commit is atomic and survives a crash of the process; like the Windows registry,
      // reaching the disk itself may lag until RegFlushKey.
      "PRAGMA synchronous=NORMAL",
      "BEGIN IMMEDIATE;"
      "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER,"
      " name BLOB NOT NULL, fold BLOB NOT NULL, written INTEGER NOT NULL DEFAULT 0);"
      "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, fold);"
      "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL,"
      " name BLOB NOT NULL, fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
      "CREATE UNIQUE INDEX IF NOT EXISTS vals_by_name ON vals(key, fold);"
      "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(1, NULL, x'', x'');"
      "COMMIT",
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (const char* sql : kSetup) {
    for (int attempt = 0;; ++attempt) {
      int step = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
      if (step == SQLITE_OK) break;
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      if ((step & 0xff) != SQLITE_BUSY && (step & 0xff) != SQLITE_LOCKED) return FromSqlite(step);
      if (std::chrono::steady_clock::now() > deadline) return ERROR_BUSY;
      // Back off briefly before retrying; SQLite offers nothing to wait on here.
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt % 10));
    }
  }
  return ERROR_SUCCESS;
}

bool HiveStore::Exists(std::int64_t key) {
  Stmt s(db_, "SELECT 1 FROM keys WHERE id=?");
  s.Bind(1, key);
  return s.Step() == SQLITE_ROW;
}

LONG HiveStore::Resolve(std::int64_t base, const std::vector<std::string>& path,
                        std::int64_t* key) {
  if (!Exists(base)) return ERROR_KEY_DELETED;
  std::int64_t id = base;
  for (const std::string& part : path) {
    Stmt s(db_, "SELECT id FROM keys WHERE parent=? AND fold=?");
    s.Bind(1, id).Bind(2, FoldName(part));
    int rc = s.Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    id = s.Int(0);
  }
  *key = id;
  return ERROR_SUCCESS;
}

LONG HiveStore::Touch(std::int64_t key) {
  Stmt s(db_, "UPDATE keys SET written=? WHERE id=?");
  s.Bind(1, GetClock().NowFileTimeTicks()).Bind(2, key);
  return s.Step() == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(s.rc());
}

LONG HiveStore::Flush(std::int64_t key) {
  std::lock_guard lock(mutex_);
  if (!Exists(key)) return ERROR_KEY_DELETED;
  // Moves the committed log into the database file and syncs it.
  int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
  return (rc & 0xff) == SQLITE_BUSY ? ERROR_SUCCESS : FromSqlite(rc);
}

LONG HiveStore::CheckKey(std::int64_t key) {
  std::lock_guard lock(mutex_);
  return Exists(key) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG HiveStore::FindKey(std::int64_t base, const std::vector<std::string>& path,
                        std::int64_t* key) {
  std::lock_guard lock(mutex_);
  Txn txn(db_, false);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  return Resolve(base, path, key);
}

LONG HiveStore::CreateKey(std::int64_t base, const std::vector<std::string>& path,
                          std::int64_t* key, bool* created) {
  std::lock_guard lock(mutex_);
  Txn txn(db_, true);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  if (!Exists(base)) return ERROR_KEY_DELETED;
  std::int64_t id = base;
  bool made = false;
  for (const std::string& part : path) {
    std::string fold = FoldName(part);
    Stmt find(db_, "SELECT id FROM keys WHERE parent=? AND fold=?");
    find.Bind(1, id).Bind(2, fold);
    int rc = find.Step();
    if (rc == SQLITE_ROW) {
      id = find.Int(0);
      continue;
    }
    if (rc != SQLITE_DONE) return FromSqlite(rc);
    if (IsHiveReadOnly(hive_)) return ERROR_ACCESS_DENIED;
    Stmt add(db_, "INSERT INTO keys(parent, name, fold, written) VALUES(?, ?, ?, ?)");
    add.Bind(1, id).Bind(2, part).Bind(3, fold).Bind(4, GetClock().NowFileTimeTicks());
    if (add.Step() != SQLITE_DONE) return FromSqlite(add.rc());
    id = sqlite3_last_insert_rowid(db_);
    made = true;
  }
  if (made) {
    LONG rc = txn.Commit();
    if (rc != ERROR_SUCCESS) return rc;
  }
  *key = id;
  if (created) *created = made;
  return ERROR_SUCCESS;
}

LONG HiveStore::DeleteKey(std::int64_t base, const std::vector<std::string>& path,
                          DeleteMode mode) {
  std::lock_guard lock(mutex_);
  Txn txn(db_, true);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  std::int64_t id = 0;
  LONG rc = Resolve(base, path, &id);
  if (rc != ERROR_SUCCESS) return rc;
  if (id == kRootKey || IsHiveReadOnly(hive_)) return ERROR_ACCESS_DENIED;
  if (mode != DeleteMode::kTree) {
    Stmt child(db_, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
    child.Bind(1, id);
    int step = child.Step();
    if (step == SQLITE_ROW)
      return mode == DeleteMode::kLeaf ? ERROR_ACCESS_DENIED : ERROR_KEY_HAS_CHILDREN;
    if (step != SQLITE_DONE) return FromSqlite(step);
  }
  static const char* const kDeletes[] = {
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON "
      "keys.parent = tree.id) DELETE FROM vals WHERE key IN tree",
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON "
      "keys.parent = tree.id) DELETE FROM keys WHERE id IN tree",
  };
  for (const char* sql : kDeletes) {
    Stmt s(db_, sql);
    s.Bind(1, id);
    if (s.Step() != SQLITE_DONE) return FromSqlite(s.rc());
  }
  return txn.Commit();
}

LONG HiveStore::QueryValue(std::int64_t key, std::string_view name, StoredValue* value) {
  std::lock_guard lock(mutex_);
  Txn txn(db_, false);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  if (!Exists(key)) return ERROR_KEY_DELETED;
  Stmt s(db_, "SELECT name, type, data FROM vals WHERE key=? AND fold=?");
  s.Bind(1, key).Bind(2, FoldName(name));
  int rc = s.Step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return FromSqlite(rc);
  value->name = s.Blob(0);
  value->type = static_cast<DWORD>(s.Int(1));
  value->data = s.Blob(2);
  return ERROR_SUCCESS;
}

LONG HiveStore::SetValue(std::int64_t key, std::string_view name, DWORD type,
                         std::string_view data) {
  std::lock_guard lock(mutex_);
  if (IsHiveReadOnly(hive_)) return ERROR_ACCESS_DENIED;
  Txn txn(db_, true);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  if (!Exists(key)) return ERROR_KEY_DELETED;
  // An existing value keeps its first name and its place in the enumeration.
  Stmt s(db_,
         "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
         "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
  s.Bind(1, key).Bind(2, name).Bind(3, FoldName(name)).Bind(4, type).Bind(5, data);
  if (s.Step() != SQLITE_DONE) return FromSqlite(s.rc());
  LONG rc = Touch(key);
  if (rc != ERROR_SUCCESS) return rc;
  return txn.Commit();
}

LONG HiveStore::DeleteValue(std::int64_t key, std::string_view name) {
  std::lock_guard lock(mutex_);
  if (IsHiveReadOnly(hive_)) return ERROR_ACCESS_DENIED;
  Txn txn(db_, true);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  if (!Exists(key)) return ERROR_KEY_DELETED;
  Stmt s(db_, "DELETE FROM vals WHERE key=? AND fold=?");
  s.Bind(1, key).Bind(2, FoldName(name));
  if (s.Step() != SQLITE_DONE) return FromSqlite(s.rc());
  if (sqlite3_changes(db_) == 0) return ERROR_FILE_NOT_FOUND;
  LONG rc = Touch(key);
  if (rc != ERROR_SUCCESS) return rc;
  return txn.Commit();
}

LONG HiveStore::EnumKey(std::int64_t key, DWORD index, std::string* name, std::int64_t* written) {
  std::lock_guard lock(mutex_);
  Txn txn(db_, false);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  if (!Exists(key)) return ERROR_KEY_DELETED;
  Stmt s(db_, "SELECT name, written FROM keys WHERE parent=? ORDER BY fold LIMIT 1 OFFSET ?");
  s.Bind(1, key).Bind(2, static_cast<std::int64_t>(index));
  int rc = s.Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return FromSqlite(rc);
  *name = s.Blob(0);
  if (written) *written = s.Int(1);
  return ERROR_SUCCESS;
}

LONG HiveStore::EnumValue(std::int64_t key, DWORD index, StoredValue* value) {
  std::lock_guard lock(mutex_);
  Txn txn(db_, false);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  if (!Exists(key)) return ERROR_KEY_DELETED;
  Stmt s(db_, "SELECT name, type, data FROM vals WHERE key=? ORDER BY id LIMIT 1 OFFSET ?");
  s.Bind(1, key).Bind(2, static_cast<std::int64_t>(index));
  int rc = s.Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return FromSqlite(rc);
  value->name = s.Blob(0);
  value->type = static_cast<DWORD>(s.Int(1));
  value->data = s.Blob(2);
  return ERROR_SUCCESS;
}

LONG HiveStore::ListSubKeys(std::int64_t key, std::vector<std::string>* names) {
  std::lock_guard lock(mutex_);
  Txn txn(db_, false);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  if (!Exists(key)) return ERROR_KEY_DELETED;
  Stmt s(db_, "SELECT name FROM keys WHERE parent=? ORDER BY fold");
  s.Bind(1, key);
  names->clear();
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) names->push_back(s.Blob(0));
  return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
}

LONG HiveStore::ListValues(std::int64_t key, std::vector<StoredValue>* values) {
  std::lock_guard lock(mutex_);
  Txn txn(db_, false);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  if (!Exists(key)) return ERROR_KEY_DELETED;
  Stmt s(db_, "SELECT name, type, data FROM vals WHERE key=? ORDER BY id");
  s.Bind(1, key);
  values->clear();
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW)
    values->push_back({s.Blob(0), static_cast<DWORD>(s.Int(1)), s.Blob(2)});
  return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
}

LONG HiveStore::QueryInfo(std::int64_t key, KeyStats* stats) {
  std::lock_guard lock(mutex_);
  Txn txn(db_, false);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  Stmt k(db_, "SELECT written FROM keys WHERE id=?");
  k.Bind(1, key);
  int rc = k.Step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return FromSqlite(rc);
  *stats = KeyStats{};
  stats->written = k.Int(0);
  Stmt sub(db_, "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent=?");
  sub.Bind(1, key);
  if (sub.Step() != SQLITE_ROW) return FromSqlite(sub.rc());
  stats->sub_keys = static_cast<DWORD>(sub.Int(0));
  stats->max_sub_key_len = static_cast<DWORD>(sub.Int(1));
  Stmt val(db_,
           "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) "
           "FROM vals WHERE key=?");
  val.Bind(1, key);
  if (val.Step() != SQLITE_ROW) return FromSqlite(val.rc());
  stats->values = static_cast<DWORD>(val.Int(0));
  stats->max_value_name_len = static_cast<DWORD>(val.Int(1));
  stats->max_value_len = static_cast<DWORD>(val.Int(2));
  return ERROR_SUCCESS;
}

}  // namespace platform
