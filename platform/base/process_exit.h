// Ending the process and the process-wide modes a program sets at start. Linux keeps only the low
// 8 bits of an exit code, so a code leaves the process as its low byte, or as 1 when a non-zero
// code's low byte is 0 (a failure may never look like success); the full code is written to the
// program's exit log first (the debugger output when the program has set none).
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.h"

#define SEM_FAILCRITICALERRORS 0x0001u
#define SEM_NOGPFAULTERRORBOX 0x0002u
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004u
#define SEM_NOOPENFILEERRORBOX 0x8000u

// Recorded only (no system boxes exist to suppress); answers the previous mode (0 at start).
UINT SetErrorMode(UINT uMode);
// Reports the code, runs the platform's exit clean-ups (OnProcessExit), flushes the standard
// streams and ends the process at once: no destructors of static objects and no library detach
// notices run.
[[noreturn]] void ExitProcess(UINT uExitCode);
// 0 or 1 recorded (operator new always calls the new-handler, so the mode changes nothing);
// answers the previous mode, 0 at start; any other mode answers -1 and changes nothing.
int _set_new_mode(int mode);
// Only a null test: a null pointer with a non-zero size is bad; nothing else is probed.
BOOL IsBadWritePtr(LPVOID lp, UINT_PTR ucb);

namespace platform {

// The status the process leaves with for an exit code (see above).
int ExitStatusForCode(DWORD code);
// Where the full exit code goes: the program's log. An empty function restores the debugger
// output.
void SetExitLog(std::function<void(const std::string&)> log);
// Writes "Exit code <code>" to the exit log.
void ReportExitCode(DWORD code);
// Runs `cleanup` once when the process ends normally (exit, return from main, ExitProcess), in
// the process that registered it only (a forked child that exits leaves it alone). For the
// platform's own files that only this process may remove (its listening sockets).
void OnProcessExit(std::function<void()> cleanup);

}  // namespace platform
