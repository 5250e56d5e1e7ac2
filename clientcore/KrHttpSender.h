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

class KrHttpSender : public QInternet {
 public:
  // Reads the settings once; throws the settings' exception when a string setting is missing.
  // `parser` may be null for a sender that serves only synchronous requests.
  KrHttpSender(KrRegistry& registry, KrReplyParser* parser, HWND dialog_parent);
  ~KrHttpSender() override = default;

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

  std::string remote_host_;
  std::string document_path_;
  DWORD request_flags_ = 0;
  INTERNET_PORT port_ = 0;
  DWORD url_security_ = 0;
  KrReplyParser* parser_;
  HWND dialog_parent_;
  bool may_ask_for_password_ = true;
};

// Splits "host:port"; a text without a valid port keeps `port`. False for an invalid port text.
bool SplitHostPort(const std::string& text, std::string& host, INTERNET_PORT& port);

}  // namespace clientcore
