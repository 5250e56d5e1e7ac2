/*
 * Checks how reply objects turn comma-separated records into typed fields. The tests give a fresh
 * object one record through SetData, then compare the return value with the fields it left behind.
 * Two failures are kept apart: a well-formed error record returns true, with IsError 1 and the
 * label taken from the record, while a record that cannot be parsed returns false with the label
 * "Parse Error". Values may carry percent escapes such as %2C, which must not split a field.
 */
#include <gtest/gtest.h>

#include "clientcore/KrResults.h"
#include "clientcore/tests/fake_core.h"

namespace clientcore {
namespace {

constexpr const char* kGuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
// Twenty fields, indexes 0 to 19, which the table test below addresses by number. The comma in the
// name is written %2C, so field 5 stays one field. The four flags at 12 to 15 alternate yes and
// no, so a parser that mixes up neighbouring flags fails the test.
const std::string kAccount =
    "ACC1,prepaid,+4911,+4911,G1,Jo%2C Doe,jo@x,160,12.50,10,5,month,yes,no,yes,no,+4911,Txt,"
    "x.example,sms";

// Rebuilds the record field by field with one field swapped: "a,b,c" with index 1 and an empty
// value gives "a,,c". The value goes in unescaped, so a comma inside it would add a field. An
// index past the last field returns the record unchanged.
std::string ReplaceField(const std::string& record, int index, const std::string& value) {
  std::string out;
  int i = 0;
  size_t start = 0;
  while (true) {
    size_t end = record.find(',', start);
    // substr takes a length, hence end - start; for the last field npos takes everything that is
    // left.
    std::string field = record.substr(start, end == std::string::npos ? end : end - start);
    if (i > 0) out += ',';
    out += i == index ? value : field;
    // Leaving only after the append keeps the last field, even an empty one behind a trailing
    // comma.
    if (end == std::string::npos) break;
    start = end + 1;
    ++i;
  }
  return out;
}

TEST(AccountInfoTest, FullRecord) {
  KrStatusAccountInfo info;
  ASSERT_TRUE(info.SetData(kGuid, kAccount));
  EXPECT_EQ(info.IsError, 0);
  EXPECT_EQ(info.Guid, kGuid);
  EXPECT_EQ(info.AccountType, "prepaid");
  EXPECT_EQ(info.UserName, "Jo, Doe");
  EXPECT_EQ(info.MessageLength, 160);
  EXPECT_EQ(info.PrepaidBalance, "12.50");
  EXPECT_EQ(info.Period, "month");
  EXPECT_TRUE(info.AllowedToSend);
  EXPECT_FALSE(info.AllowOriginator);
  EXPECT_TRUE(info.AllowMsIsdnOriginator);
  EXPECT_FALSE(info.AllowSignup);
  EXPECT_EQ(info.ReplyEmailSenderDomain, "x.example");
  EXPECT_EQ(info.ReplyType, "sms");
}

// Changes one field of a good record at a time, so a failure points at that field's rule. Fields
// 2, 7 and 18 may be empty; 0, 1, 8, 11, 15 and 19 may not. Flags are matched by case: "Yes" is
// refused where "yes" is accepted.
TEST(AccountInfoTest, ChecksTable) {
  struct Case {
    int field;  // 0-based
    std::string value;
    bool ok;
  };
  const Case cases[] = {
      {0, "", false},
      {1, "", false},
      {2, "", true},
      {7, "", true},
      {8, "", false},
      {11, "", false},
      {12, "Yes", false},
      {15, "", false},
      {15, "yes", true},
      {18, "", true},
      // ReplyType, the last field, must follow the domain: an empty one leaves nothing after it.
      {19, "", false},
      // A text field whose value is ERROR is data, not the error form.
      {2, "ERROR", true},
      {5, "ERROR", true},
  };
  for (const Case& c : cases) {
    KrStatusAccountInfo info;
    std::string record = ReplaceField(kAccount, c.field, c.value);
    EXPECT_EQ(info.SetData(kGuid, record), c.ok) << record;
    EXPECT_EQ(info.IsError, c.ok ? 0 : 1) << record;
    if (!c.ok) EXPECT_EQ(info.ErrorLabel, "Parse Error") << record;
  }
  KrStatusAccountInfo empty_length;
  // The table only shows that an empty length is accepted; this pins the value it yields.
  ASSERT_TRUE(empty_length.SetData(kGuid, ReplaceField(kAccount, 7, "")));
  EXPECT_EQ(empty_length.MessageLength, 0);
  KrStatusAccountInfo truncated;
  // Three of the twenty fields: a record that stops early is refused.
  EXPECT_FALSE(truncated.SetData(kGuid, "ACC1,prepaid,+4911"));
}

TEST(AccountInfoTest, ErrorFormAndItsParseError) {
  KrStatusAccountInfo info;
  // ERROR in the second field selects the error form: account, ERROR, label, message. Parsing it
  // counts as success.
  EXPECT_TRUE(info.SetData(kGuid, "ACC1,ERROR,AUTH_FAILED,Wrong%3A key"));
  EXPECT_EQ(info.IsError, 1);
  EXPECT_EQ(info.ErrorLabel, "AUTH_FAILED");
  EXPECT_EQ(info.ErrorMessage, "Wrong: key");
  KrStatusAccountInfo no_account;
  // The error form needs its account too. Without one, the record's label AUTH_FAILED gives way to
  // the parse error's.
  EXPECT_FALSE(no_account.SetData(kGuid, ",ERROR,AUTH_FAILED,Wrong"));
  EXPECT_EQ(no_account.ErrorLabel, "Parse Error");
}

TEST(MessageInfoTest, Table) {
  struct Case {
    std::string record;
    bool ok;
    LONG high;
    DWORD low;
    std::string label, text, recipients, error_label;
  };
  // Identifiers are 64-bit numbers split into halves: 4294967297 is 2^32 + 1, so high 1 and low 1.
  // ERROR counts only as the second field; one place later it is ordinary status text. The last
  // field takes the rest of the record, commas included. After a parse error, the fields that
  // could be read keep their values.
  const Case cases[] = {
      {"4294967297,Fdelivered,Delivered,+4912", true, 1, 1, "Fdelivered", "Delivered", "+4912", ""},
      {"7,Ppending,Pending,+4912,+4913", true, 0, 7, "Ppending", "Pending", "+4912,+4913", ""},
      {"7,ERROR,E1,Gone", true, 0, 7, "", "", "", "E1"},
      {"7,Fx,ERROR,+4912", true, 0, 7, "Fx", "ERROR", "+4912", ""},
      {",Fdelivered,Delivered,+4912", false, 0, 0, "Fdelivered", "Delivered", "+4912",
       "Parse Error"},
      {"7,Fdelivered,Delivered", false, 0, 7, "Fdelivered", "Delivered", "", "Parse Error"},
      {"7", false, 0, 7, "", "", "", "Parse Error"},
  };
  for (const Case& c : cases) {
    KrStatusMessageInfo info;
    EXPECT_EQ(info.SetData(kGuid, c.record), c.ok) << c.record;
    EXPECT_EQ(info.MsgIdHigh, c.high) << c.record;
    EXPECT_EQ(info.MsgIdLow, c.low) << c.record;
    EXPECT_EQ(info.StatusLabel, c.label) << c.record;
    EXPECT_EQ(info.StatusText, c.text) << c.record;
    EXPECT_EQ(info.RecipientStatuses, c.recipients) << c.record;
    EXPECT_EQ(info.ErrorLabel, c.error_label) << c.record;
  }
}

TEST(SendResultsTest, Table) {
  struct Case {
    int type;
    std::string record;
    bool ok;
    // Kept apart from ok, because an error record gives ok true and is_error 1.
    int is_error;
    LONG high;
    DWORD low;
    int count;
    std::string label;
  };
  // Type 6 carries the request identifier in its record and needs it. Type 22 has a leading field
  // before the message identifier. Type 23 starts with the message identifier, yet its error form
  // is accepted with or without a leading field. A missing count leaves 0 beside the identifier
  // already read.
  const Case cases[] = {
      {6, std::string(kGuid) + ",4294967296,3", true, 0, 1, 0, 3, ""},
      {6, std::string(kGuid) + ",ERROR,E7,Busy", true, 1, 0, 0, 0, "E7"},
      {6, ",1001,1", false, 1, 0, 1001, 1, "Parse Error"},
      {6, std::string(kGuid) + ",1001", false, 1, 0, 1001, 0, "Parse Error"},
      {22, "X,1001,2", true, 0, 0, 1001, 2, ""},
      {22, "X,ERROR,E7,Busy", true, 1, 0, 0, 0, "E7"},
      {22, "X,1001", false, 1, 0, 1001, 0, "Parse Error"},
      {23, "1001,2", true, 0, 0, 1001, 2, ""},
      {23, "X,ERROR,E7,Busy", true, 1, 0, 0, 0, "E7"},
      {23, "ERROR,E7,Busy", true, 1, 0, 0, 0, "E7"},
      {23, "1001", false, 1, 0, 1001, 0, "Parse Error"},
      // Data that merely ends in ERROR is no error form.
      {23, "1001,2,NOERROR,x", true, 0, 0, 1001, 2, ""},
  };
  for (const Case& c : cases) {
    // The SetData signatures differ, so each branch parses through the concrete type and then
    // moves the object into this base pointer for the shared checks.
    std::unique_ptr<KrStatusSendInfoBase> result;
    bool ok = false;
    if (c.type == 6) {
      auto r = std::make_unique<KrStatusSendMessageInfo>();
      ok = r->SetData(c.record);
      result = std::move(r);
    } else if (c.type == 22) {
      auto r = std::make_unique<KrStatusAddScheduledInfo>();
      ok = r->SetData(kGuid, c.record, nullptr);
      result = std::move(r);
    } else {
      auto r = std::make_unique<KrStatusChangeScheduledInfo>();
      ok = r->SetData(kGuid, c.record, nullptr);
      result = std::move(r);
    }
    EXPECT_EQ(ok, c.ok) << c.type << " " << c.record;
    EXPECT_EQ(result->IsError, c.is_error) << c.record;
    EXPECT_EQ(result->MsgIdHigh, c.high) << c.record;
    EXPECT_EQ(result->MsgIdLow, c.low) << c.record;
    EXPECT_EQ(result->SendCount, c.count) << c.record;
    EXPECT_EQ(result->ErrorLabel, c.label) << c.record;
    EXPECT_EQ(result->TypeId, c.type) << c.record;
  }
}

TEST(OtherResultsTest, DeleteUpdateCapability) {
  KrStatusDeleteScheduledInfo del;
  EXPECT_TRUE(del.SetData(kGuid, "-1,deleted%2C ok", nullptr));
  // -1 sets all 64 bits, which reads as -1 in the signed high half and 0xffffffff in the unsigned
  // low half.
  EXPECT_EQ(del.MsgIdHigh, -1);
  EXPECT_EQ(del.MsgIdLow, 0xffffffffu);
  EXPECT_EQ(del.DeleteText, "deleted, ok");
  KrStatusDeleteScheduledInfo del_short;
  // An identifier without the text after it is a parse error.
  EXPECT_FALSE(del_short.SetData(kGuid, "5", nullptr));
  KrStatusDeleteScheduledInfo del_error;
  EXPECT_TRUE(del_error.SetData(kGuid, "5,ERROR,NF,Not found", nullptr));
  EXPECT_EQ(del_error.ErrorMessage, "Not found");

  KrStatusUpdateInfo update;
  EXPECT_TRUE(update.SetData(kGuid, "0,4.6,https%3A//x,New%2C better", nullptr));
  EXPECT_EQ(update.UpdateText1, "4.6");
  EXPECT_EQ(update.UpdateText2, "https://x");
  EXPECT_EQ(update.UpdateText3, "New, better");
  KrStatusUpdateInfo update_short;
  // Unlike the delete reply, an update reply may be empty and still succeed.
  EXPECT_TRUE(update_short.SetData(kGuid, "", nullptr));
  EXPECT_EQ(update_short.IsError, 0);

  struct Cap {
    const char* record;
    int bits;
    int is_error;
  };
  // Known names add up as bits. "SMS,mms" gives 2, so names are matched by case and mms is 2; sms
  // and schedule make up the other 9 of 11. The unknown name fax adds nothing to 63 and is no
  // error.
  const Cap caps[] = {{"sms,mms,schedule", 11, 0},
                      {"", 0, 0},
                      {"sms,mms,register,schedule,capability,update,fax", 63, 0},
                      {"SMS,mms", 2, 0},
                      {"0,ERROR,AUTH_FAILED,No", 0, 1}};
  for (const Cap& c : caps) {
    KrStatusCapabilityInfo cap;
    // An arbitrary handle value, used only to see that SetData stores it unchanged, for the error
    // record as well.
    HWND window = reinterpret_cast<HWND>(0x1234);
    EXPECT_TRUE(cap.SetData(kGuid, c.record, window));
    EXPECT_EQ(cap.Capabilities, c.bits) << c.record;
    EXPECT_EQ(cap.IsError, c.is_error) << c.record;
    EXPECT_EQ(cap.NotifyWindow, window);
  }
}

TEST(GetScheduledTest, EntriesAndRecipientsInWireOrder) {
  KrStatusGetScheduledInfo list;
  // Semicolons separate entries. An entry has eleven fields, then three per recipient: the first
  // entry has two such groups, the second one.
  std::string data =
      "1001,1,flash,202612171030,999912312359,held,,,Hi%2C there,+4911,split,"
      "Pscheduled,Scheduled,+4912,Pscheduled,Scheduled,+4913;"
      "4294967296,4294967297,,202612171031,999912312359,held,,,Two,+4911,concat,"
      "Pscheduled,Scheduled,+4914";
  ASSERT_TRUE(list.SetData(kGuid, data, nullptr));
  // Stops the test here on a wrong count, since the references below would otherwise index past
  // the end.
  ASSERT_EQ(list.Entries.size(), 2u);
  const KrScheduledEntry& a = list.Entries[0];
  EXPECT_EQ(a.MsgIdLow, 1001u);
  EXPECT_EQ(a.EntryValue2, 1);
  EXPECT_EQ(a.EntryText3, "flash");
  EXPECT_EQ(a.EntryText4, "202612171030");
  EXPECT_EQ(a.EntryText6, "held");
  EXPECT_EQ(a.EntryText9, "Hi, there");
  EXPECT_EQ(a.EntryText10, "+4911");
  EXPECT_EQ(a.EntryText11, "split");
  ASSERT_EQ(a.Recipients.size(), 2u);
  EXPECT_EQ(a.Recipients[0].RecipientItem1, "Pscheduled");
  EXPECT_EQ(a.Recipients[0].RecipientItem2, "Scheduled");
  EXPECT_EQ(a.Recipients[0].RecipientItem3, "+4912");
  EXPECT_EQ(a.Recipients[1].RecipientItem3, "+4913");
  const KrScheduledEntry& b = list.Entries[1];
  EXPECT_EQ(b.MsgIdHigh, 1);
  // 4294967296 is exactly 2^32, so the low half is 0 and the high half 1.
  EXPECT_EQ(b.MsgIdLow, 0u);
  EXPECT_EQ(b.EntryValue2, 1);  // the lower half of 4294967297
  ASSERT_EQ(b.Recipients.size(), 1u);
}

TEST(GetScheduledTest, MalformedEntries) {
  // An entry that ends right after its eleventh field: a parse error, kept with one empty
  // recipient.
  KrStatusGetScheduledInfo no_recipient;
  EXPECT_FALSE(no_recipient.SetData(kGuid, "1001,1,,a,b,c,,,t,o,m", nullptr));
  ASSERT_EQ(no_recipient.Entries.size(), 1u);
  EXPECT_EQ(no_recipient.Entries[0].EntryText11, "m");
  ASSERT_EQ(no_recipient.Entries[0].Recipients.size(), 1u);
  EXPECT_EQ(no_recipient.Entries[0].Recipients[0].RecipientItem1, "");
  EXPECT_EQ(no_recipient.Entries[0].Recipients[0].RecipientItem3, "");
  EXPECT_EQ(no_recipient.ErrorLabel, "Parse Error");

  KrStatusGetScheduledInfo half_recipient;
  // One of a recipient's three fields is present: the parse fails, but the recipient stays with
  // what was read.
  EXPECT_FALSE(half_recipient.SetData(kGuid, "1001,1,,a,b,c,,,t,o,m,L", nullptr));
  ASSERT_EQ(half_recipient.Entries.size(), 1u);
  ASSERT_EQ(half_recipient.Entries[0].Recipients.size(), 1u);
  EXPECT_EQ(half_recipient.Entries[0].Recipients[0].RecipientItem1, "L");

  KrStatusGetScheduledInfo truncated;
  EXPECT_FALSE(truncated.SetData(kGuid, "1001,1,,a", nullptr));
  // An entry cut off within its eleven fields is likewise kept.
  EXPECT_EQ(truncated.Entries.size(), 1u);

  KrStatusGetScheduledInfo error;
  EXPECT_TRUE(error.SetData(kGuid, "0,ERROR,AUTH_FAILED,No", nullptr));
  EXPECT_TRUE(error.Entries.empty());
  EXPECT_EQ(error.ErrorLabel, "AUTH_FAILED");

  KrStatusGetScheduledInfo empty;
  // No data means an empty list, not a parse error.
  EXPECT_TRUE(empty.SetData(kGuid, "", nullptr));
  EXPECT_TRUE(empty.Entries.empty());
  EXPECT_EQ(empty.IsError, 0);
}

TEST(StatusErrorTest, HeadLineErrorText) {
  // Has to exist before the failing SetData below, whose log line the last check looks for.
  testing::CollectingLog log;
  KrStatusError error;
  EXPECT_TRUE(error.SetData(kGuid, "E%2C1,Text%3A here"));
  EXPECT_EQ(error.ErrorLabel, "E,1");
  EXPECT_EQ(error.ErrorMessage, "Text: here");
  KrStatusError bad;
  EXPECT_FALSE(bad.SetData(kGuid, "OnlyLabel"));
  EXPECT_EQ(bad.ErrorLabel, "Parse Error");
  EXPECT_EQ(bad.ErrorMessage, "Failed to parse HTTP header");
  // The /n/t in the expected text is plain slashes and letters, not a line break and a tab.
  EXPECT_NE(log.All().find("LogNr: 22 | Parsing failed/n/tErrorData: OnlyLabel"), std::string::npos)
      << log.All();
}

}  // namespace
}  // namespace clientcore
