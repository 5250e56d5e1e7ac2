/*
 * Serves HTTP/1.x on the loopback address, with or without TLS, and passes each POST body to the
 * messaging service. One thread accepts connections and starts a worker thread for each; a worker
 * reads requests in a loop until the connection is to be closed. Requests are recorded before they
 * are answered, except those for the control paths, which start with "/__". Separate locks guard
 * the workers and their sockets, the recorded requests, and the end condition. Start must succeed
 * before requests can arrive, and Stop wakes and joins every thread before the sockets and the
 * pipe are closed.
 */
#include "tools/msgserver/http_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/msgserver/wire_text.h"

namespace msgserver {
namespace {

// Tested before each read, so the buffer can exceed it by at most one read of 16384 bytes.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 32 * 1024 * 1024;
// Applies to each single receive or send and not to a whole request. It also ends a kept-open
// connection on which the client stays silent.
constexpr int kIoTimeoutSeconds = 10;

std::string Lower(std::string s) {
  // The cast is needed because tolower is undefined for negative values other than EOF, and a
  // plain char may be negative.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 407:
      return "Proxy Authentication Required";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    // A scripted http fault may use any code from 100 to 999, so codes without a text of their own
    // need a filler.
    default:
      return "Status";
  }
}

// Logging is best effort: if the file cannot be opened or written, the text is dropped and serving
// goes on. The file is created readable by its owner only, and O_NOFOLLOW refuses a symbolic link
// as the last part of the path.
void AppendToFile(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

// One accepted socket, optionally wrapped in TLS.
class HttpListener::Connection {
 public:
  // Takes over the SSL object but not the descriptor. The worker's lambda in AcceptLoop closes the
  // descriptor after Serve has returned and this object is gone, so the TLS goodbye still has an
  // open socket.
  Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Connection() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  // Bytes read, 0 at the end, -1 on error.
  ssize_t Read(char* buf, size_t n) {
    if (ssl_) {
      int r = SSL_read(ssl_, buf, static_cast<int>(n));
      // Only a proper TLS close from the peer counts as the end of the data; a timeout or a broken
      // connection gives -1.
      return r > 0 ? r : (SSL_get_error(ssl_, r) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
    }
    while (true) {
      ssize_t r = ::recv(fd_, buf, n, 0);
      if (r < 0 && errno == EINTR) continue;
      return r;
    }
  }
  // One send may take only part of the data, so the loop goes on from where it stopped.
  // MSG_NOSIGNAL makes a closed peer an error return; otherwise SIGPIPE would end the process.
  bool WriteAll(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n;
      if (ssl_) {
        int r = SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done));
        n = r > 0 ? r : -1;
      } else {
        n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

// A record is a line of counts, the header lines, the body and one newline, for example "request 3
// POST /x HTTP/1.1 headers 1 body-bytes 5". Because the body length is stated, a body may contain
// newlines and ParseRequests can still find its end.
std::string FormatRequests(const std::vector<RecordedRequest>& requests) {
  std::string out;
  for (const RecordedRequest& r : requests) {
    out += "request " + std::to_string(r.seq) + " " + r.method + " " + r.path + " " + r.version +
           " headers " + std::to_string(r.headers.size()) + " body-bytes " +
           std::to_string(r.body.size()) + "\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\n";
    out += r.body + "\n";
  }
  return out;
}

// Reads what FormatRequests writes. Records parsed before a malformed one are already in the
// output when false is returned.
bool ParseRequests(const std::string& text, std::vector<RecordedRequest>* requests) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) return false;
    std::vector<std::string> w = SplitAll(text.substr(pos, eol - pos), " ");
    RecordedRequest r;
    int64_t headers = 0, bytes = 0;
    if (w.size() != 9 || w[0] != "request" || w[5] != "headers" || w[7] != "body-bytes" ||
        !ParseInt64(w[1], &r.seq) || !ParseInt64(w[6], &headers) || !ParseInt64(w[8], &bytes))
      return false;
    r.method = w[2];
    r.path = w[3];
    r.version = w[4];
    pos = eol + 1;
    for (int64_t i = 0; i < headers; ++i) {
      eol = text.find('\n', pos);
      if (eol == std::string::npos) return false;
      std::string line = text.substr(pos, eol - pos);
      // Serve cuts header names at the first colon, so a recorded name holds none and the first ":
      // " is the right place to split.
      size_t colon = line.find(": ");
      if (colon == std::string::npos) return false;
      r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
      pos = eol + 1;
    }
    if (pos + static_cast<size_t>(bytes) + 1 > text.size()) return false;
    r.body = text.substr(pos, static_cast<size_t>(bytes));
    // The extra 1 steps over the newline that FormatRequests puts after the body.
    pos += static_cast<size_t>(bytes) + 1;
    requests->push_back(std::move(r));
  }
  return true;
}

HttpListener::HttpListener(MessagingService& service, ListenerOptions options)
    : service_(service), options_(std::move(options)) {
  // The hook captures this, so the destructor has to take it out of the service, which outlives
  // the listener.
  service_.SetForgetRequestsHook([this] { ForgetRequests(); });
}

HttpListener::~HttpListener() {
  // Must come first: the workers use the service and the TLS context, and Stop returns only after
  // joining them.
  Stop();
  service_.SetForgetRequestsHook(nullptr);
  if (ssl_ctx_) SSL_CTX_free(ssl_ctx_);
}

// On failure, whatever was already opened stays in the members; Stop closes the descriptors and
// the destructor frees the TLS context.
bool HttpListener::Start(std::string* error) {
  if (options_.tls) {
    ssl_ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ssl_ctx_ || SSL_CTX_set_min_proto_version(ssl_ctx_, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate_chain_file(ssl_ctx_, options_.cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ssl_ctx_, options_.key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ssl_ctx_) != 1) {
      *error =
          "cannot load the certificate " + options_.cert_file + " and key " + options_.key_file;
      return false;
    }
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // Lets a restarted server bind the same port while old connections are still in TIME_WAIT.
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(options_.port);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    *error =
        "cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // With port 0 the system picks a free port, so the real number has to be read back from the
  // socket.
  port_ = ntohs(addr.sin_port);
  // The pipe must exist before the accept thread starts, because that thread polls it next to the
  // listening socket.
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// The order matters: first no new connections, then wake the workers, then join them, and only
// then close the shared descriptors. The exchange turns a second call into a no-op.
void HttpListener::Stop() {
  if (stopping_.exchange(true)) return;
  // The accept thread polls without a timeout, so the flag alone would not wake it.
  if (wake_pipe_[1] >= 0) {
    char c = 1;
    (void)!::write(wake_pipe_[1], &c, 1);
  }
  // Once this thread has ended, nobody adds workers or sockets, so the steps below see the full
  // lists.
  if (accept_thread_.joinable()) accept_thread_.join();
  {
    std::lock_guard<std::mutex> hold(workers_lock_);
    // Makes a worker blocked in a receive return at once instead of after its timeout. Closing is
    // left to the worker.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  {
    // Taking the lock ensures that a worker which has just seen stopping_ as false is already
    // waiting, so it cannot miss the notification.
    std::lock_guard<std::mutex> hold(end_lock_);
    end_cv_.notify_all();
  }
  // The list is moved out so that the joins run without workers_lock_. A worker needs that lock to
  // remove its socket as it ends, and joining while holding it would deadlock.
  std::list<Worker> workers;
  {
    std::lock_guard<std::mutex> hold(workers_lock_);
    workers.swap(workers_);
  }
  for (Worker& w : workers) w.thread.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
  for (int& fd : wake_pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// Returns when the request limit is reached, the caller's flag is set, Stop has begun or the time
// is up; a deadline of 0 or less means no time limit. It only waits and does not stop the
// listener.
void HttpListener::WaitForEnd(const std::atomic<bool>& stop_flag, int64_t deadline_ms_from_now) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms_from_now);
  std::unique_lock<std::mutex> hold(end_lock_);
  while (!bound_reached_ && !stop_flag && !stopping_) {
    if (deadline_ms_from_now > 0 && std::chrono::steady_clock::now() >= deadline) return;
    // Signals cannot notify a condition variable, so the flag is looked at now and then.
    end_cv_.wait_for(hold, std::chrono::milliseconds(50));
  }
}

void HttpListener::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents || stopping_) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    // Held to the end of this pass, so a very short connection cannot remove its socket before the
    // socket and its worker are both listed.
    std::lock_guard<std::mutex> hold(workers_lock_);
    // Join the threads whose connections have ended.
    for (auto it = workers_.begin(); it != workers_.end();) {
      // done is set as the thread's last step, so this join hardly waits. Finished threads are
      // collected only when another connection arrives, or in Stop.
      if (*it->done) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    open_fds_.insert(fd);
    // Shared between the thread and its list entry, so it stays valid whichever of the two goes
    // first.
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, fd, done] {
                          Serve(fd);
                          {
                            // Removed before the close, because the system may give the same
                            // number to the next connection at once. In the other order this erase
                            // could remove the newcomer's entry, or Stop could shut down the wrong
                            // socket.
                            std::lock_guard<std::mutex> h(workers_lock_);
                            open_fds_.erase(fd);
                          }
                          ::close(fd);
                          *done = true;
                        }),
                        done});
  }
}

// Returns true when the full delay has passed and false when Stop cut it short.
bool HttpListener::SleepUnlessStopping(int64_t ms) {
  std::unique_lock<std::mutex> hold(end_lock_);
  end_cv_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
  return !stopping_;
}

void HttpListener::Record(RecordedRequest request) {
  std::string text;
  {
    std::lock_guard<std::mutex> hold(record_lock_);
    // Numbered under the same lock as the append, so the list is in sequence order. ForgetRequests
    // does not reset the counter, so numbers are not reused.
    request.seq = next_seq_++;
    // Formatted only for the log file: without one, recording stays a plain append.
    if (!options_.log_file.empty()) text = FormatRequests({request});
    requests_.push_back(std::move(request));
  }
  // Written after the lock is released, so a slow disk does not hold up other connections. Entries
  // from parallel connections may therefore reach the file out of sequence.
  if (!options_.log_file.empty()) AppendToFile(options_.log_file, text);
}

std::vector<RecordedRequest> HttpListener::Requests() const {
  std::lock_guard<std::mutex> hold(record_lock_);
  return requests_;
}

void HttpListener::ForgetRequests() {
  std::lock_guard<std::mutex> hold(record_lock_);
  requests_.clear();
}

void HttpListener::Serve(int fd) {
  timeval tv{kIoTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Sends small answers at once instead of letting the system hold them back to merge them with
  // later data.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  SSL* ssl = nullptr;
  if (ssl_ctx_) {
    // Asked only on a TLS listener, so on a plain one a tlsrefused rule is never used up here.
    if (service_.faults().TakeConnectionFault()) {
      // A plain HTTP server behind the TLS port: read the client's hello, answer in clear text.
      char buf[4096];
      (void)::recv(fd, buf, sizeof buf, 0);
      const char answer[] =
          "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
      return;
    }
    ssl = SSL_new(ssl_ctx_);
    if (!ssl || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
      // No Connection exists yet, so the SSL object has to be freed by hand.
      if (ssl) SSL_free(ssl);
      ERR_clear_error();
      return;
    }
    if (SSL_session_reused(ssl)) ++resumed_;
  }
  // From here on each return runs the Connection destructor, which ends TLS before the descriptor
  // is closed.
  Connection conn(fd, ssl);

  // What was read past the end of one request (a client that sends the next one early).
  std::string data;
  char buf[16384];
  for (;;) {
    // Request line and headers.
    size_t header_end;
    // The buffer is searched before reading, since the previous round may have left a complete
    // request in it. Reading first could wait for a client that has nothing more to send.
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (data.size() > kMaxHeaderBytes) return;
      ssize_t n = conn.Read(buf, sizeof buf);
      if (n <= 0) return;
      data.append(buf, static_cast<size_t>(n));
    }
    RecordedRequest req;
    std::string head = data.substr(0, header_end);
    std::string rest = data.substr(header_end + 4);
    data.clear();
    // Kept open for the next request only when asked to and the client does not close it.
    bool keep = options_.keep_alive;
    std::string request_line = CutToken(head, "\r\n");
    std::vector<std::string> words = SplitAll(request_line, " ");
    // Captures keep by reference, and the Connection header is built from its value at the time of
    // the call. The error paths therefore clear keep before they answer.
    auto answer = [&](int status, const std::string& body, bool bad_status_line = false) {
      // The faulty variant leaves out the space and the reason text after the status code.
      std::string out = bad_status_line
                            ? std::string("HTTP/1.1 ") + std::to_string(status) + "\r\n"
                            : "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
      out += "Content-Type: text/plain; charset=windows-1252\r\n";
      out += "Content-Length: " + std::to_string(body.size()) +
             (keep ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
      out += body;
      conn.WriteAll(out);
    };
    if (words.size() != 3 || !words[2].starts_with("HTTP/1.")) {
      keep = false;
      answer(400, "bad request line\n");
      return;
    }
    // HTTP/1.0 clients do not expect an open connection by default, so it is closed after the
    // answer.
    if (words[2] != "HTTP/1.1") keep = false;
    req.method = words[0];
    req.path = words[1];
    req.version = words[2];
    size_t content_length = 0;
    bool chunked = false, expect_continue = false;
    while (!head.empty()) {
      std::string line = CutToken(head, "\r\n");
      size_t colon = line.find(':');
      if (colon == std::string::npos) {
        keep = false;
        answer(400, "bad header line\n");
        return;
      }
      std::string name = line.substr(0, colon);
      std::string value = Trim(line.substr(colon + 1));
      req.headers.emplace_back(name, value);
      std::string lname = Lower(name);
      if (lname == "content-length") {
        int64_t v = 0;
        if (!ParseInt64(value, &v) || v < 0 || static_cast<size_t>(v) > kMaxBodyBytes) {
          keep = false;
          answer(413, "bad or too large content length\n");
          return;
        }
        content_length = static_cast<size_t>(v);
      } else if (lname == "transfer-encoding") {
        chunked = Lower(value).find("chunked") != std::string::npos;
      } else if (lname == "expect") {
        expect_continue = Lower(value) == "100-continue";
      } else if (lname == "connection") {
        if (Lower(value).find("close") != std::string::npos) keep = false;
      }
    }
    // Must go out before the body is read: a client that sent this header may hold the body back
    // until it sees the reply.
    if (expect_continue && !conn.WriteAll("HTTP/1.1 100 Continue\r\n\r\n")) return;
    // Reads until rest holds at least the wanted number of bytes. It may read more, and the
    // surplus belongs to the next request.
    auto fill = [&](size_t want) {
      while (rest.size() < want) {
        ssize_t n = conn.Read(buf, sizeof buf);
        if (n <= 0) return false;
        rest.append(buf, static_cast<size_t>(n));
      }
      return true;
    };
    // Chunked encoding takes precedence, and a Content-Length sent with it is ignored.
    if (chunked) {
      std::string body;
      while (true) {
        size_t eol;
        while ((eol = rest.find("\r\n")) == std::string::npos) {
          // Asking for one byte more than is there forces one more read. A size line that has not
          // ended after 1024 bytes closes the connection.
          if (rest.size() > 1024 || !fill(rest.size() + 1)) return;
        }
        // The size is hexadecimal: "1a" means 26 bytes of data. The 2 added below covers the line
        // end that follows each chunk.
        size_t size = std::strtoul(rest.substr(0, eol).c_str(), nullptr, 16);
        rest.erase(0, eol + 2);
        if (body.size() + size > kMaxBodyBytes) return;
        if (!fill(size + 2)) return;
        body += rest.substr(0, size);
        rest.erase(0, size + 2);
        if (size == 0) break;
      }
      req.body = std::move(body);
      data = std::move(rest);
    } else {
      if (!fill(content_length)) return;
      req.body = rest.substr(0, content_length);
      data = rest.substr(content_length);
    }

    // Control requests are handled before Record and the request counter, so they neither show up
    // in "/__requests" nor count towards max_requests.
    if (req.path.starts_with("/__")) {
      if (req.method == "POST" && req.path == "/__control") {
        std::string error;
        if (service_.RunScript(req.body, &error))
          answer(200, "ok\n");
        else
          answer(400, error + "\n");
      } else if (req.method == "GET" && req.path == "/__requests") {
        answer(200, FormatRequests(Requests()));
      } else if (req.method == "GET" && req.path == "/__state") {
        answer(200, service_.DumpState());
      } else {
        answer(404, "no such control path\n");
      }
      if (!keep) return;
      continue;
    }

    // Copied because the request is moved into the record before it is handled. Recording first
    // means that a dropped or delayed request is listed too.
    std::string body = req.body;
    std::string method = req.method;
    Record(std::move(req));
    if (method != "POST") {
      answer(405, "only POST is served\n");
    } else {
      ServiceReply reply = service_.Handle(body);
      // The worker waits between two calls to Handle, and the second call is told that the delay
      // is over. If Stop interrupts the wait, the connection closes without an answer.
      if (reply.deferred) {
        if (!SleepUnlessStopping(reply.delay_ms)) return;
        reply = service_.Handle(body, true);
      }
      // A dropped request gets no answer, and the connection must then close or the client would
      // wait for one.
      if (reply.drop) keep = false;
      if (!reply.drop) answer(reply.http_status, reply.body, reply.bad_status_line);
    }
    // Counted after the answer has been written, so WaitForEnd does not report the end while the
    // last reply is still being sent. Reaching the limit only signals the waiter; connections are
    // served until Stop. Here record_lock_ is taken before end_lock_, and code that needs both
    // must keep that order.
    if (options_.max_requests > 0) {
      std::lock_guard<std::mutex> hold(record_lock_);
      if (++served_ >= options_.max_requests) {
        std::lock_guard<std::mutex> end(end_lock_);
        bound_reached_ = true;
        end_cv_.notify_all();
      }
    }
    if (!keep) return;
  }
}

}  // namespace msgserver
