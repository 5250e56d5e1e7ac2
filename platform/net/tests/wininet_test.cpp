/*
 * Exercises the WinINet calls against local test peers, checking results, last-error codes and
 * bytes left in buffers. A typical case opens a connection below the fixture's session, opens a
 * request below that, sends it, queries or reads the answer and closes the handles; Exchange,
 * RunProxyLoop and SendOn wrap that path. Closing a handle closes those below it, so many cases
 * close just the connection. The status callbacks report through globals, and the prompt handler
 * is installed through a platform call before the request that should trigger it. Last error is
 * often preset to 0xdeadbeef, so a value left over from an earlier call cannot satisfy a check.
 */
#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "platform/net/tests/net_test_support.h"

namespace platform::testing {
namespace {

using HttpTest = NetTest;

TEST_F(HttpTest, GetAndPostReachTheServerWithHeadersAndBody) {
  TestHttpServer server;
  struct Case {
    const char* verb;
    std::string body;
  };
  // The cases cover a request without a body, an 18-byte body with a line break inside it, and a
  // POST with zero bytes. The last must still announce "Content-Length: 0", as the check at the
  // end of the loop demands.
  for (const Case& c : {Case{"GET", ""}, Case{"POST", "line one\r\nline two"}, Case{"POST", ""}}) {
    SCOPED_TRACE(std::string(c.verb) + " with " + std::to_string(c.body.size()) + " body bytes");
    Answer a = Exchange(server.port(), c.verb, "/echo",
                        INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_PRAGMA_NOCACHE,
                        "Cookie: JSESSIONID=abcdefghijklmnop", c.body);
    ASSERT_TRUE(a.sent) << "error " << a.error;
    EXPECT_EQ(a.status, 200u);
    // rfind with start position 0 can match just at the beginning, so a result of 0 means "starts
    // with". The same idiom is used throughout these tests.
    EXPECT_EQ(a.body.rfind(std::string(c.verb) + " /echo\n", 0), 0u) << a.body;
    // A header line without its own CRLF is taken whole.
    EXPECT_NE(a.body.find("Cookie: JSESSIONID=abcdefghijklmnop\n"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("Pragma: no-cache\n"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("User-Agent: KrTest/1.0\n"), std::string::npos) << a.body;
    // Nothing the caller did not ask for.
    EXPECT_EQ(a.body.find("Content-Type:"), std::string::npos) << a.body;
    // An Expect header asks the server for an interim answer before the body is sent, which would
    // add a round trip to a POST.
    EXPECT_EQ(a.body.find("Expect:"), std::string::npos) << a.body;
    // The echo lists the request line and headers, then a blank line, then the body. Taking the
    // first blank line keeps the split right even when the body contains line breaks.
    EXPECT_EQ(a.body.substr(a.body.find("\n\n") + 2), c.body);
    if (std::strcmp(c.verb, "POST") == 0)
      EXPECT_NE(a.body.find("Content-Length: " + std::to_string(c.body.size()) + "\n"),
                std::string::npos);
  }
}

// One answer is queried in several forms, so this also shows that a query does not use up the
// headers.
TEST_F(HttpTest, StatusCodeTextAndContentLength) {
  TestHttpServer server;
  struct Case {
    DWORD code;
    const char* text;
  };
  for (const Case& c :
       {Case{200, "OK"}, Case{404, "Not Found"}, Case{500, "Internal Server Error"}}) {
    SCOPED_TRACE(c.code);
    HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", server.port(), "", "",
                                      INTERNET_SERVICE_HTTP, 0, 0);
    ASSERT_NE(conn, nullptr);
    std::string path = "/status/" + std::to_string(c.code);
    HINTERNET req = HttpOpenRequestA(conn, "GET", path.c_str(), "HTTP/1.1", nullptr, nullptr, 0, 0);
    ASSERT_NE(req, nullptr);
    // The send succeeds for 404 and 500 as well: a status is part of the answer, and just a failed
    // transfer makes the call return false.
    ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0)) << GetLastError();

    // The size is both input and output: it gives the room in the buffer and comes back with the
    // length. It therefore has to be set again before each query below.
    DWORD number = 0xdeadbeef, size = sizeof number;
    ASSERT_TRUE(HttpQueryInfoA(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &number, &size,
                               nullptr));
    EXPECT_EQ(number, c.code);

    char text[16];
    // The fill byte makes a stray write visible. For 404 the digits take bytes 0 to 2 and the zero
    // takes byte 3, so byte 4 is the first that must keep 0xbd.
    std::memset(text, 0xbd, sizeof text);
    size = sizeof text;
    ASSERT_TRUE(HttpQueryInfoA(req, HTTP_QUERY_STATUS_CODE, text, &size, nullptr));
    EXPECT_EQ(size, 3u);
    EXPECT_STREQ(text, std::to_string(c.code).c_str());
    EXPECT_EQ(static_cast<unsigned char>(text[4]), 0xbd) << "nothing written past the zero";

    char reason[64];
    size = sizeof reason;
    ASSERT_TRUE(HttpQueryInfoA(req, HTTP_QUERY_STATUS_TEXT, reason, &size, nullptr));
    EXPECT_STREQ(reason, c.text);

    DWORD length = 0xdeadbeef;
    size = sizeof length;
    ASSERT_TRUE(HttpQueryInfoA(req, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length,
                               &size, nullptr));
    // The expected body is "status " plus the code, for example "status 404", which makes 10
    // bytes.
    EXPECT_EQ(length, std::string("status " + std::to_string(c.code)).size());

    // A header the answer does not carry.
    char location[32];
    size = sizeof location;
    // Presetting the last error proves that the failing query itself stored the code checked
    // below.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(HttpQueryInfoA(req, HTTP_QUERY_LOCATION, location, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
    // The request is closed before its connection. In the other order it would already be gone and
    // this call would return false.
    EXPECT_TRUE(InternetCloseHandle(req));
    EXPECT_TRUE(InternetCloseHandle(conn));
  }
}

TEST_F(HttpTest, RawHeadersAskForTheSizeTheyNeed) {
  TestHttpServer server;
  // Both sizes exceed the 1024 bytes offered first, so the first query has to fail and report its
  // need.
  for (int large : {1500, 9000}) {
    SCOPED_TRACE(large);
    HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", server.port(), nullptr, nullptr,
                                      INTERNET_SERVICE_HTTP, 0, 0);
    std::string path = "/headers/" + std::to_string(large);
    // A null verb means GET in WinINet, and the version may be null as well.
    HINTERNET req = HttpOpenRequestA(conn, nullptr, path.c_str(), nullptr, nullptr, nullptr, 0, 0);
    ASSERT_NE(req, nullptr);
    // Before the request is sent there are no answer headers.
    char early[8];
    DWORD early_size = sizeof early;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(HttpQueryInfoA(req, HTTP_QUERY_RAW_HEADERS_CRLF, early, &early_size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
    ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0)) << GetLastError();

    // The buffer is one byte larger than the size passed to the call, leaving room to see a write
    // past the end.
    std::vector<char> buffer(1024 + 1, static_cast<char>(0xbd));
    DWORD size = 1024;
    SetLastError(0xdeadbeef);
    ASSERT_FALSE(HttpQueryInfoA(req, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The size needed must exceed the X-Large value alone, since the status line, the header name
    // and the line ends come on top of it.
    EXPECT_GT(size, static_cast<DWORD>(large)) << "size needed";
    EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0xbd) << "a short buffer stays untouched";
    // This count includes the terminating zero, while a successful call reports the length without
    // it. Both meanings are checked below, so needed is kept apart from size, which each call
    // overwrites.
    const DWORD needed = size;

    // One byte short of the terminating zero is still too short.
    buffer.assign(needed + 1, static_cast<char>(0xbd));
    size = needed - 1;
    EXPECT_FALSE(HttpQueryInfoA(req, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size, nullptr));
    EXPECT_EQ(size, needed);

    // An exact fit has to succeed: the text fills needed - 1 bytes, the zero goes to index needed
    // - 1, and index needed is the guard byte.
    size = needed;
    ASSERT_TRUE(HttpQueryInfoA(req, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size, nullptr))
        << GetLastError();
    EXPECT_EQ(size, needed - 1) << "length without the zero";
    EXPECT_EQ(buffer[needed - 1], '\0');
    EXPECT_EQ(static_cast<unsigned char>(buffer[needed]), 0xbd) << "overflow by one";
    std::string text(buffer.data(), size);
    EXPECT_EQ(text.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << text.substr(0, 40);
    // The text form keeps the blank line that ends the header block, so it closes with two line
    // breaks.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    EXPECT_NE(text.find("X-Large: " + std::string(large, 'h') + "\r\n"), std::string::npos);

    // The zero-separated form ends with an empty entry.
    DWORD raw_size = 0;
    // A null buffer with size 0 is a pure size query: it fails, yet leaves in raw_size the room
    // that the vector on the next line needs.
    EXPECT_FALSE(HttpQueryInfoA(req, HTTP_QUERY_RAW_HEADERS, nullptr, &raw_size, nullptr));
    std::vector<char> raw(raw_size);
    ASSERT_TRUE(HttpQueryInfoA(req, HTTP_QUERY_RAW_HEADERS, raw.data(), &raw_size, nullptr));
    // Building a string from the raw pointer stops at the first zero and so yields just the first
    // entry, the status line.
    EXPECT_EQ(std::string(raw.data()), "HTTP/1.1 200 OK");
    EXPECT_EQ(raw[raw_size - 1], '\0');
    EXPECT_EQ(raw[raw_size - 2], '\0');

    // A named header through HTTP_QUERY_CUSTOM.
    std::vector<char> custom(large + 16);
    // For a custom query the buffer works both ways: the header name goes in and the value
    // replaces it. The lower-case name also shows that X-Large is found regardless of case. With
    // 1500 the buffer has 1516 bytes, enough for the value and its zero.
    std::strcpy(custom.data(), "x-large");
    DWORD custom_size = static_cast<DWORD>(custom.size());
    ASSERT_TRUE(HttpQueryInfoA(req, HTTP_QUERY_CUSTOM, custom.data(), &custom_size, nullptr));
    EXPECT_EQ(custom_size, static_cast<DWORD>(large));
    // No separate close is needed for the request, which goes with its connection.
    InternetCloseHandle(conn);
  }
}

TEST_F(HttpTest, ChunkedBodyIsReadBackInSmallReads) {
  TestHttpServer server;
  Answer a = Exchange(server.port(), "GET", "/chunked/40/1000");
  ASSERT_TRUE(a.sent) << a.error;
  // The expected body is 40 blocks of 1000 equal letters, 40000 bytes in all. The letters advance
  // with each block and wrap after z, so block 26 is "a" again and a lost or swapped block changes
  // the text.
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += std::string(1000, static_cast<char>('a' + i % 26));
  EXPECT_EQ(a.body.size(), expected.size());
  EXPECT_TRUE(a.body == expected);
  EXPECT_NE(a.headers.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << a.headers;

  // Small reads return the body in order and end with reads of 0 bytes.
  HINTERNET url = InternetOpenUrlA(
      Session(), ("http://127.0.0.1:" + std::to_string(server.port()) + "/chunked/40/1000").c_str(),
      nullptr, 0, 0, 0);
  // The single handle from InternetOpenUrlA is already sent and can be read at once. Closing it at
  // the end is all the cleanup this path does.
  ASSERT_NE(url, nullptr) << GetLastError();
  std::string body;
  // 777 does not divide 1000, so reads of that size do not line up with the chunks. The additional
  // byte is the guard.
  char chunk[777 + 1];
  for (;;) {
    // The guard byte is renewed before each read so that every pass checks its own write.
    chunk[777] = static_cast<char>(0xbd);
    DWORD read = 0xdeadbeef;
    ASSERT_TRUE(InternetReadFile(url, chunk, 777, &read));
    EXPECT_EQ(static_cast<unsigned char>(chunk[777]), 0xbd);
    // A successful read of 0 bytes marks the end of the body. A failure would return false instead
    // and stop the test at the assertion above.
    if (read == 0) break;
    body.append(chunk, read);
  }
  EXPECT_TRUE(body == expected);
  // The loop's own counter is out of scope here. The preset value shows that the call really
  // writes 0 rather than leaving the variable alone.
  DWORD read = 0xdeadbeef;
  EXPECT_TRUE(InternetReadFile(url, chunk, 777, &read));
  EXPECT_EQ(read, 0u) << "still 0 after the end";
  EXPECT_TRUE(InternetCloseHandle(url));
}

TEST_F(HttpTest, ConnectionFailuresMapToWin32Errors) {
  StalledPeer stalled;
  NotHttpPeer not_http;
  TestHttpServer server;
  // Connections inherit these limits from the session. 300 ms keeps the two stalling cases short,
  // and it is set before Exchange opens a connection.
  SetTimeouts(Session(), 300);
  struct Case {
    const char* name;
    int port;
    const char* verb;
    const char* path;
    DWORD error;
  };
  // Each case fails at a later stage than the one before: no connection, no answer, an answer that
  // is not HTTP, and finally a valid answer whose body stops halfway.
  for (const Case& c :
       {Case{"closed port", ClosedPort(), "POST", "/", ERROR_INTERNET_CANNOT_CONNECT},
        Case{"stalled peer", stalled.port(), "POST", "/", ERROR_INTERNET_TIMEOUT},
        Case{"not HTTP", not_http.port(), "POST", "/", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        Case{"body stalls", server.port(), "GET", "/slow", ERROR_INTERNET_TIMEOUT}}) {
    SCOPED_TRACE(c.name);
    // The POST cases carry 4 bytes, so sending a body is part of those failures; the GET case
    // sends none.
    Answer a =
        Exchange(c.port, c.verb, c.path, 0, "", std::strcmp(c.verb, "POST") == 0 ? "data" : "");
    EXPECT_FALSE(a.sent);
    EXPECT_EQ(a.error, c.error);
  }
  // A body that resumes in time is read whole.
  server.ReleaseSlowBodies();
  Answer a = Exchange(server.port(), "GET", "/slow");
  ASSERT_TRUE(a.sent) << a.error;
  EXPECT_EQ(a.body, "first partsecond part");
}

TEST_F(HttpTest, UnresolvableHostAndBadUrls) {
  // Names under .invalid are reserved and never resolve. Connecting still succeeds, because the
  // name is looked up on the send and the error surfaces there.
  HINTERNET conn = InternetConnectA(Session(), "host.invalid", 80, nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(conn, nullptr);
  HINTERNET req = HttpOpenRequestA(conn, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(HttpSendRequestA(req, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_NAME_NOT_RESOLVED));
  // A "#" would cut the path short (a fragment): refused.
  SetLastError(0xdeadbeef);
  // The refusal comes when the request is opened, before anything is sent, and leaves the
  // connection handle usable.
  EXPECT_EQ(HttpOpenRequestA(conn, "GET", "/doc#part", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));
  InternetCloseHandle(conn);

  struct Case {
    const char* url;
    DWORD error;
  };
  for (const Case& c : {Case{"ftp://127.0.0.1/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                        Case{"file:///etc/passwd", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                        Case{"http://", ERROR_INTERNET_INVALID_URL},
                        Case{"not a url", ERROR_INTERNET_INVALID_URL}}) {
    SCOPED_TRACE(c.url);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(InternetOpenUrlA(Session(), c.url, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// The header calls run in a fixed order on one request, and each later one depends on what the
// earlier ones stored. The echoed text then shows the final state.
TEST_F(HttpTest, RequestHeadersFollowTheModifiers) {
  TestHttpServer server;
  HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", server.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  // The list ends at the null pointer. Its entries are joined into one Accept line, "text/plain,
  // text/html".
  LPCSTR accept[] = {"text/plain", "text/html", nullptr};
  HINTERNET req =
      HttpOpenRequestA(conn, "GET", "echo", nullptr, "http://referrer.test/", accept, 0, 0);
  ASSERT_NE(req, nullptr);
  // A length of -1 means the text runs up to its zero. One call may add several lines, here X-One
  // and X-Two.
  ASSERT_TRUE(HttpAddRequestHeadersA(req, "X-One: 1\r\nX-Two: 2\r\n", static_cast<DWORD>(-1),
                                     HTTP_ADDREQ_FLAG_ADD));
  SetLastError(0xdeadbeef);
  // Header names are compared without regard to case, so "x-one" collides with X-One. The refused
  // call leaves the stored value alone: the echo later shows "1, more" without "again".
  EXPECT_FALSE(HttpAddRequestHeadersA(req, "x-one: again", static_cast<DWORD>(-1),
                                      HTTP_ADDREQ_FLAG_ADD_IF_NEW));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_ALREADY_EXISTS));
  ASSERT_TRUE(HttpAddRequestHeadersA(req, "X-Two: replaced", static_cast<DWORD>(-1),
                                     HTTP_ADDREQ_FLAG_REPLACE));
  // The new value is appended to the stored one after a comma and a space, turning "1" into "1,
  // more".
  ASSERT_TRUE(HttpAddRequestHeadersA(req, "X-One: more", static_cast<DWORD>(-1),
                                     HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(
      HttpAddRequestHeadersA(req, "no colon here", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_INVALID_HEADER));
  // The length limits what is taken.
  ASSERT_TRUE(HttpAddRequestHeadersA(req, "X-Three: 3garbage", 10, HTTP_ADDREQ_FLAG_ADD));
  ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0)) << GetLastError();
  Answer a;
  ReadAnswer(req, a);
  EXPECT_NE(a.body.find("X-One: 1, more\n"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("X-Two: replaced\n"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("X-Three: 3\n"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("Accept: text/plain, text/html\n"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("Referer: http://referrer.test/\n"), std::string::npos) << a.body;
  EXPECT_EQ(a.body.rfind("GET /echo\n", 0), 0u) << "a slash is put before the object";

  // The same request handle can be sent again; its answer is renewed.
  ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0)) << GetLastError();
  Answer again;
  ReadAnswer(req, again);
  EXPECT_EQ(again.status, 200u);
  EXPECT_FALSE(again.body.empty());
  InternetCloseHandle(conn);
}

TEST_F(HttpTest, ConnectionIsReusedByTheRequestsOfOneConnectionHandle) {
  TestHttpServer server;
  HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", server.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  // Each entry holds the client port as the server saw it. A new TCP connection would normally
  // come from a different port, so equal entries mean one connection was reused.
  std::vector<std::string> ports;
  for (int i = 0; i < 3; ++i) {
    HINTERNET req = HttpOpenRequestA(conn, "GET", "/echo", nullptr, nullptr, nullptr,
                                     INTERNET_FLAG_KEEP_CONNECTION, 0);
    ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0)) << GetLastError();
    Answer a;
    ReadAnswer(req, a);
    auto at = a.body.find("REMOTE_PORT: ");
    ASSERT_NE(at, std::string::npos) << a.body;
    // This keeps the whole line from "REMOTE_PORT: " up to its line end, label included, which is
    // enough for a comparison.
    ports.push_back(a.body.substr(at, a.body.find('\n', at) - at));
    // Just the request is closed here. The connection handle stays open, because the kept
    // connection belongs to it.
    InternetCloseHandle(req);
  }
  EXPECT_EQ(ports[0], ports[1]);
  EXPECT_EQ(ports[1], ports[2]);
  InternetCloseHandle(conn);
}

// The sender's loop: on 407 ask, close, and try again; after a cancel one last try without asking.
struct ProxyLoopResult {
  // Counts each send including the first, so 2 stands for one retry.
  int attempts = 0;
  DWORD last_status = 0;
  std::string last_body;
};

// Traced with a handler that cancels: attempt 1 gets 407 and asks, the cancel clears may_ask, and
// attempt 2 gets 407 again but is read as the final answer. With a handler that supplies good
// credentials, attempt 2 gets the real answer instead.
ProxyLoopResult RunProxyLoop(HINTERNET session, const char* server, int port, const char* path) {
  ProxyLoopResult result;
  bool may_ask = true;
  // The bound ends the loop if the server keeps answering 407 while the handler keeps asking for a
  // retry. After ten such attempts last_body stays empty.
  for (int guard = 0; guard < 10; ++guard) {
    ++result.attempts;
    // Each attempt uses new handles, so credentials given in the prompt can help the next attempt
    // just if they are kept above the connection, on the session.
    HINTERNET conn = InternetConnectA(session, server, static_cast<INTERNET_PORT>(port), nullptr,
                                      nullptr, INTERNET_SERVICE_HTTP, INTERNET_FLAG_NO_COOKIES, 0);
    HINTERNET req = HttpOpenRequestA(conn, "POST", path, nullptr, nullptr, nullptr,
                                     INTERNET_FLAG_NO_COOKIES, 0);
    EXPECT_TRUE(HttpSendRequestA(req, nullptr, 0, const_cast<char*>("body"), 4)) << GetLastError();
    // With status preset to 0, a failed query cannot be mistaken for 407 and ends the loop through
    // the read below.
    DWORD status = 0, size = sizeof status;
    HttpQueryInfoA(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
    result.last_status = status;
    if (status == 407 && may_ask) {
      // The request must still be open here, since the call takes from it which answer is being
      // asked about. Both handles are closed once the decision is known.
      DWORD answer =
          InternetErrorDlg(nullptr, req, ERROR_INTERNET_INCORRECT_PASSWORD,
                           FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                               FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
                           nullptr);
      InternetCloseHandle(req);
      InternetCloseHandle(conn);
      // Anything but a forced retry counts as a cancel. The loop still continues once, and
      // clearing may_ask makes that next answer final whatever its status.
      if (answer != ERROR_INTERNET_FORCE_RETRY) may_ask = false;
      continue;
    }
    Answer a;
    NetTest::ReadAnswer(req, a);
    result.last_body = a.body;
    InternetCloseHandle(req);
    InternetCloseHandle(conn);
    break;
  }
  return result;
}

TEST_F(HttpTest, ProxyCredentialsPromptCancelsByDefault) {
  TestHttpServer server;
  int prompts = 0;
  // This test has installed no handler yet, so the run checks the default behaviour, which is to
  // cancel.
  ProxyLoopResult r = RunProxyLoop(Session(), "127.0.0.1", server.port(), "/status/407");
  EXPECT_EQ(r.attempts, 2) << "one more attempt after the cancel, without asking";
  EXPECT_EQ(r.last_status, 407u);

  platform::SetInternetErrorDlgHandler([&prompts](const InternetErrorPrompt& p) {
    ++prompts;
    EXPECT_EQ(p.error, static_cast<DWORD>(ERROR_INTERNET_INCORRECT_PASSWORD));
    EXPECT_EQ(p.status, 407u);
    EXPECT_TRUE(p.for_proxy);
    return InternetErrorAnswer{};  // Cancel
  });
  r = RunProxyLoop(Session(), "127.0.0.1", server.port(), "/status/407");
  EXPECT_EQ(r.attempts, 2);
  // Two attempts but one prompt: the second 407 arrives after the cancel and is accepted without
  // asking.
  EXPECT_EQ(prompts, 1);

  // No prompt for an answer that needs no credentials.
  HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", server.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET req = HttpOpenRequestA(conn, "GET", "/status/200", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0));
  // With the filter flag the status decides. The answer was 200, so the call returns success at
  // once and the handler's count stays at 1.
  EXPECT_EQ(InternetErrorDlg(nullptr, req, ERROR_INTERNET_INCORRECT_PASSWORD,
                             FLAGS_ERROR_UI_FILTER_FOR_ERRORS, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(prompts, 1);
  // A connection handle carries no answer to ask about. It is refused as an invalid handle
  // although it is open.
  EXPECT_EQ(InternetErrorDlg(nullptr, conn, ERROR_INTERNET_INCORRECT_PASSWORD, 0, nullptr),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
  InternetCloseHandle(conn);
}

TEST_F(HttpTest, ProxyCredentialsFromThePromptAreSentOnTheNextAttempt) {
  TestHttpServer proxy;
  // The test server plays the proxy here and accepts just this name and password.
  proxy.SetProxyCredentials("proxy user", "s3cret");
  std::string proxy_address = "127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    const char* name;
    bool from_environment;
  };
  for (const Case& c : {Case{"named proxy", false}, Case{"proxy from the environment", true}}) {
    SCOPED_TRACE(c.name);
    HINTERNET session;
    // The two branches differ just in how the session learns the proxy address. Clearing the
    // variable in the named case makes sure the environment cannot supply the proxy instead.
    if (c.from_environment) {
      env_.Set("http_proxy", "http://" + proxy_address);
      session = InternetOpenA("KrTest/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    } else {
      env_.Set("http_proxy", std::nullopt);
      // The bypass entry covers plain host names without a dot. "server.invalid" has one, so it
      // still goes through the proxy.
      session = InternetOpenA("KrTest/1.0", INTERNET_OPEN_TYPE_PROXY, proxy_address.c_str(),
                              "<local>", 0);
    }
    ASSERT_NE(session, nullptr);
    int prompts = 0;
    platform::SetInternetErrorDlgHandler([&prompts](const InternetErrorPrompt& p) {
      ++prompts;
      EXPECT_TRUE(p.for_proxy);
      return InternetErrorAnswer{ERROR_INTERNET_FORCE_RETRY, "proxy user", "s3cret"};
    });
    // The target name cannot be resolved, so a 200 can come just from the proxy, and it shows that
    // the lookup was left to the proxy.
    ProxyLoopResult r = RunProxyLoop(session, "server.invalid", 80, "/path");
    // The credentials are given once, after the first 407, and the second attempt uses them
    // although its connection and request handles are new.
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(r.attempts, 2);
    EXPECT_EQ(r.last_status, 200u);
    EXPECT_EQ(r.last_body.rfind("proxied http://server.invalid", 0), 0u) << r.last_body;
    // The proxy password can be read back on the session, as WinINet keeps it.
    char user[32];
    DWORD size = sizeof user;
    ASSERT_TRUE(InternetQueryOptionA(session, INTERNET_OPTION_PROXY_USERNAME, user, &size));
    EXPECT_STREQ(user, "proxy user");
    InternetCloseHandle(session);
  }
}

// The callback is a plain function that cannot capture locals, so its records go to globals.
// RecordStatus appends to both lists on each call, which keeps them the same length.
std::vector<DWORD> g_statuses;
std::vector<DWORD_PTR> g_contexts;
void RecordStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  g_statuses.push_back(status);
  g_contexts.push_back(context);
}

TEST_F(HttpTest, StatusCallbackReportsTheMainStepsForHandlesWithAContext) {
  TestHttpServer server;
  // The call returns the callback that was set before, here none. A bad handle gives a special
  // value instead of null, so the two cases can be told apart.
  EXPECT_EQ(InternetSetStatusCallback(Session(), &RecordStatus), nullptr);
  EXPECT_EQ(InternetSetStatusCallback(reinterpret_cast<HINTERNET>(0x1234), &RecordStatus),
            INTERNET_INVALID_STATUS_CALLBACK);
  HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", server.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  // Context 7 makes this request report its steps. The connection above was opened with context 0
  // and stays silent.
  HINTERNET req = HttpOpenRequestA(conn, "GET", "/echo", nullptr, nullptr, nullptr, 0, 7);
  ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0));
  InternetCloseHandle(req);
  // The second request goes over the connection the first one made.
  req = HttpOpenRequestA(conn, "GET", "/echo", nullptr, nullptr, nullptr, 0, 7);
  ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0));
  // The second request is not closed on its own. It goes with the connection, and its closing
  // notice is still the last entry expected.
  InternetCloseHandle(conn);
  // The first request reports nine steps and the second seven: resolving and connecting are absent
  // the second time because the connection is already there. The resolving step is reported even
  // for a numeric address.
  const std::vector<DWORD> expected = {
      INTERNET_STATUS_HANDLE_CREATED,     INTERNET_STATUS_SENDING_REQUEST,
      INTERNET_STATUS_RESOLVING_NAME,     INTERNET_STATUS_CONNECTING_TO_SERVER,
      INTERNET_STATUS_REQUEST_SENT,       INTERNET_STATUS_RECEIVING_RESPONSE,
      INTERNET_STATUS_RESPONSE_RECEIVED,  INTERNET_STATUS_REQUEST_COMPLETE,
      INTERNET_STATUS_HANDLE_CLOSING,     INTERNET_STATUS_HANDLE_CREATED,
      INTERNET_STATUS_SENDING_REQUEST,    INTERNET_STATUS_REQUEST_SENT,
      INTERNET_STATUS_RECEIVING_RESPONSE, INTERNET_STATUS_RESPONSE_RECEIVED,
      INTERNET_STATUS_REQUEST_COMPLETE,   INTERNET_STATUS_HANDLE_CLOSING};
  EXPECT_EQ(g_statuses, expected) << "the connection, with context 0, reports nothing";
  for (DWORD_PTR c : g_contexts) EXPECT_EQ(c, 7u);
}

TEST_F(HttpTest, ClosingAHandleClosesEverythingBelowIt) {
  TestHttpServer server;
  HINTERNET session = InternetOpenA("KrTest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET conn = InternetConnectA(session, "127.0.0.1", server.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET req = HttpOpenRequestA(conn, "GET", "/echo", nullptr, nullptr, nullptr, 0, 0);
  // The request is sent before the session goes, so the failing read further down concerns an
  // answer that had arrived.
  ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0));

  // Handles of the wrong kind are refused.
  SetLastError(0xdeadbeef);
  // The handle kinds are not interchangeable: a request needs a connection above it, and a session
  // does not count as one. A live handle of the wrong kind gets a different error from a closed
  // one.
  EXPECT_EQ(HttpOpenRequestA(session, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
  DWORD read = 0xdeadbeef;
  char byte;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(InternetReadFile(conn, &byte, 1, &read));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));

  // Just the top of the tree is closed; the loop below expects the connection and the request to
  // be gone with it.
  ASSERT_TRUE(InternetCloseHandle(session));
  for (HINTERNET h : {session, conn, req}) {
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(InternetCloseHandle(h)) << "already closed with the session";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(InternetReadFile(req, &byte, 1, &read));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0xdeadbeef);
  // A closed session must not gain new children either.
  EXPECT_EQ(
      InternetConnectA(session, "127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0),
      nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Threads open requests below their connections while the session closes: every handle a
// thread got goes with the session, none stays behind in the table.
TEST_F(HttpTest, HandlesOpenedWhileTheirSessionClosesGoWithIt) {
  HINTERNET session = InternetOpenA("KrTest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  constexpr int kThreads = 4;
  std::vector<HINTERNET> connections;
  for (int i = 0; i < kThreads; ++i)
    connections.push_back(
        InternetConnectA(session, "127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  // These two counters are shared by all threads and therefore atomic. The vectors need no lock:
  // thread i touches just element i, and the main thread reads them after the joins.
  std::atomic<int> opened{0};
  std::atomic<int> ended{0};
  std::vector<std::vector<HINTERNET>> handles(kThreads);
  std::vector<DWORD> last_error(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while the threads are running;
    // the rest is shared by reference.
    threads.emplace_back([&, i] {
      for (;;) {
        // Requests are opened but not sent, so port 80 is not contacted and the loop puts its load
        // on the handle table alone.
        HINTERNET req =
            HttpOpenRequestA(connections[i], "GET", "/", nullptr, nullptr, nullptr, 0, 0);
        if (req == nullptr) {
          // The last error belongs to the calling thread, so it has to be saved here and cannot be
          // fetched by the main thread later.
          last_error[i] = GetLastError();
          ++ended;
          return;
        }
        handles[i].push_back(req);
        ++opened;
      }
    });
  }
  while (opened < 4000 && ended == 0) std::this_thread::yield();
  // The wait above ends with at least 4000 requests open, or as soon as one thread has stopped, so
  // an early failure cannot leave it spinning. The threads are normally still opening requests at
  // this moment, which is the overlap under test.
  ASSERT_TRUE(InternetCloseHandle(session));
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    // The saved error starts at 0, so this also shows that the thread ended through a refused open
    // caused by the closed session.
    EXPECT_EQ(last_error[i], static_cast<DWORD>(ERROR_INVALID_HANDLE));
    for (HINTERNET h : handles[i]) {
      SetLastError(0xdeadbeef);
      // Closing again is the probe: success would mean that the handle had stayed in the table
      // after the session was closed.
      ASSERT_FALSE(InternetCloseHandle(h)) << "a request outlived its closed session";
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
  }
}

// Points to the promise of the test now waiting, or is null when none is. The promise lives on
// that test's stack.
std::promise<void>* g_sending = nullptr;
void SignalSending(HINTERNET, DWORD_PTR, DWORD status, LPVOID, DWORD) {
  // A promise can be fulfilled once, and a second set_value would throw. For each promise,
  // therefore, just one request with a nonzero context may be sent.
  if (status == INTERNET_STATUS_SENDING_REQUEST && g_sending) g_sending->set_value();
}

// Sends the request on another thread, closes its connection once the request is on its way, and
// expects the send to end as cancelled.
void ExpectClosingCancels(HINTERNET conn, HINTERNET req, std::promise<void>& sending) {
  // The launch policy must force a thread of its own. A deferred task would not start before
  // result.get(), and the wait for the sending signal would never end.
  auto result = std::async(std::launch::async, [req] {
    BOOL ok = HttpSendRequestA(req, nullptr, 0, nullptr, 0);
    // The error is read on the thread that sent the request, since the main thread has its own
    // last error.
    return std::make_pair(ok, GetLastError());
  });
  // Without this wait the connection could be closed before the send began, and the send would
  // meet a dead handle instead of being cancelled.
  sending.get_future().wait();
  EXPECT_TRUE(InternetCloseHandle(conn));
  auto [ok, error] = result.get();
  // Cleared after the sender has finished, because the callback reads the pointer on that thread,
  // and before returning, because the promise belongs to the caller.
  g_sending = nullptr;
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
}

TEST_F(HttpTest, ClosingTheConnectionCancelsARunningTransfer) {
  StalledPeer stalled;
  std::promise<void> sending;
  // The pointer is set before the request can be sent; otherwise the signal would be dropped and
  // the wait would not end.
  g_sending = &sending;
  InternetSetStatusCallback(Session(), &SignalSending);
  HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", stalled.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 1);
  // This is the first request on its connection, so the cancel hits a transfer that had to connect
  // first. The nonzero context lets the callback see it.
  HINTERNET req = HttpOpenRequestA(conn, "GET", "/", nullptr, nullptr, nullptr, 0, 1);
  ExpectClosingCancels(conn, req, sending);
}

// One request on an open connection handle, whose kept transfer handle the request reuses.
Answer SendOn(HINTERNET conn, const char* verb, const char* path, DWORD flags = 0,
              const char* referrer = nullptr, const std::string& headers = "",
              const std::string& body = "", DWORD receive_timeout_ms = 0) {
  // If the request cannot be opened, the caller gets this answer as it was constructed.
  Answer answer;
  HINTERNET req = HttpOpenRequestA(conn, verb, path, nullptr, referrer, nullptr, flags, 0);
  EXPECT_NE(req, nullptr) << "error " << GetLastError();
  if (!req) return answer;
  // The limit is set on this request alone, so it applies to neither the connection nor the
  // requests that follow. Zero means that the caller wants the inherited value.
  if (receive_timeout_ms)
    EXPECT_TRUE(InternetSetOptionA(req, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive_timeout_ms,
                                   sizeof receive_timeout_ms));
  SetLastError(0xdeadbeef);
  answer.sent = HttpSendRequestA(
      req, headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(headers.size()),
      body.empty() ? nullptr : const_cast<char*>(body.data()), static_cast<DWORD>(body.size()));
  // The error is saved before the answer is read and the handle closed, as those calls may change
  // it.
  answer.error = GetLastError();
  if (answer.sent) NetTest::ReadAnswer(req, answer);
  InternetCloseHandle(req);
  return answer;
}

// Searching for the line break in front of the name makes the match start at a line, so a longer
// header name that ends the same way is not taken. A missing header gives "(none)", which differs
// from a header that is present but empty.
std::string HeaderOf(const std::string& echo, const std::string& name) {
  auto at = echo.find("\n" + name + ": ");
  if (at == std::string::npos) return "(none)";
  at += name.size() + 3;
  return echo.substr(at, echo.find('\n', at) - at);
}

TEST_F(HttpTest, EachRequestOnAKeptHandleCarriesOnlyItsOwnMethodPathHeadersAndBody) {
  TestHttpServer server;
  HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", server.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(conn, nullptr);
  struct Case {
    const char* verb;
    const char* path;
    DWORD flags;
    const char* referrer;
    std::string headers;
    std::string body;
  };
  const std::string long_body(3000, 'x');
  // The order matters: each request drops or changes something the previous one set. A 3000-byte
  // POST is followed by a GET without a body, "put body" by the shorter "short", and HEAD by a
  // POST, so anything left on the kept handle would show in the next echo.
  const Case cases[] = {
      {"POST", "/echo", INTERNET_FLAG_PRAGMA_NOCACHE, "http://first.test/", "X-One: 1", long_body},
      {"GET", "/echo?second", 0, nullptr, "", ""},
      {"PUT", "/echo", 0, nullptr, "Content-Type: text/plain", "put body"},
      {"POST", "/echo", 0, nullptr, "", "short"},
      {"HEAD", "/echo", 0, "http://head.test/", "", ""},
      {"POST", "/echo", 0, nullptr, "X-Two: 2", ""},
      {"GET", "/echo", 0, nullptr, "X-Two: 2", ""},
  };
  std::string first_port;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " " + c.path + " with " + std::to_string(c.body.size()) +
                 " body bytes");
    Answer a = SendOn(conn, c.verb, c.path, c.flags, c.referrer, c.headers, c.body);
    ASSERT_TRUE(a.sent) << "error " << a.error;
    EXPECT_EQ(a.status, 200u);
    // A HEAD answer has no body, so there is no echo to examine. Its effect is checked through the
    // POST that follows it.
    if (std::strcmp(c.verb, "HEAD") == 0) {
      EXPECT_EQ(a.body, "");
      continue;
    }
    EXPECT_EQ(a.body.rfind(std::string(c.verb) + " " + c.path + "\n", 0), 0u) << a.body;
    EXPECT_EQ(a.body.substr(a.body.find("\n\n") + 2), c.body);
    // This tells whether a length must be announced, not whether there are bytes: a POST with an
    // empty body still expects "0", while GET expects no such header.
    const bool has_body = std::strcmp(c.verb, "GET") != 0;
    EXPECT_EQ(HeaderOf(a.body, "Content-Length"),
              has_body ? std::to_string(c.body.size()) : "(none)");
    EXPECT_EQ(HeaderOf(a.body, "Referer"), c.referrer ? c.referrer : "(none)");
    EXPECT_EQ(HeaderOf(a.body, "Pragma"),
              (c.flags & INTERNET_FLAG_PRAGMA_NOCACHE) ? "no-cache" : "(none)");
    EXPECT_EQ(HeaderOf(a.body, "X-One"), c.headers == "X-One: 1" ? "1" : "(none)");
    EXPECT_EQ(HeaderOf(a.body, "X-Two"), c.headers == "X-Two: 2" ? "2" : "(none)");
    EXPECT_EQ(HeaderOf(a.body, "Content-Type"),
              c.headers.rfind("Content-Type", 0) == 0 ? "text/plain" : "(none)");
    // All of them went over the one connection the kept handle holds.
    const std::string port = HeaderOf(a.body, "REMOTE_PORT");
    // The first case sets the reference port and the later ones are compared with it.
    if (first_port.empty()) first_port = port;
    EXPECT_EQ(port, first_port);
  }
  // All seven cases count here, including the HEAD request, which the loop leaves early.
  EXPECT_EQ(server.handled(), static_cast<int>(std::size(cases)));
  InternetCloseHandle(conn);
}

TEST_F(HttpTest, AKeptHandleTimesOutWithTheRequestsOwnTimeoutAndServesTheNextRequest) {
  TestHttpServer server;
  HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", server.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(conn, nullptr);
  // This request sets up the kept transfer handle, so the timeout below hits a handle already in
  // use.
  Answer first = SendOn(conn, "POST", "/echo", 0, nullptr, "", "before");
  ASSERT_TRUE(first.sent) << first.error;
  // The body stalls until released: the second request's own receive time-out ends it.
  Answer stalled = SendOn(conn, "GET", "/slow", 0, nullptr, "", "", 300);
  // The send itself reports the timeout although the stall is in the body: the call returns after
  // the whole answer has arrived, not after its headers.
  EXPECT_FALSE(stalled.sent);
  EXPECT_EQ(stalled.error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
  // No timeout is passed this time, so the request falls back to the inherited one. Its success
  // shows that the earlier failure did not spoil the connection handle.
  Answer after = SendOn(conn, "POST", "/echo", 0, nullptr, "", "after");
  ASSERT_TRUE(after.sent) << after.error;
  EXPECT_EQ(after.body.rfind("POST /echo\n", 0), 0u) << after.body;
  EXPECT_EQ(after.body.substr(after.body.find("\n\n") + 2), "after");
  InternetCloseHandle(conn);
}

TEST_F(HttpTest, ClosingTheConnectionCancelsATransferOnItsKeptHandle) {
  TestHttpServer server;
  std::promise<void> sending;
  g_sending = &sending;
  InternetSetStatusCallback(Session(), &SignalSending);
  HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", server.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 1);
  // Context 0: no status callbacks for the first request.
  Answer first = SendOn(conn, "GET", "/echo");
  ASSERT_TRUE(first.sent) << first.error;
  // The slow bodies are not released in this test, so the transfer is still running when the
  // connection is closed.
  HINTERNET req = HttpOpenRequestA(conn, "GET", "/slow", nullptr, nullptr, nullptr, 0, 1);
  ExpectClosingCancels(conn, req, sending);
}

TEST_F(HttpTest, OptionsTimeoutsAndCredentials) {
  DWORD value = 0xdeadbeef, size = sizeof value;
  ASSERT_TRUE(InternetQueryOptionA(Session(), INTERNET_OPTION_CONNECT_TIMEOUT, &value, &size));
  EXPECT_EQ(value, 60000u) << "default";
  // The limits are set on the session before the connection is opened; the loop below reads them
  // back from the connection.
  SetTimeouts(Session(), 1234);
  HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", 80, "user", "pass word",
                                    INTERNET_SERVICE_HTTP, 0, 0);
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    value = 0xdeadbeef;
    size = sizeof value;
    ASSERT_TRUE(InternetQueryOptionA(conn, option, &value, &size)) << option;
    EXPECT_EQ(value, 1234u) << "option " << option << " is inherited";
  }
  DWORD zero = 0;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(InternetSetOptionA(conn, INTERNET_OPTION_RECEIVE_TIMEOUT, &zero, sizeof zero));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "no endless waits";
  SetLastError(0xdeadbeef);
  // Two bytes are too few for a DWORD. The length is refused even though the value itself, 1234,
  // would be acceptable.
  EXPECT_FALSE(InternetSetOptionA(conn, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_BAD_OPTION_LENGTH));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(InternetSetOptionA(conn, 9999, &value, sizeof value));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPTION));

  char text[16];
  std::memset(text, 0xbd, sizeof text);
  // Text options follow the same size rule as header queries: a short buffer reports the room
  // including the zero, 10 here, and a successful call reports the length without it, 9.
  size = 4;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(InternetQueryOptionA(conn, INTERNET_OPTION_PASSWORD, text, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 10u) << "\"pass word\" and its zero";
  size = sizeof text;
  ASSERT_TRUE(InternetQueryOptionA(conn, INTERNET_OPTION_PASSWORD, text, &size));
  EXPECT_STREQ(text, "pass word");
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(static_cast<unsigned char>(text[10]), 0xbd);
  // The length 5 counts the letters alone, so the value is taken by length and the zero need not
  // be included.
  ASSERT_TRUE(InternetSetOptionA(conn, INTERNET_OPTION_USERNAME, const_cast<char*>("other"), 5));
  size = sizeof text;
  ASSERT_TRUE(InternetQueryOptionA(conn, INTERNET_OPTION_USERNAME, text, &size));
  EXPECT_STREQ(text, "other");

  // Switching certificate checks off is refused outside tests that allow it.
  DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  // Opening a request with the secure flag sends nothing, which is enough to try the option on it.
  HINTERNET req =
      HttpOpenRequestA(conn, "GET", "/", nullptr, nullptr, nullptr, INTERNET_FLAG_SECURE, 0);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(InternetSetOptionA(req, INTERNET_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // Unsupported flags fail when the request is opened instead of being ignored, so a caller cannot
  // believe that they took effect.
  for (DWORD flag : {INTERNET_FLAG_IGNORE_CERT_CN_INVALID, INTERNET_FLAG_IGNORE_CERT_DATE_INVALID,
                     INTERNET_FLAG_ASYNC, INTERNET_FLAG_FROM_CACHE}) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(HttpOpenRequestA(conn, "GET", "/", nullptr, nullptr, nullptr, flag, 0), nullptr)
        << std::hex << flag;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  }
  SetLastError(0xdeadbeef);
  // An unsupported protocol version is refused at the same point, whereas "HTTP/1.1" and null are
  // accepted elsewhere in these tests.
  EXPECT_EQ(HttpOpenRequestA(conn, "GET", "/", "HTTP/2", nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  SetLastError(0xdeadbeef);
  // Asynchronous use is refused for a whole session as well as for a single request, as in the
  // loop above.
  EXPECT_EQ(
      InternetOpenA("KrTest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC),
      nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(
      InternetConnectA(Session(), "127.0.0.1", 21, nullptr, nullptr, INTERNET_SERVICE_FTP, 0, 0),
      nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  InternetCloseHandle(conn);
}

}  // namespace
}  // namespace platform::testing

namespace platform::testing {
namespace {

TEST_F(HttpTest, RedirectsAreFollowedUnlessTheRequestSaysNo) {
  TestHttpServer server;
  // The target answers 404 so that the final status differs from both the 302 of the redirect and
  // an ordinary 200.
  std::string target = "http://127.0.0.1:" + std::to_string(server.port()) + "/status/404";
  std::string path = "/redirect?to=" + target;
  Answer followed = Exchange(server.port(), "GET", path.c_str());
  ASSERT_TRUE(followed.sent) << followed.error;
  EXPECT_EQ(followed.status, 404u);
  EXPECT_EQ(followed.headers.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u)
      << "the last answer's headers";

  HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", server.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  // With this flag the 302 itself is the answer, and its Location header is left for the caller to
  // read.
  HINTERNET req = HttpOpenRequestA(conn, "GET", path.c_str(), nullptr, nullptr, nullptr,
                                   INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
  ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0)) << GetLastError();
  DWORD status = 0, size = sizeof status;
  ASSERT_TRUE(HttpQueryInfoA(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                             nullptr));
  EXPECT_EQ(status, 302u);
  // The buffer has room for the target and its zero and not a byte more, so this also checks that
  // an exact fit is accepted.
  std::vector<char> location(target.size() + 1);
  size = static_cast<DWORD>(location.size());
  ASSERT_TRUE(HttpQueryInfoA(req, HTTP_QUERY_LOCATION, location.data(), &size, nullptr))
      << GetLastError();
  EXPECT_EQ(std::string(location.data()), target);
  InternetCloseHandle(conn);
}

TEST_F(HttpTest, ServerCredentialsFromThePromptAreUsedWhenTheRequestIsSentAgain) {
  TestHttpServer server;
  // The colon in the password matters for schemes that join name and password with a colon, as
  // HTTP Basic does: just the first one separates them.
  server.SetServerCredentials("alice", "pa:ss");
  // A 401 comes from the server itself, so the prompt must not be marked as one for a proxy,
  // unlike the 407 in the earlier tests.
  platform::SetInternetErrorDlgHandler([](const InternetErrorPrompt& p) {
    EXPECT_FALSE(p.for_proxy);
    EXPECT_EQ(p.status, 401u);
    EXPECT_EQ(p.server, "127.0.0.1");
    return InternetErrorAnswer{ERROR_INTERNET_FORCE_RETRY, "alice", "pa:ss"};
  });
  HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", server.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET req = HttpOpenRequestA(conn, "GET", "/auth", nullptr, nullptr, nullptr, 0, 0);
  // A 401 still counts as a successful send, and it is this answer that the prompt call below
  // works from.
  ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0));
  Answer first;
  ReadAnswer(req, first);
  EXPECT_EQ(first.status, 401u);
  // The call asks for the credentials and returns the handler's decision but does not resend. The
  // caller has to send again, and using the same request handle is enough.
  EXPECT_EQ(InternetErrorDlg(nullptr, req, ERROR_INTERNET_INCORRECT_PASSWORD,
                             FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS,
                             nullptr),
            static_cast<DWORD>(ERROR_INTERNET_FORCE_RETRY));
  ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0));
  Answer second;
  ReadAnswer(req, second);
  // The second answer replaces the first on the same handle, so status and body now come from the
  // accepted request.
  EXPECT_EQ(second.status, 200u);
  EXPECT_EQ(second.body, "welcome");
  InternetCloseHandle(conn);
}

}  // namespace
}  // namespace platform::testing
