/*
 * Answers lookups of a few platform library names from tables of function addresses, without
 * loading a file. A name is matched to a record, the record's address becomes a handle, and a
 * later symbol lookup turns that handle back into the record and searches its table. The tables
 * fill through registration, which may run from static initialisers, so the records and their lock
 * are built on first use. One lock guards the tables; the stems don't change after construction
 * and are read without it.
 */
#include "platform/module/aliases.h"

#include <strings.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/special_folders.h"
#include "platform/sync/toolhelp.h"

namespace platform {
namespace {

struct Alias {
  const char* stem;
  std::map<std::string, FARPROC> exports;  // guarded by AliasLock()
};

std::mutex& AliasLock() {
  // Allocated once and never deleted, so code running from static initialisers or destructors can
  // still take the lock, whatever order they run in.
  static auto* lock = new std::mutex;
  return *lock;
}

// Kept for the life of the process: handles point into it.
std::array<Alias, 5>& Aliases() {
  static auto* aliases = new std::array<Alias, 5>{
      {{"comctl32", {}}, {"shell32", {}}, {"kernel32", {}}, {"psapi", {}}, {"riched20", {}}}};
  return *aliases;
}

// The alias a bare name stands for: the stem exactly, any case, with or without ".dll".
Alias* AliasForName(const char* name) {
  if (name == nullptr) return nullptr;
  std::string stem = name;
  // The test is above four, so a name that is only ".dll" keeps its text and matches no stem,
  // while "PSAPI.DLL" is cut to "PSAPI" and matches.
  if (stem.size() > 4 && strcasecmp(stem.c_str() + stem.size() - 4, ".dll") == 0)
    stem.resize(stem.size() - 4);
  for (auto& alias : Aliases())
    if (strcasecmp(stem.c_str(), alias.stem) == 0) return &alias;
  return nullptr;
}

// Alias handles are the record's address plus two: never a loader handle (aligned) nor a data
// file's (plus one).
HMODULE HandleOf(Alias* alias) {
  return reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(alias) + 2);
}

// Compares addresses and never follows the handle, so a stale or foreign value simply finds no
// record.
Alias* AliasOf(HMODULE module) {
  const auto value = reinterpret_cast<uintptr_t>(module);
  for (auto& alias : Aliases())
    if (value == reinterpret_cast<uintptr_t>(&alias) + 2) return &alias;
  return nullptr;
}

std::atomic<DWORD> g_comctl_major{6};
std::atomic<DWORD> g_comctl_minor{0};

HRESULT CommonControlsDllGetVersion(DLLVERSIONINFO* info) {
  // A larger cbSize is accepted; only the fields known here are written.
  if (info == nullptr || info->cbSize < sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
  info->dwMajorVersion = g_comctl_major.load();
  info->dwMinorVersion = g_comctl_minor.load();
  info->dwBuildNumber = 0;
  info->dwPlatformID = DLLVER_PLATFORM_WINDOWS;
  return S_OK;
}

template <typename F>
FARPROC Proc(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

// The platform's own functions behind the aliases; other areas add theirs.
const bool g_registered = [] {
  RegisterAliasExports("comctl32", {{"DllGetVersion", Proc(&CommonControlsDllGetVersion)}});
  RegisterAliasExports("shell32", {{"SHGetFolderPathA", Proc(&SHGetFolderPathA)},
                                   {"SHGetSpecialFolderPathA", Proc(&SHGetSpecialFolderPathA)}});
  RegisterAliasExports("kernel32", {{"CreateToolhelp32Snapshot", Proc(&CreateToolhelp32Snapshot)},
                                    {"Process32First", Proc(&Process32First)},
                                    {"Process32Next", Proc(&Process32Next)},
                                    {"Module32First", Proc(&Module32First)},
                                    {"Module32Next", Proc(&Module32Next)}});
  return true;
}();

}  // namespace

void RegisterAliasExports(const char* alias_name, std::initializer_list<AliasExport> exports) {
  Alias* alias = AliasForName(alias_name);
  if (alias == nullptr) {
    std::fprintf(stderr, "module: no alias module '%s'\n", alias_name ? alias_name : "(null)");
    return;
  }
  std::lock_guard lock(AliasLock());
  // Assigning through the index lets a repeated name take the newest address.
  for (const auto& entry : exports) alias->exports[entry.name] = entry.address;
}

HMODULE AliasModuleForName(const char* name) {
  Alias* alias = AliasForName(name);
  return alias ? HandleOf(alias) : nullptr;
}

bool IsAliasModule(HMODULE module) {
  return AliasOf(module) != nullptr;
}

FARPROC AliasProcAddress(HMODULE module, const char* name, bool* is_alias) {
  Alias* alias = AliasOf(module);
  *is_alias = alias != nullptr;
  // An ordinal is a small number in place of a pointer, so it must be turned away before the map
  // lookup reads the name as a string. The alias flag is already set by then, which lets
  // GetProcAddress tell a missing function from a handle that belongs to the loader.
  if (alias == nullptr || name == nullptr || IS_INTRESOURCE(name)) return nullptr;
  (void)g_registered;
  std::lock_guard lock(AliasLock());
  auto it = alias->exports.find(name);
  return it == alias->exports.end() ? nullptr : it->second;
}

void SetCommonControlsVersionForTesting(DWORD major, DWORD minor) {
  g_comctl_major = major;
  g_comctl_minor = minor;
}

}  // namespace platform

// Neither argument is looked at, so the answer is the same for any snapshot, and the entry is left
// untouched.
BOOL Module32First(HANDLE, LPMODULEENTRY32) {
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

BOOL Module32Next(HANDLE, LPMODULEENTRY32) {
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}
