/*
 * Checks a message object in memory, without writing an envelope: its defaults, what the setters
 * refuse, the recipient lists, scheduling, the data coding value and the mode. The fixture stops
 * the clock at a fixed time, which a new message takes as its dates and against which send times
 * are judged. One test moves that clock forward to separate the stored scheduled flag from the
 * live check of the send time.
 */
#include <gtest/gtest.h>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/CMMSMessage.h"
#include "platform/base/filetime.h"
#include "platform/sync/manual_clock.h"
#include "platform/testing/sandbox.h"

namespace {

constexpr std::int64_t kNow = 0x01C81FA5'12345678LL;

class MessageTest : public platform::testing::SandboxTest {
 protected:
  platform::ScopedManualClock clock_{kNow};
};

TEST_F(MessageTest, Defaults) {
  CKrMessage message;
  EXPECT_EQ(message.GetStatus(), MSGSTATUS_PENDING);
  EXPECT_EQ(message.GetMsgStatusText(), "") << "the label is set only by SetStatus or a document";
  EXPECT_EQ(message.GetMessageType(), 0);
  EXPECT_EQ(message.IsNewMessage(), 1);
  EXPECT_EQ(message.GetRecipientCount(), 0);
  EXPECT_EQ(platform::FileTimeTicks(message.GetSendDate()), static_cast<std::uint64_t>(kNow));
  EXPECT_EQ(platform::FileTimeTicks(message.GetCreateDate()), static_cast<std::uint64_t>(kNow));
  EXPECT_EQ(message.IsScheduled(), 0);
  // The constructor cannot report a failed parse, so the message simply keeps its defaults.
  CKrMessage unparsable("this is not xml");
  EXPECT_EQ(unparsable.GetStatus(), MSGSTATUS_PENDING);
  EXPECT_EQ(unparsable.IsNewMessage(), 1);
}

TEST_F(MessageTest, TextSettersRefuseEmptyTexts) {
  CKrMessage message;
  EXPECT_EQ(message.SetSubject("subject"), S_OK);
  // A refused empty text must leave the earlier value in place, as the next check shows.
  EXPECT_EQ(message.SetSubject(""), E_INVALIDARG);
  EXPECT_EQ(message.GetSubject(), "subject");
  EXPECT_EQ(message.SetText(""), E_INVALIDARG);
  EXPECT_EQ(message.SetGuid(""), E_INVALIDARG);
  EXPECT_EQ(message.SetSenderMsisdn(""), E_INVALIDARG);
  // The account id is the exception: an empty one is accepted.
  EXPECT_EQ(message.SetAccountId(""), S_OK);
  EXPECT_EQ(message.SetText("<![CDATA[a\\&b\nc]]>"), S_OK);
  // TRUE returns the text as it was stored. Without it the markers are removed, \& becomes & and
  // the bare LF becomes CR LF.
  EXPECT_EQ(message.GetText(TRUE), "<![CDATA[a\\&b\nc]]>");
  EXPECT_EQ(message.GetText(), "a&b\r\nc");
}

TEST_F(MessageTest, RecipientsAndJoinedTexts) {
  CKrMessage message;
  EXPECT_EQ(message.GetRecipientMsisdns(';'), "");
  EXPECT_EQ(message.AddRecipient(nullptr, 0), E_INVALIDARG);
  // Lives on the stack, which works only because list 3 does not exist and the call is refused. If
  // the message took ownership here, it would later delete an object that was never allocated with
  // new.
  CMsgRecipient stray("x", "1", "+1", 3, "", "");
  EXPECT_EQ(message.AddRecipient(&stray, 3), E_INVALIDARG) << "not taken";
  message.AddRecipient(new CMsgRecipient("Ann", "1", "+471", 0, "Delivered", "Final"), 0);
  message.AddRecipient(new CMsgRecipient("Bob", "2", "+472", 0, "Queued", "Pending"), 0);
  message.AddRecipient(new CMsgRecipient("Cc", "3", "+473", 1, "", ""), 1);
  message.AddRecipient(new CMsgRecipient("Bcc", "4", "+474", 2, "", ""), 2);
  EXPECT_EQ(message.GetRecipientCount(), 4);
  // The joined texts cover list 0 only, so cc and bcc are left out although GetRecipientCount
  // includes them. The separator stands between entries, with none at the end.
  EXPECT_EQ(message.GetRecipientMsisdns(';'), "+471;+472");
  EXPECT_EQ(message.GetRecipientNames(','), "Ann,Bob");
  EXPECT_EQ(message.GetRecipientStatusTexts(';'), "Delivered;Queued");
  EXPECT_EQ(message.GetRecipientStatusLabels(';'), "Final;Pending");
  EXPECT_EQ(message.GetFirstRecipient(1)->GetName(), "Cc");
  EXPECT_EQ(message.GetFirstRecipient(5), nullptr);
  EXPECT_EQ(message.GetRecipientList(7), nullptr);
  EXPECT_EQ(message.RemoveAllRecipients(), S_OK);
  EXPECT_EQ(message.GetRecipientCount(), 0);
}

TEST_F(MessageTest, SchedulingFollowsTheClock) {
  CKrMessage message;
  CSmartTime past(platform::FileTimeFromTicks(kNow));
  past.Add(0, 0, -1, 0, 0);
  message.SetSendDate(past.GetFileTime());
  EXPECT_EQ(message.IsScheduled(), 0);
  EXPECT_TRUE(message.IsSendTimeReached());

  CSmartTime future(platform::FileTimeFromTicks(kNow));
  future.Add(0, 1, 0, 0, 0);
  message.SetSendDate(future.GetFileTime());
  EXPECT_EQ(message.IsScheduled(), 1);
  EXPECT_FALSE(message.IsSendTimeReached());
  // Two hours in milliseconds, enough to carry the clock past the send time.
  clock_->AdvanceMs(2 * 3600 * 1000);
  EXPECT_TRUE(message.IsSendTimeReached());
  // The flag is settled when the send date is set and not worked out again, whereas
  // IsSendTimeReached compares with the clock on every call.
  EXPECT_EQ(message.IsScheduled(), 1) << "the flag stays once set";

  // A zero date clears the flag again.
  message.SetSendDate(static_cast<DWORD>(0), static_cast<DWORD>(0));
  EXPECT_EQ(message.IsScheduled(), 0);
}

TEST_F(MessageTest, DataCodingTable) {
  struct Case {
    int flash, notify;
    const char* dcs;
  } cases[] = {{0, 0, "256"}, {1, 0, "272"}, {0, 1, "768"}, {1, 5, "784"}, {2, 0, "256"}};
  for (const auto& c : cases) {
    CKrMessage message;
    message.SetFlash(c.flash);
    message.SetDeliveryNotification(c.notify);
    EXPECT_EQ(message.GetDcs(), c.dcs) << c.flash << "/" << c.notify;
  }
}

TEST_F(MessageTest, ModeAndMm7Body) {
  CKrMessage message;
  // Null reads the mode without changing it; a pointer sets it, and the new value is returned.
  EXPECT_EQ(message.Mode(nullptr), 0);
  const int two = 2;
  EXPECT_EQ(message.Mode(&two), 2);
  EXPECT_EQ(message.Mode(nullptr), 2);
  CMMSMessage mms;
  mms.SetMessageType(20);
  mms.SetText("<mm7/>");
  EXPECT_EQ(mms.GetMm7Message(), "<mm7/>");
}

}  // namespace
