// The form server's utilities that reach the engine, with real parts: the sandbox registry, a
// stand-in engine started as a local server, scripted message boxes, a window of another process.
#include "formserver/utils/FormServerUtils.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/shared/branding/CBranding.h"
#include "formserver/utils/tests/engine_standin.h"
#include "platform/base/debug_output.h"
#include "platform/base/file_ops.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"

extern char** environ;

namespace {

constexpr const char* kProductKey = "HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0";

// Adds the header itself, so callers pass only keys and values. A failed assertion ends this
// helper but not the test that called it.
void Import(const std::string& text) {
  std::string error;
  ASSERT_EQ(platform::ImportRegText("REGEDIT4\n" + text, &error), 0) << error;
}

// The default account "acc1" with its type and a balance given as a registry value line.
void SetAccount(const std::string& type, const std::string& balance_line) {
  // Each call writes both values of the same account again, so a test can go from one case to the
  // next without clearing the registry.
  Import(std::string("[") + kProductKey + "\\Accounts]\n\"DefaultAccount\"=\"acc1\"\n[" +
         kProductKey + "\\Accounts\\acc1]\n\"AccountType\"=\"" + type + "\"\n" + balance_line +
         "\n");
}

class FormServerUtils : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::SetDebugOutputSink([this](const std::string& text) { trace_.push_back(text); });
    // S_OK rather than S_FALSE shows that COM was not yet initialized on this thread, so the one
    // CoUninitialize in TearDown balances it.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    // The sink holds a pointer to this fixture and must be gone before the fixture is destroyed.
    // Removing it last still collects what CoUninitialize traces.
    platform::SetDebugOutputSink(nullptr);
  }
  // The language file "zu.lang" of a sandbox installation, with the given labels.
  void InstallLanguage(const std::string& labels) {
    const std::string root = sandbox_.Path("install");
    ASSERT_TRUE(platform::CreateDirectories(root));
    platform::testing::WriteFile(root + "/zu.lang", "[Labels]\r\n" + labels);
    Import(std::string("[") + kProductKey + "]\n\"InstallRoot\"=\"" + root + "\"\n");
  }
  bool Traced(const std::string& part) const {
    // Looks for a part of a line, so a test needs to know only the function name and message, not
    // what precedes them.
    for (const std::string& line : trace_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  int EngineCalls() const {
    const std::string calls = platform::testing::ReadFile(sandbox_.Path("engine_calls.txt"));
    int count = 0;
    // Each call adds one line to the file, so the number of line ends is the number of calls,
    // whichever method was called.
    for (char c : calls) count += c == '\n';
    return count;
  }

  std::vector<std::string> trace_;
};

TEST_F(FormServerUtils, PrepaidBalanceEmpty) {
  struct Case {
    const char* type;
    const char* balance;
    bool empty;
  } cases[] = {
      {"prepaid", "\"PrepaidBalance\"=dword:00000000", true},
      {"Prepaid", "\"PrepaidBalance\"=dword:00000000", false},
      {"demo", "\"PrepaidBalance\"=dword:00000005", false},
      {"demo", "\"PrepaidBalance\"=dword:00000000", true},
      {"contract", "\"PrepaidBalance\"=dword:00000000", false},
      // Other components store the balance as text.
      {"prepaid", "\"PrepaidBalance\"=\"0\"", true},
      {"prepaid", "\"PrepaidBalance\"=\"12\"", false},
  };
  for (const Case& c : cases) {
    // "Prepaid" with balance 0 is expected to be false because the type is compared with case, and
    // "demo" with 5 because money is left.
    SetAccount(c.type, c.balance);
    EXPECT_EQ(Utils::IsPrepaidBalanceEmpty(), c.empty) << c.type << " " << c.balance;
  }
}

TEST_F(FormServerUtils, WithoutTheEngineOneErrorBoxAndATraceLine) {
  GetBranding().Initialize("zu.lang", "Brevix Outlook", "1.0");
  SetAccount("prepaid", "\"PrepaidBalance\"=dword:00000000");
  platform::ScriptedInteractions script;
  // Nothing has registered the engine's ProgID in this sandbox, so the creation fails with
  // CO_E_CLASSSTRING before any server could be started.
  Utils::AccountStatusUpdate(nullptr);
  const std::vector<platform::MessageBoxRequest> boxes = script.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Brevix Outlook Error");
  // The style may carry other bits, such as the buttons, so only the icon bits are compared.
  EXPECT_EQ(boxes[0].style & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(boxes[0].text,
            "An error has occurred.\nIf the error persists, please contact support.\n"
            "Failed to create internal object of type: KrServer.CKrApplication.\n"
            "CO_E_CLASSSTRING");
  EXPECT_TRUE(
      Traced("|Utils::AccountStatusUpdate|Failed to create CKrApplication-object with "
             "error: CO_E_CLASSSTRING"));

  // An account with money left asks nothing and shows nothing.
  SetAccount("prepaid", "\"PrepaidBalance\"=dword:00000003");
  Utils::AccountStatusUpdate(nullptr);
  // The script keeps the box of the first call, so a count still at 1 means that the second call
  // showed none.
  EXPECT_EQ(script.Boxes().size(), 1u);
}

TEST_F(FormServerUtils, ATranslationsConversionsAreShownAsWritten) {
  // The label has more conversions than there are values. The first %s takes the ProgID, and the
  // rest must come out as plain text: handed to a printf-style function, the second %s and the %n
  // would use arguments that were never passed.
  InstallLanguage("AtlCom.txtFailedToCreateObject=%s %s %n\r\n");
  GetBranding().Initialize("zu.lang", "Brevix Outlook", "1.0");
  SetAccount("demo", "\"PrepaidBalance\"=\"0\"");
  platform::ScriptedInteractions script;
  Utils::AccountStatusUpdate(nullptr);
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_NE(script.Boxes()[0].text.find("KrServer.CKrApplication %s %n"), std::string::npos)
      << script.Boxes()[0].text;
}

TEST_F(FormServerUtils, TheEngineIsAskedExactlyOnce) {
  // The registration text starts with its own header while Import adds one, so the first 9
  // characters are cut off: sizeof counts 10 with the terminator, less 1.
  Import(EngineStandInRegistration(KR_ENGINE_STANDIN).substr(sizeof("REGEDIT4\n") - 1));
  // Has to come before the call, since the client reaches the engine's interface in the other
  // process through this description.
  platform::com::RegisterInterfaceDescription(&EngineStandInDescription());
  SetAccount("prepaid", "\"PrepaidBalance\"=dword:00000000");
  platform::ScriptedInteractions script;
  Utils::AccountStatusUpdate(nullptr);
  EXPECT_EQ(EngineCalls(), 1);
  EXPECT_TRUE(script.Boxes().empty());

  // A failed creation of another class is traced with its error.
  void* object = nullptr;
  // The class is registered here, so it is the interface that is refused. E_NOINTERFACE and
  // MAPI_E_INTERFACE_NOT_SUPPORTED are the same value, 0x80004002, which is why the trace shows
  // the MAPI name.
  EXPECT_EQ(Utils::GetComObject(u"KrServer.CKrApplication", IID_IClassFactory, &object,
                                CLSCTX_LOCAL_SERVER),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(
      Traced("|Utils::GetComObject|Failed to create object: MAPI_E_INTERFACE_NOT_SUPPORTED"))
      << ::testing::PrintToString(trace_);
  // An unknown ProgID already fails in the lookup of the class id, so no creation is attempted.
  EXPECT_EQ(Utils::GetComObject(u"No.Such.Class", IID_IDispatch, &object, CLSCTX_LOCAL_SERVER),
            CO_E_CLASSSTRING);
}

TEST_F(FormServerUtils, IsWindowOpenFindsAWindowOfAnotherProcess) {
  std::vector<std::string> args = {KR_WINDOW_PEER, "serve", "Peer Class", "Open Composer"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until the process has been
  // spawned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The peer's standard output becomes the write end of the pipe, which lets the test wait for its
  // first line.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t peer = -1;
  ASSERT_EQ(posix_spawn(&peer, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy of the write end still open, fgets would wait forever if the peer ended without
  // printing; closed, it sees the end of the file.
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  char ready[64] = "";
  ASSERT_NE(std::fgets(ready, sizeof ready, out), nullptr);  // the window exists now

  EXPECT_TRUE(Utils::IsWindowOpen("Open Composer"));
  EXPECT_FALSE(Utils::IsWindowOpen("Closed Composer"));

  kill(peer, SIGKILL);
  // Collects the killed process, so no zombie is left for the tests that follow.
  waitpid(peer, nullptr, 0);
  std::fclose(out);
}

}  // namespace
