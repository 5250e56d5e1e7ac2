// Shared pieces of the installer's tests: the program, its log and the Outlook folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/special_folders.h"
#include "platform/testing/child_run.h"
#include "platform/testing/sandbox.h"

namespace installer_test {

// The build passes both program paths in as macros.
inline const std::string kInstaller = KR_INSTALLER_PATH;
inline const std::string kStandin = KR_STANDIN_PATH;
inline const std::string kExtensions =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions";
// An absolute path, because the installer refuses a bare file name as an invalid DLL parameter.
inline const std::string kLibrary = "/opt/brevix/BrevixOutlook.so";

// Runs the built installer as a child inside the sandbox of the base class. Tests then judge it
// from outside: by exit code, standard error, log, registry and files.
class InstallerTest : public platform::testing::SandboxTest {
 protected:
  // An Outlook folder with its "Addins" folder; the name may hold blanks.
  std::string Office(const std::string& name = "office") const {
    const std::string folder = sandbox_.Path(name);
    // Creates parent folders as needed and accepts existing ones, so the name may be a path such
    // as "Office Files/with blanks".
    std::filesystem::create_directories(folder + "/Addins");
    return folder;
  }
  std::string EcfFile(const std::string& office) const { return office + "/Addins/Brevix.ecf"; }
  // The installer's log of its last run.
  std::string LogText() const {
    // GetTempPathA needs at most MAX_PATH + 1 characters and returns the length without the
    // terminator. The call finishes before resize runs, so the string is cut to exactly the path,
    // whose closing separator lets the name below be appended directly.
    std::string temp(MAX_PATH + 1, '\0');
    temp.resize(GetTempPathA(MAX_PATH + 1, temp.data()));
    return platform::testing::ReadFile(temp + "Korvanta/KrExtensionInstaller0.log");
  }
  platform::testing::ChildResult Install(const std::string& office,
                                         std::vector<std::string> more = {},
                                         const std::vector<std::string>& environment = {}) const {
    std::vector<std::string> args = {"/ACT=install", "/DLL=" + kLibrary, "/DST=" + office,
                                     "/LOC=user"};
    // Extra switches go behind the fixed ones and do not replace them; a second "/DLL=" here would
    // be refused as given twice. A test that needs another location therefore builds its own
    // command line.
    args.insert(args.end(), more.begin(), more.end());
    return platform::testing::RunChild(kInstaller, args, environment);
  }
  platform::testing::ChildResult Remove(const std::string& office,
                                        const std::vector<std::string>& environment = {}) const {
    // Removal needs only the folder: neither library nor location is given, and the application
    // keeps its default name.
    return platform::testing::RunChild(kInstaller, {"/ACT=remove", "/DST=" + office}, environment);
  }
};

// What an installation writes: the extension value, the reset value and the configuration file.
inline const std::string kReset =
    "\"Outlook Setup Extension\"=\"4.0;Outxxx.dll;7;000000000000000;0000000000;OutXXX\"\n";
// Uses kLibrary and so has to stay below it, since these strings are initialized in the order in
// which they are defined.
inline const std::string kExtensionValue =
    "\"Sendora Outlook\"=\"4.0;" + kLibrary + ";1;11000110000101;1110010\"\n";

// The expected file for the default application name and kLibrary; only the description varies, as
// it can come from a language file. Tests compare it byte for byte, so the CRLF line ends and the
// two blanks after "Inbox" count.
inline std::string GoldenEcf(const std::string& description) {
  return "[General]\r\n"
         "Display Name=Sendora Outlook\r\n"
         "Description=" +
         description +
         "\r\n"
         "Path=\"" +
         kLibrary +
         "\"\r\n"
         "Entry Point=1\r\n"
         "Client Version=4.0\r\n"
         "Misc Flags=NoOptimizeInterfaceMap;MoreContexts;InstallCommandsEarly\r\n"
         "\r\n"
         "[Exchange Client Compatibility]\r\n"
         "Exchange Registry=1\r\n"
         "Exchange Context Map=11000110000101\r\n"
         "Exchange Interface Map=1110010\r\n"
         "\r\n"
         "[Application]\r\n"
         "Events=OnStartup;OnShutdown\r\n"
         "\r\n"
         "[Session]\r\n"
         "Events=OnLogon;OnLogoff;OnDelivery\r\n"
         "\r\n"
         "[Folder]\r\n"
         "Folder Class=IPF\r\n"
         "Folder Name=Inbox  \r\n"
         "Views=Viewer\r\n"
         "Events=AllCommands;InstallCommands;AddPropSheetPages;Install;OnFolderChange;"
         "OnSelectionChange\r\n"
         "\r\n"
         "[Item]\r\n"
         "Message Class=IPM\r\n"
         "Item States=Modal;NonModal;Read;Compose\r\n"
         "Menu Drops=File;Edit;View;Insert;Format;Tools;Compose;Help;Main;Toolbar;Contact;"
         "Calendar;Note;Task;Journal;FileFolder\r\n"
         "Events=AllCommands;InstallCommands;OnItemChange;OnCommand\r\n";
}

// The message boxes a child reported on its standard error (nobody answers them there).
inline int CountBoxes(const std::string& err) {
  // The quote that opens the caption is part of the search, so a line that merely mentions the
  // word is not counted.
  return platform::testing::CountLinesContaining(err, "MessageBox \"");
}

}  // namespace installer_test
