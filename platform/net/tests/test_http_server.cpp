/*
 * Gives HTTP client tests a loopback server with canned answers, along with peers that misbehave
 * on purpose: one never accepts, one answers with bytes that are not HTTP, and one port has no
 * listener. TestHttpServer registers its handlers, binds, and then runs httplib's accept loop on a
 * thread of its own. A pre-routing handler sees each request first and either answers it, as a
 * proxy or because the request limit is passed, or leaves it to a route. Handlers run on other
 * threads than the test, so the request count is atomic, and one mutex guards the credentials and
 * the release flag.
 */
#include "platform/net/tests/test_http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace platform::testing {
namespace {

constexpr int kMaxRequests = 500;

// Reads back the port the kernel chose; 0 means the lookup failed.
int BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

int BindLoopback() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  // The port stays 0, which asks the kernel for a free one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  return fd;
}

}  // namespace

// Packs three bytes into 24 bits and emits them as four 6-bit letters; a tail of one or two bytes
// is padded with '='. "Man" gives "TWFu", "Ma" gives "TWE=" and "M" gives "TQ==".
std::string Base64(const std::string& text) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    // Without the unsigned casts, a byte above 0x7F could be sign-extended and spoil the bits of
    // its neighbours.
    unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                 (static_cast<unsigned char>(text[i + 1]) << 8) |
                 static_cast<unsigned char>(text[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i < text.size()) {
    unsigned v = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) v |= static_cast<unsigned char>(text[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < text.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

TestHttpServer::TestHttpServer() : server_(std::make_unique<httplib::Server>()) {
  Start();
}

TestHttpServer::TestHttpServer(const CertificateFiles& files)
    : server_(std::make_unique<httplib::SSLServer>(files.cert.c_str(), files.key.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("TLS server could not load its certificate");
  Start();
}

// Slow bodies are released first, since a handler still waiting in /slow could hold up the end of
// the server thread. The join must come before the members go, because destroying a joinable
// std::thread terminates the process.
TestHttpServer::~TestHttpServer() {
  ReleaseSlowBodies();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// The flag is never reset, so later /slow requests do not wait either.
void TestHttpServer::ReleaseSlowBodies() {
  std::lock_guard<std::mutex> guard(lock_);
  released_ = true;
  released_cv_.notify_all();
}

void TestHttpServer::SetProxyCredentials(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> guard(lock_);
  // Kept as the complete header value, so the handlers only compare strings: user "a" with
  // password "b" gives "Basic YTpi".
  proxy_authorization_ = "Basic " + Base64(user + ":" + password);
}

void TestHttpServer::SetServerCredentials(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> guard(lock_);
  server_authorization_ = "Basic " + Base64(user + ":" + password);
}

void TestHttpServer::Setup() {
  httplib::Server& s = *server_;
  s.set_read_timeout(5, 0);
  s.set_write_timeout(5, 0);
  s.set_keep_alive_timeout(5);
  s.set_keep_alive_max_count(50);
  s.set_payload_max_length(4 * 1024 * 1024);

  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The count is raised before the test, so the 501st request is the first to get 503. This puts
    // an end to a client that retries without limit.
    if (++handled_ > kMaxRequests) {
      res.status = 503;
      return httplib::Server::HandlerResponse::Handled;
    }
    // A target in absolute form marks a request meant for a proxy. Others are uncounted here, so a
    // path that matches no route does not show in handled().
    if (req.target.rfind("http://", 0) != 0) {
      --handled_;  // counted again by the route
      return httplib::Server::HandlerResponse::Unhandled;
    }
    std::string expected;
    {
      std::lock_guard<std::mutex> guard(lock_);
      expected = proxy_authorization_;
    }
    // A missing header reads as an empty string, which would equal credentials that were never
    // set; the empty test keeps such requests at 407.
    if (expected.empty() || req.get_header_value("Proxy-Authorization") != expected) {
      res.status = 407;
      res.set_header("Proxy-Authenticate", "Basic realm=\"test proxy\"");
      res.set_content("proxy credentials needed", "text/plain");
    } else {
      res.status = 200;
      res.set_content("proxied " + req.target, "text/plain");
    }
    return httplib::Server::HandlerResponse::Handled;
  });

  auto echo = [this](const httplib::Request& req, httplib::Response& res) {
    ++handled_;
    std::string out = req.method + " " + req.target + "\n";
    for (const auto& [name, value] : req.headers) out += name + ": " + value + "\n";
    out += "\n" + req.body;
    res.set_content(out, "text/plain");
  };
  s.Get("/echo", echo);
  s.Post("/echo", echo);
  s.Put("/echo", echo);

  auto status = [this](const httplib::Request& req, httplib::Response& res) {
    ++handled_;
    // The route's pattern admits exactly three digits, so stoi cannot throw.
    int code = std::stoi(req.matches[1]);
    res.status = code;
    if (code == 407) res.set_header("Proxy-Authenticate", "Basic realm=\"test\"");
    if (code == 401) res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
    res.set_content("status " + std::to_string(code), "text/plain");
  };
  s.Get(R"(/status/(\d{3}))", status);
  s.Post(R"(/status/(\d{3}))", status);

  // A length above 1024 makes the first header query in ReadAnswer too small and so exercises its
  // second one.
  s.Get(R"(/headers/(\d{1,6}))", [this](const httplib::Request& req, httplib::Response& res) {
    ++handled_;
    std::size_t n = std::stoul(req.matches[1]);
    res.set_header("X-Large", std::string(n, 'h'));
    res.set_content("large headers", "text/plain");
  });

  s.Get(R"(/chunked/(\d{1,4})/(\d{1,6}))", [this](const httplib::Request& req,
                                                  httplib::Response& res) {
    ++handled_;
    std::size_t count = std::stoul(req.matches[1]);
    std::size_t size = std::stoul(req.matches[2]);
    // The provider is called again until it reports done, and finds its place from the offset
    // alone. With count 3 and size 10, offsets 0, 10 and 20 send ten each of 'a', 'b' and 'c', and
    // offset 30 ends the body. Size 0 would never move the offset, so it ends at once.
    res.set_chunked_content_provider("application/octet-stream",
                                     [count, size](std::size_t offset, httplib::DataSink& sink) {
                                       // `offset` counts bytes already written.
                                       std::size_t chunk = size ? offset / size : count;
                                       if (chunk >= count) {
                                         sink.done();
                                         return true;
                                       }
                                       std::string data(size, static_cast<char>('a' + chunk % 26));
                                       return sink.write(data.data(), data.size());
                                     });
  });

  s.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
    ++handled_;
    res.set_redirect(req.get_param_value("to"), 302);
  });

  s.Get("/auth", [this](const httplib::Request& req, httplib::Response& res) {
    ++handled_;
    std::string expected;
    {
      std::lock_guard<std::mutex> guard(lock_);
      expected = server_authorization_;
    }
    if (expected.empty() || req.get_header_value("Authorization") != expected) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
      res.set_content("credentials needed", "text/plain");
      return;
    }
    res.set_content("welcome", "text/plain");
  });

  s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
    ++handled_;
    // The offset tells the steps apart: 0 sends 10 bytes, 10 waits and sends 11 more, and 21 ends
    // the body.
    res.set_chunked_content_provider(
        "text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
          if (offset == 0) return sink.write("first part", 10);
          if (offset == 10) {
            std::unique_lock<std::mutex> guard(lock_);
            // The predicate covers a release that came before the wait. After ten seconds the
            // second part is sent anyway.
            released_cv_.wait_for(guard, std::chrono::seconds(10), [this] { return released_; });
            return sink.write("second part", 11);
          }
          sink.done();
          return true;
        });
  });
}

void TestHttpServer::Start() {
  Setup();
  // Binding happens on the constructing thread, so port() is valid as soon as the constructor
  // returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server could not bind");
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    // Ends the wait below if listening stops before the server was ever seen running.
    listen_ended_ = true;
  });
  // stop() does nothing until the server runs; a test that ends before the thread got going
  // would leave it in accept for good.
  while (!server_->is_running() && !listen_ended_) std::this_thread::yield();
}

StalledPeer::StalledPeer() {
  socket_ = BindLoopback();
  if (listen(socket_, 16) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed by hand.
    close(socket_);
    throw std::runtime_error("listen");
  }
  port_ = BoundPort(socket_);
}

StalledPeer::~StalledPeer() {
  if (socket_ >= 0) close(socket_);
}

NotHttpPeer::NotHttpPeer(std::string answer) {
  socket_ = BindLoopback();
  if (listen(socket_, 16) != 0) {
    close(socket_);
    throw std::runtime_error("listen");
  }
  port_ = BoundPort(socket_);
  // The thread holds its own copies of the descriptor and the answer and touches no members. It
  // serves one connection at a time.
  thread_ = std::thread([fd = socket_, answer] {
    for (;;) {
      const int peer = accept(fd, nullptr, nullptr);
      if (peer < 0) return;  // the listening socket was shut down
      char request[4096];
      (void)!read(peer, request, sizeof request);
      (void)!write(peer, answer.data(), answer.size());
      close(peer);
    }
  });
}

NotHttpPeer::~NotHttpPeer() {
  // Shutdown wakes the blocked accept, which then fails and ends the thread. The descriptor is
  // closed only after the join, so its number cannot be reused while the thread still accepts on
  // it.
  shutdown(socket_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  close(socket_);
}

// The socket is bound but never listens, so connections are refused as long as nobody else takes
// the port.
int ClosedPort() {
  int fd = BindLoopback();
  int port = BoundPort(fd);
  close(fd);
  return port;
}

}  // namespace platform::testing
