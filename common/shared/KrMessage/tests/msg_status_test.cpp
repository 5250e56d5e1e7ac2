/*
 * Pins down the rules tied to a message's status: its label and short name, which changes need
 * force, when it counts as final and which values are server states. The first tests call the free
 * lookup functions, and the later ones drive a message through SetStatus. The expected values are
 * tables of plain numbers, so renumbering a status constant shows up as a failure.
 */
#include <gtest/gtest.h>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/MsgStatus.h"
#include "platform/testing/sandbox.h"

namespace {

class MsgStatusTest : public platform::testing::SandboxTest {};

TEST_F(MsgStatusTest, LabelsByStatus) {
  struct Case {
    int status;
    const char* label;  // null: no label, the text stays as it was
  } cases[] = {
      {0, nullptr},
      {1, "Sent"},
      {2, nullptr},
      {3, "Pending"},
      {4, "Waiting for message ID from server"},
      {5, "Sent, awaiting status..."},
      {6, "Waiting for message ID from server"},
      {7, "Scheduled on server"},
      {8, "Sent from server"},
      {9, "Error when server tried to send message"},
      {10, "Deleted on server"},
      {11, nullptr},
      {12, "Waiting for deletion status from server"},
      {13, "Changed on client"},
      {14, "Waiting for change status from server"},
      {15, "Trying to delete on server"},
      {100, "Deleted"},
      {101, nullptr},
  };
  for (const auto& c : cases) {
    // A status without a label leaves the caller's string untouched and still returns 0, so the
    // return value does not tell whether a label was found.
    std::string label = "sentinel";
    EXPECT_EQ(GetStatusLabel(c.status, &label), 0);
    EXPECT_EQ(label, c.label != nullptr ? c.label : "sentinel") << "status " << c.status;
  }
  // A null target is accepted and ignored.
  EXPECT_EQ(GetStatusLabel(1, nullptr), 0);
}

TEST_F(MsgStatusTest, ShortNames) {
  EXPECT_EQ(GetMsgStatusNameShort(3), "MSGSTATUS_PENDING");
  EXPECT_EQ(GetMsgStatusNameShort(15), "MSGSTATUS_SERVER_RETRY_DELETE");
  // A status without a name comes back as its decimal number. That includes 100, although it does
  // have a label.
  EXPECT_EQ(GetMsgStatusNameShort(100), "100");
  EXPECT_EQ(GetMsgStatusNameShort(11), "11");
  EXPECT_EQ(GetMsgStatusNameShort(-4), "-4");
}

// Status 10, 12 and 15 need the force flag; every other status is taken as it comes.
TEST_F(MsgStatusTest, StatusByForceTable) {
  for (int status : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 100, 101}) {
    for (int force : {0, 1}) {
      CKrMessage message;
      message.SetStatus(MSGSTATUS_SENT, 0);  // label "Sent"
      // A refused change also returns S_OK, so a caller has to read the status back to learn
      // whether it was taken.
      EXPECT_EQ(message.SetStatus(status, force), S_OK);
      const bool guarded = status == 10 || status == 12 || status == 15;
      const int expected = guarded && force == 0 ? MSGSTATUS_SENT : status;
      EXPECT_EQ(message.GetStatus(), expected) << "status " << status << " force " << force;
      // Starts from the earlier label because a status without one keeps the old text: after a
      // change to 0 the message still says "Sent".
      std::string label = "Sent";
      GetStatusLabel(expected, &label);
      EXPECT_EQ(message.GetMsgStatusText(), label) << "status " << status << " force " << force;
    }
  }
}

// In this table 2, 9, 10 and 100 are final whatever the recipients say. 1 and 8 depend on the
// labels: "FF" is final, while one pending or empty label is enough to prevent it. With no
// recipients, 1 counts as final.
TEST_F(MsgStatusTest, FinalStatusTable) {
  struct Case {
    int status;
    const char* labels;  // one character per to-recipient: 'F' final, '-' other, '0' empty
    int final;
  } cases[] = {
      {2, "", 1},   {2, "-", 1},  {9, "-", 1},  {10, "0", 1}, {100, "-", 1},
      {1, "", 1},   {1, "FF", 1}, {1, "F-", 0}, {1, "F0", 0}, {8, "F", 1},
      {5, "FF", 0}, {3, "", 0},   {7, "F", 0},  {13, "", 0},  {4, "F", 0},
  };
  for (const auto& c : cases) {
    CKrMessage message;
    // Forced, because status 10 would otherwise be refused and its row would test the default
    // status.
    message.SetStatus(c.status, 1);
    for (const char* l = c.labels; *l != '\0'; ++l) {
      const std::string label = *l == 'F' ? "Final" : (*l == '-' ? "Pending" : "");
      message.AddRecipient(new CMsgRecipient("n", "1", "+1", 0, "", label), RECIPIENTS_TO);
    }
    EXPECT_EQ(message.HasFinalStatus(), c.final)
        << "status " << c.status << " labels \"" << c.labels << "\"";
  }
  // Cc and bcc recipients count as well.
  CKrMessage message;
  message.SetStatus(1, 0);
  message.AddRecipient(new CMsgRecipient("n", "1", "+1", 2, "", "Waiting"), RECIPIENTS_BCC);
  EXPECT_EQ(message.HasFinalStatus(), 0);
}

TEST_F(MsgStatusTest, SavedStatusAndServerStates) {
  CKrMessage message;
  message.SetSavedStatus(MSGSTATUS_SERVER_SCHEDULED);
  message.SetStatus(MSGSTATUS_AWAITMSGID, 0);
  // The saved status is held apart from the current one, so the SetStatus call in between does not
  // overwrite it.
  EXPECT_EQ(message.RestoreStatus(), 1);
  EXPECT_EQ(message.GetStatus(), MSGSTATUS_SERVER_SCHEDULED);
  for (int status = 0; status <= 16; ++status) {
    // Without force, 12 would be refused and the message would stay at 11 from the previous round,
    // which is not a server state.
    message.SetStatus(status, 1);
    const bool server = status == 7 || status == 8 || status == 9 || status == 12 || status == 13 ||
                        status == 14 || status == 15;
    EXPECT_EQ(message.IsServerStatus(), server) << status;
  }
}

}  // namespace
