// kr_host as the add-in and the mail client of the form server: the form server hosted in
// kr_host's own process, and the KrFormServer program beside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "formserver/frame/KrFormServerProcess.h"
#include "formserver/frame/KrUtilityWin.h"
#include "formserver/frame/tests/child_process.h"
#include "formserver/frame/tests/formserver_fixture.h"
#include "platform/com/com_runtime.h"
#include "platform/testing/sandbox.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "tools/host/tests/host_process.h"

namespace {

namespace fs = std::filesystem;

// The tests judge the form server from outside by two signs, its window and its COM endpoint file,
// and use kr_host's printed lines for the rest. A fresh host_ per test means that no form server
// inside kr_host carries over.
class HostFormServer : public platform::testing::SandboxTest {
 protected:
  void SetUp() override { fstest::MakeInstallRoot(sandbox_, KR_COUNTRYCODES_STANDIN); }
  bool StartHost() {
    // No engine is created: the program named only has to exist.
    return host_.Start(KR_HOST, {"--engine", KR_HOST, "--no-register", "-"}) &&
           host_.WaitFor("kr_host: utility window up");
  }
  // One script line and the line it prints.
  bool Say(const std::string& line, const std::string& answer) {
    host_.Mark();
    host_.Send(line);
    return host_.WaitFor(answer);
  }
  // Looked up on each call and not stored, since a handle would be stale once the server has
  // ended. The answer is nullptr while no such window exists.
  static HWND FormServerWindow() { return FindWindowA(kKrUtilityWinClass, kKrUtilityWinTitle); }
  static std::string Endpoint() { return platform::com::ClassEndpointPath(CLSID_KrFormServer); }

  hosttest::HostProcess host_;
};

// Runs the server in kr_host's process through two lives: the first is ended by a window message
// from this process, the second by a script line.
TEST_F(HostFormServer, InProcessUntilTheInstallerClosesIt) {
  ASSERT_TRUE(StartHost());
  ASSERT_TRUE(Say("formserver start", "formserver: started")) << host_.Output();
  EXPECT_TRUE(fs::exists(Endpoint()));
  EXPECT_NE(FormServerWindow(), nullptr);
  EXPECT_TRUE(Say("addin-send 8", "addin-send 8: 1")) << host_.Output();
  EXPECT_TRUE(Say("addin-send 4 {0F1E2D3C} \"+4711;+4712\" \"Sent;Delivered\"", "addin-send 4: 1"))
      << host_.Output();
  // Here 0 is the expected answer and not a failed send; with no window to send to, the line reads
  // "no form server window", as checked further down.
  EXPECT_TRUE(Say("addin-send 7", "addin-send 7: 0")) << host_.Output();
  EXPECT_TRUE(Say("addin-send 5", "addin-send 5: 1")) << host_.Output();
  EXPECT_NE(FormServerWindow(), nullptr) << "closing no form leaves it running";

  // The installer's KillFormServer while kr_host waits for its next line.
  host_.Mark();
  DWORD_PTR answer = 0;
  // A return of 0 would mean that the send failed or took longer than 60 seconds. The window's own
  // answer is not looked at; the proof is the ended line and the missing endpoint.
  ASSERT_NE(SendMessageTimeoutA(FormServerWindow(), WM_CLOSE, 0, 0, SMTO_BLOCK, 60000, &answer), 0);
  EXPECT_TRUE(host_.WaitFor("formserver: ended")) << host_.Output();
  EXPECT_FALSE(fs::exists(Endpoint()));
  EXPECT_TRUE(Say("addin-send 8", "addin-send 8: no form server window")) << host_.Output();
  // kr_host goes on, and can start it again.
  EXPECT_TRUE(Say("formserver start", "formserver: started")) << host_.Output();
  // Say marks first, so the "formserver: ended" line of the first life cannot count for this one.
  EXPECT_TRUE(Say("formserver stop", "formserver: ended")) << host_.Output();
  host_.Send("release");
  EXPECT_EQ(host_.Finish(), 0) << host_.Output();
}

// kr_host gets no "formserver start" here, so the window that answers belongs to the separate
// program.
TEST_F(HostFormServer, CommandsToTheProgram) {
  ASSERT_TRUE(StartHost());
  fstest::Child program({KR_FORMSERVER, "-Embedding"}, sandbox_.Path("program.out"));
  ASSERT_TRUE(fstest::WaitUntil([&] {
    // Window and endpoint must both be there before a command is sent. The wait also stops when
    // the program has ended, so an early exit fails on the next line with its output and not after
    // the whole time limit.
    return (FormServerWindow() != nullptr && fs::exists(Endpoint())) || !program.Running();
  }));
  ASSERT_TRUE(program.Running()) << platform::testing::ReadFile(sandbox_.Path("program.out"));
  EXPECT_TRUE(Say("addin-send 8", "addin-send 8: 1")) << host_.Output();
  EXPECT_TRUE(Say("addin-send 5", "addin-send 5: 1")) << host_.Output();
  EXPECT_TRUE(program.Running()) << "closing no form leaves it running";
  // Posted, not sent: the call returns at once, and Wait then collects the exit code of the
  // program.
  PostMessageA(FormServerWindow(), WM_CLOSE, 0, 0);
  EXPECT_EQ(program.Wait(), 0);
  host_.Send("release");
  EXPECT_EQ(host_.Finish(), 0) << host_.Output();
}

TEST_F(HostFormServer, ScriptLinesOfTheFormServer) {
  const std::string script = sandbox_.Path("bad.txt");
  // Compared with the addin-send 4 line accepted above, one of these lacks the second quoted list
  // and the next leaves its quote open.
  for (const char* bad :
       {"formserver", "formserver begin", "addin-send", "addin-send x", "addin-send 4 {G} \"a\"",
        "addin-send 4 {G} \"a\" \"b", "addin-send 5 x"}) {
    platform::testing::WriteFile(script, std::string(bad) + "\n");
    hosttest::HostProcess host;
    ASSERT_TRUE(host.Start(KR_HOST, {"--engine", KR_HOST, "--no-register", script}));
    EXPECT_EQ(host.Finish(), 2) << bad << ": " << host.Output();
  }
}

}  // namespace
