// Stopping the form server and the engine, with stand-ins running under the programs' names.
#include <memory>
#include <string>
#include <vector>

#include "setup/installer/CEnumProcess.h"
#include "setup/installer/KrExtensionSetup.h"
#include "setup/installer/tests/installer_test_util.h"

namespace {

using installer_test::InstallerTest;
using installer_test::kStandin;
using platform::testing::BackgroundChild;

// Wait gives the exit code of a child that ended normally, or 128 plus the signal number: 137 for
// SIGKILL and 143 for SIGTERM.
constexpr int kEndedByItself = 0;
constexpr int kKilled = 128 + 9;
constexpr int kAskedToClose = 128 + 15;

class StoppingTest : public InstallerTest {
 protected:
  // A stand-in started under the given program name; it can be found once this returns.
  std::unique_ptr<BackgroundChild> Start(const std::string& name,
                                         const std::vector<std::string>& args) {
    const std::string program =
        platform::testing::CopyProgram(kStandin, sandbox_.Path("bin"), name);
    auto child = std::make_unique<BackgroundChild>(program, args);
    EXPECT_EQ(child->ReadLine(), "ready") << name;
    return child;
  }
  void KillFormServer() {
    KrExtensionSetup setup;
    // Success is expected in each test, including those where the form server had to be killed or
    // its window stayed open.
    EXPECT_EQ(setup.KillFormServer(), 0);
  }
};

TEST_F(StoppingTest, FormServerThatClosesEndsByItself) {
  auto form_server = Start("KrFormServer", {"formserver", "close"});
  KillFormServer();
  EXPECT_EQ(form_server->ReadLine(), "WM_CLOSE");
  EXPECT_EQ(form_server->Wait(), kEndedByItself);
}

TEST_F(StoppingTest, FormServerThatStaysIsKilledAfterTheWaits) {
  // "ignore" reads WM_CLOSE and keeps its window, while "hung" never reads it. Both must end the
  // same way.
  for (const char* mode : {"ignore", "hung"}) {
    auto form_server = Start("KrFormServer", {"formserver", mode});
    KillFormServer();
    // Comes before Wait, which would hide a form server that was still on its way out when
    // KillFormServer returned.
    EXPECT_FALSE(form_server->Running()) << mode;
    EXPECT_EQ(form_server->Wait(), kKilled) << mode;
  }
}

TEST_F(StoppingTest, UtilityWindowOfAnotherProgramIsOnlyAskedToClose) {
  // The window is the same as the form server's, but the process has another name. The window is
  // enough to be asked to close; being killed also takes the program's name.
  auto host = Start("KrMailHost", {"formserver", "ignore"});
  KillFormServer();
  EXPECT_EQ(host->ReadLine(), "WM_CLOSE");
  EXPECT_TRUE(host->Running());
}

// The installer waits for the window it asked to close, not for the process around it: a
// program that closes the window and stays is neither waited out nor ended, whatever its name.
TEST_F(StoppingTest, AWindowClosedInAProcessThatStaysEndsTheWait) {
  for (const char* name : {"KrFormServer", "KrMailHost"}) {
    auto host = Start(name, {"formserver", "host"});
    KillFormServer();
    EXPECT_EQ(host->ReadLine(), "WM_CLOSE") << name;
    EXPECT_TRUE(host->Running()) << name;
  }
}

TEST_F(StoppingTest, EngineIsLeftAloneWithoutAFormServer) {
  // An engine is stopped only in connection with a form server, and none runs here.
  auto engine = Start("KrServer", {"engine"});
  KillFormServer();
  EXPECT_TRUE(engine->Running());
}

TEST_F(StoppingTest, OnlyTheFirstEngineIsAskedToClose) {
  auto first = Start("KrServer", {"engine"});
  // A second file of nearly the same name goes into its own folder. The lower case is deliberate:
  // names are compared without regard to case, so this engine is as good a match as the first.
  const std::string second_program =
      platform::testing::CopyProgram(kStandin, sandbox_.Path("elsewhere"), "krserver");
  BackgroundChild second(second_program, {"engine"});
  ASSERT_EQ(second.ReadLine(), "ready");
  // Ends in the engine's name but is not equal to it, so it must survive.
  auto similar = Start("MyKrServer", {"engine"});
  auto form_server = Start("KrFormServer", {"formserver", "close"});
  KillFormServer();
  EXPECT_EQ(form_server->Wait(), kEndedByItself);
  EXPECT_TRUE(similar->Running());
  // Which engine is listed first is not fixed, so the test accepts either one, as long as exactly
  // one has ended.
  const bool first_ended = !first->Running();
  const bool second_ended = !second.Running();
  EXPECT_NE(first_ended, second_ended) << "exactly one engine ends";
  EXPECT_EQ((first_ended ? first->Wait() : second.Wait()), kAskedToClose);
}

// An installer that may not open the first engine it finds, as for another user's process on a
// shared machine.
class SharedMachineSetup : public KrExtensionSetup {
 public:
  // The process identifiers passed to OpenEngineProcess, in the order of the calls.
  std::vector<DWORD> asked;

 protected:
  HANDLE OpenEngineProcess(DWORD process_id) override {
    asked.push_back(process_id);
    // Refuses the first engine as the system would, with a null handle and the last error set;
    // later calls open the process normally.
    if (asked.size() == 1) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    return KrExtensionSetup::OpenEngineProcess(process_id);
  }
};

TEST_F(StoppingTest, AnEngineThatCannotBeOpenedIsPassedOverForTheNextOne) {
  auto first = Start("KrServer", {"engine"});
  auto second = std::make_unique<BackgroundChild>(
      platform::testing::CopyProgram(kStandin, sandbox_.Path("elsewhere"), "KrServer"),
      std::vector<std::string>{"engine"});
  ASSERT_EQ(second->ReadLine(), "ready");
  auto form_server = Start("KrFormServer", {"formserver", "close"});
  SharedMachineSetup setup;
  EXPECT_EQ(setup.KillFormServer(), 0);
  EXPECT_EQ(form_server->Wait(), kEndedByItself);
  // An ASSERT, because the lines below index both entries. Two calls also mean that the search
  // ended with the first engine it could open.
  ASSERT_EQ(setup.asked.size(), 2u);
  // The order of the two engines is not known beforehand, so the recorded process identifier tells
  // which one was refused.
  BackgroundChild& refused = setup.asked[0] == static_cast<DWORD>(first->pid()) ? *first : *second;
  BackgroundChild& ours = &refused == first.get() ? *second : *first;
  EXPECT_EQ(setup.asked[1], static_cast<DWORD>(ours.pid()));
  EXPECT_EQ(ours.Wait(), kAskedToClose);
  // The refused engine was passed over, not stopped by some other way.
  EXPECT_TRUE(refused.Running());
}

TEST(ProcessList, ToolHelpIsUsedAndListsOurselves) {
  CEnumProcess processes;
  EXPECT_EQ(processes.GetMethod(), CEnumProcess::kToolHelp);
  CEnumProcess::CProcessEntry entry;
  bool found = false;
  // Goes through the whole list and does not stop at the match, so the test also shows that
  // ProcessNext comes to an end.
  for (bool more = processes.ProcessFirst(&entry); more; more = processes.ProcessNext(&entry))
    found = found || entry.dwPID == static_cast<DWORD>(getpid());
  EXPECT_TRUE(found);
}

}  // namespace
