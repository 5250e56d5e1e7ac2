// The installer's command line, run as a child: exit code, log line and message box.
#include <string>
#include <vector>

#include "setup/installer/tests/installer_test_util.h"

namespace {

using installer_test::CountBoxes;
using installer_test::InstallerTest;
using installer_test::kExtensions;
using installer_test::kInstaller;
using installer_test::kLibrary;
using platform::testing::ExportRegistry;
using platform::testing::RunChild;

class CommandLineTest : public InstallerTest {};

TEST_F(CommandLineTest, InvalidLinesFailWithOneBoxAndTheReason) {
  const std::string office = Office();
  const std::string dst = "/DST=" + office;
  const std::string dll = "/DLL=" + kLibrary;
  struct Case {
    std::vector<std::string> args;
    const char* logged;
  };
  // Names and values are matched by case: "/ACT=Install", "/WFO=Yes" and "/dll=x" are refused
  // although "install", "yes" and "/DLL" are taken. An install line needs DLL, DST and LOC; the
  // second case lacks only LOC.
  const Case cases[] = {
      {{}, "ERROR: Invalid ACT parameter"},
      {{"/ACT=install", dll, dst}, "ERROR: Missing parameters"},
      {{"/ACT=remove"}, "ERROR: Missing parameters"},
      {{"/ACT=install", dll, dst, "/LOC=user", "/APP="}, "ERROR: Application is empty"},
      {{"/ACT=install", dll, dst, "/LOC=user", "/WFO=Yes"}, "ERROR: Invalid WFO parameter"},
      {{"/ACT=install", dll, dst, "/LOC=where"}, "ERROR: Invalid LOC parameter"},
      {{"/ACT=Install", dll, dst, "/LOC=user"}, "ERROR: Invalid ACT parameter"},
      {{"/ACT=install", dll, dst, "/LOC=user", dll}, "ERROR: DllName specified twice"},
      {{"/ACT=install", dll, dst, "/LOC=user", "/REG="}, "ERROR: REG-argument is empty"},
      {{"/ACT=install", dll, dst, "/LOC=user", "/dll=x"}, "ERROR: Invalid switch"},
      {{"/ACT=install", dll, dst, "/LOC=user", "extra"}, "ERROR: Invalid switch"},
      {{"/ACT=install", "/DLL=" + kLibrary + ";b.so", dst, "/LOC=user"},
       "ERROR: Invalid DLL parameter"},
      {{"/ACT=install", "/DLL=BrevixOutlook.so", dst, "/LOC=user"}, "ERROR: Invalid DLL parameter"},
      {{"/ACT=install", "/DLL=/opt/a\"b.so", dst, "/LOC=user"}, "ERROR: Invalid DLL parameter"},
      {{"/ACT=install", dll, dst, "/LOC=user", "/APP=Two\nLines"}, "ERROR: Invalid APP parameter"},
      // Longer than a registry value's name may be.
      {{"/ACT=install", dll, dst, "/LOC=user", "/APP=" + std::string(16384, 'a')},
       "ERROR: Invalid APP parameter"},
      {{"/ACT=remove", dst, "/APP=" + std::string(16384, 'a')}, "ERROR: Invalid APP parameter"},
  };
  for (const Case& c : cases) {
    const auto run = RunChild(kInstaller, c.args);
    const std::string where = c.args.empty() ? std::string("no switches") : c.logged;
    // The program ends with -1, but an exit status keeps only the low eight bits, so the parent
    // sees 255. The log is where the whole number can be checked.
    EXPECT_EQ(run.exit_code, 255) << where;
    EXPECT_NE(LogText().find(c.logged), std::string::npos) << where << "\n" << LogText();
    EXPECT_EQ(CountBoxes(run.err), 1) << where << "\n" << run.err;
    // The box has the same text in every case, so the cause is looked for in the log.
    EXPECT_NE(run.err.find("MessageBox \"Error\": The installation program is corrupt."),
              std::string::npos)
        << run.err;
    EXPECT_NE(LogText().find("Exit code -1"), std::string::npos) << "the whole code is logged";
  }
  // One check after the loop is enough: the runs share the test's registry, so a value written by
  // one of them would still be here.
  EXPECT_EQ(ExportRegistry(kExtensions), "") << "nothing was installed";
}

TEST_F(CommandLineTest, TheLongestApplicationNameIsTaken) {
  // One character less than the length refused in the test above, which pins the limit at exactly
  // 16383.
  const std::string name(16383, 'a');
  const auto run = RunChild(kInstaller, {"/ACT=install", "/DLL=" + kLibrary, "/DST=" + Office(),
                                         "/LOC=user", "/APP=" + name});
  EXPECT_EQ(run.exit_code, 0) << run.err << LogText();
  EXPECT_NE(ExportRegistry(kExtensions).find("\"" + name + "\"=\"4.0;"), std::string::npos);
}

TEST_F(CommandLineTest, ValuesAreTakenWhole) {
  const std::string office = Office("Office Files/with blanks");
  const std::string library = "/opt/Brevix Files/BrevixOutlook.so";
  // Blanks around the switch name and at the ends of its value are dropped, while those inside the
  // path stay. REG may be repeated, unlike DLL, and CFG does not make the line invalid.
  const auto run =
      RunChild(kInstaller, {"/ACT=install", "/ DLL = " + library + " ", "/DST=" + office,
                            "/LOC=machine", "/REG=a", "/REG=b", "/CFG=ignored"});
  EXPECT_EQ(run.exit_code, 0) << run.err << LogText();
  EXPECT_NE(LogText().find("REG: b"), std::string::npos);
  EXPECT_NE(LogText().find("DllName: " + library), std::string::npos);
  // The semicolon directly after the path proves that the trailing blank was dropped; the log
  // search above would match with the blank still there. No APP was given, so the value has the
  // default name.
  EXPECT_NE(ExportRegistry(kExtensions)
                .find("\"Sendora Outlook\"=\"4.0;" + library + ";1;11000110000101;1110010\""),
            std::string::npos)
      << ExportRegistry(kExtensions);
  EXPECT_TRUE(std::filesystem::exists(EcfFile(office)));
  EXPECT_EQ(CountBoxes(run.err), 0) << run.err;
}

}  // namespace
