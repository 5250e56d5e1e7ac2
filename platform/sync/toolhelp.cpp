#include "platform/sync/toolhelp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/handles.h"
#include "platform/base/paths.h"

namespace platform {
namespace {

// How often an empty environment of a process just started is read again, a millisecond apart.
constexpr int kEmptyEnvironmentReads = 10;
// A process younger than this may be in the middle of its exec.
constexpr double kJustStartedSeconds = 2.0;

struct ProcessFacts {
  DWORD pid = 0;
  DWORD parent = 0;
  DWORD threads = 0;
  std::string exe_name;
};

class ProcessSnapshot final : public KernelObject {
 public:
  const char* Kind() const override { return "snapshot"; }
  std::vector<ProcessFacts> processes;
  size_t next = 0;  // guarded by the caller's use: one thread walks a snapshot
};

// The file name of the process's executable; "" when it cannot be read (a kernel thread, a
// process that just ended).
std::string ExeName(const std::string& dir) {
  std::string target(4096, '\0');
  ssize_t n = readlink((dir + "/exe").c_str(), target.data(), target.size());
  if (n <= 0) return {};
  target.resize(static_cast<size_t>(n));
  constexpr const char kDeleted[] = " (deleted)";  // the file was replaced or removed
  if (target.ends_with(kDeleted)) target.resize(target.size() - (sizeof(kDeleted) - 1));
  return target.substr(target.rfind('/') + 1);
}

void ReadStatus(const std::string& dir, ProcessFacts& facts) {
  std::ifstream status(dir + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("PPid:")) facts.parent = static_cast<DWORD>(std::stoul(line.substr(5)));
    if (line.starts_with("Threads:"))
      facts.threads = static_cast<DWORD>(std::stoul(line.substr(8)));
  }
}

// The raw environment block of a process; nullopt when it cannot be read (another user's
// process, one that just ended), "" when the process shows none.
std::optional<std::string> EnvironmentOf(const std::string& dir) {
  const int fd = open((dir + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string block;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    block.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return block;
}

// True when the process began less than kJustStartedSeconds ago (its start time in /proc/N/stat
// against the time since boot); false when that cannot be read.
bool JustStarted(const std::string& dir) {
  std::ifstream stat_file(dir + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) return false;
  // The program name in parentheses may hold blanks: the fields are counted after its end.
  const size_t close_paren = line.rfind(')');
  if (close_paren == std::string::npos) return false;
  std::istringstream fields(line.substr(close_paren + 1));
  std::string field;
  // Field 3 (the state) comes first after the name; the start time is field 22.
  for (int index = 3; index < 22; ++index)
    if (!(fields >> field)) return false;
  unsigned long long start_ticks = 0;
  if (!(fields >> start_ticks)) return false;
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return false;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return false;
  const double age = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 -
                     static_cast<double>(start_ticks) / static_cast<double>(ticks_per_second);
  return age < kJustStartedSeconds;
}

// The sandbox root a process started with ("" when none, or when its environment cannot be read).
std::string SandboxRootOf(const std::string& dir) {
  constexpr std::string_view kName = "KR_ROOT=";
  // A process in the middle of its exec shows no environment for a moment (a child just
  // started, say): only then is an empty one read again briefly before it counts. A process
  // that has run a while and shows none has none; one that cannot be read never will be.
  for (int attempt = 0;; ++attempt) {
    const std::optional<std::string> block = EnvironmentOf(dir);
    if (!block) return {};
    if (!block->empty()) {
      for (size_t at = 0; at < block->size();) {
        size_t end = block->find('\0', at);
        if (end == std::string::npos) end = block->size();
        const std::string_view entry(block->data() + at, end - at);
        if (entry.starts_with(kName)) return std::string(entry.substr(kName.size()));
        at = end + 1;
      }
      return {};
    }
    if (attempt == kEmptyEnvironmentReads || (attempt == 0 && !JustStarted(dir))) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<ProcessFacts> ListOwnProcesses() {
  std::vector<ProcessFacts> list;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return list;
  const uid_t me = getuid();
  const DWORD self = static_cast<DWORD>(getpid());
  // Inside a sandbox root only the processes of that root are seen (and ourselves), so tests in
  // separate roots never find, or stop, each other's programs.
  const std::string sandbox = SandboxRoot();
  while (dirent* e = readdir(proc.get())) {
    if (!std::all_of(e->d_name, e->d_name + std::strlen(e->d_name),
                     [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
    ProcessFacts facts;
    facts.pid = static_cast<DWORD>(std::stoul(e->d_name));
    // Kernel threads and processes that already ended have no executable: they are left out
    // before their environment is read at all.
    facts.exe_name = ExeName(dir);
    if (facts.exe_name.empty()) continue;
    if (!sandbox.empty() && facts.pid != self && SandboxRootOf(dir) != sandbox) continue;
    try {
      ReadStatus(dir, facts);
    } catch (const std::exception&) {
      // A status file cut short by the process ending: keep the name and id.
    }
    list.push_back(std::move(facts));
  }
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return list;
}

BOOL Fill(HANDLE snapshot, LPPROCESSENTRY32 entry, bool first) {
  auto shot = LookupHandleAs<ProcessSnapshot>(snapshot);
  if (!shot) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!entry || entry->dwSize < sizeof(PROCESSENTRY32)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  if (first) shot->next = 0;
  if (shot->next >= shot->processes.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  const ProcessFacts& p = shot->processes[shot->next++];
  entry->cntUsage = 0;
  entry->th32ProcessID = p.pid;
  entry->th32DefaultHeapID = 0;
  entry->th32ModuleID = 0;
  entry->cntThreads = p.threads;
  entry->th32ParentProcessID = p.parent;
  entry->pcPriClassBase = 8;  // normal priority
  entry->dwFlags = 0;
  const size_t n = std::min(p.exe_name.size(), sizeof(entry->szExeFile) - 1);
  std::memcpy(entry->szExeFile, p.exe_name.data(), n);
  entry->szExeFile[n] = '\0';
  return TRUE;
}

}  // namespace
}  // namespace platform

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if (flags != TH32CS_SNAPPROCESS) {
    platform::ComplainUnsupported("CreateToolhelp32Snapshot", "kinds other than processes");
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  auto shot = std::make_shared<platform::ProcessSnapshot>();
  shot->processes = platform::ListOwnProcesses();
  return platform::RegisterHandle(shot);
}

BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  return platform::Fill(snapshot, entry, true);
}

BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  return platform::Fill(snapshot, entry, false);
}
