/*
 * Exercises CCountryCodesLoader end to end against a real shared library, copied into a sandbox
 * directory that the InstallRoot setting names. Settings are written before a loader is created,
 * because the loader finds its library and country through them. The tests cover a working
 * installation, an empty one and a relative root. They fix the result codes of Load, Init and
 * Unload, and the rule that a failed Convert leaves the caller's text alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/krserver/CCountryCodesLoader.h"
#include "foundation/settings/KrSettings.h"
#include "platform/testing/sandbox.h"

namespace {

namespace fs = std::filesystem;

class CountryCodesLoaderTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    root_ = sandbox_.Path("install");
    fs::create_directories(root_);
    SetInstallRoot(root_);
    ASSERT_TRUE(KrSettings::WriteString("SE", KrSettings::GetRootKey(), "Country"));
  }
  void SetInstallRoot(const std::string& root) {
    ASSERT_TRUE(KrSettings::WriteString(root, KrSettings::GetRootKey(), "InstallRoot"));
  }
  // The library and its data files, as an installation lays them out.
  void InstallLibrary() {
    for (const char* name : {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang"}) {
      fs::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + name, root_ + "/" + name);
    }
    fs::copy_file(KR_COUNTRYCODES_SO, root_ + "/KrCountryCodes.so");
  }
  std::string root_;
};

TEST_F(CountryCodesLoaderTest, ConvertsThroughTheInstalledLibrary) {
  InstallLibrary();
  CCountryCodesLoader loader;
  ASSERT_EQ(loader.Load(), 0);
  EXPECT_EQ(loader.Init("Software\\Korvanta\\OutlookAddin\\2.0"), 0);
  // With Country set to SE, ConvertToMsisdn 1 replaces the leading 0 of 08123456 by +46, giving
  // +468123456. An international 00 prefix becomes + even when the setting is 0.
  struct Case {
    DWORD toMsisdn;
    const char* number;
    const char* expected;
  } cases[] = {
      {1, "08123456", "+468123456"},
      {0, "08123456", "08123456"},  // the national form
      {0, "004722334455", "+4722334455"},
  };
  for (const auto& c : cases) {
    // Init is not repeated here, so each case also checks that a conversion follows the setting's
    // current value.
    ASSERT_TRUE(KrSettings::WriteDword(c.toMsisdn, KrSettings::GetRootKey(), "ConvertToMsisdn"));
    std::string output;
    EXPECT_TRUE(loader.Convert(c.number, "", output)) << c.number;
    EXPECT_EQ(output, c.expected) << c.number << " ConvertToMsisdn " << c.toMsisdn;
  }
  // A text the library cannot convert is reported, and the caller's text kept.
  std::string kept = "unchanged";
  EXPECT_FALSE(loader.Convert("abc", "", kept));
  EXPECT_EQ(kept, "unchanged");
  EXPECT_EQ(loader.Unload(), 0);
  EXPECT_EQ(loader.Unload(), -1);
  // The exports bound before are let go with the library and bound again after a new load.
  std::string output;
  EXPECT_FALSE(loader.Convert("08123456", "", output));
  ASSERT_EQ(loader.Load(), 0);
  // ConvertToMsisdn is still 0 from the last case, so an 00 number shows the rebinding.
  EXPECT_TRUE(loader.Convert("004722334455", "", output));
  EXPECT_EQ(output, "+4722334455");
  ASSERT_TRUE(KrSettings::WriteDword(1, KrSettings::GetRootKey(), "ConvertToMsisdn"));
  EXPECT_TRUE(loader.Convert("08123456", "", output));
  EXPECT_EQ(output, "+468123456");
}

TEST_F(CountryCodesLoaderTest, WithoutTheLibraryNothingIsConverted) {
  CCountryCodesLoader loader;
  EXPECT_EQ(loader.Load(), -1);
  EXPECT_EQ(loader.Init("Software\\Korvanta\\OutlookAddin\\2.0"), 1);
  std::string output = "+4790";
  EXPECT_FALSE(loader.Convert("08123456", "", output));
  EXPECT_EQ(output, "+4790");
  EXPECT_EQ(loader.Unload(), -1);
}

TEST_F(CountryCodesLoaderTest, ARelativeInstallRootLoadsNothing) {
  InstallLibrary();
  std::error_code ignored;
  // From the sandbox root, the relative "install" would reach the copied library, so the refusal
  // must come from the path's form.
  fs::current_path(sandbox_.root(), ignored);
  SetInstallRoot("install");
  CCountryCodesLoader loader;
  EXPECT_EQ(loader.Load(), -1);
  EXPECT_FALSE(loader.IsLoaded());
}

}  // namespace
