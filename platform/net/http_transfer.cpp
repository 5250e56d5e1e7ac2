#include "platform/net/http_transfer.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <strings.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

// Applies the session's proxy choice.
void ApplyProxy(CURL* curl, const Session& session, bool secure) {
  switch (session.access_type) {
    case INTERNET_OPEN_TYPE_DIRECT:
      curl_easy_setopt(curl, CURLOPT_PROXY, "");
      break;
    case INTERNET_OPEN_TYPE_PROXY: {
      const std::string& proxy = secure ? session.https_proxy : session.http_proxy;
      curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
      if (!session.no_proxy.empty())
        curl_easy_setopt(curl, CURLOPT_NOPROXY, session.no_proxy.c_str());
      break;
    }
    default:
      // Preconfigured: libcurl reads http_proxy, https_proxy and no_proxy from the environment.
      break;
  }
}

}  // namespace

DWORD PerformRequest(Request& request, const std::string& body) {
  EnsureCurlInitialised();
  Connection& conn = *request.connection;
  Session& session = *conn.session;
  // The connection handle's kept libcurl handle, or one of this request's own when another
  // request of the same connection handle runs meanwhile.
  struct KeptEasy {
    ConnectionCache* cache;
    CURL* easy;
    ~KeptEasy() {
      if (easy) cache->ReturnEasy(easy);
    }
  } kept{conn.connections.get(), conn.connections->TakeEasy()};
  std::unique_ptr<CURL, CurlDeleter> curl;
  if (!kept.easy) {
    curl.reset(curl_easy_init());
    if (!curl) return ERROR_NOT_ENOUGH_MEMORY;
  }
  CURL* c = kept.easy ? kept.easy : curl.get();

  const bool secure = ((request.flags | conn.flags) & INTERNET_FLAG_SECURE) != 0;
  INTERNET_PORT port = conn.port;
  if (port == INTERNET_INVALID_PORT_NUMBER)
    port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  std::string url = std::string(secure ? "https://" : "http://") + HostForUrl(conn.server) + ":" +
                    std::to_string(port) + request.object;

  request.sent = false;
  request.used_tls = secure;
  request.status_code = 0;
  request.status_line.clear();
  request.header_lines.clear();
  request.body.clear();
  request.read_offset = 0;

  Exchange ex;
  ex.request = &request;
  ex.send_timeout_ms = request.SendTimeoutMs();
  ex.receive_timeout_ms = request.ReceiveTimeoutMs();

  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SHARE, conn.connections->share());
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION,
                   (request.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.ConnectTimeoutMs()));
  // A second guard beside the progress check: a transfer that stands still is dropped.
  // Summed in 64 bits: a time-out of 0xFFFFFFFF ("no limit") must not wrap into a short one.
  const std::uint64_t longest = std::max(ex.send_timeout_ms, ex.receive_timeout_ms);
  long idle_s = static_cast<long>(std::min<std::uint64_t>((longest + 999) / 1000, 0x7FFFFFFE));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, idle_s + 1));
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ex);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &OnConnected);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &ex);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  if (!session.agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, session.agent.c_str());
  if (!request.referrer.empty()) curl_easy_setopt(c, CURLOPT_REFERER, request.referrer.c_str());

  // TLS: always verified unless a test allowed the ignore flags.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (const char* ca = std::getenv("KR_CA_FILE"); ca && *ca) {
    // Only the named bundle is trusted (not the system's folder as well), which also lets
    // libcurl keep the authorities it read from it for the kept handle's next connections.
    curl_easy_setopt(c, CURLOPT_CAINFO, ca);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  DWORD ignore = request.flags | request.SecurityFlags();
  if (IgnoreCertificateFlagsAllowed()) {
    if (ignore & INTERNET_FLAG_IGNORE_CERT_CN_INVALID)
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    if (ignore & (INTERNET_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_UNKNOWN_CA))
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  }

  ApplyProxy(c, session, secure);
  auto user = request.User();
  auto password = request.Password();
  std::string host_key = conn.server + ":" + std::to_string(port);
  {
    std::lock_guard<std::mutex> guard(session.lock);
    auto it = session.server_credentials.find(host_key);
    if (!user && it != session.server_credentials.end()) {
      user = it->second.first;
      password = it->second.second;
    }
  }
  if (user && !user->empty() && !(request.flags & INTERNET_FLAG_NO_AUTH)) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user->c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password ? password->c_str() : "");
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  }
  auto proxy_user = request.ProxyUser();
  auto proxy_password = request.ProxyPassword();
  if (proxy_user && !proxy_user->empty()) {
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy_user->c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy_password ? proxy_password->c_str() : "");
    curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  }

  // Headers: the caller's, and none of libcurl's own defaults that WinINet would not send.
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
  if ((request.flags & INTERNET_FLAG_PRAGMA_NOCACHE) && !HasHeader(request.headers, "Pragma"))
    add("Pragma: no-cache");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

  if (request.verb == "GET" && body.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.verb == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    if (request.verb != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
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
      return MapCurlError(rc, c, ex, error_text);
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
