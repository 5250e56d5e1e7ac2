/*
 * Sets up the server, install folder and settings for the SMS benchmarks and times batches sent
 * through the client core. A batch is queued with KrSendMessage, then the same thread pumps its
 * messages; message 1547 reaches BenchWindowProc, which fetches each result and counts it in
 * g_run, the state that sender and window procedure share. The settings and install folder have to
 * be ready before CoreSession::Start, and Send must run on the thread that called Start, since
 * that thread owns the window.
 */
#include "bench/clientcore/core_loop.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "clientcore/KrClientCoreApi.h"
#include "clientcore/caller/KrReplyBuffers.h"
#include "platform/registry/registry.h"
#include "platform/sync/time_counters.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "tools/msgserver/wire_text.h"

namespace benchloop {
namespace {

using namespace clientcore;
using Clock = std::chrono::steady_clock;

// The send results counted as message 1547 announces them.
struct CoreRun {
  // Counts failures too, so the wait for a batch also ends when some sends fail.
  int collected = 0;
  int failed = 0;
};
// Needs no lock, because the window procedure runs inside the pumping thread's own calls. Being a
// single global, it allows one batch at a time.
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

// An error reply stands for a result that will not come otherwise, so it counts as collected as
// well as failed.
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
  // For message 1547, wparam tells the kind of status and lparam points to the GUID text used to
  // fetch it. Other kinds are ignored.
  if (msg != 1547) return DefWindowProcA(hwnd, msg, wparam, lparam);
  const char* guid = reinterpret_cast<const char*>(lparam);
  if (wparam == KrStatusSendMessageInfoId && guid != nullptr)
    CollectSendResult(guid);
  else if (wparam == KrStatusErrorId && guid != nullptr)
    CollectError(guid);
  return 0;
}

double SendAndCollect(int count) {
  // Without this reset a second batch in the same session would start with the first one's count
  // and stop waiting too early.
  g_run = CoreRun{};
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    // Lives for one turn of the loop only: results are matched to the batch by their number, not
    // by GUID.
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
  // The give-up time covers the collecting only, while the measured time also includes the
  // queueing.
  const DWORD began = GetTickCount();
  while (g_run.collected < count) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // Checked again after the queue is drained, so the last result does not cost a further wait of
    // up to 100 ms in the measured time.
    if (g_run.collected >= count) break;
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFF00 to 0x100 it gives
    // 512 ms.
    if (GetTickCount() - began > kGiveUpMs) {
      std::fprintf(stderr, "gave up: %d of %d results\n", g_run.collected, count);
      return -1;
    }
    // Wakes on new messages, and at the latest after 100 ms so that a stalled run still reaches
    // the give-up check.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return g_run.failed == 0 ? seconds : -1;
}

// Creates the key if it does not exist, otherwise opens it, and closes the handle whether or not
// the write succeeds.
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

}  // namespace

bool Workspace::Make(const std::string& pattern) {
  const char* tmp = getenv("TMPDIR");
  const std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + pattern;
  // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> text(path.begin(), path.end());
  text.push_back('\0');
  if (mkdtemp(text.data()) == nullptr) return false;
  root = text.data();
  return true;
}

Workspace::~Workspace() {
  std::error_code ignored;
  // An empty root means Make did not succeed, and then there is nothing to remove.
  if (!root.empty()) std::filesystem::remove_all(root, ignored);
}

bool SetString(const std::string& key, const char* name, const std::string& value) {
  // The size of a REG_SZ value includes the terminating null: "SP1" is written as 4 bytes.
  return SetValue(key, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

bool SetDword(const std::string& key, const char* name, DWORD value) {
  return SetValue(key, name, REG_DWORD, &value, sizeof value);
}

bool PrepareInstall(const std::string& install) {
  std::error_code error;
  std::filesystem::create_directories(install, error);
  // A folder that could not be created shows up here as a failed copy. An existing target is an
  // error too, since copy_file does not overwrite by default.
  std::filesystem::copy_file(KR_COUNTRYCODES_LIBRARY, install + "/KrCountryCodes.so", error);
  if (error) return false;
  for (const char* file : {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang"}) {
    std::filesystem::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + file, install + "/" + file,
                               error);
    if (error) return false;
  }
  return true;
}

bool StartServer(msgserver::testing::ServerProcess& server, const std::string& data,
                 const std::string& tls, bool keep_alive) {
  std::filesystem::create_directories(data);
  FILE* f = std::fopen((data + "/accounts.txt").c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f,
               "[account %s]\nauthid = %s\nmsisdn = %s\noriginators = %s\nusername = Bench\n"
               "balance = %lld\nreply_type = sms\ncapabilities = sms\n",
               kAccount, kAuthId, kSender, kSender, kBalance);
  // Closed before the server starts, so the account is in the file when the server reads its data
  // folder.
  std::fclose(f);
  // Port 0 lets the system pick a free port; the caller takes the real one from the server object
  // and passes it to SeedCoreSettings.
  std::vector<std::string> args = {"--port",         "0", "--data",  data,
                                   "--tls-selfsign", tls, "--memory"};
  if (keep_alive) args.push_back("--keep-alive");
  if (!server.Start(args)) {
    std::fprintf(stderr, "msgserver did not start\n");
    return false;
  }
  return true;
}

bool SeedCoreSettings(const std::string& root, const std::string& install, int port, int threads,
                      DWORD log_level) {
  // Stops at the first write that fails, leaving the earlier values in place.
  return SetString(root, "InstallRoot", install) &&
         SetString(root + "\\Core", "RemoteHost", "127.0.0.1:" + std::to_string(port)) &&
         SetString(root + "\\Core", "DocRoot", "/") &&
         SetString(root + "\\Core", "DocName", "kr") &&
         SetDword(root + "\\Core", "UrlSecurity", 1) &&
         SetDword(root + "\\Core", "DPSize", static_cast<DWORD>(threads)) &&
         SetDword(root + "\\Core", "SPSize", static_cast<DWORD>(threads)) &&
         SetString(root + "\\Accounts", "SPID", "SP1") &&
         SetString(root + "\\Accounts\\" + kAccount, "AuthId", kAuthId) &&
         SetDword(root + "\\Debug", "LogLevel", log_level);
}

bool CoreSession::Start(const char* key) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = BenchWindowProc;
  wc.lpszClassName = "KrClientCoreBench";
  RegisterClassA(&wc);
  window_ = CreateWindowExA(0, "KrClientCoreBench", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                            nullptr);
  // The window comes first because the core is given its handle to announce results to.
  started_ = window_ != nullptr && KrInitialize(key, window_, nullptr) == 1;
  if (!started_) std::fprintf(stderr, "the client core did not start\n");
  return started_;
}

double CoreSession::Send(int count) {
  return started_ ? SendAndCollect(count) : -1;
}

// The core is shut down before its window goes, so it has a valid target until the end. The window
// may exist even when the core did not start.
CoreSession::~CoreSession() {
  if (started_) {
    KrStartShutdown();
    KrShutdown();
  }
  if (window_ != nullptr) DestroyWindow(window_);
}

double RunCoreLoop(const char* key, int count) {
  CoreSession core;
  // The seconds are worked out before the session is destroyed, so shutdown is not part of them.
  return core.Start(key) ? core.Send(count) : -1;
}

long long ServerSentCount(const msgserver::testing::ServerProcess& server) {
  const msgserver::testing::WireResponse r = msgserver::testing::Post(
      server.url() + "/kr",
      msgserver::testing::Body(std::string("reqstatus00: ") + kAccount + "," +
                               msgserver::testing::Auth(kAuthId) + "\r\n"),
      server.ca_file());
  const std::vector<std::string> f =
      msgserver::SplitAll(msgserver::testing::LineData(r.body, "rspaccstatus00"), ",");
  int64_t balance = 0;
  // The balance is the ninth field of the status line. A balance of 99998000 left from 100000000
  // answers 2000.
  if (r.status != 200 || f.size() < 9 || !msgserver::ParseInt64(f[8], &balance)) return -1;
  return kBalance - balance;
}

}  // namespace benchloop
