// SMS throughput of the client core, measured end to end: 2,000 messages queued through
// KrSendMessage, sent by the dispatch threads to msgserver over HTTPS, and collected through
// message 1547 and KrGetStatusSendMessageInfo. Beside it, a raw libcurl loop posts the same
// request bodies with the same number of threads (one reused handle each). It prints both
// throughputs and their ratio; build it with the release preset. Each run has a fresh msgserver;
// the server rewrites its data files on every request, which bounds both runs alike.
//
//   kr_clientcore_bench [--messages N] [--threads N]
#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clientcore/KrClientCoreApi.h"
#include "clientcore/caller/KrReplyBuffers.h"
#include "platform/base/guid.h"
#include "platform/registry/registry.h"
#include "platform/sync/time_counters.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "tools/msgserver/tests/wire_client.h"

namespace {

using namespace clientcore;

constexpr const char* kKey = "KrBench";
constexpr const char* kRoot = "Software\\Korvanta\\KrBench\\2.0";
constexpr const char* kAccount = "BENCH1";
constexpr const char* kAuthId = "bench-auth";
constexpr const char* kRecipient = "+4790000001";
constexpr const char* kText = "Benchmark message";
// Gives up on a stalled run rather than hanging; not a measure of anything.
constexpr DWORD kGiveUpMs = 600000;

using Clock = std::chrono::steady_clock;

bool SetValue(const std::string& key, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY k = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok =
      RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

bool SetString(const std::string& key, const char* name, const std::string& value) {
  return SetValue(key, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

bool SetDword(const std::string& key, const char* name, DWORD value) {
  return SetValue(key, name, REG_DWORD, &value, sizeof value);
}

// The core's side: counts the send results as message 1547 announces them.
struct CoreRun {
  int expected = 0;
  int collected = 0;
  int failed = 0;
};
CoreRun g_run;

void CollectSendResult(const char* guid) {
  caller::SendInfoReply reply(guid);
  const int result = reply.Fetch();
  ++g_run.collected;
  if (result != 1 || reply.record.IsError != 0) {
    ++g_run.failed;
    if (g_run.failed <= 3)
      std::fprintf(stderr, "send failed: %d %s %s\n", result, reply.record.ErrorLabel,
                   reply.record.ErrorMessage);
  }
}

void CollectError(const char* guid) {
  caller::ErrorReply reply(guid);
  reply.Fetch();
  ++g_run.collected;
  ++g_run.failed;
  if (g_run.failed <= 3)
    std::fprintf(stderr, "error reply: %s %s\n", reply.record.ErrorLabel,
                 reply.record.ErrorMessage);
}

LRESULT BenchWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != 1547) return DefWindowProcA(hwnd, msg, wparam, lparam);
  const char* guid = reinterpret_cast<const char*>(lparam);
  if (wparam == KrStatusSendMessageInfoId && guid != nullptr)
    CollectSendResult(guid);
  else if (wparam == KrStatusErrorId && guid != nullptr)
    CollectError(guid);
  return 0;
}

// Sends `count` SMS through the exports; answers the seconds from the first queued message to
// the last result collected, or a negative value on failure.
double RunThroughCore(int count, HWND window) {
  g_run = CoreRun{};
  g_run.expected = count;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    char guid[40] = {0};
    KRSEND_MESSAGE m{};
    m.RecordSize = sizeof m;
    m.AccountID = kAccount;
    m.ApplicationID = "bench";
    m.Language = "en";
    m.IPAddress = "127.0.0.1";
    m.MessageText = kText;
    m.Recipients = kRecipient;
    m.TruncateMode = "split";
    m.GuidBuffer = guid;
    m.GuidBufferSize = sizeof guid;
    if (KrSendMessage(&m) != 1) {
      std::fprintf(stderr, "KrSendMessage failed at message %d\n", i);
      return -1;
    }
  }
  const DWORD began = GetTickCount();
  while (g_run.collected < count) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (g_run.collected >= count) break;
    if (GetTickCount() - began > kGiveUpMs) {
      std::fprintf(stderr, "gave up: %d of %d results\n", g_run.collected, count);
      return -1;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return g_run.failed == 0 ? seconds : -1;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The same request bodies the core writes, posted straight with libcurl: `threads` workers share
// the messages, each with one handle (its connection kept alive). Answers seconds or -1.
double RunRawLoop(int count, int threads, const std::string& url, const std::string& ca_file) {
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  const std::string auth = msgserver::testing::Auth(kAuthId);
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      CURL* curl = curl_easy_init();
      curl_slist* headers = curl_slist_append(nullptr, "Cookie: JSESSIONID=QwErTyUiOpAsDfGh");
      std::string answer;
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
      curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
      curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
      for (int i = next++; i < count; i = next++) {
        GUID id{};
        CoCreateGuid(&id);
        const std::string body = msgserver::testing::Body(
            "reqsend00: " + platform::GuidToText(id, false) + "," + kAccount + "," + auth +
            ",,,split,,,,,," + kText + "," + kRecipient + "\r\n");
        answer.clear();
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        long status = 0;
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK || status != 200 ||
            msgserver::testing::LineData(answer, "rspsend00") == "<none>" ||
            answer.find("ERROR") != std::string::npos) {
          if (failures++ < 3)
            std::fprintf(stderr, "raw post failed: %d %ld %s\n", code, status, answer.c_str());
        }
      }
      curl_slist_free_all(headers);
      curl_easy_cleanup(curl);
    });
  }
  for (auto& w : workers) w.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return failures == 0 ? seconds : -1;
}

// msgserver on a fresh data folder holding the benchmark's account; the TLS folder is shared,
// so both runs trust the same authority.
bool StartServer(msgserver::testing::ServerProcess& server, const std::string& data,
                 const std::string& tls) {
  std::filesystem::create_directories(data);
  FILE* f = std::fopen((data + "/accounts.txt").c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f,
               "[account %s]\nauthid = %s\nmsisdn = +4790000002\nusername = Bench\n"
               "balance = 100000000\nreply_type = sms\ncapabilities = sms\n",
               kAccount, kAuthId);
  std::fclose(f);
  if (!server.Start({"--port", "0", "--data", data, "--tls-selfsign", tls})) {
    std::fprintf(stderr, "kr_clientcore_bench: msgserver did not start\n");
    return false;
  }
  return true;
}

struct Workspace {
  std::string root;
  ~Workspace() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int messages = 2000;
  int threads = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--messages") == 0)
      messages = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--threads") == 0)
      threads = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: kr_clientcore_bench [--messages N] [--threads N]\n");
      return 2;
    }
  }
  if (messages < 1 || threads < 1 || threads > 64) {
    std::fprintf(stderr, "kr_clientcore_bench: --messages must be >= 1, --threads 1..64\n");
    return 2;
  }

  Workspace ws;
  char pattern[] = "/tmp/kr-clientcore-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  ws.root = pattern;
  setenv("KR_ROOT", (ws.root + "/root").c_str(), 1);
  const std::string install = ws.root + "/install";
  std::filesystem::create_directories(install);
  std::filesystem::create_directories(ws.root + "/root");
  std::filesystem::copy_file(KR_COUNTRYCODES_LIBRARY, install + "/KrCountryCodes.so");
  for (const char* file : {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang"})
    std::filesystem::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + file, install + "/" + file);
  // Each run gets a server of its own with empty data, so neither pays for the other's messages.
  msgserver::testing::ServerProcess core_server;
  if (!StartServer(core_server, ws.root + "/core-server", ws.root + "/tls")) return 1;
  setenv("KR_CA_FILE", core_server.ca_file().c_str(), 1);
  const std::string root = kRoot;
  bool seeded =
      SetString(root, "InstallRoot", install) &&
      SetString(root + "\\Core", "RemoteHost", "127.0.0.1:" + std::to_string(core_server.port())) &&
      SetString(root + "\\Core", "DocRoot", "/") && SetString(root + "\\Core", "DocName", "kr") &&
      SetDword(root + "\\Core", "UrlSecurity", 1) &&
      SetDword(root + "\\Core", "DPSize", static_cast<DWORD>(threads)) &&
      SetDword(root + "\\Core", "SPSize", static_cast<DWORD>(threads)) &&
      SetString(root + "\\Accounts", "SPID", "SP1") &&
      SetString(root + "\\Accounts\\" + kAccount, "AuthId", kAuthId);
  if (!seeded) {
    std::fprintf(stderr, "kr_clientcore_bench: cannot seed the registry\n");
    return 1;
  }

  WNDCLASSA wc{};
  wc.lpfnWndProc = BenchWindowProc;
  wc.lpszClassName = "KrClientCoreBench";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "KrClientCoreBench", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
  if (window == nullptr || KrInitialize(kKey, window, nullptr) != 1) {
    std::fprintf(stderr, "kr_clientcore_bench: the core did not start\n");
    return 1;
  }
  std::printf("%d SMS, %d threads, msgserver over HTTPS on 127.0.0.1:%d\n", messages, threads,
              core_server.port());
  const double core_seconds = RunThroughCore(messages, window);
  KrStartShutdown();
  KrShutdown();
  DestroyWindow(window);

  core_server.Stop();

  msgserver::testing::ServerProcess raw_server;
  if (!StartServer(raw_server, ws.root + "/raw-server", ws.root + "/tls")) return 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const double raw_seconds =
      RunRawLoop(messages, threads, raw_server.url() + "/kr", raw_server.ca_file());
  curl_global_cleanup();
  raw_server.Stop();

  if (core_seconds <= 0 || raw_seconds <= 0) {
    std::fprintf(stderr, "kr_clientcore_bench: a run failed\n");
    return 1;
  }
  const double core_rate = messages / core_seconds;
  const double raw_rate = messages / raw_seconds;
  std::printf("client core: %8.1f SMS/s (%.2f s)\n", core_rate, core_seconds);
  std::printf("raw libcurl: %8.1f SMS/s (%.2f s)\n", raw_rate, raw_seconds);
  std::printf("ratio core/raw: %.2f\n", core_rate / raw_rate);
  return 0;
}
