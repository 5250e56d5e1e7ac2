// Processes: starting programs, opening running ones by id, waiting for and stopping them. A
// process handle is signalled when the process has ended. Only processes of this user can be
// opened. Handles carry no access rights of their own: the rights asked for are checked for being
// known and then granted in full.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/sync/sync_errors.h"

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS 0x001FFFFFu

// Creation flags (see CreateProcessA for the supported ones).
#define DEBUG_PROCESS 0x00000001u
#define CREATE_SUSPENDED 0x00000004u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define IDLE_PRIORITY_CLASS 0x00000040u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define CREATE_DEFAULT_ERROR_MODE 0x04000000u
#define CREATE_NO_WINDOW 0x08000000u

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts a program. The program is application_name when given (a path, relative to the current
// folder), else the first token of the command line (a name without '/' is looked up in PATH
// only, never in the current folder); a name ending in ".exe" that does not exist is tried
// without it. The command line is split into arguments by the Windows rules; null means the
// application name alone. environment: null (inherit) or an ANSI block "A=B\0C=D\0\0".
// Flags: console, window and priority flags recorded only; CREATE_SUSPENDED,
// CREATE_UNICODE_ENVIRONMENT and DEBUG_PROCESS fail with ERROR_NOT_SUPPORTED (logged), as does
// STARTF_USESTDHANDLES (the child inherits our standard streams). hThread is a second handle on
// the process (signalled at its end); dwThreadId is the process id. Failures: ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_DIRECTORY (bad current_directory), ERROR_INVALID_PARAMETER.
BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line,
                    LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                    DWORD creation_flags, LPVOID environment, LPCSTR current_directory,
                    LPSTARTUPINFOA startup_info, LPPROCESS_INFORMATION process_information);
// SYNCHRONIZE, PROCESS_TERMINATE, PROCESS_QUERY_(LIMITED_)INFORMATION, PROCESS_ALL_ACCESS (other
// rights: ERROR_NOT_SUPPORTED, logged). No such process: ERROR_INVALID_PARAMETER; another
// user's: ERROR_ACCESS_DENIED.
HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id);
// STILL_ACTIVE while running; then the exit status, the code given to TerminateProcess, or 128 +
// the signal for a process killed otherwise. A process that is neither our child nor stopped by
// us ends with code 0 as far as we can tell (its status goes to its own parent).
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
// Kills the process (SIGKILL, through its pidfd so a reused id is never hit); it then reports
// exit_code. A process that already ended fails with ERROR_ACCESS_DENIED.
BOOL TerminateProcess(HANDLE process, UINT exit_code);
DWORD GetProcessId(HANDLE process);

namespace platform {
// Asks the process to close (SIGTERM, through its pidfd so a reused id is never hit); the process
// may ignore the request. Ended by it, a process reports 128 + 15. A process that already ended
// fails with ERROR_ACCESS_DENIED.
BOOL RequestProcessClose(HANDLE process);
// Splits a command line by the Windows rules: the program name ends at the next quote when it
// starts with one, else at white space, with no escapes; later arguments are separated by spaces
// or tabs, quotes group, "" inside quotes is a literal quote, 2n backslashes before a quote are n
// backslashes and the quote groups, 2n+1 are n backslashes and a literal quote; other
// backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& command_line);
}  // namespace platform
