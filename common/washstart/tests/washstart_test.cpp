// Washstart runs as a child in a fresh sandbox seeded with regtool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/child_run.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ExportRegistry;
using platform::testing::ImportRegistry;
using platform::testing::RunChild;
using platform::testing::SandboxTest;

const std::string kWashstart = KR_WASHSTART_PATH;
const std::string kExtensions =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Exchange\\Client\\Extensions";
const std::string kNamingValues =
    "[" + kExtensions +
    "]\n"
    "\"Upper\"=\"4.0;/old/place/BREVIXOUTLOOK.dll;1;11000110000101;1110010\"\n"
    "\"Backup\"=\"4.0;/old/place/BrevixOutlook.dll.bak;1;11000110000101;1110010\"\n";

class WashstartTest : public SandboxTest {
 protected:
  std::string Root() const { return sandbox_.Path("install"); }
  // The product key in a hive, with the install root and a deeper key.
  std::string ProductKey(const char* hive, const std::string& root) const {
    const std::string key = std::string("[") + hive + "\\Software\\Korvanta\\Brevix Outlook\\2.0";
    return key + "]\n\"InstallRoot\"=\"" + root + "\"\n" + key + "\\Accounts\\A]\n\"n\"=\"1\"\n";
  }
  void PutLibrary() const {
    std::filesystem::create_directories(Root());
    platform::testing::WriteFile(Root() + "/BrevixOutlook.dll", "library");
  }
};

TEST_F(WashstartTest, NothingRecordedChangesNothingAndSaysSo) {
  // No product key at all, then a relative root, which counts as none: nothing is removed, so
  // the exit code does not claim a removal.
  const std::string product_keys[] = {
      "",
      "[HKEY_CURRENT_USER\\Software\\Korvanta\\Brevix Outlook\\2.0]\n"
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
      "[HKEY_CURRENT_USER\\Software\\Korvanta\\Brevix Outlook\\2.0]\n"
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
    EXPECT_EQ(ExportRegistry("HKEY_CURRENT_USER\\Software\\Korvanta\\Brevix Outlook"), "");
    const std::string machine = ExportRegistry("HKEY_LOCAL_MACHINE\\Software");
    EXPECT_EQ(machine.find("Brevix Outlook"), std::string::npos) << machine;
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
                 "[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\Brevix Outlook\\2.0]\n\"x\"=\"1\"\n");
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
      EXPECT_NE(machine.find("Brevix Outlook\\2.0\\Accounts\\A]"), std::string::npos) << machine;
      EXPECT_NE(machine.find("\"Upper\"="), std::string::npos) << machine;
    } else {
      EXPECT_EQ(machine.find("Brevix Outlook"), std::string::npos) << machine;
      EXPECT_EQ(machine.find("\"Upper\"="), std::string::npos) << machine;
    }
    EXPECT_NE(machine.find("\"Backup\"="), std::string::npos) << "another file name is kept";
  }
}

// A live installation of the current product beside the earlier edition: only the earlier
// edition's registration may go, whether or not it is stale, and the current product's keys and
// the extension value its installer wrote stay as they were.
TEST_F(WashstartTest, TheCurrentProductIsNeverTouched) {
  const std::string live =
      "[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0]\n"
      "\"InstallRoot\"=\"" +
      sandbox_.Path("live") +
      "\"\n"
      "\"Country\"=\"DE\"\n"
      "[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0\\Accounts\\4711]\n"
      "\"Login\"=\"someone\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\OutlookAddin\\2.0]\n"
      "\"InstallRoot\"=\"" +
      sandbox_.Path("live") +
      "\"\n"
      "[" +
      kExtensions +
      "]\n"
      "\"BrevixOutlook\"=\"4.0;/opt/brevix/BrevixOutlook.so;1;11000110000101;1110010\"\n";
  const std::string stale_value =
      "[" + kExtensions +
      "]\n"
      "\"Old\"=\"4.0;C:\\\\Program Files\\\\x\\\\brevixoutlook.dll;1;11000110000101;1110010\"\n";
  struct Case {
    const char* name;
    std::string earlier;  // the earlier edition's registration
    bool library;         // its library is in its folder
    int exit_code;
  };
  const Case cases[] = {
      {"no earlier edition", "", false, 0},
      {"earlier edition present", ProductKey("HKEY_CURRENT_USER", Root()) + stale_value, true, 0},
      {"earlier edition stale", ProductKey("HKEY_CURRENT_USER", Root()) + stale_value, false, 1},
  };
  const std::string wipe = "[-HKEY_LOCAL_MACHINE\\Software]\n[-HKEY_CURRENT_USER\\Software]\n";
  ImportRegistry(wipe + live);
  const std::string live_only = ExportRegistry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Root());
    if (c.library) PutLibrary();
    ImportRegistry(wipe + live + c.earlier);
    const std::string before = ExportRegistry();
    auto run = RunChild(kWashstart, {});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(ExportRegistry(), before);
      continue;
    }
    // What stays is exactly the live installation.
    EXPECT_EQ(ExportRegistry(), live_only);
  }
}

}  // namespace
