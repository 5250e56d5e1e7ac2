/*
 * These tests drive the WinINet-style client over TLS against local servers and check which
 * exchanges succeed, which are refused and with what error. The fixture makes a set of
 * certificates in the sandbox and points KR_CA_FILE at their CA; a test then starts a server with
 * one of the certificates, or a plain or stalled peer, and sends a request to it. In the refusal
 * tests with a server that counts requests, a handled() count of 0 shows that nothing got through.
 */
#include <cstring>

#include "platform/net/tests/net_test_support.h"
#include "platform/net/tests/test_certificates.h"

namespace platform::testing {
namespace {

class HttpsTest : public NetTest {
 protected:
  // The CA variable is set here for each test, so a test that needs another trust set must change
  // it before it sends a request.
  void SetUp() override {
    NetTest::SetUp();
    certs_ = MakeTestCertificates(sandbox_.root());
    env_.Set("KR_CA_FILE", certs_.ca_file);
  }
  TestCertificates certs_;
};

constexpr DWORD kSecure =
    INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_PRAGMA_NOCACHE;

TEST_F(HttpsTest, GetAndPostWithTheTestCa) {
  TestHttpServer server(certs_.good);
  for (const char* verb : {"GET", "POST"}) {
    SCOPED_TRACE(verb);
    // The POST body looks like a header line and ends in CRLF, so it comes back unchanged only if
    // it is carried as plain bytes.
    std::string body = std::strcmp(verb, "POST") == 0 ? "reqheader: a,b\r\n" : "";
    Answer a = Exchange(server.port(), verb, "/echo", kSecure, "X-Test: 1", body);
    ASSERT_TRUE(a.sent) << "error " << a.error;
    EXPECT_EQ(a.status, 200u);
    // rfind with position 0 is a prefix test: for GET the answer must begin with "GET /echo\n".
    EXPECT_EQ(a.body.rfind(std::string(verb) + " /echo\n", 0), 0u) << a.body;
    EXPECT_EQ(a.body.substr(a.body.find("\n\n") + 2), body);
  }
  // The request says it went over TLS.
  HINTERNET conn = InternetConnectA(Session(), "localhost", server.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, kSecure, 0);
  HINTERNET req =
      HttpOpenRequestA(conn, "GET", "/status/200", nullptr, nullptr, nullptr, kSecure, 0);
  ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0)) << GetLastError();
  DWORD flags = 0xdeadbeef, size = sizeof flags;
  ASSERT_TRUE(InternetQueryOptionA(req, INTERNET_OPTION_SECURITY_FLAGS, &flags, &size));
  EXPECT_TRUE(flags & SECURITY_FLAG_SECURE) << std::hex << flags;
  // Closing the connection also closes req, which was registered below it.
  InternetCloseHandle(conn);
}

TEST_F(HttpsTest, BadCertificatesStopTheRequestBeforeTheServerSeesIt) {
  struct Case {
    const char* name;
    const CertificateFiles* files;
    bool trust_ca;
    DWORD error;
  };
  const Case cases[] = {
      {"self-signed", &certs_.self_signed, true, ERROR_INTERNET_INVALID_CA},
      {"CA not trusted", &certs_.good, false, ERROR_INTERNET_INVALID_CA},
      {"wrong host name", &certs_.wrong_host, true, ERROR_INTERNET_SEC_CERT_CN_INVALID},
      {"expired", &certs_.expired, true, ERROR_INTERNET_SEC_CERT_DATE_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty bundle trusts nothing, whatever the machine trusts.
    std::string empty = sandbox_.Path("empty.pem");
    WriteFile(empty, "");
    env_.Set("KR_CA_FILE", c.trust_ca ? certs_.ca_file : empty);
    TestHttpServer server(*c.files);
    Answer a = Exchange(server.port(), "POST", "/echo", kSecure, "", "secret body");
    EXPECT_FALSE(a.sent);
    // With a trusted CA the exact reason is known. With an empty bundle the failure may show as an
    // unknown issuer or as a failed TLS setup, so both errors pass.
    if (c.trust_ca) {
      EXPECT_EQ(a.error, c.error);
    } else {
      EXPECT_TRUE(a.error == ERROR_INTERNET_INVALID_CA ||
                  a.error == ERROR_INTERNET_SECURITY_CHANNEL_ERROR)
          << a.error;
    }
    EXPECT_EQ(server.handled(), 0);
  }
}

TEST_F(HttpsTest, SecureRequestToAPlainServerIsNotDowngraded) {
  TestHttpServer plain;
  Answer a = Exchange(plain.port(), "POST", "/echo", kSecure, "", "secret body");
  EXPECT_FALSE(a.sent);
  EXPECT_EQ(a.error, static_cast<DWORD>(ERROR_INTERNET_SECURITY_CHANNEL_ERROR));
  EXPECT_EQ(plain.handled(), 0);
}

// The peer accepts no handshake, so the 300 ms limit must end the call.
TEST_F(HttpsTest, StalledHandshakeTimesOut) {
  StalledPeer stalled;
  SetTimeouts(Session(), 300);
  Answer a = Exchange(stalled.port(), "GET", "/", kSecure);
  EXPECT_FALSE(a.sent);
  EXPECT_EQ(a.error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
}

TEST_F(HttpsTest, IgnoreFlagsWorkOnlyWhenATestAllowsThem) {
  TestHttpServer server(certs_.wrong_host);
  platform::SetIgnoreCertificateFlagsAllowedForTests(true);
  Answer a =
      Exchange(server.port(), "GET", "/status/200", kSecure | INTERNET_FLAG_IGNORE_CERT_CN_INVALID);
  // The permission is process-wide and is withdrawn before the assertions, because a failing
  // ASSERT_TRUE leaves the test at once and would leave it on for later tests.
  platform::SetIgnoreCertificateFlagsAllowedForTests(false);
  ASSERT_TRUE(a.sent) << a.error;
  EXPECT_EQ(a.status, 200u);
}

TEST_F(HttpsTest, OpenUrlOverHttps) {
  TestHttpServer server(certs_.good);
  // The path asks for three chunks of five letters, hence the fifteen letters expected below.
  std::string url = "https://localhost:" + std::to_string(server.port()) + "/chunked/3/5?x=1";
  HINTERNET h = InternetOpenUrlA(Session(), url.c_str(), "X-A: 1", static_cast<DWORD>(-1),
                                 INTERNET_FLAG_RELOAD, 0);
  ASSERT_NE(h, nullptr) << GetLastError();
  Answer a;
  ReadAnswer(h, a);
  EXPECT_EQ(a.status, 200u);
  EXPECT_EQ(a.body, "aaaaabbbbbccccc");
  EXPECT_TRUE(InternetCloseHandle(h));
}

}  // namespace
}  // namespace platform::testing

namespace platform::testing {
namespace {

// Both servers run, so the refusal cannot come from a missing target; the count of 0 on the plain
// one shows the redirect was not followed.
TEST_F(HttpsTest, RedirectFromHttpsToPlainHttpIsRefused) {
  TestHttpServer secure(certs_.good);
  TestHttpServer plain;
  std::string path = "/redirect?to=http://127.0.0.1:" + std::to_string(plain.port()) + "/echo";
  Answer a = Exchange(secure.port(), "GET", path.c_str(), kSecure);
  EXPECT_FALSE(a.sent);
  EXPECT_EQ(a.error, static_cast<DWORD>(ERROR_HTTP_REDIRECT_FAILED));
  EXPECT_EQ(plain.handled(), 0);
}

}  // namespace
}  // namespace platform::testing
