// Washkit runs as a child in a fresh sandbox; the registry is seeded with regtool and compared
// with its export.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// The program under test, at a path that is set from outside as a macro.
const std::string kWashkit = KR_WASHKIT_PATH;
const std::string kExtensions =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Exchange\\Client\\Extensions";
// The line as the export prints it. The comparison of the whole extension key expects it last,
// after the values that were there before.
const std::string kReset =
    "\"Outlook Setup Extension\"=\"4.0;Outxxx.dll;7;000000000000000;0000000000;OutXXX\"\n";

// Every COM key Washkit removes, as "parent\key" below HKEY_CLASSES_ROOT.
const char* const kClassesKeys[] = {
    "CLSID\\{93514B45-7258-4068-9341-187D3DEBF8AF}",
    "KrServer.KrOptions",
    "KrServer.KrOptions.1",
    "KrServer.KrSimpleMessenger",
    "KrServer.KrSimpleMessenger.1",
    "CLSID\\{E769C6A4-DE2D-4f7b-8339-A0A42918AD83}",
    "KrServer.CKrApplication",
    "Interface\\{5EA75CC5-C7AB-496A-841E-CEE1D09A03CD}",
    "Interface\\{47538B9D-027C-4F78-A55F-D81C3B182A55}",
    "Interface\\{B6FA1CEB-1CD6-4536-973A-B43661A253AA}",
    "Interface\\{EEF7A336-B42C-48D9-B177-169ECC9A6B10}",
    "CLSID\\{30749162-A842-4802-A4C4-EBE16D8A115A}",
    "CLSID\\{4CD1BE35-CA24-4915-A96D-67B248D213C6}",
    "TypeLib\\{765B83D7-B1EA-4D49-A40E-265036831411}",
    "AppID\\KrAddressBook.DLL",
    "CLSID\\{B0F70B9B-CC7D-46A7-9D8A-EA391F8A3C28}",
    "AppID\\{91308CCF-4F12-407C-8170-B3CFF2C60F71}",
    "KrAddressBook.KrAddressBook",
    "Interface\\{BEFDDC98-522A-4E41-B6AC-80F2D8597DEE}",
    "TypeLib\\{57D3DB7F-8195-4265-BF7D-8BFF6F80DA5F}",
    "KrServer.CKrApplication.1",
    "KrServer.KrCMessage",
    "KrServer.KrCMessage.1",
    "CLSID\\{E08F1AC5-C833-4A42-BD54-25AED83F99F0}",
    "AppID\\{53F44567-BF0F-4C1D-BC4C-83B3AC30DB7D}",
    "AppID\\KrServer.EXE",
    "Interface\\{D91F3590-B17A-47C9-9662-B06E06EFE7A1}",
    "KrAddressBook.KrAddressBook.1",
};

// Registry text giving every COM key, in both branches, a default value and a sub-key with one.
std::string ClassesKeysText() {
  // Each key gets a value of its own and a key two levels down. The middle key Sub is never named
  // alone and exists only as part of the path, so a delete that does not go all the way down
  // leaves something to find.
  std::string text;
  for (const char* hive : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}) {
    for (const char* key : kClassesKeys) {
      const std::string path = std::string(hive) + "\\Software\\Classes\\" + key;
      text += "[" + path + "]\n@=\"x\"\n[" + path + "\\Sub\\Deeper]\n\"v\"=\"y\"\n";
    }
  }
  return text;
}

// The product's key with branches of different shapes: 2.0 with a value, a chain of keys below it
// with a value only at its end, and Old, which is empty.
std::string ProductTreeText(const char* hive) {
  const std::string base = std::string("[") + hive + "\\Software\\Korvanta\\OutlookAddin";
  return base + "\\2.0]\n\"InstallRoot\"=\"/opt/brevix\"\n" + base +
         "\\2.0\\Accounts\\A1\\Deep]\n\"n\"=dword:00000001\n" + base + "\\Old]\n";
}

class WashkitTest : public SandboxTest {};

// Runs without arguments over a full registry: the product's trees, the COM keys and the values
// naming a product library must go, while near neighbours of each stay.
TEST_F(WashkitTest, CleansKeysValuesAndClassesOfBothHives) {
  // Makes the data of "Long" 5 + 1970 + 17 + 17 = 2009 characters, with the file name starting at
  // offset 1976. A reader that cuts long data short would not see the name and would leave the
  // value.
  const std::string long_folder(1970, 'p');
  ImportRegistry(
      ProductTreeText("HKEY_LOCAL_MACHINE") + ProductTreeText("HKEY_CURRENT_USER") +
      ClassesKeysText() +
      "[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\Other]\n\"keep\"=\"1\"\n"
      "[HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}]\n"
      "@=\"other class\"\n"
      "[" +
      kExtensions +
      "]\n"
      "\"One\"=\"4.0;/opt/a/brevixoutlook.SO;1;11000110000101;1110010\"\n"
      "\"Two\"=\"4.0;/opt/b/BrevixOutlook.so;1;11000110000101;1110010\"\n"
      "\"Mine\"=\"4.0;/opt/a/myBrevixOutlook.so;1;11000110000101;1110010\"\n"
      "\"Older\"=\"4.0;C:\\\\Programs\\\\OutlookAddin.SO;1\"\n"
      "\"Other\"=\"4.0;/opt/c/other.so;1;11000110000101;1110010\"\n"
      "\"Long\"=\"4.0;/" +
      long_folder +
      "/BrevixOutlook.so;1;11000110000101\"\n"
      "\"Kept\"=\"4.0;/" +
      long_folder + "/Another.so;1;11000110000101\"\n");

  auto run = RunChild(kWashkit, {});
  EXPECT_EQ(run.exit_code, 0) << run.err;

  // Comparing the whole text also proves that nothing was added. One and Two differ from the
  // library's name in case or folder, Older has a path with backslashes, and Long is long: all
  // four go. Mine only ends in the library's name and must stay, as must Other and Kept.
  EXPECT_EQ(ExportRegistry(kExtensions),
            "REGEDIT4\n\n[" + kExtensions +
                "]\n"
                "\"Mine\"=\"4.0;/opt/a/myBrevixOutlook.so;1;11000110000101;1110010\"\n"
                "\"Other\"=\"4.0;/opt/c/other.so;1;11000110000101;1110010\"\n"
                "\"Kept\"=\"4.0;/" +
                long_folder + "/Another.so;1;11000110000101\"\n" + kReset + "\n");
  const std::string all = ExportRegistry();
  // The closing bracket finds the key itself and the backslash finds anything below it, so both
  // searches are needed.
  EXPECT_EQ(all.find("OutlookAddin]"), std::string::npos) << all;
  EXPECT_EQ(all.find("OutlookAddin\\"), std::string::npos) << all;
  EXPECT_NE(all.find("[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\Other]"), std::string::npos);
  EXPECT_NE(all.find("{00000000-0000-0000-0000-000000000001}"), std::string::npos);
  for (const char* key : kClassesKeys) {
    // The character after the name matters: a bare KrServer.KrOptions would also be found inside
    // KrServer.KrOptions.1 and blame the wrong key.
    EXPECT_EQ(all.find(std::string(key) + "]"), std::string::npos) << key;
    EXPECT_EQ(all.find(std::string(key) + "\\"), std::string::npos) << key;
  }
  // The shared parents belong to other programs too, so they must outlive the keys removed from
  // them.
  for (const char* parent : {"CLSID", "AppID", "Interface", "TypeLib"}) {
    EXPECT_NE(all.find(std::string("[HKEY_LOCAL_MACHINE\\Software\\Classes\\") + parent + "]"),
              std::string::npos)
        << parent << " stays";
  }
}

// With the switch, one value is deleted by its name. All four seeded values name the same library,
// so the three that stay show that the clean-up by library does not run in this mode.
TEST_F(WashkitTest, ProductSwitchNamesTheOneValueToDelete) {
  struct Case {
    std::vector<std::string> args;
    const char* deleted;
  };
  // The name is the rest of the command line after the switch, joined with spaces: "/prod:Sendora"
  // and "Outlook" give "Sendora Outlook", and even "/y" belongs to it. An argument before the
  // switch does not.
  const Case cases[] = {
      {{"/prod:Sendora Outlook"}, "Sendora Outlook"},
      {{"/prod:Sendora", "Outlook"}, "Sendora Outlook"},
      {{"/prod:X", "/y"}, "X /y"},
      {{"-q", "/prod:X"}, "X"},
  };
  // The shorter names are traps: "Sendora" or "X" would go instead if the name ended at the first
  // space.
  const std::string values[] = {"Sendora Outlook", "Sendora", "X /y", "X"};
  for (const Case& c : cases) {
    // The leading minus deletes the key before it is made again. Without it the reset value of the
    // round before would still be there and the last check of the loop would prove nothing.
    std::string seed = "[-" + kExtensions + "]\n[" + kExtensions + "]\n";
    for (const std::string& v : values)
      seed += "\"" + v + "\"=\"4.0;/opt/BrevixOutlook.so;1;11000110000101;1110010\"\n";
    ImportRegistry(seed);
    auto run = RunChild(kWashkit, c.args);
    EXPECT_EQ(run.exit_code, 0) << c.deleted << ": " << run.err;
    const std::string left = ExportRegistry(kExtensions);
    for (const std::string& v : values) {
      // Compares two truths: the value is missing exactly when it is the one named. The quotes and
      // the equals sign keep "Sendora" from being found inside "Sendora Outlook".
      EXPECT_EQ(left.find("\"" + v + "\"=") == std::string::npos, v == c.deleted)
          << "value " << v << " with " << c.args[0];
    }
    EXPECT_NE(left.find(kReset), std::string::npos);
  }
}

// One branch that refuses must show in the exit code without keeping the other from being cleaned.
TEST_F(WashkitTest, ReadOnlyMachineHiveFailsButTheUserCopiesGo) {
  ImportRegistry(ProductTreeText("HKEY_LOCAL_MACHINE") + ProductTreeText("HKEY_CURRENT_USER") +
                 ClassesKeysText());
  auto run = RunChild(kWashkit, {}, {"KR_READ_ONLY_MACHINE_HIVE=1"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // Only the product's key goes; its parent stays, now empty.
  EXPECT_EQ(ExportRegistry("HKEY_CURRENT_USER\\Software\\Korvanta"),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvanta]\n\n");
  const std::string user_classes = ExportRegistry("HKEY_CURRENT_USER\\Software\\Classes");
  for (const char* key : kClassesKeys)
    EXPECT_EQ(user_classes.find(std::string(key) + "]"), std::string::npos) << key;
  // Shows that the machine's copies really stayed, so the exit code of 1 has its cause here.
  EXPECT_NE(ExportRegistry("HKEY_LOCAL_MACHINE\\Software\\Korvanta\\OutlookAddin\\2.0"), "");
  EXPECT_NE(ExportRegistry("HKEY_LOCAL_MACHINE\\Software\\Classes\\KrServer.KrOptions\\Sub"), "");
}

// For each file name the folders are tried in turn, and the search ends with the first copy
// deleted. So extend.dat goes from the application data and stays in the local data, while
// outcmd.dat, missing from the first folder, goes from the local data and stays in the Windows
// folder.
TEST_F(WashkitTest, OnlyTheFirstCacheFileOfEachNameGoes) {
  const std::string appdata = sandbox_.Path("appdata/Microsoft/Outlook/");
  const std::string local = sandbox_.Path("localappdata/Microsoft/Outlook/");
  const std::string windows = sandbox_.Path("windows/");
  for (const auto& folder : {appdata, local, windows}) std::filesystem::create_directories(folder);
  for (const auto& file :
       {appdata + "extend.dat", local + "extend.dat", local + "outcmd.dat", windows + "outcmd.dat"})
    platform::testing::WriteFile(file, "cache");
  auto run = RunChild(kWashkit, {});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists(appdata + "extend.dat"));
  EXPECT_TRUE(std::filesystem::exists(local + "extend.dat"));
  EXPECT_FALSE(std::filesystem::exists(local + "outcmd.dat"));
  EXPECT_TRUE(std::filesystem::exists(windows + "outcmd.dat"));

  // A cache file that cannot be deleted is a failure; the next folder's copy then goes.
  chmod((local + "extend.dat").c_str(), 0444);
  // The second run finds no extend.dat in the first folder, a read-only one in the second and this
  // one in the third. A plain unlink asks for rights on the folder and not on the file, so the
  // step counts on a delete that refuses read-only files, as Windows does.
  platform::testing::WriteFile(windows + "extend.dat", "cache");
  run = RunChild(kWashkit, {});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(std::filesystem::exists(local + "extend.dat"));
  EXPECT_FALSE(std::filesystem::exists(windows + "extend.dat"));
}

}  // namespace
