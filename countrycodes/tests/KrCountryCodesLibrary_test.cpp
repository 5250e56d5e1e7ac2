// KrCountryCodes.so as the programs meet it: laid out in an install root, found through
// InstallRoot and loaded by the run-time binding; buffer limits of the exports; one log file per
// process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "countrycodes/KrCountryCodesApi.h"
#include "countrycodes/KrCountryCodesWrapper.h"
#include "countrycodes/tests/CountryTestSupport.h"
#include "platform/base/special_folders.h"
#include "platform/module/library.h"
#include "platform/testing/sandbox.h"

namespace {

using countrytest::CrLf;
using countrytest::kProductKey;

// Each test starts with a complete install root in its sandbox: the data files, the library beside
// them and the registry values that lead to both. The folder name holds a space, so every path
// built from the root has to cope with one.
class InstalledLibrary : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    root_ = sandbox_.Path("install root");
    countrytest::CopyDataFiles(root_);
    std::filesystem::copy_file(KR_COUNTRYCODES_SO, root_ + "/KrCountryCodes.so");
    countrytest::SetText(HKEY_CURRENT_USER, kProductKey, "InstallRoot", root_);
    countrytest::SetText(HKEY_CURRENT_USER, kProductKey, "Country", "SE");
    countrytest::SetNumber(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Debug", "LogLevel", 5);
  }
  // "Korvanta/" is appended directly because GetTempPathA returns a path that already ends in a
  // separator.
  std::string LogFolder() {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof(temp), temp);
    return std::string(temp) + "Korvanta/";
  }
  std::string root_;
};

TEST_F(InstalledLibrary, WrapperLoadsFromTheInstallRootAndConverts) {
  KrCountryCodesWrapper wrapper;
  ASSERT_EQ(wrapper.Initialize(kProductKey), 0);
  // The registry value has no trailing slash; the wrapper adds it.
  EXPECT_EQ(wrapper.GetPath(), root_ + "/");
  // The separators and the national prefix 0 go, and 46 is put in front: 08-123 456 becomes
  // 08123456, then +46 8123456.
  EXPECT_EQ(wrapper.ConvertToMsisdn("08-123 456", "SE", ""), "+468123456");
  // The number has no area code, so 212 is taken from the caller: +1, 212, 5551234.
  EXPECT_EQ(wrapper.ConvertToMsisdn("555 1234", "US", "+12125550000"), "+12125551234");
  EXPECT_EQ(wrapper.ConvertToNumber("+46 8 123 456", "", ""), "+468123456");
  // Starts at a value other than 0, so the check below proves that GetCountries set it.
  int error = 0xdead;
  EXPECT_EQ(wrapper.GetCountries(&error),
            "AR;AT;AU;BE;BG;BR;CA;CH;CN;CY;CZ;DE;DK;EE;ES;FI;FR;GB;GR;HR;HU;IE;IN;IS;IT;JP;LI;LT;LU;"
            "LV;MT;MX;NL;NO;NZ;PL;PT;RO;SE;SI;SK;TR;UA;US;ZA");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(wrapper.GetHomeCountry(), "SE");
  EXPECT_EQ(wrapper.GetCountryOnCode("4722334455"), "NO");
  // CA and US share calling code 1; the answer is CA, which comes first in the key list above.
  EXPECT_EQ(wrapper.GetCountryOnPrefix("12125551234"), "CA");
  EXPECT_EQ(wrapper.GetCountryOnName("United Kingdom"), "GB");
  EXPECT_EQ(wrapper.GetCountryOnName("United States of America"), "US");  // company name
  EXPECT_EQ(wrapper.SetHomeCountry("NO"), 0);
  EXPECT_EQ(wrapper.GetHomeCountry(), "NO");
  EXPECT_EQ(wrapper.SetHomeCountry("XY"), 1);
  EXPECT_EQ(wrapper.CountryLoad(), 0);
  char key[KR_COUNTRY_KEY_SIZE], name[KR_COUNTRY_NAME_SIZE], code[KR_COUNTRY_KEY_SIZE],
      idd[KR_COUNTRY_KEY_SIZE], ndd[KR_COUNTRY_KEY_SIZE];
  // The structure points at the arrays above, so they must outlive the call that fills them, and
  // their order here must match its members.
  KrCountryInfo info{key, name, code, idd, ndd};
  ASSERT_EQ(wrapper.GetCountryInfo("AU", &info), 0);
  EXPECT_STREQ(key, "AU");
  EXPECT_STREQ(name, "Australia");
  EXPECT_STREQ(code, "61");
  EXPECT_STREQ(idd, "0011");
  EXPECT_STREQ(ndd, "0");
  EXPECT_EQ(wrapper.GetCountryInfo("XY", &info), 1);
}

TEST_F(InstalledLibrary, NoAbsoluteInstallRootLoadsNothing) {
  KrCountryCodesWrapper wrapper;
  EXPECT_EQ(wrapper.ConvertToMsisdn("08123456", "SE", ""), "");  // nothing known yet
  EXPECT_EQ(wrapper.CountryLoad(), -1);
  // A relative path is refused: Initialize fails and the wrapper's path stays empty.
  countrytest::SetText(HKEY_CURRENT_USER, kProductKey, "InstallRoot", "install root");
  EXPECT_EQ(wrapper.Initialize(kProductKey), -1);
  EXPECT_EQ(wrapper.GetPath(), "");
  EXPECT_EQ(wrapper.GetHomeCountry(), "");
  // A missing library fails every call and is tried again; once there it loads.
  countrytest::SetText(HKEY_CURRENT_USER, kProductKey, "InstallRoot", "");
  // With the user's value empty, the root comes from the machine's key.
  countrytest::SetText(HKEY_LOCAL_MACHINE, kProductKey, "InstallRoot", root_);
  std::filesystem::rename(root_ + "/KrCountryCodes.so", root_ + "/away.so");
  // Initialize succeeds without the library file; its absence shows only in the next call, which
  // has to load it.
  EXPECT_EQ(wrapper.Initialize(kProductKey), 0);
  EXPECT_EQ(wrapper.CountryLoad(), -1);
  std::filesystem::rename(root_ + "/away.so", root_ + "/KrCountryCodes.so");
  EXPECT_EQ(wrapper.CountryLoad(), 0);
}

TEST_F(InstalledLibrary, ExportsNeverWritePastTheInterfaceBuffers) {
  // A country whose key is 7 characters and one of 8, and one without masks (numbers unchanged).
  platform::testing::WriteFile(root_ + "/country.cfg",
                               CrLf({"SEVENKY;46;00;0;NA(1-3)S(5-8)", "EIGHTKEY;47;00;;",
                                     "SE;46;00;0;NA(1-3)S(5-8)", "XX;99;00;0"}));
  platform::testing::WriteFile(root_ + "/country.lang",
                               CrLf({"SEVENKY=Seven", "EIGHTKEY=Eight", "SE=Sweden", "XX=Open"}));
  // SetUp copied only a .so into the root, so this load by the .dll name relies on the platform
  // layer to find it.
  HMODULE module = LoadLibraryA((root_ + "/KrCountryCodes.dll").c_str());
  ASSERT_NE(module, nullptr) << platform::LastLoaderMessage();
  auto bind = [&](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
  };
  auto init = reinterpret_cast<KrCountryInitFn>(bind("KrCountryInit"));
  auto on_code = reinterpret_cast<KrGetCountryOnTextFn>(bind("KrGetCountryOnCode"));
  auto to_number = reinterpret_cast<KrConvertFn>(bind("KrConvertToNumber"));
  auto to_msisdn = reinterpret_cast<KrConvertFn>(bind("KrConvertToMsisdn"));
  auto home = reinterpret_cast<KrGetHomeCountryFn>(bind("KrGetHomeCountry"));
  auto set_home = reinterpret_cast<KrSetHomeCountryFn>(bind("KrSetHomeCountry"));
  ASSERT_TRUE(init && on_code && to_number && to_msisdn && home && set_home);
  // The ordinal table names the same functions.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(11))),
            reinterpret_cast<void*>(to_number));
  ASSERT_EQ(init(kProductKey), 0);

  // The four bytes past the interface size are guards: filled with 0xbd, they show a write beyond
  // the buffer. With a size of 8, SEVENKY and its terminating zero fit exactly, while EIGHTKEY
  // would need 9.
  char key[KR_COUNTRY_KEY_SIZE + 4];
  std::memset(key, 0xbd, sizeof(key));
  // SEVENKY is listed before SE in country.cfg, so this answer follows key order and not file
  // order.
  on_code("46123", key);  // "SE" and "SEVENKY" share 46; SE comes first
  EXPECT_STREQ(key, "SE");
  std::memset(key, 0xbd, sizeof(key));
  on_code("47123", key);  // EIGHTKEY does not fit: empty, nothing beyond the buffer touched
  EXPECT_EQ(key[0], '\0');
  for (size_t i = KR_COUNTRY_KEY_SIZE; i < sizeof(key); ++i) {
    EXPECT_EQ(static_cast<unsigned char>(key[i]), 0xbd) << "byte " << i;
  }
  EXPECT_EQ(set_home("SEVENKY"), 0);
  std::memset(key, 0xbd, sizeof(key));
  home(key);
  EXPECT_STREQ(key, "SEVENKY");

  char number[KR_COUNTRY_NUMBER_SIZE + 4];
  const std::string typed(40, '7');
  std::memset(number, 0xbd, sizeof(number));
  to_number(typed.c_str(), "XX", number);  // an open mask would hand back all 40 digits
  EXPECT_EQ(number[0], '\0');
  std::memset(number, 0xbd, sizeof(number));
  // 31 digits and the terminating zero fill the 32 bytes exactly, the longest result that fits;
  // the guard byte after them must stay 0xbd.
  to_number(std::string(31, '7').c_str(), "XX", number);
  EXPECT_EQ(std::string(number), std::string(31, '7'));
  EXPECT_EQ(static_cast<unsigned char>(number[KR_COUNTRY_NUMBER_SIZE]), 0xbd);
  // A caller's MSISDN without a terminating zero inside the 32 bytes is not read beyond them.
  std::memset(number, '4', sizeof(number));
  // The last argument goes both ways: it brings the caller's MSISDN in and takes the result out.
  to_msisdn("08123456", "SE", number);
  EXPECT_STREQ(number, "+468123456");
  ASSERT_TRUE(FreeLibrary(module));

  std::string log = countrytest::ReadAll(LogFolder() + "KrCountryCodes0.log");
  EXPECT_NE(log.find("does not fit the caller's buffer of 8 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("does not fit the caller's buffer of 32 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("KrConvertToMsisdn | 08123456 => +468123456 \n"), std::string::npos) << log;
}

// The child opens its log first and keeps it open while the parent works, so the child must get
// file 0 and the parent file 1. Two pipes fix that order: "ready" tells the parent that the child
// has loaded, "release" lets the child end.
TEST_F(InstalledLibrary, EachProcessLogsToAFileOfItsOwn) {
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // Without this the child would hold a write end of its own pipe, and its read below would
    // never see the end of the data.
    close(release[1]);
    KrCountryCodesWrapper wrapper;
    int status = wrapper.Initialize(kProductKey) == 0 && wrapper.CountryLoad() == 0 ? 0 : 1;
    char byte = static_cast<char>('0' + status);
    // _exit leaves at once, without running the exit handlers and test code inherited from the
    // parent.
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    // Nothing is ever written here: read returns 0 when the parent closes its end, so only a
    // negative result is an error.
    if (read(release[0], &byte, 1) < 0) _exit(3);  // holds its log until the parent is done
    _exit(status);
  }
  // With the parent's copy closed, a child that dies early makes the read below return 0 instead
  // of blocking.
  close(ready[1]);
  close(release[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, '0');
  {
    KrCountryCodesWrapper wrapper;
    ASSERT_EQ(wrapper.Initialize(kProductKey), 0);
    EXPECT_EQ(wrapper.ConvertToMsisdn("08123456", "SE", ""), "+468123456");
    // KrCountryInit twice keeps the one log.
    ASSERT_EQ(wrapper.Initialize(kProductKey), 0);
    EXPECT_EQ(wrapper.GetHomeCountry(), "SE");
  }
  // Ends the child's wait, after the parent's wrapper has gone out of scope.
  close(release[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string first = countrytest::ReadAll(LogFolder() + "KrCountryCodes0.log");
  std::string second = countrytest::ReadAll(LogFolder() + "KrCountryCodes1.log");
  EXPECT_NE(first.find("KrCountryLoad"), std::string::npos) << first;
  // Only the parent converted, so a conversion in file 0 would mean that the processes share a
  // log.
  EXPECT_EQ(first.find("KrConvertToMsisdn"), std::string::npos) << first;
  EXPECT_NE(second.find("KrConvertToMsisdn | 08123456 => +468123456"), std::string::npos) << second;
  // The parent's second Initialize must not have opened a third file.
  EXPECT_FALSE(std::filesystem::exists(LogFolder() + "KrCountryCodes2.log"));
}

}  // namespace
