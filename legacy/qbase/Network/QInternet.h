// HTTP access for the client core's transport, over the WinINet calls.
//
// One session handle serves the whole process: QInternet::Open makes it before any worker thread
// starts and QInternet::Close ends it after they have stopped, so threads share it without a lock.
// Each object then holds at most one connection with at most one HTTP request on it, or one URL
// opened directly, and is used by one thread. A deriving class closes its own request and
// connection; the destructor closes nothing. Every failure of a WinINet call is thrown as a
// QNetException (codes 4001-4016) carrying GetLastError() of the failing call.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/net/wininet.h"

class QInternet {
 public:
  QInternet() = default;
  QInternet(const QInternet&) = delete;
  QInternet& operator=(const QInternet&) = delete;
  virtual ~QInternet() = default;

  // Opens the process's session. A session opened earlier is closed once the new one is open (with
  // every connection still made on it); a failed open keeps the earlier one.
  static void Open(const char* agent, DWORD access_type, const char* proxy = nullptr,
                   const char* proxy_bypass = nullptr, DWORD flags = 0);
  // Closes the session when one is open.
  static void Close();
  // True when the machine answers that it is connected.
  static bool AttemptConnect();

  // 2 when a connection is already open (nothing done), 1 when connected. Empty user name and
  // password are passed as none.
  int OpenConnection(const std::string& server, INTERNET_PORT port, const std::string& user,
                     const std::string& password, DWORD service, DWORD flags, DWORD_PTR context);
  // Opens a request on the connection and sends it with the headers and body (an empty body is
  // sent as none). 2 when a request is already open or no connection is (nothing done), 1 when
  // sent. A request whose send fails is closed again.
  int SendHttpRequest(const std::string& headers, const std::string& object, DWORD flags,
                      const std::string& verb, const std::string& body,
                      const char* referrer = nullptr, DWORD_PTR context = 0,
                      const char* version = nullptr);
  // Reads the answer of the open request: the raw headers with CR LF line ends into `headers`
  // (replaced) and the whole body, every byte of it, appended to `body`.
  void GetHttpResponse(std::string& headers, std::string& body);
  void CloseHttpRequest();
  void CloseConnection();

  // 2 when a URL is already open, 1 when opened.
  int OpenUrl(const std::string& url, const std::string& headers, DWORD flags, DWORD_PTR context);
  // The raw headers of the opened URL (emptied when they cannot be read).
  void GetHttpHeaders(std::string& headers);
  void CloseUrl();

  // The session's time-outs in milliseconds.
  static DWORD GetConnectTimeout();
  static DWORD GetReciveTimeout();
  static DWORD GetSendTimeout();
  static void SetConnectTimeout(DWORD milliseconds);
  static void SetReciveTimeout(DWORD milliseconds);
  static void SetSendTimeout(DWORD milliseconds);

  static HINTERNET GetSessionHandle();
  HINTERNET GetConnectionHandle() const { return m_hConnection; }
  HINTERNET GetRequestHandle() const { return m_hRequest; }
  HINTERNET GetUrlHandle() const { return m_hUrl; }

 private:
  // Reads the raw headers of `handle` into `headers`; false (text emptied) when they cannot be
  // read.
  static bool ReadRawHeaders(HINTERNET handle, std::string& headers);
  static DWORD QueryTimeout(DWORD option, const char* method, int line, int code);
  static void SetTimeout(DWORD option, DWORD milliseconds, const char* method, int line);

  bool m_bUrlOpen = false;
  HINTERNET m_hUrl = nullptr;
  bool m_bConnectionOpen = false;
  HINTERNET m_hConnection = nullptr;
  bool m_bRequestOpen = false;
  HINTERNET m_hRequest = nullptr;
};
