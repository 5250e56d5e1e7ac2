#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "platform/testing/sandbox.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"

namespace {

class AppProcessTest : public platform::testing::SandboxTest {
 protected:
  // Starts the test program; answers its stream (its first line says it is ready).
  FILE* Start(const std::string& args) {
    return popen((std::string(KR_FRAMEWORK_TEST_APP) + " " + args).c_str(), "r");
  }
  static std::string Line(FILE* f) {
    char buf[256] = {};
    if (std::fgets(buf, sizeof buf, f) == nullptr) return {};
    return buf;
  }
  // Reads the rest of the stream (so the program never writes into a closed pipe), then waits.
  static int Status(FILE* f) {
    while (!Line(f).empty()) {
    }
    const int status = pclose(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(AppProcessTest, ExitInstancesCodeLeavesAsItsLowByte) {
  struct Case {
    const char* args;
    int status;
  } cases[] = {{"exit-code 1814", 22}, {"exit-code 0", 0}, {"exit-code 256", 1}, {"fail-start", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    FILE* app = Start(c.args);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(Status(app), c.status);
  }
}

TEST_F(AppProcessTest, TheAutomationMarkKeepsARunWithoutMainWindowAlive) {
  FILE* app = Start("automation");
  ASSERT_NE(app, nullptr);
  ASSERT_EQ(Line(app), "ready\n");
  // The run would have ended at once without the mark; it still serves its window.
  const HWND helper = FindWindowA(nullptr, "KrFrameworkTestApp");
  ASSERT_NE(helper, nullptr);
  ASSERT_TRUE(PostMessageA(helper, WM_CLOSE, 0, 0));
  EXPECT_EQ(Status(app), 7);
}

}  // namespace
