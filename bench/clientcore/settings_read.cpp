// What one settings read costs the client core: the key opened in the user's hive, the value
// read (its size, then its data) and the key closed, as KrRegistry does for every read. Runs
// on 1 and on N threads sharing the hive, and once with another thread writing a value of the
// same hive now and then, so the cost of noticing changes shows. Build it with the release
// preset.
//
//   kr_settings_read_bench [--reads N] [--threads N]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/clientcore/core_loop.h"
#include "platform/registry/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "Software\\Korvanta\\Bench\\2.0\\Accounts";

bool ReadOnce() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char data[64];
  DWORD size = 0, type = 0;
  bool ok = RegQueryValueExA(key, "SPID", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            size <= sizeof data;
  ok = ok && RegQueryValueExA(key, "SPID", nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) ==
                 ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Microseconds per read with `threads` readers sharing `reads`; negative on a failed read.
double Run(int reads, int threads, bool with_writer) {
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> done{false};
  std::thread writer;
  if (with_writer) {
    writer = std::thread([&] {
      HKEY key = nullptr;
      if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta\\Bench\\2.0\\Other", 0, nullptr, 0,
                          KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        failed = true;
        return;
      }
      for (DWORD n = 0; !done; ++n) {
        RegSetValueExA(key, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      RegCloseKey(key);
    });
  }
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      while (next++ < reads)
        if (!ReadOnce()) failed = true;
    });
  for (auto& w : workers) w.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  if (writer.joinable()) writer.join();
  return failed ? -1 : seconds * 1e6 / reads;
}

}  // namespace

int main(int argc, char** argv) {
  int reads = 200000;
  int threads = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--reads") == 0)
      reads = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--threads") == 0)
      threads = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: kr_settings_read_bench [--reads N] [--threads N]\n");
      return 2;
    }
  }
  if (reads < 1 || threads < 1 || threads > 64) {
    std::fprintf(stderr, "kr_settings_read_bench: --reads must be >= 1, --threads 1..64\n");
    return 2;
  }
  benchloop::Workspace ws;
  if (!ws.Make("kr-settings-read-bench-XXXXXX")) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("KR_ROOT", (ws.root + "/root").c_str(), 1);
  std::filesystem::create_directories(ws.root + "/root");
  if (!benchloop::SetString(kKey, "SPID", "bench-spid")) {
    std::fprintf(stderr, "kr_settings_read_bench: cannot write the setting\n");
    return 1;
  }
  ReadOnce();  // opens the hive
  std::printf("%d settings reads (open, size, data, close) of the user's hive\n", reads);
  struct Case {
    const char* label;
    int threads;
    bool writer;
  } cases[] = {{"1 thread", 1, false},
               {"threads", threads, false},
               {"threads, a writer every 1 ms", threads, true}};
  for (const Case& c : cases) {
    const double us = Run(reads, c.threads, c.writer);
    if (us < 0) {
      std::fprintf(stderr, "kr_settings_read_bench: a read failed\n");
      return 1;
    }
    std::printf("  %-32s (%d): %7.2f us per read, %9.0f reads/s\n", c.label, c.threads, us,
                1e6 / us);
  }
  return 0;
}
