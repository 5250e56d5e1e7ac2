// Washstart runs as a child in a fresh sandbox seeded with regtool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/sandbox.h"
#include "setup/testing/ChildRun.h"

namespace {

using platform::testing::SandboxTest;
using setup_testing::ExportRegistry;
using setup_testing::ImportRegistry;
using setup_testing::RunChild;

const std::string kWashstart = KR_WASHSTART_PATH;
const std::string kExtensions =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Exchange\\Client\\Extensions";
const std::string kNamingValues =
    "[" + kExtensions +
    "]\n"
    "\"Upper\"=\"4.0;/old/place/BREVIXOUTLOOK.so;1;11000110000101;1110010\"\n"
    "\"Backup\"=\"4.0;/old/place/BrevixOutlook.so.bak;1;11000110000101;1110010\"\n";

class WashstartTest : public SandboxTest {
 protected:
  std::string Root() const { return sandbox_.Path("install"); }
  // The product key in a hive, with the install root and a deeper key.
  std::string ProductKey(const char* hive, const std::string& root) const {
    const std::string key = std::string("[") + hive + "\\Software\\Korvanta\\OutlookAddin\\2.0";
    return key + "]\n\"InstallRoot\"=\"" + root + "\"\n" + key + "\\Accounts\\A]\n\"n\"=\"1\"\n";
  }
  void PutLibrary() const {
    std::filesystem::create_directories(Root());
    platform::testing::WriteFile(Root() + "/BrevixOutlook.so", "library");
  }
};

TEST_F(WashstartTest, NothingRecordedChangesNothingAndSaysSo) {
  // No product key at all, then a relative root, which counts as none: nothing is removed, so
  // the exit code does not claim a removal.
  const std::string product_keys[] = {"",
                                      "[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0]\n"
                                      "\"InstallRoot\"=\"relative/folder\"\n"};
  for (const std::string& product_key : product_keys) {
    ImportRegistry(kNamingValues + product_key);
    const std::string before = ExportRegistry();
    auto run = RunChild(kWashstart, {});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(ExportRegistry(), before) << product_key;
  }
}

// A root the user hive holds but that cannot be used does not hide the machine hive's: the
// library is looked for there, and when it is missing the registration goes.
TEST_F(WashstartTest, AnUnusableUserRootFallsBackToTheMachineHive) {
  const std::string relative_user_root =
      "[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0]\n"
      "\"InstallRoot\"=\"relative/folder\"\n";
  struct Case {
    bool library;
    int exit_code;
  };
  for (const Case c : {Case{false, 1}, Case{true, 0}}) {
    SCOPED_TRACE(c.library ? "library present" : "library missing");
    std::filesystem::remove_all(Root());
    if (c.library) PutLibrary();
    ImportRegistry("[-HKEY_LOCAL_MACHINE\\Software]\n[-HKEY_CURRENT_USER\\Software]\n" +
                   kNamingValues + relative_user_root + ProductKey("HKEY_LOCAL_MACHINE", Root()));
    const std::string before = ExportRegistry();
    auto run = RunChild(kWashstart, {});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.library) {
      EXPECT_EQ(ExportRegistry(), before);
      continue;
    }
    EXPECT_EQ(ExportRegistry("HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin"), "");
    const std::string machine = ExportRegistry("HKEY_LOCAL_MACHINE\\Software");
    EXPECT_EQ(machine.find("OutlookAddin"), std::string::npos) << machine;
    EXPECT_EQ(machine.find("\"Upper\"="), std::string::npos) << machine;
  }
}

// The library in the folder either hive records keeps the installation.
TEST_F(WashstartTest, ALibraryInTheMachineRootKeepsTheInstallation) {
  PutLibrary();
  ImportRegistry(kNamingValues + ProductKey("HKEY_CURRENT_USER", sandbox_.Path("gone")) +
                 ProductKey("HKEY_LOCAL_MACHINE", Root()));
  const std::string before = ExportRegistry();
  auto run = RunChild(kWashstart, {});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ExportRegistry(), before);
}

TEST_F(WashstartTest, PresentLibraryLeavesEverything) {
  PutLibrary();
  ImportRegistry(kNamingValues + ProductKey("HKEY_CURRENT_USER", Root()) +
                 "[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\OutlookAddin\\2.0]\n\"x\"=\"1\"\n");
  const std::string before = ExportRegistry();
  auto run = RunChild(kWashstart, {});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ExportRegistry(), before);
}

TEST_F(WashstartTest, MissingLibraryRemovesTheRegistration) {
  struct Case {
    bool machine_read_only;
    int exit_code;
  };
  for (const Case c : {Case{false, 1}, Case{true, 2}}) {
    ImportRegistry("[-HKEY_LOCAL_MACHINE\\Software]\n[-HKEY_CURRENT_USER\\Software]\n" +
                   kNamingValues + ProductKey("HKEY_CURRENT_USER", Root()) +
                   ProductKey("HKEY_LOCAL_MACHINE", "/elsewhere") +
                   "[HKEY_CURRENT_USER\\Software\\Korvanta\\Other]\n\"keep\"=\"1\"\n");
    std::vector<std::string> environment;
    if (c.machine_read_only) environment.push_back("KR_READ_ONLY_MACHINE_HIVE=1");
    auto run = RunChild(kWashstart, {}, environment);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(ExportRegistry("HKEY_CURRENT_USER\\Software\\Korvanta"),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvanta\\Other]\n\"keep\"=\"1\"\n\n");
    const std::string machine = ExportRegistry("HKEY_LOCAL_MACHINE\\Software");
    if (c.machine_read_only) {
      EXPECT_NE(machine.find("OutlookAddin\\2.0\\Accounts\\A]"), std::string::npos) << machine;
      EXPECT_NE(machine.find("\"Upper\"="), std::string::npos) << machine;
    } else {
      EXPECT_EQ(machine.find("OutlookAddin"), std::string::npos) << machine;
      EXPECT_EQ(machine.find("\"Upper\"="), std::string::npos) << machine;
    }
    EXPECT_NE(machine.find("\"Backup\"="), std::string::npos) << "another file name is kept";
  }
}

}  // namespace
