// SMS throughput of the client core, measured end to end: 2,000 messages queued through
// KrSendMessage, sent by the dispatch threads to msgserver over HTTPS, and collected through
// message 1547 and KrGetStatusSendMessageInfo. Beside it, a raw libcurl loop posts the same
// request bodies with the same number of threads (one kept handle each). It prints both
// throughputs and their ratio, once against a server that closes every connection and once
// against one that keeps them alive; build it with the release preset. Each side has a fresh
// msgserver holding its data in memory, so neither is bounded by the server's file writes.
//
//   kr_clientcore_bench [--messages N] [--threads N] [--rounds N] [--server closing|keep-alive]
//
// Without --messages the keep-alive run sends 50,000: 2,000 messages over kept connections last
// about 0.1 s, too short for a steady figure (the few TLS handshakes at the start and the
// machine's other work then weigh on the ratio). The messages are sent in rounds (5 by default),
// the core and the raw loop taking turns and each going first in every other round, so that a
// change in the machine's load meanwhile weighs on both alike; the ratio is that of the summed
// times. Beside each throughput it prints the CPU time this process spent per message (the
// core's threads, or the raw loop's workers; msgserver runs in its own process), the load
// average before and after, and for kept connections the ratio against the goal of 0.9.
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/clientcore/core_loop.h"
#include "platform/base/guid.h"
#include "tools/msgserver/tests/wire_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds this process has used so far, every thread's.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The system's load average over the last minute, or -1.
double LoadAverage() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// Seconds and CPU seconds summed over the rounds of one side.
struct Side {
  double seconds = 0;
  double cpu = 0;
  bool failed = false;
  void Add(double run_seconds, double run_cpu) {
    if (run_seconds <= 0) failed = true;
    seconds += run_seconds;
    cpu += run_cpu;
  }
};

// What a keep-alive run of the core should reach against the raw loop.
constexpr double kKeepAliveGoal = 0.9;
// Messages of the keep-alive run when --messages is not given.
constexpr int kKeepAliveMessages = 50000;

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The same request bodies the core writes, posted straight with libcurl by `threads` workers,
// each with one handle. Like the core's dispatch threads, the workers and their handles (and so
// their connections) last for the whole run and wait between rounds. Workers started afresh for
// every round ran up to a third faster than the same workers resuming after the core's round:
// the scheduler spreads new threads over idle processors, while threads that slept stay where
// they were, beside the server's. The core's threads always resume, so the raw loop's do too.
class RawLoop {
 public:
  RawLoop(int threads, std::string url, std::string ca_file)
      : url_(std::move(url)), ca_file_(std::move(ca_file)) {
    for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
  }
  RawLoop(const RawLoop&) = delete;
  RawLoop& operator=(const RawLoop&) = delete;
  ~RawLoop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    start_.notify_all();
    for (auto& w : workers_) w.join();
  }

  // Posts `count` messages; answers seconds, or -1 when any post failed.
  double Run(int count) {
    const auto start = Clock::now();
    {
      std::lock_guard<std::mutex> hold(lock_);
      count_ = count;
      next_ = 0;
      failures_ = 0;
      finished_ = 0;
      ++round_;
    }
    start_.notify_all();
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [&] { return finished_ == workers_.size(); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return failures_ == 0 ? seconds : -1;
  }

 private:
  void Work() {
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Cookie: JSESSIONID=QwErTyUiOpAsDfGh");
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
    // As the core does: only this bundle, whose authorities libcurl then reads once.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // As the core does, and as libcurl asks of a program that uses it from several threads: no
    // signals. Without it every transfer sets and restores a SIGPIPE handler, about 10 us per
    // request here, work the core does not do.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const std::string auth = msgserver::testing::Auth(benchloop::kAuthId);
    int round = 0;
    for (;;) {
      int count = 0;
      {
        std::unique_lock<std::mutex> hold(lock_);
        start_.wait(hold, [&] { return stop_ || round_ != round; });
        if (stop_) break;
        round = round_;
        count = count_;
      }
      for (int i = next_++; i < count; i = next_++) {
        GUID id{};
        CoCreateGuid(&id);
        const std::string body = msgserver::testing::Body(
            "reqsend00: " + platform::GuidToText(id, false) + "," + benchloop::kAccount + "," +
            auth + ",,,split,,,,,," + benchloop::kText + "," + benchloop::kRecipient + "\r\n");
        answer.clear();
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        long status = 0;
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK || status != 200 ||
            msgserver::testing::LineData(answer, "rspsend00") == "<none>" ||
            answer.find("ERROR") != std::string::npos) {
          if (failures_++ < 3)
            std::fprintf(stderr, "raw post failed: %d %ld %s\n", code, status, answer.c_str());
        }
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        ++finished_;
      }
      done_.notify_one();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }

  const std::string url_;
  const std::string ca_file_;
  std::mutex lock_;
  std::condition_variable start_;
  std::condition_variable done_;
  // Under lock_: the round being posted, its size, the workers done with it, and stop.
  int round_ = 0;
  int count_ = 0;
  size_t finished_ = 0;
  bool stop_ = false;
  std::atomic<int> next_{0};
  std::atomic<int> failures_{0};
  std::vector<std::thread> workers_;
};

}  // namespace

int main(int argc, char** argv) {
  int messages = 2000;
  bool messages_given = false;
  int threads = 4;
  int rounds = 5;
  std::vector<bool> modes = {false, true};  // the server closes connections, keeps them alive
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--messages") == 0) {
      messages = std::atoi(argv[i + 1]);
      messages_given = true;
    } else if (std::strcmp(argv[i], "--threads") == 0)
      threads = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--server") == 0 && std::strcmp(argv[i + 1], "closing") == 0)
      modes = {false};
    else if (std::strcmp(argv[i], "--server") == 0 && std::strcmp(argv[i + 1], "keep-alive") == 0)
      modes = {true};
    else {
      std::fprintf(stderr,
                   "usage: kr_clientcore_bench [--messages N] [--threads N] [--rounds N] "
                   "[--server closing|keep-alive]\n");
      return 2;
    }
  }
  if (messages < 1 || threads < 1 || threads > 64 || rounds < 1 || rounds > 100) {
    std::fprintf(stderr,
                 "kr_clientcore_bench: --messages must be >= 1, --threads 1..64, --rounds "
                 "1..100\n");
    return 2;
  }

  benchloop::Workspace ws;
  if (!ws.Make("kr-clientcore-bench-XXXXXX")) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("KR_ROOT", (ws.root + "/root").c_str(), 1);
  std::filesystem::create_directories(ws.root + "/root");
  const std::string install = ws.root + "/install";
  if (!benchloop::PrepareInstall(install)) {
    std::fprintf(stderr, "kr_clientcore_bench: cannot prepare the install folder\n");
    return 1;
  }
  std::printf("%d SMS (keep-alive: %d), %d threads, %d rounds, msgserver in memory over HTTPS\n",
              messages, messages_given ? messages : kKeepAliveMessages, threads, rounds);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bool failed = false;
  // A server that closes every connection (each request then makes a new connection, resuming
  // the TLS session where the client keeps it), and one that keeps connections alive.
  for (bool keep_alive : modes) {
    const char* mode = keep_alive ? "keep-alive" : "closing";
    const int count = keep_alive && !messages_given ? kKeepAliveMessages : messages;
    const int round_count = std::min(rounds, count);
    // Each side gets a server of its own with empty data, so neither pays for the other's
    // messages.
    msgserver::testing::ServerProcess core_server;
    msgserver::testing::ServerProcess raw_server;
    if (!benchloop::StartServer(core_server, ws.root + "/core-server-" + mode, ws.root + "/tls",
                                keep_alive) ||
        !benchloop::StartServer(raw_server, ws.root + "/raw-server-" + mode, ws.root + "/tls",
                                keep_alive))
      return 1;
    setenv("KR_CA_FILE", core_server.ca_file().c_str(), 1);
    if (!benchloop::SeedCoreSettings("Software\\Korvanta\\KrBench\\2.0", install,
                                     core_server.port(), threads, 0)) {
      std::fprintf(stderr, "kr_clientcore_bench: cannot seed the registry\n");
      return 1;
    }
    const double load_before = LoadAverage();
    Side core, raw;
    {
      RawLoop raw_loop(threads, raw_server.url() + "/kr", raw_server.ca_file());
      benchloop::CoreSession session;
      if (!session.Start("KrBench")) return 1;
      for (int round = 0; round < round_count; ++round) {
        const int n = count / round_count + (round < count % round_count ? 1 : 0);
        const auto run_core = [&] {
          const double cpu_start = ProcessCpuSeconds();
          const double seconds = session.Send(n);
          core.Add(seconds, ProcessCpuSeconds() - cpu_start);
        };
        const auto run_raw = [&] {
          const double cpu_start = ProcessCpuSeconds();
          const double seconds = raw_loop.Run(n);
          raw.Add(seconds, ProcessCpuSeconds() - cpu_start);
        };
        if (round % 2 == 0) {
          run_core();
          run_raw();
        } else {
          run_raw();
          run_core();
        }
      }
    }
    const double load_after = LoadAverage();
    core_server.Stop();
    raw_server.Stop();

    if (core.failed || raw.failed) {
      std::fprintf(stderr, "kr_clientcore_bench: a %s run failed\n", mode);
      failed = true;
      continue;
    }
    const double core_rate = count / core.seconds;
    const double raw_rate = count / raw.seconds;
    std::printf("server %s connections, %d SMS in %d rounds (load %.1f before, %.1f after):\n",
                mode, count, round_count, load_before, load_after);
    std::printf("  client core: %8.1f SMS/s (%.2f s), %.1f us CPU per message\n", core_rate,
                core.seconds, core.cpu * 1e6 / count);
    std::printf("  raw libcurl: %8.1f SMS/s (%.2f s), %.1f us CPU per message\n", raw_rate,
                raw.seconds, raw.cpu * 1e6 / count);
    const double ratio = core_rate / raw_rate;
    if (keep_alive)
      std::printf("  ratio core/raw: %.2f (goal >= %.1f)%s\n", ratio, kKeepAliveGoal,
                  ratio >= kKeepAliveGoal ? "" : "  -- goal missed");
    else
      std::printf("  ratio core/raw: %.2f\n", ratio);
  }
  curl_global_cleanup();
  return failed ? 1 : 0;
}
