// A new SMS opened from the mail-client stand-in, the way a user opens one: kr_host, driven line
// by line, gets "compose sms": as the add-in, it starts the engine (KrServer over COM, registered
// once before the runs as its installer does) and initialises it, then starts the form server and
// opens a new item in it. The figure is the time from sending that line to kr_host printing the
// composer's frame title, best and median of the runs, each run a fresh kr_host with a fresh
// engine; beside it, the time until the engine was up and initialised.
// Also: what one process list (CreateToolhelp32Snapshot) costs in a sandbox root, and how many
// processes of this user it walked.
//
//   kr_compose_start_bench [--runs N] [--trace]
// --trace shows every line kr_host prints from "compose sms" to the end of the command, with its
// time. The sandbox root lies in $TMPDIR, else /tmp.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/clientcore/core_loop.h"
#include "platform/sync/processes.h"
#include "platform/sync/toolhelp.h"
#include "platform/sync/waits.h"
#include "tools/host/tests/host_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kEngineRoot = "Software\\Korvanta\\OutlookAddin\\2.0";
// The composer's first window, as the goal asks.
constexpr double kGoalMs = 150;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processes of this user as /proc lists them, kernel threads and all.
int OwnProcessEntries() {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  const uid_t me = getuid();
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    struct stat st {};
    if (stat((std::string("/proc/") + e->d_name).c_str(), &st) == 0 && st.st_uid == me) ++count;
  }
  closedir(proc);
  return count;
}

// One process list in this sandbox root: milliseconds, and the entries it listed.
double SnapshotMs(int* listed) {
  const auto start = Clock::now();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  *listed = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    ++*listed;
  CloseHandle(snapshot);
  return MsSince(start);
}

// Waits for the engines of this sandbox root to end (an engine ends by itself a few seconds after
// its last client), so the next run starts one of its own.
void WaitForEnginesToEnd() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  std::vector<HANDLE> engines;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (std::strcmp(entry.szExeFile, "KrServer") != 0) continue;
    if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID))
      engines.push_back(process);
  }
  CloseHandle(snapshot);
  for (HANDLE process : engines) {
    WaitForSingleObject(process, 60000);
    CloseHandle(process);
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct ComposeTimes {
  double frame = -1;   // to the composer's frame
  double engine = -1;  // to the engine initialised
};

// One kr_host from its start to its end; answers the milliseconds from "compose sms" to the
// composer's frame and to the engine's initialisation, or negative values when the run failed.
// With engine_up the engine is started (by "isidle") before the clock starts, as in a mail client
// that has been open a while: its add-in starts the engine with the mail client, not at New SMS.
ComposeTimes ComposeOnce(bool trace, bool engine_up) {
  ComposeTimes times;
  hosttest::HostProcess host;
  // The engine is registered once, as its installer does, not by every start of the mail client.
  if (!host.Start(KR_HOST, {"--engine", KR_SERVER, "--no-register", "--sender", benchloop::kSender,
                            "--profile", KR_STANDARD_PROFILE, "-"}) ||
      !host.WaitFor("kr_host: utility window up") || !host.WaitFor("profile: logged on")) {
    std::fprintf(stderr, "kr_host did not start:\n%s\n", host.Output().c_str());
    return times;
  }
  if (engine_up) {
    host.Mark();
    host.Send("isidle");
    if (!host.WaitFor("IsIdle:")) {
      std::fprintf(stderr, "the engine did not start:\n%s\n", host.Output().c_str());
      return times;
    }
  }
  host.Mark();
  const auto start = Clock::now();
  host.Send("compose sms");
  // With --trace every line kr_host prints on the way is shown with the time it was read.
  size_t seen = host.Lines().size();
  double frame = -1;
  double engine = engine_up ? 0 : -1;
  while (frame < 0 || engine < 0) {
    host.Mark();
    if (!host.WaitFor("")) {
      std::fprintf(stderr, "no composer or no engine:\n%s\n", host.Output().c_str());
      return times;
    }
    for (; seen < host.Lines().size(); ++seen) {
      const std::string& line = host.Lines()[seen];
      if (trace) std::printf("  %8.1f ms  %s\n", MsSince(start), line.c_str());
      if (frame < 0 && line.find("frame: \"New SMS\"") != std::string::npos) frame = MsSince(start);
      if (engine < 0 && line.find("kr_host: Initialize S_OK") != std::string::npos)
        engine = MsSince(start);
    }
  }
  host.Mark();
  host.Send("form shutdown 1");
  host.WaitFor("ShutdownForm:");
  host.Send("uninit");
  host.WaitFor("UnInitialize:");
  host.Send("release");
  host.WaitFor("released the engine");
  if (host.Finish() != 0) {
    std::fprintf(stderr, "kr_host ended badly:\n%s\n", host.Output().c_str());
    return times;
  }
  WaitForEnginesToEnd();
  times.frame = frame;
  times.engine = engine;
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool trace = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--trace") == 0) {
      trace = true;
    } else {
      std::fprintf(stderr, "usage: kr_compose_start_bench [--runs N] [--trace]\n");
      return 2;
    }
  }
  if (runs < 1) runs = 1;
  benchloop::Workspace ws;
  if (!ws.Make("kr-compose-bench-XXXXXX")) {
    std::perror("mkdtemp");
    return 1;
  }
  // Everything kr_host and the engine read and register stays in this sandbox root.
  setenv("KR_ROOT", (ws.root + "/root").c_str(), 1);
  std::filesystem::create_directories(ws.root + "/root");
  const std::string install = ws.root + "/install";
  std::error_code error;
  if (!benchloop::PrepareInstall(install)) {
    std::fprintf(stderr, "kr_compose_start_bench: cannot prepare the install folder\n");
    return 1;
  }
  std::filesystem::copy_file(KR_REGISTER_STANDIN, install + "/KrRegister.so", error);
  for (const char* file : {"firststart.cfg", "about.cfg", "zu.lang", "mm7_template.mm7"})
    std::filesystem::copy_file(std::string(KR_DATA_DIR) + "/" + file, install + "/" + file, error);
  if (error) {
    std::fprintf(stderr, "kr_compose_start_bench: cannot copy %s\n", error.message().c_str());
    return 1;
  }

  msgserver::testing::ServerProcess server;
  if (!benchloop::StartServer(server, ws.root + "/server", ws.root + "/tls")) return 1;
  setenv("KR_CA_FILE", server.ca_file().c_str(), 1);
  if (!benchloop::SeedCoreSettings(kEngineRoot, install, server.port(), 2, 0) ||
      !benchloop::SetString(kEngineRoot, "DefaultAccount", benchloop::kAccount) ||
      !benchloop::SetDword(kEngineRoot, "TruncationMode", 1) ||
      !benchloop::SetDword(kEngineRoot, "PreferredAB", 1) ||
      !benchloop::SetString(kEngineRoot, "Country", "NO")) {
    std::fprintf(stderr, "kr_compose_start_bench: cannot seed the registry\n");
    return 1;
  }

  if (std::system("'" KR_SERVER "' -RegServer") != 0) {
    std::fprintf(stderr, "kr_compose_start_bench: KrServer -RegServer failed\n");
    return 1;
  }

  std::vector<double> listings;
  int listed = 0;
  for (int i = 0; i < 5; ++i) listings.push_back(SnapshotMs(&listed));
  const int entries = OwnProcessEntries();

  // Runs with the engine starting at "compose sms" and with it already up take turns.
  std::vector<double> composes;
  std::vector<double> engines;
  std::vector<double> warm;
  for (int i = 0; i < runs; ++i) {
    const ComposeTimes times = ComposeOnce(trace, false);
    if (times.frame < 0 || times.engine < 0) return 1;
    composes.push_back(times.frame);
    engines.push_back(times.engine);
    const ComposeTimes up = ComposeOnce(trace, true);
    if (up.frame < 0) return 1;
    warm.push_back(up.frame);
  }
  server.Stop();

  std::printf(
      "process list in a sandbox root: %.2f ms best, %.2f ms median (%d of this user's "
      "%d /proc entries listed)\n",
      *std::min_element(listings.begin(), listings.end()), Median(listings), listed, entries);
  const double best = *std::min_element(composes.begin(), composes.end());
  const double median = Median(composes);
  std::printf(
      "compose sms to the composer's first window: %.1f ms best, %.1f ms median of %d "
      "runs (goal: within %.0f ms)%s\n",
      best, median, runs, kGoalMs, median <= kGoalMs ? "" : "  -- goal missed");
  std::printf("compose sms to the engine initialised: %.1f ms best, %.1f ms median\n",
              *std::min_element(engines.begin(), engines.end()), Median(engines));
  const double warm_median = Median(warm);
  std::printf(
      "compose sms to the composer's first window with the engine already running: %.1f ms "
      "best, %.1f ms median (goal: within %.0f ms)%s\n",
      *std::min_element(warm.begin(), warm.end()), warm_median, kGoalMs,
      warm_median <= kGoalMs ? "" : "  -- goal missed");
  return 0;
}
