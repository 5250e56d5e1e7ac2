#include "platform/module/library.h"

#include <mutex>

#include "platform/base/process_facts.h"
#include "platform/module/aliases.h"
#include "platform/module/elf_section.h"

namespace platform {
void InstallModulePathResolver();
}

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>

namespace {

using DllMainHook = BOOL (*)(HMODULE, DWORD);

struct LoadedModule {
  int loads = 0;
  std::string path;
};

// The loader's state lives until the process ends: static objects of other modules (library
// wrappers) call FreeLibrary from their destructors, in whatever order exit runs them.

// The loader lock: guards the table and is held while attach and detach hooks run. Recursive,
// because a hook may itself load, free or query modules.
std::recursive_mutex& LoaderLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// Libraries whose last FreeLibrary has run. Their code stays mapped, but to the program they are
// gone: GetModuleHandleA must not find them until they are loaded again.
std::set<void*>& Freed() {
  static auto* freed = new std::set<void*>;
  return *freed;
}

// Libraries loaded through LoadLibrary, by module handle.
std::map<void*, LoadedModule>& Loaded() {
  static auto* table = new std::map<void*, LoadedModule>;
  return *table;
}

// Files loaded as data: their resource table only. The handle is the record's address plus one,
// so it can never equal a loader handle (those are aligned).
struct DataFileModule {
  std::string path;
  std::string bytes;
};
constexpr size_t kMaxResourceTable = 64u << 20;
constexpr char kResourceSection[] = "kr_resources";

std::set<DataFileModule*>& DataFiles() {
  static auto* files = new std::set<DataFileModule*>;
  return *files;
}

DataFileModule* AsDataFile(void* handle) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  if ((value & 1) == 0) return nullptr;
  auto* record = reinterpret_cast<DataFileModule*>(value - 1);
  return DataFiles().count(record) != 0 ? record : nullptr;
}

thread_local std::string t_last_message;

void Fail(DWORD error, std::string message) {
  t_last_message = std::move(message);
  SetLastError(error);
}

void* MainHandle() {
  static void* handle = dlopen(nullptr, RTLD_NOW);
  return handle;
}

link_map* MainLinkMap() {
  link_map* map = nullptr;
  if (dlinfo(MainHandle(), RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

// The loaded object `handle` names, or null when it names none (never dereferences a stranger).
link_map* FindLinkMap(void* handle) {
  for (link_map* map = MainLinkMap(); map != nullptr; map = map->l_next)
    if (map == handle) return map;
  return nullptr;
}

// Objects the program was linked with (or that were loaded behind our back) are only usable
// with dlsym once dlopen has named them; such a reference is kept for good.
std::set<void*>& Pinned() {
  static auto* pinned = new std::set<void*>;
  return *pinned;
}

// True when `handle` is a loaded object that dlsym may be given; the loader lock is held.
bool MakeUsable(void* handle) {
  if (handle == MainHandle() || Loaded().count(handle) != 0 || Pinned().count(handle) != 0)
    return true;
  link_map* map = FindLinkMap(handle);
  if (map == nullptr || map->l_name == nullptr || map->l_name[0] != '/') return false;
  void* opened = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
  if (opened == nullptr) return false;
  if (opened != handle) {
    dlclose(opened);
    return false;
  }
  Pinned().insert(handle);
  return true;
}

// dlsym searches the object's dependencies too; an export counts only when the object itself
// defines it, as a Windows module's export table holds only its own names.
void* OwnSymbol(void* handle, const char* name) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr || handle == MainHandle()) return symbol;
  Dl_info info;
  link_map* owner = nullptr;
  if (dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0)
    return nullptr;
  return owner == handle ? symbol : nullptr;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithNoCase(const std::string& text, const char* tail) {
  const std::string t(tail);
  return text.size() >= t.size() &&
         strcasecmp(text.c_str() + text.size() - t.size(), t.c_str()) == 0;
}

std::string ProgramPath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

HMODULE LoadDataFile(const std::string& path) {
  std::string bytes;
  DWORD error = ERROR_SUCCESS;
  if (!platform::ReadElfSection(path, kResourceSection, bytes, error, kMaxResourceTable) &&
      error != ERROR_RESOURCE_TYPE_NOT_FOUND) {
    Fail(error, "cannot read as a data file: '" + path + "'");
    return nullptr;
  }
  auto* record = new DataFileModule{path, std::move(bytes)};
  std::lock_guard lock(LoaderLock());
  DataFiles().insert(record);
  return reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(record) + 1);
}

}  // namespace

namespace platform {

const void* ModuleOwnSymbol(HMODULE module, const char* name) {
  std::lock_guard lock(LoaderLock());
  void* handle = module == nullptr ? MainHandle() : reinterpret_cast<void*>(module);
  if (AsDataFile(handle) != nullptr || !MakeUsable(handle)) return nullptr;
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) return nullptr;
  // dlsym on the program searches the whole global scope, so the owner is checked for it too.
  Dl_info info;
  link_map* owner = nullptr;
  if (dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0)
    return nullptr;
  const void* expected = handle == MainHandle() ? static_cast<void*>(MainLinkMap()) : handle;
  return owner == expected ? symbol : nullptr;
}

bool DataFileModuleBytes(HMODULE module, const std::string** bytes) {
  std::lock_guard lock(LoaderLock());
  DataFileModule* record = AsDataFile(reinterpret_cast<void*>(module));
  if (record == nullptr) return false;
  *bytes = &record->bytes;
  return true;
}

std::string MapLibraryPath(const std::string& path) {
  if (EndsWithNoCase(path, ".dll")) return path.substr(0, path.size() - 4) + ".so";
  return path;
}

std::string LastLoaderMessage() {
  return t_last_message;
}

HMODULE ModuleHandleForAddress(const void* address) {
  platform::InstallModulePathResolver();
  Dl_info info;
  link_map* owner = nullptr;
  if (address == nullptr ||
      dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
      owner == nullptr)
    return nullptr;
  if (owner == MainLinkMap()) return reinterpret_cast<HMODULE>(MainHandle());
  std::lock_guard lock(LoaderLock());
  return MakeUsable(owner) ? reinterpret_cast<HMODULE>(owner) : nullptr;
}

}  // namespace platform

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  return LoadLibraryExA(lpLibFileName, nullptr, 0);
}

HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  platform::InstallModulePathResolver();
  constexpr DWORD kAccepted = LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_LIBRARY_AS_DATAFILE;
  if (lpLibFileName == nullptr || hFile != nullptr || (dwFlags & ~kAccepted) != 0) {
    Fail(ERROR_INVALID_PARAMETER, "LoadLibraryExA: unsupported arguments");
    return nullptr;
  }
  // The platform's own libraries are answered by their alias modules.
  if (HMODULE alias = platform::AliasModuleForName(lpLibFileName)) return alias;
  const std::string path = platform::MapLibraryPath(lpLibFileName);
  // Libraries never come from a search path: only an absolute path names one.
  if (path.empty() || path[0] != '/') {
    Fail(ERROR_MOD_NOT_FOUND, "not an absolute library path: '" + path + "'");
    return nullptr;
  }
  if (dwFlags & LOAD_LIBRARY_AS_DATAFILE) return LoadDataFile(path);
  std::lock_guard lock(LoaderLock());
  dlerror();
  // A freed library's code stays mapped: callbacks, class objects and threads it handed out may
  // outlive its last FreeLibrary, and unmapping them would turn a late call into a crash.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* message = dlerror();
    Fail(ERROR_MOD_NOT_FOUND, message != nullptr ? message : "dlopen failed: " + path);
    return nullptr;
  }
  Freed().erase(handle);
  auto& table = Loaded();
  auto it = table.find(handle);
  if (it != table.end()) {
    ++it->second.loads;  // dlopen took its own reference too; FreeLibrary gives it back
    return reinterpret_cast<HMODULE>(handle);
  }
  table[handle] = LoadedModule{1, path};
  auto hook = reinterpret_cast<DllMainHook>(OwnSymbol(handle, "kr_dll_main"));
  if (hook != nullptr && !hook(reinterpret_cast<HMODULE>(handle), DLL_PROCESS_ATTACH)) {
    // A refused attach is followed by the detach notice, then the library goes away.
    hook(reinterpret_cast<HMODULE>(handle), DLL_PROCESS_DETACH);
    table.erase(handle);
    Freed().insert(handle);
    dlclose(handle);
    Fail(ERROR_DLL_INIT_FAILED, "the library refused to attach: " + path);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  bool is_alias = false;
  if (FARPROC alias_proc = platform::AliasProcAddress(hModule, lpProcName, &is_alias))
    return alias_proc;
  if (is_alias) {
    Fail(ERROR_PROC_NOT_FOUND, "the platform library has no such function");
    return nullptr;
  }
  std::lock_guard lock(LoaderLock());
  void* handle = hModule == nullptr ? MainHandle() : reinterpret_cast<void*>(hModule);
  if (!MakeUsable(handle)) {
    Fail(ERROR_INVALID_HANDLE, "GetProcAddress: not a module handle");
    return nullptr;
  }
  std::string name;
  if (IS_INTRESOURCE(lpProcName)) {
    const auto ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(lpProcName));
    const auto* table = static_cast<const KrOrdinalEntry*>(OwnSymbol(handle, "kr_ordinal_table"));
    for (size_t i = 0; table != nullptr && ordinal != 0 && i < 0x10000 && table[i].name != nullptr;
         ++i) {
      if (table[i].ordinal == ordinal) {
        name = table[i].name;
        break;
      }
    }
    if (name.empty()) {
      Fail(ERROR_PROC_NOT_FOUND, "no export with ordinal " + std::to_string(ordinal));
      return nullptr;
    }
  } else {
    name = lpProcName;
  }
  void* symbol = OwnSymbol(handle, name.c_str());
  if (symbol == nullptr) {
    Fail(ERROR_PROC_NOT_FOUND, "no export named '" + name + "'");
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  std::lock_guard lock(LoaderLock());
  void* handle = reinterpret_cast<void*>(hLibModule);
  if (handle != nullptr && handle == MainHandle()) return TRUE;
  if (platform::IsAliasModule(hLibModule)) return TRUE;
  if (DataFileModule* record = AsDataFile(handle)) {
    DataFiles().erase(record);
    delete record;
    return TRUE;
  }
  auto& table = Loaded();
  auto it = table.find(handle);
  if (handle == nullptr || it == table.end()) {
    Fail(ERROR_INVALID_HANDLE, "FreeLibrary: not a loaded library");
    return FALSE;
  }
  if (--it->second.loads == 0) {
    if (auto hook = reinterpret_cast<DllMainHook>(OwnSymbol(handle, "kr_dll_main")))
      hook(hLibModule, DLL_PROCESS_DETACH);
    table.erase(handle);
    Freed().insert(handle);
  }
  dlclose(handle);
  return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  platform::InstallModulePathResolver();
  if (lpModuleName == nullptr) return reinterpret_cast<HMODULE>(MainHandle());
  if (HMODULE alias = platform::AliasModuleForName(lpModuleName)) return alias;
  const std::string wanted = platform::MapLibraryPath(lpModuleName);
  const bool by_path = !wanted.empty() && wanted[0] == '/';
  std::lock_guard lock(LoaderLock());
  for (const auto& [handle, module] : Loaded()) {
    if (by_path ? module.path == wanted
                : strcasecmp(BaseName(module.path).c_str(), wanted.c_str()) == 0)
      return reinterpret_cast<HMODULE>(handle);
  }
  // Libraries the program was linked with are loaded too, though not through LoadLibrary.
  for (link_map* map = MainLinkMap(); map != nullptr; map = map->l_next) {
    if (map->l_name == nullptr || map->l_name[0] != '/') continue;
    const std::string path = map->l_name;
    if (Freed().count(map) != 0) continue;
    if ((by_path ? path == wanted : strcasecmp(BaseName(path).c_str(), wanted.c_str()) == 0) &&
        MakeUsable(map))
      return reinterpret_cast<HMODULE>(map);
  }
  Fail(ERROR_MOD_NOT_FOUND, "module not loaded: '" + wanted + "'");
  return nullptr;
}

namespace {

// The file of a module handle, or "" for a handle the loader does not know.
std::string ModulePathOf(HMODULE hModule) {
  std::lock_guard lock(LoaderLock());
  void* handle = hModule == nullptr ? MainHandle() : reinterpret_cast<void*>(hModule);
  if (DataFileModule* record = AsDataFile(handle)) return record->path;
  link_map* map = handle == MainHandle() ? MainLinkMap() : FindLinkMap(handle);
  if (map == nullptr) return {};
  return (map == MainLinkMap() || map->l_name == nullptr || map->l_name[0] == '\0')
             ? ProgramPath()
             : std::string(map->l_name);
}

}  // namespace

namespace platform {
// GetModuleFileNameA lives in the base area; it asks this area for the paths of module handles.
// Every handle comes from one of this area's functions, which install the resolver first.
void InstallModulePathResolver() {
  static std::once_flag once;
  std::call_once(once, [] { SetModulePathResolver(ModulePathOf); });
}
}  // namespace platform
