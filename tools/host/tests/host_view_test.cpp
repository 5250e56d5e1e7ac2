/*
 * Exercises the host tool's helpers on messages built in memory. The cache view tests serialise
 * messages to XML, hand them to one view in successive reads and compare the lines it returns. The
 * view remembers what it saw, so a result depends on the reads before it and the steps cannot be
 * reordered. The envelope test goes the other way: it builds XML from a command and parses it back
 * to check the fields. The sender test uses the running test process as the engine and then alters
 * one property at a time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/shared/KrMessage/CKrMessage.h"
#include "tools/host/EngineSender.h"
#include "tools/host/HostCacheView.h"
#include "tools/host/HostEnvelope.h"

namespace {

using krhost::HostCacheView;

struct Recipient {
  std::string msisdn, label, text;
};

std::string Envelope(const std::string& entryId, int status, const std::vector<Recipient>& to,
                     const std::string& guid = "") {
  CKrMessage m;
  m.SetEntryId(entryId);
  m.SetText("Hello");
  // An empty guid is left unset, which the view prints as "-".
  if (!guid.empty()) m.SetGuid(guid);
  for (const Recipient& r : to) {
    auto recipient =
        std::make_unique<CMsgRecipient>(r.msisdn, r.msisdn, r.msisdn, 0, r.text, r.label);
    // The message takes the raw pointer, so ownership is given up only on S_OK; a refused
    // recipient is still freed by the unique_ptr.
    if (m.AddRecipient(recipient.get(), RECIPIENTS_TO) == S_OK) recipient.release();
  }
  m.SetStatus(status, 1);
  return m.GetXmlText();
}

TEST(HostCacheView, PrintsOnlyMessagesWhoseStateChanged) {
  HostCacheView view;
  EXPECT_FALSE(view.AllFinal()) << "nothing seen yet";
  const std::string a1 = Envelope("A", MSGSTATUS_AWAITMSGID, {{"+1", "", ""}, {"+2", "", ""}});
  const std::string b1 = Envelope("B", MSGSTATUS_PENDING, {{"+3", "", ""}});
  // Lines follow the order of the envelopes passed in, so A's comes first.
  std::vector<std::string> lines = view.Update({a1, b1});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "message A guid - status 4 MSGSTATUS_AWAITMSGID: +1 - \"\", +2 - \"\"");
  EXPECT_TRUE(view.Update({a1, b1}).empty()) << "the same read again prints nothing";

  const std::string a2 =
      Envelope("A", MSGSTATUS_SENT,
               {{"+1", "Fdelivered", "Delivered"}, {"+2", "Ppending", "Pending"}}, "{GUID-A}");
  // b1 is passed again although unchanged, because an envelope missing from a read counts as
  // having left the cache.
  lines = view.Update({a2, b1});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "message A guid {GUID-A} status 1 MSGSTATUS_SENT: +1 Fdelivered \"Delivered\", "
            "+2 Ppending \"Pending\"");
  EXPECT_EQ(view.StatusOf("A"), MSGSTATUS_SENT);
  // An entry id the view has not seen gives -1.
  EXPECT_EQ(view.StatusOf("C"), -1);
  EXPECT_FALSE(view.AllFinal()) << "+2 is not final, B is pending";

  // Only +2 differs from a2. Its text goes from Ppending to Fdelivered, which makes the whole
  // message final, and the quotes in its label must come out escaped.
  const std::string a3 = Envelope(
      "A", MSGSTATUS_SENT, {{"+1", "Fdelivered", "Delivered"}, {"+2", "Fdelivered", "Said \"hi\""}},
      "{GUID-A}");
  // B is missing from this read. It is reported after the messages still present, and though it
  // was pending it no longer keeps AllFinal from being true.
  lines = view.Update({a3});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "message A guid {GUID-A} status 1 MSGSTATUS_SENT final: +1 Fdelivered \"Delivered\", "
            "+2 Fdelivered \"Said \\\"hi\\\"\"");
  EXPECT_EQ(lines[1], "message B left the cache");
  EXPECT_TRUE(view.AllFinal());
}

TEST(HostCacheView, ErrorTextAndUnreadableEnvelopesAreShown) {
  CKrMessage m;
  m.SetEntryId("K");
  m.SetErrorText("Sending was interrupted; this message may have been sent");
  auto recipient = std::make_unique<CMsgRecipient>("+1", "+1", "+1", 0, "", "");
  if (m.AddRecipient(recipient.get(), RECIPIENTS_TO) == S_OK) recipient.release();
  m.SetStatus(MSGSTATUS_ERROR, 1);
  HostCacheView view;
  // The second text yields no entry id, so the view names it by its zero-based position, 1.
  std::vector<std::string> lines = view.Update({m.GetXmlText(), "<not an envelope"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "message K guid - status 2 MSGSTATUS_ERROR final: +1 - \"\"; error \"Sending was "
            "interrupted; this message may have been sent\"");
  EXPECT_EQ(lines[1], "message at 1 does not parse");
  EXPECT_TRUE(view.Update({m.GetXmlText(), "<not an envelope"}).empty()) << "reported once";
  EXPECT_TRUE(view.AllFinal()) << "an error is final and nothing is awaited of a broken one";
}

TEST(HostEnvelope, SmsEnvelopeCarriesRecipientsTextSenderAndDueTime) {
  krhost::HostCommand command;
  command.kind = krhost::CommandKind::Sms;
  command.recipients = {"+4790000001", "+4790000002"};
  command.text = "Hello & <you>";
  const std::string entryId = krhost::NewEntryId();
  EXPECT_NE(entryId, krhost::NewEntryId()) << "every call gives a new id";

  // Parsing the built XML again shows that the ampersand and angle brackets in the text survive
  // the round trip.
  CKrMessage now(krhost::BuildSmsEnvelope(command, entryId, "+4790000000"));
  EXPECT_EQ(now.GetEntryId(), entryId);
  EXPECT_EQ(now.GetGlobalId(), "G" + entryId);
  EXPECT_EQ(now.GetParentEntryId(), krhost::kHostFolderEntryId);
  EXPECT_EQ(now.GetText(), "Hello & <you>");
  EXPECT_EQ(now.GetSenderMsisdn(), "+4790000000");
  EXPECT_EQ(now.GetRecipientMsisdns(','), "+4790000001,+4790000002");
  EXPECT_EQ(now.GetStatus(), MSGSTATUS_PENDING);
  EXPECT_EQ(now.IsScheduled(), 0);

  command.scheduled = true;
  command.delaySeconds = 3600;
  CKrMessage later(krhost::BuildSmsEnvelope(command, entryId, ""));
  EXPECT_EQ(later.IsScheduled(), 1) << "due an hour from now";
  EXPECT_FALSE(later.IsSendTimeReached());

  CKrMessage changed(krhost::WithText(later.GetXmlText(), "Changed"));
  EXPECT_EQ(changed.GetText(), "Changed");
  EXPECT_EQ(changed.GetEntryId(), entryId) << "identities stay";
}

TEST(EngineSender, OnlyTheEngineProgramOfThisUserCounts) {
  // An empty program name would make the checks below meaningless, so the test stops there.
  const std::string self = krhost::ProgramOfProcess(static_cast<DWORD>(getpid()));
  ASSERT_FALSE(self.empty());
  platform::MessageSender sender;
  sender.process_id = static_cast<DWORD>(getpid());
  sender.user_id = getuid();
  sender.other_process = true;
  EXPECT_TRUE(krhost::IsEngineSender(sender, self));
  EXPECT_FALSE(krhost::IsEngineSender(sender, "/bin/sh")) << "another program";
  EXPECT_FALSE(krhost::IsEngineSender(sender, "")) << "no engine known";
  // A path that merely begins with the engine's path is no match.
  EXPECT_FALSE(krhost::IsEngineSender(sender, self + ".missing"));
  platform::MessageSender stranger = sender;
  stranger.user_id = getuid() + 1;
  EXPECT_FALSE(krhost::IsEngineSender(stranger, self)) << "another user";
  platform::MessageSender nobody = sender;
  nobody.process_id = 0;
  EXPECT_FALSE(krhost::IsEngineSender(nobody, self));
}

}  // namespace
