// kr_host as its own process in a sandbox root, without an engine: what reaches its window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/krserver/cache/CMsgCache.h"
#include "platform/testing/sandbox.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "tools/host/tests/host_process.h"

namespace {

class HostNotice : public platform::testing::SandboxTest {};

TEST_F(HostNotice, NoticeFromAnotherProcessIsReportedAndIgnored) {
  hosttest::HostProcess host;
  // No engine is created: the program named only has to exist.
  ASSERT_TRUE(host.Start(KR_HOST, {"--engine", KR_HOST, "--no-register", "-"}));
  ASSERT_TRUE(host.WaitFor("kr_host: utility window up"));
  HWND window = FindWindowA(CMsgCache::kAddinWindowClass, CMsgCache::kAddinWindowTitle);
  ASSERT_NE(window, nullptr) << "the add-in's window is published with its class and title";
  // Sent, not posted: once it returns the window has recorded the notice.
  DWORD_PTR result = 0;
  ASSERT_NE(SendMessageTimeoutA(window, WM_INTERNAL_COM, 0, 0, SMTO_BLOCK, 60000, &result), 0);
  host.Send("release");
  ASSERT_TRUE(host.WaitFor("released the engine"));
  EXPECT_EQ(host.Finish(), 0);
  const std::string expected = "ignored message 1124 from process " + std::to_string(getpid()) +
                               " of user " + std::to_string(getuid()) + ": not the engine";
  EXPECT_NE(host.Output().find(expected), std::string::npos) << host.Output();
  EXPECT_EQ(host.Output().find("\nmessage "), std::string::npos) << "the cache was not read";
}

TEST_F(HostNotice, BadScriptStopsBeforeAnythingRuns) {
  const std::string script = sandbox_.Path("bad.txt");
  platform::testing::WriteFile(script, "release\nsms +1\n");
  hosttest::HostProcess host;
  ASSERT_TRUE(host.Start(KR_HOST, {"--engine", KR_HOST, "--no-register", script}));
  EXPECT_EQ(host.Finish(), 2);
  EXPECT_EQ(host.Output().find("released"), std::string::npos) << host.Output();
}

}  // namespace
