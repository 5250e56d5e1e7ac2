/*
 * Drives QInternet against local plain and TLS servers, closed ports and injected failures. Since
 * the session belongs to the process, the fixture opens a new one before each test and closes it
 * afterwards. Tests that need just the answer go through Exchange; those that look at handles or
 * errors between steps make the calls themselves. Failures are mostly checked with
 * ExpectNetFailure, which pins method, line, code and Win32 error together, so changing a throw
 * site in QInternet.cpp means changing the numbers here.
 */
#include "legacy/qbase/Network/QInternet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/net/net_settings.h"
#include "platform/net/tests/net_test_support.h"
#include "platform/net/tests/test_certificates.h"
#include "platform/net/tests/test_http_server.h"

namespace {

using platform::testing::ClosedPort;
using platform::testing::MakeTestCertificates;
using platform::testing::ScopedEnv;
using platform::testing::TestCertificates;
using platform::testing::TestHttpServer;

// No cookies and no cached answers, so one exchange can't colour the next.
constexpr DWORD kPlain = INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_PRAGMA_NOCACHE;
constexpr DWORD kSecure = kPlain | INTERNET_FLAG_SECURE;

class QInternetTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    // Proxy settings or a CA file from the surrounding environment could divert the local requests
    // or change which certificates are accepted. They are cleared before the session opens with
    // the preconfigured access type.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                             "no_proxy", "NO_PROXY", "KR_CA_FILE"})
      env_.Set(name, std::nullopt);
    QInternet::Open("QInternetTest/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  }
  void TearDown() override {
    // Ends injected failures even when a test stopped halfway; otherwise the next test's reads
    // would fail.
    platform::FailDataAvailableForTests(0, 0);
    QInternet::Close();
  }
  // Must run before a test builds a server from certs_, which is empty until then.
  void TrustTestCa() {
    certs_ = MakeTestCertificates(sandbox_.root());
    env_.Set("KR_CA_FILE", certs_.ca_file);
  }

  struct Reply {
    std::string headers;
    std::string body;
  };
  // One exchange as the client core's sender makes it: connect, send, read, close.
  static Reply Exchange(int port, DWORD flags, const std::string& verb, const std::string& path,
                        const std::string& headers, const std::string& body) {
    // The destructor closes no handle, so each way out of this function has to close what was
    // opened.
    QInternet net;
    Reply reply;
    // EXPECT, because the ASSERT macros return without a value and don't compile in a function
    // that returns a Reply.
    EXPECT_EQ(net.OpenConnection("localhost", static_cast<INTERNET_PORT>(port), "", "",
                                 INTERNET_SERVICE_HTTP, flags, 0),
              1);
    try {
      EXPECT_EQ(net.SendHttpRequest(headers, path, flags, verb, body), 1);
      net.GetHttpResponse(reply.headers, reply.body);
    } catch (...) {
      // The caller gets the original exception, but the connection is closed first.
      net.CloseConnection();
      throw;
    }
    net.CloseHttpRequest();
    net.CloseConnection();
    return reply;
  }

  ScopedEnv env_;
  TestCertificates certs_;
};

// Checks the throw site of a QNetException.
void ExpectNetFailure(const QNetException& e, const char* method, int line, int code,
                      int win32_error) {
  // Looks at the first info of the exception, where the throw site's details are.
  const QExceptionInfo& info = e.GetFirstInfo();
  EXPECT_EQ(info.GetTypeName(), "QNetException");
  EXPECT_EQ(info.GetFile(), ".\\Network\\QInternet");
  EXPECT_EQ(info.GetMethod(), method);
  EXPECT_EQ(info.GetLine(), line);
  EXPECT_EQ(info.GetErrorCode(), code);
  EXPECT_EQ(info.GetWin32ErrorCode(), win32_error)
      << "win32 error " << info.GetWin32ErrorCode() << " instead of " << win32_error;
}

TEST_F(QInternetTest, PostOverHttpAndHttpsReadsHeadersAndBodyWhole) {
  TrustTestCa();
  TestHttpServer plain;
  TestHttpServer secure(certs_.good);
  struct Case {
    const char* name;
    int port;
    DWORD flags;
  };
  // The same checks run over both transports; just the port and the secure flag differ.
  const Case cases[] = {{"http", plain.port(), kPlain}, {"https", secure.port(), kSecure}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = "reqheader: a,b\r\nreqsend00: 1\r\n";
    Reply reply = Exchange(c.port, c.flags, "POST", "/echo", "X-Test: 1\r\n", body);
    // rfind with position 0 can match at the start alone, so a result of 0 means "begins with".
    EXPECT_EQ(reply.headers.rfind("HTTP/1.1 200", 0), 0u) << reply.headers;
    EXPECT_EQ(reply.headers.substr(reply.headers.size() - 4), "\r\n\r\n") << reply.headers;
    // The echo answer repeats the request line, the headers, an empty line and then the body, so
    // what the server received can be checked from here.
    EXPECT_EQ(reply.body.rfind("POST /echo\n", 0), 0u) << reply.body;
    EXPECT_NE(reply.body.find("X-Test: 1\n"), std::string::npos) << reply.body;
    // Has to stop the test when the empty line is missing: npos + 2 wraps round to 1 and the next
    // check would compare the wrong text.
    ASSERT_NE(reply.body.find("\n\n"), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.substr(reply.body.find("\n\n") + 2), body);
  }
}

TEST_F(QInternetTest, HeadersLongerThanTheFirstBufferAreReadWhole) {
  TestHttpServer server;
  // Sizes around the 1024-byte first buffer. With 1000 the header line alone takes 9 + 1000 + 2 =
  // 1011 bytes, leaving 13 for the rest of the block; 1024 and 5000 can't fit and force the second
  // query.
  for (int size : {10, 1000, 1024, 5000}) {
    SCOPED_TRACE(size);
    Reply reply =
        Exchange(server.port(), kPlain, "GET", "/headers/" + std::to_string(size), "", "");
    std::string::size_type at = reply.headers.find("X-Large: ");
    ASSERT_NE(at, std::string::npos) << reply.headers;
    // "X-Large: " is 9 characters long, so the value starts at at + 9 and runs to the next line
    // end.
    std::string value = reply.headers.substr(at + 9, reply.headers.find("\r\n", at) - at - 9);
    EXPECT_EQ(value.size(), static_cast<size_t>(size));
    // The value repeats one character, so any other byte in it, such as a leftover zero, is found
    // here.
    EXPECT_EQ(value.find_first_not_of(value.substr(0, 1)), std::string::npos);
    EXPECT_EQ(reply.headers.substr(reply.headers.size() - 4), "\r\n\r\n");
    // Shows that the case really went past the first buffer.
    if (size >= 1024) EXPECT_GT(reply.headers.size(), 1024u);
  }
}

TEST_F(QInternetTest, ChunkedBodiesAreJoinedInOrder) {
  TrustTestCa();
  TestHttpServer plain;
  TestHttpServer secure(certs_.good);
  for (auto [port, flags] : {std::pair{plain.port(), kPlain}, std::pair{secure.port(), kSecure}}) {
    SCOPED_TRACE(port);
    // Asks for 7 chunks of 3000 bytes, 21000 in all.
    Reply reply = Exchange(port, flags, "GET", "/chunked/7/3000", "", "");
    std::string expected;
    // Each chunk has its own letter, 'a' to 'g', so a lost, doubled or swapped piece changes the
    // text.
    for (int chunk = 0; chunk < 7; ++chunk) expected.append(3000, static_cast<char>('a' + chunk));
    EXPECT_EQ(reply.body.size(), expected.size());
    // Compared as a bool so that a failure doesn't print both 21000-byte strings.
    EXPECT_TRUE(reply.body == expected);
    EXPECT_NE(reply.headers.find("chunked"), std::string::npos) << reply.headers;
  }
}

TEST_F(QInternetTest, ZeroBytesInTheBodyAreKept) {
  TestHttpServer server;
  // The length is given because the constructor would otherwise stop after "head": 4 + 1 + 6 + 2 +
  // 4 = 17 bytes.
  const std::string body("head\0middle\0\0tail", 17);
  Reply reply = Exchange(server.port(), kPlain, "POST", "/echo", "", body);
  ASSERT_NE(reply.body.find("\n\n"), std::string::npos) << reply.body;
  std::string echoed = reply.body.substr(reply.body.find("\n\n") + 2);
  EXPECT_EQ(echoed.size(), body.size());
  EXPECT_TRUE(echoed == body);
}

TEST_F(QInternetTest, BodyIsAppendedToWhatTheCallerPassed) {
  TestHttpServer server;
  QInternet net;
  ASSERT_EQ(net.OpenConnection("127.0.0.1", static_cast<INTERNET_PORT>(server.port()), "", "",
                               INTERNET_SERVICE_HTTP, kPlain, 0),
            1);
  ASSERT_EQ(net.SendHttpRequest("", "/chunked/1/4", kPlain, "GET", ""), 1);
  // Both strings start non-empty to show the difference: the headers are replaced, the body is
  // added to.
  std::string headers = "old headers";
  std::string body = "kept:";
  net.GetHttpResponse(headers, body);
  EXPECT_EQ(body, "kept:aaaa");
  EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
  net.CloseHttpRequest();
  net.CloseConnection();
}

TEST_F(QInternetTest, BadCertificateIsRefusedAndNothingReachesTheServer) {
  // With the test CA trusted, the refusal is due to the server's own certificate and not to a
  // missing CA file.
  TrustTestCa();
  TestHttpServer server(certs_.self_signed);
  QInternet net;
  ASSERT_EQ(net.OpenConnection("localhost", static_cast<INTERNET_PORT>(server.port()), "", "",
                               INTERNET_SERVICE_HTTP, kSecure, 0),
            1);
  try {
    net.SendHttpRequest("", "/echo", kSecure, "POST", "secret body");
    FAIL() << "the send succeeded";
  } catch (const QNetException& e) {
    // 505 is the number for a send with a body; without one it would be 498.
    ExpectNetFailure(e, "SendHttpRequest", 505, 4014, ERROR_INTERNET_INVALID_CA);
  }
  EXPECT_EQ(net.GetRequestHandle(), nullptr);
  // The refusal came before the request was handed over, so the body never got to the server's
  // handler.
  EXPECT_EQ(server.handled(), 0);
  net.CloseConnection();
}

// Records the request handles made and closed below a session (status callbacks come only for
// handles with a non-zero context).
struct HandleLog {
  // Static, since the callback is a plain function with no object to write to. The lists outlive a
  // test case and have to be cleared before each use.
  static inline std::vector<HINTERNET> created;
  static inline std::vector<HINTERNET> closing;
  static void Callback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                       DWORD length) {
    // 77 is the context FailedSendClosesItsRequestHandle gives its request; the connection there
    // uses 0 and stays out of the lists.
    if (context != 77) return;
    if (status == INTERNET_STATUS_HANDLE_CREATED) created.push_back(handle);
    if (status == INTERNET_STATUS_HANDLE_CLOSING) closing.push_back(handle);
  }
};

TEST_F(QInternetTest, FailedSendClosesItsRequestHandle) {
  struct Case {
    const char* body;
    int line;
  };
  // One case for each of the two line numbers a failed send can report.
  const Case cases[] = {{"", 498}, {"reqsend00: x", 505}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HandleLog::created.clear();
    HandleLog::closing.clear();
    // Set on the session before the connection is made, because handles take over the callback of
    // their parent when they are created.
    InternetSetStatusCallback(QInternet::GetSessionHandle(), &HandleLog::Callback);
    QInternet net;
    // Succeeds although nothing listens on the port, as the server is first contacted by the send.
    ASSERT_EQ(net.OpenConnection("127.0.0.1", static_cast<INTERNET_PORT>(ClosedPort()), "", "",
                                 INTERNET_SERVICE_HTTP, kPlain, 0),
              1);
    try {
      net.SendHttpRequest("", "/echo", kPlain, "POST", c.body, nullptr, 77);
      FAIL() << "the send succeeded";
    } catch (const QNetException& e) {
      ExpectNetFailure(e, "SendHttpRequest", c.line, 4014, ERROR_INTERNET_CANNOT_CONNECT);
    }
    EXPECT_EQ(net.GetRequestHandle(), nullptr);
    // Stops the test when nothing was recorded, because created[0] is used below.
    ASSERT_EQ(HandleLog::created.size(), 1u);
    // Equal lists mean that this very handle was closed, and closed once.
    EXPECT_EQ(HandleLog::closing, HandleLog::created);
    // The handle is gone, not merely forgotten.
    DWORD type = 0xdeadbeef, size = sizeof type;
    // A marker value, so the error checked below must have been set by the query itself.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(
        InternetQueryOptionA(HandleLog::created[0], INTERNET_OPTION_HANDLE_TYPE, &type, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The connection is still usable for the next attempt, and closes normally.
    EXPECT_NE(net.GetConnectionHandle(), nullptr);
    net.CloseConnection();
    EXPECT_EQ(net.GetConnectionHandle(), nullptr);
  }
}

TEST_F(QInternetTest, OpenOperationsAnswerTwoWhenTheirHandleIsAlreadyOpen) {
  TestHttpServer server;
  QInternet net;
  // No connection yet: nothing is sent.
  EXPECT_EQ(net.SendHttpRequest("", "/echo", kPlain, "GET", ""), 2);
  EXPECT_EQ(net.GetRequestHandle(), nullptr);
  ASSERT_EQ(net.OpenConnection("127.0.0.1", static_cast<INTERNET_PORT>(server.port()), "", "",
                               INTERNET_SERVICE_HTTP, kPlain, 0),
            1);
  HINTERNET first = net.GetConnectionHandle();
  // A different port, so a connection made in spite of the open one would replace the handle
  // compared next.
  EXPECT_EQ(net.OpenConnection("127.0.0.1", 1, "", "", INTERNET_SERVICE_HTTP, kPlain, 0), 2);
  EXPECT_EQ(net.GetConnectionHandle(), first);
  ASSERT_EQ(net.SendHttpRequest("", "/echo", kPlain, "GET", ""), 1);
  HINTERNET request = net.GetRequestHandle();
  EXPECT_EQ(net.SendHttpRequest("", "/echo", kPlain, "GET", ""), 2);
  EXPECT_EQ(net.GetRequestHandle(), request);
  // The second send was turned away before anything went out.
  EXPECT_EQ(server.handled(), 1);
  net.CloseHttpRequest();
  EXPECT_EQ(net.GetRequestHandle(), nullptr);
  net.CloseConnection();
  // Closing again finds nothing to close.
  net.CloseHttpRequest();
  net.CloseConnection();
  EXPECT_EQ(net.GetConnectionHandle(), nullptr);
}

TEST_F(QInternetTest, SecondOpenClosesTheEarlierSession) {
  HINTERNET first = QInternet::GetSessionHandle();
  ASSERT_NE(first, nullptr);
  QInternet::Open("QInternetTest/2.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET second = QInternet::GetSessionHandle();
  ASSERT_NE(second, nullptr);
  // The old session is still open while the new one is made, so the two handles can't be equal.
  EXPECT_NE(second, first);
  DWORD type = 0xdeadbeef, size = sizeof type;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(InternetQueryOptionA(first, INTERNET_OPTION_HANDLE_TYPE, &type, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The same query works on the new session, so its failure on the first comes from the closed
  // handle and not from the option.
  ASSERT_TRUE(InternetQueryOptionA(second, INTERNET_OPTION_HANDLE_TYPE, &type, &size));
  EXPECT_EQ(type, static_cast<DWORD>(INTERNET_HANDLE_TYPE_INTERNET));

  // A failed open keeps the session that was there.
  try {
    QInternet::Open("QInternetTest/3.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                    INTERNET_FLAG_ASYNC);
    FAIL() << "an asynchronous session was opened";
  } catch (const QNetException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetMethod(), "Open");
    EXPECT_EQ(e.GetFirstInfo().GetLine(), 364);
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 4002);
    // Checked just for being set; which error the refusal gives is left open.
    EXPECT_NE(e.GetFirstInfo().GetWin32ErrorCode(), 0);
  }
  EXPECT_EQ(QInternet::GetSessionHandle(), second);

  QInternet::Close();
  EXPECT_EQ(QInternet::GetSessionHandle(), nullptr);
  QInternet::Close();  // nothing open: nothing to do
}

TEST_F(QInternetTest, ConnectionWithoutSessionFails) {
  // Ends the session that SetUp opened, leaving a null handle for the connection to fail on.
  QInternet::Close();
  QInternet net;
  try {
    net.OpenConnection("127.0.0.1", 80, "", "", INTERNET_SERVICE_HTTP, kPlain, 0);
    FAIL() << "connected without a session";
  } catch (const QNetException& e) {
    ExpectNetFailure(e, "OpenConnection", 414, 4011, ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(net.GetConnectionHandle(), nullptr);
}

TEST_F(QInternetTest, NoMoreFilesIsAskedAgainButNotForever) {
  TestHttpServer server;
  struct Case {
    int refusals;  // -1: always
    bool completes;
  };
  // Three refusals stay below the limit of 100, so the body must arrive whole; endless ones must
  // end in a throw.
  for (Case c : {Case{3, true}, Case{-1, false}}) {
    SCOPED_TRACE(c.refusals);
    QInternet net;
    ASSERT_EQ(net.OpenConnection("127.0.0.1", static_cast<INTERNET_PORT>(server.port()), "", "",
                                 INTERNET_SERVICE_HTTP, kPlain, 0),
              1);
    ASSERT_EQ(net.SendHttpRequest("", "/chunked/2/5", kPlain, "GET", ""), 1);
    std::string headers, body;
    // The counter keeps running across cases, so the calls of this one are a difference.
    const std::uint64_t before = platform::DataAvailableCallsForTests();
    // Switched on after the send, so the refusals meet the body loop of GetHttpResponse.
    platform::FailDataAvailableForTests(c.refusals, ERROR_NO_MORE_FILES);
    if (c.completes) {
      net.GetHttpResponse(headers, body);
      EXPECT_EQ(body, "aaaaabbbbb");
    } else {
      try {
        net.GetHttpResponse(headers, body);
        FAIL() << "the read never gave up";
      } catch (const QNetException& e) {
        ExpectNetFailure(e, "GetHttpResponse", 337, 4016, ERROR_NO_MORE_FILES);
      }
      const std::uint64_t asked = platform::DataAvailableCallsForTests() - before;
      // The loop asks 101 times, once and then 100 retries. The wide bounds let the limit change
      // without touching this test.
      EXPECT_GT(asked, 1u);
      EXPECT_LT(asked, 10000u);
      // Switched off here as well, so that the closing calls run without it.
      platform::FailDataAvailableForTests(0, 0);
    }
    net.CloseHttpRequest();
    net.CloseConnection();
  }
}

TEST_F(QInternetTest, ResponseWithoutRequestReportsTheHeaders) {
  QInternet net;
  // Starts with text to show that a failed read empties it.
  std::string headers = "x", body;
  try {
    net.GetHttpResponse(headers, body);
    FAIL() << "read an answer without a request";
  } catch (const QNetException& e) {
    ExpectNetFailure(e, "GetHttpResponse", 294, 4005, ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(headers, "");
}

TEST_F(QInternetTest, UrlOpensReadsItsHeadersAndCloses) {
  TestHttpServer server;
  QInternet net;
  net.CloseUrl();  // nothing open
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/headers/2000";
  ASSERT_EQ(net.OpenUrl(url, "", kPlain, 0), 1);
  HINTERNET handle = net.GetUrlHandle();
  // The second open is refused before any call is made, so the handle checked next is still the
  // first.
  EXPECT_EQ(net.OpenUrl(url, "", kPlain, 0), 2);
  EXPECT_EQ(net.GetUrlHandle(), handle);
  std::string headers;
  net.GetHttpHeaders(headers);
  EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
  // Takes the character after "X-Large: " and looks for a run of 2000 of it, which proves that a
  // block over 1024 bytes was read whole on the URL path too.
  EXPECT_NE(headers.find("X-Large: " + std::string(2000, headers[headers.find("X-Large: ") + 9])),
            std::string::npos);
  net.CloseUrl();
  EXPECT_EQ(net.GetUrlHandle(), nullptr);
  try {
    // CloseUrl set the handle to null, so this query fails, and the headers read earlier are
    // emptied.
    net.GetHttpHeaders(headers);
    FAIL() << "headers without a URL";
  } catch (const QNetException& e) {
    ExpectNetFailure(e, "GetHttpHeaders", 251, 4005, ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(headers, "");
}

TEST_F(QInternetTest, UnreachableUrlFailsToOpen) {
  QInternet net;
  std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  try {
    net.OpenUrl(url, "", kPlain, 0);
    FAIL() << "opened " << url;
  } catch (const QNetException& e) {
    // Opening a URL connects at once, so a dead port fails here and not in a later send as it does
    // with OpenConnection.
    ExpectNetFailure(e, "OpenUrl", 450, 4006, ERROR_INTERNET_CANNOT_CONNECT);
  }
  EXPECT_EQ(net.GetUrlHandle(), nullptr);
}

TEST_F(QInternetTest, TimeoutsAreSetAndReadOnTheSession) {
  // Three different values, so a getter or setter using another one's option would be noticed.
  QInternet::SetConnectTimeout(1234);
  QInternet::SetReciveTimeout(2345);
  QInternet::SetSendTimeout(3456);
  EXPECT_EQ(QInternet::GetConnectTimeout(), 1234u);
  EXPECT_EQ(QInternet::GetReciveTimeout(), 2345u);
  EXPECT_EQ(QInternet::GetSendTimeout(), 3456u);
}

}  // namespace
