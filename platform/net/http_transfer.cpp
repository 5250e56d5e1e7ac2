#include "platform/net/http_transfer.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <strings.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/base/errors.h"

namespace platform::net {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State the libcurl callbacks share during one exchange.
struct Exchange {
  Request* request = nullptr;
  bool too_large = false;
  bool timed_out = false;
  bool cancelled = false;
  DWORD send_timeout_ms = 0;
  DWORD receive_timeout_ms = 0;
  // Network time-outs follow real time, as libcurl's own connect time-out does.
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  curl_off_t last_down = -1;
  curl_off_t last_up = -1;
  // Set once the connection (and TLS) is up: until then the connect time-out governs.
  bool connected = false;
  // Set once the whole request body has been handed to the connection (REQUEST_SENT told).
  bool body_written = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  Request& r = *ex->request;
  if (line.rfind("HTTP/", 0) == 0) {
    // Every response (interim, CONNECT, redirect) starts a new block; the last one stays.
    r.status_line = line;
    r.header_lines.clear();
    r.status_code = 0;
    auto sp = line.find(' ');
    if (sp != std::string::npos)
      r.status_code = static_cast<DWORD>(std::atoi(line.c_str() + sp + 1));
  } else if (!line.empty()) {
    if ((line[0] == ' ' || line[0] == '\t') && !r.header_lines.empty())
      r.header_lines.back() += " " + line.substr(line.find_first_not_of(" \t"));
    else
      r.header_lines.push_back(line);
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  if (ex->request->body.size() + n > kMaxBodyBytes) {
    ex->too_large = true;
    return 0;
  }
  ex->request->body.append(data, n);
  return n;
}

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
               curl_off_t ulnow) {
  auto* ex = static_cast<Exchange*>(user);
  if (ex->request->closed) {
    ex->cancelled = true;
    return 1;
  }
  if (!ex->body_written && ultotal > 0 && ulnow >= ultotal) {
    // The whole body is on its way: from here a failure may come after the server has the
    // request, which is what the caller's status callback learns.
    ex->body_written = true;
    DWORD sent_bytes = static_cast<DWORD>(ulnow);
    ex->request->Notify(INTERNET_STATUS_REQUEST_SENT, &sent_bytes, sizeof sent_bytes);
  }
  auto now = std::chrono::steady_clock::now();
  if (!ex->connected) {
    ex->last_progress = now;
    return 0;
  }
  if (dlnow != ex->last_down || ulnow != ex->last_up) {
    ex->last_down = dlnow;
    ex->last_up = ulnow;
    ex->last_progress = now;
    return 0;
  }
  bool sending = ultotal > 0 && ulnow < ultotal;
  DWORD limit = sending ? ex->send_timeout_ms : ex->receive_timeout_ms;
  auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - ex->last_progress);
  if (idle.count() >= static_cast<long long>(limit)) {
    ex->timed_out = true;
    return 1;
  }
  return 0;
}

// A new name look-up starts: the caller hears which host is looked for.
int OnResolverStart(void*, void*, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  Request& r = *ex->request;
  std::string host = r.connection ? r.connection->server : std::string();
  r.Notify(INTERNET_STATUS_RESOLVING_NAME, host.data(), static_cast<DWORD>(host.size() + 1));
  return 0;
}

// A new connection's socket, before it connects.
int OnSocket(void* user, curl_socket_t, curlsocktype) {
  static_cast<Exchange*>(user)->request->Notify(INTERNET_STATUS_CONNECTING_TO_SERVER, nullptr, 0);
  return CURL_SOCKOPT_OK;
}

int OnConnected(void* user, char*, char*, int, int) {
  auto* ex = static_cast<Exchange*>(user);
  ex->connected = true;
  ex->last_progress = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

bool HasHeader(const std::vector<RequestHeader>& headers, const char* name) {
  for (const auto& h : headers)
    if (strcasecmp(h.name.c_str(), name) == 0) return true;
  return false;
}

std::string HostForUrl(const std::string& host) {
  if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
  return host;
}

DWORD MapTlsVerifyResult(long verify) {
  switch (verify) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_INVALID_CA:
      return ERROR_INTERNET_INVALID_CA;
    default:
      return ERROR_INTERNET_SEC_CERT_ERRORS;
  }
}

DWORD MapCurlError(CURLcode code, CURL* curl, const Exchange& ex, const char* message) {
  long os_errno = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
  switch (code) {
    case CURLE_OK:
      return ERROR_SUCCESS;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // A redirect to a scheme the request may not use (HTTPS to plain HTTP among them).
      if (ex.request->status_code >= 300 && ex.request->status_code < 400)
        return ERROR_HTTP_REDIRECT_FAILED;
      // An answer without an HTTP status line (another service on the port, garbage) is
      // refused by libcurl with this code too: for the caller it is an invalid server response.
      if (ex.request->status_code == 0) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_ABORTED_BY_CALLBACK:
      if (ex.timed_out) return ERROR_INTERNET_TIMEOUT;
      return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_WRITE_ERROR:
      if (ex.too_large) return ERROR_NOT_ENOUGH_MEMORY;
      return ERROR_INTERNET_INTERNAL_ERROR;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = 0;
      curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
      // libcurl checks the host name itself once OpenSSL accepted the chain, and then leaves no
      // specific verification result, only its message.
      if ((verify == X509_V_OK || verify == X509_V_ERR_UNSPECIFIED) &&
          std::strstr(message, "subject name"))
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
      return MapTlsVerifyResult(verify);
    }
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      if (os_errno == ECONNRESET || os_errno == EPIPE) return ERROR_INTERNET_CONNECTION_RESET;
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_PARTIAL_FILE:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_LOGIN_DENIED:
      return ERROR_INTERNET_INCORRECT_PASSWORD;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// What changes a handle in ways a later request could not simply set back (a proxy, credentials,
// the trusted authorities, the certificate checks): when it differs, the handle starts over.
struct HandleProfile {
  bool secure = false;
  std::string agent;
  std::optional<std::string> ca_file;
  long verify_peer = 1;
  long verify_host = 2;
  DWORD access_type = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  std::string no_proxy;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> proxy_user;
  std::optional<std::string> proxy_password;
  bool operator==(const HandleProfile&) const = default;
};

}  // namespace

struct EasyState {
  CURL* easy = nullptr;
  CURLSH* share = nullptr;
  // The callbacks' state and libcurl's error text, at addresses fixed for the handle's life.
  Exchange ex;
  char error_text[CURL_ERROR_SIZE] = {};
  // What the handle was last set to; `profile` unset means nothing beyond the shared options.
  std::optional<HandleProfile> profile;
  std::string url;
  long follow = -1;
  long connect_timeout_ms = -1;
  long low_speed_time = -1;
  std::string referrer;
  std::vector<RequestHeader> headers;
  bool pragma_no_cache = false;
  std::unique_ptr<curl_slist, SlistDeleter> header_list;
};

namespace {

// The options every request of every handle has alike.
void SetSharedOptions(EasyState& st) {
  CURL* c = st.easy;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, st.error_text);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SHARE, st.share);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Always on: any thread may close the request (a cancel), and the send and receive time-outs
  // and the "whole body written" notice are all told from here.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &st.ex);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &OnConnected);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &st.ex);
  curl_easy_setopt(c, CURLOPT_RESOLVER_START_FUNCTION, &OnResolverStart);
  curl_easy_setopt(c, CURLOPT_RESOLVER_START_DATA, &st.ex);
  curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &OnSocket);
  curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &st.ex);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &st.ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &st.ex);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
}

// Sets the profile's options on a handle that has only the shared ones.
void ApplyProfile(CURL* c, const HandleProfile& p) {
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, p.secure ? "https" : "http,https");
  if (!p.agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, p.agent.c_str());
  // TLS: always verified unless a test allowed the ignore flags.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, p.verify_peer);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, p.verify_host);
  if (p.ca_file) {
    // Only the named bundle is trusted (not the system's folder as well), which also lets
    // libcurl keep the authorities it read from it for the kept handle's next connections.
    curl_easy_setopt(c, CURLOPT_CAINFO, p.ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  switch (p.access_type) {
    case INTERNET_OPEN_TYPE_DIRECT:
      curl_easy_setopt(c, CURLOPT_PROXY, "");
      break;
    case INTERNET_OPEN_TYPE_PROXY:
      curl_easy_setopt(c, CURLOPT_PROXY, p.proxy.c_str());
      if (!p.no_proxy.empty()) curl_easy_setopt(c, CURLOPT_NOPROXY, p.no_proxy.c_str());
      break;
    default:
      // Preconfigured: libcurl reads http_proxy, https_proxy and no_proxy from the environment.
      break;
  }
  if (p.user) {
    curl_easy_setopt(c, CURLOPT_USERNAME, p.user->c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, p.password ? p.password->c_str() : "");
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  }
  if (p.proxy_user) {
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, p.proxy_user->c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, p.proxy_password ? p.proxy_password->c_str() : "");
    curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  }
}

void SetLong(CURL* c, CURLoption option, long value, long& was) {
  if (value == was) return;
  curl_easy_setopt(c, option, value);
  was = value;
}

}  // namespace

EasyState* NewEasyState(CURLSH* share) {
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  auto* st = new EasyState;
  st->easy = easy;
  st->share = share;
  SetSharedOptions(*st);
  return st;
}

void DeleteEasyState(EasyState* state) {
  if (!state) return;
  curl_easy_cleanup(state->easy);
  delete state;
}

DWORD PerformRequest(Request& request, const std::string& body) {
  EnsureCurlInitialised();
  Connection& conn = *request.connection;
  Session& session = *conn.session;
  // The connection handle's kept libcurl handle, or one of this request's own when another
  // request of the same connection handle runs meanwhile.
  struct KeptEasy {
    ConnectionCache* cache;
    EasyState* state;
    ~KeptEasy() {
      if (state) cache->ReturnEasy(state);
    }
  } kept{conn.connections.get(), conn.connections->TakeEasy()};
  struct OwnDeleter {
    void operator()(EasyState* s) const { DeleteEasyState(s); }
  };
  std::unique_ptr<EasyState, OwnDeleter> own;
  if (!kept.state) {
    own.reset(NewEasyState(conn.connections->share()));
    if (!own) return ERROR_NOT_ENOUGH_MEMORY;
  }
  EasyState& st = kept.state ? *kept.state : *own;
  CURL* c = st.easy;

  const bool secure = ((request.flags | conn.flags) & INTERNET_FLAG_SECURE) != 0;
  INTERNET_PORT port = conn.port;
  if (port == INTERNET_INVALID_PORT_NUMBER)
    port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;

  request.sent = false;
  request.used_tls = secure;
  request.status_code = 0;
  request.status_line.clear();
  request.header_lines.clear();
  request.body.clear();
  request.read_offset = 0;

  st.ex = Exchange{};
  Exchange& ex = st.ex;
  ex.request = &request;
  // Every setting along the handle chain, read once for this transfer.
  InternetOptions options = request.Resolved();
  ex.send_timeout_ms = *options.send_timeout_ms;
  ex.receive_timeout_ms = *options.receive_timeout_ms;
  st.error_text[0] = '\0';

  HandleProfile profile;
  profile.secure = secure;
  profile.agent = session.agent;
  if (const char* ca = std::getenv("KR_CA_FILE"); ca && *ca) profile.ca_file = ca;
  DWORD ignore = request.flags | options.security_flags;
  if (IgnoreCertificateFlagsAllowed()) {
    if (ignore & INTERNET_FLAG_IGNORE_CERT_CN_INVALID) profile.verify_host = 0;
    if (ignore & (INTERNET_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_UNKNOWN_CA))
      profile.verify_peer = 0;
  }
  profile.access_type = session.access_type;
  if (session.access_type == INTERNET_OPEN_TYPE_PROXY) {
    profile.proxy = secure ? session.https_proxy : session.http_proxy;
    profile.no_proxy = session.no_proxy;
  }
  auto user = std::move(options.user);
  auto password = std::move(options.password);
  if (!user) {
    std::lock_guard<std::mutex> guard(session.lock);
    if (!session.server_credentials.empty()) {
      auto it = session.server_credentials.find(conn.server + ":" + std::to_string(port));
      if (it != session.server_credentials.end()) {
        user = it->second.first;
        password = it->second.second;
      }
    }
  }
  if (user && !user->empty() && !(request.flags & INTERNET_FLAG_NO_AUTH)) {
    profile.user = std::move(user);
    profile.password = std::move(password);
  }
  auto proxy_user = std::move(options.proxy_user);
  if (proxy_user && !proxy_user->empty()) {
    profile.proxy_user = std::move(proxy_user);
    profile.proxy_password = std::move(options.proxy_password);
  }
  if (st.profile != profile) {
    if (st.profile) {
      // Back to the shared options only; the handle keeps its connections and caches.
      curl_easy_reset(c);
      SetSharedOptions(st);
      st.url.clear();
      st.follow = st.connect_timeout_ms = st.low_speed_time = -1;
      st.referrer.clear();
      st.headers.clear();
      st.pragma_no_cache = false;
      st.header_list.reset();
    }
    ApplyProfile(c, profile);
    st.profile = std::move(profile);
  }

  // libcurl copies the URL: it is set again only when the request goes elsewhere.
  std::string url = std::string(secure ? "https://" : "http://") + HostForUrl(conn.server) + ":" +
                    std::to_string(port) + request.object;
  if (url != st.url) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    st.url = std::move(url);
  }
  SetLong(c, CURLOPT_FOLLOWLOCATION, (request.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) ? 0L : 1L,
          st.follow);
  SetLong(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(*options.connect_timeout_ms),
          st.connect_timeout_ms);
  // A second guard beside the progress check: a transfer that stands still is dropped.
  // Summed in 64 bits: a time-out of 0xFFFFFFFF ("no limit") must not wrap into a short one.
  const std::uint64_t longest = std::max(ex.send_timeout_ms, ex.receive_timeout_ms);
  long idle_s = static_cast<long>(std::min<std::uint64_t>((longest + 999) / 1000, 0x7FFFFFFE));
  SetLong(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, idle_s + 1), st.low_speed_time);
  if (request.referrer != st.referrer) {
    curl_easy_setopt(c, CURLOPT_REFERER,
                     request.referrer.empty() ? nullptr : request.referrer.c_str());
    st.referrer = request.referrer;
  }

  // Headers: the caller's, and none of libcurl's own defaults that WinINet would not send.
  const bool pragma_no_cache = (request.flags & INTERNET_FLAG_PRAGMA_NOCACHE) != 0;
  auto same_headers = [&] {
    if (!st.header_list || st.pragma_no_cache != pragma_no_cache ||
        st.headers.size() != request.headers.size())
      return false;
    for (std::size_t i = 0; i < st.headers.size(); ++i)
      if (st.headers[i].name != request.headers[i].name ||
          st.headers[i].value != request.headers[i].value)
        return false;
    return true;
  };
  if (!same_headers()) {
    std::unique_ptr<curl_slist, SlistDeleter> list;
    auto add = [&list](const std::string& line) {
      curl_slist* next = curl_slist_append(list.get(), line.c_str());
      if (next) {
        (void)list.release();
        list.reset(next);
      }
    };
    for (const auto& h : request.headers)
      add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    if (!HasHeader(request.headers, "Accept")) add("Accept:");
    if (!HasHeader(request.headers, "Content-Type")) add("Content-Type:");
    if (!HasHeader(request.headers, "Expect")) add("Expect:");
    if (pragma_no_cache && !HasHeader(request.headers, "Pragma")) add("Pragma: no-cache");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    // The old list goes only once the handle points at the new one.
    st.header_list = std::move(list);
    st.headers = request.headers;
    st.pragma_no_cache = pragma_no_cache;
  }

  // The method, set in full for every request (none of these copy anything). The body pointer
  // of an earlier request may stay set below a GET or HEAD, which libcurl then does not read.
  if (request.verb == "GET" && body.empty()) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.verb == "HEAD") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST,
                     request.verb == "POST" ? nullptr : request.verb.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  }

  request.Notify(INTERNET_STATUS_SENDING_REQUEST, nullptr, 0);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    long connect_code = 0;
    curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    // A proxy that wants credentials for a tunnel answers like any other 407.
    if (!(connect_code == 407 && request.status_code == 407 && !ex.cancelled && !ex.timed_out))
      return MapCurlError(rc, c, ex, st.error_text);
  }
  if (request.status_line.empty()) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
  request.sent = true;
  if (!ex.body_written) {
    curl_off_t uploaded = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    DWORD sent_bytes = static_cast<DWORD>(uploaded);
    request.Notify(INTERNET_STATUS_REQUEST_SENT, &sent_bytes, sizeof sent_bytes);
  }
  request.Notify(INTERNET_STATUS_RECEIVING_RESPONSE, nullptr, 0);
  DWORD received = static_cast<DWORD>(request.body.size());
  request.Notify(INTERNET_STATUS_RESPONSE_RECEIVED, &received, sizeof received);
  return ERROR_SUCCESS;
}

}  // namespace platform::net
