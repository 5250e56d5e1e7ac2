// The composer views' UI scripts run in kr_composer_view, each in a fresh sandbox root: every
// step passes, the SMS reaches the frame's Send with the numbers of the three typed entries, and
// the views' boxes carry the product's name where their texts say "<appname>".
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing/sandbox.h"

namespace {

struct ScriptRun {
  int status = -1;
  std::string output;
  std::string transcript;
};

// The script with the arguments of its "# run: kr_composer_view ..." line; `data` is the folder
// the program takes its installation's data files from ("" for the sources' own).
ScriptRun RunScript(const platform::testing::ScopedSandbox& sandbox, const std::string& name,
                    const std::string& data = "") {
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
  const std::string command = (data.empty() ? "" : "KR_DATA_DIR='" + data + "' ") +
                              "KR_ARTEFACTS='" +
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
    const char* want_transcript = "";
  } cases[] = {
      {"compose_sms",
       "sent: +46701234567;+46702223344;+46701112233 | 070 123 45 67;+46 70 222 33 44;Anna "
       "(070-111 22 33) | MSISDNORIGINATOR | See you at eight?"},
      {"read_sms", ""},
      {"compose_mms", ""},
      {"sms_boxes", "",
       "box \"MedioraOutlook\" \"Please specify at least one valid recipient.\" -> ok"},
      {"mms_boxes", "",
       "box \"MedioraOutlook\" \"The filetype you have selected is not supported by "
       "MedioraOutlook\" -> ok"},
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
    if (*c.want_transcript)
      EXPECT_NE(run.transcript.find(c.want_transcript), std::string::npos) << run.transcript;
  }
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The country data missing, unreadable or not country data at all: the typed recipients stay as
// typed, one box says why, and nothing is sent.
TEST(ComposerScriptsTest, TypedRecipientsSurviveMissingCountryData) {
  const std::string source = platform::testing::SourceDir() + "/data";
  std::string noise;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1103515245 + 12345;
    noise += static_cast<char>((seed >> 16) & 0xFF);
  }
  std::string long_lines;
  for (int line = 0; line < 300; ++line) long_lines += std::string(700, 'A' + line % 26) + "\r\n";
  struct Case {
    const char* file;
    const char* how;  // "absent", "random", "long lines"
  } cases[] = {
      {"country.cfg", "absent"},     {"codes.cfg", "absent"},     {"country.lang", "absent"},
      {"country.cfg", "random"},     {"codes.cfg", "random"},     {"country.lang", "random"},
      {"country.cfg", "long lines"}, {"codes.cfg", "long lines"}, {"country.lang", "long lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.how);
    platform::testing::ScopedSandbox sandbox;
    const std::string data = sandbox.Path("data");
    std::filesystem::create_directories(data);
    for (const char* file :
         {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang", "mm7_template.mm7"})
      if (std::string(file) != c.file)
        std::filesystem::copy_file(source + "/" + file, data + "/" + file);
    if (std::string(c.how) == "random")
      platform::testing::WriteFile(data + "/" + c.file, noise);
    else if (std::string(c.how) == "long lines")
      platform::testing::WriteFile(data + "/" + c.file, long_lines);
    const ScriptRun run = RunScript(sandbox, "sms_country_data_missing", data);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << run.output << run.transcript;
    EXPECT_NE(run.transcript.find("script done"), std::string::npos) << run.transcript;
    EXPECT_EQ(1, Count(run.transcript,
                       "box \"MedioraOutlook\" \"The country data of MedioraOutlook "
                       "is missing or damaged"))
        << run.transcript;
    EXPECT_EQ(1, Count(run.transcript, "Please specify at least one valid recipient."))
        << run.transcript;
    EXPECT_EQ(run.output.find("sent:"), std::string::npos) << run.output;
  }
}

}  // namespace
