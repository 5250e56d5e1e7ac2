// WinINet-shaped HTTP client over libcurl.
//
// Handles form a tree: session (InternetOpenA) -> connection (InternetConnectA) -> request
// (HttpOpenRequestA); InternetOpenUrlA gives a request directly below the session. Closing a handle
// closes every handle below it; a transfer running on another thread is then cancelled
// (ERROR_INTERNET_OPERATION_CANCELLED). Calls are synchronous: HttpSendRequestA performs the whole
// exchange and keeps the answer, which HttpQueryInfoA, InternetQueryDataAvailable and
// InternetReadFile read back. HTTP/1.1 only; certificates are always verified (KR_CA_FILE names
// the trusted CA bundle when set); connect, send and receive time-outs always apply; HTTPS never
// falls back to plain HTTP. Credentials are never logged.
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.h"

using HINTERNET = void*;
using LPHINTERNET = HINTERNET*;
using INTERNET_PORT = WORD;

using INTERNET_STATUS_CALLBACK = void (*)(HINTERNET handle, DWORD_PTR context, DWORD status,
                                          LPVOID information, DWORD information_length);
using LPINTERNET_STATUS_CALLBACK = INTERNET_STATUS_CALLBACK*;
#define INTERNET_INVALID_STATUS_CALLBACK \
  (reinterpret_cast<INTERNET_STATUS_CALLBACK>(static_cast<std::intptr_t>(-1)))

struct INTERNET_ASYNC_RESULT {
  DWORD_PTR dwResult;
  DWORD dwError;
};

// Access types of InternetOpenA.
#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3
#define INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY 4

#define INTERNET_SERVICE_FTP 1
#define INTERNET_SERVICE_GOPHER 2
#define INTERNET_SERVICE_HTTP 3

#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443

// Request flags.
#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_RAW_DATA 0x40000000u
#define INTERNET_FLAG_EXISTING_CONNECT 0x20000000u
#define INTERNET_FLAG_ASYNC 0x10000000u
#define INTERNET_FLAG_PASSIVE 0x08000000u
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u
#define INTERNET_FLAG_DONT_CACHE INTERNET_FLAG_NO_CACHE_WRITE
#define INTERNET_FLAG_MAKE_PERSISTENT 0x02000000u
#define INTERNET_FLAG_FROM_CACHE 0x01000000u
#define INTERNET_FLAG_OFFLINE INTERNET_FLAG_FROM_CACHE
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000u
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000u
#define INTERNET_FLAG_READ_PREFETCH 0x00100000u
#define INTERNET_FLAG_NO_COOKIES 0x00080000u
#define INTERNET_FLAG_NO_AUTH 0x00040000u
#define INTERNET_FLAG_CACHE_IF_NET_FAIL 0x00010000u
#define INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP 0x00008000u
#define INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS 0x00004000u
#define INTERNET_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000u
#define INTERNET_FLAG_IGNORE_CERT_CN_INVALID 0x00001000u
#define INTERNET_FLAG_RESYNCHRONIZE 0x00000800u
#define INTERNET_FLAG_HYPERLINK 0x00000400u
#define INTERNET_FLAG_NO_UI 0x00000200u
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100u
#define INTERNET_FLAG_NEED_FILE 0x00000010u

// Options.
#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_CONTROL_SEND_TIMEOUT 5
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6
#define INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT 6
#define INTERNET_OPTION_DATA_SEND_TIMEOUT 7
#define INTERNET_OPTION_DATA_RECEIVE_TIMEOUT 8
#define INTERNET_OPTION_HANDLE_TYPE 9
#define INTERNET_OPTION_USERNAME 28
#define INTERNET_OPTION_PASSWORD 29
#define INTERNET_OPTION_SECURITY_FLAGS 31
#define INTERNET_OPTION_PROXY_USERNAME 43
#define INTERNET_OPTION_PROXY_PASSWORD 44
#define INTERNET_OPTION_CONTEXT_VALUE 45

#define INTERNET_HANDLE_TYPE_INTERNET 1
#define INTERNET_HANDLE_TYPE_CONNECT_HTTP 4
#define INTERNET_HANDLE_TYPE_HTTP_REQUEST 13

#define SECURITY_FLAG_SECURE 0x00000001u
#define SECURITY_FLAG_IGNORE_UNKNOWN_CA 0x00000100u
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID INTERNET_FLAG_IGNORE_CERT_CN_INVALID
#define SECURITY_FLAG_IGNORE_CERT_DATE_INVALID INTERNET_FLAG_IGNORE_CERT_DATE_INVALID
#define SECURITY_FLAG_STRENGTH_STRONG 0x20000000u

// HttpQueryInfoA levels and modifiers.
#define HTTP_QUERY_CONTENT_TYPE 1
#define HTTP_QUERY_CONTENT_LENGTH 5
#define HTTP_QUERY_VERSION 18
#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_STATUS_TEXT 20
#define HTTP_QUERY_RAW_HEADERS 21
#define HTTP_QUERY_RAW_HEADERS_CRLF 22
#define HTTP_QUERY_LOCATION 33
#define HTTP_QUERY_PROXY_AUTHENTICATE 41
#define HTTP_QUERY_WWW_AUTHENTICATE 40
#define HTTP_QUERY_CUSTOM 65535
#define HTTP_QUERY_MODIFIER_FLAGS_MASK 0xF0000000u
#define HTTP_QUERY_HEADER_MASK 0x0000FFFFu
#define HTTP_QUERY_FLAG_REQUEST_HEADERS 0x80000000u
#define HTTP_QUERY_FLAG_SYSTEMTIME 0x40000000u
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u
#define HTTP_QUERY_FLAG_COALESCE 0x10000000u

// HttpAddRequestHeadersA modifiers.
#define HTTP_ADDREQ_FLAG_ADD_IF_NEW 0x10000000u
#define HTTP_ADDREQ_FLAG_ADD 0x20000000u
#define HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA 0x40000000u
#define HTTP_ADDREQ_FLAG_COALESCE HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA
#define HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON 0x01000000u
#define HTTP_ADDREQ_FLAG_REPLACE 0x80000000u

// InternetGetConnectedState flags.
#define INTERNET_CONNECTION_MODEM 0x01
#define INTERNET_CONNECTION_LAN 0x02
#define INTERNET_CONNECTION_PROXY 0x04
#define INTERNET_CONNECTION_OFFLINE 0x20
#define INTERNET_CONNECTION_CONFIGURED 0x40

// InternetErrorDlg flags.
#define FLAGS_ERROR_UI_FILTER_FOR_ERRORS 0x01
#define FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS 0x02
#define FLAGS_ERROR_UI_FLAGS_GENERATE_DATA 0x04
#define FLAGS_ERROR_UI_FLAGS_NO_UI 0x08

// Status callback codes.
#define INTERNET_STATUS_RESOLVING_NAME 10
#define INTERNET_STATUS_NAME_RESOLVED 11
#define INTERNET_STATUS_CONNECTING_TO_SERVER 20
#define INTERNET_STATUS_CONNECTED_TO_SERVER 21
#define INTERNET_STATUS_SENDING_REQUEST 30
#define INTERNET_STATUS_REQUEST_SENT 31
#define INTERNET_STATUS_RECEIVING_RESPONSE 40
#define INTERNET_STATUS_RESPONSE_RECEIVED 41
#define INTERNET_STATUS_CLOSING_CONNECTION 50
#define INTERNET_STATUS_CONNECTION_CLOSED 51
#define INTERNET_STATUS_HANDLE_CREATED 60
#define INTERNET_STATUS_HANDLE_CLOSING 70
#define INTERNET_STATUS_REQUEST_COMPLETE 100

// Error codes.
#define INTERNET_ERROR_BASE 12000
#define ERROR_INTERNET_OUT_OF_HANDLES 12001L
#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_INVALID_OPTION 12009L
#define ERROR_INTERNET_BAD_OPTION_LENGTH 12010L
#define ERROR_INTERNET_OPTION_NOT_SETTABLE 12011L
#define ERROR_INTERNET_INCORRECT_USER_NAME 12013L
#define ERROR_INTERNET_INCORRECT_PASSWORD 12014L
#define ERROR_INTERNET_INVALID_OPERATION 12016L
#define ERROR_INTERNET_OPERATION_CANCELLED 12017L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_CONNECTION_RESET 12031L
#define ERROR_INTERNET_FORCE_RETRY 12032L
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID 12037L
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038L
#define ERROR_INTERNET_INVALID_CA 12045L
#define ERROR_INTERNET_SEC_CERT_ERRORS 12055L
#define ERROR_HTTP_HEADER_NOT_FOUND 12150L
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152L
#define ERROR_INTERNET_INVALID_SERVER_RESPONSE ERROR_HTTP_INVALID_SERVER_RESPONSE
#define ERROR_HTTP_INVALID_HEADER 12153L
#define ERROR_HTTP_INVALID_QUERY_REQUEST 12154L
#define ERROR_HTTP_HEADER_ALREADY_EXISTS 12155L
#define ERROR_HTTP_REDIRECT_FAILED 12156L
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157L
#define ERROR_INTERNET_DISCONNECTED 12163L

// Opens a session. PRECONFIG takes the proxy from http_proxy/https_proxy/no_proxy; DIRECT uses
// none; PROXY uses "host:port" or "http=host:port https=host:port" with a ";"/" " bypass list
// ("<local>" = loopback names). Flags: 0 only (ASYNC and OFFLINE are refused).
HINTERNET InternetOpenA(LPCSTR agent, DWORD access_type, LPCSTR proxy, LPCSTR proxy_bypass,
                        DWORD flags);
// HTTP service only; port 0 means the scheme's default; user and password may be null; flags as
// HttpOpenRequestA (SECURE here makes every request on it secure). The requests of one connection
// handle reuse its network connections; use it from one thread at a time.
HINTERNET InternetConnectA(HINTERNET session, LPCSTR server, INTERNET_PORT port, LPCSTR user,
                           LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context);
// Verb (null = GET), object (path, "/" added when missing), version null or "HTTP/1.1",
// referrer, accept types (joined into Accept), flags: SECURE, NO_COOKIES, PRAGMA_NOCACHE, RELOAD,
// NO_CACHE_WRITE, KEEP_CONNECTION, NO_UI, NO_AUTH, NO_AUTO_REDIRECT, HYPERLINK, RESYNCHRONIZE;
// IGNORE_CERT_* are refused unless a test allowed them (platform/net/net_settings.h).
HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object, LPCSTR version,
                           LPCSTR referrer, LPCSTR* accept_types, DWORD flags, DWORD_PTR context);
// CRLF-separated header lines (length -1 = zero-terminated); ADD, ADD_IF_NEW, REPLACE, COALESCE_*.
BOOL HttpAddRequestHeadersA(HINTERNET request, LPCSTR headers, DWORD length, DWORD modifiers);
// Adds the headers, sends the body (may be null) and receives the whole answer. A status such as
// 401, 404, 407 or 500 is a success; read it with HttpQueryInfoA. May be called again to resend.
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPVOID body,
                      DWORD body_length);
// Response headers: STATUS_CODE, STATUS_TEXT, VERSION, RAW_HEADERS(_CRLF) (with the status line),
// CONTENT_LENGTH, CONTENT_TYPE, LOCATION, (PROXY/WWW)_AUTHENTICATE, CUSTOM (name in the buffer);
// FLAG_NUMBER gives a DWORD; index walks repeated headers. A short buffer fails with
// ERROR_INSUFFICIENT_BUFFER and the size needed (with the terminating zero) in *length.
BOOL HttpQueryInfoA(HINTERNET request, DWORD info_level, LPVOID buffer, LPDWORD length,
                    LPDWORD index);
// Bytes of the answer's body ready to read (0 at the end); flags and context must be 0.
BOOL InternetQueryDataAvailable(HINTERNET request, LPDWORD available, DWORD flags,
                                DWORD_PTR context);
// Copies up to `size` body bytes; *read is 0 at the end of the body.
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD size, LPDWORD read);
// Closes a handle and every handle below it.
BOOL InternetCloseHandle(HINTERNET handle);
// Opens an http or https URL with a GET; headers may be null (length -1 = zero-terminated);
// request flags as HttpOpenRequestA. The handle reads like a request handle.
HINTERNET InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headers_length,
                           DWORD flags, DWORD_PTR context);
// ERROR_SUCCESS when the machine is connected (see InternetGetConnectedState), else
// ERROR_INTERNET_DISCONNECTED; reserved must be 0.
DWORD InternetAttemptConnect(DWORD reserved);
// TRUE when a non-loopback interface is up; flags LAN, MODEM (point-to-point), PROXY (proxy in
// the environment), OFFLINE. The probe is replaceable for tests (platform/net/net_settings.h).
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);
// CONNECT/SEND/RECEIVE(/DATA_*) time-outs in ms (null handle = process defaults), USERNAME,
// PASSWORD, PROXY_USERNAME, PROXY_PASSWORD, SECURITY_FLAGS (read; ignore flags only when allowed),
// HANDLE_TYPE and CONTEXT_VALUE (read). Texts are answered with ERROR_INSUFFICIENT_BUFFER protocol.
BOOL InternetQueryOptionA(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD length);
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length);
// Hands the error to the prompt handler (platform::SetInternetErrorDlgHandler); without one the
// answer is ERROR_CANCELLED. FILTER_FOR_ERRORS answers ERROR_SUCCESS when the answer's status is
// no 401/407. With CHANGE_OPTIONS, credentials given with ERROR_INTERNET_FORCE_RETRY are kept for
// the session (proxy) or the server, so a new request on the session sends them.
DWORD InternetErrorDlg(HWND parent, HINTERNET request, DWORD error, DWORD flags, LPVOID* data);
// Installs a status callback; handles made below inherit it. Callbacks come on the calling thread
// for handles with a non-zero context: HANDLE_CREATED, SENDING_REQUEST, RESOLVING_NAME (the host
// name, when it is not known already), CONNECTING_TO_SERVER (a new connection; no information),
// REQUEST_SENT, RECEIVING_RESPONSE, RESPONSE_RECEIVED, REQUEST_COMPLETE, HANDLE_CLOSING. Every
// wait on the network of a send comes after SENDING_REQUEST and one of RESOLVING_NAME,
// CONNECTING_TO_SERVER or REQUEST_SENT.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET handle,
                                                   INTERNET_STATUS_CALLBACK callback);
