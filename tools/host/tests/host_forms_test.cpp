// kr_host as the mail client of a form: a profile in the sandbox, the form server hosted in
// kr_host's process, and the engine (a stand-in local server) started by COM for the delete.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "formserver/frame/tests/child_process.h"
#include "formserver/frame/tests/formserver_fixture.h"
#include "formserver/utils/tests/engine_standin.h"
#include "platform/mapi/fixture.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"
#include "tools/host/tests/host_process.h"

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test has its own host_ and its own
// installation root. If an ASSERT leaves a test early, the destructor of host_ kills and reaps the
// child, so no kr_host runs on into the next test.
class HostForms : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    fstest::MakeInstallRoot(sandbox_, KR_COUNTRYCODES_STANDIN);
    std::string error;
    ASSERT_EQ(platform::ImportRegText(EngineStandInRegistration(KR_ENGINE_STANDIN), &error), 0)
        << error;
  }
  bool StartHost() {
    // The two waits also check an order: WaitFor moves on past the line it matched, so the logon
    // line has to come after the utility window line. The final "-" makes kr_host take its script
    // from standard input, which Send needs.
    return host_.Start(KR_HOST, {"--engine", KR_HOST, "--no-register", "--profile",
                                 platform::mapi::StandardFixturePath(), "-"}) &&
           host_.WaitFor("kr_host: utility window up") && host_.WaitFor("profile: logged on");
  }
  bool Say(const std::string& line, const std::string& answer) {
    // The mark goes before the send. Set afterwards, it could pass over an answer that had already
    // been read; left out, an older line with the same text could count as the answer. The match
    // is on part of a line, and lines after it stay available to the next WaitFor.
    host_.Mark();
    host_.Send(line);
    return host_.WaitFor(answer);
  }

  // The form server's log files of the run.
  std::string Logs() {
    std::string text;
    // Reads the files anew on each call, so a caller can poll it for a line that is still to be
    // written. The iteration order of the directory is unspecified, so the text supports a search
    // for a line but not a comparison of order between two files.
    for (const auto& entry : fs::recursive_directory_iterator(sandbox_.Path("temp")))
      if (entry.is_regular_file() && entry.path().extension() == ".log")
        text += platform::testing::ReadFile(entry.path().string());
    return text;
  }

  hosttest::HostProcess host_;
};

// Takes an SMS form through its whole life: open, draw, shut down, release. Up to the item every
// step is an ASSERT, as nothing later can work without it; after that EXPECT lets the closing
// steps run even when a check has failed.
TEST_F(HostForms, OpenAComposeFormAndShutItDown) {
  ASSERT_TRUE(StartHost()) << host_.Output();
  ASSERT_TRUE(Say("formserver start", "formserver: started")) << host_.Output();
  ASSERT_TRUE(Say("item sms", "item sms: S_OK")) << host_.Output();
  host_.Mark();
  // One mark covers the four waits below, so the lines must appear in just this order. A wait that
  // finds its line leaves the search behind it, and a line printed too early would not be found by
  // a later wait.
  host_.Send("open 0");
  EXPECT_TRUE(host_.WaitFor("sink: OnNewMessage")) << host_.Output();
  EXPECT_TRUE(host_.WaitFor("InitNew: S_OK")) << host_.Output();
  EXPECT_TRUE(host_.WaitFor("DoVerb 0: S_OK")) << host_.Output();
  EXPECT_TRUE(host_.WaitFor("frame: \"New SMS\"")) << host_.Output();
  const std::string picture =
      platform::testing::ScopedSandbox::ArtefactPath("kr_host_bare_frame.png");
  EXPECT_TRUE(Say("form render " + picture, "form render: written")) << host_.Output();
  host_.Mark();
  host_.Send("form shutdown 1");
  // The sink's line has to precede the result line: the form tells its host of the shutdown before
  // ShutdownForm has returned and been reported.
  EXPECT_TRUE(host_.WaitFor("sink: OnShutdown")) << host_.Output();
  EXPECT_TRUE(host_.WaitFor("ShutdownForm: S_OK")) << host_.Output();
  // The host lets go: the last form ends, and with it the form server.
  host_.Mark();
  host_.Send("form release");
  EXPECT_TRUE(host_.WaitFor("formserver: ended")) << host_.Output() << Logs();
  host_.Send("release");
  // Finish closes kr_host's input, reads the rest of its output and answers the exit code. It
  // answers -1 for a process ended by a signal, so a crash on the way out fails here too.
  EXPECT_EQ(host_.Finish(), 0) << host_.Output();
}

// An MMS item opens in the composer frame around the MMS composer.
TEST_F(HostForms, AnMmsItemShowsTheComposerFrame) {
  ASSERT_TRUE(StartHost()) << host_.Output();
  ASSERT_TRUE(Say("formserver start", "formserver: started")) << host_.Output();
  ASSERT_TRUE(Say("item mms", "item mms: S_OK")) << host_.Output();
  host_.Mark();
  // Only the result of the verb and the window title are awaited here; the lines in between are
  // read and passed over.
  host_.Send("open 0");
  EXPECT_TRUE(host_.WaitFor("DoVerb 0: S_OK")) << host_.Output();
  EXPECT_TRUE(host_.WaitFor("frame: \"New MMS\"")) << host_.Output();
  const std::string picture =
      platform::testing::ScopedSandbox::ArtefactPath("kr_host_mms_frame.png");
  EXPECT_TRUE(Say("form render " + picture, "form render: written")) << host_.Output();
  host_.Mark();
  host_.Send("form shutdown 1");
  EXPECT_TRUE(host_.WaitFor("ShutdownForm: S_OK")) << host_.Output();
  host_.Mark();
  host_.Send("form release");
  EXPECT_TRUE(host_.WaitFor("formserver: ended")) << host_.Output() << Logs();
  host_.Send("release");
  EXPECT_EQ(host_.Finish(), 0) << host_.Output();
}

// The add-in's account notice (command 8) reaches the frame of an open compose form.
TEST_F(HostForms, TheAccountNoticeReachesTheComposeFrame) {
  ASSERT_TRUE(StartHost()) << host_.Output();
  ASSERT_TRUE(Say("formserver start", "formserver: started")) << host_.Output();
  ASSERT_TRUE(Say("item sms", "item sms: S_OK")) << host_.Output();
  host_.Mark();
  host_.Send("open 0");
  // An ASSERT, because without an open frame there is nothing for the notice to reach and the log
  // search below would only run into its time limit.
  ASSERT_TRUE(host_.WaitFor("frame: \"New SMS\"")) << host_.Output();
  // Shows that opening the form does not write this line by itself. Otherwise the search after the
  // send could be met by an entry that has nothing to do with the notice.
  EXPECT_EQ(Logs().find("CMainFrame::NotifyAccountChanges"), std::string::npos);
  EXPECT_TRUE(Say("addin-send 8", "addin-send 8: 1")) << host_.Output();
  // The form server takes the notice up once the add-in's message has returned.
  EXPECT_TRUE(fstest::WaitUntil([&] {
    // The answer to addin-send does not prove that the frame has been told, so the logs are read
    // again on each round until the entry turns up.
    return Logs().find("CMainFrame::NotifyAccountChanges") != std::string::npos;
  })) << Logs();
  host_.Mark();
  host_.Send("form shutdown 1");
  EXPECT_TRUE(host_.WaitFor("ShutdownForm: S_OK")) << host_.Output();
  host_.Mark();
  host_.Send("form release");
  EXPECT_TRUE(host_.WaitFor("formserver: ended")) << host_.Output() << Logs();
  host_.Send("release");
  EXPECT_EQ(host_.Finish(), 0) << host_.Output();
}

TEST_F(HostForms, DeletingASentItemReachesTheEngine) {
  ASSERT_TRUE(StartHost()) << host_.Output();
  ASSERT_TRUE(Say("formserver start", "formserver: started")) << host_.Output();
  ASSERT_TRUE(Say("item sms", "item sms: S_OK")) << host_.Output();
  ASSERT_TRUE(Say("item-set comment Sent", "item-set comment: S_OK")) << host_.Output();
  // The properties are set before the item is opened, since they decide which form comes up: a
  // bare SMS item opens as "New SMS" in the tests above, while this one opens as "Sent SMS".
  ASSERT_TRUE(
      Say("item-set 0x8004 {0A1B2C3D-0000-1111-2222-333344445555}", "item-set 0x8004: S_OK"))
      << host_.Output();
  ASSERT_TRUE(Say("item-set 0x8100 1", "item-set 0x8100: S_OK")) << host_.Output();
  ASSERT_TRUE(Say("item-show", "outbox: 1 item(s)")) << host_.Output();
  host_.Mark();
  // Without an open form the command prints a line and the script goes on; it does not end
  // kr_host, as the steps below rely on.
  host_.Send("form delete");
  EXPECT_TRUE(host_.WaitFor("form delete: no form open")) << host_.Output();
  // The item is opened again, as a sent one.
  host_.Mark();
  host_.Send("open 0");
  EXPECT_TRUE(host_.WaitFor("InitNew: S_OK")) << host_.Output();
  EXPECT_TRUE(host_.WaitFor("frame: \"Sent SMS\"")) << host_.Output();
  host_.Mark();
  host_.Send("form delete");
  EXPECT_TRUE(host_.WaitFor("sink: OnShutdown")) << host_.Output();
  EXPECT_TRUE(host_.WaitFor("CmdDelete: S_OK")) << host_.Output();
  EXPECT_TRUE(Say("item-show", "outbox: 0 item(s)")) << host_.Output();
  const std::string calls = platform::testing::ReadFile(sandbox_.Path("engine_calls.txt"));
  // rfind with position 0 can match only at the start of the text, so this is a prefix test: the
  // first recorded call must be the RemoveMsg. An empty record gives npos and fails.
  EXPECT_EQ(calls.rfind("RemoveMsg 20 <", 0), 0u) << calls;
  host_.Send("form release");
  host_.Send("release");
  EXPECT_EQ(host_.Finish(), 0) << host_.Output();
}

// Each bad line gets a script file and a kr_host process of its own, because the first bad line
// ends the run and would hide those after it. Exit code 2 stands for a refused script, so a crash
// (-1) or a normal end (0) does not pass.
TEST_F(HostForms, ScriptLinesOfTheForms) {
  const std::string script = sandbox_.Path("bad.txt");
  for (const char* bad :
       {"item", "item email", "item-set comment", "item-set colour red", "item-set submit 100",
        "item-set 0x8100 x", "open", "open x", "site-status", "view-status -1", "form",
        "form shutdown", "form close", "wait-sink OnShutdown", "item-show now"}) {
    platform::testing::WriteFile(script, std::string(bad) + "\n");
    hosttest::HostProcess host;
    ASSERT_TRUE(host.Start(KR_HOST, {"--engine", KR_HOST, "--no-register", script}));
    EXPECT_EQ(host.Finish(), 2) << bad << ": " << host.Output();
  }
}

// Properties in Check Names from the shipped mail-client stand-in: "Berg" typed in a new SMS
// matches several entries of the component's own address book (address-book entries, which
// show in the address book's details dialog), and the first one's details come up without an
// error box.
TEST_F(HostForms, CheckNamesPropertiesShowTheEntry) {
  // The real number conversion, so a name stays a name.
  const std::string install = sandbox_.Path("install");
  // Without overwrite_existing, copy_file throws when the target name is already there, as it can
  // be after SetUp has filled the install root.
  fs::copy_file(KR_COUNTRYCODES_SO, install + "/KrCountryCodes.so",
                fs::copy_options::overwrite_existing);
  for (const auto& file : fs::directory_iterator(KR_DATA_SOURCE_DIR))
    if (file.is_regular_file())
      fs::copy_file(file.path(), install + "/" + file.path().filename().string(),
                    fs::copy_options::overwrite_existing);
  // std::system returns only when the registration program has ended, so the address book is
  // registered before kr_host starts. The single quotes keep a path with spaces in one argument.
  ASSERT_EQ(
      std::system(
          ("'" + std::string(KR_REGTOOL) + "' regserver '" + KR_ADDRESSBOOK_SO + "'").c_str()),
      0);
  std::string error;
  ASSERT_EQ(platform::ImportRegText("[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0]\n"
                                    "\"Country\"=\"SE\"\n"
                                    "[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0\\"
                                    "AddressBook]\n"
                                    "\"PreferredAB\"=dword:00000002\n",
                                    &error),
            0)
      << error;
  const std::string script = sandbox_.Path("check_names.uiscript");
  const std::string transcript = sandbox_.Path("transcript.txt");
  // ArtefactPath answers the path of a file, while the variable below needs the directory. The
  // name x.png serves only to be cut off again.
  const std::string artefacts =
      fs::path(platform::testing::ScopedSandbox::ArtefactPath("x.png")).parent_path().string();
  // The answer to the details dialog stands before the click on 1006, so that it is ready when the
  // dialog comes up. The second wait for dialog 135 makes sure that the names dialog is there for
  // the picture.
  platform::testing::WriteFile(script,
                               "timeout 60000\n"
                               "wait dialog 130\n"
                               "type 1095 \"Berg\"\n"
                               "wait title \"New SMS\"\n"
                               "menu 2 32776\n"
                               "wait dialog 135\n"
                               "select 1008 \"Anna Berg\"\n"
                               "details ok\n"
                               "click 1006\n"
                               "wait dialog 135\n"
                               "render \"check_names_berg.png\"\n"
                               "click 2\n");
  // Set before the start because kr_host inherits the environment at its exec; a change made later
  // in this process would not reach it.
  setenv("KR_UI_SCRIPT", script.c_str(), 1);
  setenv("KR_UI_TRANSCRIPT", transcript.c_str(), 1);
  setenv("KR_ARTEFACTS", artefacts.c_str(), 1);
  // The result is kept and asserted only after the variables are removed. An ASSERT here would
  // return at once on failure and leave them set for later tests of this process. The running
  // child keeps its own copy.
  const bool started = StartHost();
  unsetenv("KR_UI_SCRIPT");
  unsetenv("KR_UI_TRANSCRIPT");
  unsetenv("KR_ARTEFACTS");
  ASSERT_TRUE(started) << host_.Output();
  ASSERT_TRUE(Say("formserver start", "formserver: started")) << host_.Output();
  ASSERT_TRUE(Say("item sms", "item sms: S_OK")) << host_.Output();
  ASSERT_TRUE(Say("open 0", "frame: \"New SMS\"")) << host_.Output();
  host_.Mark();
  // The UI script plays inside kr_host while this line waits for it, for up to 120 seconds.
  host_.Send("wait-ui-script 120");
  EXPECT_TRUE(host_.WaitFor("ui script: done"))
      << host_.Output() << platform::testing::ReadFile(transcript) << Logs();
  const std::string lines = platform::testing::ReadFile(transcript);
  // The two searches belong together: a transcript that broke off early would also lack the error
  // text, so the scripted answer for the entry must be present as well.
  EXPECT_NE(lines.find("details \"Anna Berg\" -> ok (scripted)"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Could not display"), std::string::npos) << lines;
  EXPECT_TRUE(fs::exists(artefacts + "/check_names_berg.png"));
  host_.Mark();
  host_.Send("form shutdown 1");
  EXPECT_TRUE(host_.WaitFor("ShutdownForm: S_OK")) << host_.Output();
  host_.Send("form release");
  EXPECT_TRUE(host_.WaitFor("formserver: ended")) << host_.Output();
  host_.Send("release");
  EXPECT_EQ(host_.Finish(), 0) << host_.Output();
}

}  // namespace
