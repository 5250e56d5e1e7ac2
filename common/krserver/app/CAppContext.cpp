/*
 * Holds the texts and worker pointers that the engine's parts share, behind accessors that each
 * take the same lock for one read or write.
 */
#include "common/krserver/app/CAppContext.h"

#include "common/shared/Utils/EngineUtils.h"

// Built at the first call, which the language makes safe when several threads arrive together.
CAppContext& CAppContext::Get() {
  static CAppContext context;
  return context;
}

CAppContext::CAppContext() : m_appName(GetProductId()), m_appVersion(GetClientVersion()) {}

std::string CAppContext::GetAppName() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_appName;
}

std::string CAppContext::GetAppVersion() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_appVersion;
}

// Name and version change under one hold of the lock, but they are read through two getters. A
// reader that calls both can therefore see the old name with the new version.
void CAppContext::SetApplication(const std::string& name, const std::string& version) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_appName = name;
  m_appVersion = version;
}

std::string CAppContext::GetRegistryRoot() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_registryRoot;
}

void CAppContext::SetRegistryRoot(const std::string& root) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_registryRoot = root;
}

// Writes a getter and a setter for each worker pointer. The lock covers only the copying of the
// pointer, not the use of the object behind it; a null value clears the entry.
#define KR_CONTEXT_POINTER(Type, Getter, Setter, member) \
  Type* CAppContext::Getter() const {                    \
    std::lock_guard<std::mutex> guard(m_lock);           \
    return member;                                       \
  }                                                      \
  void CAppContext::Setter(Type* value) {                \
    std::lock_guard<std::mutex> guard(m_lock);           \
    member = value;                                      \
  }

KR_CONTEXT_POINTER(CGuiManagement, GetGuiManagement, SetGuiManagement, m_gui)
KR_CONTEXT_POINTER(CMgmtCore, GetCore, SetCore, m_core)
KR_CONTEXT_POINTER(CMsgCache, GetMsgCache, SetMsgCache, m_cache)
KR_CONTEXT_POINTER(CCountryCodesLoader, GetCountryCodes, SetCountryCodes, m_countryCodes)
KR_CONTEXT_POINTER(CServerScheduler, GetServerScheduler, SetServerScheduler, m_scheduler)

#undef KR_CONTEXT_POINTER
