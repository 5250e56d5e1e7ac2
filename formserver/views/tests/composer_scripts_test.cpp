// The composer views' UI scripts run in kr_composer_view, each in a fresh sandbox root: every
// step passes, and the SMS reaches the frame's Send with the numbers of the three typed entries.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "platform/testing/sandbox.h"

namespace {

struct ScriptRun {
  int status = -1;
  std::string output;
  std::string transcript;
};

// The script with the arguments of its "# run: kr_composer_view ..." line.
ScriptRun RunScript(const platform::testing::ScopedSandbox& sandbox, const std::string& name) {
  const std::string script =
      platform::testing::SourceDir() + "/formserver/views/tests/scripts/" + name + ".uiscript";
  const std::string text = platform::testing::ReadFile(script);
  const std::string marker = "# run: kr_composer_view";
  const size_t at = text.find(marker);
  EXPECT_NE(at, std::string::npos) << script;
  const size_t end = text.find('\n', at);
  const std::string args = at == std::string::npos
                               ? std::string()
                               : text.substr(at + marker.size(), end - at - marker.size());
  const std::string transcript = sandbox.Path("transcript.txt");
  const std::string out = sandbox.Path("output.txt");
  const std::string command = "KR_ARTEFACTS='" +
                              platform::testing::ScopedSandbox::ArtefactPath("") +
                              "' KR_UI_SCRIPT='" + script + "' KR_UI_TRANSCRIPT='" + transcript +
                              "' '" KR_COMPOSER_VIEW "'" + args + " > '" + out + "' 2>&1";
  ScriptRun run;
  run.status = std::system(command.c_str());
  run.output = platform::testing::ReadFile(out);
  run.transcript = platform::testing::ReadFile(transcript);
  return run;
}

TEST(ComposerScriptsTest, EachScriptRunsToItsEnd) {
  struct Case {
    const char* script;
    const char* want_output;  // "" when the run prints nothing of its own
  } cases[] = {
      {"compose_sms",
       "sent: +46701234567;+46702223344;+46701112233 | 070 123 45 67;+46 70 222 33 44;Anna "
       "(070-111 22 33) | MSISDNORIGINATOR | See you at eight?"},
      {"read_sms", ""},
      {"compose_mms", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    platform::testing::ScopedSandbox sandbox;
    const ScriptRun run = RunScript(sandbox, c.script);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << run.output << run.transcript;
    EXPECT_NE(run.transcript.find("script done"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.transcript.find("error"), std::string::npos) << run.transcript;
    if (*c.want_output) EXPECT_NE(run.output.find(c.want_output), std::string::npos) << run.output;
  }
}

}  // namespace
