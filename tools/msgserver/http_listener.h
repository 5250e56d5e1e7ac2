// The server's HTTP/1.1 endpoint on 127.0.0.1, plain or TLS.
//
// The transport is our own small one rather than a library server because the faults it must
// stage (a status line without reason phrase, a connection closed before any answer, plain
// HTTP on a TLS port) are exactly what an HTTP library refuses to produce.
//
// One accept thread; one thread per connection, one request per connection ("Connection:
// close"), or, in keep-alive mode, as many as the client sends on it. Every received request except
// the control paths is recorded in memory and appended to DATA/requests.log. Control paths
// (loopback peers only):
//   POST /__control  body: script lines (see fault_plan.h)
//   GET  /__requests the recorded requests
//   GET  /__state    accounts and messages with their current statuses
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/msgserver/messaging_service.h"

namespace msgserver {

struct ListenerOptions {
  uint16_t port = 0;  // 0: any free port
  bool tls = false;
  std::string cert_file;
  std::string key_file;
  std::string log_file;      // where received requests are appended; empty: none
  int64_t max_requests = 0;  // stop after this many service requests; 0: no bound
  // HTTP/1.1 connections stay open for further requests (until the client closes them, asks
  // for "Connection: close", or is idle for the I/O time-out); otherwise every answer closes.
  bool keep_alive = false;
};

struct RecordedRequest {
  int64_t seq = 0;
  std::string method;
  std::string path;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Text form used by GET /__requests and requests.log:
// "request SEQ METHOD PATH VERSION headers N body-bytes B\n", N "Name: value\n" lines,
// the B body bytes, "\n".
std::string FormatRequests(const std::vector<RecordedRequest>& requests);
bool ParseRequests(const std::string& text, std::vector<RecordedRequest>* requests);

class HttpListener {
 public:
  HttpListener(MessagingService& service, ListenerOptions options);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds 127.0.0.1 and starts accepting. False with `error` when that fails.
  bool Start(std::string* error);
  uint16_t port() const { return port_; }
  // Stops accepting, ends open connections and joins every thread. Safe to call twice.
  void Stop();
  // Waits until the request bound is reached, or `stop_flag` becomes true (checked every
  // `poll_ms`), or the deadline passes (0: none).
  void WaitForEnd(const std::atomic<bool>& stop_flag, int64_t deadline_ms_from_now);

  std::vector<RecordedRequest> Requests() const;
  void ForgetRequests();
  // Connections accepted so far, and of those over TLS how many resumed an earlier session:
  // what a client's reuse of connections and sessions shows.
  int64_t ConnectionsAccepted() const { return accepted_; }
  int64_t SessionsResumed() const { return resumed_; }

 private:
  class Connection;
  void AcceptLoop();
  void Serve(int fd);
  void Record(RecordedRequest request);
  bool SleepUnlessStopping(int64_t ms);

  MessagingService& service_;
  ListenerOptions options_;
  SSL_CTX* ssl_ctx_ = nullptr;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread accept_thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> accepted_{0};
  std::atomic<int64_t> resumed_{0};

  std::mutex workers_lock_;  // guards workers_ and open_fds_
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> workers_;
  std::set<int> open_fds_;

  mutable std::mutex record_lock_;  // guards requests_, next_seq_, served_
  std::vector<RecordedRequest> requests_;
  int64_t next_seq_ = 1;
  int64_t served_ = 0;

  std::mutex end_lock_;
  std::condition_variable end_cv_;
  bool bound_reached_ = false;
};

}  // namespace msgserver
