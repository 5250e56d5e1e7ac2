/*
 * Writes messages out as XML envelopes, reads them back and checks that nothing changes on the way
 * except what the format gives up on purpose. The fixture stops the clock at the creation time and
 * offers a sample message, which the tests alter before turning it into a document. Four tests
 * compare that document with committed files; the others look for fragments in it or construct a
 * second message from it and compare the getters. Hand-written envelopes cover input that the
 * writer itself would not produce, and the last test covers saving to disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/shared/KrMessage/CKrMessage.h"
#include "platform/base/filetime.h"
#include "platform/sync/manual_clock.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::WriteFile;

// 5 November 2007 14:32 UTC, the creation time of every sample.
constexpr std::uint64_t kCreated = 0x01C81FBA'6A1D2E00ull;

class EnvelopeTest : public platform::testing::SandboxTest {
 protected:
  // Stops "now" at kCreated, so the scheduled flag and the default send date of a message without
  // a header come out the same on every run.
  platform::ScopedManualClock clock_{static_cast<std::int64_t>(kCreated)};

  // The slash is added here, so KR_ENVELOPE_GOLDEN_DIR names the folder without one at its end.
  static std::string GoldenPath(const std::string& name) {
    return std::string(KR_ENVELOPE_GOLDEN_DIR) + "/" + name;
  }
  // Compares with the committed document; KR_UPDATE_GOLDEN=1 writes it instead.
  static void ExpectGolden(const std::string& name, const std::string& xml) {
    // Only the presence of the variable counts, so even KR_UPDATE_GOLDEN=0 rewrites the files.
    // Nothing is compared in that mode and the golden check cannot fail.
    if (std::getenv("KR_UPDATE_GOLDEN") != nullptr) {
      WriteFile(GoldenPath(name), xml);
      return;
    }
    EXPECT_EQ(xml, ReadFile(GoldenPath(name))) << name;
  }

  // Sets no text, flash or message type; a test adds what it needs. A test that wants its own
  // recipients must call RemoveAllRecipients first, because AddRecipient appends to the two added
  // here.
  static void Fill(CKrMessage& m) {
    m.SetGuid("6B29FC40-CA47-1067-B31D-00DD010662DA");
    m.SetMsgId(12, 345678);
    m.SetEntryId("00000000AB12");
    m.SetParentEntryId("00000000CD34");
    m.SetGlobalId("G-1");
    m.SetAccountId("acct42");
    m.SetSenderMsisdn("+4790000000");
    m.SetCreateDate(platform::FileTimeFromTicks(kCreated));
    // FILETIME ticks are 100 ns long, so this is one second before the stopped clock and the
    // message does not count as scheduled.
    m.SetSendDate(platform::FileTimeFromTicks(kCreated - 10000000));
    m.SetStatus(MSGSTATUS_PENDING, 0);
    // The message takes over the heap object when the call succeeds, so the tests never delete a
    // recipient.
    m.AddRecipient(new CMsgRecipient("Ann", "90000001", "+4790000001", 0, "", ""), 0);
    m.AddRecipient(new CMsgRecipient("Bob", "90000002", "+4790000002", 0, "", ""), 0);
  }

  static std::string Xml(const CKrMessage& m) {
    // The starting text must be gone afterwards: GetXml replaces the string and does not append to
    // it.
    std::string xml = "sentinel";
    // ASSERT_EQ cannot be used here, since it returns without a value and this function returns a
    // string.
    EXPECT_EQ(m.GetXml(xml), S_OK);
    return xml;
  }

  static std::string ToNames(const CKrMessage& m) {
    std::string names;
    // Puts a semicolon after each name, the last one too: the sample message gives "Ann;Bob;".
    for (const auto& r : *m.GetRecipientList(0)) names += r->GetName() + ";";
    return names;
  }
};

TEST_F(EnvelopeTest, GoldenSms) {
  CKrMessage m;
  Fill(m);
  m.SetText("Hello & welcome <3\r\nSee you");
  m.SetFlash(1);
  ExpectGolden("sms.xml", Xml(m));
}

TEST_F(EnvelopeTest, GoldenMms) {
  CKrMessage m;
  Fill(m);
  m.SetMessageType(CKrMessage::kMessageTypeMms);
  m.SetText("<mm7:Submit a=\"1\">\r\n<Content href=\"cid:x\"/>\r\n</mm7:Submit>");
  ExpectGolden("mms.xml", Xml(m));
}

TEST_F(EnvelopeTest, GoldenScheduled) {
  CKrMessage m;
  Fill(m);
  m.SetText("Later");
  // Must lie after the stopped clock, or the IsScheduled check below fails.
  m.SetSendDate(platform::FileTimeFromTicks(kCreated + 36000000000ull));  // one hour on
  m.SetStatus(MSGSTATUS_SERVER_SCHEDULED, 0);
  EXPECT_EQ(m.IsScheduled(), 1);
  ExpectGolden("scheduled.xml", Xml(m));
}

TEST_F(EnvelopeTest, GoldenApostrophe) {
  CKrMessage m;
  Fill(m);
  m.RemoveAllRecipients();
  m.AddRecipient(new CMsgRecipient("O'Brien", "90000003", "+4790000003", 0, "", ""), 0);
  m.SetText("It's here");
  const std::string xml = Xml(m);
  ExpectGolden("apostrophe.xml", xml);
  // The document holds O\'Brien with a real backslash; the doubled one is C++ notation. Reading
  // drops the backslash again, as the check on the second message shows.
  EXPECT_NE(xml.find("name=\"O\\'Brien\""), std::string::npos) << xml;
  CKrMessage back(xml);
  EXPECT_EQ(back.GetFirstRecipient(0)->GetName(), "O'Brien") << "read back as typed";
}

TEST_F(EnvelopeTest, WritingNeverChangesTheMessage) {
  CKrMessage m;
  Fill(m);
  m.SetText("a & b");
  m.RemoveAllRecipients();
  m.AddRecipient(new CMsgRecipient("O'Brien", "1", "+1", 0, "said \"hi\"", "Pending"), 0);
  const std::string first = Xml(m);
  // Escaping a text twice gives the same result as escaping it once, so comparing two documents
  // would not reveal a writer that escaped the stored values in place. These getters do: the name
  // would then read O\'Brien.
  EXPECT_EQ(m.GetText(TRUE), "a & b");
  EXPECT_EQ(m.GetFirstRecipient(0)->GetName(), "O'Brien");
  EXPECT_EQ(m.GetFirstRecipient(0)->GetStatusText(), "said \"hi\"");
  EXPECT_EQ(m.GetGuid(), "6B29FC40-CA47-1067-B31D-00DD010662DA");
  EXPECT_EQ(Xml(m), first);
}

TEST_F(EnvelopeTest, RoundTripKeepsEveryField) {
  CKrMessage m;
  Fill(m);
  // Bytes above 0x7F in Windows-1252. The spaces matter to the compiler as well, because they end
  // the hex escapes.
  m.SetText("Caf\xe9 \x80 \x9f \xff");
  m.SetFlash(1);
  m.SetDeliveryNotification(1);
  // Mode takes a pointer: a value sets the mode, while null, as used further down, only reads it.
  const int mode = 3;
  m.Mode(&mode);
  m.SetNewMessage(0);
  m.SetErrorText("none");
  m.SetStatus(MSGSTATUS_AWAITRECIPSTAT, 0);
  // A low half of all ones is written as -1 and read back whole.
  m.SetCreateDate(FILETIME{0xFFFFFFFFu, 0x01C81FBAu});

  CKrMessage back(Xml(m));
  EXPECT_EQ(back.GetGuid(), m.GetGuid());
  EXPECT_EQ(back.GetMsgIdHigh(), 12);
  EXPECT_EQ(back.GetMsgIdLow(), 345678);
  EXPECT_EQ(back.GetEntryId(), "00000000AB12");
  EXPECT_EQ(back.GetParentEntryId(), "00000000CD34");
  EXPECT_EQ(back.GetGlobalId(), "G-1");
  EXPECT_EQ(back.GetAccountId(), "acct42");
  EXPECT_EQ(back.GetSenderMsisdn(), "+4790000000");
  EXPECT_EQ(back.GetText(), "Caf\xe9 \x80 \x9f \xff");
  // The coding value is made up of 256 as the base, 16 for flash and 512 for delivery
  // notification: 256 + 16 + 512 = 784.
  EXPECT_EQ(back.GetDcs(), "784");
  EXPECT_EQ(back.Mode(nullptr), 3);
  EXPECT_EQ(back.IsNewMessage(), 0);
  EXPECT_EQ(back.GetErrorText(), "none");
  EXPECT_EQ(back.GetStatus(), MSGSTATUS_AWAITRECIPSTAT);
  EXPECT_EQ(back.GetMsgStatusText(), "Sent, awaiting status...");
  EXPECT_EQ(back.GetCreateDate().dwLowDateTime, 0xFFFFFFFFu);
  EXPECT_EQ(back.GetCreateDate().dwHighDateTime, 0x01C81FBAu);
  EXPECT_EQ(platform::FileTimeTicks(back.GetSendDate()), kCreated - 10000000);
  EXPECT_EQ(back.GetSubject(), "") << "the subject is not part of the envelope";
  EXPECT_NE(Xml(m).find("datelow=\"-1\""), std::string::npos);
}

TEST_F(EnvelopeTest, EscapedHeaderTextsComeBackAsTheyWere) {
  CKrMessage m;
  Fill(m);
  m.SetGuid("{id & 'x'}");
  m.SetAccountId("O'Neil <\"main\">");
  const std::string xml = Xml(m);
  // The search text ends before the space, so it pins down only the backslash in front of the
  // apostrophe. The getters below cover the quotes and angle brackets.
  EXPECT_NE(xml.find("id=\"O\\'Neil"), std::string::npos) << "written escaped: " << xml;
  CKrMessage back(xml);
  EXPECT_EQ(back.GetGuid(), "{id & 'x'}");
  EXPECT_EQ(back.GetAccountId(), "O'Neil <\"main\">");
  // Writing what was read must give the same document, so repeated saving and loading does not
  // pile up backslashes.
  EXPECT_EQ(Xml(back), xml);
}

TEST_F(EnvelopeTest, EveryWindows1252ByteSurvives) {
  std::string all;
  // The counter is an int because a one-byte counter could never pass 0xFF and the loop would not
  // end. It starts at 0x20, since control characters below that are replaced on writing, tab and
  // line ends aside.
  for (int c = 0x20; c <= 0xFF; ++c) all += static_cast<char>(c);
  CKrMessage m;
  Fill(m);
  m.SetText(all);
  m.RemoveAllRecipients();
  m.AddRecipient(new CMsgRecipient(all, "1", "+1", 0, "", ""), 0);
  CKrMessage back(Xml(m));
  EXPECT_EQ(back.GetText(), all);
  ASSERT_NE(back.GetFirstRecipient(0), nullptr);
  EXPECT_EQ(back.GetFirstRecipient(0)->GetName(), all);
  // The same bytes again through the other text path: type 20 stores the text in a CDATA section,
  // not in an attribute.
  m.SetMessageType(20);
  CKrMessage mms(Xml(m));
  EXPECT_EQ(mms.GetText(), all);
}

TEST_F(EnvelopeTest, MmsTextKeepsItsLineEnds) {
  CKrMessage m;
  Fill(m);
  m.SetMessageType(20);
  m.SetText("line1\r\nline2 ]]> & <b>\r\n");
  const std::string xml = Xml(m);
  // CR LF is written as a bare LF, and the > inside the text gets a backslash. That turns the
  // inner ]]> into ]]\>, which cannot close the section early. Reading undoes both steps.
  EXPECT_NE(xml.find("<![CDATA[line1\nline2 ]]\\> \\& \\<b\\>\n]]>"), std::string::npos) << xml;
  CKrMessage back(xml);
  EXPECT_EQ(back.GetText(), "line1\r\nline2 ]]> & <b>\r\n");
}

TEST_F(EnvelopeTest, MmsCDataUnderAMessageElementIsRead) {
  // XML does not decode entities inside CDATA, so &amp; stays as five characters and only the
  // backslash before it is removed.
  CKrMessage m(
      "<envelope><header><flags nMessageType=\"20\"/></header><body><message><![CDATA[mm7 "
      "\\&amp; body]]></message></body></envelope>");
  EXPECT_EQ(m.GetText(), "mm7 &amp; body");
}

TEST_F(EnvelopeTest, SmsTextWithEndMarkerInside) {
  CKrMessage m;
  Fill(m);
  m.SetText("a]]>b");
  const std::string xml = Xml(m);
  // The SMS text sits in an attribute with the CDATA markers as plain characters, and an end
  // marker inside it is not escaped as in an MMS. The reader cannot tell the inner one from the
  // outer one, so "a]]>b" comes back as "ab".
  EXPECT_NE(xml.find("text=\"&lt;![CDATA[a]]&gt;b]]&gt;\""), std::string::npos) << xml;
  CKrMessage back(xml);
  EXPECT_EQ(back.GetText(), "ab") << "reading removes every end marker";
}

TEST_F(EnvelopeTest, RecipientOrderAndUnknownChildren) {
  CKrMessage m;
  Fill(m);
  m.RemoveAllRecipients();
  for (const char* name : {"first", "second", "third"}) {
    m.AddRecipient(new CMsgRecipient(name, "1", "+1", 0, "", ""), 0);
  }
  const std::string xml = Xml(m);
  const size_t first = xml.find("name=\"first\"");
  const size_t second = xml.find("name=\"second\"");
  const size_t third = xml.find("name=\"third\"");
  EXPECT_TRUE(first < second && second < third) << "the document keeps the list order: " << xml;
  CKrMessage once(xml);
  EXPECT_EQ(ToNames(once), "first;second;third;");
  CKrMessage twice(Xml(once));
  EXPECT_EQ(ToNames(twice), "first;second;third;") << "a round trip never changes the order";
  EXPECT_EQ(Xml(twice), xml);

  // A document laid out the older way (first, then the others reversed) reads in its own order.
  CKrMessage older(
      "<envelope><body><recipients><to name=\"first\"/><to name=\"third\"/>"
      "<to name=\"second\"/></recipients></body></envelope>");
  EXPECT_EQ(ToNames(older), "first;third;second;");

  CKrMessage odd(
      "<envelope><body><recipients><to name=\"a\" statusLabel=\"Final\"/><fax name=\"x\"/>"
      "<cc name=\"c\"/><bcc name=\"b\"/></recipients></body></envelope>");
  // The unknown fax element is skipped without ending the read: to, cc and bcc make three, and the
  // two after it still land in lists 1 and 2.
  EXPECT_EQ(odd.GetRecipientCount(), 3);
  EXPECT_EQ(odd.GetFirstRecipient(1)->GetName(), "c");
  EXPECT_EQ(odd.GetFirstRecipient(2)->GetName(), "b");
  EXPECT_EQ(odd.GetFirstRecipient(2)->GetType(), 2);
  EXPECT_EQ(odd.GetLastErrorCode(), 6) << "a final label marks the result";
}

TEST_F(EnvelopeTest, CcAndBccSurviveTheEnvelope) {
  CKrMessage m;
  Fill(m);
  m.AddRecipient(new CMsgRecipient("Carl", "3", "+3", 1, "", ""), 1);
  m.AddRecipient(new CMsgRecipient("Bea", "4", "+4", 2, "", ""), 2);
  CKrMessage back(Xml(m));
  // Two recipients come from Fill and two are added here. The element name carries the list, so
  // neither copy slips into list 0.
  EXPECT_EQ(back.GetRecipientCount(), 4);
  ASSERT_NE(back.GetFirstRecipient(1), nullptr);
  EXPECT_EQ(back.GetFirstRecipient(1)->GetName(), "Carl");
  EXPECT_EQ(back.GetFirstRecipient(2)->GetName(), "Bea");
}

TEST_F(EnvelopeTest, ReaderEdgeCases) {
  // The text and label attributes of the status element fill separate fields, so swapping them in
  // the reader would show here.
  CKrMessage m(
      "<envelope><header><status text=\"the text\" label=\"the label\"/></header>"
      "<body><message text=\"&lt;![CDATA[hi]]&gt;\"/><sender msisdn=\"+47\"/></body></envelope>");
  EXPECT_EQ(m.GetStatusText(), "the text");
  EXPECT_EQ(m.GetStatusLabel(), "the label");
  EXPECT_EQ(m.GetText(), "hi");

  CKrMessage headless("<envelope><body><message text=\"body only\"/></body></envelope>");
  EXPECT_EQ(headless.GetStatus(), MSGSTATUS_PENDING);
  EXPECT_EQ(headless.GetText(), "body only");
  // Without a header the defaults of a new message stay, and the default send date is the clock's
  // current time.
  EXPECT_EQ(platform::FileTimeTicks(headless.GetSendDate()), kCreated);

  CKrMessage kept;
  Fill(kept);
  // The tags do not match, so parsing fails. The message must be altered only after a successful
  // parse, or the caller loses its recipients.
  EXPECT_EQ(kept.Construct("<envelope><unclosed></envelope>"), E_FAIL);
  EXPECT_EQ(kept.GetRecipientCount(), 2) << "unchanged after a failed parse";
  EXPECT_EQ(kept.Construct(""), E_FAIL);

  // Numbers are read leniently: leading blanks and a sign are accepted, reading stops at the first
  // character that is not a digit, and a text without digits gives 0. So "  -7xyz" becomes -7.
  CKrMessage numbers(
      "<envelope><header><msgid high=\"  -7xyz\" low=\"abc\"/><flags nStatus=\"+5\"/></header>"
      "</envelope>");
  EXPECT_EQ(numbers.GetMsgIdHigh(), -7);
  EXPECT_EQ(numbers.GetMsgIdLow(), 0);
  EXPECT_EQ(numbers.GetStatus(), 5);
}

TEST_F(EnvelopeTest, ControlCharactersAreReplacedSoTheCacheFileStaysReadable) {
  CKrMessage m;
  Fill(m);
  // The NUL is appended as a single character, because a literal holding it would be cut off at
  // that point when converted to a string.
  m.SetText(std::string("bell\x07 esc\x1b tab\t nul") + '\0' + "end");
  m.SetErrorText("err\x01");
  m.RemoveAllRecipients();
  m.AddRecipient(new CMsgRecipient("name\x02", "1", "+1", 0, "", ""), 0);
  CKrMessage back;
  // Construct is called directly because it returns a result to assert on. XML 1.0 forbids these
  // control characters, so writing them unchanged would make the parse fail.
  ASSERT_EQ(back.Construct(Xml(m)), S_OK);
  EXPECT_EQ(back.GetText(), "bell? esc? tab\t nul?end");
  EXPECT_EQ(back.GetErrorText(), "err?");
  EXPECT_EQ(back.GetFirstRecipient(0)->GetName(), "name?");

  CKrMessage mms;
  Fill(mms);
  mms.SetMessageType(20);
  mms.SetText("mm7\x03");
  CKrMessage mmsBack;
  ASSERT_EQ(mmsBack.Construct(Xml(mms)), S_OK);
  EXPECT_EQ(mmsBack.GetText(), "mm7?");
}

TEST_F(EnvelopeTest, SavingReportsAFailedWrite) {
  CKrMessage m;
  Fill(m);
  m.SetText("to file");
  std::string xml;
  const std::string path = sandbox_.Path("msg0.xml");
  ASSERT_EQ(m.GetXml(xml, path), S_OK);
  const std::string file = ReadFile(path);
  EXPECT_NE(file.find("encoding=\"windows-1252\""), std::string::npos) << file;
  CKrMessage fromFile(file);
  EXPECT_EQ(fromFile.GetText(), "to file");

  std::string second;
  // The folder does not exist, so the write fails, yet the string and GetXmlText still hold the
  // full document. A caller must check the return value to notice the failure.
  EXPECT_EQ(m.GetXml(second, sandbox_.Path("missing/dir/msg1.xml")), E_FAIL);
  EXPECT_EQ(second, xml);
  EXPECT_EQ(m.GetXmlText(), xml);
}

}  // namespace
