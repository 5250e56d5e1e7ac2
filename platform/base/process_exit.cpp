/*
 * Ends the process in a fixed order: ExitProcess reports the full code, runs the clean-ups
 * registered through OnProcessExit, flushes the C streams and leaves by _exit. An ordinary exit
 * reaches the same clean-ups through an atexit handler. The log function and the clean-up list
 * each have their own mutex and are never destroyed, so they still work late in shutdown.
 */
#include "platform/base/process_exit.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/base/debug_output.h"

namespace {

std::atomic<UINT> g_errorMode{0};
std::atomic<int> g_newMode{0};

std::mutex g_logLock;
std::function<void(const std::string&)>& ExitLog() {
  static auto* log = new std::function<void(const std::string&)>;
  return *log;
}

struct ExitCleanups {
  std::mutex mu;
  pid_t owner = 0;
  std::vector<std::function<void()>> list;
};
ExitCleanups& Cleanups() {
  static auto* cleanups = new ExitCleanups;  // still there when atexit handlers run
  return *cleanups;
}

void RunExitCleanups() {
  std::vector<std::function<void()>> list;
  {
    // The list is swapped out under the lock and run without it, so each clean-up runs once and
    // may itself call OnProcessExit without a deadlock.
    std::lock_guard lock(Cleanups().mu);
    if (Cleanups().owner != getpid()) return;
    list.swap(Cleanups().list);
  }
  for (auto& cleanup : list) cleanup();
}

}  // namespace

UINT SetErrorMode(UINT uMode) {
  return g_errorMode.exchange(uMode);
}

void ExitProcess(UINT uExitCode) {
  platform::ReportExitCode(uExitCode);
  // _exit skips atexit handlers, so the clean-ups must be called here.
  RunExitCleanups();
  std::fflush(nullptr);
  _exit(platform::ExitStatusForCode(uExitCode));
}

int _set_new_mode(int mode) {
  if (mode != 0 && mode != 1) return -1;
  return g_newMode.exchange(mode);
}

BOOL IsBadWritePtr(LPVOID lp, UINT_PTR ucb) {
  return lp == nullptr && ucb != 0 ? TRUE : FALSE;
}

namespace platform {

int ExitStatusForCode(DWORD code) {
  // Code 256 has low byte 0 and leaves as 1; code 259 leaves as 3.
  const int low = static_cast<int>(code & 0xFFu);
  return code != 0 && low == 0 ? 1 : low;
}

void SetExitLog(std::function<void(const std::string&)> log) {
  std::lock_guard guard(g_logLock);
  ExitLog() = std::move(log);
}

void ReportExitCode(DWORD code) {
  const std::string line = "Exit code " + std::to_string(code);
  // The log function runs under this lock, so it must not call SetExitLog or ReportExitCode.
  std::lock_guard guard(g_logLock);
  if (ExitLog())
    ExitLog()(line);
  else
    OutputDebugStringA(line.c_str());
}

void OnProcessExit(std::function<void()> cleanup) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(RunExitCleanups); });
  std::lock_guard lock(Cleanups().mu);
  if (Cleanups().owner != getpid()) {  // a forked child starts with a list of its own
    Cleanups().owner = getpid();
    Cleanups().list.clear();
  }
  Cleanups().list.push_back(std::move(cleanup));
}

}  // namespace platform
