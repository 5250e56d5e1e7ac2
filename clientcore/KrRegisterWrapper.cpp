/*
 * Finds the folder of the registration library in the registry, loads the library on first use and
 * passes calls on to it. Initialize must run first, as it stores the folder and key that the later
 * steps use. InitLibrary and RegisterInternal then share one locked routine that loads, resolves
 * and initialises only what is still open.
 */
#include "clientcore/KrRegisterWrapper.h"

#include "platform/module/library.h"
#include "platform/registry/registry.h"

namespace clientcore {
namespace {

std::string ReadRoot(HKEY hive, const std::string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(hive, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
  char buffer[4096];
  // One byte is held back for the terminator, because a registry string may be stored without one:
  // "/opt/kr" stored bare gives size 7, and buffer[7] becomes the zero. A value too long for the
  // buffer fails the query and reads as "".
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  std::string value;
  if (RegQueryValueExA(k, "InstallRoot", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
          ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    buffer[size < sizeof buffer ? size : sizeof buffer - 1] = '\0';
    value = buffer;
  }
  RegCloseKey(k);
  return value;
}

}  // namespace

std::string ReadInstallRoot(const std::string& registry_key) {
  std::string root = ReadRoot(HKEY_CURRENT_USER, registry_key);
  if (root.empty()) root = ReadRoot(HKEY_LOCAL_MACHINE, registry_key);
  if (root.empty() || root[0] != '/') return "";
  return root;
}

KrRegisterWrapper& KrRegisterWrapper::GetInstance() {
  static KrRegisterWrapper wrapper;
  return wrapper;
}

// The library stays loaded to the end of the process: at exit the loader's own tables may
// already be gone, and the process ends anyway.
KrRegisterWrapper::~KrRegisterWrapper() = default;

int KrRegisterWrapper::Initialize(const std::string& registry_key) {
  const std::string root = ReadInstallRoot(registry_key);
  std::lock_guard<std::mutex> hold(lock_);
  registry_key_ = registry_key;
  if (root.empty()) return -1;
  install_folder_ = root;
  if (install_folder_.back() != '/') install_folder_ += '/';
  // Makes the next use call KrRegisterInit again with the new key. A module already loaded is
  // kept, so a new folder matters only before the first load.
  initialised_ = false;
  return 0;
}

int KrRegisterWrapper::InitLibrary() {
  std::lock_guard<std::mutex> hold(lock_);
  return InitLibraryLocked();
}

// The caller holds lock_, which is not recursive; RegisterInternal therefore calls this and not
// InitLibrary. After a failure the next call resumes at the step that failed.
int KrRegisterWrapper::InitLibraryLocked() {
  if (initialised_) return 0;
  if (module_ == nullptr) {
    if (install_folder_.empty()) return -1;
    module_ = LoadLibraryA((install_folder_ + library_name_).c_str());
    if (module_ == nullptr) return -1;
    init_ = nullptr;
    internal_ = nullptr;
  }
  if (init_ == nullptr) {
    init_ = reinterpret_cast<KrRegisterInitFn>(GetProcAddress(module_, "KrRegisterInit"));
    if (init_ == nullptr) return -1;
  }
  const int result = init_(registry_key_.c_str());
  if (result == 0) initialised_ = true;
  return result;
}

int KrRegisterWrapper::RegisterInternal(KRREGISTER_STATUS* status, KRREGISTER_ACTION* action) {
  std::lock_guard<std::mutex> hold(lock_);
  const int ready = InitLibraryLocked();
  if (ready != 0) return ready;
  if (internal_ == nullptr) {
    internal_ =
        reinterpret_cast<KrRegisterInternalFn>(GetProcAddress(module_, "KrRegisterInternal"));
    if (internal_ == nullptr) return -1;
  }
  // Runs under lock_, so calls into the library are serialised.
  return internal_(status, action);
}

}  // namespace clientcore
