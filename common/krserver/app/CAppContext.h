// The engine's process-wide context: the application name and version of the requests, the
// registry root, the update record and the five worker objects through which the engine's parts
// find each other.
//
// The context does not own the workers: the engine's start builds them and its tear-down
// destroys them, clearing each pointer as its object goes. Getters hand out the pointer as it is
// now, so code that may outlive a nested message loop (a dialog serving COM calls) fetches it
// again at each use instead of keeping it. Pointers and texts are behind one lock; the objects
// themselves keep their own rules.
#pragma once

#include <mutex>
#include <string>

#include "common/krserver/core/CUpdateInfo.h"

class CGuiManagement;
class CMgmtCore;
class CMsgCache;
class CCountryCodesLoader;
class CServerScheduler;

class CAppContext {
 public:
  static CAppContext& Get();

  CAppContext();
  CAppContext(const CAppContext&) = delete;
  CAppContext& operator=(const CAppContext&) = delete;

  std::string GetAppName() const;
  std::string GetAppVersion() const;
  void SetApplication(const std::string& name, const std::string& version);
  std::string GetRegistryRoot() const;
  void SetRegistryRoot(const std::string& root);

  CGuiManagement* GetGuiManagement() const;
  void SetGuiManagement(CGuiManagement* gui);
  CMgmtCore* GetCore() const;
  void SetCore(CMgmtCore* core);
  CMsgCache* GetMsgCache() const;
  void SetMsgCache(CMsgCache* cache);
  CCountryCodesLoader* GetCountryCodes() const;
  void SetCountryCodes(CCountryCodesLoader* countryCodes);
  CServerScheduler* GetServerScheduler() const;
  void SetServerScheduler(CServerScheduler* scheduler);

  CUpdateInfo* GetUpdateInfo() { return &m_updateInfo; }

 private:
  mutable std::mutex m_lock;
  std::string m_appName;
  std::string m_appVersion;
  std::string m_registryRoot;
  CGuiManagement* m_gui = nullptr;
  CMgmtCore* m_core = nullptr;
  CMsgCache* m_cache = nullptr;
  CCountryCodesLoader* m_countryCodes = nullptr;
  CServerScheduler* m_scheduler = nullptr;
  CUpdateInfo m_updateInfo;
};
