/*
 * Checks how status reports reach the recipients of a message and when they move the message's own
 * status. The status tests build a message with four fixed recipients, feed it through
 * UpdateStatus or UpdateRecipientStatuses, and compare the recipients' texts, joined into one
 * string, along with the message status. The two entry points differ in one rule: a single final
 * recipient settles the message in the first, while the second needs a final label in every line
 * of its entry. The last test covers HasChanged, which compares two messages.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/shared/KrMessage/CKrMessage.h"
#include "foundation/settings/KrSettings.h"
#include "platform/testing/sandbox.h"

namespace {

class StatusUpdateTest : public platform::testing::SandboxTest {
 protected:
  // Two to-recipients, one cc and one bcc.
  static void AddRecipients(CKrMessage& message) {
    // 4790 is a prefix of 47901, so a lookup that compared only the start of a number would also
    // hit Bob and fail the tests.
    message.AddRecipient(new CMsgRecipient("Ann", "4790", "+4790", 0, "", ""), RECIPIENTS_TO);
    message.AddRecipient(new CMsgRecipient("Bob", "47901", "+47901", 0, "", ""), RECIPIENTS_TO);
    message.AddRecipient(new CMsgRecipient("Cid", "4611", "+4611", 1, "", ""), RECIPIENTS_CC);
    message.AddRecipient(new CMsgRecipient("Dan", "4512", "+4512", 2, "", ""), RECIPIENTS_BCC);
  }
  // The status texts of all recipients in list order, "-" for none.
  static std::string Texts(CKrMessage& message) {
    std::string texts;
    // The order To, Cc, Bcc fixes each recipient's place: in "- Delivered! - - " the second is
    // Bob, and "!" marks a final status. A space follows the last entry too, so expected strings
    // must end with one.
    for (int list : {RECIPIENTS_TO, RECIPIENTS_CC, RECIPIENTS_BCC}) {
      for (const auto& r : *message.GetRecipientList(list)) {
        texts += r->GetStatusText().empty() ? "-" : r->GetStatusText();
        texts += r->IsFinal() ? "!" : "";
        texts += ' ';
      }
    }
    return texts;
  }
  static void SetConvertToMsisdn(DWORD value) {
    // A failing ASSERT_TRUE returns from this helper only; the calling test goes on with the
    // setting unchanged.
    ASSERT_TRUE(KrSettings::WriteDword(value, KrSettings::GetRootKey(), "ConvertToMsisdn"));
  }
};

// A field that holds ";" is split at ";" alone, and one without it is split at ",", as
// "+4790;+4611," and "+47901,+4512" show together. "+0" stands for all recipients, and the empty
// piece in "4790;;+0" is passed over.
TEST_F(StatusUpdateTest, UpdateStatusMatchesRecipients) {
  struct Case {
    DWORD convert;
    const char* recipients;
    const char* texts;  // after one update with the text "D"
  } cases[] = {
      {1, "+0", "D D D D "},
      {1, "4790", "D - - - "},   // "+" added, then equal
      {0, "4790", "D - - - "},   // equal once the "+" is dropped
      {1, "+4790", "D - - - "},  // not a prefix of +47901
      {1, "479", "- - - - "},    // a shorter number is no match
      {1, "", "- - - - "},       // an empty field names nobody
      {0, "", "- - - - "},
      {1, "+", "- - - - "},
      {1, "+4790;+4611,", "D - - - "},  // ";" is the separator, so "+4611," is one field
      {1, "+4790;+4611", "D - D - "},
      {1, "+47901,+4512", "- D - D "},
      {1, "4790;;+0", "D D D D "},
  };
  for (const auto& c : cases) {
    SetConvertToMsisdn(c.convert);
    CKrMessage message;
    AddRecipients(message);
    // S_OK is expected even when the field matches nobody, as with "479"; the message still takes
    // the text and label for itself.
    EXPECT_EQ(message.UpdateStatus({"Delivered", "D", c.recipients}), S_OK);
    EXPECT_EQ(Texts(message), c.texts) << "'" << c.recipients << "' convert " << c.convert;
    EXPECT_EQ(message.GetStatusText(), "D");
    EXPECT_EQ(message.GetStatusLabel(), "Delivered");
    EXPECT_EQ(message.GetStatus(), MSGSTATUS_PENDING) << "no final label";
  }
}

TEST_F(StatusUpdateTest, OneFinalRecipientMakesTheMessageSent) {
  CKrMessage message;
  AddRecipients(message);
  // The leading "F" makes a label final; plain "Delivered" in the test above is not.
  message.UpdateStatus({"FDelivered", "Delivered", "+47901"});
  EXPECT_EQ(Texts(message), "- Delivered! - - ");
  EXPECT_EQ(message.GetStatus(), MSGSTATUS_SENT) << "although the others have no final status";
  EXPECT_EQ(message.GetLastErrorCode(), 6);
  EXPECT_EQ(message.GetMsgStatusText(), "Sent");
}

TEST_F(StatusUpdateTest, EleventhUpdateGivesUnknownToSilentRecipients) {
  CKrMessage message;
  AddRecipients(message);
  // Ten updates still leave silent recipients alone. At count 11 those without a status get the
  // final text "Unknown", and that makes the message sent. Ann already has a text, so she keeps
  // "Queued" and stays not final.
  for (int i = 0; i < 10; ++i) message.UpdateStatus({"Pending", "Queued", "+4790"});
  EXPECT_EQ(Texts(message), "Queued - - - ");
  EXPECT_EQ(message.GetStatus(), MSGSTATUS_PENDING);
  message.UpdateStatus({"Pending", "Queued", "+4790"});
  EXPECT_EQ(message.GetUpdateCount(), 11);
  EXPECT_EQ(Texts(message), "Queued Unknown! Unknown! Unknown! ");
  EXPECT_EQ(message.GetStatus(), MSGSTATUS_SENT);
  EXPECT_EQ(message.GetLastErrorCode(), 6);
}

// Status 8 needs a final label in every line of the entry, so one final and one pending line leave
// 3. An entry with no lines meets that rule trivially, hence S_OK and 8. E_FAIL means that no
// recipient changed and the rule was not met either.
TEST_F(StatusUpdateTest, ScheduledEntryMatchesAndReportsChanges) {
  struct Case {
    const char* name;
    KrScheduledStatusEntry entry;
    HRESULT result;
    const char* texts;
    int status;
  } cases[] = {
      {"with and without plus", {{"4790", "P", "A"}, {"+4611", "P", "C"}}, S_OK, "A - C - ", 3},
      {"prefix is no match", {{"+4790", "P", "A"}}, S_OK, "A - - - ", 3},
      {"empty number", {{"", "P", "X"}}, E_FAIL, "- - - - ", 3},
      {"every recipient", {{"+0", "P", "X"}}, S_OK, "X X X X ", 3},
      {"unchanged", {{"+47901", "", ""}}, E_FAIL, "- - - - ", 3},
      {"unchanged but final", {{"+47901", "F", ""}}, S_OK, "- -! - - ", 8},
      {"no recipients", {}, S_OK, "- - - - ", 8},
      {"one of two final", {{"+4790", "F", "A"}, {"+47901", "P", "B"}}, S_OK, "A! B - - ", 3},
  };
  for (auto& c : cases) {
    CKrMessage message;
    AddRecipients(message);
    EXPECT_EQ(message.UpdateRecipientStatuses(c.entry), c.result) << c.name;
    EXPECT_EQ(Texts(message), c.texts) << c.name;
    EXPECT_EQ(message.GetStatus(), c.status) << c.name;
    EXPECT_EQ(message.GetMsgStatusText(), "") << c.name << ": the label is left alone";
  }
}

TEST_F(StatusUpdateTest, SameStatusAgainIsNoChangeUnlessAllFinal) {
  CKrMessage message;
  AddRecipients(message);
  const KrScheduledStatusEntry entry = {{"+4790", "P", "Queued"}, {"+47901", "P", "Queued"}};
  EXPECT_EQ(message.UpdateRecipientStatuses(entry), S_OK);
  // Label and text equal what the first call stored, and "P" is not final, so there is nothing to
  // report.
  EXPECT_EQ(message.UpdateRecipientStatuses(entry), E_FAIL);
  const KrScheduledStatusEntry done = {{"+4790", "FOK", "Sent"}, {"+47901", "FOK", "Sent"}};
  EXPECT_EQ(message.UpdateRecipientStatuses(done), S_OK);
  EXPECT_EQ(message.UpdateRecipientStatuses(done), S_OK) << "every label final";
  EXPECT_EQ(message.GetStatus(), MSGSTATUS_SERVER_SENT);
}

// A message whose subject cannot be read.
class BrokenMessage : public CKrMessage {
 public:
  std::string GetSubject(BOOL) const override { throw std::runtime_error("broken"); }
};

TEST_F(StatusUpdateTest, HasChangedComparesFieldGroups) {
  auto make = [](const char* subject, const char* cc) {
    auto message = std::make_unique<CKrMessage>();
    message->SetSubject(subject);
    message->SetText("body");
    message->SetSendDate(FILETIME{100, 200});
    message->AddRecipient(new CMsgRecipient("Ann", "1", "+471", 0, "", ""), RECIPIENTS_TO);
    message->AddRecipient(new CMsgRecipient("Cc", "2", cc, 1, "", ""), RECIPIENTS_CC);
    return message;
  };
  auto old = make("s", "+472");
  // The message from make lives until the end of the full expression, so the reference stays valid
  // during the call. The second argument decides whether statuses count: 1 compares them, 0 leaves
  // them out.
  EXPECT_EQ(old->HasChanged(*make("s", "+472"), 1), 0);
  EXPECT_EQ(old->HasChanged(*make("other", "+472"), 0), 1);
  EXPECT_EQ(old->HasChanged(*make("s", "+479"), 1), 0) << "cc recipients are not compared";

  auto later = make("s", "+472");
  // One unit in the low half of a FILETIME, 100 nanoseconds, already counts as a change.
  later->SetSendDate(FILETIME{101, 200});
  EXPECT_EQ(old->HasChanged(*later, 0), 1);

  auto sent = make("s", "+472");
  sent->SetStatus(MSGSTATUS_SENT, 0);
  EXPECT_EQ(old->HasChanged(*sent, 0), 0) << "statuses ignored";
  EXPECT_EQ(old->HasChanged(*sent, 1), 1);
  auto relabelled = make("s", "+472");
  // A recipient's label belongs to the status group, so it is noticed with 1 and ignored with 0.
  relabelled->GetFirstRecipient(RECIPIENTS_TO)->SetStatusLabel("FOK");
  EXPECT_EQ(old->HasChanged(*relabelled, 0), 0);
  EXPECT_EQ(old->HasChanged(*relabelled, 1), 1);

  BrokenMessage broken;
  EXPECT_EQ(old->HasChanged(broken, 0), 1) << "a failed comparison never drops a change";
}

}  // namespace
