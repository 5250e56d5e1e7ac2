// The address book's binding of the country-code library, laid out in an install root.
#include <gtest/gtest.h>

#include <filesystem>

#include "addressbook/CCountryCodesWrapper.h"
#include "addressbook/tests/ABTestSupport.h"
#include "foundation/settings/KrSettings.h"
#include "platform/module/library.h"

namespace {

// These tests build a throwaway install root with the data files and the country-code library,
// then check when the wrapper finds and loads that library. SetUp stores the country but leaves
// InstallRoot unset, so each test decides when the folder becomes known. Conversions load the
// library on demand through that setting and give an empty string while it can't be loaded.
class AbCountryCodes : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    root_ = sandbox_.Path("install root");
    std::filesystem::create_directories(root_);
    // Only the top level is copied, and subfolders are skipped. The library joins the data files
    // in the same folder under the fixed name that the tests look up and rename.
    for (const auto& file : std::filesystem::directory_iterator(KR_DATA_SOURCE_DIR))
      if (file.is_regular_file())
        std::filesystem::copy_file(file.path(), root_ + "/" + file.path().filename().string());
    std::filesystem::copy_file(KR_COUNTRYCODES_SO, root_ + "/KrCountryCodes.so");
    // The country explains the expected results: for SE, "08-123 456" loses its separators and
    // leading 0 and gains +46, giving "+468123456".
    ASSERT_TRUE(KrSettings::WriteString("SE", KrSettings::GetAddinKey(), "Country"));
  }
  std::string root_;
  abtesting::TraceLines traces_;
};

TEST_F(AbCountryCodes, WithoutInstallRootNothingLoadsUntilItIsSet) {
  CCountryCodesWrapper wrapper;
  EXPECT_EQ(-1, wrapper.Initialize());
  EXPECT_EQ("", wrapper.ConvertToMsisdn("08-123 456", "", ""));
  EXPECT_EQ("", wrapper.ConvertToNumber("+46 8 123 456", "", ""));
  // A relative folder is no better than none.
  ASSERT_TRUE(KrSettings::WriteString("install root", KrSettings::GetAddinKey(), "InstallRoot"));
  EXPECT_EQ("", wrapper.ConvertToMsisdn("08-123 456", "", ""));
  // The module table belongs to the whole process, so this shows that the failed calls loaded
  // nothing, not merely that they returned empty strings.
  EXPECT_EQ(nullptr, GetModuleHandleA("KrCountryCodes.so"));

  ASSERT_TRUE(KrSettings::WriteString(root_, KrSettings::GetAddinKey(), "InstallRoot"));
  // The same wrapper recovers without a new Initialize call, so its earlier failures must not be
  // remembered.
  EXPECT_EQ("+468123456", wrapper.ConvertToMsisdn("08-123 456", "", ""));
  EXPECT_NE(nullptr, GetModuleHandleA("KrCountryCodes.so"));
  EXPECT_EQ(0, wrapper.Initialize());
  EXPECT_EQ("+468123456", wrapper.ConvertToNumber("+46 8 123 456", "", ""));
  // Only the two successful conversions leave this line; the three empty results before them add
  // none.
  EXPECT_EQ(2, traces_.Count("+468123456 : 10"));
}

TEST_F(AbCountryCodes, TheComponentsInstanceIsItsOwn) {
  ASSERT_TRUE(KrSettings::WriteString(root_, KrSettings::GetAddinKey(), "InstallRoot"));
  CCountryCodesWrapper& instance = CCountryCodesWrapper::GetInstance();
  EXPECT_EQ(&instance, &CCountryCodesWrapper::GetInstance());
  EXPECT_EQ("+468123456", instance.ConvertToMsisdn("08-123 456", "", ""));
  // The process-wide binding other components share was not touched.
  EXPECT_EQ("", KrCountryCodesWrapper::GetInstance().GetPath());
}

TEST_F(AbCountryCodes, AMissingLibraryIsTriedAgainOnTheNextCall) {
  ASSERT_TRUE(KrSettings::WriteString(root_, KrSettings::GetAddinKey(), "InstallRoot"));
  std::filesystem::rename(root_ + "/KrCountryCodes.so", root_ + "/away.so");
  CCountryCodesWrapper wrapper;
  // The root is valid here and only the library file is absent, unlike the case of an unset root.
  EXPECT_EQ("", wrapper.ConvertToMsisdn("08-123 456", "", ""));
  std::filesystem::rename(root_ + "/away.so", root_ + "/KrCountryCodes.so");
  EXPECT_EQ("+468123456", wrapper.ConvertToMsisdn("08-123 456", "", ""));
}

}  // namespace
