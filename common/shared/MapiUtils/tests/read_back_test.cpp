// The message model rebuilt from items made through the store.
#include <functional>
#include <memory>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/tests/MapiTestSupport.h"

namespace kr_mapi_testing {
namespace {

// Differs from the guid inside the envelope, so the checks can tell which of the two sources was
// used.
constexpr const char* kGuid = "11111111-2222-3333-4444-555555555555";

// Writes each recipient as number, name, GetNumber, status text and status label, with bars
// between and a semicolon after. "+4917011|Anna|Anna||;" is one recipient with no status.
// GetNumber gives the name in these cases, which is why the name shows twice. Only the To list is
// read.
std::string RecipientsOf(const CKrMessage& m) {
  std::string all;
  for (const auto& r : *m.GetRecipientList(RECIPIENTS_TO))
    all += r->GetMsisdn() + "|" + r->GetName() + "|" + r->GetNumber() + "|" + r->GetStatusText() +
           "|" + r->GetStatusLabel() + ";";
  return all;
}

// An envelope as the submit stores it.
std::string Envelope() {
  CKrMessage m;
  m.SetGuid("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
  m.SetSubject("From the envelope");
  m.SetText("Envelope text");
  m.SetStatus(MSGSTATUS_SERVER_SENT, 0);
  // The lists of the items below never name this recipient. If "Nobody" turned up in a result, the
  // recipients would have come from the envelope and not from the item's lists.
  m.AddRecipient(new CMsgRecipient("Nobody", "Nobody", "+1", 0, "", ""), 0);
  std::string xml;
  EXPECT_EQ(S_OK, m.GetXml(xml));
  return xml;
}

class ReadBackTest : public MapiFixture {
 protected:
  HRESULT Read(const std::vector<ItemProp>& props, std::unique_ptr<CKrMessage>* out) {
    CComPtr<IMessage> item = MakeItem(props);
    // The invalid start value checks that CreateMessage writes the pointer on every path. Whatever
    // it leaves there is handed to the unique_ptr, which would try to delete 0x1.
    CKrMessage* raw = reinterpret_cast<CKrMessage*>(0x1);
    HRESULT hr = MapiUtils::KrMapi::CreateMessage(item, &raw);
    // The caller owns the message that CreateMessage returns.
    out->reset(raw);
    return hr;
  }
};

TEST_F(ReadBackTest, ItemsReadBack) {
  // One row holds a label for failures, the properties of the item and the checks on the message
  // built from it. Adding a case needs no other code.
  struct Case {
    const char* what;
    std::vector<ItemProp> props;
    std::function<void(const CKrMessage&)> check;
  };
  const std::string body = "Hello there";
  const Case cases[] = {
      {"no message type reads as SMS",
       {Text(PR_SUBJECT, "Plain"), Text(PR_BODY, body), NamedText(NP_MSG_GUID, kGuid),
        NamedLong(NP_MESSAGE_STATUS, MSGSTATUS_PENDING), NamedText(NP_RECIP_MSISDNS, "+4917011;"),
        NamedText(NP_RECIP_NAMES, "Anna;")},
       [&](const CKrMessage& m) {
         // The item has no NP_MESSAGE_TYPE at all, so this is the default and not a stored value.
         EXPECT_EQ(CKrMessage::kMessageTypeSms, m.GetMessageType());
         EXPECT_EQ(kGuid, m.GetGuid());
         EXPECT_EQ("Plain", m.GetSubject());
         EXPECT_EQ(body, m.GetText());
         EXPECT_EQ(MSGSTATUS_PENDING, m.GetStatus());
         EXPECT_EQ("+4917011|Anna|Anna||;", RecipientsOf(m));
         // Neither id was among the properties given, so both have to be taken from the stored
         // item itself.
         EXPECT_FALSE(m.GetEntryId().empty());
         EXPECT_FALSE(m.GetStoreEntryId().empty());
       }},
      {"a valid envelope gives the texts, the lists the recipients",
       {NamedText(NP_MESSAGE_XML, Envelope()), NamedText(NP_MSG_GUID, kGuid),
        Text(PR_SUBJECT, "Single"), NamedText(NP_RECIP_MSISDNS, "+4917011;"),
        NamedText(NP_RECIP_NAMES, "Anna;")},
       [&](const CKrMessage& m) {
         // The item also holds kGuid as a single property, and the envelope's guid wins over it.
         EXPECT_EQ("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", m.GetGuid());
         EXPECT_EQ("Envelope text", m.GetText());
         EXPECT_EQ(MSGSTATUS_SERVER_SENT, m.GetStatus());
         // Recipients go the other way: the item's lists win and the envelope's own recipient is
         // dropped.
         EXPECT_EQ("+4917011|Anna|Anna||;", RecipientsOf(m));
         EXPECT_FALSE(m.GetEntryId().empty()) << "an envelope without ids gets the item's";
       }},
      {"a broken envelope falls back to the single properties",
       {NamedText(NP_MESSAGE_XML, "<envelope><unclosed"), NamedText(NP_MSG_GUID, kGuid),
        Text(PR_SUBJECT, "Single"), Text(PR_BODY, body), NamedText(NP_RECIP_MSISDNS, "+4917011;"),
        NamedText(NP_RECIP_NAMES, "Anna;")},
       [&](const CKrMessage& m) {
         // Once the envelope fails to parse nothing of it is used, and guid, subject and text all
         // come from the single properties.
         EXPECT_EQ(kGuid, m.GetGuid());
         EXPECT_EQ("Single", m.GetSubject());
         EXPECT_EQ(body, m.GetText());
       }},
      {"\",\" and \";\" both separate",
       {NamedText(NP_RECIP_MSISDNS, "+461,+462;"), NamedText(NP_RECIP_NAMES, "A;B")},
       [&](const CKrMessage& m) { EXPECT_EQ("+461|A|A||;+462|B|B||;", RecipientsOf(m)); }},
      {"more numbers than names: the first without a name ends the list",
       {NamedText(NP_RECIP_MSISDNS, "+461;+462;+463;"), NamedText(NP_RECIP_NAMES, "A;")},
       [&](const CKrMessage& m) { EXPECT_EQ("+461|A|A||;+462||||;", RecipientsOf(m)); }},
      {"status lists of n separators",
       {NamedText(NP_RECIP_MSISDNS, " +461 ; +462 ;"), NamedText(NP_RECIP_NAMES, "A;B;"),
        NamedText(NP_RECIP_STATUS_TEXTS, ";;"), NamedText(NP_RECIP_STATUS_LABELS, ";;")},
       [&](const CKrMessage& m) { EXPECT_EQ("+461|A|A||;+462|B|B||;", RecipientsOf(m)); }},
      {"status lists of n-1 separators",
       {NamedText(NP_RECIP_MSISDNS, "+461;+462;"), NamedText(NP_RECIP_NAMES, "A;B;"),
        NamedText(NP_RECIP_STATUS_TEXTS, ";"), NamedText(NP_RECIP_STATUS_LABELS, ";")},
       [&](const CKrMessage& m) { EXPECT_EQ("+461|A|A||;+462|B|B||;", RecipientsOf(m)); }},
      {"status entries belong to their recipients",
       {NamedText(NP_RECIP_MSISDNS, "+461;+462;"), NamedText(NP_RECIP_NAMES, "A;B;"),
        NamedText(NP_RECIP_STATUS_TEXTS, "Delivered;"), NamedText(NP_RECIP_STATUS_LABELS, "F;P;")},
       [&](const CKrMessage& m) {
         // "Delivered;" splits into "Delivered" and an empty entry, while "F;P;" gives F and P.
         // Entries are matched by position, so the empty text must hold its place: the first
         // recipient gets Delivered and F, the second no text and P.
         EXPECT_EQ("+461|A|A|Delivered|F;+462|B|B||P;", RecipientsOf(m));
       }},
      {"MMS: the body is the subject, the report text the text",
       {NamedLong(NP_MESSAGE_TYPE, 4), Text(PR_SUBJECT, "Subject"), Text(PR_BODY, "Body"),
        Text(PR_REPORT_TEXT, "Report"), NamedText(NP_MESSAGE_XML, Envelope()),
        NamedText(NP_RECIP_MSISDNS, "+461;"), NamedText(NP_RECIP_NAMES, "A;")},
       [&](const CKrMessage& m) {
         EXPECT_EQ(CKrMessage::kMessageTypeMms, m.GetMessageType());
         // The stored subject "Subject" is not used for this type. The body moves into the
         // subject, and PR_REPORT_TEXT supplies the text.
         EXPECT_EQ("Body", m.GetSubject());
         EXPECT_EQ("Report", m.GetText());
         EXPECT_EQ("", m.GetGuid()) << "an MMS never takes the envelope";
         EXPECT_EQ("+461|A|A||;", RecipientsOf(m));
       }},
      {"another kind keeps only the identifiers",
       {NamedLong(NP_MESSAGE_TYPE, 7), Text(PR_SUBJECT, "Subject"),
        NamedText(NP_RECIP_MSISDNS, "+461;")},
       [&](const CKrMessage& m) {
         // The number list is present on the item but is not read for a type other than SMS or
         // MMS. The entry id is still filled in.
         EXPECT_EQ("", RecipientsOf(m));
         EXPECT_FALSE(m.GetEntryId().empty());
       }},
  };
  for (const Case& c : cases) {
    // Adds the row's label to any failure inside the loop, since all rows share the same checking
    // lines.
    SCOPED_TRACE(c.what);
    std::unique_ptr<CKrMessage> m;
    ASSERT_EQ(S_OK, Read(c.props, &m));
    // The check receives a reference, so a null message has to stop the test before it is
    // dereferenced.
    ASSERT_NE(nullptr, m);
    c.check(*m);
  }
}

TEST_F(ReadBackTest, BrokenEnvelopeStillGivesTheEnvelopeText) {
  CComPtr<IMessage> item =
      MakeItem({NamedText(NP_MESSAGE_XML, "not xml"), Text(PR_SUBJECT, "Single"),
                Text(PR_BODY, "Body"), NamedText(NP_RECIP_MSISDNS, "+461;")});
  std::string xml;
  // The stored text is not passed on as it is. When it does not parse, a new envelope is built
  // from the single properties and the call still succeeds, so the result can be given to
  // Construct.
  ASSERT_EQ(S_OK, MapiUtils::GetMessageXml(item, xml));
  CKrMessage back;
  ASSERT_EQ(S_OK, back.Construct(xml));
  EXPECT_EQ("Body", back.GetText());
  // The fallback is silent to the caller, and the single trace line is the only sign of it.
  EXPECT_EQ(1, TraceCount("does not parse"));
}

TEST_F(ReadBackTest, LongBodiesComeThroughTheStream) {
  // 300 characters against a limit of 100 force the long way of reading. A reader that stopped at
  // the limit would return a shorter string.
  const std::string body(300, 'x');
  platform::mapi::SetInlineLimit(100);
  // Type 4 needs two long reads, the report text for the text and the body for the subject. Both
  // properties hold the same string, so one expected value serves both types.
  for (LONG type : {1, 4}) {
    std::unique_ptr<CKrMessage> m;
    ASSERT_EQ(S_OK, Read({NamedLong(NP_MESSAGE_TYPE, type), Text(PR_BODY, body),
                          Text(PR_REPORT_TEXT, body)},
                         &m));
    EXPECT_EQ(body, m->GetText()) << type;
    if (type == 4) EXPECT_EQ(body, m->GetSubject());
  }
}

TEST_F(ReadBackTest, RefusedNamesGiveNoMessage) {
  CComPtr<IMessage> item = MakeItem({Text(PR_SUBJECT, "Unnamed")});
  // Switched on after the item is made. The item has only a standard property, so the names needed
  // for reading are the first to be refused.
  platform::mapi::SetRefuseNamedProps(true);
  CKrMessage* m = reinterpret_cast<CKrMessage*>(0x1);
  EXPECT_EQ(E_FAIL, MapiUtils::KrMapi::CreateMessage(item, &m));
  // On failure the message pointer is cleared, unlike the two XML outputs below, which keep what
  // they held.
  EXPECT_EQ(nullptr, m);
  // Counted before the XML calls, which run into the same refusal.
  EXPECT_EQ(1, TraceCount("Failed translate named tags"));
  std::string xml = "untouched";
  EXPECT_EQ(E_FAIL, MapiUtils::GetMessageXml(item, xml));
  EXPECT_EQ("untouched", xml);
  BSTR kept = platform::com::BstrFromAnsi("kept");
  EXPECT_EQ(E_FAIL, MapiUtils::GetMessageXmlBstr(item, &kept));
  EXPECT_EQ("kept", platform::com::AnsiFromBstr(kept));
  // The failed call left the string in place, so it still belongs to the test and has to be freed
  // here.
  SysFreeString(kept);
  EXPECT_EQ(E_INVALIDARG, MapiUtils::KrMapi::CreateMessage(nullptr, &m));
  EXPECT_EQ(E_INVALIDARG, MapiUtils::KrMapi::CreateMessage(item, nullptr));
}

TEST_F(ReadBackTest, EnvelopeBstrRoundTrip) {
  FILETIME sent{0x12345678, 0x01DA0000};
  // The time is filled in by hand on the next line. The leading 0 stands where a named property
  // has its id, and the standard tag follows it.
  ItemProp submit{0, PR_CLIENT_SUBMIT_TIME};
  submit.time = sent;
  CComPtr<IMessage> item =
      MakeItem({submit, Text(PR_SUBJECT, "Round"), Text(PR_BODY, "Trip"),
                NamedText(NP_MSG_GUID, kGuid), NamedLong(NP_MESSAGE_STATUS, MSGSTATUS_PENDING),
                NamedText(NP_RECIP_MSISDNS, "+461;+462;"), NamedText(NP_RECIP_NAMES, "A;B;")});
  // The call starts with a string already in the variable, to show that success replaces it. From
  // then on the test frees only the string it got back.
  BSTR xml = platform::com::BstrFromAnsi("old");
  ASSERT_EQ(S_OK, MapiUtils::GetMessageXmlBstr(item, &xml));
  std::string text = platform::com::AnsiFromBstr(xml);
  SysFreeString(xml);
  CKrMessage back;
  ASSERT_EQ(S_OK, back.Construct(text));
  std::unique_ptr<CKrMessage> direct;
  CKrMessage* raw = nullptr;
  ASSERT_EQ(S_OK, MapiUtils::KrMapi::CreateMessage(item, &raw));
  direct.reset(raw);
  // Compares the two ways to a message: straight from the item, and through the envelope text.
  // Comparing their XML covers whatever the envelope carries, so a field lost on the way would
  // show here.
  EXPECT_EQ(direct->GetXmlText(), back.GetXmlText());
  EXPECT_EQ(kGuid, back.GetGuid());
  EXPECT_EQ(sent.dwLowDateTime, back.GetSendDate().dwLowDateTime);
  EXPECT_EQ("+461|A|A||;+462|B|B||;", RecipientsOf(back));
}

}  // namespace
}  // namespace kr_mapi_testing
