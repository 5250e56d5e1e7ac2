/*
 * Implements the WinINet calls for synchronous HTTP and HTTPS on top of a transfer layer. Session,
 * connection and request objects are registered as a tree of handles; each call looks its handle
 * up, checks its type and arguments, and reports failure through the last error. A request must be
 * sent before its status, headers or body can be read: PerformRequest fills the request object,
 * and the query and read calls then serve from memory. Callbacks pass from parent to child when
 * the child is made. Option values and callbacks are changed under the lock of their object,
 * process-wide timeouts under a global lock.
 */
#include "platform/net/wininet.h"

#include <curl/curl.h>

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/base/errors.h"
#include "platform/net/http_transfer.h"
#include "platform/net/internet_objects.h"
#include "platform/net/net_settings.h"

using namespace platform::net;

namespace {

// Request flags this client honours; everything else is refused.
constexpr DWORD kAcceptedRequestFlags =
    INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_PRAGMA_NOCACHE |
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
    INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_NO_AUTO_REDIRECT |
    INTERNET_FLAG_HYPERLINK | INTERNET_FLAG_RESYNCHRONIZE | INTERNET_FLAG_IGNORE_CERT_CN_INVALID |
    INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;
// These two bits are also in the accepted set, so they pass the first test in CheckRequestFlags
// and meet a second one that asks whether they are allowed at all.
constexpr DWORD kIgnoreCertFlags =
    INTERNET_FLAG_IGNORE_CERT_CN_INVALID | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;
// The most InternetQueryDataAvailable reports at once.
constexpr std::size_t kReadChunk = 16 * 1024;

// Sets the last error and gives a null pointer in one expression; Fail<void> fits the functions
// here that return a HINTERNET.
template <class T>
T* Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}
BOOL FailBool(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// On refusal the last error is already set, so callers just return null. The log names the
// offending bits alone: INTERNET_FLAG_SECURE together with one unknown bit logs the unknown bit.
bool CheckRequestFlags(DWORD flags, const char* call) {
  if (flags & ~kAcceptedRequestFlags) {
    std::ostringstream s;
    s << call << ": unsupported flags 0x" << std::hex << (flags & ~kAcceptedRequestFlags);
    LogRefusal(s.str());
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  if ((flags & kIgnoreCertFlags) && !platform::net::IgnoreCertificateFlagsAllowed()) {
    LogRefusal(std::string(call) + ": certificate checks cannot be switched off");
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  return true;
}

// A length of -1 means the text is zero-terminated. With another length, at most that many bytes
// are read, and an earlier zero still ends the text, so a caller may pass a count that includes
// the terminator.
std::string TextOf(LPCSTR text, DWORD length) {
  if (!text) return {};
  if (length == static_cast<DWORD>(-1)) return text;
  return std::string(text, strnlen(text, length));
}

// Strips spaces and tabs at both ends and keeps those inside: " a b " gives "a b". A text of
// blanks alone gives an empty one.
std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Guards values that end up in header lines: a CR or LF inside one would end the line and begin
// another header.
bool ContainsLineBreak(const std::string& s) {
  return s.find_first_of("\r\n") != std::string::npos;
}

// Adds CRLF-separated header lines to a request under WinINet's modifiers.
DWORD AddHeaders(Request& request, const std::string& text, DWORD modifiers) {
  constexpr DWORD kKnown = HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_ADD_IF_NEW |
                           HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA |
                           HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON | 0xFFFF;
  if (modifiers & ~kKnown) return ERROR_INVALID_PARAMETER;
  // All lines are parsed before the request is touched, so a malformed line anywhere in the text
  // leaves the request's headers as they were.
  std::vector<RequestHeader> parsed;
  std::size_t pos = 0;
  // CR and LF each end a line. In "X: 1\r\nY: 2" the CR ends the first line, the LF then yields an
  // empty line that is skipped, and "Y: 2" follows. After the last line pos becomes size + 1,
  // which ends the loop; pos equal to the size is still valid for substr.
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() + 1 : end + 1;
    if (Trim(line).empty()) continue;
    auto colon = line.find(':');
    // A line needs a name before its colon; a missing colon or one in the first place is refused.
    if (colon == std::string::npos || colon == 0) return ERROR_HTTP_INVALID_HEADER;
    std::string name = Trim(line.substr(0, colon));
    // Blanks around the name were trimmed, so one found here lies inside it, as in "Bad Name: x".
    if (name.find_first_of(" \t") != std::string::npos) return ERROR_HTTP_INVALID_HEADER;
    parsed.push_back({name, Trim(line.substr(colon + 1))});
  }
  // Lines are applied in order and each sees the effect of those before it. With ADD and REPLACE,
  // "A: 1\r\nA: 2" on a request without A adds the first and then overwrites it, leaving "A: 2".
  for (auto& h : parsed) {
    auto same = [&](const RequestHeader& o) {
      return strcasecmp(o.name.c_str(), h.name.c_str()) == 0;
    };
    auto it = std::find_if(request.headers.begin(), request.headers.end(), same);
    // REPLACE is tested first and so wins over the other modifiers. It acts on the first header of
    // that name, and an empty value removes that header. If the name is absent, the line is
    // dropped unless ADD is given too.
    if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
      if (it != request.headers.end()) {
        if (h.value.empty())
          request.headers.erase(it);
        else
          it->value = h.value;
      } else if (modifiers & HTTP_ADDREQ_FLAG_ADD) {
        if (!h.value.empty()) request.headers.push_back(h);
      }
    } else if (modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
      if (it != request.headers.end()) return ERROR_HTTP_HEADER_ALREADY_EXISTS;
      request.headers.push_back(h);
    } else if (modifiers &
               (HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA | HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON)) {
      // Joins the new value to the old one: "a" and "b" become "a, b" or "a; b". If both modifiers
      // are set, the comma wins.
      if (it != request.headers.end())
        it->value += ((modifiers & HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA) ? ", " : "; ") + h.value;
      else
        request.headers.push_back(h);
    } else {
      // Without a modifier that looks at existing headers, the line is simply appended, so
      // duplicates of a name are kept.
      request.headers.push_back(h);
    }
  }
  return ERROR_SUCCESS;
}

// Copies a text into a caller's buffer: on success the length without the terminating zero, on a
// short buffer ERROR_INSUFFICIENT_BUFFER and the size needed with it.
BOOL AnswerText(const std::string& text, LPVOID buffer, LPDWORD length) {
  if (!length) return FailBool(ERROR_INVALID_PARAMETER);
  // One more than the text, for the terminating zero: "OK" needs 3 bytes, while success reports 2.
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (!buffer || *length < needed) {
    *length = needed;
    return FailBool(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, text.data(), text.size());
  static_cast<char*>(buffer)[text.size()] = '\0';
  *length = static_cast<DWORD>(text.size());
  return TRUE;
}

// Like AnswerText but adds no terminator and counts none, for data that carries its own zero
// bytes; the length is the same on success and on a short buffer.
BOOL AnswerBytes(const std::string& bytes, LPVOID buffer, LPDWORD length) {
  if (!length) return FailBool(ERROR_INVALID_PARAMETER);
  if (!buffer || *length < bytes.size()) {
    *length = static_cast<DWORD>(bytes.size());
    return FailBool(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, bytes.data(), bytes.size());
  *length = static_cast<DWORD>(bytes.size());
  return TRUE;
}

BOOL AnswerDword(DWORD value, LPVOID buffer, LPDWORD length) {
  if (!length) return FailBool(ERROR_INVALID_PARAMETER);
  if (!buffer || *length < sizeof(DWORD)) {
    *length = sizeof(DWORD);
    return FailBool(ERROR_INSUFFICIENT_BUFFER);
  }
  // Copied bytewise, as the caller's buffer is untyped and need not be aligned for a DWORD.
  std::memcpy(buffer, &value, sizeof value);
  *length = sizeof(DWORD);
  return TRUE;
}

// Null means the level has no header name here, and HttpQueryInfoA then refuses it. Levels
// answered from the status line or from the whole header block are handled before this is asked.
const char* HeaderNameOfLevel(DWORD level) {
  switch (level) {
    case HTTP_QUERY_CONTENT_TYPE:
      return "Content-Type";
    case HTTP_QUERY_CONTENT_LENGTH:
      return "Content-Length";
    case HTTP_QUERY_LOCATION:
      return "Location";
    case HTTP_QUERY_PROXY_AUTHENTICATE:
      return "Proxy-Authenticate";
    case HTTP_QUERY_WWW_AUTHENTICATE:
      return "WWW-Authenticate";
    default:
      return nullptr;
  }
}

// Translates a WinINet proxy list ("host:port" or "http=host:port https=host:port").
void ParseProxyList(Session& session, const std::string& list) {
  std::string normalised = list;
  std::replace(normalised.begin(), normalised.end(), ';', ' ');
  std::istringstream in(normalised);
  std::string item;
  while (in >> item) {
    auto eq = item.find('=');
    if (eq == std::string::npos) {
      // An entry without a scheme fills whichever proxies are still empty, while a scheme entry
      // below overwrites. So "http=a:1 b:2" gives a:1 for http and b:2 for https.
      if (session.http_proxy.empty()) session.http_proxy = item;
      if (session.https_proxy.empty()) session.https_proxy = item;
    } else {
      std::string scheme = item.substr(0, eq);
      std::string value = item.substr(eq + 1);
      // Schemes other than http and https are passed over without an error.
      if (strcasecmp(scheme.c_str(), "http") == 0) session.http_proxy = value;
      if (strcasecmp(scheme.c_str(), "https") == 0) session.https_proxy = value;
    }
  }
}

// Translates a WinINet bypass list to libcurl's comma-separated form.
std::string ParseBypassList(const std::string& list) {
  std::string normalised = list;
  std::replace(normalised.begin(), normalised.end(), ';', ' ');
  std::istringstream in(normalised);
  std::string item, out;
  auto add = [&out](const std::string& v) { out += (out.empty() ? "" : ",") + v; };
  while (in >> item) {
    if (item == "<local>") {
      add("localhost");
      add("127.0.0.1");
      add("::1");
    } else if (item.rfind("*.", 0) == 0) {
      // Dropping the star leaves a leading dot, which libcurl matches as a domain suffix.
      add(item.substr(1));
    } else if (item != "*") {
      add(item);
    } else {
      add("*");
    }
  }
  return out;
}

// Tells two failures apart: an unknown handle, and a live handle of another kind, such as a
// session where a request is needed. The returned shared pointer keeps the object alive for the
// rest of the call, even if its handle is closed meanwhile.
template <class T>
std::shared_ptr<T> LookupTyped(HINTERNET handle) {
  auto object = Lookup(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto typed = std::dynamic_pointer_cast<T>(object);
  if (!typed) SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  return typed;
}

// Must run after Register: the note carries object.handle, which the functions here do not fill in
// themselves.
void NotifyCreated(InternetObject& object) {
  INTERNET_ASYNC_RESULT result{reinterpret_cast<DWORD_PTR>(object.handle), 0};
  object.Notify(INTERNET_STATUS_HANDLE_CREATED, &result, sizeof result);
}

// Builds a request below a connection but does not register it, so the caller can finish filling
// it in before a handle makes it reachable.
std::shared_ptr<Request> MakeRequest(const std::shared_ptr<Connection>& conn, DWORD flags,
                                     DWORD_PTR context) {
  auto request = std::make_shared<Request>();
  request->connection = conn;
  request->parent = conn;
  request->flags = flags;
  request->context = context;
  {
    // InternetSetStatusCallback writes the callback under this same lock. The value is copied
    // once, so a later change on the connection does not reach this request.
    std::lock_guard<std::mutex> guard(conn->lock);
    request->callback = conn->callback;
  }
  return request;
}

}  // namespace

HINTERNET InternetOpenA(LPCSTR agent, DWORD access_type, LPCSTR proxy, LPCSTR proxy_bypass,
                        DWORD flags) {
  // Any flag, such as the one for asynchronous use, is refused, so the calls below can finish
  // their work before they return.
  if (flags != 0) {
    LogRefusal("InternetOpenA: only synchronous online sessions are supported");
    return Fail<void>(ERROR_NOT_SUPPORTED);
  }
  auto session = std::make_shared<Session>();
  session->agent = agent ? agent : "";
  switch (access_type) {
    case INTERNET_OPEN_TYPE_PRECONFIG:
    case INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY:
      session->access_type = INTERNET_OPEN_TYPE_PRECONFIG;
      break;
    case INTERNET_OPEN_TYPE_DIRECT:
      session->access_type = INTERNET_OPEN_TYPE_DIRECT;
      break;
    case INTERNET_OPEN_TYPE_PROXY:
      // The proxy type makes no sense without a list. For the other access types the proxy
      // arguments are not looked at.
      if (!proxy || !*proxy) return Fail<void>(ERROR_INVALID_PARAMETER);
      session->access_type = INTERNET_OPEN_TYPE_PROXY;
      ParseProxyList(*session, proxy);
      if (proxy_bypass) session->no_proxy = ParseBypassList(proxy_bypass);
      break;
    default:
      return Fail<void>(ERROR_INVALID_PARAMETER);
  }
  // A session has no parent, so it is the root of its handle tree.
  HINTERNET handle = Register(session, nullptr);
  if (!handle) return Fail<void>(ERROR_INTERNET_OUT_OF_HANDLES);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

HINTERNET InternetConnectA(HINTERNET session_handle, LPCSTR server, INTERNET_PORT port, LPCSTR user,
                           LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context) {
  auto session = LookupTyped<Session>(session_handle);
  if (!session) return nullptr;
  if (!server || !*server) return Fail<void>(ERROR_INVALID_PARAMETER);
  if (service != INTERNET_SERVICE_HTTP) {
    LogRefusal("InternetConnectA: only the HTTP service is supported");
    return Fail<void>(ERROR_NOT_SUPPORTED);
  }
  if (!CheckRequestFlags(flags, "InternetConnectA")) return nullptr;
  std::string host = server;
  // In a URL these characters end the host or, like "@", turn what stands before them into a user
  // part; white space and line breaks have no place in a host either.
  if (host.find_first_of("/?#@ \t\r\n") != std::string::npos)
    return Fail<void>(ERROR_INTERNET_INVALID_URL);
  auto conn = std::make_shared<Connection>();
  conn->session = session;
  conn->parent = session;
  conn->server = host;
  conn->port = port;
  conn->flags = flags;
  conn->context = context;
  // An empty name or password counts as not given and leaves the option unset, rather than set to
  // an empty text.
  if (user && *user) conn->options.user = user;
  if (password && *password) conn->options.password = password;
  {
    // The lock is held just for the copy and released before Register and the creation note, so a
    // callback that locks the session does not meet it still held.
    std::lock_guard<std::mutex> guard(session->lock);
    conn->callback = session->callback;
  }
  HINTERNET handle = Register(conn, session_handle);
  if (!handle) return Fail<void>(ERROR_INVALID_HANDLE);
  NotifyCreated(*conn);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object, LPCSTR version,
                           LPCSTR referrer, LPCSTR* accept_types, DWORD flags, DWORD_PTR context) {
  auto conn = LookupTyped<Connection>(connection);
  if (!conn) return nullptr;
  if (!CheckRequestFlags(flags, "HttpOpenRequestA")) return nullptr;
  // A null or empty version is taken as HTTP/1.1.
  if (version && *version && std::strcmp(version, "HTTP/1.1") != 0) {
    LogRefusal(std::string("HttpOpenRequestA: only HTTP/1.1 is spoken, not ") + version);
    return Fail<void>(ERROR_NOT_SUPPORTED);
  }
  std::string v = verb && *verb ? verb : "GET";
  // The verb opens the request line, where a blank or a line break would split it.
  if (v.find_first_of(" \t\r\n") != std::string::npos) return Fail<void>(ERROR_INVALID_PARAMETER);
  std::string path = object && *object ? object : "/";
  // "echo" becomes "/echo", so the path is absolute whichever form the caller uses.
  if (path.front() != '/') path = "/" + path;
  // A "#" would start a fragment and silently shorten the path the request goes to.
  if (path.find_first_of(" \t\r\n#") != std::string::npos)
    return Fail<void>(ERROR_INTERNET_INVALID_URL);
  std::string ref = referrer ? referrer : "";
  if (ContainsLineBreak(ref)) return Fail<void>(ERROR_INVALID_PARAMETER);

  auto request = MakeRequest(conn, flags, context);
  request->verb = v;
  request->object = path;
  request->referrer = ref;
  if (accept_types) {
    std::string accept;
    // The array ends with a null pointer. {"text/html", "image/png"} becomes the single header
    // "Accept: text/html, image/png"; an empty array adds none.
    for (LPCSTR* t = accept_types; *t; ++t) {
      if (ContainsLineBreak(*t)) return Fail<void>(ERROR_INVALID_PARAMETER);
      accept += (accept.empty() ? "" : ", ") + std::string(*t);
    }
    if (!accept.empty()) request->headers.push_back({"Accept", accept});
  }
  // Every check comes before this, so a refused call leaves no handle behind and sends no creation
  // note.
  HINTERNET handle = Register(request, connection);
  if (!handle) return Fail<void>(ERROR_INVALID_HANDLE);
  NotifyCreated(*request);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

// Headers added here stay on the request object and go out with the next send; a refused text
// changes the last error to the reason AddHeaders gave.
BOOL HttpAddRequestHeadersA(HINTERNET handle, LPCSTR headers, DWORD length, DWORD modifiers) {
  auto request = LookupTyped<Request>(handle);
  if (!request) return FALSE;
  if (!headers) return FailBool(ERROR_INVALID_PARAMETER);
  DWORD rc = AddHeaders(*request, TextOf(headers, length), modifiers);
  if (rc != ERROR_SUCCESS) return FailBool(rc);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL HttpSendRequestA(HINTERNET handle, LPCSTR headers, DWORD headers_length, LPVOID body,
                      DWORD body_length) {
  auto request = LookupTyped<Request>(handle);
  if (!request) return FALSE;
  if (headers) {
    std::string text = TextOf(headers, headers_length);
    DWORD rc = AddHeaders(*request, text, HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
    if (rc != ERROR_SUCCESS) return FailBool(rc);
  }
  std::string payload;
  if (body && body_length) payload.assign(static_cast<const char*>(body), body_length);
  DWORD rc = PerformRequest(*request, payload);
  // The handle may be closed while the transfer runs. The request object survives through the
  // shared pointer, but the result is then reported as cancelled, even if the transfer itself
  // succeeded.
  if (request->closed) rc = ERROR_INTERNET_OPERATION_CANCELLED;
  if (rc != ERROR_SUCCESS) return FailBool(rc);
  INTERNET_ASYNC_RESULT result{1, 0};
  request->Notify(INTERNET_STATUS_REQUEST_COMPLETE, &result, sizeof result);
  // Set after the note, so that whatever a callback did to the last error does not show after a
  // successful call.
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL HttpQueryInfoA(HINTERNET handle, DWORD info_level, LPVOID buffer, LPDWORD length,
                    LPDWORD index) {
  auto request = LookupTyped<Request>(handle);
  if (!request) return FALSE;
  if (!length) return FailBool(ERROR_INVALID_PARAMETER);
  DWORD modifiers = info_level & HTTP_QUERY_MODIFIER_FLAGS_MASK;
  DWORD level = info_level & HTTP_QUERY_HEADER_MASK;
  if (modifiers &
      (HTTP_QUERY_FLAG_REQUEST_HEADERS | HTTP_QUERY_FLAG_SYSTEMTIME | HTTP_QUERY_FLAG_COALESCE)) {
    LogRefusal("HttpQueryInfoA: only response headers, as text or number");
    return FailBool(ERROR_NOT_SUPPORTED);
  }
  // Until a send has succeeded in getting an answer there is no status line or header to report.
  if (!request->sent) return FailBool(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  const bool number = modifiers & HTTP_QUERY_FLAG_NUMBER;

  std::string text;
  switch (level) {
    case HTTP_QUERY_STATUS_CODE:
      if (number) return AnswerDword(request->status_code, buffer, length);
      text = std::to_string(request->status_code);
      break;
    case HTTP_QUERY_STATUS_TEXT: {
      // "HTTP/1.1 200 OK" -> "OK"
      auto first = request->status_line.find(' ');
      // If there is no second space, as in "HTTP/1.1 200", the text is empty. Further spaces
      // belong to the phrase, so "Not Found" stays whole.
      auto second = first == std::string::npos ? first : request->status_line.find(' ', first + 1);
      text = second == std::string::npos ? "" : request->status_line.substr(second + 1);
      break;
    }
    case HTTP_QUERY_VERSION:
      text = request->status_line.substr(0, request->status_line.find(' '));
      break;
    case HTTP_QUERY_RAW_HEADERS_CRLF:
      if (number) return FailBool(ERROR_HTTP_INVALID_QUERY_REQUEST);
      text = request->status_line + "\r\n";
      for (const auto& line : request->header_lines) text += line + "\r\n";
      text += "\r\n";
      return AnswerText(text, buffer, length);
    // Each line ends in a zero and one more zero closes the list: status line "A" and header "B"
    // give "A", 0, "B", 0, 0, five bytes. AnswerBytes is used because AnswerText would add a
    // sixth.
    case HTTP_QUERY_RAW_HEADERS: {
      if (number) return FailBool(ERROR_HTTP_INVALID_QUERY_REQUEST);
      std::string bytes = request->status_line;
      bytes.push_back('\0');
      for (const auto& line : request->header_lines) {
        bytes += line;
        bytes.push_back('\0');
      }
      bytes.push_back('\0');
      return AnswerBytes(bytes, buffer, length);
    }
    default: {
      std::string name;
      if (level == HTTP_QUERY_CUSTOM) {
        if (!buffer || *length == 0) return FailBool(ERROR_INVALID_PARAMETER);
        // For a custom query the buffer holds the header's name on entry and its value on return.
        // The name is copied out first, and a too short buffer is not written to, so the caller
        // can still find the name there.
        name.assign(static_cast<const char*>(buffer),
                    strnlen(static_cast<const char*>(buffer), *length));
      } else if (const char* known = HeaderNameOfLevel(level)) {
        name = known;
      } else {
        LogRefusal("HttpQueryInfoA: unsupported information level " + std::to_string(level));
        return FailBool(ERROR_HTTP_INVALID_QUERY_REQUEST);
      }
      // The index picks among headers of the same name, counted from 0. With two Set-Cookie lines,
      // 0 gives the first and moves the index to 1, the next call gives the second, and a third
      // ends with ERROR_HTTP_HEADER_NOT_FOUND.
      DWORD wanted = index ? *index : 0;
      DWORD seen = 0;
      bool found = false;
      for (const auto& line : request->header_lines) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (strcasecmp(Trim(line.substr(0, colon)).c_str(), name.c_str()) != 0) continue;
        if (seen++ == wanted) {
          text = Trim(line.substr(colon + 1));
          found = true;
          break;
        }
      }
      if (!found) return FailBool(ERROR_HTTP_HEADER_NOT_FOUND);
      if (number) {
        char* end = nullptr;
        unsigned long v = std::strtoul(text.c_str(), &end, 10);
        // The whole value must be a number: "12" passes, while "12 bytes" stops at the blank and
        // is refused.
        if (text.empty() || *end != '\0') return FailBool(ERROR_HTTP_INVALID_HEADER);
        BOOL ok = AnswerDword(static_cast<DWORD>(v), buffer, length);
        if (ok && index) *index = wanted + 1;
        return ok;
      }
      BOOL ok = AnswerText(text, buffer, length);
      // The index moves on success alone, so a retry after ERROR_INSUFFICIENT_BUFFER gets the same
      // header and not the next one.
      if (ok && index) *index = wanted + 1;
      return ok;
    }
  }
  // With the number flag just the status text and the version come this far, as the status code
  // was answered above; a text such as "OK" has no digits to read and is refused.
  if (number) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') return FailBool(ERROR_HTTP_INVALID_HEADER);
    return AnswerDword(static_cast<DWORD>(v), buffer, length);
  }
  return AnswerText(text, buffer, length);
}

namespace {

// State shared by the fault hooks and InternetQueryDataAvailable, guarded by its lock. The error
// is handed out while left is not 0, and calls counts on regardless.
struct DataAvailableFaults {
  std::mutex lock;
  int left = 0;  // -1: every call
  DWORD error = 0;
  std::uint64_t calls = 0;
};

// Created on first use and not destroyed, so a call made during process shutdown still finds a
// usable lock.
DataAvailableFaults& Faults() {
  static auto* faults = new DataAvailableFaults;  // lives to the end of the process
  return *faults;
}

// The planned failure of this call, 0 when none.
DWORD PlannedDataAvailableFault() {
  DataAvailableFaults& faults = Faults();
  std::lock_guard<std::mutex> hold(faults.lock);
  ++faults.calls;
  if (faults.left == 0) return 0;
  // A negative count is not lowered and so lasts until it is set again. With 2 left, the next two
  // calls get the error and the third goes through.
  if (faults.left > 0) --faults.left;
  return faults.error;
}

}  // namespace

namespace platform {

// Count and error change under one lock, so no call can pair a new count with an old error. A
// count of 0 ends the faults; the call counter is not reset.
void FailDataAvailableForTests(int count, DWORD error) {
  DataAvailableFaults& faults = Faults();
  std::lock_guard<std::mutex> hold(faults.lock);
  faults.left = count;
  faults.error = error;
}

// The count runs from the start of the process and includes failed calls, so a test should compare
// the values before and after.
std::uint64_t DataAvailableCallsForTests() {
  DataAvailableFaults& faults = Faults();
  std::lock_guard<std::mutex> hold(faults.lock);
  return faults.calls;
}

}  // namespace platform

BOOL InternetQueryDataAvailable(HINTERNET handle, LPDWORD available, DWORD flags,
                                DWORD_PTR context) {
  // Comes before the handle is looked up, so a planned fault strikes and is used up even by a call
  // with a bad handle.
  if (const DWORD fault = PlannedDataAvailableFault(); fault != 0) return FailBool(fault);
  auto request = LookupTyped<Request>(handle);
  if (!request) return FALSE;
  if (!available || flags != 0) return FailBool(ERROR_INVALID_PARAMETER);
  if (!request->sent) return FailBool(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  // The body is already in memory, so this does not wait. With 40000 bytes unread and full reads
  // in between, the answers are 16384, 16384, 7232 and then 0, which marks the end. Asking does
  // not move the read position.
  std::size_t left = request->body.size() - request->read_offset;
  *available = static_cast<DWORD>(std::min(left, kReadChunk));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL InternetReadFile(HINTERNET handle, LPVOID buffer, DWORD size, LPDWORD read) {
  auto request = LookupTyped<Request>(handle);
  if (!request) return FALSE;
  // A null buffer is accepted for a size of 0, and then nothing is copied.
  if (!read || (!buffer && size)) return FailBool(ERROR_INVALID_PARAMETER);
  if (!request->sent) return FailBool(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  std::size_t left = request->body.size() - request->read_offset;
  // Never more than what is left, so the offset cannot pass the end of the body. At the end the
  // call succeeds with 0 bytes read, which is how a caller's loop knows to stop.
  std::size_t n = std::min<std::size_t>(left, size);
  if (n) std::memcpy(buffer, request->body.data() + request->read_offset, n);
  request->read_offset += n;
  *read = static_cast<DWORD>(n);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  // Unregister gives back the objects it removed, children included. They stay alive in this list
  // until their closing notes are sent, although their handles are already gone from the table.
  auto removed = Unregister(handle);
  if (removed.empty()) return FailBool(ERROR_INVALID_HANDLE);
  // Children first, as their closing notes come before their parent's.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
    // A local copy, since the note passes the address of the handle value.
    HINTERNET h = (*it)->handle;
    (*it)->Notify(INTERNET_STATUS_HANDLE_CLOSING, &h, sizeof h);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

HINTERNET InternetOpenUrlA(HINTERNET session_handle, LPCSTR url, LPCSTR headers,
                           DWORD headers_length, DWORD flags, DWORD_PTR context) {
  auto session = LookupTyped<Session>(session_handle);
  if (!session) return nullptr;
  if (!url || !*url) return Fail<void>(ERROR_INVALID_PARAMETER);
  if (!CheckRequestFlags(flags, "InternetOpenUrlA")) return nullptr;

  CURLU* parts = curl_url();
  if (!parts) return Fail<void>(ERROR_NOT_ENOUGH_MEMORY);
  // Frees the parsed URL on each return path below, of which there are several.
  struct PartsDeleter {
    CURLU* p;
    ~PartsDeleter() { curl_url_cleanup(p); }
  } parts_guard{parts};
  // With no flags libcurl does not guess a scheme, so "localhost/x" is refused here.
  if (curl_url_set(parts, CURLUPART_URL, url, 0) != CURLUE_OK)
    return Fail<void>(ERROR_INTERNET_INVALID_URL);
  // Copies the part into a string and frees libcurl's own copy at once. A part the URL lacks comes
  // back as an empty optional, so callers can tell it from an empty text.
  auto get = [parts](CURLUPart part, unsigned int flags = 0) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(parts, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string s = value;
    curl_free(value);
    return s;
  };
  std::string scheme = get(CURLUPART_SCHEME).value_or("");
  bool secure;
  if (strcasecmp(scheme.c_str(), "https") == 0)
    secure = true;
  else if (strcasecmp(scheme.c_str(), "http") == 0)
    secure = false;
  else
    return Fail<void>(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  auto host = get(CURLUPART_HOST);
  if (!host || host->empty()) return Fail<void>(ERROR_INTERNET_INVALID_URL);
  // An IPv6 host comes with its brackets; "[::1]" is stored as "::1".
  if (host->front() == '[' && host->back() == ']') host = host->substr(1, host->size() - 2);
  std::string path = get(CURLUPART_PATH).value_or("/");
  // The query belongs to the request target, as in "/chunked/3/5?x=1". A fragment is not read from
  // the URL, as it is not sent to a server.
  if (auto query = get(CURLUPART_QUERY)) path += "?" + *query;
  auto port = get(CURLUPART_PORT);

  // The connection of an opened URL has no handle of its own; the request hangs below the session.
  auto conn = std::make_shared<Connection>();
  conn->session = session;
  conn->parent = session;
  conn->server = *host;
  // 0 records that the URL named no port. libcurl has already checked that the port is a number in
  // range, so stoi does not throw.
  conn->port = port ? static_cast<INTERNET_PORT>(std::stoi(*port)) : 0;
  {
    std::lock_guard<std::mutex> guard(session->lock);
    conn->callback = session->callback;
  }
  // The URL carries them percent-encoded; the server is given what they stand for.
  if (auto user = get(CURLUPART_USER, CURLU_URLDECODE)) conn->options.user = *user;
  if (auto password = get(CURLUPART_PASSWORD, CURLU_URLDECODE)) conn->options.password = *password;

  // The scheme decides on TLS: an https URL sets the secure flag even if the caller passed none.
  auto request = MakeRequest(conn, flags | (secure ? INTERNET_FLAG_SECURE : 0), context);
  request->object = path;
  if (headers) {
    // ADD without REPLACE appends each line, so a name given twice is sent twice, unlike in
    // HttpSendRequestA.
    DWORD rc = AddHeaders(*request, TextOf(headers, headers_length), HTTP_ADDREQ_FLAG_ADD);
    if (rc != ERROR_SUCCESS) return Fail<void>(rc);
  }
  // Registered before the transfer, so that a callback learns the handle and can close it while
  // the transfer runs; the closed test below catches that.
  HINTERNET handle = Register(request, session_handle);
  if (!handle) return Fail<void>(ERROR_INVALID_HANDLE);
  NotifyCreated(*request);
  DWORD rc = PerformRequest(*request, {});
  if (request->closed) rc = ERROR_INTERNET_OPERATION_CANCELLED;
  if (rc != ERROR_SUCCESS) {
    // The caller gets no handle on failure and could not close it. The last error is set after
    // this, so it tells why the transfer failed.
    Unregister(handle);
    return Fail<void>(rc);
  }
  SetLastError(ERROR_SUCCESS);
  return handle;
}

// A null handle asks for the process-wide settings, which exist for the timeouts alone; other
// options need an object. A short buffer gets the size needed, as in the Answer functions that do
// the writing.
BOOL InternetQueryOptionA(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD length) {
  if (!length) return FailBool(ERROR_INVALID_PARAMETER);
  std::shared_ptr<InternetObject> object;
  if (handle) {
    object = Lookup(handle);
    if (!object) return FailBool(ERROR_INVALID_HANDLE);
  }
  // Takes both the stored field and the getter, since an object answers through its getter and the
  // process-wide settings are read directly. A process-wide timeout that was not set reads as
  // 60000 ms.
  auto timeout = [&](std::optional<DWORD> InternetOptions::*field,
                     DWORD (InternetObject::*get)() const) {
    if (object) return AnswerDword((object.get()->*get)(), buffer, length);
    std::lock_guard<std::mutex> guard(GlobalOptionsLock());
    return AnswerDword((GlobalOptions().*field).value_or(60000), buffer, length);
  };
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      return timeout(&InternetOptions::connect_timeout_ms, &InternetObject::ConnectTimeoutMs);
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT:
      return timeout(&InternetOptions::send_timeout_ms, &InternetObject::SendTimeoutMs);
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
      return timeout(&InternetOptions::receive_timeout_ms, &InternetObject::ReceiveTimeoutMs);
    default:
      break;
  }
  if (!object) return FailBool(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  switch (option) {
    case INTERNET_OPTION_HANDLE_TYPE:
      return AnswerDword(object->HandleType(), buffer, length);
    case INTERNET_OPTION_CONTEXT_VALUE:
      // The context has the size of a pointer, 8 bytes on a 64-bit system, so AnswerDword would
      // cut it.
      if (!buffer || *length < sizeof(DWORD_PTR)) {
        *length = sizeof(DWORD_PTR);
        return FailBool(ERROR_INSUFFICIENT_BUFFER);
      }
      std::memcpy(buffer, &object->context, sizeof(DWORD_PTR));
      *length = sizeof(DWORD_PTR);
      return TRUE;
    case INTERNET_OPTION_USERNAME:
      // A name that was not set reads as an empty text: the call succeeds with length 0, given
      // room for the terminating zero.
      return AnswerText(object->User().value_or(""), buffer, length);
    case INTERNET_OPTION_PASSWORD:
      return AnswerText(object->Password().value_or(""), buffer, length);
    case INTERNET_OPTION_PROXY_USERNAME:
      return AnswerText(object->ProxyUser().value_or(""), buffer, length);
    case INTERNET_OPTION_PROXY_PASSWORD:
      return AnswerText(object->ProxyPassword().value_or(""), buffer, length);
    case INTERNET_OPTION_SECURITY_FLAGS: {
      auto request = std::dynamic_pointer_cast<Request>(object);
      if (!request) return FailBool(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
      // The ignore flags a request was opened with can be merged in directly, as WinINet gives
      // them the same bit values as the matching security flags. The secure bits are added once a
      // sent request has really used TLS.
      DWORD flags = request->SecurityFlags() | (request->flags & kIgnoreCertFlags);
      if (request->sent && request->used_tls)
        flags |= SECURITY_FLAG_SECURE | SECURITY_FLAG_STRENGTH_STRONG;
      return AnswerDword(flags, buffer, length);
    }
    default:
      LogRefusal("InternetQueryOptionA: unsupported option " + std::to_string(option));
      return FailBool(ERROR_INTERNET_INVALID_OPTION);
  }
}

// A null handle changes the process-wide timeouts; a handle changes just its own object. Options
// that are not timeouts need a handle.
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length) {
  std::shared_ptr<InternetObject> object;
  if (handle) {
    object = Lookup(handle);
    if (!object) return FailBool(ERROR_INVALID_HANDLE);
  }
  auto dword_value = [&](DWORD& out) {
    // FailBool gives FALSE, so the comparison yields false while setting the last error on the
    // way; the callers return without setting it again.
    if (!buffer) return FailBool(ERROR_INVALID_PARAMETER) == TRUE;
    if (length != sizeof(DWORD)) return FailBool(ERROR_INTERNET_BAD_OPTION_LENGTH) == TRUE;
    std::memcpy(&out, buffer, sizeof out);
    return true;
  };
  auto set_timeout = [&](std::optional<DWORD> InternetOptions::*field) -> BOOL {
    DWORD value = 0;
    if (!dword_value(value)) return FALSE;
    // 0 would mean "wait forever"; every transfer keeps a limit.
    if (value == 0) return FailBool(ERROR_INVALID_PARAMETER);
    if (object) {
      // The object's lock covers just the write. The branches lock different mutexes because the
      // process-wide options belong to no object.
      std::lock_guard<std::mutex> guard(object->lock);
      object->options.*field = value;
    } else {
      std::lock_guard<std::mutex> guard(GlobalOptionsLock());
      GlobalOptions().*field = value;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  };
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      return set_timeout(&InternetOptions::connect_timeout_ms);
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT:
      return set_timeout(&InternetOptions::send_timeout_ms);
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
      return set_timeout(&InternetOptions::receive_timeout_ms);
    default:
      break;
  }
  if (!object) return FailBool(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  auto set_text = [&](std::optional<std::string> InternetOptions::*field) -> BOOL {
    if (!buffer) return FailBool(ERROR_INVALID_PARAMETER);
    // A length of 0 means the text runs to its terminating zero. With a length given, reading
    // stops there or at an earlier zero.
    std::string value(static_cast<const char*>(buffer),
                      strnlen(static_cast<const char*>(buffer), length ? length : 0x7fffffff));
    std::lock_guard<std::mutex> guard(object->lock);
    object->options.*field = value;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  };
  switch (option) {
    case INTERNET_OPTION_USERNAME:
      return set_text(&InternetOptions::user);
    case INTERNET_OPTION_PASSWORD:
      return set_text(&InternetOptions::password);
    case INTERNET_OPTION_PROXY_USERNAME:
      return set_text(&InternetOptions::proxy_user);
    case INTERNET_OPTION_PROXY_PASSWORD:
      return set_text(&InternetOptions::proxy_password);
    case INTERNET_OPTION_SECURITY_FLAGS: {
      DWORD value = 0;
      if (!dword_value(value)) return FALSE;
      constexpr DWORD kIgnore = SECURITY_FLAG_IGNORE_UNKNOWN_CA |
                                SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                                SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
      // Bits that only report state are refused. A value read back after a TLS transfer contains
      // SECURITY_FLAG_SECURE and must be masked before it is set again.
      if (value & ~kIgnore) return FailBool(ERROR_INVALID_PARAMETER);
      // Setting 0 needs no permission, since it turns the checks back on. A value set here
      // replaces the earlier one as a whole.
      if (value && !platform::net::IgnoreCertificateFlagsAllowed()) {
        LogRefusal("InternetSetOptionA: certificate checks cannot be switched off");
        return FailBool(ERROR_NOT_SUPPORTED);
      }
      std::lock_guard<std::mutex> guard(object->lock);
      object->options.security_flags = value;
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
    default:
      LogRefusal("InternetSetOptionA: unsupported option " + std::to_string(option));
      return FailBool(ERROR_INTERNET_INVALID_OPTION);
  }
}

// Works on any kind of handle and gives back the callback that was replaced, so a caller can
// restore it. Children that already exist keep the callback they copied when they were made.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET handle,
                                                   INTERNET_STATUS_CALLBACK callback) {
  auto object = Lookup(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    // Null is a valid answer, meaning no callback was set before, so failure needs a value of its
    // own.
    return INTERNET_INVALID_STATUS_CALLBACK;
  }
  std::lock_guard<std::mutex> guard(object->lock);
  INTERNET_STATUS_CALLBACK previous = object->callback;
  object->callback = callback;
  SetLastError(ERROR_SUCCESS);
  return previous;
}
