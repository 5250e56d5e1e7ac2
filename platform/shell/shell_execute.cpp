/*
 * Decides what a shell request may do, hands acceptable addresses and documents to the desktop's
 * opener, and appends the outcome to a per-user record. Both entry points go through Run, which
 * copies the arguments into a ShellRequest, lets Execute classify it, and records it whatever the
 * result. Execute and OpenUrl fill in kind, target and launched on the way, so the record also
 * explains refusals. ReadShellRecord reads the same lines back.
 */
#include "platform/shell/shell_execute.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/base/paths.h"
#include "platform/module/aliases.h"
#include "platform/shell/record_text.h"

#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif

extern char** environ;

namespace platform::shell {
namespace {

constexpr int kSuccess = 42;  // any value above 32 means success

// A null argument becomes an empty string, so the later steps need no null checks and the record
// does not tell the two apart.
std::string Text(LPCSTR text) {
  return text ? std::string(text) : std::string();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string BaseName(const std::string& path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Trim(const std::string& text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// "scheme:" with a scheme of two or more letters (so "C:\x" stays a path).
bool LooksLikeUrl(const std::string& text) {
  // In "C:\x" the colon is at 1, so it is no address; in "mailto:a" it is at 6 and the letters
  // before it pass. This only picks the route: IsOpenableUrl decides later whether the address may
  // be opened.
  auto colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool IsBrowserProgram(const std::string& file) {
  std::string name = BaseName(file);
  return EqualNoCase(name, "iexplore.exe") || EqualNoCase(name, "iexplore");
}

bool IsOpenWith(const std::string& file, const std::string& parameters) {
  std::string name = BaseName(file);
  if (!EqualNoCase(name, "rundll32.exe") && !EqualNoCase(name, "rundll32")) return false;
  std::string lowered = parameters;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered.find("openas_rundll") != std::string::npos;
}

bool DesktopSession() {
  // With a sandbox root set, nothing is launched even when a display is present; requests are
  // still classified and recorded.
  if (!SandboxRoot().empty()) return false;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// Hands one argument to the desktop's opener: an argument vector, no shell. The child is reaped
// in the background so no zombie stays.
bool LaunchOpener(const std::string& utf8_argument) {
  std::string program = "xdg-open";
  // The argument travels as one argv entry, so spaces and quotes in it need no escaping. The
  // closing null ends the vector.
  std::vector<char*> argv{program.data(), const_cast<char*>(utf8_argument.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  // The thread captures pid by value because it outlives this call. True means that the opener was
  // started, not that it managed to open anything.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

std::string RecordFile() {
  std::string run = RunDir();
  return run.empty() ? std::string() : JoinPath(run, "shell-requests.log");
}

// One line per request, written with a single append so several processes never interleave.
void Record(const ShellRequest& request) {
  std::string path = RecordFile();
  if (path.empty()) return;
  std::ostringstream line;
  // Nine fields, in the order ReadShellRecord reads them. The numbers and the fixed words in kind
  // need no escaping; the texts come from the caller and do.
  line << EscapeField(request.verb) << '\t' << EscapeField(request.file) << '\t'
       << EscapeField(request.parameters) << '\t' << EscapeField(request.directory) << '\t'
       << request.show << '\t' << request.kind << '\t' << EscapeField(request.target) << '\t'
       << request.result << '\t' << (request.launched ? 1 : 0) << '\n';
  std::string bytes = line.str();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t written = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

// The text is escaped so that line breaks in a caller's argument cannot spread one message over
// several lines.
void LogRefusal(const std::string& why, const std::string& what) {
  std::fprintf(stderr, "shell: %s refused: %s\n", why.c_str(), EscapeField(what).c_str());
}

int OpenUrl(ShellRequest& request, const std::string& url) {
  request.target = url;
  if (!IsOpenableUrl(url)) {
    LogRefusal("address", url);
    request.kind = "refused";
    return SE_ERR_ACCESSDENIED;
  }
  request.kind = "url";
  // An accepted address counts as success even without a desktop session; launched tells whether
  // an opener was really started. Documents differ: Execute reports those as SE_ERR_NOASSOC when
  // nothing was launched.
  if (DesktopSession()) request.launched = LaunchOpener(Cp1252ToUtf8(url));
  return kSuccess;
}

int Execute(ShellRequest& request) {
  // An empty verb means the default action and is treated as "open"; any other verb is turned down
  // before the file is looked at.
  if (!request.verb.empty() && !EqualNoCase(request.verb, "open")) {
    request.kind = "refused";
    LogRefusal("verb", request.verb);
    return SE_ERR_NOASSOC;
  }
  std::string file = Trim(request.file);
  if (file.empty()) {
    request.kind = "missing";
    return SE_ERR_FNF;
  }
  // The order of these tests matters. A browser program or rundll32 is recognised by its name
  // alone and need not exist on disk, so both must be handled before the file lookup, which would
  // report them as missing.
  if (IsBrowserProgram(file)) return OpenUrl(request, Trim(request.parameters));
  if (IsOpenWith(file, request.parameters)) {
    request.kind = "open-with";
    // Despite its name, comma is the position of the first space. For "shell32.dll,OpenAs_RunDLL a
    // b.txt" the target is "a b.txt", with the later space kept.
    auto comma = request.parameters.find(' ');
    request.target =
        comma == std::string::npos ? std::string() : request.parameters.substr(comma + 1);
    return SE_ERR_NOASSOC;
  }
  if (LooksLikeUrl(file)) return OpenUrl(request, file);

  std::string path = file;
  std::replace(path.begin(), path.end(), '\\', '/');
  // A relative path is taken from the request's directory, or from the process's current directory
  // when none was given. front() is valid because an empty file name returned earlier.
  if (path.front() != '/' && !request.directory.empty()) {
    std::string folder = request.directory;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    path = JoinPath(folder, path);
  }
  request.target = path;
  // The record keeps the path in the caller's code page, while stat and the opener get the UTF-8
  // form.
  std::string native = Cp1252ToUtf8(path);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) {
    request.kind = "missing";
    return SE_ERR_FNF;
  }
  // A program (or anything runnable) is never started on the caller's word.
  if (!S_ISREG(info.st_mode) || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
    request.kind = "refused";
    LogRefusal("program", path);
    return SE_ERR_ACCESSDENIED;
  }
  request.kind = "document";
  if (!DesktopSession()) return SE_ERR_NOASSOC;
  request.launched = LaunchOpener(native);
  return request.launched ? kSuccess : SE_ERR_NOASSOC;
}

int Run(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
  ShellRequest request;
  request.verb = Text(verb);
  request.file = Text(file);
  request.parameters = Text(parameters);
  request.directory = Text(directory);
  request.show = show;
  request.result = Execute(request);
  // Recording comes after Execute because the line includes the result and the fields Execute
  // fills in.
  Record(request);
  return request.result;
}

}  // namespace

bool IsOpenableUrl(const std::string& url) {
  auto colon = url.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  if (!EqualNoCase(scheme, "http") && !EqualNoCase(scheme, "https")) return false;
  std::string rest = url.substr(colon + 3);
  if (rest.empty() || rest.front() == '/') return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // Refuses spaces, control characters and DEL anywhere in the address. The unsigned conversion
    // keeps accented letters, which are negative where char is signed, from counting as control
    // characters.
    return u <= 0x20 || u == 0x7f;
  });
}

std::vector<ShellRequest> ReadShellRecord() {
  std::vector<ShellRequest> requests;
  std::ifstream in(RecordFile(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields = SplitRecord(line);
    // A line with another number of fields is skipped, so one damaged line does not hide the rest.
    if (fields.size() != 9) continue;
    ShellRequest r;
    r.verb = fields[0];
    r.file = fields[1];
    r.parameters = fields[2];
    r.directory = fields[3];
    r.show = std::atoi(fields[4].c_str());
    r.kind = fields[5];
    r.target = fields[6];
    r.result = std::atoi(fields[7].c_str());
    r.launched = fields[8] == "1";
    requests.push_back(std::move(r));
  }
  return requests;
}

void ClearShellRecord() {
  std::string path = RecordFile();
  if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace platform::shell

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT show) {
  int result = platform::shell::Run(owner, verb, file, parameters, directory, show);
  return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(result));
}

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An unsupported flag fails the call before anything is run or recorded, so the caller is not
  // told of success while part of its request was ignored.
  if ((info->fMask & ~SEE_MASK_FLAG_NO_UI) != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  info->hProcess = nullptr;
  int result = platform::shell::Run(info->hwnd, info->lpVerb, info->lpFile, info->lpParameters,
                                    info->lpDirectory, info->nShow);
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(result));
  // The same limit as for ShellExecuteA's return value: kSuccess, 42, is above 32. Failures also
  // leave their code in hInstApp, and the last error is derived from it.
  if (result > 32) return TRUE;
  SetLastError(result == SE_ERR_FNF            ? ERROR_FILE_NOT_FOUND
               : result == SE_ERR_ACCESSDENIED ? ERROR_ACCESS_DENIED
                                               : ERROR_NO_ASSOCIATION);
  return FALSE;
}

namespace {
// shell32's alias answers these calls to programs that look them up at run time.
const bool kRegistered = [] {
  // Runs while the program's static objects are initialised; kRegistered exists only to trigger
  // the call. A function added to this list must keep the exported name that programs look up.
  platform::RegisterAliasExports(
      "shell32",
      {{"ShellExecuteA", reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&ShellExecuteA))},
       {"ShellExecuteExA", reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&ShellExecuteExA))}});
  return true;
}();
}  // namespace
