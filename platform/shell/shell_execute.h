// ShellExecuteA / ShellExecuteExA. Nothing ever runs through a shell and no program named by the
// caller is started. "open" (or no verb) of an absolute http or https URL, or of a browser program
// ("iexplore.exe") with such a URL as its parameters, goes to the desktop's opener; "open" of an
// existing document goes to the same opener with an argument vector. The opener is used only when
// a desktop session exists (DISPLAY or WAYLAND_DISPLAY set) and no sandbox root is in force;
// otherwise the request is only recorded and a document answers SE_ERR_NOASSOC. Any other URL
// (another scheme, blanks or control characters) is refused and logged. "RUNDLL32.EXE" with
// "OpenAs_RunDLL" is recorded as open-with and answers SE_ERR_NOASSOC (no program chooser exists).
// Every request, its kind and its answer are appended to a per-user record in platform::RunDir()
// that tests (and peers) read.
#pragma once

#include <string>
#include <vector>

#include "platform/window/window_types.h"

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_NOASSOC 31

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u

struct SHELLEXECUTEINFOA {
  DWORD cbSize;  // sizeof(SHELLEXECUTEINFOA)
  ULONG fMask;   // SEE_MASK_DEFAULT, SEE_MASK_FLAG_NO_UI; others fail with ERROR_NOT_SUPPORTED
  HWND hwnd;
  LPCSTR lpVerb;
  LPCSTR lpFile;
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;  // out: a value above 32 on success, else the SE_ERR_* code
  void* lpIDList;
  LPCSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;  // always null: no process handle is given out
};
using LPSHELLEXECUTEINFOA = SHELLEXECUTEINFOA*;

// A value above 32 on success, else an SE_ERR_* code (ERROR_FILE_NOT_FOUND for a missing
// document, SE_ERR_ACCESSDENIED for a refused URL or program).
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT show);
// The same through the record; a foreign cbSize fails with ERROR_INVALID_PARAMETER.
BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info);

namespace platform::shell {

// One request as recorded. `kind`: "url" (an http(s) address opened), "document" (a file given
// to the opener), "open-with", "refused" (bad URL, a program, an unknown verb), "missing".
struct ShellRequest {
  std::string verb;
  std::string file;
  std::string parameters;
  std::string directory;
  int show = 0;
  std::string kind;
  std::string target;  // the URL or document path the request resolved to
  int result = 0;      // the value the call answered
  bool launched = false;
};

// Every request of this user since the record was last cleared, oldest first.
std::vector<ShellRequest> ReadShellRecord();
void ClearShellRecord();

// True for an absolute http or https URL (scheme without case) with a host, no blanks and no
// control characters.
bool IsOpenableUrl(const std::string& url);

}  // namespace platform::shell
