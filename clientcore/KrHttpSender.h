// Carries one request to the messaging server and its answer back: the header line and the
// request's line in one HTTP POST, a bounded number of attempts, the proxy-credential prompt,
// then the answer to the reply parser (queued requests) or into the request (the synchronous
// ones).
//
// Server address: "RemoteHost" is a host name, optionally followed by ":port" (the loopback
// server runs on a free port); without a port the secure setting uses 443 and the plain one 80.
// "UrlSecurity" 2 means plain HTTP; every other value means HTTPS only: certificates are
// verified (KR_CA_FILE names the trusted authority for tests) and there is no fall-back to plain
// HTTP. The session's connect, send and receive time-outs are set when it is opened.
//
// A failed send or read of a queued request becomes an error reply for that request, so the
// caller always hears back and the dispatch thread goes on; the synchronous requests carry their
// errors in their own fields.
//
// The connection handle is kept from one exchange to the next for the sender's life (a dispatch
// thread's sender serves every request of its thread): the network connections and TLS sessions
// made through it are reused, so a server that keeps connections alive is asked over the same
// one and one that closes them resumes the TLS session instead of a full handshake. A failed
// exchange closes it, and so does a change of the server address it was opened for.
//
// Retries never repeat a request the server may already have carried out: when the whole body
// had been written and the wait for the answer timed out, the exchange ends at once with the
// error "May have been sent". Failures before the body was written are retried as always.
#pragma once

#include <string>

#include "legacy/qbase/Network/QInternet.h"
#include "platform/base/types.h"

namespace clientcore {

class KrRequest;
class KrRegistry;
class KrReplyParser;

// The one fixed session cookie sent with every POST.
inline constexpr const char* kSessionCookieHeader = "Cookie: JSESSIONID=KvTqRmbWxoLaPzNe";

// Attempts for one exchange: the first and four retries.
inline constexpr int kSendAttempts = 5;

// The error of an exchange whose request was written whole but whose answer never came: the
// server may have carried it out, so it is not sent again.
inline constexpr const char* kMayHaveBeenSentLabel = "May have been sent";
inline constexpr const char* kMayHaveBeenSentText =
    "The server did not answer in time; this message may have been sent. Check before you send "
    "it again";

class KrHttpSender : public QInternet {
 public:
  // Reads the settings once; throws the settings' exception when a string setting is missing.
  // `parser` may be null for a sender that serves only synchronous requests.
  KrHttpSender(KrRegistry& registry, KrReplyParser* parser, HWND dialog_parent);
  ~KrHttpSender() override;

  // The whole exchange for one request. 1 handled (also when a failure became an error reply or
  // the synchronous request's error fields); 0 when nothing could be sent (object of the wrong
  // class for its type id, or no line for it).
  int Send(KrRequest& request);

  const std::string& RemoteHost() const { return remote_host_; }
  INTERNET_PORT Port() const { return port_; }
  DWORD RequestFlags() const { return request_flags_; }
  const std::string& DocumentPath() const { return document_path_; }

 private:
  // One POST with retries; throws the last QException when every attempt failed.
  void Post(const std::string& header, const std::string& body, bool mms);
  bool AskForCredentials();  // true when the user chose to retry
  void CloseAll();
  // Opens the connection handle unless the one open was made for the current server address.
  void EnsureConnection();
  static void OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                       DWORD length);

  std::string remote_host_;
  std::string document_path_;
  DWORD request_flags_ = 0;
  INTERNET_PORT port_ = 0;
  DWORD url_security_ = 0;
  KrReplyParser* parser_;
  HWND dialog_parent_;
  bool may_ask_for_password_ = true;
  // What the open connection handle was made for.
  std::string open_host_;
  INTERNET_PORT open_port_ = 0;
  DWORD open_flags_ = 0;
  // The current attempt's body has been written whole (told by the request's status callback).
  bool body_written_ = false;
  // The exchange ended because its answer did not come after the body was written.
  bool unanswered_ = false;
};

// Splits "host:port"; a text without a valid port keeps `port`. False for an invalid port text.
bool SplitHostPort(const std::string& text, std::string& host, INTERNET_PORT& port);

}  // namespace clientcore
