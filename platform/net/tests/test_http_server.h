// A loopback HTTP or HTTPS peer for client tests, on 127.0.0.1 and a free port.
//
// Routes:
//   /echo                 GET or POST: "<method> <path>\n", the request headers as "name: value\n",
//                         "\n", then the request body
//   /status/<n>           answers status n (407 with Proxy-Authenticate, 401 with WWW-Authenticate)
//   /headers/<n>          200 with a header "X-Large" of n letters
//   /chunked/<count>/<size>  200, chunked, <count> chunks of <size> bytes ('a' + chunk % 26)
//   /redirect?to=<url>    302 to <url>
//   /auth                 200 "welcome" with the credentials of SetServerCredentials, else 401
//   /slow                 200, chunked: "first part", then waits for ReleaseSlowBodies (or the
//                         server's end) before "second part"
// Requests in absolute form ("GET http://host/path") are answered as a proxy: 407 until they carry
// the proxy credentials set with SetProxyCredentials, then 200 "proxied <url>".
// Each server answers at most 500 requests, and every socket has 5-second time-outs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/tests/test_certificates.h"

namespace httplib {
class Server;
}

namespace platform::testing {

class TestHttpServer {
 public:
  // Plain HTTP.
  TestHttpServer();
  // HTTPS with the given certificate.
  explicit TestHttpServer(const CertificateFiles& files);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  // Requests that reached a route (the proxy answers included).
  int handled() const { return handled_; }
  void ReleaseSlowBodies();
  void SetProxyCredentials(const std::string& user, const std::string& password);
  void SetServerCredentials(const std::string& user, const std::string& password);

 private:
  void Setup();
  void Start();

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> listen_ended_{false};
  int port_ = 0;
  std::atomic<int> handled_{0};
  std::mutex lock_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::string proxy_authorization_;  // expected "Basic ..." values
  std::string server_authorization_;
};

// A listening socket that never accepts: connections complete in the kernel and then hang.
class StalledPeer {
 public:
  StalledPeer();
  ~StalledPeer();
  StalledPeer(const StalledPeer&) = delete;
  StalledPeer& operator=(const StalledPeer&) = delete;
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// A peer that answers every connection with fixed bytes that are not HTTP, then closes it.
class NotHttpPeer {
 public:
  explicit NotHttpPeer(std::string answer = "SSH-2.0-not-http\r\n");
  ~NotHttpPeer();
  NotHttpPeer(const NotHttpPeer&) = delete;
  NotHttpPeer& operator=(const NotHttpPeer&) = delete;
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A loopback port nobody listens on (bound for a moment, then released).
int ClosedPort();

std::string Base64(const std::string& text);

}  // namespace platform::testing
