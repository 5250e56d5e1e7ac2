// Name lookup of the component's own-viewer mode: CAddressBook::ResolveName of ambiguous names
// (each the first five digits of a generated contact's number, so ten contacts answer) over every
// container, once the trawler has read the book, at 1,000, 20,000 and 100,000 contacts. Each size
// runs in a process of its own; prints names per second, the time per name and the resident
// memory (what the lookups add to the trawled book, and the whole run's peak, which includes the
// trawler's first pass and its cache) against the goals. An argument N
// leaves out the sizes above N contacts.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "addressbook/testing/ContactFixture.h"
#include "bench/addressbook/BenchAddressBook.h"
#include "common/shared/recipient/CRecipientList.h"
#include "foundation/settings/KrSettings.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kNames = 20;
constexpr double kMemoryGoalMb = 200;

struct Size {
  int contacts;
  double goalMs;  // per name; 0: none
};
constexpr Size kSizes[] = {{1000, 0}, {20000, 50}, {100000, 250}};

// A figure of /proc/self/status in MB: VmHWM the peak resident set, VmRSS the current one.
double StatusMb(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024.0;
  return -1;
}
double PeakMb() {
  return StatusMb("VmHWM");
}

// Starts the peak over from the current resident set.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

int RunSize(const Size& size) {
  BenchAddressBook bench("kr-resolve-bench");
  if (!bench.Open(size.contacts)) return 1;
  CAddressBook& book = bench.Book();
  // The trawler's first pass over every folder, as the viewer would see it.
  const auto allRead = [&] {
    for (int i = 0; i < book.GetFolderCount(); ++i) {
      CABFolder* f = nullptr;
      if (book.GetFolder(i, &f) != S_OK || f->GetStarted() == 0 || f->IsLoading()) return false;
    }
    return true;
  };
  for (int passes = 1; passes <= 4 && !allRead(); ++passes)
    book.GetTrawler().WaitForPasses(passes, 600000);
  const double processPeakBefore = PeakMb();
  ResetPeak();
  const double residentBefore = StatusMb("VmRSS");

  std::vector<std::string> names;
  for (int k = 0; k < kNames; ++k) {
    const std::string full = abtesting::ContactName(1 + size.contacts * k / kNames);
    names.push_back(full.substr(0, full.size() - 1));
  }
  int hits = 0;
  const auto start = Clock::now();
  for (const std::string& name : names) {
    CRecipientList found;
    if (SUCCEEDED(book.ResolveName(name, found))) hits += found.GetCount();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double lookupPeak = PeakMb();
  const double perName = seconds * 1000.0 / kNames;
  char goal[64] = "no goal";
  if (size.goalMs > 0)
    std::snprintf(goal, sizeof goal, "goal < %.0f ms: %s", size.goalMs,
                  perName < size.goalMs ? "met" : "MISSED");
  std::printf("%7d contacts: %8.1f names/s  %8.2f ms per name (%s)  %d hits\n", size.contacts,
              kNames / seconds, perName, goal, hits);
  const double wholeRun = std::max(processPeakBefore, lookupPeak);
  std::printf(
      "%7s           lookups: %6.1f MB resident before, peak %6.1f MB (+%.1f); whole run peak "
      "%6.1f MB (goal < %.0f MB: %s)\n",
      "", residentBefore, lookupPeak, lookupPeak - residentBefore, wholeRun, kMemoryGoalMb,
      wholeRun < kMemoryGoalMb ? "met" : "MISSED");
  std::fflush(stdout);
  bench.Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long largest = argc > 1 ? std::atol(argv[1]) : 0;
  int result = 0;
  for (const Size& size : kSizes) {
    if (largest > 0 && size.contacts > largest) continue;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) std::_Exit(RunSize(size));
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("%7d contacts: the run failed\n", size.contacts);
      result = 1;
    }
  }
  return result;
}
