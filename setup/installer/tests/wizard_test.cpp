// The "Close Microsoft Outlook" wizard as the setup meets it: the installer runs as a child with
// /WFO=yes, driven by a UI script, while kr_host stands in for the mail client and its main
// window, fed line by line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/child_environment.h"
#include "setup/installer/tests/installer_test_util.h"
#include "tools/host/tests/host_process.h"

namespace {

using installer_test::GoldenEcf;
using installer_test::InstallerTest;
using installer_test::kExtensions;
using installer_test::kExtensionValue;
using installer_test::kInstaller;
using installer_test::kLibrary;
using installer_test::kReset;
using platform::testing::CountLinesContaining;
using platform::testing::ExportRegistry;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

// An exit status keeps only the low 8 bits, so the installer's -2 reaches the parent as 256 - 2 =
// 254.
constexpr int kCancelled = 254;
// Longer than the 60000 ms handed to the script as KR_UI_SCRIPT_TIMEOUT_MS.
constexpr auto kLimit = std::chrono::seconds(90);

// True once the condition holds; false after the limit (a broken run, not a slow one).
template <class Condition>
bool WaitUntil(Condition condition) {
  // The steady clock keeps a change of the system time from stretching or cutting the wait.
  const auto end = std::chrono::steady_clock::now() + kLimit;
  // The condition is tested before the clock and not called again once it was true. Wait() depends
  // on that, since its condition collects the child and cannot succeed a second time.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Holds one mail client and one installer child per test. A test starts the mail client first,
// then the installer, and collects the installer's status with Wait(). StartInstaller fits once
// into a test, because reaped_ and status_ are not set back for a second child.
class WizardTest : public InstallerTest {
 protected:
  void TearDown() override {
    // Reached with a live child when an assertion ended the test early. The check on pid_ matters:
    // kill with -1 would signal every process this user may signal. Wait() then collects the
    // killed child, before the base class tears down what it set up.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    InstallerTest::TearDown();
  }

  // kr_host with the mail client's main window up.
  void StartMailClient(const std::string& command = "mail-window") {
    // The ASSERT macros return from the function they stand in, which is why the helpers using
    // them return void.
    ASSERT_TRUE(host_.Start(KR_HOST, {"--engine", KR_HOST, "--no-register", "-"}));
    host_.Send(command);
    ASSERT_TRUE(host_.WaitFor("mail-window: up")) << host_.Output();
  }
  void CloseMailWindow() {
    host_.Mark();
    host_.Send("close-mail-window");
    ASSERT_TRUE(host_.WaitFor("close-mail-window: closed")) << host_.Output();
  }

  // Starts the installer with the script (none when empty).
  void StartInstaller(const std::string& script, std::vector<std::string> args,
                      const std::string& program = kInstaller) {
    // Set before the default arguments are built, since /DST= takes it; the Expect helpers later
    // look for the ECF file in the same place.
    office_ = Office();
    if (args.empty())
      args = {"/ACT=install", "/DLL=" + kLibrary, "/DST=" + office_, "/LOC=user", "/WFO=yes"};
    std::vector<std::string> env_texts;
    // Without a script none of these variables is added, so there is no transcript to look at
    // either; such a test has to follow the log.
    if (!script.empty()) {
      WriteFile(sandbox_.Path("script.txt"), script);
      env_texts.push_back("KR_UI_SCRIPT=" + sandbox_.Path("script.txt"));
      env_texts.push_back("KR_UI_TRANSCRIPT=" + sandbox_.Path("transcript.txt"));
      env_texts.push_back("KR_UI_SCRIPT_TIMEOUT_MS=60000");
      // Only the folder is wanted: "x" is a dummy file name that parent_path() takes off again.
      env_texts.push_back("KR_ARTEFACTS=" +
                          std::filesystem::path(platform::testing::ScopedSandbox::ArtefactPath("x"))
                              .parent_path()
                              .string());
    }
    platform::testing::ChildEnvironment environment(env_texts);
    std::vector<std::string> argument_texts = {program};
    argument_texts.insert(argument_texts.end(), args.begin(), args.end());
    // argv points into the strings of argument_texts, so the pointers are taken only after the
    // last insertion; a later one could move the strings. The list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : argument_texts) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string err = sandbox_.Path("installer.err");
    // The order counts: descriptor 1 is opened on the file first and then duplicated to 2, so both
    // streams share one file and one write position. Duplicated first, 2 would still lead to the
    // test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn returns the error number itself instead of setting errno, and takes the program
    // as a path without searching PATH.
    ASSERT_EQ(
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environment.envp()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // The installer's exit status; killed (and -1) after the limit.
  int Wait() {
    // A child can be collected only once, so later calls answer from the stored status.
    if (reaped_) return status_;
    int status = 0;
    // With WNOHANG waitpid answers 0 while the child runs and its pid once it has ended, which is
    // when status is filled.
    const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) {
      ADD_FAILURE() << "the installer did not end\n" << Transcript() << LogText();
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    reaped_ = true;
    // An installer that exits with 254 gives 254; one that died from a signal, or was killed above
    // after the limit, gives -1, which no normal exit can produce.
    status_ = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  bool Running() {
    int status = 0;
    return !reaped_ && waitpid(pid_, &status, WNOHANG) == 0;
  }
  std::string Transcript() const { return ReadFile(sandbox_.Path("transcript.txt")); }
  // Gives up early when the installer has ended, as nothing more will be written then. The
  // transcript is read once more afterwards, because the text may have arrived between the last
  // read and the end of the process.
  bool TranscriptShows(const std::string& part) {
    return WaitUntil([&] { return Transcript().find(part) != std::string::npos || !Running(); }) &&
           Transcript().find(part) != std::string::npos;
  }
  std::string Explain() {
    return Transcript() + LogText() + ReadFile(sandbox_.Path("installer.err"));
  }

  // Compares the whole export and the whole ECF file, so an extra value fails as much as a missing
  // one. Exactly one "| Installing" line is the proof that the sequence did not run twice.
  void ExpectInstalledOnce() {
    EXPECT_EQ(ExportRegistry(kExtensions),
              "REGEDIT4\n\n[" + kExtensions + "]\n" + kExtensionValue + kReset + "\n");
    EXPECT_EQ(ReadFile(EcfFile(office_)), GoldenEcf("Send SMS Messages from Outlook"));
    EXPECT_EQ(CountLinesContaining(LogText(), "| Installing"), 1) << LogText();
    EXPECT_EQ(CountLinesContaining(LogText(), "Exception"), 0) << LogText();
  }
  // The closing line must be in the log exactly once, which tells a wizard that was closed from an
  // installer that ended for some other reason.
  void ExpectNothingDone() {
    EXPECT_EQ(ExportRegistry(kExtensions), "");
    EXPECT_FALSE(std::filesystem::exists(EcfFile(office_)));
    EXPECT_EQ(CountLinesContaining(LogText(), "| Installing"), 0) << LogText();
    EXPECT_EQ(CountLinesContaining(LogText(), "Wizard closed before Outlook closed; nothing done"),
              1)
        << LogText();
    EXPECT_EQ(CountLinesContaining(LogText(), "Exception"), 0) << LogText();
  }

  // Ends with a newline so that further commands can be appended. As the first line of a script it
  // counts in the "line N:" texts the tests look for.
  static constexpr const char* kWaitWizard = "wait title \"Close Microsoft Outlook\"\n";
  static constexpr const char* kWaitHelp = "wait title \"Troubleshooter\"\n";

  hosttest::HostProcess host_;
  std::string office_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

TEST_F(WizardTest, TheSequenceRunsOnceAfterTheMailWindowGoesAndNextStaysDisabled) {
  StartMailClient();
  // \xC2\xAE is the registered sign in UTF-8. A hex escape runs on over following hex digits, so
  // the blank or full stop after it is what ends it here.
  StartInstaller(
      std::string(kWaitWizard) +
          "expect 301 \"In order to continue the installation "
          "you need to close Microsoft\xC2\xAE Outlook\xC2\xAE. Please close the program "
          "before continuing.\"\nrender \"wizard.png\"\nclick 303\n",
      {});
  ASSERT_TRUE(TranscriptShows("line 4: click 303 -> error: control 303 is disabled")) << Explain();
  EXPECT_TRUE(Running()) << "a click on Next does nothing";
  CloseMailWindow();
  EXPECT_EQ(Wait(), 0) << Explain();
  ExpectInstalledOnce();
  EXPECT_EQ(host_.Finish(), 0);
}

TEST_F(WizardTest, CancelConfirmedEndsWithMinusTwoAndNothingDone) {
  StartMailClient();
  // The answer stands before the click, so it is ready when the click brings up the question.
  StartInstaller(std::string(kWaitWizard) + "box yes\nclick 304\n", {});
  EXPECT_EQ(Wait(), kCancelled) << Explain();
  EXPECT_NE(Transcript().find("box \"Install\" \"Setup is not complete. Are you sure you want to "
                              "exit the setup?\" -> yes (scripted)"),
            std::string::npos)
      << Transcript();
  ExpectNothingDone();
}

TEST_F(WizardTest, CloseAnsweredNoKeepsTheWizardUntilTheMailWindowGoes) {
  StartMailClient();
  StartInstaller(std::string(kWaitWizard) + "box no\nclose\n", {});
  ASSERT_TRUE(TranscriptShows("line 3: close -> ok")) << Explain();
  EXPECT_NE(Transcript().find("-> no (scripted)"), std::string::npos) << Transcript();
  EXPECT_TRUE(Running());
  CloseMailWindow();
  EXPECT_EQ(Wait(), 0) << Explain();
  ExpectInstalledOnce();
}

TEST_F(WizardTest, EndAsksTheMailClientToCloseAndItDoes) {
  StartMailClient();
  StartInstaller(std::string(kWaitWizard) + "click 302\n" + kWaitHelp +
                     "render \"troubleshooter.png\"\nbox yes\nclick 411\n",
                 {});
  // The test sends no close-mail-window here: the installer can go on only because button 411 made
  // the mail client close.
  EXPECT_EQ(Wait(), 0) << Explain();
  EXPECT_EQ(host_.Finish(), 0) << host_.Output();
  EXPECT_NE(host_.Output().find("mail-window: closed by WM_CLOSE"), std::string::npos);
  EXPECT_EQ(CountLinesContaining(LogText(), "Ask Outlook to close"), 1) << LogText();
  EXPECT_EQ(CountLinesContaining(LogText(), "Force Outlook to close"), 0) << LogText();
  ExpectInstalledOnce();
}

TEST_F(WizardTest, EndEndsAMailClientThatIgnoresTheRequest) {
  StartMailClient("mail-window ignore-close");
  StartInstaller(std::string(kWaitWizard) + "click 302\n" + kWaitHelp + "box yes\nclick 411\n", {});
  EXPECT_EQ(Wait(), 0) << Explain();
  // The mail client did not come to its own end, so Finish() gives -1 here, against 0 in the test
  // where it obeys WM_CLOSE.
  EXPECT_EQ(host_.Finish(), -1) << host_.Output();
  EXPECT_NE(host_.Output().find("mail-window: WM_CLOSE ignored"), std::string::npos);
  EXPECT_EQ(CountLinesContaining(LogText(), "Force Outlook to close"), 1) << LogText();
  ExpectInstalledOnce();
}

TEST_F(WizardTest, EndAnsweredNoChangesNothing) {
  StartMailClient();
  // Expecting the title right after the click shows that the troubleshooter stays open after a
  // "no". Button 412 then leads back to the wizard, where the run is cancelled.
  StartInstaller(std::string(kWaitWizard) + "click 302\n" + kWaitHelp +
                     "box no\nclick 411\nexpect title \"Troubleshooter\"\nclick 412\n" +
                     kWaitWizard + "box yes\nclick 304\n",
                 {});
  EXPECT_EQ(Wait(), kCancelled) << Explain();
  EXPECT_NE(Transcript().find("script done"), std::string::npos) << Transcript();
  EXPECT_EQ(CountLinesContaining(LogText(), "Ask Outlook to close"), 0) << LogText();
  // A round trip through the host, made after the installer has ended: only a living process can
  // answer it.
  host_.Mark();
  host_.Send("serve 0");
  EXPECT_TRUE(host_.WaitFor("serve: 0 s served")) << "the mail client still runs";
  ExpectNothingDone();
}

// Close re-enables the wizard (only an enabled window is found by the script's wait); the second
// Help opens a new troubleshooter window, which the sequence closes.
TEST_F(WizardTest, HelpCloseHelpThenTheMailWindowGoes) {
  StartMailClient();
  StartInstaller(std::string(kWaitWizard) + "click 302\n" + kWaitHelp + "click 412\n" +
                     kWaitWizard + "click 302\n" + kWaitHelp + "expect 411 \"End\"\n",
                 {});
  // The mail window has to stay up until the script is through. Closed sooner, the sequence could
  // take the troubleshooter away while the script still looks for it.
  ASSERT_TRUE(TranscriptShows("script done")) << Explain();
  CloseMailWindow();
  EXPECT_EQ(Wait(), 0) << Explain();
  ExpectInstalledOnce();
}

TEST_F(WizardTest, RemovalWaitsForTheMailWindowToo) {
  StartMailClient();
  office_ = Office();
  // Puts the ECF file and the registry value in place, so that the removal has something to
  // delete.
  ASSERT_EQ(Install(office_).exit_code, 1) << "installed while the mail client runs";
  StartInstaller("", {"/ACT=remove", "/DST=" + office_, "/WFO=yes"});
  // No script runs, so the log is what shows that the installer has reached its wait. Only from
  // then on does the file still being there mean anything.
  ASSERT_TRUE(WaitUntil([&] { return LogText().find("Wait for Outlook") != std::string::npos; }))
      << LogText();
  EXPECT_TRUE(std::filesystem::exists(EcfFile(office_)));
  CloseMailWindow();
  EXPECT_EQ(Wait(), 0) << Explain();
  EXPECT_FALSE(std::filesystem::exists(EcfFile(office_)));
  // Removal takes the extension's value but leaves the reset value in the key.
  EXPECT_EQ(ExportRegistry(kExtensions), "REGEDIT4\n\n[" + kExtensions + "]\n" + kReset + "\n");
}

// The wizard's texts come from the language files, the company's first.
TEST_F(WizardTest, TheCompanyFilesTextsWin) {
  // The installer is copied into the sandbox so that the test can lay its own language files
  // beside it.
  const std::string program =
      platform::testing::CopyProgram(kInstaller, sandbox_.Path("program"), "KrExtensionInstaller");
  WriteFile(sandbox_.Path("program/extensioninstallercompany.lang"),
            "lblInfoText=Please close your mail program.\r\ntxtDialogName=Close the mail program"
            "\r\n");
  WriteFile(sandbox_.Path("program/extensioninstaller.lang"),
            "lblInfoText=Main text\r\ncmdCancel=Abbrechen\r\ntxtDialogName=Main title\r\n");
  StartMailClient();
  // Each control shows a different source: 301 is in both files and takes the company's text, 304
  // is only in the main file and reads "Abbrechen", and 302 is in neither and keeps "&Help".
  StartInstaller(
      "wait title \"Close the mail program\"\nexpect 301 \"Please close your mail program.\"\n"
      "expect 304 \"Abbrechen\"\nexpect 302 \"&Help\"\nbox yes\nclick 304\n",
      {}, program);
  EXPECT_EQ(Wait(), kCancelled) << Explain();
  EXPECT_NE(Transcript().find("script done"), std::string::npos) << Transcript();
}

}  // namespace
