// The listener and the service in the test's own process.
#include "tools/msgserver/http_listener.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/testing/sandbox.h"
#include "tools/msgserver/test_certificates.h"
#include "tools/msgserver/tests/wire_client.h"
#include "tools/msgserver/wire_text.h"

namespace msgserver {
namespace {

using testing::Auth;
using testing::Body;
using testing::LineData;
using testing::Post;

class ListenerTest : public platform::testing::SandboxTest {};

TEST_F(ListenerTest, ServesInProcessWithAnInjectedClock) {
  // Atomic because the service reads the clock on another thread while Post blocks this one.
  std::atomic<int64_t> now{1797508800000};
  MessagingService service({sandbox_.Path("data"), 5000});
  std::string error;
  ASSERT_TRUE(service.Open(&error)) << error;
  service.SetClock([&now] { return now.load(); });
  // Declared after the service it uses, so that it is destroyed first.
  HttpListener listener(service, {});
  ASSERT_TRUE(listener.Start(&error)) << error;
  std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/svc";
  std::string auth = Auth("demo-auth-7f3a");

  testing::WireResponse sent =
      Post(url, Body("reqsend00: G1,DEMO1," + auth + ",,Demo,concat,,,256,,,Hi,+4711\r\n"));
  // at() throws when the answer has no second field, which fails the test instead of reading past
  // the end.
  std::string id = SplitAll(LineData(sent.body, "rspsend00"), ",").at(1);
  std::string status = Body("reqstatus00: DEMO1," + auth + "," + id + "\r\n");
  EXPECT_EQ(LineData(Post(url, status).body, "rspmsgstatus00"), id + ",Ppending,Pending,+4711");
  // Exactly the status delay given to the service, so the boundary itself counts as delivered.
  now += 5000;
  EXPECT_EQ(LineData(Post(url, status).body, "rspmsgstatus00"), id + ",Fdelivered,Delivered,+4711");

  std::vector<RecordedRequest> requests = listener.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].seq, 1);
  EXPECT_EQ(requests[2].body, status);
  // The command goes to the service, yet it also empties the record read through the listener.
  ASSERT_TRUE(service.Control("forget-requests", &error)) << error;
  EXPECT_TRUE(listener.Requests().empty());
  listener.Stop();
  listener.Stop();  // harmless twice
}

// The delay is ten minutes, so the test finishes in good time only if Stop cuts the wait short.
// The client then sees its connection closed without a byte of answer.
TEST_F(ListenerTest, StopEndsADelayedAnswer) {
  MessagingService service({sandbox_.Path("data"), 0});
  std::string error;
  ASSERT_TRUE(service.Open(&error)) << error;
  ASSERT_TRUE(service.Control("next any delay 600000", &error)) << error;
  HttpListener listener(service, {});
  ASSERT_TRUE(listener.Start(&error)) << error;
  std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/svc";
  std::thread client([&] {
    testing::WireResponse r =
        Post(url, Body("reqcapability00: DEMO1," + Auth("demo-auth-7f3a") + "\r\n"));
    EXPECT_EQ(r.curl_code, CURLE_GOT_NOTHING);
  });
  // The request is recorded before the delay starts; wait for it through the record.
  while (listener.Requests().empty()) std::this_thread::yield();
  // Stop has to come before join: the client thread is blocked until its connection ends.
  listener.Stop();
  client.join();
}

// The second call finds a usable set and leaves it alone. Spoiling the server certificate forces a
// whole new set, authority included, because the authority's key is not kept on disk.
TEST_F(ListenerTest, TestCertificatesAreKeptAcrossRuns) {
  CertificateFiles first, second, third;
  std::string error;
  ASSERT_TRUE(MakeTestCertificates(sandbox_.Path("tls"), &first, &error)) << error;
  std::string ca = platform::testing::ReadFile(first.ca);
  ASSERT_TRUE(MakeTestCertificates(sandbox_.Path("tls"), &second, &error)) << error;
  EXPECT_EQ(platform::testing::ReadFile(second.ca), ca);
  platform::testing::WriteFile(first.cert, "not a certificate");
  ASSERT_TRUE(MakeTestCertificates(sandbox_.Path("tls"), &third, &error)) << error;
  EXPECT_NE(platform::testing::ReadFile(third.ca), ca);
  EXPECT_NE(platform::testing::ReadFile(third.cert), "not a certificate");
}

// libcurl hands over a piece without a terminating zero, and a return value other than its length
// aborts the transfer. Headers and body both come through here, so the string ends up holding the
// full answer.
size_t KeepText(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One client handle posting one request after another: a keep-alive server answers them all on
// one connection; otherwise each answer closes its connection. A dropped answer closes it too.
TEST_F(ListenerTest, KeepAliveServesARequestStreamOnOneConnection) {
  for (bool keep_alive : {false, true}) {
    // A folder for each pass keeps the first service's files away from the second.
    MessagingService service({sandbox_.Path(keep_alive ? "keep" : "close"), 0});
    std::string error;
    ASSERT_TRUE(service.Open(&error)) << error;
    ListenerOptions options;
    options.keep_alive = keep_alive;
    HttpListener listener(service, options);
    ASSERT_TRUE(listener.Start(&error)) << error;
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/svc";
    const std::string body = Body("reqcapability00: DEMO1," + Auth("demo-auth-7f3a") + "\r\n");
    CURL* curl = curl_easy_init();
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps a proxy set in the environment from taking the loopback requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // libcurl keeps the pointer without copying, so body must outlive the last transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, KeepText);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepText);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    for (int i = 0; i < 3; ++i) {
      // KeepText appends, so an old answer left in place could satisfy the checks below.
      answer.clear();
      ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
      EXPECT_NE(LineData(answer, "rspcapability00"), "<none>") << answer;
      EXPECT_NE(answer.find(keep_alive ? "Connection: keep-alive" : "Connection: close"),
                std::string::npos)
          << answer;
    }
    EXPECT_EQ(listener.ConnectionsAccepted(), keep_alive ? 1 : 3);
    ASSERT_TRUE(service.Control("next capability drop", &error)) << error;
    // On a reused connection libcurl may itself repeat the dropped request on a new one.
    curl_easy_perform(curl);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    // With keep-alive the drop ends connection 1, and whichever request comes next, libcurl's
    // repeat or the second call, opens connection 2. Without it the dropped and the final request
    // take connections 4 and 5.
    EXPECT_EQ(listener.ConnectionsAccepted(), keep_alive ? 2 : 5);
    curl_easy_cleanup(curl);
  }
}

}  // namespace
}  // namespace msgserver
