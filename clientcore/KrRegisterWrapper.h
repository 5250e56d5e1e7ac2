// The run-time binding of the account-registration library: the folder comes from "InstallRoot"
// under the application's key (current user, then machine; absolute folders only), the library
// "KrRegister.dll" is loaded from it on first use, never through a search path, and stays loaded.
// One lock guards the binding, so callers on several threads see one load.
#pragma once

#include <mutex>
#include <string>

#include "clientcore/KrRegisterApi.h"
#include "platform/base/types.h"

namespace clientcore {

class KrRegisterWrapper {
 public:
  static KrRegisterWrapper& GetInstance();
  ~KrRegisterWrapper();

  // 0, or -1 when neither hive has an absolute "InstallRoot". No library is loaded here.
  int Initialize(const std::string& registry_key);
  // 0 once loaded and KrRegisterInit answered 0; -1 or KrRegisterInit's answer otherwise.
  int InitLibrary();
  // InitLibrary, then KrRegisterInternal; -1 (records untouched) when the library is unusable.
  int RegisterInternal(KRREGISTER_STATUS* status, KRREGISTER_ACTION* action);

 private:
  int InitLibraryLocked();

  std::mutex lock_;
  std::string install_folder_;
  std::string library_name_ = "KrRegister.dll";
  std::string registry_key_;
  bool initialised_ = false;
  HMODULE module_ = nullptr;
  KrRegisterInitFn init_ = nullptr;
  KrRegisterInternalFn internal_ = nullptr;
};

// The "InstallRoot" of the key: current user, then machine; "" when neither has an absolute one.
std::string ReadInstallRoot(const std::string& registry_key);

}  // namespace clientcore
