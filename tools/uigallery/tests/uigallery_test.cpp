// The gallery over the real deliverables' binaries and a program with dialogs (the UI script
// child): raw templates read as data files, and one dialog opened by its program through a
// gallery script in a sandbox with a registry fixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/child_run.h"
#include "platform/testing/sandbox.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

std::vector<std::string> Deliverables() {
  std::vector<std::string> pairs;
  std::istringstream in(KR_GALLERY_BINARIES);
  for (std::string pair; std::getline(in, pair, '|');)
    if (!pair.empty()) pairs.push_back(pair);
  return pairs;
}

class UiGalleryTest : public platform::testing::SandboxTest {
 protected:
  std::string out_ =
      fs::path(platform::testing::ScopedSandbox::ArtefactPath("index.html")).parent_path();
};

TEST_F(UiGalleryTest, EveryDeliverableAndEveryTemplateIsOnTheIndexAndScriptsOpenDialogs) {
  fs::remove_all(out_);
  const std::string scripts = sandbox_.Path("scripts");
  fs::create_directories(scripts);
  // A fixture the script's program finds in its own sandbox root.
  WriteFile(scripts + "/fixture.reg",
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvanta\\Gallery]\n\"Seen\"=\"yes\"\n");
  WriteFile(scripts + "/child-200.uiscript",
            "# gallery: ScriptChild 200\n"
            "# run: child\n"
            "# registry: fixture.reg\n"
            "wait dialog 200\n"
            "type 201 \"from a script\"\n"
            "render \"200.png\"\n"
            "close\n");
  WriteFile(scripts + "/broken.uiscript", "wait dialog 1\n");
  WriteFile(scripts + "/unknown.uiscript",
            "# gallery: ScriptChild 300\n# run: nobody\nwait dialog 300\n");

  std::vector<std::string> args = {"--out",     out_,
                                   "--binary",  "ScriptChild=" KR_UI_SCRIPT_CHILD,
                                   "--program", "child=" KR_UI_SCRIPT_CHILD,
                                   "--scripts", scripts,
                                   "--regtool", KR_REGTOOL};
  for (const auto& pair : Deliverables()) {
    args.push_back("--binary");
    args.push_back(pair);
  }
  const auto result = platform::testing::RunChild(KR_UIGALLERY, args);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string index = ReadFile(out_ + "/index.html");

  for (const auto& pair : Deliverables()) {
    const std::string name = pair.substr(0, pair.find('='));
    EXPECT_NE(index.find("<h2>" + name + "</h2>"), std::string::npos) << name;
  }
  // Both templates of the child, drawn as they are; the caption escaped on the page.
  EXPECT_TRUE(fs::is_regular_file(out_ + "/ScriptChild/200.png"));
  EXPECT_TRUE(fs::is_regular_file(out_ + "/ScriptChild/300.png"));
  EXPECT_NE(index.find("Second &amp; &lt;more&gt;"), std::string::npos) << index;
  EXPECT_EQ(index.find("Second & <more>"), std::string::npos);
  // A page drawn inside a plain host; a class this platform lacks, as a placeholder.
  EXPECT_TRUE(fs::is_regular_file(out_ + "/ScriptChild/500.png"));
  EXPECT_NE(index.find("A page (page)"), std::string::npos) << index;
  EXPECT_NE(index.find("placeholders: SysTreeView32"), std::string::npos) << index;
  // Opened by its own program through the script.
  EXPECT_TRUE(fs::is_regular_file(out_ + "/ScriptChild/scripted/200.png")) << result.err;
  EXPECT_NE(index.find("ScriptChild/scripted/200.png"), std::string::npos);
  // Scripts that cannot run are problems on the page, not silence.
  EXPECT_NE(index.find("broken.uiscript: needs"), std::string::npos) << index;
  EXPECT_NE(index.find("no program &quot;nobody&quot; was given"), std::string::npos) << index;
}

TEST_F(UiGalleryTest, AFileThatIsNoBinaryIsReportedAndANameCannotLeaveTheFolder) {
  WriteFile(sandbox_.Path("notes.txt"), "plain text");
  auto result = platform::testing::RunChild(KR_UIGALLERY, {"--out", sandbox_.Path("g"), "--binary",
                                                           "Notes=" + sandbox_.Path("notes.txt")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string index = ReadFile(sandbox_.Path("g/index.html"));
  EXPECT_NE(index.find("cannot be read as a data file"), std::string::npos) << index;

  result = platform::testing::RunChild(
      KR_UIGALLERY, {"--out", sandbox_.Path("g"), "--binary", "../up=" KR_UI_SCRIPT_CHILD});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_FALSE(fs::exists(sandbox_.Path("up")));
}

#ifdef KR_HOST
// The engine's dialogs open through the mail-client stand-in against the loopback server, each
// with its fixture; the gallery's own scripts are run as they ship.
TEST_F(UiGalleryTest, EngineDialogsOpenThroughTheHostAgainstTheServer) {
  fs::remove_all(out_);
  std::vector<std::string> args = {"--out",          out_,
                                   "--program",      "KrServer=" KR_SERVER,
                                   "--program",      "kr_host=" KR_HOST,
                                   "--program",      "msgserver=" KR_MSGSERVER,
                                   "--scripts",      KR_GALLERY_SCRIPTS,
                                   "--regtool",      KR_REGTOOL,
                                   "--install-from", KR_DATA_SOURCE_DIR,
                                   "--install-from", KR_PICTURES_DIR};
#ifdef KR_REGISTER_STANDIN
  // The welcome dialog (229) opens only where a registration library is installed.
  args.insert(args.end(), {"--install-from", KR_REGISTER_STANDIN});
#endif
  const auto result = platform::testing::RunChild(KR_UIGALLERY, args);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string index = ReadFile(out_ + "/index.html");
  for (const char* id : {"215", "226", "229", "231", "options-general", "options-account",
                         "options-sms", "options-mms", "options-scheduling", "options-addressbook",
                         "options-alerts", "options-debug", "207", "221", "1105", "222", "225"})
    EXPECT_TRUE(fs::is_regular_file(out_ + "/KrServer/scripted/" + std::string(id) + ".png"))
        << id << "\n"
        << index;
}
#endif

#if defined(KR_HOST) && defined(KR_INSTALLER)
// A window that is no dialog, opened with a second program beside its own: the installer's wizard
// needs the mail client's window, which kr_host shows until the gallery stops it.
TEST_F(UiGalleryTest, ASecondProgramRunsBesideTheScriptsProgramAndWindowsAreShown) {
  const std::string scripts = sandbox_.Path("scripts");
  fs::create_directories(scripts);
  WriteFile(scripts + "/client.txt", "mail-window\nserve 600\n");
  WriteFile(scripts + "/wizard.uiscript",
            "# gallery: Installer\n"
            "# windows: page help\n"
            "# with: host --engine {host} --no-register {here}/client.txt\n"
            "# with-ready: mail-window: up\n"
            "# run: installer /ACT=remove /DST=/nonexistent /WFO=yes\n"
            "wait title \"Close Microsoft Outlook\"\n"
            "render \"page.png\"\n"
            "click 302\n"
            "wait title \"Troubleshooter\"\n"
            "render \"help.png\"\n"
            "click 412\n"
            "wait title \"Close Microsoft Outlook\"\n"
            "box yes\n"
            "click 304\n");
  WriteFile(scripts + "/nobody.uiscript",
            "# gallery: Installer\n# windows: other\n# with: nobody\n# run: installer\n");
  const std::string out = sandbox_.Path("g");
  const auto result = platform::testing::RunChild(
      KR_UIGALLERY, {"--out", out, "--program", "host=" KR_HOST, "--program",
                     "installer=" KR_INSTALLER, "--scripts", scripts});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string index = ReadFile(out + "/index.html");
  EXPECT_TRUE(fs::is_regular_file(out + "/Installer/scripted/page.png")) << result.err;
  EXPECT_TRUE(fs::is_regular_file(out + "/Installer/scripted/help.png")) << result.err;
  EXPECT_NE(index.find("<td>page</td><td><a href=\"Installer/scripted/page.png\">"),
            std::string::npos)
      << index;
  EXPECT_NE(index.find("nobody.uiscript: no program &quot;nobody&quot; was given"),
            std::string::npos)
      << index;
  EXPECT_EQ(result.err.find("wizard.uiscript"), std::string::npos) << "no problem: " << result.err;
}
#endif

}  // namespace
