// The form server's settings accessors over a sandbox registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "foundation/settings/KrFormSettings.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace KrSettings;

// Stores settings through the setters or straight into the registry, then checks what the getters
// give back, also when nothing is stored or the user hive refuses writes. Position plays the
// window object that SetWindowPosition reads and GetWindowPosition fills. Its fields start at -1,
// so a field still at -1 after a read shows that no coordinate reached it.
struct Position {
  int left = -1, top = -1, height = -1, width = -1;
  void SetLeft(int v) { left = v; }
  void SetTop(int v) { top = v; }
  void SetHeight(int v) { height = v; }
  void SetWidth(int v) { width = v; }
  int GetLeft() const { return left; }
  int GetTop() const { return top; }
  int GetHeight() const { return height; }
  int GetWidth() const { return width; }
};

// KrSettings writes only to HKCU, so a machine value has to be stored with the plain registry
// calls. A failed ASSERT_EQ leaves only this helper; the calling test runs on.
void SetMachine(const std::string& key, const char* name, DWORD value) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(handle);
}

class KrFormSettingsTest : public platform::testing::SandboxTest {};

TEST_F(KrFormSettingsTest, Defaults) {
  EXPECT_EQ(GetTotalSMSCounter(), 0u);
  EXPECT_EQ(GetTotalSMSLimit(), 0u);
  EXPECT_EQ(GetTotalSMSRecipientLimit(), 0u);
  EXPECT_EQ(GetTotalMMSRecipientLimit(), 0u);
  EXPECT_EQ(GetConcatMessageLength(), 153u);
  EXPECT_EQ(GetFlashSMS(), 0u);  // no default of the caller's: off unless stored
  EXPECT_EQ(GetDeliveryNotification(1), 1u);
  EXPECT_EQ(GetAllowedRecipientPrefix(), "");
  EXPECT_EQ(GetMMSSupportedAudioExt(), "mid;amr;wav");
  EXPECT_EQ(GetMMSSupportedVideoExt(), "3gp");
  EXPECT_FALSE(GetMMSEnableVideo());
  EXPECT_EQ(GetAllowOriginator(), 0u);
  EXPECT_FALSE(GetMMSShowCC());
  EXPECT_EQ(CountValidNumberTypes(), 6u);
  EXPECT_TRUE(IsValidNumberType(0));
  EXPECT_FALSE(IsValidNumberType(7));
  EXPECT_FALSE(IsValidNumberType(20));
  EXPECT_THROW(IsValidNumberType(-1), std::invalid_argument);
  // The same failure must also be catchable as InvalidArgument, which carries the HRESULT.
  try {
    IsValidNumberType(-1);
    ADD_FAILURE() << "a negative position was accepted";
  } catch (const InvalidArgument& failure) {
    EXPECT_EQ(failure.GetResult(), E_INVALIDARG);
  }
  SetMachine(GetRootKey(), "TotalSMSLimit", 3);
  EXPECT_EQ(GetTotalSMSLimit(), 3u);
}

TEST_F(KrFormSettingsTest, ShortValidNumberCountsMissingTypesAsNotOffered) {
  // Each character is one number type: "0101" offers positions 1 and 3, hence the count of 2.
  ASSERT_TRUE(WriteString("0101", GetAddressBookKey(), "ValidNumber"));
  EXPECT_TRUE(IsValidNumberType(1));
  EXPECT_FALSE(IsValidNumberType(4));  // the terminating position
  EXPECT_FALSE(IsValidNumberType(10));
  EXPECT_EQ(CountValidNumberTypes(), 2u);
}

TEST_F(KrFormSettingsTest, ViewSwitchesBelongToTheDefaultAccount) {
  ASSERT_TRUE(SetDefaultAccount("one"));
  EXPECT_TRUE(SetMMSShowCC(1));
  EXPECT_TRUE(GetMMSShowCC());
  ASSERT_TRUE(SetDefaultAccount("two"));
  // The 1 was stored below account "one"; "two" has no value of its own, so the default answers.
  EXPECT_FALSE(GetMMSShowCC());
  platform::SetHiveReadOnly(platform::Hive::CurrentUser, true);
  EXPECT_FALSE(SetMMSShowBCC(1));
  EXPECT_FALSE(SetPositionValue("CheckNamesColumns", "1,2"));
  platform::SetHiveReadOnly(platform::Hive::CurrentUser, false);
}

TEST_F(KrFormSettingsTest, WindowPositionsAsText) {
  Position written;
  written.left = 10, written.top = 20, written.width = 400, written.height = 300;
  EXPECT_TRUE(SetWindowPosition(written, "Main"));
  // The text holds left, top, height, width, so height 300 comes before width 400, and a comma
  // ends it.
  EXPECT_EQ(GetPositionValue("Main", ""), "10,20,300,400,");
  Position read;
  EXPECT_TRUE(GetWindowPosition("Main", read));
  EXPECT_EQ(read.left + read.top, 30);
  EXPECT_EQ(read.height, 300);
  EXPECT_EQ(read.width, 400);
  ASSERT_TRUE(SetPositionValue("Short", "10,20,300"));
  Position partial;
  // Fields are filled as they are parsed: false can leave the object partly changed, here all but
  // the width.
  EXPECT_FALSE(GetWindowPosition("Short", partial));
  EXPECT_EQ(partial.left, 10);
  EXPECT_EQ(partial.height, 300);
  EXPECT_EQ(partial.width, -1);
  Position absent;
  EXPECT_FALSE(GetWindowPosition("None", absent));
  EXPECT_EQ(absent.left, 0);
  EXPECT_EQ(absent.top, -1);
}

TEST_F(KrFormSettingsTest, TempFolder) {
  std::string folder = GetTempFolder();
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(folder.rfind(sandbox_.root(), 0), 0u) << folder;
  EXPECT_EQ(folder.substr(folder.size() - 9), "Korvanta/");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(KrFormSettingsTest, NoPrivateTempFolderMeansNoFolder) {
  // A link in place of the private temporary folder makes it unusable.
  std::filesystem::remove_all(sandbox_.Path("temp"));
  const std::string elsewhere = sandbox_.Path("elsewhere");
  // The link's target is a real directory, so the empty result comes from the link and not from a
  // missing folder.
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, sandbox_.Path("temp"));
  EXPECT_EQ(GetTempFolder(), "");
}

}  // namespace
