// The HTTP sender against the loopback messaging server (in process, over HTTPS): what it keeps
// from one exchange to the next, and what it does not repeat.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include "clientcore/KrClientIdentity.h"
#include "clientcore/KrCoreServices.h"
#include "clientcore/KrHttpSender.h"
#include "clientcore/KrRegistry.h"
#include "clientcore/KrReplyParser.h"
#include "clientcore/KrRequests.h"
#include "clientcore/KrResults.h"
#include "clientcore/tests/fake_core.h"
#include "clientcore/tests/service_fixture.h"
#include "legacy/qbase/Network/QInternet.h"
#include "platform/base/guid.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"
#include "tools/msgserver/http_listener.h"
#include "tools/msgserver/messaging_service.h"
#include "tools/msgserver/test_certificates.h"

namespace clientcore {
namespace {

using testing::CollectingSink;
using testing::RecordingRerequest;

class HttpSenderTest : public testing::ServiceClientTest {
 protected:
  void SetUp() override {
    // The server in this process writes its TLS close to clients that may have gone, as
    // msgserver itself does with SIGPIPE ignored.
    std::signal(SIGPIPE, SIG_IGN);
    OpenService(
        "[account ACC1]\n"
        "authid = key-1\n"
        "msisdn = +4790000002\n"
        "originators = Shop\n"
        "balance = 50\n"
        "reply_type = sms\n");
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(msgserver::MakeTestCertificates(sandbox_.Path("tls"), &certificates_, &error))
        << error;
    setenv("KR_CA_FILE", certificates_.ca.c_str(), 1);
    const std::string root = kSettings;
    SetString(root + "\\Core", "DocRoot", "/");
    SetString(root + "\\Core", "DocName", "kr");
    const DWORD secure = 1;
    SetValue(root + "\\Core", "UrlSecurity", REG_DWORD, &secure, sizeof secure);
    QInternet::Open("KrTest", INTERNET_OPEN_TYPE_DIRECT);
  }

  void TearDown() override {
    if (listener_) listener_->Stop();
    QInternet::Close();
    unsetenv("KR_CA_FILE");
  }

  // Starts the server over HTTPS and points the settings at it.
  void StartServer(bool keep_alive) {
    msgserver::ListenerOptions options;
    options.tls = true;
    options.cert_file = certificates_.cert;
    options.key_file = certificates_.key;
    options.keep_alive = keep_alive;
    listener_ = std::make_unique<msgserver::HttpListener>(*service_, options);
    std::string error;
    ASSERT_TRUE(listener_->Start(&error)) << error;
    SetString(std::string(kSettings) + "\\Core", "RemoteHost",
              "127.0.0.1:" + std::to_string(listener_->port()));
  }

  std::unique_ptr<KrRequestSendMessage> Sms() {
    KRSEND_MESSAGE send = {sizeof send,   "ACC1",        "App",    "en", "",        "Hi",
                           "+4711111111", "+4790000002", "concat", "",   NewGuid(), 37};
    return std::make_unique<KrRequestSendMessage>(core_, send);
  }

  size_t SendRequestsReceived() {
    size_t count = 0;
    for (const auto& r : listener_->Requests())
      count += r.body.find("reqsend00: ") != std::string::npos;
    return count;
  }

  std::unique_ptr<msgserver::HttpListener> listener_;
  msgserver::CertificateFiles certificates_;
};

// One sender's exchanges: a keep-alive server is asked over one connection; a server that closes
// every connection sees the later ones resume the first TLS session.
TEST_F(HttpSenderTest, ConnectionAndTlsSessionLastBeyondOneExchange) {
  for (bool keep_alive : {true, false}) {
    SCOPED_TRACE(keep_alive ? "keep-alive server" : "closing server");
    StartServer(keep_alive);
    sink_.objects.clear();
    {
      KrHttpSender sender(registry_, &parser_, nullptr);
      for (int i = 0; i < 4; ++i) {
        auto sms = Sms();
        EXPECT_EQ(sender.Send(*sms), 1);
      }
    }
    ASSERT_EQ(sink_.objects.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      auto* info = sink_.As<KrStatusSendMessageInfo>(i);
      ASSERT_NE(info, nullptr) << i;
      EXPECT_EQ(info->IsError, 0) << info->ErrorLabel;
    }
    EXPECT_EQ(listener_->ConnectionsAccepted(), keep_alive ? 1 : 4);
    EXPECT_EQ(listener_->SessionsResumed(), keep_alive ? 0 : 3);
    listener_->Stop();
  }
}

// The server has the whole request but answers after the client's time-out: it may have sent the
// message, so the sender does not post it again and the caller hears "May have been sent".
TEST_F(HttpSenderTest, AnswerTimedOutAfterTheBodyWasWrittenIsNotRetried) {
  StartServer(false);
  std::string error;
  ASSERT_TRUE(service_->Control("next send delay 600000", &error)) << error;
  QInternet::SetReciveTimeout(500);
  KrHttpSender sender(registry_, &parser_, nullptr);
  auto sms = Sms();
  EXPECT_EQ(sender.Send(*sms), 1);
  EXPECT_EQ(SendRequestsReceived(), 1u);
  ASSERT_EQ(sink_.objects.size(), 1u);
  auto* reply = sink_.As<KrStatusError>(0);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->Guid, sms->Guid);
  EXPECT_EQ(reply->ErrorLabel, kMayHaveBeenSentLabel);
  EXPECT_EQ(reply->ErrorMessage, kMayHaveBeenSentText);
  // The sender goes on with a new connection for the next request.
  auto next = Sms();
  EXPECT_EQ(sender.Send(*next), 1);
  ASSERT_EQ(sink_.objects.size(), 2u);
  ASSERT_NE(sink_.As<KrStatusSendMessageInfo>(1), nullptr);
  EXPECT_EQ(sink_.As<KrStatusSendMessageInfo>(1)->IsError, 0);
  EXPECT_EQ(SendRequestsReceived(), 2u);
}

// A request that never reached the server (the TLS connection refused) is still tried again:
// the second attempt gets through and the caller hears of the sent message only.
TEST_F(HttpSenderTest, FailureBeforeTheBodyWasWrittenIsRetried) {
  StartServer(false);
  std::string error;
  ASSERT_TRUE(service_->Control("next 2 any tlsrefused", &error)) << error;
  KrHttpSender sender(registry_, &parser_, nullptr);
  auto sms = Sms();
  EXPECT_EQ(sender.Send(*sms), 1);
  ASSERT_EQ(sink_.objects.size(), 1u);
  ASSERT_NE(sink_.As<KrStatusSendMessageInfo>(0), nullptr);
  EXPECT_EQ(SendRequestsReceived(), 1u);
  EXPECT_EQ(listener_->ConnectionsAccepted(), 3);
}

}  // namespace
}  // namespace clientcore
