// ATL-shaped server modules.
//
// CAtlModule: the module's lock count, its registration helpers (scripts with %MODULE% = the
// module's own file and %APPID% = the application id, type library from a description).
// CAtlDllModuleT<T>: an in-process server; its four exports forward to it:
//   extern "C" HRESULT DllGetClassObject(REFCLSID c, REFIID i, void** p) { return
//   _AtlModule.DllGetClassObject(c, i, p); }
// CAtlExeModuleT<T>: a local server program: command line, class objects, the message loop and
// the idle shutdown: when the lock count falls to 0 the monitor thread waits until m_dwTimeOut
// (5000 ms) passed without new activity, suspends the class objects, waits m_dwPause (1000 ms)
// for calls already on their way, and ends the loop unless a new lock came meanwhile.
//
// T may define (all optional): static const platform::com::TypeLibDesc* GetTypeLibDesc();
// static HRESULT UpdateRegistryAppId(BOOL bRegister) (DECLARE_REGISTRY_APPID_RESOURCEID).
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/com/type_desc.h"
#include "platform/framework/atl_com.h"
#include "platform/framework/atl_registrar.h"

class CAtlModule {
 public:
  CAtlModule();
  virtual ~CAtlModule();
  CAtlModule(const CAtlModule&) = delete;
  CAtlModule& operator=(const CAtlModule&) = delete;

  virtual LONG Lock() { return ++m_nLockCnt; }
  virtual LONG Unlock() { return --m_nLockCnt; }
  LONG GetLockCount() const { return m_nLockCnt; }

  // The module's own file (the program, or the .so that holds this code).
  std::string GetModulePath() const;
  // %MODULE% and %APPID% (when set) plus the caller's own replacements.
  virtual HRESULT AddCommonRGSReplacements(CRegObject* registrar);
  HRESULT UpdateRegistryFromScript(const char* script, BOOL bRegister);
  HRESULT UpdateRegistryFromResource(UINT id, BOOL bRegister);

  std::string m_appid;  // "{...}" for %APPID%
  const platform::com::TypeLibDesc* m_typelib = nullptr;

 protected:
  std::atomic<LONG> m_nLockCnt{0};
};

namespace platform::framework {
// Lets every message loop of the calling thread (GetMessage/PeekMessage, modal dialogs too)
// serve the COM calls that arrive for its apartment: a queued call posts a private thread
// message, and a message hook of the thread serves the calls when the loop reads it.
void ServeCallsFromMessageLoops();
// Registers (or unregisters) every class of the object map, then the type library.
HRESULT RegisterServerObjects(CAtlModule* module, BOOL bRegister, bool with_typelib);
// The token of a command line: a token starts after each '-' or '/', and the rest of the line
// from there is compared whole (case ignored) with each candidate in order; the index of the
// first match, -1 when nothing matches.
int MatchCommandToken(const std::string& command_line, std::initializer_list<const char*> tokens);
}  // namespace platform::framework

#define DECLARE_LIBID(libid_desc)                             \
  static const platform::com::TypeLibDesc* GetTypeLibDesc() { \
    return &(libid_desc);                                     \
  }
#define DECLARE_REGISTRY_APPID_RESOURCEID(id, appid)                                            \
  static const char* GetAppId() {                                                               \
    return appid;                                                                               \
  }                                                                                             \
  static HRESULT UpdateRegistryAppId(BOOL bRegister) {                                          \
    return ::platform::framework::UpdateRegistryFromResource(static_cast<UINT>(id), bRegister); \
  }

template <class T>
class CAtlModuleT : public CAtlModule {
 public:
  CAtlModuleT() {
    if constexpr (requires { T::GetAppId(); }) m_appid = T::GetAppId();
    if constexpr (requires { T::GetTypeLibDesc(); }) m_typelib = T::GetTypeLibDesc();
  }
  HRESULT RegisterServer(BOOL bRegTypeLib = FALSE) {
    HRESULT hr = S_OK;
    if constexpr (requires { T::UpdateRegistryAppId(TRUE); }) hr = T::UpdateRegistryAppId(TRUE);
    if (SUCCEEDED(hr)) hr = platform::framework::RegisterServerObjects(this, TRUE, bRegTypeLib);
    return hr;
  }
  HRESULT UnregisterServer(BOOL bUnRegTypeLib = FALSE) {
    HRESULT hr = platform::framework::RegisterServerObjects(this, FALSE, bUnRegTypeLib);
    if constexpr (requires { T::UpdateRegistryAppId(FALSE); }) {
      const HRESULT app = T::UpdateRegistryAppId(FALSE);
      if (SUCCEEDED(hr)) hr = app;
    }
    return hr;
  }
};

template <class T>
class CAtlDllModuleT : public CAtlModuleT<T> {
 public:
  HRESULT DllCanUnloadNow() { return this->GetLockCount() == 0 ? S_OK : S_FALSE; }
  HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    for (platform::framework::ObjectMapEntry* e : platform::framework::ObjectMap())
      if (*e->clsid == clsid) return platform::framework::GetClassObjectOf(e, iid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  HRESULT DllRegisterServer(BOOL bRegTypeLib = TRUE) { return this->RegisterServer(bRegTypeLib); }
  HRESULT DllUnregisterServer(BOOL bUnRegTypeLib = TRUE) {
    return this->UnregisterServer(bUnRegTypeLib);
  }
};

namespace platform::framework {

// The local-server machinery behind CAtlExeModuleT (not a template, so it lives in one place).
class ExeModuleCore {
 public:
  ExeModuleCore();
  ~ExeModuleCore();
  // Registers every class of the object map (suspended), then resumes them.
  HRESULT RegisterClassObjects(DWORD context, DWORD flags);
  HRESULT RevokeClassObjects();
  // Counts a lock; the last unlock starts the idle wait (or ends the loop at once).
  void OnLock();
  void OnUnlock(LONG now);
  // The calling thread's message loop: window messages and the apartment's incoming calls,
  // until WM_QUIT or PostQuit; the shutdown monitor thread runs meanwhile.
  void RunMessageLoop(CAtlModule* module);
  // Ends the loop (WM_QUIT to its thread).
  void PostQuit();

  DWORD m_dwTimeOut = 5000;
  DWORD m_dwPause = 1000;
  bool m_bDelayShutdown = true;

 private:
  void MonitorShutdown(CAtlModule* module);
  HANDLE shutdown_event_ = nullptr;  // auto-reset: the lock count reached 0
  std::atomic<bool> quit_{false};
  std::atomic<DWORD> loop_thread_{0};
  std::atomic<bool> activity_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ever_locked_{false};
  static constexpr DWORD kUnreachedTimeOutMs = 30000;
  std::thread monitor_;
};

}  // namespace platform::framework

template <class T>
class CAtlExeModuleT : public CAtlModuleT<T> {
 public:
  // Initialises COM (a single-threaded apartment) for the constructing thread.
  CAtlExeModuleT() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~CAtlExeModuleT() override { CoUninitialize(); }

  // The module keeps its own count (not CoAddRefServerProcess), so its class objects stay open
  // during the idle time and a client arriving then keeps the server alive.
  LONG Lock() override {
    const LONG n = CAtlModule::Lock();
    m_core.OnLock();
    return n;
  }
  LONG Unlock() override {
    const LONG n = CAtlModule::Unlock();
    m_core.OnUnlock(n);
    return n;
  }

  // "UnregServer" and "RegServer" (un)register and answer false; "Embedding" and "Automation"
  // answer true (serve); a line without a known token answers true as well.
  bool ParseCommandLine(const std::string& command_line, HRESULT* phr) {
    *phr = S_OK;
    const int token = platform::framework::MatchCommandToken(
        command_line, {"UnregServer", "RegServer", "Embedding", "Automation"});
    if (token == 0) {
      *phr = this->UnregisterServer(TRUE);
      return false;
    }
    if (token == 1) {
      *phr = this->RegisterServer(TRUE);
      return false;
    }
    return true;
  }
  HRESULT RegisterClassObjects(DWORD context, DWORD flags) {
    return m_core.RegisterClassObjects(context, flags);
  }
  HRESULT RevokeClassObjects() { return m_core.RevokeClassObjects(); }
  HRESULT PreMessageLoop(int) {
    return RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE);
  }
  void RunMessageLoop() { m_core.RunMessageLoop(this); }
  HRESULT PostMessageLoop() { return RevokeClassObjects(); }
  // The whole life of a server process.
  int Run(const std::string& command_line) {
    HRESULT hr = S_OK;
    if (!ParseCommandLine(command_line, &hr)) return SUCCEEDED(hr) ? 0 : 1;
    hr = PreMessageLoop(0);
    if (FAILED(hr)) return 1;
    RunMessageLoop();
    PostMessageLoop();
    return 0;
  }

  platform::framework::ExeModuleCore m_core;
  DWORD& m_dwTimeOut = m_core.m_dwTimeOut;
  DWORD& m_dwPause = m_core.m_dwPause;
  bool& m_bDelayShutdown = m_core.m_bDelayShutdown;
};
