// Test helpers: a libcurl client for the wire, request bodies as the client core writes them,
// and the msgserver program run as a child process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace msgserver::testing {

struct WireResponse {
  int curl_code = -1;       // CURLcode; 0 when an answer arrived
  long status = 0;          // HTTP status
  std::string status_line;  // the raw first line, without CR LF
  std::string body;
};

WireResponse Post(const std::string& url, const std::string& body, const std::string& ca_file = "");
WireResponse Get(const std::string& url, const std::string& ca_file = "");

// "reqheader: ..." line followed by `line` (which ends in CR LF itself).
std::string Body(const std::string& line);
// The auth field of an account line: a 32-digit machine digest followed by the AuthId.
std::string Auth(const std::string& auth_id);

// The lines of an answer body without their CR LF.
std::vector<std::string> Lines(const std::string& body);
// The data of the first line whose keyword is `keyword` ("rspsend00"), or "<none>".
std::string LineData(const std::string& body, const std::string& keyword);

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  // Starts msgserver with `args` and waits for its "listening" line; false when it exits
  // or prints something else first.
  bool Start(const std::vector<std::string>& args);
  // Sends SIGTERM and returns the exit status (-1 when it did not exit normally).
  int Stop();
  // Waits for the process to end by itself; returns its exit status.
  int Wait();
  const std::string& url() const { return url_; }
  const std::string& ca_file() const { return ca_file_; }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string url_;
  std::string ca_file_;
  int port_ = 0;
};

}  // namespace msgserver::testing
