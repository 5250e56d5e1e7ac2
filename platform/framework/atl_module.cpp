// Modules: lock count, object map, registration and the local server's loop and idle shutdown.
#include "platform/framework/atl_module.h"

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/guid.h"
#include "platform/base/process_facts.h"
#include "platform/module/library.h"
#include "platform/sync/events.h"
#include "platform/sync/thread_ids.h"
#include "platform/sync/waits.h"
#include "platform/window/message.h"

// Ties the module object to the classes in the object map: caches their factories, registers them,
// and keeps a local server running while it is used. The CAtlModule constructor publishes the
// object in _pAtlModule, through which the free functions reach the lock count and the
// registration scripts. In a server, RunMessageLoop serves window messages and COM calls while a
// monitor thread waits for idleness. The two threads end each other through quit_, stopping_ and
// shutdown_event_.
CAtlModule* _pAtlModule = nullptr;

LONG AtlModuleLock() {
  return _pAtlModule ? _pAtlModule->Lock() : 0;
}
LONG AtlModuleUnlock() {
  return _pAtlModule ? _pAtlModule->Unlock() : 0;
}

namespace {

// Never destroyed: the module object may outlive other statics at exit.
std::map<UINT, const char*>& RegistryResources() {
  static auto* table = new std::map<UINT, const char*>();
  return *table;
}

// Exists for its address, which lets GetModulePath find the binary holding this code, be it a DLL
// or the executable.
void AnchorInThisModule() {}

}  // namespace

CAtlModule::CAtlModule() {
  _pAtlModule = this;
}

CAtlModule::~CAtlModule() {
  for (platform::framework::ObjectMapEntry* e : platform::framework::ObjectMap()) {
    if (e->class_object != nullptr) {
      // Factories go while _pAtlModule is still set, so objects destroyed with them can still
      // unlock the module.
      e->class_object->Release();
      e->class_object = nullptr;
    }
  }
  // A module constructed later may have taken over the pointer; then it stays.
  if (_pAtlModule == this) _pAtlModule = nullptr;
}

std::string CAtlModule::GetModulePath() const {
  HMODULE module =
      platform::ModuleHandleForAddress(reinterpret_cast<const void*>(&AnchorInThisModule));
  char buf[4096];
  const DWORD n = GetModuleFileNameA(module, buf, sizeof buf);
  // A truncated path is reported as n equal to the buffer size, so 4096 gives an empty string just
  // as a failure does.
  if (n == 0 || n >= sizeof buf) return {};
  return std::string(buf, n);
}

HRESULT CAtlModule::AddCommonRGSReplacements(CRegObject* registrar) {
  registrar->AddReplacement("MODULE", GetModulePath().c_str());
  if (!m_appid.empty()) registrar->AddReplacement("APPID", m_appid.c_str());
  return S_OK;
}

HRESULT CAtlModule::UpdateRegistryFromScript(const char* script, BOOL bRegister) {
  CRegObject registrar;
  AddCommonRGSReplacements(&registrar);
  return bRegister ? registrar.StringRegister(script) : registrar.StringUnregister(script);
}

HRESULT CAtlModule::UpdateRegistryFromResource(UINT id, BOOL bRegister) {
  auto it = RegistryResources().find(id);
  if (it == RegistryResources().end()) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  return UpdateRegistryFromScript(it->second, bRegister);
}

namespace platform::framework {

HRESULT InternalQueryInterface(void* object, const IntMapEntry* entries, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (entries == nullptr || entries[0].piid == nullptr) return E_NOINTERFACE;
  void* found = nullptr;
  if (iid == IID_IUnknown) {
    // COM compares objects by their IUnknown pointer, so this must give the same one each time;
    // the first entry serves, however many bases lead to IUnknown.
    found = entries[0].cast(object);
  } else {
    for (const IntMapEntry* e = entries; e->piid != nullptr; ++e)
      if (*e->piid == iid) {
        found = e->cast(object);
        break;
      }
  }
  if (found == nullptr) return E_NOINTERFACE;
  // AddRef goes through the interface found, not through the map's object: for an aggregated
  // object this counts on the outer one.
  static_cast<IUnknown*>(found)->AddRef();
  *ppv = found;
  return S_OK;
}

std::vector<ObjectMapEntry*>& ObjectMap() {
  static auto* map = new std::vector<ObjectMapEntry*>();  // never destroyed, as above
  return *map;
}

HRESULT GetClassObjectOf(ObjectMapEntry* entry, REFIID iid, void** ppv) {
  if (entry->class_object == nullptr) {
    IUnknown* cf = nullptr;
    // The creator travels in the outer argument; CComCreator passes it to SetVoid, where the
    // factory casts it back to a CreatorFn. The reference returned stays in the entry, and callers
    // get their own from QueryInterface.
    const HRESULT hr = entry->get_class_object(reinterpret_cast<void*>(entry->create_instance),
                                               IID_IUnknown, reinterpret_cast<void**>(&cf));
    if (FAILED(hr)) return hr;
    entry->class_object = cf;
  }
  return entry->class_object->QueryInterface(iid, ppv);
}

void AddRegistryResource(UINT id, const char* script) {
  RegistryResources()[id] = script;
}

HRESULT UpdateRegistryFromResource(UINT id, BOOL bRegister) {
  if (_pAtlModule == nullptr) return E_UNEXPECTED;
  return _pAtlModule->UpdateRegistryFromResource(id, bRegister);
}

HRESULT UpdateRegistryFromScript(const char* script, BOOL bRegister) {
  if (_pAtlModule == nullptr) return E_UNEXPECTED;
  return _pAtlModule->UpdateRegistryFromScript(script, bRegister);
}

HRESULT RegisterServerObjects(CAtlModule* module, BOOL bRegister, bool with_typelib) {
  HRESULT result = S_OK;
  for (ObjectMapEntry* e : ObjectMap()) {
    const HRESULT hr = e->update_registry(bRegister);
    if (FAILED(hr)) {
      result = hr;
      // Registration stops at the first failure, while unregistration carries on to remove as much
      // as it can and answers the last class failure.
      if (bRegister) return hr;
    }
  }
  if (with_typelib && module->m_typelib != nullptr) {
    const platform::com::TypeLibDesc* lib = module->m_typelib;
    const HRESULT hr =
        bRegister ? ::RegisterTypeLib(lib, module->GetModulePath().c_str(), nullptr)
                  : ::UnRegisterTypeLib(lib->libid, lib->major, lib->minor, lib->lcid, SYS_WIN32);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

int MatchCommandToken(const std::string& command_line, std::initializer_list<const char*> tokens) {
  for (std::size_t i = 0; i < command_line.size(); ++i) {
    if (command_line[i] != '-' && command_line[i] != '/') continue;
    // A token must match everything up to the end of the line, ignoring case: "server.exe
    // -Embedding" with {"RegServer", "Embedding"} gives 1.
    const std::string rest = command_line.substr(i + 1);
    int index = 0;
    for (const char* token : tokens) {
      if (rest.size() == std::strlen(token)) {
        bool same = true;
        for (std::size_t k = 0; k < rest.size() && same; ++k)
          same = std::tolower(static_cast<unsigned char>(rest[k])) ==
                 std::tolower(static_cast<unsigned char>(token[k]));
        if (same) return index;
      }
      ++index;
    }
  }
  return -1;
}

namespace {

// The private thread message that wakes a message loop for queued calls.
constexpr UINT kComCallMessage = 0xBFF0;

LRESULT ComCallHook(int code, WPARAM remove, LPARAM lparam) {
  const MSG* msg = reinterpret_cast<const MSG*>(lparam);
  // Acts only when the message is removed, so a peek that leaves it queued does not serve calls.
  // As a hook it also works inside nested loops, such as a modal dialog's.
  if (code == HC_ACTION && remove == PM_REMOVE && msg != nullptr && msg->hwnd == nullptr &&
      msg->message == kComCallMessage)
    platform::com::ServeIncomingCalls();
  return CallNextHookEx(nullptr, code, remove, lparam);
}

}  // namespace

void ServeCallsFromMessageLoops() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::com::SetIncomingCallNotifier(
        [](DWORD thread_id) { PostThreadMessageA(thread_id, kComCallMessage, 0, 0); });
  });
  // The notifier is set once per process, but the hook belongs to a thread, so thread_local
  // installs it on each thread's first call.
  thread_local HHOOK hook =
      SetWindowsHookExA(WH_GETMESSAGE, &ComCallHook, nullptr, GetCurrentThreadId());
  (void)hook;
}

ExeModuleCore::ExeModuleCore() {
  // Auto-reset: each signal releases one wait of the monitor and then clears itself.
  shutdown_event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

ExeModuleCore::~ExeModuleCore() {
  // The flag is set before the signal so that the woken monitor sees it, and the handle is closed
  // only after the join.
  stopping_ = true;
  SetEvent(shutdown_event_);
  if (monitor_.joinable()) monitor_.join();
  CloseHandle(shutdown_event_);
}

HRESULT ExeModuleCore::RegisterClassObjects(DWORD context, DWORD flags) {
  for (ObjectMapEntry* e : ObjectMap()) {
    IUnknown* cf = nullptr;
    HRESULT hr = GetClassObjectOf(e, IID_IUnknown, reinterpret_cast<void**>(&cf));
    if (FAILED(hr)) return hr;
    // Classes are registered suspended, so no client can activate one until the resume below opens
    // them all together.
    hr = CoRegisterClassObject(*e->clsid, cf, context, flags | REGCLS_SUSPENDED,
                               &e->register_cookie);
    cf->Release();
    if (FAILED(hr)) return hr;
  }
  return CoResumeClassObjects();
}

HRESULT ExeModuleCore::RevokeClassObjects() {
  for (ObjectMapEntry* e : ObjectMap()) {
    if (e->register_cookie != 0) CoRevokeClassObject(e->register_cookie);
    e->register_cookie = 0;
  }
  return S_OK;
}

void ExeModuleCore::OnLock() {
  activity_ = true;
  ever_locked_ = true;
}

void ExeModuleCore::OnUnlock(LONG now) {
  // Only the last unlock matters. With delayed shutdown it starts the monitor's idle wait;
  // otherwise the loop is told to quit at once.
  if (now != 0) return;
  if (m_bDelayShutdown) {
    activity_ = true;
    SetEvent(shutdown_event_);
  } else {
    PostQuit();
  }
}

void ExeModuleCore::PostQuit() {
  // Set before the post, so a quit requested before the loop has a thread id or a queue is still
  // seen by its quit_ test.
  quit_ = true;
  const DWORD thread = loop_thread_;
  if (thread != 0) PostThreadMessageA(thread, WM_QUIT, 0, 0);
}

void ExeModuleCore::RunMessageLoop(CAtlModule* module) {
  if (m_bDelayShutdown && !monitor_.joinable()) {
    monitor_ = std::thread([this, module] { MonitorShutdown(module); });
    // A server nobody connects to ends after the idle time too.
    if (module->GetLockCount() == 0) SetEvent(shutdown_event_);
  }
  // Window messages and COM calls, as the main thread of a local server serves both.
  loop_thread_ = GetCurrentThreadId();
  ServeCallsFromMessageLoops();
  HANDLE calls = platform::com::IncomingCallEvent();
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's queue
  while (!quit_) {
    bool quit_message = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit_message = true;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (quit_message) break;
    platform::com::ServeIncomingCalls();
    // A call just served may have dropped the last lock and set quit_, so it is tested again
    // before the wait.
    if (quit_) break;
    MsgWaitForMultipleObjects(calls ? 1 : 0, calls ? &calls : nullptr, FALSE, INFINITE,
                              QS_ALLINPUT);
  }
  // From here PostQuit no longer posts to this thread, which may go on to run other loops.
  loop_thread_ = 0;
  stopping_ = true;
  SetEvent(shutdown_event_);
  if (monitor_.joinable()) monitor_.join();
  // Calls that slipped in before the end are still answered.
  platform::com::ServeIncomingCalls();
}

void ExeModuleCore::MonitorShutdown(CAtlModule* module) {
  for (;;) {
    WaitForSingleObject(shutdown_event_, INFINITE);
    if (stopping_) return;
    do {
      // Cleared before each wait, so a lock or unlock during it sets the flag again and earns
      // another full idle period.
      activity_ = false;
      // A server no client has reached yet waits longer: the client that started it may still be
      // on its way (a slow, loaded machine), and a server ending under it costs a second start.
      WaitForSingleObject(shutdown_event_, ever_locked_ ? m_dwTimeOut : kUnreachedTimeOutMs);
      if (stopping_) return;
    } while (activity_);
    // Idle but still locked: the last unlock will signal the event again.
    if (module->GetLockCount() != 0) continue;
    // Suspending keeps new activations out, and the pause gives those under way time to take a
    // lock before the final check.
    CoSuspendClassObjects();
    Sleep(m_dwPause);
    if (stopping_) return;
    if (module->GetLockCount() == 0 && !activity_) {
      PostQuit();
      return;
    }
    // A client got in during the pause, so the classes reopen and the monitor waits for the next
    // signal.
    CoResumeClassObjects();
  }
}

}  // namespace platform::framework
