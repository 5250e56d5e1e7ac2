// Stopping the form server and the engine before the extension's registration changes.
#include <strings.h>

#include <algorithm>

#include "platform/base/errors.h"
#include "platform/sync/processes.h"
#include "platform/sync/time_counters.h"
#include "platform/sync/waits.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "setup/installer/CEnumProcess.h"
#include "setup/installer/KrExtensionSetup.h"

namespace {

constexpr const char* kFormServerProgram = "KrFormServer";
constexpr const char* kEngineProgram = "KrServer";

// The program name of a process entry: its file name, whole and without regard to case.
bool IsProgram(const std::string& name, const char* program) {
  const size_t slash = name.find_last_of('/');
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  return strcasecmp(file.c_str(), program) == 0;
}

// The program name of a running process of ours, "" when it is not found.
std::string ProgramOf(DWORD process_id) {
  CEnumProcess processes;
  CEnumProcess::CProcessEntry entry;
  for (bool more = processes.ProcessFirst(&entry); more; more = processes.ProcessNext(&entry))
    if (entry.dwPID == process_id) return entry.lpName;
  return {};
}

// Waits for the process to end; true when it has.
bool WaitForEnd(HANDLE process, DWORD milliseconds) {
  return WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
}

// Whether the window still belongs to a thread.
bool HasThread(HWND window) {
  DWORD process_id = 0;
  return GetWindowThreadProcessId(window, &process_id) != 0;
}

// Waits up to the time for the window to go (or its whole process to end); true when it still
// has a thread afterwards. A mail client that hosts the form server closes the window and
// stays, so the process alone is not what is waited for.
bool WindowStays(HWND window, HANDLE process, DWORD milliseconds) {
  constexpr DWORD kStepMs = 20;
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    if (!HasThread(window)) return false;
    if (process && WaitForEnd(process, 0)) return false;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return true;
    const DWORD step = static_cast<DWORD>(std::min<ULONGLONG>(kStepMs, deadline - now));
    if (process)
      WaitForEnd(process, step);
    else
      Sleep(step);
  }
}

}  // namespace

int KrExtensionSetup::KillFormServer() {
  constexpr const char* kMethod = "KrExtensionInstaller::KillFormServer";
  HWND window =
      FindWindowA("Korvanta FormServer Utility window version 1.0", "FormServer Utility window");
  if (!window) {
    Log(kMethod, "FormServer is not running.");
    return 0;
  }
  Log(kMethod, "The FormServer process is still alive.");
  DWORD process_id = 0;
  if (GetWindowThreadProcessId(window, &process_id) != 0 && process_id != 0) {
    // Opened before it is asked to close, so the handle names this process whatever comes.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, process_id);
    Log(kMethod, "Sending WM_CLOSE to the FormServer process.");
    // A form server that does not read its messages must not hang the installer.
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, kFormServerWaitMs, &answer);
    if (WindowStays(window, process, kFormServerWaitMs)) {
      // Only the form server's own program is ended; a mail client that shows the form server's
      // window in its own process was asked to close it and is left running.
      const std::string program = ProgramOf(process_id);
      if (IsProgram(program, kFormServerProgram)) {
        Log(kMethod, "Opening a handle to the FormServer process.");
        if (process) {
          Log(kMethod, "Terminating the FormServer process.");
          TerminateProcess(process, 0);
          WaitForEnd(process, INFINITE);
        }
      } else {
        Log(kMethod, "The FormServer window belongs to " + program + ", which is left running.");
      }
    }
    if (process) CloseHandle(process);
  }
  StopEngine();
  return 0;
}

HANDLE KrExtensionSetup::OpenEngineProcess(DWORD process_id) {
  return OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, process_id);
}

void KrExtensionSetup::StopEngine() {
  constexpr const char* kMethod = "KrExtensionInstaller::KillFormServer";
  CEnumProcess processes;
  CEnumProcess::CProcessEntry entry;
  for (bool more = processes.ProcessFirst(&entry); more; more = processes.ProcessNext(&entry)) {
    if (!IsProgram(entry.lpName, kEngineProgram)) continue;
    // On a machine shared by several users the first engine found may be another user's (or one
    // that has just ended): it cannot be opened and is passed over for the next one.
    HANDLE process = OpenEngineProcess(entry.dwPID);
    if (!process) {
      Log(kMethod, "The KrServer process " + std::to_string(entry.dwPID) +
                       " cannot be opened; it is left to its owner.");
      continue;
    }
    // The engine writes its outbox through; asked to close it ends in order.
    Log(kMethod, "Asking the KrServer process to close.");
    platform::RequestProcessClose(process);
    if (!WaitForEnd(process, kEngineWaitMs)) {
      Log(kMethod, "Terminating the KrServer process.");
      TerminateProcess(process, 0);
      WaitForEnd(process, INFINITE);
    }
    CloseHandle(process);
    break;  // the first engine of ours only
  }
}
