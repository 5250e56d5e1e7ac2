#include "platform/registry/hive_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/mman.h>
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
#include "platform/base/codepage.h"

namespace platform {

namespace {

constexpr int kBusyTimeoutMs = 30000;
// Entries of each kind the read cache holds before it starts over.
constexpr std::size_t kMaxCached = 4096;

std::uint64_t LoadCount(std::uint64_t* count) {
  return std::atomic_ref<std::uint64_t>(*count).load(std::memory_order_acquire);
}

// Ordered before the transaction that follows (or after the one that went before) for every
// reader of the mapping.
void StoreCount(std::uint64_t* count, std::uint64_t value) {
  std::atomic_ref<std::uint64_t>(*count).store(value, std::memory_order_seq_cst);
}

// Takes (F_WRLCK) or gives back (F_UNLCK) the change count's write lock. A process's lock: the
// system drops it when the process dies, and a forked child does not inherit it.
bool LockChanges(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  while (fcntl(fd, F_SETLKW, &lock) != 0)
    if (errno != EINTR) return false;
  return true;
}

std::array<std::atomic<bool>, 2> g_read_only{};

// This process's id, read once and again in a forked child: every open of a hive asks whether its
// connection belongs to the process, and getpid is a system call.
std::atomic<pid_t> g_pid{0};

pid_t CurrentPid() {
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, [] { g_pid.store(0, std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
  pid_t pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = getpid();
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

std::size_t HiveIndex(Hive hive) {
  return hive == Hive::CurrentUser ? 0 : 1;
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
  // The windows-1252 upper case: what the stored fold column has always held.
  for (char& c : out) c = static_cast<char>(UpperCase1252(static_cast<unsigned char>(c)));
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

// Around every write (under mutex_): holds the change count's lock, so writers of all processes
// move the count one after another, and makes the count odd for the time of the transaction and
// even after it. The count of a writer that died inside its write stays odd until the next writer
// moves it on; until then every process reads the file itself.
class HiveStore::WriteScope {
 public:
  explicit WriteScope(HiveStore& store) : store_(store) {
    if (!store_.changes_) return;
    locked_ = LockChanges(store_.changes_fd_, F_WRLCK);
    before_ = LoadCount(store_.changes_);
    begun_ = before_ + (before_ % 2 ? 2 : 1);
    StoreCount(store_.changes_, begun_);
  }
  ~WriteScope() {
    if (!store_.changes_) return;
    // Without the lock another process may be writing too: the count stays odd, so nobody
    // trusts a cache until a writer that holds the lock moves it on.
    if (!locked_) {
      store_.DropCache();
      return;
    }
    StoreCount(store_.changes_, begun_ + 1);
    LockChanges(store_.changes_fd_, F_UNLCK);
    // The cache saw everything up to this write: what the write changed was dropped from it.
    if (store_.cached_at_ == before_)
      store_.cached_at_ = begun_ + 1;
    else
      store_.DropCache();
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

 private:
  HiveStore& store_;
  bool locked_ = false;
  std::uint64_t before_ = 0;
  std::uint64_t begun_ = 0;
};

HiveStore::HiveStore(Hive hive, std::string file) : hive_(hive), file_(std::move(file)) {
  static std::atomic<std::uint64_t> next_serial{1};
  serial_ = next_serial.fetch_add(1, std::memory_order_relaxed);
}

bool HiveStore::Stamp(HiveStamp* stamp) const {
  if (!changes_) return false;
  const std::uint64_t count = LoadCount(changes_);
  if (count % 2 != 0) return false;
  stamp->store = serial_;
  stamp->count = count;
  return true;
}

HiveStore::~HiveStore() {
  if (pid_ != getpid()) return;
  if (db_) {
    DropStatements(db_);
    sqlite3_close_v2(db_);
  }
  if (changes_) munmap(changes_, sizeof *changes_);
  if (changes_fd_ >= 0) ::close(changes_fd_);
}

bool HiveStore::UseCache() {
  if (!changes_) return false;
  const std::uint64_t now = LoadCount(changes_);
  if (now % 2 != 0) {
    DropCache();
    return false;
  }
  if (now != cached_at_ || cached_keys_.size() > kMaxCached ||
      cached_children_.size() > kMaxCached || cached_values_.size() > kMaxCached) {
    DropCache();
    cached_at_ = now;
  }
  return true;
}

void HiveStore::DropCache() {
  cached_at_ = 1;
  cached_keys_.clear();
  cached_children_.clear();
  cached_values_.clear();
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
    if (old->pid_ != CurrentPid()) {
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
  LONG counted = OpenChangeCount();
  if (counted != ERROR_SUCCESS) return counted;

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

LONG HiveStore::OpenChangeCount() {
  // Every process writing the hive must move the count, or the others would keep stale values:
  // a hive whose count cannot be opened is not opened either.
  mode_t mode = hive_ == Hive::CurrentUser ? 0600 : 0644;
  const std::string path = file_ + "-changes";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ERROR_CANTOPEN;
  }
  // Growing a file to the size it has already changes nothing, so two processes creating the
  // file at once cannot wipe a count.
  if (st.st_size < static_cast<off_t>(sizeof *changes_) && ftruncate(fd, sizeof *changes_) != 0) {
    LONG rc = Win32ErrorFromErrno(errno);
    ::close(fd);
    return rc;
  }
  void* map = mmap(nullptr, sizeof *changes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    LONG rc = Win32ErrorFromErrno(errno);
    ::close(fd);
    return rc;
  }
  changes_fd_ = fd;
  changes_ = static_cast<std::uint64_t*>(map);
  return ERROR_SUCCESS;
}

bool HiveStore::Exists(std::int64_t key, bool cached) {
  if (cached) {
    auto found = cached_keys_.find(key);
    if (found != cached_keys_.end()) return found->second;
  }
  Stmt s(db_, "SELECT 1 FROM keys WHERE id=?");
  s.Bind(1, key);
  const int rc = s.Step();
  if (cached && (rc == SQLITE_ROW || rc == SQLITE_DONE)) cached_keys_[key] = rc == SQLITE_ROW;
  return rc == SQLITE_ROW;
}

LONG HiveStore::Resolve(std::int64_t base, const std::vector<std::string>& path, std::int64_t* key,
                        bool cached) {
  if (!Exists(base, cached)) return ERROR_KEY_DELETED;
  std::int64_t id = base;
  for (const std::string& part : path) {
    NameKey child{id, FoldName(part)};
    if (cached) {
      auto found = cached_children_.find(child);
      if (found != cached_children_.end()) {
        if (found->second == 0) return ERROR_FILE_NOT_FOUND;
        id = found->second;
        continue;
      }
    }
    Stmt s(db_, "SELECT id FROM keys WHERE parent=? AND fold=?");
    s.Bind(1, id).Bind(2, child.second);
    int rc = s.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return FromSqlite(rc);
    const std::int64_t next = rc == SQLITE_ROW ? s.Int(0) : 0;
    if (cached) cached_children_.emplace(std::move(child), next);
    if (next == 0) return ERROR_FILE_NOT_FOUND;
    id = next;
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
  return Exists(key, UseCache()) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG HiveStore::FindKey(std::int64_t base, const std::vector<std::string>& path,
                        std::int64_t* key) {
  std::lock_guard lock(mutex_);
  return FindKeyLocked(base, path, key);
}

LONG HiveStore::FindKeyLocked(std::int64_t base, const std::vector<std::string>& path,
                              std::int64_t* key) {
  const bool cached = UseCache();
  if (cached) {
    // All from memory when every step is known; otherwise one transaction reads what is not.
    bool known = cached_keys_.count(base) != 0;
    std::int64_t id = base;
    for (std::size_t i = 0; known && i < path.size() && id != 0; ++i) {
      auto found = cached_children_.find(NameKey{id, FoldName(path[i])});
      known = found != cached_children_.end();
      if (known) id = found->second;
    }
    if (known) return Resolve(base, path, key, true);
  }
  Txn txn(db_, false);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  return Resolve(base, path, key, cached);
}

LONG HiveStore::CreateKey(std::int64_t base, const std::vector<std::string>& path,
                          std::int64_t* key, bool* created) {
  std::lock_guard lock(mutex_);
  // Only a new key changes anything; one that is there is found without the write lock.
  if (FindKeyLocked(base, path, key) == ERROR_SUCCESS) {
    if (created) *created = false;
    return ERROR_SUCCESS;
  }
  WriteScope scope(*this);
  DropCache();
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
  WriteScope scope(*this);
  DropCache();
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
  const bool cached = UseCache();
  NameKey slot{key, FoldName(name)};
  if (cached) {
    auto live = cached_keys_.find(key);
    if (live != cached_keys_.end() && !live->second) return ERROR_KEY_DELETED;
    auto found = cached_values_.find(slot);
    if (live != cached_keys_.end() && found != cached_values_.end()) {
      if (!found->second) return ERROR_FILE_NOT_FOUND;
      *value = *found->second;
      return ERROR_SUCCESS;
    }
  }
  Txn txn(db_, false);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  if (!Exists(key, cached)) return ERROR_KEY_DELETED;
  Stmt s(db_, "SELECT name, type, data FROM vals WHERE key=? AND fold=?");
  s.Bind(1, key).Bind(2, slot.second);
  int rc = s.Step();
  if (rc == SQLITE_DONE) {
    if (cached) cached_values_.emplace(std::move(slot), std::nullopt);
    return ERROR_FILE_NOT_FOUND;
  }
  if (rc != SQLITE_ROW) return FromSqlite(rc);
  value->name = s.Blob(0);
  value->type = static_cast<DWORD>(s.Int(1));
  value->data = s.Blob(2);
  if (cached) cached_values_.emplace(std::move(slot), *value);
  return ERROR_SUCCESS;
}

LONG HiveStore::StoreValue(std::int64_t key, std::string_view name, DWORD type,
                           std::string_view data) {
  std::string fold = FoldName(name);
  // An existing value keeps its first name and its place in the enumeration.
  Stmt s(db_,
         "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
         "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
  s.Bind(1, key).Bind(2, name).Bind(3, fold).Bind(4, type).Bind(5, data);
  if (s.Step() != SQLITE_DONE) return FromSqlite(s.rc());
  cached_values_.erase(NameKey{key, std::move(fold)});
  return ERROR_SUCCESS;
}

LONG HiveStore::SetValue(std::int64_t key, std::string_view name, DWORD type,
                         std::string_view data) {
  return SetValues(key, {StoredValue{std::string(name), type, std::string(data)}});
}

LONG HiveStore::SetValues(std::int64_t key, const std::vector<StoredValue>& values) {
  std::lock_guard lock(mutex_);
  if (IsHiveReadOnly(hive_)) return ERROR_ACCESS_DENIED;
  WriteScope scope(*this);
  Txn txn(db_, true);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  if (!Exists(key)) return ERROR_KEY_DELETED;
  for (const StoredValue& value : values) {
    LONG rc = StoreValue(key, value.name, value.type, value.data);
    if (rc != ERROR_SUCCESS) return rc;
  }
  LONG rc = Touch(key);
  if (rc != ERROR_SUCCESS) return rc;
  return txn.Commit();
}

LONG HiveStore::DeleteValue(std::int64_t key, std::string_view name) {
  std::lock_guard lock(mutex_);
  if (IsHiveReadOnly(hive_)) return ERROR_ACCESS_DENIED;
  WriteScope scope(*this);
  Txn txn(db_, true);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  if (!Exists(key)) return ERROR_KEY_DELETED;
  NameKey slot{key, FoldName(name)};
  Stmt s(db_, "DELETE FROM vals WHERE key=? AND fold=?");
  s.Bind(1, key).Bind(2, slot.second);
  if (s.Step() != SQLITE_DONE) return FromSqlite(s.rc());
  cached_values_.erase(slot);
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
