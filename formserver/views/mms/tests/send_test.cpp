// A built request on the whole road out: the client core sends it to the loopback messaging
// server, which stores the document it received; the stored document passes the checker.
#include <gtest/gtest.h>

#include <filesystem>

#include "clientcore/KrClientCoreApi.h"
#include "clientcore/caller/KrReplyBuffers.h"
#include "formserver/views/mms/tests/Mm7Checker.h"
#include "formserver/views/mms/tests/core_send_rig.h"
#include "formserver/views/mms/tests/mms_test_util.h"
#include "platform/registry/registry.h"
#include "platform/sync/time_counters.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "tools/msgserver/tests/wire_client.h"

namespace {

class MmsSendTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    rig_.Start(sandbox_, sandbox_.Path("install"), KR_COUNTRYCODES_LIBRARY, KR_REGISTER_STANDIN,
               KR_DATA_SOURCE_DIR);
  }
  void TearDown() override {
    KrStartShutdown();
    KrShutdown();
    rig_.Stop();
  }

  mms_test::CoreSendRig rig_;
};

TEST_F(MmsSendTest, TheStoredRequestPassesTheChecker) {
  MmsSlideList list;
  mms_test::TwoPages(sandbox_, list);
  Mm7Writer writer;
  ASSERT_TRUE(writer.LoadTemplate(mms_test::TemplatePath()));
  std::string request = writer.Build(list);
  ASSERT_TRUE(CheckMm7Request(request, list));
  // The engine hands the document on with every CR LF made a single LF.
  for (std::size_t at; (at = request.find("\r\n")) != std::string::npos;) request.erase(at, 1);

  ASSERT_EQ(KrInitialize("KrTest", rig_.window(), nullptr), 1)
      << clientcore::caller::LastErrorText();
  char guid[40] = {};
  clientcore::KRSEND_MMS_MESSAGE m{};
  m.RecordSize = sizeof m;
  m.AccountID = "ACC1";
  m.ApplicationID = "test";
  m.Language = "en";
  m.IPAddress = "127.0.0.1";
  m.MMSDocument = request.c_str();
  m.GuidBuffer = guid;
  m.GuidBufferSize = sizeof guid;
  ASSERT_EQ(KrSendMMSMessage(&m), 1) << clientcore::caller::LastErrorText();
  const std::string sent = guid;
  EXPECT_EQ(rig_.WaitFor(clientcore::KrStatusSendMessageInfoId), sent);
  clientcore::caller::SendInfoReply reply(sent);
  ASSERT_EQ(reply.Fetch(KrGetStatusSendMessageInfo), 1);
  ASSERT_EQ(reply.record.IsError, 0) << reply.record.ErrorMessage;

  const std::string stored = platform::testing::ReadFile(
      rig_.data() + "/mms/" + std::to_string(static_cast<long>(reply.record.MsgIdLow)) + ".mm7");
  EXPECT_EQ(stored, request);
  EXPECT_TRUE(CheckMm7Request(stored, list));
}

}  // namespace
