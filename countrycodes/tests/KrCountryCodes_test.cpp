// The country table read through the localizer from fixture files in a sandbox install root.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "countrycodes/KrPhoneLocalizer.h"
#include "countrycodes/tests/CountryTestSupport.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

using countrytest::CrLf;
using countrytest::kProductKey;

class CountryTable : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    root_ = sandbox_.Path("install");
    std::filesystem::create_directories(root_);
    countrytest::SetText(HKEY_CURRENT_USER, kProductKey, "InstallRoot", root_);
    countrytest::SetNumber(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Debug", "LogLevel", 5);
    platform::testing::WriteFile(root_ + "/country.lang",
                                 CrLf({"SE=Sweden", "NO=Norway", "DK=Denmark", "CA=Canada",
                                       "US=United States", "XX=Nowhere", "EM=Empty"}));
    platform::testing::WriteFile(root_ + "/codes.cfg", CrLf({"1", "45", "46", "47"}));
  }
  void WriteCountries(const std::vector<std::string>& lines) {
    platform::testing::WriteFile(root_ + "/country.cfg", CrLf(lines));
  }
  std::string LogText(KrPhoneLocalizer& localizer) {
    return countrytest::ReadAll(localizer.GetLogFileName());
  }
  std::string Keys(KrPhoneLocalizer& localizer) {
    std::list<std::string> keys;
    int result = localizer.GetCountries(keys);
    std::string text = std::to_string(result) + ":";
    for (const std::string& key : keys) text += key + " ";
    return text;
  }

  std::string root_;
};

TEST_F(CountryTable, FixtureLinesWithEveryBadKind) {
  WriteCountries({
      "# a comment",
      "",
      "SE;46;00;0;NA(1-3)S(5-8)",
      "SE;46;00;0;S(7-7)",  // duplicate key: the first line wins
      "NO;47;00;;A(0-0)S(8-8)",
      "DK;45;00;",           // no masks: one empty mask
      "ZZ;99;00;0;S(7-7)",   // no display name
      "XX;98;00;0;S(5-4)",   // mask does not compile
      " #NO;47;00;;S(8-8)",  // not a comment in this file: key " #NO" has no name
      "US;1;011;1;A(3-3)S(7-7)",
      "CA;1;011;1;A(3-3)S(7-7)",
  });
  KrPhoneLocalizer localizer;
  localizer.InitLog(kProductKey);
  EXPECT_EQ(Keys(localizer), "0:CA DK NO SE US ");
  std::string log = LogText(localizer);
  EXPECT_NE(log.find("KrCountryCodes::Load | Duplicate Line: SE;46;00;0;S(7-7) \n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Invalid Line: ZZ;99;00;0;S(7-7) \n"), std::string::npos) << log;
  EXPECT_NE(log.find("Invalid Line: XX;98;00;0;S(5-4) \n"), std::string::npos) << log;
  EXPECT_NE(log.find("KrCountryCode::SetFromFileString | Invalid mask. Invalid bounds \n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Invalid Line:  #NO;47;00;;S(8-8) \n"), std::string::npos) << log;
  const KrCountryCode* se = localizer.GetCountryTable().GetCountry("SE");
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->GetFirstMask()->GetLetters(), "NAS");
  const KrCountryCode* dk = localizer.GetCountryTable().GetCountry("DK");
  ASSERT_NE(dk, nullptr);
  EXPECT_EQ(dk->GetMaskCount(), 1);
  EXPECT_EQ(dk->GetFirstMask()->GetLetters(), "");
  EXPECT_EQ(dk->GetNdd(), "");
  // Calling code 1 is shared: the first key in order answers.
  EXPECT_EQ(localizer.GetCountryOnCode("12125551234"), "CA");
  EXPECT_EQ(localizer.GetCountryOnPrefix("4722334455"), "NO");
  EXPECT_EQ(localizer.GetCountryOnCode("+4722334455"), "");
  EXPECT_EQ(localizer.GetLastErrorKey(), "errCountryNotSupported");
  EXPECT_EQ(localizer.GetCountryOnName("Norway and more"), "NO");
  EXPECT_EQ(localizer.GetCountryOnName("norway"), "");
}

TEST_F(CountryTable, BareLineFeedsMakeOneLineAndCodesAreTrimmed) {
  platform::testing::WriteFile(root_ + "/country.cfg", "SE;46;00;0;S(7-7)\nNO;47;00;;S(8-8)\n");
  platform::testing::WriteFile(root_ + "/codes.cfg", "  46 \r\n\t# comment\r\n\r\n 47\r\n");
  KrPhoneLocalizer localizer;
  localizer.InitLog(kProductKey);
  // The whole file is one line for SE whose last mask field is "S(7-7)\nNO", which cannot compile.
  EXPECT_EQ(Keys(localizer), "0:");
  EXPECT_EQ(localizer.GetCountryTable().GetCallingCodes(), (std::list<std::string>{"46", "47"}));
}

TEST_F(CountryTable, MissingCodesFileLeavesNothingLoadedAndIsRetried) {
  WriteCountries({"SE;46;00;0;NA(1-3)S(5-8)"});
  std::filesystem::remove(root_ + "/codes.cfg");
  KrPhoneLocalizer localizer;
  localizer.InitLog(kProductKey);
  EXPECT_EQ(Keys(localizer), "1:");
  EXPECT_EQ(localizer.GetLastErrorKey(), "errMissingOrCorruptFile");
  EXPECT_FALSE(localizer.GetCountryTable().IsLoaded());
  EXPECT_EQ(localizer.ConvertToMsisdn("08123456", "SE", ""), "");
  platform::testing::WriteFile(root_ + "/codes.cfg", CrLf({"46"}));
  EXPECT_EQ(Keys(localizer), "0:SE ");
  EXPECT_EQ(localizer.ConvertToMsisdn("08123456", "SE", ""), "+468123456");
}

TEST_F(CountryTable, ReloadReadsBothFilesAgainWithoutDuplicates) {
  WriteCountries({"SE;46;00;0;NA(1-3)S(5-8)"});
  KrPhoneLocalizer localizer;
  localizer.InitLog(kProductKey);
  EXPECT_EQ(Keys(localizer), "0:SE ");
  WriteCountries({"SE;46;00;0;NA(1-3)S(5-8)", "NO;47;00;;A(0-0)S(8-8)"});
  EXPECT_EQ(localizer.Load(), 0);
  EXPECT_EQ(Keys(localizer), "0:NO SE ");
  EXPECT_EQ(localizer.GetCountryTable().GetCallingCodes(),
            (std::list<std::string>{"1", "45", "46", "47"}));
  std::filesystem::remove(root_ + "/country.cfg");
  EXPECT_EQ(localizer.Load(), 1);
  EXPECT_EQ(Keys(localizer), "1:");
}

TEST_F(CountryTable, MissingCountryLangFailsInitialisationAndCompanyFileOverrides) {
  WriteCountries({"SE;46;00;0;NA(1-3)S(5-8)"});
  platform::testing::WriteFile(root_ + "/countrycompany.lang", CrLf({"SE=Kingdom of Sweden"}));
  std::filesystem::rename(root_ + "/country.lang", root_ + "/country.lang.away");
  KrPhoneLocalizer localizer;
  localizer.InitLog(kProductKey);
  EXPECT_EQ(localizer.Initialize(), 1);
  EXPECT_EQ(localizer.GetLastErrorKey(), "errMissingOrCorruptFile");
  EXPECT_EQ(localizer.GetHomeCountry(), "");
  std::filesystem::rename(root_ + "/country.lang.away", root_ + "/country.lang");
  EXPECT_EQ(localizer.Initialize(), 0);
  EXPECT_EQ(localizer.GetCountryTable().GetCountry("SE")->GetName(), "Kingdom of Sweden");
}

TEST_F(CountryTable, HomeCountryFromUserThenMachineAndSavedToUser) {
  WriteCountries({"SE;46;00;0;NA(1-3)S(5-8)", "NO;47;00;;A(0-0)S(8-8)"});
  countrytest::SetText(HKEY_LOCAL_MACHINE, kProductKey, "Country", "NO");
  {
    KrPhoneLocalizer localizer;
    localizer.InitLog(kProductKey);
    EXPECT_EQ(localizer.GetHomeCountry(), "NO");
    EXPECT_EQ(localizer.SetHomeCountry("DE"), 1);
    EXPECT_EQ(localizer.GetLastErrorKey(), "errCountryNotSupported");
    EXPECT_EQ(localizer.GetHomeCountry(), "NO");
    EXPECT_EQ(localizer.SetHomeCountry("SE"), 0);
  }
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(countrytest::GetRaw(HKEY_CURRENT_USER, kProductKey, "Country", &type, &bytes));
  EXPECT_EQ(bytes, std::string("SE", 3));
  KrPhoneLocalizer again;
  again.InitLog(kProductKey);
  EXPECT_EQ(again.GetHomeCountry(), "SE");
  // A home country that cannot be saved stays in force for the process.
  platform::SetHiveReadOnly(platform::Hive::CurrentUser, true);
  EXPECT_EQ(again.SetHomeCountry("NO"), 1);
  platform::SetHiveReadOnly(platform::Hive::CurrentUser, false);
  EXPECT_EQ(again.GetLastErrorKey(), "errConfigurationFailure");
  EXPECT_EQ(again.GetHomeCountry(), "NO");
}

TEST_F(CountryTable, InternationalNumbersSwitchCountryExceptForCode55AndEmptyIdd) {
  WriteCountries({
      "NO;47;00;;ICA(0-0)S(8-8);A(0-0)S(8-8)",
      "US;55;00;0;ICA(2-2)S(8-9)",             // calling code 55: never switched away from
      "EM;46;;0;IA(1-3)S(5-8);NA(1-3)S(5-8)",  // empty IDD: only "+" can switch
  });
  platform::testing::WriteFile(root_ + "/codes.cfg", CrLf({"46", "47", "55"}));
  KrPhoneLocalizer localizer;
  localizer.InitLog(kProductKey);
  struct Case {
    const char* number;
    const char* country;
    const char* msisdn;
  };
  const Case cases[] = {
      {"+4722334455", "EM", "+4722334455"},   // "+" switches to NO
      {"+4722334455", "US", ""},              // stays with the masks of code 55, which reject it
      {"4722334455", "EM", "+464722334455"},  // an empty IDD begins nothing: no switch
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localizer.ConvertToMsisdn(c.number, c.country, ""), c.msisdn)
        << c.number << " in " << c.country;
  }
  std::string log = LogText(localizer);
  size_t first = log.find("Switching to [NO]");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Switching to [NO]", first + 1), std::string::npos) << log;
}

TEST_F(CountryTable, MissingCountryNamesAreNotedOnlyWhenLogLangFileAsks) {
  WriteCountries({"SE;46;00;0;NA(1-3)S(5-8)", "ZZ;99;00;0;S(7-7)"});
  const std::string noted = root_ + "/country.lang.log";
  {
    KrPhoneLocalizer localizer;
    localizer.InitLog(kProductKey);
    EXPECT_EQ(Keys(localizer), "0:SE ");
  }
  EXPECT_FALSE(std::filesystem::exists(noted));
  countrytest::SetNumber(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Support", "LogLangFile",
                         1);
  KrPhoneLocalizer localizer;
  localizer.InitLog(kProductKey);
  EXPECT_EQ(Keys(localizer), "0:SE ");
  EXPECT_EQ(countrytest::ReadAll(noted), "Missing entry: ZZ, default: \r\n");
}

// Numbers as people write and dial them, converted with small made-up tables: the trunk prefix
// in brackets after the calling code, another country's number dialled with the named country's
// international prefix, and a local number that needs the caller's area code.
TEST_F(CountryTable, WrittenAndDialledForms) {
  platform::testing::WriteFile(root_ + "/country.lang",
                               CrLf({"AU=Australia", "GB=United Kingdom", "IT=Italy", "NO=Norway",
                                     "SE=Sweden", "US=United States"}));
  platform::testing::WriteFile(root_ + "/codes.cfg", CrLf({"1", "39", "44", "46", "47", "61"}));
  WriteCountries({
      // Mobiles first, so a mobile reads as a number without an area code.
      "AU;61;0011;0;ICA(0-0)S(9-9);NA(0-0)S(9-9);S(8-8)",
      "GB;44;00;0;ICA(2-4)S(6-8);NA(2-4)S(6-8)",
      "IT;39;00;;ICA(0-0)S(6-11);A(0-0)S(6-11)",
      "NO;47;00;;ICA(0-0)S(8-8);A(0-0)S(8-8)",
      "SE;46;00;0;ICA(0-0)S(9-9);ICA(1-3)S(5-7);NA(0-0)S(9-9);NA(1-3)S(5-7);S(6-6)",
      "US;1;011;1;ICA(3-3)S(7-7);NA(3-3)S(7-7);A(3-3)S(7-7);S(7-7)",
  });
  KrPhoneLocalizer localizer;
  localizer.InitLog(kProductKey);
  struct Case {
    const char* number;
    const char* country;
    const char* caller;
    const char* msisdn;
  };
  const Case cases[] = {
      // The trunk prefix in brackets is not dialled from abroad.
      {"+44 (0) 7400 123456", "GB", "", "+447400123456"},
      {"+44(0)20 7946 0958", "SE", "", "+442079460958"},
      {"+46 (0)8-123 45", "SE", "", "+46812345"},
      {"+44 ( 0 ) 7400 123456", "GB", "", "+447400123456"},
      // Any other bracket is only dropped as a character.
      {"+1 (212) 555-1234", "US", "", "+12125551234"},
      {"+39 (0)6 1234 5678", "IT", "", "+390612345678"},  // Italy has no trunk prefix
      {"(0) 7400 123456", "GB", "", "+447400123456"},
      // Dialled with the named country's international prefix, for another country.
      {"011 46 8 12 34 56", "US", "", "+468123456"},
      {"0011 47 22 33 44 55", "AU", "", "+4722334455"},
      {"001 212 555 1234", "SE", "", "+12125551234"},
      {"011 1 212 555 1234", "US", "", "+12125551234"},
      // The caller's area code, only from a geographic number.
      {"555-1234", "US", "+12125550000", "+12125551234"},
      {"123 456", "SE", "+4681234567", "+4681123456"},
      {"123 456", "SE", "+46701234567", ""},
      {"123 456", "SE", "+4722334455", ""},
      {"9876 5432", "AU", "+61412345678", ""},
      {"02 9876 5432", "AU", "+61412345678", "+61298765432"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localizer.ConvertToMsisdn(c.number, c.country, c.caller), c.msisdn)
        << c.number << " in " << c.country << " by " << c.caller;
  }
  EXPECT_EQ(localizer.ConvertToNumber("+44 (0) 7400 123456", "GB"), "+447400123456");
  EXPECT_EQ(localizer.ConvertToNumber("011 46 8 12 34 56", "US"), "+468123456");
}

// A localizer that notes every configuration file the country table asks for.
class RecordingLocalizer : public KrPhoneLocalizer {
 public:
  bool ReadConfigFile(const std::string& path, std::string& content) override {
    opened.push_back(path);
    return KrPhoneLocalizer::ReadConfigFile(path, content);
  }
  std::vector<std::string> opened;
};

TEST_F(CountryTable, NoInstallRootReadsNoFiles) {
  WriteCountries({"SE;46;00;0;NA(1-3)S(5-8)"});
  auto use = [](KrPhoneLocalizer& localizer) {
    localizer.InitLog(kProductKey);
    EXPECT_EQ(localizer.Initialize(), 1);
    EXPECT_EQ(localizer.ConvertToMsisdn("08123456", "SE", ""), "");
    EXPECT_EQ(localizer.ConvertToNumber("08123456", "SE"), "");
    EXPECT_EQ(localizer.Load(), 1);
  };
  countrytest::SetText(HKEY_CURRENT_USER, kProductKey, "InstallRoot", "");
  RecordingLocalizer none;
  use(none);
  // Without a folder the bare names would be files at the root of the file system.
  EXPECT_TRUE(none.opened.empty()) << none.opened.front();
  // A relative folder counts as none.
  countrytest::SetText(HKEY_CURRENT_USER, kProductKey, "InstallRoot", "install");
  RecordingLocalizer relative;
  use(relative);
  EXPECT_TRUE(relative.opened.empty()) << relative.opened.front();
  // With the folder back, the same calls read both files from it.
  countrytest::SetText(HKEY_CURRENT_USER, kProductKey, "InstallRoot", root_);
  RecordingLocalizer installed;
  installed.InitLog(kProductKey);
  EXPECT_EQ(installed.ConvertToMsisdn("08123456", "SE", ""), "+468123456");
  EXPECT_EQ(installed.opened,
            (std::vector<std::string>{root_ + "/country.cfg", root_ + "/codes.cfg"}));
}

}  // namespace
