// A real second process (the script child, which knows nothing of scripts) driven by a script
// file through KR_UI_SCRIPT; its transcript and output are compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/child_run.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::WriteFile;

// Runs the child program against a script in the test's sandbox and keeps the transcript of the
// latest run in transcript_. Script, transcript and artefact folder reach the child only as
// environment variables, so the child needs no arguments.
class UiScriptProcessTest : public platform::testing::SandboxTest {
 protected:
  // Runs the child with the script; answers its result, the transcript in `transcript`.
  platform::testing::ChildResult Run(const std::string& script,
                                     const std::string& timeout_ms = "") {
    WriteFile(sandbox_.Path("script.txt"), script);
    std::vector<std::string> environment = {
        "KR_UI_SCRIPT=" + sandbox_.Path("script.txt"),
        "KR_UI_TRANSCRIPT=" + sandbox_.Path("transcript.txt"),
        "KR_ARTEFACTS=" + artefacts_,
    };
    // The variable is left out when no limit is asked for, so the script's own timeout line or the
    // built-in limit applies.
    if (!timeout_ms.empty()) environment.push_back("KR_UI_SCRIPT_TIMEOUT_MS=" + timeout_ms);
    auto result = platform::testing::RunChild(KR_UI_SCRIPT_CHILD, {}, environment);
    transcript_ = Lines(ReadFile(sandbox_.Path("transcript.txt")));
    return result;
  }
  // getline drops the newline and gives no extra entry for a final one: "a\nb\n" becomes two
  // lines, and an empty transcript becomes none.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Puts the newlines back, so a search can span two lines, as in "ok\nscript done", and a failed
  // check can print the whole transcript.
  std::string Transcript() const {
    std::string all;
    for (const auto& line : transcript_) all += line + "\n";
    return all;
  }
  // Only adds the quotes and escapes nothing, so it suits paths without quotes or backslashes.
  std::string Quoted(const std::string& path) const { return "\"" + path + "\""; }

  // The name "x" is only a placeholder for asking where artefacts go; parent_path cuts it off
  // again and leaves the folder.
  std::string artefacts_ =
      std::filesystem::path(platform::testing::ScopedSandbox::ArtefactPath("x"))
          .parent_path()
          .string();
  std::vector<std::string> transcript_;
};

TEST_F(UiScriptProcessTest, AScriptDrivesEveryControlOfAnotherProcessAndTheTranscriptSaysSo) {
  const std::string pick = sandbox_.Path("pick.txt");
  WriteFile(pick, "x");
  // A picture from an earlier run would satisfy the last check of this test even if the render
  // line did nothing.
  std::filesystem::remove(artefacts_ + "/child.png");
  // Answers stand before the click that needs them: "box yes" before click 205, "popup 402" before
  // 206, "file" before 207. Each of those clicks opens something modal and is finished only after
  // it closes, so an answer placed after the click would come too late.
  const auto result =
      Run("# every control of the child\n"
          "timeout 20000\n"
          "wait dialog 200\n"
          "expect title \"Script child\"\n"
          "type 201 \"Zo\xC3\xAB\"\n"
          "check 202 on\n"
          "expect 202 checked\n"
          "select 203 \"Green\"\n"
          "select 204 2\n"
          "box yes\n"
          "click 205\n"
          "expect 209 \"yes\"\n"
          "popup 402\n"
          "click 206\n"
          "expect 209 \"popup 402\"\n"
          "file " +
          Quoted(pick) +
          "\n"
          "click 207\n"
          "expect 209 " +
          Quoted(pick) +
          "\n"
          "menu 0 101\n"
          "expect 209 \"hello\"\n"
          "click 208\n"
          "wait title \"second & <more>\"\n"
          "type 301 \"later\"\n"
          "click 1\n"
          "wait dialog 200\n"
          "expect 209 \"note later\"\n"
          "render \"child.png\"\n"
          "click 1\n");
  // The exit code is the id of the button that ended the dialog: the last "click 1" gives IDOK,
  // which is 1.
  EXPECT_EQ(result.exit_code, 1) << result.err << Transcript();
  // The child prints its name in windows-1252, as it holds it.
  EXPECT_EQ(result.out, "name=Zo\xEB late=1 colour=1 kind=2 answer=note later\n");
  const std::vector<std::string> expected = {
      "script " + Quoted(sandbox_.Path("script.txt")) + " (27 commands)",
      "dialog 200 \"Script child\" shown",
      "line 2: timeout 20000 -> ok",
      "line 3: wait dialog 200 -> ok \"Script child\" (template 200)",
      "line 4: expect title \"Script child\" -> ok",
      "line 5: type 201 \"Zo\xC3\xAB\" -> ok",
      "line 6: check 202 on -> ok",
      "line 7: expect 202 checked -> ok",
      "line 8: select 203 \"Green\" -> ok",
      "line 9: select 204 2 -> ok",
      "line 10: box yes -> ok",
      "box \"Script child\" \"Send it now?\" -> yes (scripted)",
      "line 11: click 205 -> ok",
      "line 12: expect 209 \"yes\" -> ok",
      "line 13: popup 402 -> ok",
      "popup [\"&First\" 401, \"&Second\" 402] -> 402 (scripted)",
      "line 14: click 206 -> ok",
      "line 15: expect 209 \"popup 402\" -> ok",
      "line 16: file " + Quoted(pick) + " -> ok",
      "file dialog open \"Pick a text\" folder \"\" filters [\"Texts (*.txt)\" \"*.txt\"] -> " +
          Quoted(pick) + " (scripted)",
      "line 17: click 207 -> ok",
      "line 18: expect 209 " + Quoted(pick) + " -> ok",
      "line 19: menu 0 101 -> ok",
      "line 20: expect 209 \"hello\" -> ok",
      "dialog 300 \"Second & <more>\" shown",
      "line 22: wait title \"second & <more>\" -> ok \"Second & <more>\" (template 300)",
      "line 23: type 301 \"later\" -> ok",
      "line 24: click 1 -> ok",
      "line 21: click 208 -> ok",
      "line 25: wait dialog 200 -> ok \"Script child\" (template 200)",
      "line 26: expect 209 \"note later\" -> ok",
      "line 27: render \"child.png\" -> ok",
      "line 28: click 1 -> ok",
      "script done",
  };
  // Comparing the full list pins the order as well and lets no extra line slip in.
  EXPECT_EQ(transcript_, expected) << Transcript();
  EXPECT_TRUE(std::filesystem::is_regular_file(artefacts_ + "/child.png"));
}

TEST_F(UiScriptProcessTest, AFailedExpectationStopsTheScriptAndTheDialogIsCancelledNotLeftHanging) {
  // The limit of 300 ms also governs the dialog left open once the script has stopped, as the last
  // transcript line shows, so it keeps the test short.
  const auto result =
      Run("timeout 300\n"
          "wait dialog 200\n"
          "type 201 \"abc\"\n"
          "expect 201 \"abd\"\n"
          "click 1\n");
  EXPECT_EQ(result.exit_code, 2) << Transcript();  // IDCANCEL: OK was never clicked
  EXPECT_EQ(result.out, "");
  const std::vector<std::string> tail(transcript_.end() - 3, transcript_.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "line 4: expect 201 \"abd\" -> error: the text is \"abc\"",
                      "script stopped at line 4",
                      "idle \"Script child\" (template 200) cancelled after 300 ms",
                  }))
      << Transcript();
}

TEST_F(UiScriptProcessTest, AnswersThatDoNotFitGiveTheDefaultAndDismissOrCancelAreScripted) {
  // The box has no retry button, so it takes its default, yes, and the script carries on. Control
  // 209 reads "yes" just as it would after "box yes"; only the transcript tells the two apart.
  const auto result =
      Run("timeout 5000\n"
          "wait dialog 200\n"
          "box retry\n"
          "click 205\n"
          "expect 209 \"yes\"\n"
          "popup dismiss\n"
          "click 206\n"
          "expect 209 \"popup 0\"\n"
          "file cancel\n"
          "click 207\n"
          "expect 209 \"cancelled\"\n"
          "click 2\n");
  EXPECT_EQ(result.exit_code, 2) << Transcript();
  const std::string all = Transcript();
  EXPECT_NE(all.find("box \"Script child\" \"Send it now?\" -> yes (default; retry is no button "
                     "of it)\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("popup [\"&First\" 401, \"&Second\" 402] -> dismissed (scripted)\n"),
            std::string::npos)
      << all;
  // Matches just the end of the file dialog's line; its title, folder and filters are pinned by
  // the first test.
  EXPECT_NE(all.find("-> cancel (scripted)\n"), std::string::npos) << all;
  // Reaching "script done" shows that an answer that does not fit is no error, unlike a failed
  // expectation.
  EXPECT_TRUE(all.ends_with("line 12: click 2 -> ok\nscript done\n")) << all;
}

TEST_F(UiScriptProcessTest, RuntimeErrorsAreClearLinesOfTheTranscript) {
  struct Case {
    std::string command;
    std::string error;
  };
  // Each command is well formed and fails only against the live dialog. That is why the error
  // comes with the command's own line, after the first two lines have run.
  const std::vector<Case> cases = {
      {"click 999", "no control 999"},
      {"click 210", "control 210 is hidden"},
      {"select 203 \"Purple\"", "no row \"Purple\" in control 203"},
      {"select 203 7", "no row 7 in control 203"},
      {"menu 0 999", "command 999 is no enabled item of menu 0"},
      {"expect 202 checked", "it is unchecked"},
      {"expect title \"Other\"", "the title is \"Script child\""},
      {"expect 203 row 7 \"Red\"", "no row 7 in control 203"},
      {"expect 203 row 0 \"Purple\"", "the row's text is \"Red\""},
      {"expect 203 row 0 checked", "row 0 of control 203 has no check box"},
  };
  for (const auto& c : cases) {
    // Clears the previous case's transcript, so that its lines cannot be taken for this one's if
    // the child writes nothing.
    std::filesystem::remove(sandbox_.Path("transcript.txt"));
    Run("timeout 300\nwait dialog 200\n" + c.command + "\n");
    // Guards the index below: size() is unsigned, so subtracting 3 from a shorter list would wrap
    // round to a huge number.
    ASSERT_GE(transcript_.size(), 3u) << c.command;
    // Two lines follow the error, the "script stopped" line and the one for the cancelled dialog,
    // so the error is third from the end.
    EXPECT_EQ(transcript_[transcript_.size() - 3], "line 3: " + c.command + " -> error: " + c.error)
        << Transcript();
  }
}

TEST_F(UiScriptProcessTest, RowsAreReadByNumber) {
  // Rows count from 0: "One" is row 0 of control 204, and "Blue" is the third row of control 203.
  Run("timeout 20000\nwait dialog 200\nexpect 203 row 2 \"Blue\"\nexpect 204 row 0 \"One\"\n"
      "click 2\n");
  EXPECT_NE(Transcript().find("line 3: expect 203 row 2 \"Blue\" -> ok\n"), std::string::npos)
      << Transcript();
  EXPECT_NE(Transcript().find("line 5: click 2 -> ok\nscript done"), std::string::npos)
      << Transcript();
}

TEST_F(UiScriptProcessTest, AWaitThatNeverEndsIsCutByTheLimit) {
  // The limit comes from the environment here, as the script has no timeout line. The same 200 ms
  // bounds first the wait and then the dialog left open, so both figures in the transcript agree.
  const auto result = Run("wait dialog 999\n", "200");
  EXPECT_EQ(result.exit_code, 2) << Transcript();
  const std::vector<std::string> expected = {
      "script " + Quoted(sandbox_.Path("script.txt")) + " (1 commands)",
      "dialog 200 \"Script child\" shown",
      "line 1: wait dialog 999 -> error: no such window within 200 ms",
      "script stopped at line 1",
      "idle \"Script child\" (template 200) cancelled after 200 ms",
  };
  EXPECT_EQ(transcript_, expected) << Transcript();
}

TEST_F(UiScriptProcessTest, BadOrMissingScriptsStopBeforeTheyStartAndTheProcessStillEnds) {
  // A render name that leaves the artefact folder never gets as far as rendering.
  auto result = Run("wait dialog 200\nbox yes\nclick 205\nrender \"../escape.png\"\n", "200");
  // The dialog is cancelled after the limit although no command ran, which gives IDCANCEL, 2.
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(artefacts_).parent_path() / "escape.png"));
  ASSERT_GE(transcript_.size(), 3u) << Transcript();
  EXPECT_EQ(transcript_[1], "line 4: error: render takes a bare file name (no folders, no \"..\")");
  EXPECT_EQ(transcript_[2], "script stopped at line 4");

  // A script that cannot be read: the process still runs and ends.
  std::filesystem::remove(sandbox_.Path("transcript.txt"));
  // Starts the child directly because Run would first write a script file, and this case needs the
  // path to lead nowhere.
  result = platform::testing::RunChild(
      KR_UI_SCRIPT_CHILD, {},
      {"KR_UI_SCRIPT=" + sandbox_.Path("missing.txt"),
       "KR_UI_TRANSCRIPT=" + sandbox_.Path("transcript.txt"), "KR_UI_SCRIPT_TIMEOUT_MS=100"});
  EXPECT_EQ(result.exit_code, 2);
  transcript_ = Lines(ReadFile(sandbox_.Path("transcript.txt")));
  ASSERT_GE(transcript_.size(), 3u) << Transcript();
  EXPECT_EQ(transcript_[1], "error: cannot open the script: No such file or directory");
  // No line was ever read, so the message names none.
  EXPECT_EQ(transcript_[2], "script stopped");
}

}  // namespace
