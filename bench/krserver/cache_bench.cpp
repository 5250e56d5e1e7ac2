// The message cache at 1,000 and 10,000 messages: adding, a commit, lookups by server id (mapped
// and by rescan), a send burst (claim and commit per message), removals, a full save and a load.
// Each runs three times; after the runs it prints the best time with the 10k/1k ratio (goal: at
// most 12), and the load of the 10k files against parsing the same files with libxml2 alone (goal:
// at most 2).
//
// The sandbox root lies in /dev/shm when there is one: the numbers are the cache's own work and
// its system calls, not the latency of a disk's flush, which would only hide how the cache scales.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/krserver/cache/CMsgCache.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Seconds per operation name and message count.
std::map<std::string, std::map<int, double>>& Results() {
  static std::map<std::string, std::map<int, double>> results;
  return results;
}

std::string& Root() {
  static std::string root;
  return root;
}

// A fresh, empty KR_ROOT for one run.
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

template <typename Work>
void Timed(benchmark::State& state, const char* name, Work&& work) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const auto start = Clock::now();
    work(n);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    // The best of the repetitions: on a shared machine the others measure the neighbours.
    auto& best = Results()[name];
    if (best.count(n) == 0 || seconds < best[n]) best[n] = seconds;
  }
}

void BM_AddMessage(benchmark::State& state) {
  const auto texts = Envelopes(static_cast<int>(state.range(0)), MSGSTATUS_PENDING, false);
  FreshRoot();
  CMsgCache cache;
  Timed(state, "AddMessage", [&](int) { Fill(cache, texts); });
}

void BM_Commit(benchmark::State& state) {
  FreshRoot();
  CMsgCache cache;
  Fill(cache, Envelopes(static_cast<int>(state.range(0)), MSGSTATUS_PENDING, false));
  Timed(state, "commit", [&](int) { cache.CommitChanges(FALSE); });
}

void BM_GetMsgMapped(benchmark::State& state) {
  FreshRoot();
  CMsgCache cache;
  Fill(cache, Envelopes(static_cast<int>(state.range(0)), MSGSTATUS_AWAITRECIPSTAT, true));
  // One lock scope per lookup, as the core thread handles one reply at a time.
  Timed(state, "GetMsg mapped", [&](int n) {
    for (int i = 0; i < n; ++i) {
      CMsgCacheLock lock(cache);
      CKrMessage* m = nullptr;
      if (cache.GetMsg(1, i + 1, &m) != S_OK) std::abort();
    }
  });
}

void BM_GetMsgRescan(benchmark::State& state) {
  FreshRoot();
  CMsgCache cache;
  // Messages that await their id are not mapped: the first lookup of each rescans.
  Fill(cache, Envelopes(static_cast<int>(state.range(0)), MSGSTATUS_AWAITMSGID, true));
  Timed(state, "GetMsg rescan", [&](int n) {
    for (int i = 0; i < n; ++i) {
      CMsgCacheLock lock(cache);
      CKrMessage* m = nullptr;
      if (cache.GetMsg(1, i + 1, &m) != S_OK) std::abort();
    }
  });
}

void BM_SendBurst(benchmark::State& state) {
  FreshRoot();
  CMsgCache cache;
  Fill(cache, Envelopes(static_cast<int>(state.range(0)), MSGSTATUS_PENDING, false));
  cache.CommitChanges(FALSE);
  Timed(state, "send burst", [&](int n) {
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

void BM_Remove(benchmark::State& state) {
  FreshRoot();
  CMsgCache cache;
  Fill(cache, Envelopes(static_cast<int>(state.range(0)), MSGSTATUS_PENDING, false));
  Timed(state, "removal", [&](int n) {
    for (int i = 0; i < n; ++i) {
      if (cache.RemoveMessageFromCache("entry-" + std::to_string(i), EID_SELF | EID_TRY_MSGID,
                                       nullptr, FALSE, TRUE) != S_OK) {
        std::abort();
      }
    }
  });
}

void BM_Save(benchmark::State& state) {
  FreshRoot();
  CMsgCache cache;
  Fill(cache, Envelopes(static_cast<int>(state.range(0)), MSGSTATUS_PENDING, false));
  // Every message is new, so the save writes every file again.
  Timed(state, "full save", [&](int) { cache.Serialize(1); });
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

void BM_Load(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  LoadRoot(n);
  Timed(state, "load", [&](int) {
    CMsgCache cache;
    cache.Serialize(0);
    DWORD count = 0;
    cache.GetMsgCount(&count);
    if (count != static_cast<DWORD>(n)) std::abort();
  });
}

// The same files parsed by libxml2 alone, each read and parsed into a document.
void BM_Parse(benchmark::State& state) {
  const std::string folder = LoadRoot(static_cast<int>(state.range(0)));
  Timed(state, "libxml2 parse", [&](int) {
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

#define CACHE_BENCH(fn)                                                       \
  BENCHMARK(fn)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit( \
      benchmark::kMillisecond)
CACHE_BENCH(BM_AddMessage);
CACHE_BENCH(BM_Commit);
CACHE_BENCH(BM_GetMsgMapped);
CACHE_BENCH(BM_GetMsgRescan);
CACHE_BENCH(BM_SendBurst);
CACHE_BENCH(BM_Remove);
CACHE_BENCH(BM_Save);
CACHE_BENCH(BM_Load);
CACHE_BENCH(BM_Parse);

void PrintRatios() {
  std::printf("\n%-16s %12s %12s %10s\n", "operation", "1k (ms)", "10k (ms)", "10k/1k");
  for (const auto& [name, times] : Results()) {
    const auto small = times.find(1000);
    const auto large = times.find(10000);
    if (small == times.end() || large == times.end()) continue;
    const double ratio = small->second > 0 ? large->second / small->second : 0;
    std::printf("%-16s %12.2f %12.2f %10.2f%s\n", name.c_str(), small->second * 1000,
                large->second * 1000, ratio,
                name == "libxml2 parse" ? "" : (ratio <= 12 ? "" : "  (goal: at most 12)"));
  }
  const auto& load = Results()["load"];
  const auto& parse = Results()["libxml2 parse"];
  if (load.count(10000) && parse.count(10000) && parse.at(10000) > 0) {
    const double ratio = load.at(10000) / parse.at(10000);
    std::printf("\nload of 10k files / libxml2 parse of the same files: %.2f%s\n", ratio,
                ratio <= 2 ? "" : "  (goal: at most 2)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = "/dev/shm/kr-cache-bench-XXXXXX";
  if (!fs::is_directory("/dev/shm") || mkdtemp(base.data()) == nullptr) {
    base = (fs::temp_directory_path() / "kr-cache-bench-XXXXXX").string();
    if (mkdtemp(base.data()) == nullptr) return 1;
  }
  Root() = base;
  std::printf("cache folder under %s\n", base.c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatios();
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return 0;
}
