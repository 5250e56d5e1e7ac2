// The objects behind HINTERNET handles and their table.
//
// The table maps handle values to objects and keeps the tree (each object knows its children), so
// closing a handle removes the whole subtree at once. Objects are shared: a transfer running on
// another thread keeps its request alive and sees `closed` set, which cancels it. The table's parts
// each have a lock, taken one at a time by look-ups and structure changes; option and credential
// fields take their object's own lock.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/net/wininet.h"

typedef void CURLSH;
typedef void CURL;

namespace platform::net {

// A libcurl handle with what it was last set to (defined with the transfer), so that a kept
// handle's next request sets only what differs.
struct EasyState;
// A new handle with the options every request shares; null when libcurl cannot make one.
EasyState* NewEasyState(CURLSH* share);
void DeleteEasyState(EasyState* state);

// Per-handle settings; an unset field falls back to the parent's, then to the process default.
struct InternetOptions {
  std::optional<DWORD> connect_timeout_ms;
  std::optional<DWORD> send_timeout_ms;
  std::optional<DWORD> receive_timeout_ms;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> proxy_user;
  std::optional<std::string> proxy_password;
  DWORD security_flags = 0;  // SECURITY_FLAG_IGNORE_* set through the options
};

class InternetObject {
 public:
  virtual ~InternetObject() = default;
  virtual DWORD HandleType() const = 0;

  HINTERNET handle = nullptr;
  std::shared_ptr<InternetObject> parent;
  DWORD_PTR context = 0;
  std::atomic<bool> closed{false};

  mutable std::mutex lock;  // guards options, callback
  InternetOptions options;
  INTERNET_STATUS_CALLBACK callback = nullptr;

  // Sends a status callback when one is installed and the context is not 0.
  void Notify(DWORD status, LPVOID information, DWORD length);
  // Resolves a setting along the parent chain.
  DWORD ConnectTimeoutMs() const;
  DWORD SendTimeoutMs() const;
  DWORD ReceiveTimeoutMs() const;
  std::optional<std::string> User() const;
  std::optional<std::string> Password() const;
  std::optional<std::string> ProxyUser() const;
  std::optional<std::string> ProxyPassword() const;
  DWORD SecurityFlags() const;
  // Every setting at once, each object of the chain locked once (a transfer needs them all).
  InternetOptions Resolved() const;
};

// Process defaults for the time-outs (the null handle's options).
InternetOptions& GlobalOptions();
std::mutex& GlobalOptionsLock();

class Session : public InternetObject {
 public:
  DWORD HandleType() const override { return INTERNET_HANDLE_TYPE_INTERNET; }
  std::string agent;
  DWORD access_type = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string http_proxy;  // for INTERNET_OPEN_TYPE_PROXY ("" = none)
  std::string https_proxy;
  std::string no_proxy;  // curl's comma-separated form

  // Server credentials given through the prompt, by "host:port" (guarded by `lock`).
  std::map<std::string, std::pair<std::string, std::string>> server_credentials;
};

// Connections made through one connection handle are kept and reused by its requests. A
// connection handle is meant for one thread at a time, as its owner uses it.
class ConnectionCache {
 public:
  ConnectionCache();
  ~ConnectionCache();
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;
  CURLSH* share() const { return share_; }

  // The libcurl handle kept for the requests of one connection handle, so that what libcurl
  // keeps per handle (the trusted authorities read from the CA file, among others) is made once
  // rather than for every request, and its options are set again only where a request differs.
  // Null when another request holds it (it then makes a handle of its own) or none can be made;
  // give it back with ReturnEasy.
  EasyState* TakeEasy();
  void ReturnEasy(EasyState* easy);

 private:
  static void Lock(void* handle, int data, int access, void* user);
  static void Unlock(void* handle, int data, void* user);
  CURLSH* share_ = nullptr;
  std::mutex locks_[8];
  std::mutex easy_lock_;  // guards easy_, easy_taken_
  EasyState* easy_ = nullptr;
  bool easy_taken_ = false;
};

class Connection : public InternetObject {
 public:
  DWORD HandleType() const override { return INTERNET_HANDLE_TYPE_CONNECT_HTTP; }
  std::shared_ptr<Session> session;
  std::string server;
  INTERNET_PORT port = 0;
  DWORD flags = 0;
  std::shared_ptr<ConnectionCache> connections = std::make_shared<ConnectionCache>();
};

struct RequestHeader {
  std::string name;
  std::string value;
};

class Request : public InternetObject {
 public:
  DWORD HandleType() const override { return INTERNET_HANDLE_TYPE_HTTP_REQUEST; }
  std::shared_ptr<Connection> connection;
  std::string verb = "GET";
  std::string object = "/";
  std::string referrer;
  DWORD flags = 0;
  std::vector<RequestHeader> headers;

  // The answer of the last send.
  bool sent = false;
  bool used_tls = false;
  DWORD status_code = 0;
  std::string status_line;                // "HTTP/1.1 200 OK"
  std::vector<std::string> header_lines;  // without the status line and line ends
  std::string body;
  std::size_t read_offset = 0;
};

// Adds an object to the table under a new handle, below `tree_parent` in the close tree (null for
// a session).
HINTERNET Register(std::shared_ptr<InternetObject> object, HINTERNET tree_parent);
std::shared_ptr<InternetObject> Lookup(HINTERNET handle);
template <class T>
std::shared_ptr<T> LookupAs(HINTERNET handle) {
  return std::dynamic_pointer_cast<T>(Lookup(handle));
}
// Removes the handle and its subtree; answers the removed objects (the handle's first).
std::vector<std::shared_ptr<InternetObject>> Unregister(HINTERNET handle);

// libcurl's process-wide start, done once before the first use.
void EnsureCurlInitialised();
// True when a test allowed the IGNORE_CERT flags.
bool IgnoreCertificateFlagsAllowed();
// One line on stderr for refused or unsupported requests; never pass credentials.
void LogRefusal(const std::string& what);

}  // namespace platform::net
