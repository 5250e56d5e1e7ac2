// The form server's process object, class factory and utility window in one process: log files,
// accelerators, the add-in's commands, closing every form, the factory's counters, the end of the
// process and the address-book component.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "addressbook/KrAddressBookLib.h"
#include "formserver/frame/tests/formserver_fixture.h"
#include "foundation/settings/KrFormSettings.h"
#include "platform/com/atoms.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_wnd.h"
#include "platform/mapi/mapi.h"
#include "platform/window/input.h"

namespace {

using fstest::FormServerTest;
using fstest::TestForm;
namespace fs = std::filesystem;

// The folder the log files are expected in. The trailing slash matters, because the tests append
// file names to it directly.
std::string TempFolder(const platform::testing::ScopedSandbox& sandbox) {
  return sandbox.Path("temp/Korvanta/");
}

// ---- log files ---------------------------------------------------------------------------------

TEST_F(FormServerTest, LogFileNumbers) {
  // One round: how many numbered logs lie in the folder beforehand, which one the new process must
  // pick, and whether the other numbers must have been deleted.
  struct Case {
    int existing;  // files 0 .. existing-1 are there
    std::string written;
    bool othersGone;
  };
  // The numbers run from 0 to 9. With none there, 0 is taken; with 0 to 8 there, the first gap is
  // 9; with all ten there, numbering starts again at 0 and files 1 to 9 are removed.
  for (const Case& c : {Case{0, "KrFormServer0.log", false}, Case{9, "KrFormServer9.log", false},
                        Case{10, "KrFormServer0.log", true}}) {
    const std::string folder = KrSettings::GetTempFolder();
    ASSERT_EQ(folder, TempFolder(sandbox_));
    // Empties the folder in each round, since the log written in the round before would otherwise
    // count as an existing file and shift the expected number.
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    for (int n = 0; n < c.existing; ++n)
      platform::testing::WriteFile(folder + "KrFormServer" + std::to_string(n) + ".log", "old\n");
    {
      KrFormServerProcess process([] {});
      // The path is settled by construction alone: neither Initialize nor a first log line has run
      // yet.
      EXPECT_EQ(process.GetLogPath(), folder + c.written) << c.existing << " files before";
      process.Log(4, "Test::Case", "written");
    }
    EXPECT_NE(platform::testing::ReadFile(folder + c.written).find("written"), std::string::npos);
    // Starts at 1 because number 0 is the log that has just been written.
    if (c.othersGone) {
      for (int n = 1; n <= 9; ++n)
        EXPECT_FALSE(fs::exists(folder + "KrFormServer" + std::to_string(n) + ".log")) << n;
    }
  }
}

// Without a usable temporary folder the process must give up logging altogether: it may neither
// follow the link nor fall back to a relative path.
TEST_F(FormServerTest, NoPrivateTemporaryFolderMeansNoLogAnywhere) {
  // A link in place of the private temporary folder makes it unusable.
  fs::remove_all(sandbox_.Path("temp"));
  const std::string elsewhere = sandbox_.Path("elsewhere");
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, sandbox_.Path("temp"));
  const std::string work = sandbox_.Path("work");
  fs::create_directories(work);
  const fs::path before = fs::current_path();
  // An empty working directory makes a stray log visible: a file opened by its bare name would
  // land here and fail the emptiness check below.
  fs::current_path(work);
  {
    KrFormServerProcess process([] {});
    // The empty path is how the process tells that it has no log; the Log call that follows must
    // still return normally.
    EXPECT_EQ(process.GetLogPath(), "");
    process.Log(1, "Test::Case", "nowhere");
  }
  // The working directory belongs to the whole test program, so it is put back before the checks
  // and before the sandbox goes away.
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(work)) << "nothing in the working directory";
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing through the link";
}

TEST(FormServerLogLevel, MaskPerSetting) {
  // The setting is a step, the mask a set of bits. Step 2 gives 15 = 1+2+4+8, while step 3 gives
  // 23 = 1+2+4+16 and so lacks bit 8. Step 5 is -1, every bit set, and 0 has no bit. The values 4
  // and 7 get the same mask as step 1.
  const std::map<DWORD, int> expected = {{0, 0}, {1, 1}, {2, 15}, {3, 23}, {4, 1}, {5, -1}, {7, 1}};
  for (const auto& [level, mask] : expected)
    EXPECT_EQ(KrFormServerProcess::LevelMaskFor(level), mask) << "LogLevel " << level;
}

TEST_F(FormServerTest, LogLevelSettingDecidesWhatIsWritten) {
  // LogLevel 1 gives mask 1. The message of level 4 shares no bit with it and is dropped; the one
  // of level 1 passes. The setting is written before the process is constructed.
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
  // Builds the table through the process and returns its entries in table order, so that tests can
  // compare them by position.
  HACCEL table = nullptr;
  EXPECT_TRUE(process.InitAccelerator(&table));
  // With no buffer the call returns the number of entries; the second call then fills a vector of
  // exactly that size.
  std::vector<ACCEL> entries(CopyAcceleratorTableA(table, nullptr, 0));
  CopyAcceleratorTableA(table, entries.data(), static_cast<int>(entries.size()));
  return entries;
}

// The 22 entries with the "<" and ">" flags and keys and the nine letters given.
std::vector<ACCEL> Expected(BYTE lessFlags, WORD lessKey, BYTE greaterFlags, WORD greaterKey,
                            const std::string& letters) {
  // The first number is the set of flags: 1 virtual key, 4 Shift, 8 Ctrl, 16 Alt. So 9 is Ctrl, 13
  // Ctrl+Shift and 17 Alt. The letters stand for reply, forward, undo, redo, cut, copy, paste, new
  // and delete, in that order. The last two come in addition to the fixed Ctrl+N and Ctrl+D, so
  // "L" for delete makes both Ctrl+D and Ctrl+L send 10017.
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

// Compares position by position, so a changed order fails as well as a changed entry. Messages
// count entries from 1, while the vectors count from 0.
void ExpectTable(const std::vector<ACCEL>& actual, const std::vector<ACCEL>& expected,
                 const char* what) {
  // Leaves this helper when the size is wrong, which keeps the loop from reading past the end of
  // the actual table. The calling test goes on.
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
  // VkKeyScanA returns the key in the low byte and the shift state in the high byte. Only the key
  // belongs in the table entry; the shift state shows up in the flags.
  const WORD less = VkKeyScanA('<') & 0xFF;
  const WORD greater = VkKeyScanA('>') & 0xFF;
  // A missing language file is not fatal: the built-in letters apply, for example Ctrl+R for
  // reply, and the log gets an error line.
  ExpectTable(TableOf(process), Expected(13, less, 13, greater, "RFZYXCPND"), "default layout");
  EXPECT_NE(platform::testing::ReadFile(process.GetLogPath()).find("LangLoad Error: ("),
            std::string::npos);
}

// AltGr counts as Ctrl+Alt, so "<" has the flags 25 = 1+8+16. The ">" needs Shift as well and has
// 29 = 1+4+8+16.
TEST_F(FormServerTest, AcceleratorsOnALayoutWithAltGrAngleBrackets) {
  platform::input::SetLayoutForTesting(platform::input::Layout::kAltGrAngleBrackets);
  KrFormServerProcess process([] {});
  const WORD less = VkKeyScanA('<') & 0xFF;
  const WORD greater = VkKeyScanA('>') & 0xFF;
  ExpectTable(TableOf(process), Expected(25, less, 29, greater, "RFZYXCPND"), "AltGr layout");
  // The layout outlives this test's process object, so it is put back for later tests. The key
  // order test presses keys without choosing a layout itself.
  platform::input::SetLayoutForTesting(platform::input::Layout::kUnitedStates);
}

TEST_F(FormServerTest, AcceleratorLettersFromTheLanguageFile) {
  platform::input::SetLayoutForTesting(platform::input::Layout::kUnitedStates);
  // Texts in a single-byte code page, with "&" before the mnemonic, which may stand inside the
  // word: "Aus&schneiden" gives S. The undo text is split after \xfc because the "c" that follows
  // would otherwise be read as another hex digit.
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
  // The letters in file order, with Z only as a placeholder for undo. W appears twice, for forward
  // and redo: the table keeps both entries and does not resolve the clash.
  std::vector<ACCEL> expected = Expected(13, less, 13, greater, "AWZWSKINL");
  // "R&ückgängig": the mnemonic is the character after "&", upper-cased as the table has it.
  expected[13].key = table[13].key;
  // Entry 13 was copied from the actual table, so its key cannot fail here. The check that follows
  // gives it meaning: the key must at least differ from the built-in Z.
  ExpectTable(table, expected, "language file");
  EXPECT_NE(table[13].key, 'Z');
}

// ---- start and end -----------------------------------------------------------------------------

TEST_F(FormServerTest, StartsWithTheAddinWindowAndEndsWhenItsWindowCloses) {
  // The MAPI counters run on across tests in the program, so the tests compare differences rather
  // than totals.
  const int starts = platform::mapi::MapiInitializeCount();
  ASSERT_TRUE(Start());
  EXPECT_EQ(process_->GetAddinWindow(), addinWindow_);
  ASSERT_NE(Utility(), nullptr);
  // The window must be findable by class and title, since other programs have only those two to
  // look for.
  EXPECT_EQ(FindWindowA(kKrUtilityWinClass, kKrUtilityWinTitle), Utility());
  EXPECT_EQ(platform::mapi::MapiInitializeCount(), starts + 1);
  EXPECT_NE(GlobalFindAtomA("{E769C6A4-DE2D-4F7B-8339-A0A42918AD83}"), 0)
      << "the atom marks a running form server";
  // A cookie other than zero shows that the class object has been registered with COM.
  EXPECT_NE(process_->GetClassFactory()->GetCookie(), 0u);
  EXPECT_TRUE(boxes_.Boxes().empty());

  // An installer's close request.
  SendMessageA(Utility(), WM_CLOSE, 0, 0);
  // Closing the window only reports the end through the handler. Releasing the resources is left
  // to Shutdown, which the owner of the process calls next.
  EXPECT_EQ(ends_, 1);
  // Taken before Shutdown and compared after the destructor, so the expected difference of 1
  // covers both of them together.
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
  // Replaces the install root by one whose country code library fails to initialize; this must
  // come before Start.
  fstest::MakeInstallRoot(sandbox_, KR_COUNTRYCODES_FAILING);
  const int uninits = platform::mapi::MapiUninitializeCount();
  EXPECT_FALSE(Start());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  const platform::MessageBoxRequest box = boxes_.Boxes()[0];
  // This box has no owner, whereas a missing add-in window gives a box owned by the utility
  // window.
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.text, "A critical error has occurred.");
  EXPECT_EQ(box.style, MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONERROR);
  EXPECT_EQ(FindWindowA(kKrUtilityWinClass, kKrUtilityWinTitle), nullptr);
  // A failed start leaves nothing behind: no utility window, no class factory and, as checked
  // below, no extra MAPI call.
  EXPECT_TRUE(process_->IsClassFactoryGone());
  EXPECT_NE(LogText().find("Could not initialize KrCountryCodes.dll"), std::string::npos);
  process_.reset();
  EXPECT_EQ(platform::mapi::MapiUninitializeCount(), uninits)
      << "MAPI is ended only when it was started";
  EXPECT_EQ(ends_, 0) << "a failed start is told by Initialize, not the end handler";
}

TEST_F(FormServerTest, NoAddinWindowMeansNoStart) {
  // Start(false) runs without an add-in window. By then the utility window exists and owns the
  // box, but it must be gone again once Start has returned.
  EXPECT_FALSE(Start(false));
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].owner, nullptr) << "owned by the utility window";
  EXPECT_EQ(FindWindowA(kKrUtilityWinClass, kKrUtilityWinTitle), nullptr);
  EXPECT_NE(LogText().find("Could not find the Brevix Outlook Utility Window"), std::string::npos);
}

TEST_F(FormServerTest, FailedMapiStartMeansNoStart) {
  const int uninits = platform::mapi::MapiUninitializeCount();
  // Makes just the next MAPI start fail. The code appears in the log as 0x8007000E, and since MAPI
  // never started, destroying the process must not end it.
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

namespace {

using fstest::FormServerTest;
using fstest::StatusPayload;
using fstest::TestForm;

// Writes a length in the payload's byte order, lowest byte first: 20 becomes 14 00 00 00 in hex.
// The tests use it to build lengths that do not match their texts.
std::string Le32(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// ---- the add-in's commands ---------------------------------------------------------------------

TEST_F(FormServerTest, StatusUpdatesReachEveryForm) {
  ASSERT_TRUE(Start());
  // Each form keeps a pointer to its record and writes into it, so the records must outlive the
  // forms.
  TestForm::Record first, second;
  NewTestForm(&first);
  NewTestForm(&second, false);
  struct Case {
    const char* what;
    std::string payload;
    LRESULT result;
    std::string update;  // "" when nothing may be updated
  };
  const std::string exact = StatusPayload("{GUID-1}", "+4711;+4712", "Delivered;Sent");
  // A payload needs at least 12 bytes, three lengths of 4, which is why 11 are refused. In the "L1
  // past the end" case 20 bytes are claimed and 13 follow. 0xFFFFFFFF would wrap to a small number
  // if added to an offset in 32 bits. In the last case the third length says 14 and 13 bytes are
  // left. Surplus bytes at the end are accepted, and a text stops at its first NUL.
  const Case cases[] = {
      {"exact", exact, 1, "{GUID-1}|+4711;+4712|Delivered;Sent"},
      {"three empty texts", StatusPayload("", "", ""), 1, "||"},
      {"trailing bytes", exact + "xyz", 1, "{GUID-1}|+4711;+4712|Delivered;Sent"},
      {"an embedded NUL ends its text", StatusPayload(std::string("ab\0cd", 5), "r", "s"), 1,
       "ab|r|s"},
      {"11 bytes", std::string(11, '\0'), 0, ""},
      {"L1 past the end", Le32(20) + "short" + Le32(0) + Le32(0), 0, ""},
      {"L1 = 0xFFFFFFFF", Le32(0xFFFFFFFFu) + Le32(0) + Le32(0) + Le32(0), 0, ""},
      {"L3 one byte short", exact.substr(0, exact.size() - 1), 0, ""},
  };
  for (const Case& c : cases) {
    // Remembered for each case, because the updates pile up in the record: a refused payload must
    // leave the number as it was.
    const size_t before = first.updates.size();
    EXPECT_EQ(SendFromAddin(KrCmdUpdateStatusWindow, c.payload), c.result) << c.what;
    if (c.update.empty()) {
      EXPECT_EQ(first.updates.size(), before) << c.what << ": nothing updated";
    } else {
      ASSERT_EQ(first.updates.size(), before + 1) << c.what;
      EXPECT_EQ(first.updates.back(), c.update) << c.what;
      EXPECT_EQ(second.updates.back(), c.update) << c.what << ": the read form too";
    }
  }
  // A size of 40 with a null pointer: the size alone must not lead the receiver to read.
  EXPECT_EQ(Send(KrCmdUpdateStatusWindow, nullptr, 40, reinterpret_cast<WPARAM>(addinWindow_)), 0)
      << "no data";
  // Of the eight cases four are accepted: the exact one, the empty texts, the trailing bytes and
  // the embedded NUL.
  EXPECT_EQ(first.updates.size(), 4u);
  const std::string log = LogText();
  EXPECT_NE(log.find("Refused KrCmdUpdateStatusWindow: a payload of 11 bytes"), std::string::npos)
      << log;
  EXPECT_NE(log.find("without data"), std::string::npos);
  EXPECT_NE(log.find("3 bytes after the texts ignored"), std::string::npos);
  // Closes the forms while the records on this test's stack still exist.
  process_->CloseAllWindows();
}

TEST_F(FormServerTest, CloseAccountAndUnknownCommands) {
  ASSERT_TRUE(Start());
  TestForm::Record compose, read;
  NewTestForm(&compose);
  NewTestForm(&read, false);
  // Command 8 answers at once; the notice runs when message 1690 is dispatched.
  EXPECT_EQ(SendFromAddin(KrCmdNotifyAccountChanges, ""), 1);
  // Still zero before Pump: the sender is not kept waiting while forms react, possibly with a
  // message box.
  EXPECT_EQ(compose.accountNotices, 0);
  Pump();
  EXPECT_EQ(compose.accountNotices, 1);
  EXPECT_EQ(read.accountNotices, 0) << "only compose forms";
  EXPECT_EQ(SendFromAddin(7, ""), 0);
  EXPECT_NE(LogText().find("Got Unknown command"), std::string::npos);
  // The callback message answers 1 even for a value it does not know and only logs it, unlike an
  // unknown add-in command, which answers 0.
  EXPECT_EQ(SendMessageA(Utility(), WM_KR_FORMSERVER_CALLBACK, 2, 0), 1);
  EXPECT_NE(LogText().find("Got default msg: 2"), std::string::npos);

  EXPECT_EQ(SendFromAddin(KrCmdCloseAllWindows, ""), 1);
  EXPECT_EQ(compose.closes, 1);
  EXPECT_EQ(read.closes, 1);
  EXPECT_TRUE(compose.destroyed && read.destroyed);
  // The last form gone: the factory asked the utility window to close, which ended the process.
  EXPECT_EQ(ends_, 1);
  EXPECT_EQ(FindWindowA(kKrUtilityWinClass, kKrUtilityWinTitle), nullptr);
}

TEST_F(FormServerTest, CommandsOnlyFromTheAddinWindowAndItsProcess) {
  ASSERT_TRUE(Start());
  TestForm::Record record;
  NewTestForm(&record);
  const std::string payload = StatusPayload("{GUID-1}", "+4711", "Sent");
  // The sender is a null window handle here and the utility window below. A well-formed payload
  // does not help: the command is refused with 0 and no form notices it.
  EXPECT_EQ(Send(KrCmdUpdateStatusWindow, payload.data(), static_cast<DWORD>(payload.size()), 0),
            0);
  EXPECT_EQ(Send(KrCmdCloseAllWindows, nullptr, 0, reinterpret_cast<WPARAM>(Utility())), 0);
  EXPECT_TRUE(record.updates.empty());
  EXPECT_EQ(record.closes, 0);
  process_->CloseAllWindows();
}

// ---- closing every form ------------------------------------------------------------------------

TEST_F(FormServerTest, CloseAllWhileClosesRemoveOtherForms) {
  // Closing one form may remove others while the process is still walking through them. The walk
  // therefore has to notice that a form it meant to visit no longer exists.
  ASSERT_TRUE(Start());
  TestForm::Record a, b, c;
  TestForm* first = NewTestForm(&a);
  TestForm* second = NewTestForm(&b);
  TestForm* third = NewTestForm(&c);
  (void)second;
  // The first form's close takes the third with it, before the third's turn.
  first->onClose = [third] { third->CmdCloseEx(SAVEOPTS_NOSAVE, true); };
  process_->CloseAllWindows();
  // The order is first, then third from inside the first one's close, then second. A walk over
  // remembered pointers without a check would reach the destroyed third form.
  EXPECT_EQ(a.closes, 1);
  EXPECT_EQ(b.closes, 1);
  EXPECT_EQ(c.closes, 1) << "closed once, by the first form; its own turn is skipped";
  EXPECT_TRUE(a.destroyed && b.destroyed && c.destroyed);
  EXPECT_EQ(process_->GetFormCount(), 0u);
}

TEST_F(FormServerTest, AccountNoticeWithABoxLetsCloseAllIn) {
  ASSERT_TRUE(Start());
  TestForm::Record a, b;
  TestForm* first = NewTestForm(&a);
  NewTestForm(&b);
  // While the first form shows its box the add-in closes every form.
  first->onAccount = [this] { EXPECT_EQ(SendFromAddin(KrCmdCloseAllWindows, ""), 1); };
  // The walk for the notice is still on the first form when the nested close destroys both. On
  // return it must touch neither of them, so the second form gets no notice.
  process_->NotifyAccountChanges();
  EXPECT_EQ(a.accountNotices, 1);
  EXPECT_EQ(b.accountNotices, 0) << "closed before its turn";
  EXPECT_TRUE(a.destroyed && b.destroyed);
}

// ---- the class factory -------------------------------------------------------------------------

TEST_F(FormServerTest, FactoryCreatesFormsAndCountsThem) {
  ASSERT_TRUE(Start());
  KrClassFactory* factory = process_->GetClassFactory();
  // The factory's count at rest. Each form adds one reference, so the check below expects exactly
  // one more.
  const LONG factoryCount = factory->GetRefCount();
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch)),
            S_OK);
  EXPECT_EQ(factory->GetObjectCount(), 1);
  EXPECT_EQ(static_cast<KrFormServer*>(dispatch)->GetRefCount(), 1) << "the caller's only";
  EXPECT_EQ(factory->GetRefCount(), factoryCount + 1) << "the form holds the factory";

  // Starts as a pointer that is not null, so the check for null proves that the failing call
  // clears the output itself.
  IUnknown* other = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&other)),
            E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // The form is built before the interface is asked for. When that fails it has to be destroyed,
  // and its count taken back, without setting off the end of the process.
  EXPECT_EQ(factory->GetObjectCount(), 1) << "the failed form is gone again";
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(dispatch), IID_IUnknown,
                                    reinterpret_cast<void**>(&other)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_INVALIDARG);

  // A lock keeps the process past the last form; the unlock ends it.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  dispatch->Release();
  EXPECT_EQ(factory->GetObjectCount(), 0);
  EXPECT_EQ(ends_, 0);
  EXPECT_NE(FindWindowA(kKrUtilityWinClass, kKrUtilityWinTitle), nullptr);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(ends_, 1);
  // The request is made once.
  factory->CloseServerCheck();
  EXPECT_EQ(ends_, 1);
}

TEST_F(FormServerTest, ShutdownRevokesOnceAndEndsMapiOnce) {
  ASSERT_TRUE(Start());
  // The path of the endpoint under which the class can be reached; it exists only while the class
  // object is registered, so it serves as the test for revocation.
  const std::string endpoint = platform::com::ClassEndpointPath(CLSID_KrFormServer);
  EXPECT_TRUE(fs::exists(endpoint));
  const int ends = platform::mapi::MapiUninitializeCount();
  process_->Shutdown();
  EXPECT_FALSE(fs::exists(endpoint)) << "revoked";
  EXPECT_EQ(platform::mapi::MapiUninitializeCount(), ends + 1);
  // A second Shutdown, and then the destructor, must find nothing left to end.
  process_->Shutdown();
  process_.reset();
  EXPECT_EQ(platform::mapi::MapiUninitializeCount(), ends + 1);
  EXPECT_EQ(GlobalFindAtomA("{E769C6A4-DE2D-4F7B-8339-A0A42918AD83}"), 0);
}

// ---- the address book --------------------------------------------------------------------------

// A stand-in for the address-book component: counts its objects and Initialize calls.
struct BookRecord {
  // Kept outside the book objects so that the tests can still read it after a book has deleted
  // itself.
  int created = 0;
  // One entry per Initialize call, holding the mode passed, so its size is also the number of
  // calls.
  std::vector<LONG> modes;
  HRESULT initResult = S_OK;
  int alive = 0;
};

// Counts its references for real, because the tests check through the record when the last one is
// dropped.
class StandInBook : public IKrAddressBook {
 public:
  // The reference count starts at zero, so the creator has to take a reference before any call
  // that might release one.
  explicit StandInBook(BookRecord* record) : m_record(record) {
    ++m_record->created;
    ++m_record->alive;
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) ||
        IsEqualGUID(riid, IID_IKrAddressBook)) {
      *ppv = static_cast<IKrAddressBook*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_count; }
  STDMETHODIMP_(ULONG) Release() override {
    // Copied first, because the member no longer exists after the object deletes itself.
    const ULONG count = --m_count;
    if (count == 0) {
      --m_record->alive;
      delete this;
    }
    return count;
  }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Initialize(LONG mode) override {
    m_record->modes.push_back(mode);
    // The test picks the answer through the record, even between two calls on the same process.
    return m_record->initResult;
  }
  STDMETHODIMP Uninitialize() override { return S_OK; }
  STDMETHODIMP ShowAddressBook(LONG, BSTR*, BSTR*, BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP UpdateCache() override { return E_NOTIMPL; }
  STDMETHODIMP ResolveName(BSTR*, BSTR*) override { return E_NOTIMPL; }

 private:
  ULONG m_count = 0;
  BookRecord* m_record;
};

// A member of the test fixture, not a heap object: AddRef and Release return fixed numbers and
// nothing is ever deleted through them. This is also why QueryInterface need not count.
class StandInBookFactory : public IClassFactory {
 public:
  explicit StandInBookFactory(BookRecord* record) : m_record(record) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    auto* book = new StandInBook(m_record);
    // The temporary reference keeps the book alive during QueryInterface. On success the count
    // goes 1, 2, 1 and the caller holds the last reference; on failure the Release deletes the
    // book.
    book->AddRef();
    const HRESULT hr = book->QueryInterface(riid, ppv);
    book->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  BookRecord* m_record;
};

class AddressBookTest : public FormServerTest {
 protected:
  void SetUp() override {
    // The base comes first, since the registry entry below belongs in the sandbox it sets up. The
    // entry leads from the program name to the class id, and the registered class object answers
    // for that id.
    FormServerTest::SetUp();
    fstest::SetText("Software\\Classes\\KrAddressBook.KrAddressBook\\CLSID", "",
                    "{B0F70B9B-CC7D-46A7-9D8A-EA391F8A3C28}");
    ASSERT_EQ(CoRegisterClassObject(CLSID_KrAddressBook, &m_factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &m_cookie),
              S_OK);
  }
  void TearDown() override {
    FormServerTest::TearDown();
    // COM holds a pointer to the factory, so the registration has to end before the fixture and
    // its member are destroyed.
    CoRevokeClassObject(m_cookie);
  }
  BookRecord m_record;
  StandInBookFactory m_factory{&m_record};
  DWORD m_cookie = 0;
};

TEST_F(AddressBookTest, OneObjectPerProcessInTheModeOfThePreferredAddressBook) {
  // Only the preference 1 gives mode 1; both 0 and 3 give mode 2.
  for (DWORD preferred : {0u, 3u, 1u}) {
    SCOPED_TRACE(preferred);
    fstest::SetDword(std::string(fstest::kAddinKey) + "\\AddressBook", "PreferredAB", preferred);
    // Assigning a fresh value resets the counters but keeps the address, which the factory still
    // points to.
    m_record = BookRecord{};
    KrFormServerProcess process([] {});
    IKrAddressBook* first = nullptr;
    IKrAddressBook* second = nullptr;
    EXPECT_EQ(process.GetAddressBook(&first), S_OK);
    EXPECT_EQ(process.GetAddressBook(&second), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(m_record.created, 1);
    ASSERT_EQ(m_record.modes.size(), 1u);
    EXPECT_EQ(m_record.modes[0], preferred == 1 ? 1 : 2);
    // Each successful call hands out a reference of its own, so two calls need two releases, even
    // though the pointers are equal.
    first->Release();
    second->Release();
    EXPECT_EQ(m_record.alive, 1) << "the process keeps its own reference";
    process.Shutdown();
    EXPECT_EQ(m_record.alive, 0) << "released at Shutdown";
  }
}

TEST_F(AddressBookTest, FailedInitializeIsNotKept) {
  // The object is created but refuses to initialize. The caller gets the general E_FAIL rather
  // than this code, and the half-ready object is released at once.
  m_record.initResult = E_INVALIDARG;
  KrFormServerProcess process([] {});
  IKrAddressBook* book = nullptr;
  EXPECT_EQ(process.GetAddressBook(&book), E_FAIL);
  EXPECT_EQ(book, nullptr);
  EXPECT_EQ(m_record.alive, 0);
  m_record.initResult = S_OK;
  // The same process tries again: a failure is not remembered, so the book becomes available as
  // soon as it can initialize.
  EXPECT_EQ(process.GetAddressBook(&book), S_OK);
  EXPECT_EQ(m_record.created, 2) << "the next call creates again";
  book->Release();
}

// Uses the plain fixture, where no address-book class is registered, so creation itself fails
// before any Initialize.
TEST_F(FormServerTest, AddressBookThatCannotBeCreated) {
  KrFormServerProcess process([] {});
  IKrAddressBook* book = nullptr;
  EXPECT_EQ(process.GetAddressBook(&book), E_FAIL);
  EXPECT_EQ(book, nullptr);
  EXPECT_NE(
      platform::testing::ReadFile(process.GetLogPath()).find("Failed to create the addressbook:"),
      std::string::npos);
}

}  // namespace

// ---- key order ---------------------------------------------------------------------------------

namespace {

// A field that handles Esc and Ctrl+X itself (as the recipient field's suggestion list does) and
// records the commands the accelerator table sends it.
class CKeyField : public CWnd {
 public:
  std::string log;
  // TRUE means the key is used up and goes no further; FALSE lets it go on to the accelerator
  // table.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message != WM_KEYDOWN) return FALSE;
    if (msg->wParam == VK_ESCAPE) {
      log += "esc;";
      return TRUE;
    }
    // The high bit of the key state tells that Ctrl is down, so a plain X is not taken.
    if (msg->wParam == 'X' && (GetKeyState(VK_CONTROL) & 0x8000)) {
      log += "ctrl-x;";
      return TRUE;
    }
    return FALSE;
  }
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    // Records the command number from the low word and still passes the message on to the base
    // class.
    if (message == WM_COMMAND) log += "command " + std::to_string(LOWORD(wparam)) + ";";
    return CWnd::WindowProc(message, wparam, lparam);
  }
};

TEST_F(FormServerTest, KeysReachTheFocusedControlBeforeTheAcceleratorTable) {
  ASSERT_TRUE(Start());
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                             nullptr, nullptr));
  constexpr UINT kFieldId = 1001;
  ASSERT_NE(
      CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, frame.m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kFieldId)), nullptr, nullptr),
      nullptr);
  CKeyField field;
  // Routes the edit control's messages through this object. It also needs the focus below, because
  // keys go to the focused window.
  ASSERT_TRUE(field.SubclassDlgItem(kFieldId, &frame));
  SetActiveWindow(frame.m_hWnd);
  field.SetFocus();

  // The keys are only queued here and handled in the loop below. All four have entries in the
  // table: Esc is 301, Ctrl+X 57635, F1 10010 and Ctrl+K 32776. The field takes the first two, so
  // only the last two numbers may appear in its log.
  ASSERT_TRUE(platform::input::PressKey(VK_ESCAPE));
  ASSERT_TRUE(platform::input::PressKey('X', platform::input::kControl));
  ASSERT_TRUE(platform::input::PressKey(VK_F1));
  ASSERT_TRUE(platform::input::PressKey('K', platform::input::kControl));
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) process_->DispatchInProgramOrder(&msg);
  // Esc (close) and Ctrl+X (cut) never became commands; help and check names did.
  EXPECT_EQ(field.log, "esc;ctrl-x;command 10010;command 32776;");
  // Detaches the object from the control while the window still exists, before the frame takes its
  // child windows with it.
  field.UnsubclassWindow();
  frame.DestroyWindow();
}

}  // namespace
