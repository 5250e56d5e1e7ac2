// msgserver: a loopback messaging server speaking the service's wire protocol, for tests and
// the demo. See README.md for the command line and the data folder.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/msgserver/http_listener.h"
#include "tools/msgserver/message_store.h"
#include "tools/msgserver/messaging_service.h"
#include "tools/msgserver/test_certificates.h"
#include "tools/msgserver/wire_text.h"

namespace {

// Set by OnSignal and polled by WaitForEnd, so all shutdown work happens on the main thread and
// none inside the signal handler.
std::atomic<bool> g_stop{false};

void OnSignal(int) {
  g_stop = true;
}

// Returns 2 for a bad command line; failures after the arguments were accepted return 1 from main,
// so a calling script can tell them apart.
int Usage(const char* problem) {
  std::fprintf(
      stderr,
      "msgserver: %s\n"
      "usage: msgserver --port N --data DIR [--tls --cert F --key F | --tls-selfsign DIR]\n"
      "                 [--status-delay-ms N] [--script FILE] [--port-file F]\n"
      "                 [--max-requests N] [--max-seconds N] [--memory] [--keep-alive]\n",
      problem);
  return 2;
}

// Both bounds are inclusive. A number that parses but lies outside them may already be in `out`
// when this returns false, so callers must not use it then.
bool Number(const char* text, int64_t min, int64_t max, int64_t* out) {
  return msgserver::ParseInt64(text, out) && *out >= min && *out <= max;
}

}  // namespace

int main(int argc, char** argv) {
  // Port starts at -1 because 0 is a valid choice (any free port); a value still negative after
  // the loop means --port was not given.
  int64_t port = -1, delay = 0, max_requests = 0, max_seconds = 0;
  bool tls = false, memory = false, keep_alive = false;
  std::string cert, key, selfsign, data, script, port_file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps `i` onto the value, so the loop does not read it again as an option. Null means the
    // option was the last argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--tls") {
      tls = true;
    } else if (a == "--memory") {
      memory = true;
    } else if (a == "--keep-alive") {
      keep_alive = true;
    } else if (a == "--port" || a == "--status-delay-ms" || a == "--max-requests" ||
               a == "--max-seconds") {
      if (!(v = value())) return Usage(("missing value for " + a).c_str());
      // The port range makes the later cast to uint16_t lossless, and the bound on seconds keeps
      // the conversion to milliseconds far below the int64_t limit.
      bool ok = a == "--port"              ? Number(v, 0, 65535, &port)
                : a == "--status-delay-ms" ? Number(v, 0, 86400000LL * 365, &delay)
                : a == "--max-requests"    ? Number(v, 0, 1LL << 40, &max_requests)
                                           : Number(v, 0, 1LL << 30, &max_seconds);
      if (!ok) return Usage(("bad number for " + a).c_str());
    } else if (a == "--cert" || a == "--key" || a == "--tls-selfsign" || a == "--data" ||
               a == "--script" || a == "--port-file") {
      if (!(v = value())) return Usage(("missing value for " + a).c_str());
      (a == "--cert"           ? cert
       : a == "--key"          ? key
       : a == "--tls-selfsign" ? selfsign
       : a == "--data"         ? data
       : a == "--script"       ? script
                               : port_file) = v;
    } else {
      return Usage(("unknown argument " + a).c_str());
    }
  }
  if (port < 0) return Usage("--port is required");
  if (data.empty()) return Usage("--data is required");
  // The self-signed branch below fills in all three settings itself, so this test has to run
  // before it does.
  if (!selfsign.empty() && (tls || !cert.empty() || !key.empty()))
    return Usage("--tls-selfsign replaces --tls, --cert and --key");
  if (tls && (cert.empty() || key.empty())) return Usage("--tls needs --cert and --key");

  std::string error;
  if (!selfsign.empty()) {
    msgserver::CertificateFiles files;
    if (!msgserver::MakeTestCertificates(selfsign, &files, &error)) {
      std::fprintf(stderr, "msgserver: %s\n", error.c_str());
      return 1;
    }
    tls = true;
    cert = files.cert;
    key = files.key;
    std::printf("msgserver CA: %s\n", files.ca.c_str());
  }

  msgserver::MessagingService service({data, delay, memory});
  if (!service.Open(&error)) {
    std::fprintf(stderr, "msgserver: %s\n", error.c_str());
    return 1;
  }
  // The script runs before the listener starts, so its fault rules already apply to the first
  // request.
  if (!script.empty()) {
    std::string text;
    if (!msgserver::ReadWholeFile(script, &text)) {
      std::fprintf(stderr, "msgserver: cannot read the script %s\n", script.c_str());
      return 1;
    }
    if (!service.RunScript(text, &error)) {
      std::fprintf(stderr, "msgserver: script %s: %s\n", script.c_str(), error.c_str());
      return 1;
    }
  }

  msgserver::ListenerOptions options;
  options.port = static_cast<uint16_t>(port);
  options.tls = tls;
  options.cert_file = cert;
  options.key_file = key;
  // In memory the requests are only kept for GET /__requests.
  if (!memory) options.log_file = data + "/requests.log";
  options.max_requests = max_requests;
  options.keep_alive = keep_alive;
  // Declared after the service it refers to, so it is destroyed first.
  msgserver::HttpListener listener(service, options);

  // Installed before Start: a signal that arrives during start-up is kept in the flag and ends
  // WaitForEnd.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Writing to a connection the client has closed then fails with EPIPE instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  if (!listener.Start(&error)) {
    std::fprintf(stderr, "msgserver: %s\n", error.c_str());
    return 1;
  }
  // Written only after Start, when a port requested as 0 has become a real number. The atomic
  // write means a waiting test never reads half of it.
  if (!port_file.empty() &&
      !msgserver::WriteFileAtomic(port_file, std::to_string(listener.port()) + "\n")) {
    std::fprintf(stderr, "msgserver: cannot write %s\n", port_file.c_str());
    listener.Stop();
    return 1;
  }
  std::printf("msgserver listening on %s://127.0.0.1:%u\n", tls ? "https" : "http",
              static_cast<unsigned>(listener.port()));
  // Standard output is fully buffered when it is a pipe; without the flush a parent process
  // waiting for this line would not see it.
  std::fflush(stdout);

  listener.WaitForEnd(g_stop, max_seconds * 1000);
  listener.Stop();
  std::printf("msgserver stopped\n");
  return 0;
}
