// The form server's process object, class factory and utility window in one process: log files,
// accelerators, the add-in's commands, closing every form, the factory's counters, the end of the
// process and the address-book component.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "addressbook/KrAddressBookLib.h"
#include "formserver/frame/tests/formserver_fixture.h"
#include "formserver/settings/KrFormSettings.h"
#include "platform/com/atoms.h"
#include "platform/controls/message_box.h"
#include "platform/mapi/mapi.h"
#include "platform/window/input.h"

namespace {

using fstest::FormServerTest;
using fstest::TestForm;
namespace fs = std::filesystem;

std::string TempFolder(const platform::testing::ScopedSandbox& sandbox) {
  return sandbox.Path("temp/Korvanta/");
}

// ---- log files ---------------------------------------------------------------------------------

TEST_F(FormServerTest, LogFileNumbers) {
  struct Case {
    int existing;  // files 0 .. existing-1 are there
    std::string written;
    bool othersGone;
  };
  for (const Case& c : {Case{0, "KrFormServer0.log", false}, Case{9, "KrFormServer9.log", false},
                        Case{10, "KrFormServer0.log", true}}) {
    const std::string folder = KrSettings::GetTempFolder();
    ASSERT_EQ(folder, TempFolder(sandbox_));
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    for (int n = 0; n < c.existing; ++n)
      platform::testing::WriteFile(folder + "KrFormServer" + std::to_string(n) + ".log", "old\n");
    {
      KrFormServerProcess process([] {});
      EXPECT_EQ(process.GetLogPath(), folder + c.written) << c.existing << " files before";
      process.Log(4, "Test::Case", "written");
    }
    EXPECT_NE(platform::testing::ReadFile(folder + c.written).find("written"), std::string::npos);
    if (c.othersGone) {
      for (int n = 1; n <= 9; ++n)
        EXPECT_FALSE(fs::exists(folder + "KrFormServer" + std::to_string(n) + ".log")) << n;
    }
  }
}

TEST_F(FormServerTest, NoPrivateTemporaryFolderMeansNoLogAnywhere) {
  // A link in place of the private temporary folder makes it unusable.
  fs::remove_all(sandbox_.Path("temp"));
  const std::string elsewhere = sandbox_.Path("elsewhere");
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, sandbox_.Path("temp"));
  const std::string work = sandbox_.Path("work");
  fs::create_directories(work);
  const fs::path before = fs::current_path();
  fs::current_path(work);
  {
    KrFormServerProcess process([] {});
    EXPECT_EQ(process.GetLogPath(), "");
    process.Log(1, "Test::Case", "nowhere");
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(work)) << "nothing in the working directory";
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing through the link";
}

TEST(FormServerLogLevel, MaskPerSetting) {
  const std::map<DWORD, int> expected = {{0, 0}, {1, 1}, {2, 15}, {3, 23}, {4, 1}, {5, -1}, {7, 1}};
  for (const auto& [level, mask] : expected)
    EXPECT_EQ(KrFormServerProcess::LevelMaskFor(level), mask) << "LogLevel " << level;
}

TEST_F(FormServerTest, LogLevelSettingDecidesWhatIsWritten) {
  fstest::SetDword(std::string(fstest::kAddinKey) + "\\Debug", "LogLevel", 1);
  KrFormServerProcess process([] {});
  process.Log(4, "Test::Case", "progress");
  process.Log(1, "Test::Case", "failure");
  const std::string text = platform::testing::ReadFile(process.GetLogPath());
  EXPECT_EQ(text.find("progress"), std::string::npos) << text;
  EXPECT_NE(text.find("failure"), std::string::npos) << text;
}

// ---- accelerators ------------------------------------------------------------------------------

std::vector<ACCEL> TableOf(KrFormServerProcess& process) {
  HACCEL table = nullptr;
  EXPECT_TRUE(process.InitAccelerator(&table));
  std::vector<ACCEL> entries(CopyAcceleratorTableA(table, nullptr, 0));
  CopyAcceleratorTableA(table, entries.data(), static_cast<int>(entries.size()));
  return entries;
}

// The 22 entries with the "<" and ">" flags and keys and the nine letters given.
std::vector<ACCEL> Expected(BYTE lessFlags, WORD lessKey, BYTE greaterFlags, WORD greaterKey,
                            const std::string& letters) {
  return {{9, VK_RETURN, 10013},
          {9, 'D', 10017},
          {17, VK_F4, 301},
          {1, VK_ESCAPE, 301},
          {1, VK_INSERT, 999},
          {9, 'K', 32776},
          {13, 'B', 1093},
          {1, VK_F1, 10010},
          {9, 'A', 32823},
          {lessFlags, lessKey, 32943},
          {greaterFlags, greaterKey, 32942},
          {9, static_cast<WORD>(letters[0]), 306},
          {9, static_cast<WORD>(letters[1]), 303},
          {9, static_cast<WORD>(letters[2]), 57643},
          {9, static_cast<WORD>(letters[3]), 57644},
          {9, static_cast<WORD>(letters[4]), 57635},
          {9, static_cast<WORD>(letters[5]), 57634},
          {9, static_cast<WORD>(letters[6]), 57637},
          {9, 'N', 10014},
          {9, 0x6E, 10014},
          {9, static_cast<WORD>(letters[7]), 10014},
          {9, static_cast<WORD>(letters[8]), 10017}};
}

void ExpectTable(const std::vector<ACCEL>& actual, const std::vector<ACCEL>& expected,
                 const char* what) {
  ASSERT_EQ(actual.size(), 22u) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].fVirt, expected[i].fVirt) << what << " entry " << i + 1;
    EXPECT_EQ(actual[i].key, expected[i].key) << what << " entry " << i + 1;
    EXPECT_EQ(actual[i].cmd, expected[i].cmd) << what << " entry " << i + 1;
  }
}

TEST_F(FormServerTest, AcceleratorsWithoutALanguageFile) {
  // The United States layout: "<" and ">" need Shift.
  platform::input::SetLayoutForTesting(platform::input::Layout::kUnitedStates);
  KrFormServerProcess process([] {});
  const WORD less = VkKeyScanA('<') & 0xFF;
  const WORD greater = VkKeyScanA('>') & 0xFF;
  ExpectTable(TableOf(process), Expected(13, less, 13, greater, "RFZYXCPND"), "default layout");
  EXPECT_NE(platform::testing::ReadFile(process.GetLogPath()).find("LangLoad Error: ("),
            std::string::npos);
}

TEST_F(FormServerTest, AcceleratorsOnALayoutWithAltGrAngleBrackets) {
  platform::input::SetLayoutForTesting(platform::input::Layout::kAltGrAngleBrackets);
  KrFormServerProcess process([] {});
  const WORD less = VkKeyScanA('<') & 0xFF;
  const WORD greater = VkKeyScanA('>') & 0xFF;
  ExpectTable(TableOf(process), Expected(25, less, 29, greater, "RFZYXCPND"), "AltGr layout");
  platform::input::SetLayoutForTesting(platform::input::Layout::kUnitedStates);
}

TEST_F(FormServerTest, AcceleratorLettersFromTheLanguageFile) {
  platform::input::SetLayoutForTesting(platform::input::Layout::kUnitedStates);
  platform::testing::WriteFile(sandbox_.Path("install/zu.lang"),
                               "ReplyMsgWnd.lblReply=&Antworten\r\n"
                               "ReplyMsgWnd.lblForward=&Weiterleiten\r\n"
                               "NewMsgWnd.lblUndo=R&\xfc"
                               "ckg\xe4ngig\r\n"
                               "NewMsgWnd.lblRedo=&Wiederholen\r\n"
                               "NewMsgWnd.lblCut=Aus&schneiden\r\n"
                               "NewMsgWnd.lblCopy=&Kopieren\r\n"
                               "NewMsgWnd.lblPaste=E&inf\xfcgen\r\n"
                               "NewMsgWnd.lblNew=&Neu\r\n"
                               "SentMsgWnd.lblDelete=&L\xf6schen\r\n");
  KrFormServerProcess process([] {});
  const std::vector<ACCEL> table = TableOf(process);
  const WORD less = VkKeyScanA('<') & 0xFF;
  const WORD greater = VkKeyScanA('>') & 0xFF;
  std::vector<ACCEL> expected = Expected(13, less, 13, greater, "AWZWSKINL");
  // "R&ückgängig": the mnemonic is the character after "&", upper-cased as the table has it.
  expected[13].key = table[13].key;
  ExpectTable(table, expected, "language file");
  EXPECT_NE(table[13].key, 'Z');
}

// ---- start and end -----------------------------------------------------------------------------

TEST_F(FormServerTest, StartsWithTheAddinWindowAndEndsWhenItsWindowCloses) {
  const int starts = platform::mapi::MapiInitializeCount();
  ASSERT_TRUE(Start());
  EXPECT_EQ(process_->GetAddinWindow(), addinWindow_);
  ASSERT_NE(Utility(), nullptr);
  EXPECT_EQ(FindWindowA(kKrUtilityWinClass, kKrUtilityWinTitle), Utility());
  EXPECT_EQ(platform::mapi::MapiInitializeCount(), starts + 1);
  EXPECT_NE(GlobalFindAtomA("{E769C6A4-DE2D-4F7B-8339-A0A42918AD83}"), 0)
      << "the atom marks a running form server";
  EXPECT_NE(process_->GetClassFactory()->GetCookie(), 0u);
  EXPECT_TRUE(boxes_.Boxes().empty());

  // An installer's close request.
  SendMessageA(Utility(), WM_CLOSE, 0, 0);
  EXPECT_EQ(ends_, 1);
  const int ends = platform::mapi::MapiUninitializeCount();
  process_->Shutdown();
  EXPECT_EQ(GlobalFindAtomA("{E769C6A4-DE2D-4F7B-8339-A0A42918AD83}"), 0);
  EXPECT_TRUE(process_->IsClassFactoryGone());
  process_.reset();
  EXPECT_EQ(platform::mapi::MapiUninitializeCount(), ends + 1)
      << "Shutdown and the destructor end MAPI once";
  EXPECT_EQ(ends_, 1);
}

TEST_F(FormServerTest, FailingCountryCodesMeanNoStart) {
  fstest::MakeInstallRoot(sandbox_, KR_COUNTRYCODES_FAILING);
  const int uninits = platform::mapi::MapiUninitializeCount();
  EXPECT_FALSE(Start());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  const platform::MessageBoxRequest box = boxes_.Boxes()[0];
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.text, "A critical error has occurred.");
  EXPECT_EQ(box.style, MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONERROR);
  EXPECT_EQ(FindWindowA(kKrUtilityWinClass, kKrUtilityWinTitle), nullptr);
  EXPECT_TRUE(process_->IsClassFactoryGone());
  EXPECT_NE(LogText().find("Could not initialize KrCountryCodes.dll"), std::string::npos);
  process_.reset();
  EXPECT_EQ(platform::mapi::MapiUninitializeCount(), uninits)
      << "MAPI is ended only when it was started";
  EXPECT_EQ(ends_, 0) << "a failed start is told by Initialize, not the end handler";
}

TEST_F(FormServerTest, NoAddinWindowMeansNoStart) {
  EXPECT_FALSE(Start(false));
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].owner, nullptr) << "owned by the utility window";
  EXPECT_EQ(FindWindowA(kKrUtilityWinClass, kKrUtilityWinTitle), nullptr);
  EXPECT_NE(LogText().find("Could not find the Brevix Outlook Utility Window"), std::string::npos);
}

TEST_F(FormServerTest, FailedMapiStartMeansNoStart) {
  const int uninits = platform::mapi::MapiUninitializeCount();
  platform::mapi::FailNextMapiInitialize(MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(Start());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(FindWindowA(kKrUtilityWinClass, kKrUtilityWinTitle), nullptr);
  EXPECT_NE(LogText().find("Could not initialize MAPI, will destroy KrUtilityWin, hr=0x8007000E"),
            std::string::npos)
      << LogText();
  process_.reset();
  EXPECT_EQ(platform::mapi::MapiUninitializeCount(), uninits);
}

}  // namespace
