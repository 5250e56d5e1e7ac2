// Number cleaning, country choice and the worked conversions over the shipped data files; the
// log line format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "countrycodes/KrPhoneLocalizer.h"
#include "countrycodes/tests/CountryTestSupport.h"
#include "platform/base/filetime.h"
#include "platform/sync/manual_clock.h"
#include "platform/sync/thread_ids.h"
#include "platform/testing/sandbox.h"

namespace {

using countrytest::kProductKey;

// The one-argument form has no trunk prefix test, so brackets are dropped as plain characters and
// the 0 in "+46 (0)8-123 45" stays as a digit. A "+" survives only ahead of the digits and only
// once: "0+1" loses it, "++46" keeps one, and a lone "+" is returned as it is.
TEST(KrPhoneLocalizerClean, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"+46 (0)8-123 45", "+460812345"},
      {"0+1", "01"},
      {"++46", "+46"},
      {"abc", ""},
      {"", ""},
      {"+", "+"},
      {" 08\t123", "08123"},
  };
  for (const auto& [input, cleaned] : cases) {
    EXPECT_EQ(KrPhoneLocalizer::CleanNumber(input), cleaned) << input;
  }
}

TEST(KrPhoneLocalizerClean, TrunkPrefixInBracketsAfterTheCallingCode) {
  // Calling code 44 has the trunk prefix 0, 1 has 1; no other code has one.
  KrPhoneLocalizer::TrunkPrefixTest is_trunk = [](const std::string& code,
                                                  const std::string& group) {
    // Both parts must match whole. For "+1 (212) 555 1234" the pair is ("1", "212"), which fails,
    // so 212 stays in the number; ("1", "1") succeeds and the bracketed digit disappears.
    return (code == "44" && group == "0") || (code == "1" && group == "1");
  };
  const std::pair<const char*, const char*> cases[] = {
      {"+44 (0) 7400 123456", "+447400123456"},
      {"+44(0)20-7946 0958", "+442079460958"},
      {"+1 (1) 212 555 1234", "+12125551234"},
      {"+1 (212) 555 1234", "+12125551234"},  // not the trunk prefix
      {"+4 4 (0) 7400", "+447400"},           // the code's digits, however spaced
      {"+4 (0)4 7400", "+4047400"},           // 4 is no calling code here
      {"+44 (00) 7400", "+44007400"},         // not exactly the trunk prefix
      {"+44 (0-) 7400", "+4407400"},          // not only digits
      {"+44 (0 7400", "+4407400"},            // never closed
      {"+44 7400 (0) 123", "+4474000123"},    // not right after the calling code
      {"0044 (0) 7400", "004407400"},         // only after "+"
      {"+(0) 44 7400", "+0447400"},           // no calling code yet
  };
  for (const auto& [input, cleaned] : cases) {
    EXPECT_EQ(KrPhoneLocalizer::CleanNumber(input, is_trunk), cleaned) << input;
  }
}

// Counts are compared with the value at the start, so lists already held elsewhere in the test
// process do not matter. The second thread is nested in the first to make both lists exist at the
// same time.
TEST(KrPhoneLocalizerCountryList, EachThreadHasItsOwnListFreedWhenTheThreadEnds) {
  const size_t before = KrPhoneLocalizer::CountryListsInUse();
  std::string* first_list = nullptr;
  std::thread first([&] {
    first_list = &KrPhoneLocalizer::CountryListOfThisThread();
    *first_list = "DK;NO;SE";
    EXPECT_EQ(KrPhoneLocalizer::CountryListsInUse(), before + 1);
    std::thread second([&] {
      KrPhoneLocalizer::CountryListOfThisThread() = "SE";
      EXPECT_EQ(KrPhoneLocalizer::CountryListsInUse(), before + 2);
    });
    // The join has to come before the next two checks: the second thread's list must be gone by
    // then, bringing the count from before + 2 back to before + 1. first_list is read only here,
    // inside its owning thread, because the list it points to ends with that thread.
    second.join();
    EXPECT_EQ(*first_list, "DK;NO;SE");  // another thread's call left this one alone
    EXPECT_EQ(KrPhoneLocalizer::CountryListsInUse(), before + 1);
  });
  first.join();
  EXPECT_EQ(KrPhoneLocalizer::CountryListsInUse(), before);
}

// Runs the conversions against a copy of the shipped data files in a sandbox install root, with SE
// as the home country. localizer_ is constructed with the fixture, before SetUp writes the
// registry, so InitLog comes last, once the settings are in place. Each test gets a new fixture
// and so a new localizer.
class ShippedData : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    root_ = sandbox_.Path("install");
    countrytest::CopyDataFiles(root_);
    countrytest::SetText(HKEY_CURRENT_USER, kProductKey, "InstallRoot", root_);
    countrytest::SetText(HKEY_CURRENT_USER, kProductKey, "Country", "SE");
    // Level 5 gives the mask -1, every bit set, so the tests that search the log are not missing
    // lines because of their level.
    countrytest::SetNumber(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Debug", "LogLevel", 5);
    localizer_.InitLog(kProductKey);
  }
  std::string root_;
  KrPhoneLocalizer localizer_;
};

// A rejected number comes back as an empty string, which is what the "" results stand for. The
// Brazilian rows show the parts being removed: "0021 55 11 3333 4444" loses 00 and the carrier
// code 21, while "0 21 11 3333 4444" loses 0 and 21 and gains +55. The Italian number keeps its
// leading 0, giving +3906 and so on.
TEST_F(ShippedData, ConversionsToMsisdn) {
  struct Case {
    const char* number;
    const char* country;
    const char* caller;
    const char* msisdn;
  };
  const Case cases[] = {
      {"08-123 456", "SE", "", "+468123456"},
      {"08-123 456", "", "", "+468123456"},        // home country
      {"+47 22 33 44 55", "", "", "+4722334455"},  // switches to NO
      {"0046812345678", "SE", "", "+46812345678"},
      {"22 33 44 55", "NO", "", "+4722334455"},
      {"(212) 555-1234", "US", "", "+12125551234"},
      {"1 212 555 1234", "US", "", "+12125551234"},
      {"555-1234", "US", "+12125550000", "+12125551234"},  // area code of the caller
      {"555-1234", "US", "", ""},
      {"416 555 0123", "CA", "", "+14165550123"},
      {"0021 55 11 3333 4444", "BR", "", "+551133334444"},
      {"+55 11 3333 4444", "BR", "", "+551133334444"},
      {"0 21 11 3333 4444", "BR", "", "+551133334444"},
      {"011 3333 4444", "BR", "", "+551133334444"},
      {"0055 11 3333 4444", "BR", "", ""},  // 00 needs a carrier code
      {"030 1234567", "DE", "", "+49301234567"},
      {"020 7946 0958", "GB", "", "+442079460958"},
      {"01 23 45 67 89", "FR", "", "+33123456789"},
      {"020 123 4567", "NL", "", "+31201234567"},
      {"912 345 678", "ES", "", "+34912345678"},
      {"06 1234 5678", "IT", "", "+390612345678"},
      {"12 345 67 89", "PL", "", "+48123456789"},
      {"09 1234 5678", "FI", "", "+358912345678"},
      {"551 2345", "IS", "", "+3545512345"},
      {"33 12 34 56", "DK", "", "+4533123456"},
      {"022 1234 5678", "IN", "", "+912212345678"},
      {"02 9374 4000", "AU", "", "+61293744000"},
      {"021 123 4567", "ZA", "", "+27211234567"},
      {"", "SE", "", ""},
      {"abc", "SE", "", ""},
      {"08123456", "XY", "", ""},  // unknown country
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localizer_.ConvertToMsisdn(c.number, c.country, c.caller), c.msisdn)
        << c.number << " in " << c.country;
  }
}

// A number in national form keeps its own digits, as 08123456 does, while one dialled
// internationally is rewritten with "+": "011 1 212 555 1234" loses 011 and becomes +12125551234.
TEST_F(ShippedData, ConversionsToNumber) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"+46 8 123 456", "SE", "+468123456"}, {"08123456", "SE", "08123456"},
      {"+4722334455", "SE", "+4722334455"},  {"004722334455", "SE", "+4722334455"},
      {"2125551234", "US", "2125551234"},    {"011 1 212 555 1234", "US", "+12125551234"},
  };
  for (const auto& [number, country, expected] : cases) {
    EXPECT_EQ(localizer_.ConvertToNumber(number, country), expected) << number;
  }
}

TEST_F(ShippedData, SwitchAndDefaultAreLogged) {
  // The empty country makes the localizer fall back to SE, and the "+47" then moves it to NO, so
  // this one call produces both messages checked below.
  localizer_.ConvertToMsisdn("+4722334455", "", "");
  std::string log = countrytest::ReadAll(localizer_.GetLogFileName());
  EXPECT_NE(log.find("KrPhoneLocalizer::ConvertToMsisdn | Country code not supplied. "
                     "Defaulting to [SE] \n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("KrPhoneLocalizer::DoUglyFix | The number does not belong to the default "
                     "country. Switching to [NO] \n"),
            std::string::npos)
      << log;
  // Unloading the library writes the last entry and closes the log.
  std::string file = localizer_.GetLogFileName();
  // The log object is null once this returns, so the file name is copied beforehand.
  EXPECT_TRUE(localizer_.ProcessDetach(nullptr));
  EXPECT_EQ(localizer_.GetLogObject(), nullptr);
  log = countrytest::ReadAll(file);
  // 50 is the length of the expected last entry, counting the blank and line feed at its end; it
  // has to change together with that text. The log must hold at least that many characters for
  // substr to have a valid start.
  EXPECT_EQ(log.substr(log.size() - 50), "KrPhoneLocalizer::~KrPhoneLocalizer | Destructor \n")
      << log;
}

class CountryLogFormat : public platform::testing::SandboxTest {};

TEST_F(CountryLogFormat, LevelAndTimeWithoutLeadingZerosAndABlankBeforeTheLineFeed) {
  // The expected 14:5:3 is UTC, so the process time zone is pinned, and tzset makes the C library
  // pick up the new value.
  setenv("TZ", "UTC0", 1);
  tzset();
  // 2007-11-05 14:05:03.020 UTC
  std::int64_t ticks =
      static_cast<std::int64_t>(platform::DaysFromCivil(2007, 11, 5)) * 864000000000LL +
      (14 * 3600 + 5 * 60 + 3) * 10000000LL + 20 * 10000LL + 116444736000000000LL;
  // ticks counts 100-nanosecond units from 1601: the days and the 50703 seconds of 14:05:03 are
  // scaled to that unit, 20 ms adds 200000, and the last term moves the start from 1970 back to
  // 1601. The clock is set before the localizer exists, so both entries carry the same time.
  platform::ScopedManualClock clock(ticks);
  countrytest::SetNumber(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Debug", "LogLevel", 5);
  KrPhoneLocalizer localizer;
  localizer.InitLog(kProductKey);
  localizer.Log(16, "KrCountryCodes::Load", "text");
  // With an empty text, the blank after the last bar and the blank before the line feed meet,
  // hence the two blanks in the expected line.
  localizer.Log(1, "M::N", "");
  std::string log = countrytest::ReadAll(localizer.GetLogFileName());
  char thread_part[32];
  // The thread id differs between runs, so the expected text is built from the current one, as
  // eight upper-case hex digits. Both entries are logged from this same thread.
  std::snprintf(thread_part, sizeof thread_part, "0x%08X", GetCurrentThreadId());
  EXPECT_EQ(log, std::string("16 | 14:5:3_20 | ") + thread_part +
                     " | KrCountryCodes::Load | text \n1 | 14:5:3_20 | " + thread_part +
                     " | M::N |  \n");
}

class LogLevels : public platform::testing::SandboxTest {};

// The masks do not simply grow with the level: 2 gives 15 (1+2+4+8), but 3 gives 23 (1+2+4+16),
// which drops 8 and adds 16. The tested values above 5 and the value 4 give the same mask as 1.
TEST_F(LogLevels, LevelMaskFromLogLevel) {
  const std::pair<DWORD, int> cases[] = {{0, 0}, {1, 1}, {2, 15}, {3, 23}, {4, 1}, {5, -1}, {9, 1}};
  for (const auto& [level, mask] : cases) {
    countrytest::SetNumber(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Debug", "LogLevel",
                           level);
    // A new localizer for each row makes InitLog start from the level just written, with nothing
    // carried over from the row before.
    KrPhoneLocalizer localizer;
    localizer.InitLog(kProductKey);
    // A log file name is expected even at level 0, where the mask lets no level through. A failure
    // here ends the whole table, not just the row.
    ASSERT_FALSE(localizer.GetLogFileName().empty());
    EXPECT_EQ(localizer.GetLogLevelMask(), mask) << "LogLevel " << level;
  }
}

}  // namespace
