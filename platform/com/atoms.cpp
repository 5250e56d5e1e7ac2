// Global atoms in a per-user SQLite table.
#include "platform/com/atoms.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/paths.h"

namespace {

constexpr int kMaxName = 255;

// Case folding for names: windows-1252 letters, so "Ä" and "ä" are the same atom.
std::string Fold(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    // Unsigned, so bytes from 0x80 on compare as written. Letters shift by 32 (0xC4 to 0xE4),
    // except 0xD7, which is the multiplication sign. 0x8A, 0x8C and 0x8E shift by 16, and 0x9F
    // pairs with 0xFF.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z')
      c = static_cast<char>(b + 32);
    else if ((b >= 0xC0 && b <= 0xDE && b != 0xD7))
      c = static_cast<char>(b + 32);
    else if (b == 0x8A || b == 0x8C || b == 0x8E)
      c = static_cast<char>(b + 16);
    else if (b == 0x9F)
      c = static_cast<char>(0xFF);
  }
  return out;
}

// "#n" names an integer atom.
bool IntegerAtom(const std::string& name, ATOM* atom) {
  if (name.size() < 2 || name[0] != '#') return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(name.c_str() + 1, &end, 10);
  // "#123" gives 123. "#0", "#12x" and "#49152" are refused and handled as ordinary names, because
  // numbers from 0xC000 on belong to stored atoms.
  if (*end != 0 || v == 0 || v >= 0xC000) return false;
  *atom = static_cast<ATOM>(v);
  return true;
}

// A connection that lasts for one transaction. get() is null when the folder, the file or the
// table could not be set up.
class Db {
 public:
  Db() {
    const std::string dir = platform::RunDir();
    if (dir.empty()) return;
    if (sqlite3_open_v2(platform::JoinPath(dir, "atoms.db").c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      // SQLite can hand back a connection even when opening fails, and it must be closed too.
      Close();
      return;
    }
    // A statement that meets another process's lock retries for up to 10 seconds before it fails
    // as busy.
    sqlite3_busy_timeout(db_, 10000);
    // The table lives as long as the session (as global atoms do) and lies in the run folder:
    // each change must be atomic for the processes sharing it, none has to reach the disk, so a
    // change waits for no flush. Without the write-ahead log (another process holding the file
    // in the other mode) changes are still atomic, only slower.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                 nullptr);
    if (sqlite3_exec(db_,
                     "CREATE TABLE IF NOT EXISTS atoms(id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                     " folded TEXT NOT NULL UNIQUE, refs INTEGER NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      Close();
  }
  ~Db() { Close(); }
  sqlite3* get() const { return db_; }

 private:
  void Close() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }
  sqlite3* db_ = nullptr;
};

// Runs fn inside one immediate transaction; answers fn's result or 0 on a database failure.
template <class Fn>
ATOM InTransaction(Fn fn) {
  Db db;
  if (db.get() == nullptr) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  // IMMEDIATE takes the write lock at the start, so what fn reads still holds when it writes.
  // Otherwise two processes could both pick the same free number.
  if (sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    SetLastError(ERROR_BUSY);
    return 0;
  }
  // fn clears this to have its changes rolled back; one that merely reads can leave it alone.
  bool ok = true;
  const ATOM result = fn(db.get(), &ok);
  sqlite3_exec(db.get(), ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  return result;
}

// Returns 0 when the name is absent, which is no stored id because numbering starts at 49152; refs
// is then left untouched. The name must already be folded.
sqlite3_int64 FindId(sqlite3* db, const std::string& folded, sqlite3_int64* refs) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, refs FROM atoms WHERE folded = ?", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, folded.c_str(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
  sqlite3_int64 id = 0;
  if (sqlite3_step(st) == SQLITE_ROW) {
    id = sqlite3_column_int64(st, 0);
    if (refs) *refs = sqlite3_column_int64(st, 1);
  }
  sqlite3_finalize(st);
  return id;
}

// Binds the texts first and the number last, so the number must be the final placeholder in the
// SQL. That is why the INSERT lists name and folded before id.
bool Exec(sqlite3* db, const char* sql, sqlite3_int64 a, const std::string* text1 = nullptr,
          const std::string* text2 = nullptr) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
  int i = 1;
  if (text1)
    sqlite3_bind_text(st, i++, text1->c_str(), static_cast<int>(text1->size()), SQLITE_TRANSIENT);
  if (text2)
    sqlite3_bind_text(st, i++, text2->c_str(), static_cast<int>(text2->size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, i, a);
  // True means the statement ran, not that a row matched: an UPDATE that finds nothing also ends
  // with SQLITE_DONE.
  const bool ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  return ok;
}

bool ValidName(LPCSTR s) {
  // The length is counted in bytes: 255 pass, 256 do not.
  if (s == nullptr || s[0] == 0 || std::strlen(s) > kMaxName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

// Adding a name again, in either case, returns the same atom with one more reference and keeps the
// spelling stored first. Integer atoms are answered from the text without opening the database.
ATOM GlobalAddAtomA(LPCSTR lpString) {
  if (!ValidName(lpString)) return 0;
  const std::string name = lpString;
  ATOM integer = 0;
  if (IntegerAtom(name, &integer)) return integer;
  const std::string folded = Fold(name);
  return InTransaction([&](sqlite3* db, bool* ok) -> ATOM {
    sqlite3_int64 refs = 0;
    sqlite3_int64 id = FindId(db, folded, &refs);
    if (id != 0) {
      *ok = Exec(db, "UPDATE atoms SET refs = refs + 1 WHERE id = ?", id);
      return *ok ? static_cast<ATOM>(id) : 0;
    }
    // The lowest free number from 0xC000 on.
    sqlite3_stmt* st = nullptr;
    // The first column is the lowest gap after an existing id, the second tells whether 49152 is
    // taken. With 49152, 49153 and 49155 stored, the gap is 49154. The gap search looks only
    // behind existing rows, so a free 49152 needs the second column to be noticed.
    sqlite3_prepare_v2(db,
                       "SELECT COALESCE((SELECT MIN(a.id + 1) FROM atoms a WHERE a.id + 1 <= 65535"
                       " AND NOT EXISTS (SELECT 1 FROM atoms b WHERE b.id = a.id + 1)), 49152),"
                       " EXISTS (SELECT 1 FROM atoms WHERE id = 49152)",
                       -1, &st, nullptr);
    sqlite3_int64 next = 0;
    if (sqlite3_step(st) == SQLITE_ROW) {
      next = sqlite3_column_int(st, 1) ? sqlite3_column_int64(st, 0) : 49152;
    }
    sqlite3_finalize(st);
    if (next < 0xC000 || next > 0xFFFF) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      *ok = false;
      return 0;
    }
    *ok = Exec(db, "INSERT INTO atoms(name, folded, id, refs) VALUES(?, ?, ?, 1)", next, &name,
               &folded);
    return *ok ? static_cast<ATOM>(next) : 0;
  });
}

// Looks the name up without adding a reference.
ATOM GlobalFindAtomA(LPCSTR lpString) {
  if (!ValidName(lpString)) return 0;
  const std::string name = lpString;
  ATOM integer = 0;
  if (IntegerAtom(name, &integer)) return integer;
  const ATOM found = InTransaction([&](sqlite3* db, bool*) -> ATOM {
    return static_cast<ATOM>(FindId(db, Fold(name), nullptr));
  });
  // An absent name and a database that could not be used both arrive here as 0.
  if (found == 0) SetLastError(ERROR_FILE_NOT_FOUND);
  return found;
}

ATOM GlobalDeleteAtom(ATOM nAtom) {
  if (nAtom < 0xC000) return 0;  // integer atoms are not stored
  // The inner function answers 0 once a reference is dropped and the atom itself if it has no row.
  // After two adds, the first delete takes refs from 2 to 1 and the second removes the row, which
  // frees the number for another name.
  const ATOM left = InTransaction([&](sqlite3* db, bool* ok) -> ATOM {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT refs FROM atoms WHERE id = ?", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, nAtom);
    const bool exists = sqlite3_step(st) == SQLITE_ROW;
    const sqlite3_int64 refs = exists ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    if (!exists) {
      *ok = false;
      return nAtom;
    }
    *ok = refs <= 1 ? Exec(db, "DELETE FROM atoms WHERE id = ?", nAtom)
                    : Exec(db, "UPDATE atoms SET refs = refs - 1 WHERE id = ?", nAtom);
    return *ok ? 0 : nAtom;
  });
  if (left != 0) SetLastError(ERROR_INVALID_HANDLE);
  return left;
}

UINT GlobalGetAtomNameA(ATOM nAtom, LPSTR lpBuffer, int nSize) {
  if (lpBuffer == nullptr || nSize <= 0 || nAtom == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name;
  if (nAtom < 0xC000) {
    // An integer atom's name is rebuilt from its number, so 123 gives "#123" whether or not it was
    // ever added.
    name = "#" + std::to_string(nAtom);
  } else {
    // The name comes back through the capture and the returned atom is not used. Empty means not
    // found, as ValidName keeps empty names out of the table.
    InTransaction([&](sqlite3* db, bool*) -> ATOM {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT name FROM atoms WHERE id = ?", -1, &st, nullptr);
      sqlite3_bind_int64(st, 1, nAtom);
      if (sqlite3_step(st) == SQLITE_ROW)
        name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
      return 0;
    });
    if (name.empty()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
  }
  // A longer name is cut without an error: "Hello" with nSize 4 writes "Hel" and a null, and
  // returns 3. nSize is at least 1 here, so the subtraction cannot go below 0.
  const std::size_t n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(nSize - 1));
  std::memcpy(lpBuffer, name.data(), n);
  lpBuffer[n] = 0;
  return static_cast<UINT>(n);
}
