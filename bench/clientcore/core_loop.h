// What the SMS throughput benchmarks share: msgserver started in memory over HTTPS with the
// benchmark's account, the install folder and settings the client core reads, and the loop that
// sends SMS through the client core's exports in this process.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "tools/msgserver/tests/wire_client.h"

namespace benchloop {

constexpr const char* kAccount = "BENCH1";
constexpr const char* kAuthId = "bench-auth";
constexpr const char* kSender = "+4790000002";
constexpr const char* kRecipient = "+4790000001";
constexpr const char* kText = "Benchmark message";
// What the account may spend; the server's count of sent SMS is this less its balance.
constexpr long long kBalance = 100000000;
// Gives up on a stalled run rather than hanging; not a measure of anything.
constexpr DWORD kGiveUpMs = 600000;

// A temporary folder removed with everything in it when the object goes.
struct Workspace {
  std::string root;
  // Makes the folder from a mkdtemp name pattern in $TMPDIR (else /tmp); false on failure.
  bool Make(const std::string& pattern);
  ~Workspace();
};

bool SetString(const std::string& key, const char* name, const std::string& value);
bool SetDword(const std::string& key, const char* name, DWORD value);

// Copies the country-code library and its data files into `install`; false on failure.
bool PrepareInstall(const std::string& install);

// msgserver in memory on a fresh data folder holding the benchmark's account; the TLS folder
// may be shared, so every run trusts the same authority. With `keep_alive` the server keeps each
// client connection open for the next request; without it every answer closes its connection.
bool StartServer(msgserver::testing::ServerProcess& server, const std::string& data,
                 const std::string& tls, bool keep_alive = false);

// The settings the client core reads under `root` ("Software\\Korvanta\\<key>\\2.0"): the
// install folder, msgserver's address, `threads` dispatch and status threads, the account's
// credentials and the log level.
bool SeedCoreSettings(const std::string& root, const std::string& install, int port, int threads,
                      DWORD log_level);

// The client core started in this process under the application key `key` (KrInitialize), for
// one or more timed runs of sends; stopped (KrStartShutdown, KrShutdown) when the object goes.
class CoreSession {
 public:
  CoreSession() = default;
  CoreSession(const CoreSession&) = delete;
  CoreSession& operator=(const CoreSession&) = delete;
  ~CoreSession();

  bool Start(const char* key);
  // Sends `count` SMS through the exports; answers the seconds from the first queued message to
  // the last send result collected (message 1547), or a negative value on failure.
  double Send(int count);

 private:
  HWND window_ = nullptr;
  bool started_ = false;
};

// One session sending `count` SMS: the seconds of CoreSession::Send, or negative on failure.
double RunCoreLoop(const char* key, int count);

// The account's number of sent SMS as the server counts them (its balance spent), or -1.
long long ServerSentCount(const msgserver::testing::ServerProcess& server);

}  // namespace benchloop
