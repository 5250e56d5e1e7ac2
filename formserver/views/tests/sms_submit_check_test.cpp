// The checks before an SMS is sent, step by step, over the registry substitute and the real
// country-code library: which box is shown, what the answers do, and what comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "countrycodes/tests/CountryTestSupport.h"
#include "formserver/views/sms/SmsSubmitCheck.h"
#include "foundation/settings/KrSettings.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace sms_rules;

// The values Windows message boxes return for Yes and No (IDYES and IDNO).
constexpr int kYes = 6, kNo = 7;

// Records every box and answers them in turn (Yes when the answers run out).
class RecordingPrompts : public SmsCheckPrompts {
 public:
  int Box(const std::string& text, UINT type) override {
    boxes.push_back({text, type});
    const int answer = next < answers.size() ? answers[next] : kYes;
    ++next;
    return answer;
  }
  // Only alert 1, the question about invalid recipients, can be on; any other number reports off.
  bool AlertEnabled(int number) override { return number == 1 && invalidAlert; }
  // Counts the call and leaves the submission's recipients as they are, so later checks still see
  // the numbers given in the test.
  void ReplaceRecipients() override { ++replaced; }
  void OpenRefillPage(const std::string& address) override { opened.push_back(address); }

  struct Shown {
    std::string text;
    UINT type;
  };
  std::vector<Shown> boxes;
  std::vector<int> answers;
  std::size_t next = 0;
  bool invalidAlert = true;
  int replaced = 0;
  std::vector<std::string> opened;
};

// A sandbox with the installation the country-code library needs, home country Sweden.
class Installation {
 public:
  // A plain class and not a fixture, so that a loop can build a new one per row and drop its
  // settings with it. The files are placed before InstallRoot points at them.
  Installation() {
    const std::string root = sandbox_.Path("install");
    countrytest::CopyDataFiles(root);
    std::filesystem::copy_file(KR_COUNTRYCODES_SO, root + "/KrCountryCodes.so");
    Text("InstallRoot", root);
    Text("Country", "SE");
  }
  // Static, but meaningful only while an Installation is alive, because its sandbox holds the
  // registry that is written to.
  static void Text(const char* name, const std::string& value) {
    countrytest::SetText(HKEY_CURRENT_USER, countrytest::kProductKey, name, value);
  }
  static void Number(const char* name, DWORD value) {
    countrytest::SetNumber(HKEY_CURRENT_USER, countrytest::kProductKey, name, value);
  }

 private:
  platform::testing::ScopedSandbox sandbox_;
};

std::string Chars(int n) {
  return std::string(static_cast<std::size_t>(n), 'a');
}

// Two numbers in international form and the matching display texts, in the same order and with the
// same separator.
const char* const kTwo = "+46701234567;+46701234568";
const char* const kTwoTexts = "Anna (070-1234567);Bert (070-1234568)";

// One submission, the answers given and the expected outcome. anyInvalid and anyValid are flags
// handed to the check as they are, so a row can mark recipients invalid without using a bad
// number.
struct Step {
  const char* name;
  std::vector<std::pair<const char*, DWORD>> settings;
  const char* numbers;
  int anyInvalid, anyValid;
  std::string message;
  std::vector<int> answers;
  bool ok;
  const char* boxSays;  // part of the last box's text; empty: no box
  UINT boxType;
  // Expected number of ReplaceRecipients calls: 0 when the check stops in steps 1 to 3, 1 once it
  // gets past them.
  int replaced;
};

// Step 2 also has an invalid recipient, so its box shows that the limit (3 recipients against 2)
// is tested before the invalid question.
TEST(SmsSubmitCheck, EachStepInItsOrder) {
  // Totals are parts times recipients. 200 characters at the default 153 per part make 2 parts, so
  // two recipients give 4 messages: that is the number in the question of step 8, and it exceeds
  // the limit of 3 in step 9. With a stored length of 0, 160 characters stay one part, and 2
  // messages just meet the limit of 2.
  const Step steps[] = {
      {"1 no recipient", {}, "", 0, 0, "Hi", {}, false, "at least one valid", kErrorBox, 0},
      {"2 recipient limit before the invalid question",
       {{"TotalSMSRecipientLimit", 2}},
       "+46701234567;+46701234568;+46701234569",
       1,
       1,
       "Hi",
       {},
       false,
       "total number of recipients exceeds",
       kErrorBox,
       0},
      {"3 none valid", {}, kTwo, 1, 0, "Hi", {}, false, "None of the recipients", kErrorBox, 0},
      {"3 some invalid, No",
       {},
       kTwo,
       1,
       1,
       "Hi",
       {kNo},
       false,
       "Not all recipients",
       kQuestionBox,
       0},
      {"3 some invalid, Yes",
       {},
       kTwo,
       1,
       1,
       "Hi",
       {kYes},
       true,
       "Not all recipients",
       kQuestionBox,
       1},
      {"5 empty text, recipients replaced anyway",
       {},
       kTwo,
       0,
       1,
       "",
       {},
       false,
       "Please enter message text",
       kErrorBox,
       1},
      {"6 truncation 0 refuses 161",
       {},
       kTwo,
       0,
       1,
       Chars(161),
       {},
       false,
       "longer that an SMS",
       kErrorBox,
       1},
      {"6 a line break counts once",
       {},
       kTwo,
       0,
       1,
       Chars(80) + "\r\n" + Chars(80),
       {},
       false,
       "longer that an SMS",
       kErrorBox,
       1},
      {"6 truncation 1 sends it",
       {{"TruncationMode", 1}},
       kTwo,
       0,
       1,
       Chars(161),
       {},
       true,
       "",
       0,
       1},
      {"7 recipients per SMS",
       {{"RecipientLimit", 1}},
       kTwo,
       0,
       1,
       "Hi",
       {},
       false,
       "You have specified 2 recipients for this SMS message.\n\nThe maximum amount of "
       "recipients per SMS message is 1.",
       kErrorBox,
       1},
      {"8 parts question, No",
       {{"NumberMessagesInformation", 1}, {"TruncationMode", 1}, {"SplitUpType", 1}},
       kTwo,
       0,
       1,
       Chars(200),
       {kNo},
       false,
       "sent as 4 separate SMS",
       kQuestionBox,
       1},
      {"9 total limit names the limit",
       {{"TotalSMSLimit", 3}, {"TruncationMode", 1}, {"SplitUpType", 1}},
       kTwo,
       0,
       1,
       Chars(200),
       {},
       false,
       "only allowed to send 3 SMS",
       kErrorBox,
       1},
      {"9 a stored length of 0 counts as 160",
       {{"TotalSMSLimit", 2}, {"MessageLength", 0}},
       kTwo,
       0,
       1,
       Chars(160),
       {},
       true,
       "",
       0,
       1},
      {"12 all passed", {}, kTwo, 0, 1, Chars(160), {}, true, "", 0, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Installation install;  // every step starts from the defaults
    for (const auto& [name, value] : s.settings) Installation::Number(name, value);
    SmsSubmission m{s.numbers,  *s.numbers ? kTwoTexts : "",
                    s.message,  s.anyInvalid,
                    s.anyValid, "REPLYORIGINATOR"};
    RecordingPrompts prompts;
    prompts.answers = s.answers;
    EXPECT_EQ(ValidateSmsSubmission(m, prompts, nullptr), s.ok);
    EXPECT_EQ(prompts.replaced, s.replaced);
    // Looks at the last box, the one that ended the check or was answered last; the ASSERT keeps
    // back() off an empty vector.
    if (*s.boxSays) {
      ASSERT_FALSE(prompts.boxes.empty());
      EXPECT_NE(prompts.boxes.back().text.find(s.boxSays), std::string::npos)
          << prompts.boxes.back().text;
      EXPECT_EQ(prompts.boxes.back().type, s.boxType);
    } else {
      // gtest evaluates the streamed text only when the expectation fails, and then there is a
      // first box to show.
      EXPECT_TRUE(prompts.boxes.empty()) << prompts.boxes.front().text;
    }
    // No AllowedRecipientPrefix is stored, so the international check that can change the
    // originator does not apply.
    EXPECT_EQ(m.originator, "REPLYORIGINATOR");
  }
}

// The same flags as the step 3 rows that ask, but with alert 1 off no question is shown and the
// submission passes.
TEST(SmsSubmitCheck, InvalidRecipientsGoOnSilentlyWhenTheAlertIsOff) {
  Installation install;
  SmsSubmission m{kTwo, kTwoTexts, "Hi", 1, 1, "REPLYORIGINATOR"};
  RecordingPrompts prompts;
  prompts.invalidAlert = false;
  EXPECT_TRUE(ValidateSmsSubmission(m, prompts, nullptr));
  EXPECT_TRUE(prompts.boxes.empty());
}

// +4520123456 lies outside prefix 46. Without an own number the submission is refused; with one
// the user is asked, and Yes rewrites the originator inside m to MSISDNORIGINATOR while No leaves
// it and stops. A submission that already uses the mobile originator is not checked.
TEST(SmsSubmitCheck, InternationalRecipients) {
  struct Case {
    const char* name;
    const char* prefix;
    DWORD convertToMsisdn;
    const char* ownNumber;
    const char* numbers;
    const char* originator;
    int answer;
    bool ok;
    const char* originatorAfter;
    const char* boxSays;
  } cases[] = {
      {"digits get a +, foreign number, no own number", "46", 1, "", "+46701234567;+4520123456",
       "REPLYORIGINATOR", kYes, false, "REPLYORIGINATOR", "re-register your account"},
      {"own number, Yes changes the originator", "46", 1, "+46701111111",
       "+46701234567;+4520123456", "REPLYORIGINATOR", kYes, true, "MSISDNORIGINATOR",
       "change the originator"},
      {"own number, No stops", "+46", 1, "+46701111111", "+4520123456", "TEXTORIGINATOR", kNo,
       false, "TEXTORIGINATOR", "change the originator"},
      {"the mobile originator skips the check", "46", 1, "", "+4520123456", "MSISDNORIGINATOR",
       kYes, true, "MSISDNORIGINATOR", ""},
      // National numbers (ConvertToMsisdn 0) are home-country numbers.
      {"national numbers are not international", "46", 0, "", "0701234567;0701234568",
       "REPLYORIGINATOR", kYes, true, "REPLYORIGINATOR", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation install;
    Installation::Text("AllowedRecipientPrefix", c.prefix);
    Installation::Number("ConvertToMsisdn", c.convertToMsisdn);
    KrSettings::SetMsisdnOriginator(c.ownNumber);
    SmsSubmission m{c.numbers, "x", "Hi", 0, 1, c.originator};
    RecordingPrompts prompts;
    prompts.answers = {c.answer};
    EXPECT_EQ(ValidateSmsSubmission(m, prompts, nullptr), c.ok);
    EXPECT_EQ(m.originator, c.originatorAfter);
    if (*c.boxSays) {
      ASSERT_EQ(prompts.boxes.size(), 1u);
      EXPECT_NE(prompts.boxes[0].text.find(c.boxSays), std::string::npos);
    } else {
      EXPECT_TRUE(prompts.boxes.empty());
    }
  }
}

// Two recipients with a one-part text need 2 messages: a balance of 2 is enough, 1 is not. When it
// falls short the submission fails whichever answer is given; Yes additionally opens the refill
// page. The demo type is treated like prepaid, and postpaid skips the balance.
TEST(SmsSubmitCheck, PrepaidBalance) {
  struct Case {
    const char* type;
    DWORD balance;
    int answer;
    bool ok;
    bool asked;
    bool opened;
  } cases[] = {
      {"demo", 0, kYes, false, true, true},      {"demo", 0, kNo, false, true, false},
      {"prepaid", 2, kYes, true, false, false},  {"prepaid", 1, kNo, false, true, false},
      {"postpaid", 0, kYes, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.balance));
    Installation install;
    KrSettings::SetAccountType(c.type);
    KrSettings::SetPrepaidBalance(c.balance);
    SmsSubmission m{kTwo, kTwoTexts, "Hi", 0, 1, "REPLYORIGINATOR"};
    RecordingPrompts prompts;
    prompts.answers = {c.answer};
    // Starts at -1 so that a total written by the check can be told from one left alone, which is
    // expected for postpaid.
    int total = -1;
    EXPECT_EQ(ValidateSmsSubmission(m, prompts, &total), c.ok);
    const bool prepaid = std::string(c.type) != "postpaid";
    EXPECT_EQ(total, prepaid ? 2 : -1);
    EXPECT_EQ(prompts.boxes.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(prompts.boxes[0].type, kBalanceBox);
      EXPECT_NE(prompts.boxes[0].text.find("only " + std::to_string(c.balance) + " messages"),
                std::string::npos);
    }
    EXPECT_EQ(prompts.opened.size(), c.opened ? 1u : 0u);
  }
}

}  // namespace
