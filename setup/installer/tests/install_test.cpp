// Installing and removing the extension: the program in a sandbox, and the reset step on its own.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <string>

#include "platform/mapi/form_interfaces.h"
#include "platform/registry/registry.h"
#include "setup/installer/KrExtensionSetup.h"
#include "setup/installer/tests/installer_test_util.h"

namespace {

using installer_test::CountBoxes;
using installer_test::GoldenEcf;
using installer_test::InstallerTest;
using installer_test::kExtensions;
using installer_test::kExtensionValue;
using installer_test::kInstaller;
using installer_test::kLibrary;
using installer_test::kReset;
using platform::testing::ExportRegistry;
using platform::testing::ImportRegistry;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

// AE is the registered sign as a single byte. The blank after it also ends the escape, which would
// otherwise take in any hex digits that follow.
const std::string kInstallFailedBox =
    "MessageBox \"Error\": Could not copy some Microsoft\xAE Outlook\xAE files. Installation "
    "aborted.";

class InstallTest : public InstallerTest {};

TEST_F(InstallTest, InstallingTwiceLeavesOneValueAndTheSameFile) {
  // Made once, outside the loop, so that the second round meets the values and the file of the
  // first.
  const std::string office = Office();
  for (int round = 0; round < 2; ++round) {
    const auto run = Install(office);
    EXPECT_EQ(run.exit_code, 0) << run.err << LogText();
    EXPECT_EQ(CountBoxes(run.err), 0) << run.err;
  }
  // Compares the whole key instead of searching it, so a second extension value or a stray one
  // would fail.
  EXPECT_EQ(ExportRegistry(kExtensions),
            "REGEDIT4\n\n[" + kExtensions + "]\n" + kExtensionValue + kReset + "\n");
  EXPECT_EQ(ReadFile(EcfFile(office)), GoldenEcf("Send SMS Messages from Outlook"));
}

TEST_F(InstallTest, InstallDateGoesUnderTheRootOfTheLocation) {
  const std::string office = Office();
  const std::string user = "HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0";
  const std::string machine = "HKEY_LOCAL_MACHINE\\Software\\Korvanta\\OutlookAddin\\2.0";
  struct Case {
    const char* location;
    std::string written;
    std::string untouched;
  };
  // The two cases swap the same pair of keys: the one written in the first must stay untouched in
  // the second.
  for (const Case& c : {Case{"/LOC=machine", machine, user}, Case{"/LOC=user", user, machine}}) {
    // The minus sign deletes a key with all it holds. Without this, the date from the machine
    // round would still be there when the user round expects that key to be absent.
    ImportRegistry(
        "[-HKEY_CURRENT_USER\\Software\\Korvanta]\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\Korvanta]\n");
    const auto run = platform::testing::RunChild(
        kInstaller, {"/ACT=install", "/DLL=" + kLibrary, "/DST=" + office, c.location});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The date differs from run to run, so only the value's name and binary type are matched.
    EXPECT_NE(ExportRegistry(c.written).find("\"InstallDate\"=hex:"), std::string::npos)
        << c.location;
    EXPECT_EQ(ExportRegistry(c.untouched), "") << c.location;
  }
}

TEST_F(InstallTest, MissingAddinsFolderFailsAfterTheValues) {
  const std::string office = sandbox_.Path("no-addins");
  // Made by hand because Office() would also create the "Addins" folder.
  std::filesystem::create_directories(office);
  const auto run = Install(office);
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(CountBoxes(run.err), 1) << run.err;
  EXPECT_NE(run.err.find(kInstallFailedBox), std::string::npos) << run.err;
  EXPECT_NE(LogText().find("Exception when writing Ecf file."), std::string::npos);
  // The registry values are written before the configuration file and are not taken back when the
  // file fails.
  EXPECT_EQ(ExportRegistry(kExtensions),
            "REGEDIT4\n\n[" + kExtensions + "]\n" + kExtensionValue + kReset + "\n");
  EXPECT_FALSE(std::filesystem::exists(office + "/Addins")) << "the folder is not created";
}

// A write that fails part way (here: a file size limit below the new file's size) leaves the
// previous configuration file whole, and nothing beside it.
TEST_F(InstallTest, AFailedWriteLeavesThePreviousConfigurationFile) {
  const std::string office = Office();
  WriteFile(EcfFile(office), "previous\r\n");
  // No log in this process: its lines would meet the same limit.
  std::string temp(MAX_PATH + 1, '\0');
  temp.resize(GetTempPathA(MAX_PATH + 1, temp.data()));
  // A plain file under the name of the log's folder keeps the log from being opened. It has to be
  // there before the setup object is made, and the assertion on GetLog confirms that it worked.
  WriteFile(temp + "Korvanta", "not a folder");
  KrExtensionSetup setup;
  ASSERT_EQ(setup.GetLog(), nullptr);
  ASSERT_EQ(setup.ParseCommandLine(
                {kInstaller, "/ACT=install", "/DLL=" + kLibrary, "/DST=" + office, "/LOC=user"}),
            0);

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Only the soft limit is lowered, because a process without privileges can raise that again up
  // to the hard limit, but could not restore a lowered hard limit.
  rlimit limited = old;
  limited.rlim_cur = 256;
  // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write returns an error that InstallEcfFile can handle.
  const auto handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int result = setup.InstallEcfFile();
  // Both settings go back before any check, since test output written to a file would meet the
  // limit too. The limit goes first, so that it is never in force with the default signal action.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, handler);

  EXPECT_EQ(result, -1);
  EXPECT_EQ(ReadFile(EcfFile(office)), "previous\r\n");
  // The previous configuration file is the one entry expected; a temporary file left in the folder
  // would make it two.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(office + "/Addins"))
    ++entries;
  EXPECT_EQ(entries, 1) << "no unfinished file is left";
  // The same object succeeds once the limit is lifted, so a failed write leaves no state that
  // blocks another attempt.
  EXPECT_EQ(setup.InstallEcfFile(), 0);
  EXPECT_EQ(ReadFile(EcfFile(office)), GoldenEcf("Send SMS Messages from Outlook"));
}

TEST_F(InstallTest, ReadOnlyMachineHiveFailsInstallAndRemove) {
  const std::string office = Office();
  ASSERT_EQ(Install(office).exit_code, 0);
  const std::string before = ExportRegistry();
  // The variable is set for the child alone, so this process can still read and change its
  // registry as usual.
  const auto install = Install(office, {}, {"KR_READ_ONLY_MACHINE_HIVE=1"});
  EXPECT_EQ(install.exit_code, 255);
  EXPECT_EQ(CountBoxes(install.err), 1) << install.err;
  const auto remove = Remove(office, {"KR_READ_ONLY_MACHINE_HIVE=1"});
  EXPECT_EQ(remove.exit_code, 255);
  EXPECT_NE(remove.err.find("Could not remove some Microsoft\xAE Outlook\xAE files."),
            std::string::npos)
      << remove.err;
  // Neither the failed installation nor the failed removal may lose the value that the first,
  // successful installation wrote.
  EXPECT_NE(ExportRegistry(kExtensions).find(kExtensionValue), std::string::npos);
}

TEST_F(InstallTest, RemovingTwiceSucceedsAndTakesTheFormAway) {
  const std::string office = Office();
  ASSERT_EQ(Install(office).exit_code, 0);
  ASSERT_TRUE(platform::mapi::InstallLocalForm("IPM.Note.Brevix"));
  // The second round has nothing left to remove and must still succeed without a box.
  for (int round = 0; round < 2; ++round) {
    const auto run = Remove(office);
    EXPECT_EQ(run.exit_code, 0) << round << run.err << LogText();
    EXPECT_EQ(CountBoxes(run.err), 0) << run.err;
  }
  // The log is that of the last run, so this line comes from the second removal, which found no
  // configuration file.
  EXPECT_NE(LogText().find("File does not exist"), std::string::npos);
  EXPECT_FALSE(platform::mapi::LocalFormInstalled("IPM.Note.Brevix"));
  EXPECT_FALSE(std::filesystem::exists(EcfFile(office)));
  // Removal takes the extension value only; the key and the reset value are still there
  // afterwards.
  EXPECT_EQ(ExportRegistry(kExtensions), "REGEDIT4\n\n[" + kExtensions + "]\n" + kReset + "\n");
}

TEST_F(InstallTest, LockedConfigurationFileFailsTheRemoval) {
  const std::string office = Office();
  ASSERT_EQ(Install(office).exit_code, 0);
  // On a POSIX file system a file's own mode does not prevent its deletion, as that depends on the
  // folder. The program has to notice the missing write permission and report the file as locked.
  chmod(EcfFile(office).c_str(), 0444);
  const auto run = Remove(office);
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_NE(LogText().find("File is locked"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(EcfFile(office)));
}

TEST_F(InstallTest, CompanyLanguageFileWinsOverTheMainOne) {
  // The language files are read from the program's own folder, so the test runs a copy in a folder
  // where it can place them.
  const std::string program =
      platform::testing::CopyProgram(kInstaller, sandbox_.Path("program"), "KrExtensionInstaller");
  WriteFile(sandbox_.Path("program/extensioninstallercompany.lang"),
            "Message.InstallationFailed=Company failure\r\ntxtAddInDescription=Company text\r\n");
  // Two of the keys are also in the company file, which must win. "Message.Error" is only here, so
  // "Fehler" in the caption below shows that the two files are merged key by key.
  WriteFile(sandbox_.Path("program/extensioninstaller.lang"),
            "Message.InstallationFailed=Main failure\r\nMessage.Error=Fehler\r\n"
            "txtAddInDescription=Main text\r\n");
  const std::string office = Office();
  auto run = platform::testing::RunChild(
      program, {"/ACT=install", "/DLL=" + kLibrary, "/DST=" + office, "/LOC=user"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadFile(EcfFile(office)), GoldenEcf("Company text"));
  // The folder "none" is never created, so writing the configuration file fails and the failure
  // text is shown.
  run = platform::testing::RunChild(
      program, {"/ACT=install", "/DLL=" + kLibrary, "/DST=" + sandbox_.Path("none"), "/LOC=user"});
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_NE(run.err.find("MessageBox \"Fehler\": Company failure"), std::string::npos) << run.err;
  // An invalid command line still shows the built-in text: the files are not read then.
  run = platform::testing::RunChild(program, {"/ACT=install"});
  EXPECT_NE(run.err.find("MessageBox \"Error\": The installation program is corrupt."),
            std::string::npos)
      << run.err;
}

// When the reset value cannot be written, Outlook's extension cache files go instead; one that
// cannot be deleted fails the step.
TEST_F(InstallTest, UnwritableResetValueDeletesTheCacheFiles) {
  const std::string files[] = {sandbox_.Path("appdata/Microsoft/Outlook/extend.dat"),
                               sandbox_.Path("localappdata/Microsoft/Outlook/extend.dat"),
                               sandbox_.Path("windows/extend.dat")};
  for (const std::string& file : files) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    WriteFile(file, "cache");
  }
  // This acts on the test's own process, which is why the setup object is used directly here and
  // not through a child.
  platform::SetHiveReadOnly(platform::Hive::LocalMachine, true);
  {
    KrExtensionSetup setup;
    // Confirms that the reset value really cannot be written, so that ResetExtensions below has to
    // take the way through the cache files.
    EXPECT_NE(setup.WriteResetValue(), 0);
    EXPECT_EQ(setup.ResetExtensions(), 0);
    for (const std::string& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(setup.ResetExtensions(), 0) << "no cache files left is no failure";
    // Only one of the three files comes back, and it is read-only: a single file that cannot be
    // deleted is enough for -1, even with the others absent.
    WriteFile(files[1], "cache");
    chmod(files[1].c_str(), 0444);
    EXPECT_EQ(setup.ResetExtensions(), -1);
  }
  // The setting outlives the setup object, so it is undone for the tests that follow in this
  // process.
  platform::SetHiveReadOnly(platform::Hive::LocalMachine, false);
}

}  // namespace
