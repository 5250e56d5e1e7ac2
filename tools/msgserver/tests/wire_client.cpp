/*
 * Sends requests through libcurl, builds and splits the line-based message bodies, and runs the
 * server binary as a child process. Post and Get share one transfer routine that reports transport
 * errors and HTTP status separately. Start forks the server and reads its output from a pipe until
 * the address is known; the url, port and CA path come from that text. After Start, Wait or Stop
 * collects the child and closes the pipe, and the destructor does so for a child still held.
 */
#include "tools/msgserver/tests/wire_client.h"

#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tools/msgserver/wire_text.h"

namespace msgserver::testing {
namespace {

// libcurl may deliver a body in several pieces, so each is appended. Returning any other count
// than the one received would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  auto* first = static_cast<std::string*>(user);
  std::string line(data, size * count);
  // Keep the last final status line (a "100 Continue" comes before the real one).
  if (line.starts_with("HTTP/") && !line.starts_with("HTTP/1.1 100")) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    *first = line;
  }
  return size * count;
}

// A null body makes a GET, and an empty ca leaves curl's default authorities in place. If no
// response arrives, status stays 0 and curl_code tells why.
WireResponse Perform(const std::string& url, const std::string* body, const std::string& ca) {
  WireResponse r;
  CURL* curl = curl_easy_init();
  if (!curl) return r;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps proxy settings in the environment from diverting requests meant for the local server.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.status_line);
  if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_slist* headers = nullptr;
  if (body) {
    headers = curl_slist_append(headers, "Cookie: JSESSIONID=QwErTyUiOpAsDfGh");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer without copying, so the body must live until the transfer is
    // done. Setting it also turns the request into a POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  r.curl_code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return r;
}

}  // namespace

WireResponse Post(const std::string& url, const std::string& body, const std::string& ca_file) {
  return Perform(url, &body, ca_file);
}

WireResponse Get(const std::string& url, const std::string& ca_file) {
  return Perform(url, nullptr, ca_file);
}

// Puts the fixed header line in front. The caller supplies any line ending after its own line.
std::string Body(const std::string& line) {
  return "reqheader: 0123456789abcdef0123456789abcdef,127.0.0.1,CoreDLL,TestApp1.0,en,SP1,0\r\n" +
         line;
}

std::string Auth(const std::string& auth_id) {
  return "d41d8cd98f00b204e9800998ecf8427e" + auth_id;
}

// A body ending in CR LF splits into one extra empty piece, which is dropped: "a\r\nb\r\n" gives
// two lines.
std::vector<std::string> Lines(const std::string& body) {
  std::vector<std::string> lines = SplitAll(body, "\r\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string LineData(const std::string& body, const std::string& keyword) {
  for (const std::string& line : Lines(body))
    if (line.starts_with(keyword + ": ")) return line.substr(keyword.size() + 2);
  return "<none>";
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Stop();
}

// On false the child may still exist, and pid_ is kept so that Wait, Stop or the destructor can
// collect it.
bool ServerProcess::Start(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  // Made before the fork: until it execs, the forked copy of a multithreaded test may only make
  // plain system calls (a lock another thread held at the fork stays held in the copy).
  std::vector<char*> argv;
  std::string binary = MSGSERVER_BINARY;
  argv.push_back(binary.data());
  // execv wants writable char pointers, so argv points into these strings, which must not change
  // before the fork.
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // With the parent's write end closed, read reports end of file once the child has exited.
  out_fd_ = fds[0];
  if (pid_ < 0) return false;
  // Read lines until the listening line; the CA line (with --tls-selfsign) comes first.
  std::string out;
  while (true) {
    pollfd p{out_fd_, POLLIN, 0};
    // A bound only against a broken program; a healthy one answers at once.
    if (::poll(&p, 1, 30000) <= 0) return false;
    char buf[512];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) return false;
    // One read may end in the middle of a line, so the text accumulates and is searched again each
    // round.
    out.append(buf, static_cast<size_t>(n));
    size_t ca = out.find("msgserver CA: ");
    if (ca != std::string::npos && ca_file_.empty()) {
      size_t eol = out.find('\n', ca);
      // 14 is the length of "msgserver CA: ".
      if (eol != std::string::npos) ca_file_ = out.substr(ca + 14, eol - ca - 14);
    }
    size_t at = out.find("msgserver listening on ");
    if (at != std::string::npos) {
      size_t eol = out.find('\n', at);
      if (eol == std::string::npos) continue;
      // 23 is the length of "msgserver listening on ". The port follows the last colon, as the
      // first one belongs to the scheme.
      url_ = out.substr(at + 23, eol - at - 23);
      port_ = std::atoi(url_.substr(url_.rfind(':') + 1).c_str());
      return true;
    }
  }
}

// Blocks until the child ends. Clearing pid_ makes a second call return -1 and keeps the
// destructor from signalling a process already collected.
int ServerProcess::Wait() {
  int status = 0;
  if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
  pid_ = -1;
  if (out_fd_ >= 0) ::close(out_fd_);
  out_fd_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child killed by the signal itself would yield -1, so 0 means the server handled SIGTERM and
// exited normally.
int ServerProcess::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  return Wait();
}

}  // namespace msgserver::testing
