/*
 * Keeps one COM connection to the engine, which runs as a process of its own. App() creates the
 * object, connects the event sink and initialises it, and stores the result in the members only
 * when all that is done, so a half-made object is never kept. Release() and Kill() empty the same
 * members, which makes the next App() start over. EngineProcesses() finds the running engines for
 * Kill() and for App(), which notes their ids so that IsEngine() can still recognise one that has
 * ended.
 */
#include "tools/host/EngineClient.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/krserver/app/EngineEventSink.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "platform/sync/processes.h"
#include "platform/sync/toolhelp.h"
#include "platform/sync/waits.h"
#include "tools/host/EngineSender.h"

namespace krhost {

// Takes the engine's event connection; a call that does arrive is only noted.
class EngineClient::EventSink final : public EngineEventSink {
 protected:
  void OnEvent(DISPID id) override {
    std::printf("event %d from the engine\n", static_cast<int>(id));
    std::fflush(stdout);
  }
};

EngineClient::EngineClient(EngineSettings settings) : m_settings(std::move(settings)) {
  // One sink serves every client and lives until the program ends, so it outlasts any connection
  // the engine still holds to it.
  static EventSink sink;
  m_sink = &sink;
  RegisterKrServerInterfaces();
}

EngineClient::~EngineClient() {
  Release();
}

bool EngineClient::Register() {
  // The quotes keep a path with spaces together as one argument. The line is a variable of its own
  // because CreateProcessA takes a buffer it may write to.
  std::string line = "\"" + m_settings.enginePath + "\" -RegServer";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(m_settings.enginePath.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process)) {
    std::printf("kr_host: cannot start %s (error %lu)\n", m_settings.enginePath.c_str(),
                static_cast<unsigned long>(GetLastError()));
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  // Starts as a failure, so an exit code that cannot be read does not pass for success.
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (code != 0) {
    std::printf("kr_host: %s -RegServer exited with %lu\n", m_settings.enginePath.c_str(),
                static_cast<unsigned long>(code));
    return false;
  }
  std::printf("kr_host: engine registered\n");
  return true;
}

ICKrApplication* EngineClient::App() {
  if (m_app) return m_app;
  CComPtr<ICKrApplication> app;
  HRESULT hr = app.CoCreateInstance(kProgIdKrApplication, nullptr, CLSCTX_LOCAL_SERVER);
  if (FAILED(hr) || !app) {
    std::printf("kr_host: creating %s failed: %s\n", kProgIdKrApplication,
                GetKrErrorName(hr).c_str());
    return nullptr;
  }
  // The add-in connects to the event source first; a refusal is reported and not fatal.
  CComPtr<IConnectionPointContainer> container;
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  hr = app.QueryInterface(&container);
  if (SUCCEEDED(hr)) hr = container->FindConnectionPoint(DIID__ICKrApplicationEvents, &point);
  if (SUCCEEDED(hr)) hr = point->Advise(m_sink, &cookie);
  if (FAILED(hr)) {
    std::printf("kr_host: Advise failed: %s\n", GetKrErrorName(hr).c_str());
    // With no point and a cookie of 0, later clean-up knows there is nothing to disconnect.
    point.Release();
    cookie = 0;
  }
  CComBSTR root(m_settings.regRoot.c_str());
  CComBSTR name(m_settings.appName.c_str());
  CComBSTR version(m_settings.appVersion.c_str());
  hr = app->Initialize(root, name, version);
  std::printf("kr_host: Initialize %s\n", GetKrErrorName(hr).c_str());
  // Only S_OK will do; another success code such as S_FALSE is refused too. The members do not
  // hold the connection yet, so it is undone here, and the local pointer lets go of the object.
  if (hr != S_OK) {
    if (point && cookie != 0) point->Unadvise(cookie);
    return nullptr;
  }
  m_app = std::move(app);
  m_initialized = true;
  // Noted while they run, because an ended process can no longer be asked for its program.
  for (const DWORD pid : EngineProcesses()) m_knownEngines.insert(pid);
  m_events = std::move(point);
  m_cookie = cookie;
  return m_app;
}

void EngineClient::Release() {
  m_initialized = false;
  // Disconnecting needs both the connection point and its cookie, so it comes before either is
  // dropped.
  if (m_events && m_cookie != 0) m_events->Unadvise(m_cookie);
  m_events.Release();
  m_cookie = 0;
  m_app.Release();
}

namespace {

// The value of KR_ROOT in a process's environment ("" without one).
std::string RootOfProcess(DWORD pid) {
  // The entries are separated by zero bytes, not line ends. "KR_ROOT=/tmp/a" gives "/tmp/a", as
  // the name and its equals sign take 8 characters.
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string entry;
  while (std::getline(in, entry, '\0')) {
    if (entry.rfind("KR_ROOT=", 0) == 0) return entry.substr(8);
  }
  return std::string();
}

// An engine started for another root (another test or another user session of this user) is
// not ours to kill, even when it runs the same program.
bool SharesOurRoot(DWORD pid) {
  const char* ours = std::getenv("KR_ROOT");
  // A root that is not set counts as an empty one, so two processes without it belong together.
  return RootOfProcess(pid) == (ours != nullptr ? ours : "");
}

}  // namespace

std::vector<DWORD> EngineClient::EngineProcesses() const {
  std::vector<DWORD> found;
  const std::string name = std::filesystem::path(m_settings.enginePath).filename().string();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    // A quick sieve by file name; the program behind the process is checked only for those that
    // pass.
    if (std::string_view(entry.szExeFile) != name) continue;
    platform::MessageSender who;
    who.process_id = entry.th32ProcessID;
    who.user_id = getuid();
    if (IsEngineSender(who, m_settings.enginePath) && SharesOurRoot(entry.th32ProcessID))
      found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

bool EngineClient::IsEngine(const platform::MessageSender& sender) const {
  if (IsEngineSender(sender, m_settings.enginePath)) return true;
  // The empty program is what shows that the process has ended. If its id has gone to another
  // program that can be read, the answer is no, although the id is in the set.
  return sender.user_id == getuid() && m_knownEngines.count(sender.process_id) != 0 &&
         ProgramOfProcess(sender.process_id).empty();
}

int EngineClient::Kill() {
  int killed = 0;
  for (const DWORD pid : EngineProcesses()) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    // A process that ended since the list was made cannot be opened; it is passed over and not
    // counted.
    if (process == nullptr) continue;
    if (TerminateProcess(process, 137)) {
      // Without the wait the next App() could still meet the dying engine.
      WaitForSingleObject(process, INFINITE);
      ++killed;
    }
    CloseHandle(process);
  }
  // The objects lived in the killed process: their proxies answer nothing any more.
  m_initialized = false;
  // Unlike Release(), this does not call Unadvise, as the other end of the connection is gone.
  m_events.Release();
  m_cookie = 0;
  m_app.Release();
  return killed;
}

}  // namespace krhost
