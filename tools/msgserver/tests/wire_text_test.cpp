/*
 * Round-trips texts, accounts and messages through the format and parse functions and checks that
 * the fields compared come back equal. The string helpers are tested first, because the file
 * formats need separators inside a field to survive. Bad input is expected to add entries to an
 * error list while the parser carries on with the remaining lines.
 */
#include "tools/msgserver/wire_text.h"

#include <gtest/gtest.h>

#include "tools/msgserver/accounts.h"
#include "tools/msgserver/message_store.h"

namespace msgserver {
namespace {

// Each case runs in both directions, so a changed escape must still be undone by its counterpart.
// A CR without LF passes through unchanged.
TEST(WireText, EscapesAndUnescapesEveryReservedCharacter) {
  struct Case {
    const char* plain;
    const char* wire;
  } cases[] = {
      {"", ""},
      {"a,b;c:d%e", "a%2Cb%3Bc%3Ad%25e"},
      {"line1\r\nline2\nline3", "line1%0D%0Aline2%0Aline3"},
      {"%2C", "%252C"},  // an escape sequence in the text survives as text
      {"lone\rcr", "lone\rcr"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeField(c.plain), c.wire) << "plain=" << c.plain;
    EXPECT_EQ(UnescapeField(c.wire), c.plain) << "wire=" << c.wire;
  }
}

TEST(WireText, CutTokenLeavesTheRest) {
  std::string text = "a: b: c";
  EXPECT_EQ(CutToken(text, ": "), "a");
  EXPECT_EQ(text, "b: c");
  std::string none = "abc";
  EXPECT_EQ(CutToken(none, ","), "abc");
  EXPECT_EQ(none, "");
}

// A count of 4 allows three cuts, so the commas after the third stay in the last field. With too
// few commas the result is shorter, not padded.
TEST(WireText, SplitFieldsKeepsCommasInTheLastField) {
  std::vector<std::string> f = SplitFields("g,acc,,+1,+2,+3", 4);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[2], "");
  EXPECT_EQ(f[3], "+1,+2,+3");
  EXPECT_EQ(SplitFields("a,b", 5).size(), 2u);
}

TEST(WireText, AccountsSurviveFormatAndParse) {
  Account a = DemoAccount();
  // A key that has no member of its own must also survive the round trip.
  a.extra["note"] = "kept";
  a.balance = -3;
  std::vector<std::string> errors;
  std::vector<Account> back = ParseAccounts(FormatAccounts({a}), &errors);
  ASSERT_TRUE(errors.empty()) << errors.front();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].id, a.id);
  EXPECT_EQ(back[0].auth_id, a.auth_id);
  EXPECT_EQ(back[0].balance, -3);
  EXPECT_EQ(back[0].originators, a.originators);
  EXPECT_EQ(back[0].capabilities, a.capabilities);
  EXPECT_EQ(back[0].extra.at("note"), "kept");
}

TEST(WireText, BadAccountLinesAreReported) {
  std::vector<std::string> errors;
  ParseAccounts("[account ../x]\nbalance = 1\n[account OK]\nbalance = many\nstray\n", &errors);
  // The four reports cover the bad id, the balance below it, the balance that is no number, and
  // the stray line.
  EXPECT_EQ(errors.size(), 4u);
  EXPECT_FALSE(IsSafeAccountId(""));
  EXPECT_FALSE(IsSafeAccountId(".."));
  EXPECT_FALSE(IsSafeAccountId("a\\b"));
  // The longest accepted id has 31 characters.
  EXPECT_FALSE(IsSafeAccountId(std::string(32, 'a')));
  EXPECT_TRUE(IsSafeAccountId(std::string(31, 'a')));
}

TEST(WireText, MessagesSurviveFormatAndParse) {
  StoredMessage m;
  m.id = 1234567890123;
  m.account = "A,1";
  m.text = "Hi, you;\r\nthere: 100%";
  m.recipients = {"+4711", "+47;22"};
  m.scheduled = true;
  m.send_time = "202612171530";
  std::vector<std::string> errors;
  // The appended garbage line must cost one error and leave the good message intact.
  std::vector<StoredMessage> back = ParseMessages(FormatMessages({m}) + "garbage\n", &errors);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(back[0].id, m.id);
  EXPECT_EQ(back[0].account, m.account);
  EXPECT_EQ(back[0].text, m.text);
  EXPECT_EQ(back[0].recipients, m.recipients);
  EXPECT_TRUE(back[0].scheduled);
  EXPECT_EQ(back[0].send_time, m.send_time);
}

}  // namespace
}  // namespace msgserver
