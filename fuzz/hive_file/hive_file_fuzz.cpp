// Feeds arbitrary bytes as the user's hive file (a damaged, truncated or foreign SQLite file, or
// no database at all) to the registry, which then opens, reads, lists and writes keys as the
// programs do. None of it may crash. A file that is not a database must be answered with an
// error that says so, never read as an empty hive and never replaced by a fresh one: the user's
// settings are still in it. In a database that SQLite finds whole, a value the registry says it
// wrote must read back as written. (In a damaged one SQLite finds damage only where it reads: a
// corrupt index may lead a write and a read to other rows. That is not checked.)
//
// Hives are a few pages of 512 bytes to many megabytes; seeds of one small hive (512-byte pages)
// let inputs of a few kilobytes reach every page of a whole database.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/common/fuzz_root.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace {

constexpr char kMagic[] = "SQLite format 3";  // with its NUL: the first 16 bytes of a database

std::string g_hive;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every call on a file that is no database must fail, and fail as a damaged hive, not as a
// missing key or value.
void Check(bool database, LONG rc) {
  if (!database && (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND)) __builtin_trap();
}

void ReadKey(bool database, HKEY parent, const char* path, int depth) {
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExA(parent, path, 0, KEY_READ, &key);
  Check(database, rc);
  if (rc != ERROR_SUCCESS) return;
  DWORD sub_keys = 0, values = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values, nullptr,
                   nullptr, nullptr, nullptr);
  for (DWORD i = 0; i < 32; ++i) {
    char name[256];
    DWORD name_size = sizeof name, type = 0;
    BYTE value[512];
    DWORD value_size = sizeof value;
    if (RegEnumValueA(key, i, name, &name_size, nullptr, &type, value, &value_size) !=
        ERROR_SUCCESS)
      break;
    DWORD again_size = sizeof value;
    RegQueryValueExA(key, name, nullptr, &type, value, &again_size);
  }
  for (DWORD i = 0; i < 32 && depth < 6; ++i) {
    char name[256];
    DWORD name_size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    ReadKey(database, key, name, depth + 1);
  }
  RegCloseKey(key);
}

// Whether SQLite itself finds the file a whole database (read as it is, nothing written).
bool Whole(const std::string& path) {
  sqlite3* db = nullptr;
  const std::string uri = "file:" + path + "?immutable=1";
  bool whole = false;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(check, 0);
      whole = text && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0;
    }
    sqlite3_finalize(check);
  }
  sqlite3_close(db);
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_hive = platform::HiveFile(platform::Hive::CurrentUser);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // A new file in the hive's place, as a restored backup would be; the old file's journal goes
  // with it.
  {
    const std::string next = g_hive + ".next";
    std::ofstream(next, std::ios::binary | std::ios::trunc) << input;
    if (std::rename(next.c_str(), g_hive.c_str()) != 0) __builtin_trap();
    unlink((g_hive + "-wal").c_str());
    unlink((g_hive + "-shm").c_str());
  }
  const bool whole = Whole(g_hive);
  // A file of no byte or one is an empty database to SQLite (it holds no settings); any other
  // file is one only with the database's magic.
  const bool database =
      size <= 1 || (size >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0);

  ReadKey(database, HKEY_CURRENT_USER, "Software", 0);
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr);
  Check(database, rc);
  if (rc == ERROR_SUCCESS) {
    static const char kText[] = "written";
    rc =
        RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>(kText), sizeof kText);
    Check(database, rc);
    if (rc == ERROR_SUCCESS && whole) {
      char back[64] = {};
      DWORD back_size = sizeof back, type = 0;
      if (RegQueryValueExA(key, "Value", nullptr, &type, reinterpret_cast<BYTE*>(back),
                           &back_size) != ERROR_SUCCESS ||
          type != REG_SZ || std::strcmp(back, kText) != 0)
        __builtin_trap();
    }
    RegCloseKey(key);
  }
  if (!database && ReadAll(g_hive) != input) __builtin_trap();  // the damaged file is kept whole
  return 0;
}
