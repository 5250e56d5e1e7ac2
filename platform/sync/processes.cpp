/*
 * Turns processes into waitable objects. CreateProcessA spawns a child, enters it in the child
 * table and hands it to a detached watcher thread, which waits for the end and publishes the exit
 * code under WaitMutex(). OpenProcess shares the object of a child that is still held, and
 * otherwise builds one around a pidfd. The exit-code and stop calls find the object through its
 * handle and work under the same lock, so sending a signal and recording an end cannot overlap.
 */
#include "platform/sync/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sync/wait_core.h"

extern char** environ;

namespace platform {
namespace {

// The C library's declarations of these lack C linkage in some versions; the system calls are
// stable.
int PidfdOpen(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}
int PidfdSignal(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// One running or ended process. A watcher thread holds it until the process ends, then records
// how it ended and signals every waiter.
class ProcessObject final : public Waitable {
 public:
  ProcessObject(pid_t pid, int pidfd, bool child) : pid_(pid), pidfd_(pidfd), child_(child) {}
  // The object owns the pidfd; a negative value means none could be opened. The watcher's shared
  // pointer keeps the descriptor open while it is polled, even after the last handle is closed.
  ~ProcessObject() override {
    if (pidfd_ >= 0) close(pidfd_);
  }
  const char* Kind() const override { return "process"; }
  bool IsSignaledLocked() const override { return ended_; }

  const pid_t pid_;
  const int pidfd_;
  // True for processes spawned by CreateProcessA. Only those can be reaped here, and only those
  // may be signalled by id when there is no pidfd.
  const bool child_;
  // Under WaitMutex().
  bool ended_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
  // Set by the first TerminateProcess that gets past its signal step. The watcher then reports
  // terminate_code_ if SIGKILL ended the child or if no wait status could be had.
  bool terminated_ = false;
  DWORD terminate_code_ = 0;
};

// Our children by id, so that OpenProcess on one shares its object (and its exit status).
struct Children {
  std::mutex lock;
  // Weak, so the table itself keeps no object alive; until the end is recorded, the watcher does.
  std::map<pid_t, std::weak_ptr<ProcessObject>> by_pid;
};
Children& ChildTable() {
  // Never freed, so threads still running during exit can go on using it.
  static auto* table = new Children;
  return *table;
}

// Call this once per object. The thread holds its own shared pointer, so the end is recorded even
// when no handle is left.
void Watch(std::shared_ptr<ProcessObject> process) {
  std::thread([process] {
    // A child is reaped only under WaitMutex(), together with marking it ended, so that
    // TerminateProcess (which signals under the same lock while it has not ended) can never hit a
    // reused process id. Until then the exited child stays a zombie.
    bool child_exited = false;
    if (process->child_) {
      siginfo_t info{};
      for (;;) {
        // WNOWAIT is what leaves the exited child unreaped; without it this call would free the id
        // outside the lock.
        if (waitid(P_PID, static_cast<id_t>(process->pid_), &info, WEXITED | WNOWAIT) == 0) {
          child_exited = true;
          break;
        }
        if (errno != EINTR) break;  // reaped elsewhere: fall back to the pidfd
      }
    }
    if (!child_exited && process->pidfd_ >= 0) {
      // A pidfd becomes readable when its process ends, so a poll without a timeout blocks until
      // then. An interrupted poll simply starts again.
      pollfd fd{process->pidfd_, POLLIN, 0};
      while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
      }
    }
    std::lock_guard guard(WaitMutex());
    int status = 0;
    // The child is already known to have exited, so its status is ready; WNOHANG makes sure the
    // lock is not held across a blocking wait.
    const bool have_status =
        child_exited && waitpid(process->pid_, &status, WNOHANG) == process->pid_;
    DWORD code = 0;
    if (have_status && WIFEXITED(status)) {
      code = static_cast<DWORD>(WEXITSTATUS(status));
    } else if (have_status && WIFSIGNALED(status)) {
      // After TerminateProcess with code 7, a death by SIGKILL reports 7. Without that call the
      // same signal reports 128 + 9 = 137. A death by SIGTERM reports 143 in both cases.
      code = process->terminated_ && WTERMSIG(status) == SIGKILL
                 ? process->terminate_code_
                 : 128u + static_cast<DWORD>(WTERMSIG(status));
    } else if (process->terminated_) {
      code = process->terminate_code_;
    }
    // Code and flag change together under the lock, so a woken waiter that asks for the exit code
    // gets the final one.
    process->exit_code_ = code;
    process->ended_ = true;
    NotifyWaiters();
  }).detach();
}

// stat follows symbolic links, so a link to a program passes. The regular-file test keeps out
// directories, whose execute permission only means they may be entered.
bool IsExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool EndsWithExe(const std::string& name) {
  // Keeps size() - 4 from wrapping around for shorter names.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char may hold.
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

// The file to run for a program name, or "" when there is none.
std::string ResolveProgram(const std::string& name) {
  // The exact path wins. Only when it is not an executable file is the suffix dropped, so
  // "/opt/tool.exe" can resolve to "/opt/tool".
  auto try_name = [](const std::string& path) -> std::string {
    if (IsExecutable(path)) return path;
    if (EndsWithExe(path) && IsExecutable(path.substr(0, path.size() - 4)))
      return path.substr(0, path.size() - 4);
    return {};
  };
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return try_name(name);
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The last entry sets end to dirs.size(), so start becomes size + 1 and the loop stops. A
  // trailing colon leaves start equal to size, which gives one empty entry that is skipped.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {  // relative PATH entries would mean the current folder
      std::string found = try_name(dir + "/" + name);
      if (!found.empty()) return found;
    }
    start = end + 1;
  }
  return {};
}

// "A=B\0C=D\0\0" gives two entries, and a block that starts with a zero byte gives none. The
// caller must supply the closing empty string, as nothing else ends the loop.
std::vector<std::string> ParseEnvironmentBlock(const char* block) {
  std::vector<std::string> entries;
  while (*block) {
    std::string entry(block);
    block += entry.size() + 1;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The pointers lead into the strings' own buffers, so texts must outlive the result and stay
// unchanged while it is used. The closing null marks the end of the list for posix_spawn.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Flags that are accepted. Only CREATE_NEW_PROCESS_GROUP changes how the child is spawned.
constexpr DWORD kRecordedFlags =
    DETACHED_PROCESS | CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | IDLE_PRIORITY_CLASS |
    HIGH_PRIORITY_CLASS | BELOW_NORMAL_PRIORITY_CLASS | ABOVE_NORMAL_PRIORITY_CLASS |
    CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE | CREATE_NO_WINDOW;
constexpr DWORD kRefusedFlags = DEBUG_PROCESS | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;

constexpr DWORD kKnownProcessRights =
    SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION;

// PROCESS_ALL_ACCESS is compared as a whole because it contains bits outside the known list; a
// request with just some of those extra bits is refused. A request for no rights passes.
bool KnownProcessRights(DWORD access) {
  return (access & PROCESS_ALL_ACCESS) == PROCESS_ALL_ACCESS ||
         (access & ~kKnownProcessRights) == 0;
}

}  // namespace

// A single index moves through the line: first the program name, then one argument per turn of the
// outer loop. An empty or blank line gives an empty list.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = line.size();
  auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < n && is_blank(line[i])) ++i;
  if (i >= n) return args;
  // The program name: no escapes at all.
  std::string program;
  if (line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') program += line[i++];
    // Steps over the closing quote. Without one, the name has taken the rest of the line and there
    // is nothing to skip.
    if (i < n) ++i;
  } else {
    while (i < n && !is_blank(line[i])) program += line[i++];
  }
  args.push_back(std::move(program));
  for (;;) {
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !is_blank(line[i]))) {
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          // Three backslashes and a quote give one backslash and a literal quote. Two backslashes
          // and a quote give one backslash, and the next turn of the loop handles the quote.
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even count leaves the quote to group, below.
        } else {
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        // The text "a""b" in its outer quotes becomes a"b: the doubled quote is consumed as a pair
        // and the group stays open until the last quote.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';  // "" inside quotes is one literal quote
          i += 2;
        } else {
          // Quotes may open and close in the middle of an argument, so x" "y is the single
          // argument x y.
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    // Added even when empty, so a bare pair of quotes passes an empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace platform

using platform::ProcessObject;

// Every check comes before the spawn, so a failing call leaves no child behind, and
// process_information is written only on success.
BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD creation_flags, LPVOID environment,
                    LPCSTR current_directory, LPSTARTUPINFOA startup_info,
                    LPPROCESS_INFORMATION process_information) {
  using platform::Fail;
  if (!startup_info || !process_information) return Fail(ERROR_INVALID_PARAMETER);
  if (creation_flags & platform::kRefusedFlags) {
    platform::ComplainUnsupported("CreateProcessA", "suspended, debugged or UTF-16 start");
    return Fail(ERROR_NOT_SUPPORTED);
  }
  if (creation_flags & ~(platform::kRecordedFlags | platform::kRefusedFlags)) {
    platform::ComplainUnsupported("CreateProcessA", "unknown creation flags");
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (startup_info->dwFlags & STARTF_USESTDHANDLES) {
    platform::ComplainUnsupported("CreateProcessA", "STARTF_USESTDHANDLES");
    return Fail(ERROR_NOT_SUPPORTED);
  }
  const bool has_app = application_name && *application_name;
  const bool has_line = command_line && *command_line;
  if (!has_app && !has_line) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::string> args =
      platform::SplitCommandLine(has_line ? command_line : application_name);
  if (args.empty() || (!has_line && has_app)) args = {application_name};
  // args[0] stays as the command line wrote it, even when the program was found through PATH or
  // without its suffix.
  const std::string program = platform::ResolveProgram(has_app ? application_name : args[0]);
  if (program.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  // Checked ahead of the spawn because a failed folder change there would come back as a plain
  // error number, not to be told from a problem with the program.
  if (current_directory && *current_directory) {
    struct stat st {};
    if (stat(current_directory, &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  }
  std::vector<std::string> env_texts;
  if (environment)
    env_texts = platform::ParseEnvironmentBlock(static_cast<const char*>(environment));
  std::vector<char*> argv = platform::PointersTo(args);
  std::vector<char*> envp = platform::PointersTo(env_texts);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (current_directory && *current_directory)
    posix_spawn_file_actions_addchdir_np(&actions, current_directory);
  // The child gets the standard streams only; nothing else of ours leaks into it.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Blocked and ignored signals carry over into a new program. Clearing both keeps our own
  // settings from making the child deaf to, say, the SIGTERM of RequestProcessClose.
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attr, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attr, &signals);
  short spawn_flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (creation_flags & CREATE_NEW_PROCESS_GROUP) {
    spawn_flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child the leader of a new group whose id is its own process id.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  // The mask, the defaults and the group set above take effect only for the flags named here.
  posix_spawnattr_setflags(&attr, spawn_flags);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(),
                       environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number and does not report through errno, so rc is what gets
  // translated.
  if (rc != 0) return Fail(rc == ENOEXEC ? ERROR_BAD_FORMAT : platform::Win32ErrorFromErrno(rc));

  // The child is not reaped before the watcher does it, so its id cannot be reused here.
  int pidfd = platform::PidfdOpen(pid);
  // A failed pidfd is acceptable for a child: the watcher waits by id, and the stop calls can
  // signal by id.
  auto process = std::make_shared<ProcessObject>(pid, pidfd, true);
  {
    auto& children = platform::ChildTable();
    std::lock_guard guard(children.lock);
    std::erase_if(children.by_pid, [](const auto& e) { return e.second.expired(); });
    // Replaces any older entry under a reused id.
    children.by_pid[pid] = process;
  }
  // Started after the table entry is made, because the watcher may reap the child at once and so
  // free its id.
  platform::Watch(process);
  process_information->hProcess = platform::RegisterHandle(process);
  process_information->hThread = platform::RegisterHandle(process);
  process_information->dwProcessId = static_cast<DWORD>(pid);
  process_information->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

HANDLE OpenProcess(DWORD desired_access, BOOL, DWORD process_id) {
  if (!platform::KnownProcessRights(desired_access)) {
    platform::ComplainUnsupported("OpenProcess", "access rights");
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // The upper bound keeps the id positive once it is cast to the signed pid_t.
  if (process_id == 0 || process_id > 0x7fffffffu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const pid_t pid = static_cast<pid_t>(process_id);
  {
    auto& children = platform::ChildTable();
    std::lock_guard guard(children.lock);
    auto it = children.by_pid.find(pid);
    if (it != children.by_pid.end())
      if (auto known = it->second.lock()) return platform::RegisterHandle(known);
  }
  int pidfd = platform::PidfdOpen(pid);
  if (pidfd < 0) {
    SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : platform::Win32ErrorFromErrno(errno));
    return nullptr;
  }
  struct stat st {};
  const std::string proc = "/proc/" + std::to_string(pid);
  // The owner of the /proc folder stands for the user of the process. If the process has gone by
  // now, stat fails and the answer is also access denied. No object owns the descriptor yet, so it
  // is closed by hand.
  if (stat(proc.c_str(), &st) != 0 || st.st_uid != getuid()) {
    close(pidfd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto process = std::make_shared<ProcessObject>(pid, pidfd, false);
  if (pid != getpid()) platform::Watch(process);  // we never see our own end
  return platform::RegisterHandle(process);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  if (!exit_code) return platform::Fail(ERROR_INVALID_PARAMETER);
  if (process == platform::CurrentProcessPseudoHandle()) {
    *exit_code = STILL_ACTIVE;
    return TRUE;
  }
  auto object = platform::LookupHandleAs<ProcessObject>(process);
  if (!object) return platform::Fail(ERROR_INVALID_HANDLE);
  // ended_ and exit_code_ are read under the lock as a pair. A process terminated with code 259
  // still reads as STILL_ACTIVE after its end, so a wait on the handle is the surer test.
  std::lock_guard guard(platform::WaitMutex());
  *exit_code = object->ended_ ? object->exit_code_ : STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  // Ends at once, without exit handlers or destructors. A parent that waits sees only the low
  // eight bits: 256 arrives as 0.
  if (process == platform::CurrentProcessPseudoHandle()) _exit(static_cast<int>(exit_code));
  auto object = platform::LookupHandleAs<ProcessObject>(process);
  if (!object) return platform::Fail(ERROR_INVALID_HANDLE);
  std::lock_guard guard(platform::WaitMutex());
  if (object->ended_) return platform::Fail(ERROR_ACCESS_DENIED);
  // A pidfd always names our process; without one, only a child that is not reaped yet (it is
  // reaped only under this lock, once ended) is safe to signal by id.
  int rc = object->pidfd_ >= 0 ? platform::PidfdSignal(object->pidfd_, SIGKILL)
           : object->child_    ? kill(object->pid_, SIGKILL)
                               : (errno = ENOSYS, -1);
  // ESRCH means the process ended before the watcher recorded it; the call then counts as a
  // success.
  if (rc != 0 && errno != ESRCH) return platform::Fail(platform::Win32ErrorFromErrno(errno));
  // The first code wins: calls with 3 and then 5 report 3. The watcher needs this lock to record
  // the end, so the code is in place before it looks.
  if (!object->terminated_) {
    object->terminated_ = true;
    object->terminate_code_ = exit_code;
  }
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  if (process == platform::CurrentProcessPseudoHandle()) return static_cast<DWORD>(getpid());
  auto object = platform::LookupHandleAs<ProcessObject>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // pid_ is constant, so no lock is needed, and the id is still answered after the process has
  // ended.
  return static_cast<DWORD>(object->pid_);
}

// Leaves terminated_ alone, so a child that handles SIGTERM and exits by itself reports its own
// status.
BOOL platform::RequestProcessClose(HANDLE process) {
  auto object = LookupHandleAs<ProcessObject>(process);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard guard(WaitMutex());
  if (object->ended_) return Fail(ERROR_ACCESS_DENIED);
  // The same rule as TerminateProcess: never signal by an id that may have been reused.
  int rc = object->pidfd_ >= 0 ? PidfdSignal(object->pidfd_, SIGTERM)
           : object->child_    ? kill(object->pid_, SIGTERM)
                               : (errno = ENOSYS, -1);
  if (rc != 0 && errno != ESRCH) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}
