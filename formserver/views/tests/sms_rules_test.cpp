// The SMS view's counting and originator rules: the lengths the status bar, the part totals and
// the checks before sending share, the To text comparison, the From field's default and the
// international-recipient check, over the registry substitute and the real country-code library.
#include <gtest/gtest.h>

#include <filesystem>

#include "countrycodes/tests/CountryTestSupport.h"
#include "formserver/views/sms/SmsRules.h"
#include "foundation/settings/KrSettings.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace sms_rules;

// Gives each test its own sandbox with an installation in it, because gtest builds a new fixture
// object per test. The plain TEST cases further down pass everything in as arguments.
class SmsRulesTest : public ::testing::Test {
 protected:
  // The library file has to be in place before anything looks up a country. copy_file creates no
  // directories and throws when the target already exists, so root must exist by then and must not
  // hold the library yet.
  void SetUp() override {
    const std::string root = sandbox_.Path("install");
    countrytest::CopyDataFiles(root);
    std::filesystem::copy_file(KR_COUNTRYCODES_SO, root + "/KrCountryCodes.so");
    Text("InstallRoot", root);
    Text("Country", "SE");
  }
  static void Text(const char* name, const std::string& value) {
    countrytest::SetText(HKEY_CURRENT_USER, countrytest::kProductKey, name, value);
  }
  static void Number(const char* name, DWORD value) {
    countrytest::SetNumber(HKEY_CURRENT_USER, countrytest::kProductKey, name, value);
  }

  platform::testing::ScopedSandbox sandbox_;
};

std::string Chars(int n) {
  return std::string(static_cast<std::size_t>(n), 'a');
}

// The rows tell the two lengths apart. With 153 per part, 307 characters are 2 * 153 + 1 and need
// 3 parts. A stored part length of 0 is taken as 160, since 470 / 160 rounds up to 3 whereas 153
// would give 4. With 100 per part, 250 characters need 3.
TEST_F(SmsRulesTest, PartsFollowTheStoredLengthsAndZeroCountsAsOneSms) {
  struct Case {
    DWORD message, concat, splitUp;
    int chars, parts;
  } cases[] = {
      {160, 153, 0, 160, 1},
      {160, 153, 0, 161, 2},
      {160, 153, 1, 161, 2},
      {160, 153, 1, 307, 3},
      {160, 153, 1, 200, 2},
      {160, 153, 0, 0, 1},
      // A stored 0 is one standard SMS, never a divisor of 0 or a limit of nothing.
      {0, 153, 0, 160, 1},
      {0, 153, 0, 170, 2},
      {160, 0, 1, 470, 3},
      {160, 100, 1, 250, 3},
  };
  for (const Case& c : cases) {
    // All three values are written for each row, so nothing is left over from the row before, and
    // the lengths are read again afterwards.
    Number("MessageLength", c.message);
    Number("ConcatMessageLength", c.concat);
    Number("SplitUpType", c.splitUp);
    const SmsLengths lengths = ReadSmsLengths();
    EXPECT_GT(lengths.message, 0);
    EXPECT_GT(lengths.concat, 0);
    EXPECT_EQ(PartsPerRecipient(lengths, c.chars), c.parts)
        << c.message << "/" << c.concat << "/" << c.splitUp << " chars " << c.chars;
  }
}

// SetUp stores InstallRoot and Country but no lengths, so these numbers come from the defaults in
// the code.
TEST_F(SmsRulesTest, DefaultsWhenNothingIsStored) {
  const SmsLengths lengths = ReadSmsLengths();
  EXPECT_EQ(lengths.message, 160);
  EXPECT_EQ(lengths.concat, 153);
  EXPECT_EQ(lengths.splitUpType, 0);
}

// The text is 162 bytes long; the two-byte line break counts once, giving 80 + 1 + 80 = 161, one
// more than a standard SMS holds.
TEST(SmsRules, ALineBreakCountsAsOneCharacter) {
  EXPECT_EQ(CountedLength(Chars(80) + "\r\n" + Chars(80)), 161);
  EXPECT_EQ(CountedLength(""), 0);
}

// The semicolon at the end leaves an empty third item, which is not counted.
TEST(SmsRules, NumbersCountsNonEmptyItems) {
  EXPECT_EQ(CountNumbers(""), 0);
  EXPECT_EQ(CountNumbers("+46701234567"), 1);
  EXPECT_EQ(CountNumbers("+46701234567;+46701234568;"), 2);
}

// Trimming takes spaces and semicolons off the ends, while a separator between two names stays and
// makes the text differ.
TEST(SmsRules, ToTextComparesTheTrimmedTexts) {
  struct Case {
    const char* field;
    const char* loaded;
    bool changed;
  } cases[] = {
      {"Bert", "Anna", true},  // same length, other recipient
      {"Anna; ", "Anna", false}, {"  Anna ;;", "Anna", false}, {"Anna; Bert", "Anna", true},
      {"", "Anna", false},  // an empty field is not a change worth asking about
      {"Anna", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RecipientTextChanged(c.field, c.loaded), c.changed)
        << "\"" << c.field << "\" vs \"" << c.loaded << "\"";
}

// The setting is not an index into the list: 1 selects the inbox entry, listed third, and 2 the
// no-reply entry, listed second. Each row checks two routes that have to agree, the combo's
// selection and the result for an empty From text.
TEST(SmsRules, DefaultOriginatorIsTheAccountPagePosition) {
  const OriginatorLabels labels;
  const Originators all{"+46701234567", "Korvanta", "+46709999999"};
  const Originators noMobile{"", "Korvanta", "+46709999999"};
  struct Case {
    Originators values;
    DWORD setting;
    const char* selectedLabel;
    const char* emptyFrom;
  } cases[] = {
      {all, 0, "(Reply To Mobile)", "MSISDNORIGINATOR"},
      {all, 1, "(Reply To Inbox)", "REPLYORIGINATOR"},
      {all, 2, "(No Reply)", "TEXTORIGINATOR"},
      {noMobile, 0, "(Reply To Inbox)", "REPLYORIGINATOR"},
      {all, 10, "(Reply To Mobile)", "MSISDNORIGINATOR"},  // the first entry
      {all, 7, "(Reply To Inbox)", "REPLYORIGINATOR"},     // past the list: the last entry
  };
  for (const Case& c : cases) {
    const auto entries = BuildOriginatorEntries(c.values, labels);
    const int index = DefaultOriginatorIndex(entries, c.values, c.setting);
    // Stops the test here, since -1 would index outside entries.
    ASSERT_GE(index, 0);
    EXPECT_NE(entries[index].text.find(c.selectedLabel), std::string::npos)
        << "setting " << c.setting << " selected " << entries[index].text;
    EXPECT_EQ(OriginatorFromText("", labels, c.values, c.setting, false), c.emptyFrom)
        << "setting " << c.setting;
  }
}

TEST(SmsRules, FromComboListsMobileNoReplyInbox) {
  const auto entries =
      BuildOriginatorEntries({"+46701234567", "Korvanta", "+46709999999"}, OriginatorLabels{});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, "+46701234567 (Reply To Mobile)");
  EXPECT_EQ(entries[1].text, "Korvanta (No Reply)");
  EXPECT_EQ(entries[2].text, "+46709999999 (Reply To Inbox)");
  EXPECT_EQ(DefaultOriginatorIndex({}, {}, 0), -1);
}

// Setting 2 would turn an empty text into TEXTORIGINATOR, so the scheduled row shows that the flag
// takes precedence over the setting. Text without one of the labels is used as the originator
// itself.
TEST(SmsRules, FromTextNamesItsKindOrIsATypedOriginator) {
  const OriginatorLabels labels;
  const Originators all{"+46701234567", "Korvanta", "+46709999999"};
  struct Case {
    const char* text;
    bool scheduled;
    const char* originator;
  } cases[] = {
      {"+46701234567 (Reply To Mobile)", false, "MSISDNORIGINATOR"},
      {"Korvanta (No Reply)", false, "TEXTORIGINATOR"},
      {"+46709999999 (Reply To Inbox)", false, "REPLYORIGINATOR"},
      {"MyShop", false, "MyShop"},
      {"", true, "MSISDNORIGINATOR"},  // a scheduled message always answers to the mobile
  };
  for (const Case& c : cases)
    EXPECT_EQ(OriginatorFromText(c.text, labels, all, 2, c.scheduled), c.originator) << c.text;
  // With no originator values at all, the setting of 1 is not followed and the mobile kind is the
  // fallback.
  EXPECT_EQ(OriginatorFromText("", labels, {}, 1, false), "MSISDNORIGINATOR");
}

// The result is the zero-based position of the first number outside the prefix, or -1: in the
// second row +4520123456 comes after one home number, giving 1.
TEST_F(SmsRulesTest, InternationalRecipientsAreFoundByTheirInternationalForm) {
  struct Case {
    DWORD convertToMsisdn;
    const char* numbers;
    const char* prefix;
    int first;
  } cases[] = {
      {1, "+46701234567;+46701234568", "+46", -1},
      {1, "+46701234567;+4520123456", "46", 1},  // digits get a "+" in front
      {1, "+4520123456", "+46", 0},
      // Numbers in their national form are home-country numbers, not international ones.
      {0, "0701234567;0701234568", "46", -1},
      {0, "0701234567;+4520123456", "46", 1},
      {1, "+4520123456", "", -1},  // no prefix: nothing is international
  };
  for (const Case& c : cases) {
    Number("ConvertToMsisdn", c.convertToMsisdn);
    EXPECT_EQ(FirstInternationalRecipient(c.numbers, c.prefix, ""), c.first)
        << c.numbers << " prefix " << c.prefix;
  }
}

}  // namespace
