// The message cache at 1,000 and 10,000 messages: adding, a commit, lookups by server id (mapped
// and by rescan), a send burst (claim and commit per message), removals, a full save and a load,
// with the 10k/1k ratio of each (goal: at most 12 for the send burst, the commit, the full save
// and the removals), and the load of the 10k files against parsing the same files with libxml2
// alone (goal: at most 2).
//
// Figures a loaded machine can trust:
//  - every operation is timed in several rounds, the two sizes one after the other in each round
//    and in turns first, so a change of the machine's load meets both sizes alike;
//  - the ratio is that of the sizes' best rounds (the others measure the neighbours too), with the
//    median rounds' ratio and the spread of the rounds' own ratios beside it;
//  - one untimed round at 10,000 comes first, and freed memory stays with the process, so neither
//    size pays for pages the other finds ready;
//  - the machine's load is printed before and after.
//
// The sandbox root lies in /dev/shm when there is one: the figures are the cache's own work and
// its system calls, not the latency of a disk's flush, which would only hide how the cache scales.
//
// Usage: kr_krcache_bench [--rounds N] [--only NAME[,NAME...]] [--sizes N[,N...]]
//                         [--perf-ctl CTL_FIFO,ACK_FIFO]
// With --perf-ctl the timed work alone is recorded by a
// `perf record --control fifo:CTL_FIFO,ACK_FIFO -D -1 -- kr_krcache_bench ...`.
#include <fcntl.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/krserver/cache/CMsgCache.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string& Root() {
  static std::string root;
  return root;
}

// A fresh, empty KR_ROOT for one cache.
void FreshRoot() {
  std::error_code ignored;
  fs::remove_all(Root() + "/run", ignored);
  fs::create_directories(Root() + "/run");
  setenv("KR_ROOT", (Root() + "/run").c_str(), 1);
}

std::string Envelope(int i, int status, int high, int low) {
  CKrMessage m;
  m.SetGuid("guid-" + std::to_string(i));
  m.SetEntryId("entry-" + std::to_string(i));
  m.SetMsgId(high, low);
  m.SetText("Message number " + std::to_string(i) + " of the benchmark, a typical short SMS text.");
  m.SetSenderMsisdn("+4790000000");
  m.AddRecipient(new CMsgRecipient("Ann Example", "90000001", "+4790000001", 0, "", ""), 0);
  m.AddRecipient(new CMsgRecipient("Bob Example", "90000002", "+4790000002", 0, "", ""), 0);
  m.SetStatus(status, 1);
  return m.GetXmlText();
}

std::vector<std::string> Envelopes(int n, int status, bool withIds) {
  std::vector<std::string> texts;
  texts.reserve(n);
  for (int i = 0; i < n; ++i)
    texts.push_back(Envelope(i, status, withIds ? 1 : 0, withIds ? i + 1 : 0));
  return texts;
}

void Fill(CMsgCache& cache, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (cache.AddMessage(text, 1) != S_OK) std::abort();
  }
}

// The process's processor time (all its threads, user and system), in seconds.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One operation's time in one round: the wall clock's, and the processor time of the process
// (the file writer's threads included), which a loaded machine disturbs less.
struct Sample {
  double wall = 0;
  double cpu = 0;
};

// With --perf-ctl, `perf record --control fifo:CTL,ACK -D -1` records the timed work alone.
struct PerfControl {
  int ctl = -1;
  int ack = -1;
  void Send(const char* command) const {
    if (ctl < 0) return;
    if (write(ctl, command, std::strlen(command)) < 0) return;
    char reply[8];
    if (ack >= 0 && read(ack, reply, sizeof reply) < 0) return;
  }
};

PerfControl& Perf() {
  static PerfControl perf;
  return perf;
}

// The operations asked for (--only); all when empty.
std::set<std::string>& Only() {
  static std::set<std::string> only;
  return only;
}

bool IsAskedFor(const std::string& name) {
  return Only().empty() || Only().count(name) != 0;
}

// The samples of one round, by operation name.
using Round = std::map<std::string, Sample>;

template <typename Work>
void Time(Round* round, const std::string& name, Work&& work) {
  const bool recorded = IsAskedFor(name);
  if (recorded) Perf().Send("enable\n");
  const double cpu = CpuSeconds();
  const auto start = Clock::now();
  work();
  Sample sample;
  sample.wall = std::chrono::duration<double>(Clock::now() - start).count();
  sample.cpu = CpuSeconds() - cpu;
  if (recorded) Perf().Send("disable\n");
  (*round)[name] = sample;
}

// Which operations a group times; a group whose operations are all left out is not run.
struct Group {
  std::vector<std::string> names;
  std::function<void(int n, Round* round)> run;
};

// A fresh cache, filled (timed as the adds), committed, and its messages removed one by one.
void AddCommitRemove(int n, Round* round) {
  const auto texts = Envelopes(n, MSGSTATUS_PENDING, false);
  FreshRoot();
  CMsgCache cache;
  Time(round, "add", [&] { Fill(cache, texts); });
  Time(round, "commit", [&] { cache.CommitChanges(FALSE); });
  Time(round, "removal", [&] {
    for (int i = 0; i < n; ++i) {
      if (cache.RemoveMessageFromCache("entry-" + std::to_string(i), EID_SELF | EID_TRY_MSGID,
                                       nullptr, FALSE, TRUE) != S_OK) {
        std::abort();
      }
    }
  });
}

// Every message is new, so the save writes every file again.
void FullSave(int n, Round* round) {
  FreshRoot();
  CMsgCache cache;
  Fill(cache, Envelopes(n, MSGSTATUS_PENDING, false));
  Time(round, "full save", [&] { cache.Serialize(1); });
}

// The core thread's send run: the first queued message claimed, mapped under its request id
// and committed, one message after another.
void SendBurst(int n, Round* round) {
  FreshRoot();
  CMsgCache cache;
  Fill(cache, Envelopes(n, MSGSTATUS_PENDING, false));
  cache.CommitChanges(FALSE);
  Time(round, "send burst", [&] {
    for (int i = 0; i < n; ++i) {
      CMsgCacheLock lock(cache);
      CKrMessage* m = nullptr;
      if (cache.GetQueuedMsg(0, &m) != S_OK || m == nullptr) std::abort();
      if (cache.ClaimMessage(m, MSGSTATUS_AWAITMSGID) != S_OK) std::abort();
      const std::string before = m->GetGuid();
      m->SetGuid("request-" + std::to_string(i));
      cache.MapMsgEx(m, before, m->GetGuid());
      cache.CommitChanges(FALSE);
    }
  });
}

// One lock scope per lookup, as the core thread handles one reply at a time. Messages that await
// their id are not mapped: the first lookup of each rescans.
void Lookups(const char* name, int status, int n, Round* round) {
  FreshRoot();
  CMsgCache cache;
  Fill(cache, Envelopes(n, status, true));
  Time(round, name, [&] {
    for (int i = 0; i < n; ++i) {
      CMsgCacheLock lock(cache);
      CKrMessage* m = nullptr;
      if (cache.GetMsg(1, i + 1, &m) != S_OK) std::abort();
    }
  });
}

// A root whose cache folder holds n message files, made once and shared by the load and the
// plain parse.
std::string LoadRoot(int n) {
  const std::string root = Root() + "/load" + std::to_string(n);
  setenv("KR_ROOT", root.c_str(), 1);
  if (!fs::exists(root)) {
    fs::create_directories(root);
    CMsgCache cache;
    Fill(cache, Envelopes(n, MSGSTATUS_PENDING, false));
  }
  return CMsgCache().GetCacheFolder();
}

void Load(int n, Round* round) {
  LoadRoot(n);
  Time(round, "load", [&] {
    CMsgCache cache;
    cache.Serialize(0);
    DWORD count = 0;
    cache.GetMsgCount(&count);
    if (count != static_cast<DWORD>(n)) std::abort();
  });
}

// The same files parsed by libxml2 alone, each read and parsed into a document.
void Parse(int n, Round* round) {
  const std::string folder = LoadRoot(n);
  Time(round, "libxml2 parse", [&] {
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      const std::string text = content.str();
      xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                    XML_PARSE_NONET);
      if (doc == nullptr) std::abort();
      xmlFreeDoc(doc);
    }
  });
}

const std::vector<Group>& Groups() {
  static const std::vector<Group> groups = {
      {{"add", "commit", "removal"}, AddCommitRemove},
      {{"full save"}, FullSave},
      {{"send burst"}, SendBurst},
      {{"GetMsg mapped"},
       [](int n, Round* round) { Lookups("GetMsg mapped", MSGSTATUS_AWAITRECIPSTAT, n, round); }},
      {{"GetMsg rescan"},
       [](int n, Round* round) { Lookups("GetMsg rescan", MSGSTATUS_AWAITMSGID, n, round); }},
      {{"load"}, Load},
      {{"libxml2 parse"}, Parse},
  };
  return groups;
}

// Operations held to the 10k/1k goal.
bool HasScaleGoal(const std::string& name) {
  return name == "send burst" || name == "commit" || name == "full save" || name == "removal";
}
constexpr double kScaleGoal = 12;

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::vector<std::string> SplitList(const char* text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) items.push_back(item);
  return items;
}

struct Options {
  int rounds = 5;
  std::vector<int> sizes = {1000, 10000};
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    if (arg == "--rounds") {
      options->rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only") {
      for (const std::string& name : SplitList(argv[++i])) Only().insert(name);
    } else if (arg == "--perf-ctl") {
      const std::vector<std::string> fifos = SplitList(argv[++i]);
      if (fifos.size() != 2) return false;
      Perf().ctl = open(fifos[0].c_str(), O_WRONLY | O_CLOEXEC);
      Perf().ack = open(fifos[1].c_str(), O_RDONLY | O_CLOEXEC);
      if (Perf().ctl < 0 || Perf().ack < 0) return false;
    } else if (arg == "--sizes") {
      options->sizes.clear();
      for (const std::string& size : SplitList(argv[++i]))
        options->sizes.push_back(std::stoi(size));
    } else {
      return false;
    }
  }
  return !options->sizes.empty();
}

bool Wanted(const Group& group) {
  return std::any_of(group.names.begin(), group.names.end(), IsAskedFor);
}

using Times = std::map<std::string, std::map<int, std::vector<Sample>>>;

double Best(const std::vector<Sample>& samples, double Sample::*field) {
  double best = samples.front().*field;
  for (const Sample& sample : samples) best = std::min(best, sample.*field);
  return best;
}

double MedianOf(const std::vector<Sample>& samples, double Sample::*field) {
  std::vector<double> values;
  for (const Sample& sample : samples) values.push_back(sample.*field);
  return Median(values);
}

void PrintReport(const Options& options, const Times& times) {
  const int small = options.sizes.front();
  const int large = options.sizes.back();
  if (small == large) return;
  std::printf("\n%-14s %9s %9s %7s %7s %13s %7s\n", "operation", "best", "best", "best", "median",
              "rounds' ratio", "cpu");
  std::printf("%-14s %9s %9s %7s %7s %13s %7s\n", "", "1k (ms)", "10k (ms)", "10k/1k", "10k/1k",
              "lowest-top", "10k/1k");
  for (const auto& [name, bySize] : times) {
    const auto a = bySize.find(small);
    const auto b = bySize.find(large);
    if (a == bySize.end() || b == bySize.end()) continue;
    const std::vector<Sample>& s = a->second;
    const std::vector<Sample>& l = b->second;
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(s.size(), l.size()); ++i)
      if (s[i].wall > 0) ratios.push_back(l[i].wall / s[i].wall);
    const double bestS = Best(s, &Sample::wall);
    const double bestL = Best(l, &Sample::wall);
    const auto ratio = [](double x, double y) { return y > 0 ? x / y : 0; };
    const double best = ratio(bestL, bestS);
    std::printf("%-14s %9.2f %9.2f %7.2f %7.2f %6.2f-%-6.2f %7.2f%s\n", name.c_str(), bestS * 1000,
                bestL * 1000, best, ratio(MedianOf(l, &Sample::wall), MedianOf(s, &Sample::wall)),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()),
                ratio(Best(l, &Sample::cpu), Best(s, &Sample::cpu)),
                !HasScaleGoal(name)  ? ""
                : best <= kScaleGoal ? "  goal at most 12: met"
                                     : "  goal at most 12: NOT met");
  }
  const auto load = times.find("load");
  const auto parse = times.find("libxml2 parse");
  if (load != times.end() && parse != times.end() && load->second.count(large) &&
      parse->second.count(large)) {
    const double l = Best(load->second.at(large), &Sample::wall);
    const double p = Best(parse->second.at(large), &Sample::wall);
    if (p > 0) {
      std::printf("\nload of %d files / libxml2 parse of the same files (best rounds): %.2f%s\n",
                  large, l / p, l / p <= 2 ? "" : "  (goal: at most 2)");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s [--rounds N] [--only NAME[,NAME...]] [--sizes N[,N...]] "
                 "[--perf-ctl CTL_FIFO,ACK_FIFO]\n",
                 argv[0]);
    return 2;
  }
  // Freed memory stays with the process: a size that follows a smaller one does not pay the
  // kernel for fresh pages that the smaller one found ready.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  std::string base = "/dev/shm/kr-cache-bench-XXXXXX";
  if (!fs::is_directory("/dev/shm") || mkdtemp(base.data()) == nullptr) {
    base = (fs::temp_directory_path() / "kr-cache-bench-XXXXXX").string();
    if (mkdtemp(base.data()) == nullptr) return 1;
  }
  Root() = base;
  std::printf("cache folder under %s; %d rounds; %ld cores; load %s\n", base.c_str(),
              options.rounds, sysconf(_SC_NPROCESSORS_ONLN), LoadAverage().c_str());
  std::fflush(stdout);

  std::vector<const Group*> groups;
  for (const Group& group : Groups())
    if (Wanted(group)) groups.push_back(&group);
  const int largest = *std::max_element(options.sizes.begin(), options.sizes.end());
  // Untimed: the heap, the page cache and the file system's tables grow to the largest size.
  for (const Group* group : groups) {
    Round ignored;
    group->run(largest, &ignored);
  }
  Times times;
  for (int r = 0; r < options.rounds; ++r) {
    for (const Group* group : groups) {
      // The sizes take turns going first.
      std::vector<int> order = options.sizes;
      if (r % 2 != 0) std::reverse(order.begin(), order.end());
      for (int n : order) {
        Round round;
        group->run(n, &round);
        for (const auto& [name, sample] : round)
          if (IsAskedFor(name)) times[name][n].push_back(sample);
      }
    }
    std::printf("round %d done, load %s\n", r + 1, LoadAverage().c_str());
    std::fflush(stdout);
  }
  // Each operation's rounds per size, in the order they ran (wall clock).
  for (const auto& [name, bySize] : times) {
    for (const auto& [n, samples] : bySize) {
      std::printf("%-14s %6d:", name.c_str(), n);
      for (const Sample& sample : samples) std::printf(" %8.2f", sample.wall * 1000);
      std::printf(" ms\n");
    }
  }
  PrintReport(options, times);
  std::printf("\nload after the run %s\n", LoadAverage().c_str());
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return 0;
}
