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

  const std::string stored = rig_.SendMmsAndReadStored(request);
  EXPECT_EQ(stored, request);
  EXPECT_TRUE(CheckMm7Request(stored, list));
}

}  // namespace
