/*
 * Runs HTTP exchanges over WinINet handles and turns failed calls into QNetException. An exchange
 * goes OpenConnection, SendHttpRequest, GetHttpResponse, CloseHttpRequest, CloseConnection, each
 * step working on the handle an earlier one stored; OpenUrl, GetHttpHeaders and CloseUrl form a
 * separate path straight from the session. A handle member and its open flag change together, and
 * the flag decides whether an open call answers 2 or goes ahead.
 */
#include "legacy/qbase/Network/QInternet.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"

namespace {

constexpr const char* kFile = ".\\Network\\QInternet";

// ERROR_NO_MORE_FILES from the data query means "ask again"; a peer or layer that keeps answering
// it must not hold the calling thread forever, so the asking stops after this many answers in a
// row.
constexpr int kMaxNoMoreFilesRetries = 100;

// A first guess at the size: a longer header block costs a second query, not an error.
constexpr DWORD kFirstHeaderBuffer = 1024;

// Null means no session. The calls below pass it on unchecked, and WinINet's refusal becomes the
// exception.
std::atomic<HINTERNET> g_session{nullptr};

// The line is a fixed number naming the throw site, not a position in this file; the tests compare
// it, so it stays when code moves.
[[noreturn]] void Throw(const char* method, int line, int code, DWORD win32_error) {
  throw QNetException(kFile, method, line, code, static_cast<int>(win32_error));
}

}  // namespace

void QInternet::Open(const char* agent, DWORD access_type, const char* proxy,
                     const char* proxy_bypass, DWORD flags) {
  HINTERNET session = InternetOpenA(agent, access_type, proxy, proxy_bypass, flags);
  if (!session) Throw("Open", 364, 4002, GetLastError());
  // A second open replaces the session; the earlier one would otherwise stay open for good.
  HINTERNET earlier = g_session.exchange(session);
  // Closed last, so g_session already names the new session when the old handle dies.
  if (earlier) InternetCloseHandle(earlier);
}

void QInternet::Close() {
  HINTERNET session = g_session.load();
  if (!session) return;
  // The stored handle is cleared after a successful close, so when this throws, a later Close
  // still has it to try again.
  if (!InternetCloseHandle(session)) Throw("Close", 89, 4001, GetLastError());
  g_session.store(nullptr);
}

bool QInternet::AttemptConnect() {
  return InternetAttemptConnect(0) == ERROR_SUCCESS;
}

HINTERNET QInternet::GetSessionHandle() {
  return g_session.load();
}

int QInternet::OpenConnection(const std::string& server, INTERNET_PORT port,
                              const std::string& user, const std::string& password, DWORD service,
                              DWORD flags, DWORD_PTR context) {
  if (m_bConnectionOpen) return 2;
  // For HTTP this contacts nobody yet: an unreachable server shows up as a failed send, not here.
  HINTERNET connection = InternetConnectA(
      g_session.load(), server.c_str(), port, user.empty() ? nullptr : user.c_str(),
      password.empty() ? nullptr : password.c_str(), service, flags, context);
  if (!connection) Throw("OpenConnection", 414, 4011, GetLastError());
  m_hConnection = connection;
  m_bConnectionOpen = true;
  return 1;
}

int QInternet::SendHttpRequest(const std::string& headers, const std::string& object, DWORD flags,
                               const std::string& verb, const std::string& body,
                               const char* referrer, DWORD_PTR context, const char* version) {
  if (m_bRequestOpen || !m_bConnectionOpen) return 2;
  HINTERNET request = HttpOpenRequestA(m_hConnection, verb.c_str(), object.c_str(), version,
                                       referrer, nullptr, flags, context);
  if (!request) Throw("SendHttpRequest", 491, 4013, GetLastError());
  // Both sizes are passed explicitly, so a body with zero bytes in it goes out whole. The cast is
  // needed because the call takes a non-const pointer.
  BOOL sent = HttpSendRequestA(
      request, headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(headers.size()),
      body.empty() ? nullptr : const_cast<char*>(body.data()), static_cast<DWORD>(body.size()));
  if (!sent) {
    // Taken before the handle is closed, since that call may set another error.
    DWORD error = GetLastError();
    // Nobody else knows this handle; it would stay open below the connection otherwise.
    InternetCloseHandle(request);
    Throw("SendHttpRequest", body.empty() ? 498 : 505, 4014, error);
  }
  // Stored after the send succeeded, so a failed send leaves the object ready for another try on
  // the same connection.
  m_hRequest = request;
  m_bRequestOpen = true;
  return 1;
}

// Callers read GetLastError() after a false answer, so no step that could change it belongs
// between the failing query and the return.
bool QInternet::ReadRawHeaders(HINTERNET handle, std::string& headers) {
  headers.assign(kFirstHeaderBuffer, '\0');
  // Goes in as the room available and comes back as the bytes written or needed. A block needing
  // 5100 bytes fails against 1024, sets this to 5100, and the second query gets that much.
  DWORD length = kFirstHeaderBuffer;
  BOOL ok = HttpQueryInfoA(handle, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length, nullptr);
  if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    // The first answer told the size needed.
    headers.assign(length, '\0');
    ok = HttpQueryInfoA(handle, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length, nullptr);
  }
  if (!ok) {
    headers.clear();
    return false;
  }
  headers.resize(std::min<std::size_t>(length, headers.size()));
  // Drops the padding by cutting at the first zero byte; header text holds none.
  headers.resize(std::strlen(headers.c_str()));
  return true;
}

void QInternet::GetHttpResponse(std::string& headers, std::string& body) {
  // Comes first, so a missing request is reported here as 4005, before any body read.
  if (!ReadRawHeaders(m_hRequest, headers)) Throw("GetHttpResponse", 294, 4005, GetLastError());
  int retries = 0;
  for (;;) {
    DWORD available = 0;
    if (!InternetQueryDataAvailable(m_hRequest, &available, 0, 0)) {
      DWORD error = GetLastError();
      // Refusals 1 to 100 ask again and the 101st in a row throws. Any other error throws at once.
      if (error == ERROR_NO_MORE_FILES && ++retries <= kMaxNoMoreFilesRetries) continue;
      Throw("GetHttpResponse", 337, 4016, error);
    }
    // One good answer starts the count afresh, so a long body with scattered refusals still
    // completes.
    retries = 0;
    // The extra byte keeps the buffer non-empty when available is 0; the read then asks for
    // nothing, gets 0 and ends the loop.
    std::vector<char> buffer(static_cast<std::size_t>(available) + 1);
    DWORD read = 0;
    if (!InternetReadFile(m_hRequest, buffer.data(), available, &read))
      Throw("GetHttpResponse", 330, 4016, GetLastError());
    // A successful read of zero bytes marks the end of the body. If a later read throws instead,
    // the parts appended so far stay in the caller's string.
    if (read == 0) return;
    // The body is binary-safe: a zero byte is data like any other.
    body.append(buffer.data(), std::min(read, available));
  }
}

void QInternet::CloseHttpRequest() {
  if (!m_hRequest || !m_bRequestOpen) return;
  HINTERNET request = m_hRequest;
  // Forgotten before the close, so even when that throws the object counts as having no request
  // and can send again.
  m_hRequest = nullptr;
  m_bRequestOpen = false;
  if (!InternetCloseHandle(request)) Throw("CloseHttpRequest", 129, 4015, GetLastError());
}

// Leaves the request's handle and flag as they are, so CloseHttpRequest comes first when a request
// is open.
void QInternet::CloseConnection() {
  if (!m_hConnection || !m_bConnectionOpen) return;
  HINTERNET connection = m_hConnection;
  m_hConnection = nullptr;
  m_bConnectionOpen = false;
  if (!InternetCloseHandle(connection)) Throw("CloseConnection", 108, 4012, GetLastError());
}

int QInternet::OpenUrl(const std::string& url, const std::string& headers, DWORD flags,
                       DWORD_PTR context) {
  if (m_bUrlOpen) return 2;
  HINTERNET handle =
      InternetOpenUrlA(g_session.load(), url.c_str(), headers.empty() ? nullptr : headers.c_str(),
                       static_cast<DWORD>(headers.size()), flags, context);
  if (!handle) Throw("OpenUrl", 450, 4006, GetLastError());
  m_hUrl = handle;
  m_bUrlOpen = true;
  return 1;
}

void QInternet::GetHttpHeaders(std::string& headers) {
  if (!ReadRawHeaders(m_hUrl, headers)) Throw("GetHttpHeaders", 251, 4005, GetLastError());
}

void QInternet::CloseUrl() {
  if (!m_hUrl && !m_bUrlOpen) return;
  // Handle and flag disagree. No Win32 call failed, hence error 0.
  if (!m_hUrl || !m_bUrlOpen) Throw("CloseUrl", 161, 4004, 0);
  if (!InternetCloseHandle(m_hUrl)) Throw("CloseUrl", 153, 4003, GetLastError());
  m_hUrl = nullptr;
  m_bUrlOpen = false;
}

// Method, line and code come from the caller, so the exception names the public getter and not
// this helper.
DWORD QInternet::QueryTimeout(DWORD option, const char* method, int line, int code) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (!InternetQueryOptionA(g_session.load(), option, &value, &size))
    Throw(method, line, code, GetLastError());
  return value;
}

// The three setters share code 4010 and differ by method and line, while each getter has a code of
// its own.
void QInternet::SetTimeout(DWORD option, DWORD milliseconds, const char* method, int line) {
  if (!InternetSetOptionA(g_session.load(), option, &milliseconds, sizeof milliseconds))
    Throw(method, line, 4010, GetLastError());
}

DWORD QInternet::GetConnectTimeout() {
  return QueryTimeout(INTERNET_OPTION_CONNECT_TIMEOUT, "GetConnectTimeout", 172, 4007);
}
DWORD QInternet::GetReciveTimeout() {
  return QueryTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, "GetReciveTimeout", 205, 4008);
}
DWORD QInternet::GetSendTimeout() {
  return QueryTimeout(INTERNET_OPTION_SEND_TIMEOUT, "GetSendTimeout", 218, 4009);
}
void QInternet::SetConnectTimeout(DWORD milliseconds) {
  SetTimeout(INTERNET_OPTION_CONNECT_TIMEOUT, milliseconds, "SetConnectTimeout", 519);
}
void QInternet::SetReciveTimeout(DWORD milliseconds) {
  SetTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, milliseconds, "SetReciveTimeout", 528);
}
void QInternet::SetSendTimeout(DWORD milliseconds) {
  SetTimeout(INTERNET_OPTION_SEND_TIMEOUT, milliseconds, "SetSendTimeout", 537);
}
