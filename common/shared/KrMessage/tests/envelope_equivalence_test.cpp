// The direct envelope writer against the DOM writer it replaced (the same bytes for every
// message), and the canonical reader against the DOM reader (the same message for every document
// the canonical reader takes; anything else is left to the DOM reader).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/tests/envelope_dom_writer.h"
#include "platform/base/filetime.h"
#include "platform/sync/manual_clock.h"
#include "platform/testing/sandbox.h"
#include "platform/xml/document.h"

namespace {

using platform::testing::ReadFile;

// Serves both as the create date of the filled message and as the start of the test clock.
constexpr std::uint64_t kCreated = 0x01C81FBA'6A1D2E00ull;

// Reaches every field the envelope carries, including those without a setter.
class Message : public DomWrittenMessage {
 public:
  // Gives the member itself, so a table can store raw values without going through a setter. An
  // unknown name ends at the message text, so a new field needs its own line here.
  std::string& Text(const std::string& field) {
    if (field == "guid") return m_guid;
    if (field == "entryid") return m_entryId;
    if (field == "parententryid") return m_parentEntryId;
    if (field == "globalid") return m_globalId;
    if (field == "account") return m_accountId;
    if (field == "statustext") return m_statusText;
    if (field == "statuslabel") return m_statusLabel;
    if (field == "msgstatus") return m_msgstatus;
    if (field == "errortext") return m_errorText;
    if (field == "sender") return m_senderMsisdn;
    return m_text;
  }
  // Every member a reader sets, raw.
  std::string State() const {
    std::string state;
    // The mark after each value keeps neighbours apart: "ab" and "" give "ab||", but "a" and "b"
    // give "a|b|".
    auto add = [&state](const std::string& text) {
      state += text;
      state += '|';
    };
    // The subject, store entry id, result text and dcs text are not in the envelope; they are here
    // so that a reader touching one of them shows up.
    for (const std::string* text :
         {&m_guid, &m_entryId, &m_parentEntryId, &m_globalId, &m_accountId, &m_statusText,
          &m_statusLabel, &m_msgstatus, &m_errorText, &m_senderMsisdn, &m_text, &m_subject,
          &m_storeEntryId, &m_resultText, &m_dcsText})
      add(*text);
    for (const int number : {m_msgIdHigh, m_msgIdLow, m_mode, m_dcsflash, m_dcsdeliverynotif,
                             m_nStatus, m_savedStatus, m_nMessageType, m_isNewMessage, m_scheduled,
                             m_resultCode, m_kind, m_updateCount, m_retryCount})
      add(std::to_string(number));
    for (const FILETIME& time : {GetSendDate(), GetCreateDate()})
      add(std::to_string(time.dwHighDateTime) + ":" + std::to_string(time.dwLowDateTime));
    // The list index and the recipient's own type are stored separately, so both are recorded; a
    // recipient read into the wrong list changes the state.
    for (int list = 0; list < 3; ++list) {
      for (const auto& r : *GetRecipientList(list)) {
        add(std::to_string(list) + "/" + std::to_string(r->GetType()) + "/" +
            std::to_string(r->IsFinal()));
        for (const std::string* text : {&r->GetName(), &r->GetNumber(), &r->GetMsisdn(),
                                        &r->GetStatusText(), &r->GetStatusLabel()})
          add(*text);
      }
    }
    return state + GetXmlText();
  }
  void Numbers(int high, int low, int mode, int flash, int notify, int status, int isNew,
               int scheduled) {
    m_msgIdHigh = high;
    m_msgIdLow = low;
    m_mode = mode;
    m_dcsflash = flash;
    m_dcsdeliverynotif = notify;
    m_nStatus = status;
    m_isNewMessage = isNew;
    m_scheduled = scheduled;
  }
};

// Each name must have a branch in Text(), except "text", which takes its last return.
const char* const kTextFields[] = {"guid",      "entryid",    "parententryid", "globalid",
                                   "account",   "statustext", "statuslabel",   "msgstatus",
                                   "errortext", "sender",     "text"};

// One value of every kind of character the writer must treat as the DOM did.
const std::vector<std::string>& SpecialValues() {
  // The value with a nul is put together from parts because a string built from a plain literal
  // would stop at the nul. The two values with whole markers make Escape and Wrap meet text that
  // already looks wrapped, once plain and once encoded.
  static const std::vector<std::string> values = {
      "",
      "plain",
      "a & b < c > d \" e ' f",
      "&amp; &lt; &#10; &#x41;",
      "caf\xE9 \x80 \xFF \xA0",
      std::string("undefined \x81 \x8D \x8F \x90 \x9D"),
      std::string("ctl \x01\x02\x1F \x7F nul") + '\0' + "end",
      "line\r\nend\nlone\rcr",
      "tab\there",
      "end ]]> marker ]] ]>",
      "<![CDATA[wrapped]]>",
      "&lt;![CDATA[encoded]]&gt;",
      "back\\slash \\& \\< \\' \\\"",
      std::string(5000, 'x') + "\xE9&<" + std::string(3000, 'y'),
      " ",
  };
  return values;
}

// The starting point for the tables: ordinary texts and one recipient in each list, so a failing
// case points to the one value that was changed.
void Fill(Message& m) {
  m.SetGuid("6B29FC40-CA47-1067-B31D-00DD010662DA");
  m.SetMsgId(12, 345678);
  m.SetEntryId("00000000AB12");
  m.SetParentEntryId("00000000CD34");
  m.SetGlobalId("G-1");
  m.SetAccountId("acct42");
  m.SetSenderMsisdn("+4790000000");
  m.SetCreateDate(platform::FileTimeFromTicks(kCreated));
  // 10,000,000 ticks of 100 ns are one second, so the two dates differ and a mix-up between them
  // would show.
  m.SetSendDate(platform::FileTimeFromTicks(kCreated - 10000000));
  m.SetStatus(MSGSTATUS_PENDING, 0);
  // The message owns the recipient from here on, so nothing in the tests deletes it. The type and
  // the list index are separate arguments and must be kept in step.
  m.AddRecipient(new CMsgRecipient("Ann", "90000001", "+4790000001", 0, "", ""), 0);
  m.AddRecipient(new CMsgRecipient("Bob", "90000002", "+4790000002", 1, "Sent", "F"), 1);
  m.AddRecipient(new CMsgRecipient("Cy", "90000003", "+4790000003", 2, "", "S"), 2);
}

// EXPECT is used because gtest's ASSERT macros need a function that returns void.
std::string Direct(const CKrMessage& m) {
  std::string xml;
  EXPECT_EQ(m.GetXml(xml), S_OK);
  return xml;
}

std::string ThroughDom(const Message& m) {
  std::string xml;
  EXPECT_EQ(m.GetXmlThroughDom(xml), S_OK);
  return xml;
}

// Every message the tables make, one at a time.
void ForEachTableMessage(const std::function<void(const Message&, const std::string&)>& check) {
  // Both types are needed because the body differs: a message element for SMS, a CDATA section for
  // MMS. Each type gives 11 x 15 field cases, 15 x 3 x 5 recipient cases, 7 number cases and a
  // bare message, 398 together; with the odd one at the end that makes 797.
  for (const int type : {CKrMessage::kMessageTypeSms, CKrMessage::kMessageTypeMms}) {
    for (const char* field : kTextFields) {
      const auto& values = SpecialValues();
      for (size_t v = 0; v < values.size(); ++v) {
        Message m;
        Fill(m);
        m.SetMessageType(type);
        m.Text(field) = values[v];
        check(m, std::string(field) + " #" + std::to_string(v) + " type " + std::to_string(type));
      }
    }
    const auto& values = SpecialValues();
    for (size_t v = 0; v < values.size(); ++v) {
      for (int list = 0; list < 3; ++list) {
        // The parts follow the constructor's text order: name, number, msisdn, status text, status
        // label.
        for (int part = 0; part < 5; ++part) {
          Message m;
          Fill(m);
          m.SetMessageType(type);
          std::string texts[5] = {"Di", "900", "+47900", "", ""};
          texts[part] = values[v];
          // Joins the recipient from Fill in the same list, so the order within a list is compared
          // as well.
          m.AddRecipient(new CMsgRecipient(texts[0], texts[1], texts[2], list, texts[3], texts[4]),
                         list);
          check(m, "recipient list " + std::to_string(list) + " part " + std::to_string(part) +
                       " #" + std::to_string(v));
        }
      }
    }
    for (const int number : {0, 1, -1, INT_MAX, INT_MIN, 20, 1000000007}) {
      Message m;
      Fill(m);
      m.SetMessageType(type);
      m.Numbers(number, number, number, number, number, number, number, number);
      // The casts keep the bits: -1 makes both halves 0xFFFFFFFF, which the DOM writer casts back
      // to a LONG of -1.
      m.SetCreateDate(FILETIME{static_cast<DWORD>(number), static_cast<DWORD>(number)});
      m.SetSendDate(FILETIME{0xFFFFFFFFu, static_cast<DWORD>(number)});
      check(m, "number " + std::to_string(number));
    }
    Message bare;
    bare.SetMessageType(type);
    check(bare, "no recipients, defaults");
  }
  Message odd;
  Fill(odd);
  odd.SetMessageType(7);
  check(odd, "another message type");
}

// Random texts from the characters that matter, and any byte.
class RandomMessages {
 public:
  // The engine gives the same sequence for the same seed everywhere, but the distribution over it
  // is up to the standard library, so a seed repeats its messages only with the same toolchain.
  explicit RandomMessages(unsigned seed) : rng_(seed) {}

  std::string Text() {
    static const char* const kPieces[] = {
        "&",    "<",    ">",    "\"",        "'",  "\\",           "\r\n",   "\n",
        "\r",   "\t",   "]]>",  "<![CDATA[", "]]", "&lt;![CDATA[", "]]&gt;", "\xE9",
        "\x80", "\x81", "\x9D", "\x01",      "a",  "Zz 9",         " "};
    // Counts pieces, not bytes. About half of the texts have at most 6 pieces, the others at most
    // 40, and either kind can be empty.
    const int length = Pick(0, Pick(0, 1) ? 6 : 40);
    std::string text;
    for (int i = 0; i < length; ++i) {
      // One piece in four is a single byte of any value, nul included.
      if (Pick(0, 3) == 0)
        text += static_cast<char>(Pick(0, 255));
      else
        text += kPieces[Pick(0, static_cast<int>(std::size(kPieces)) - 1)];
    }
    return text;
  }
  int Number() {
    // A quarter are small numbers, which take in the status codes up to 15 and the MMS type 20, a
    // quarter are any int, and half are one of the two limits.
    switch (Pick(0, 3)) {
      case 0:
        return Pick(-3, 25);
      case 1:
        return Pick(INT_MIN, INT_MAX);
      default:
        return Pick(0, 1) ? INT_MIN : INT_MAX;
    }
  }
  void Make(Message& m) {
    // One message in three is MMS. Of the others five in six are SMS, and the rest get any number
    // as their type.
    m.SetMessageType(Pick(0, 2) == 0 ? CKrMessage::kMessageTypeMms
                                     : (Pick(0, 5) ? CKrMessage::kMessageTypeSms : Number()));
    for (const char* field : kTextFields) m.Text(field) = Text();
    // The compiler chooses the order in which these argument calls run, so another compiler may
    // make different messages from the same seed.
    m.Numbers(Number(), Number(), Number(), Number(), Number(), Number(), Number(), Number());
    // The high half is kept within 0 to 40,000,000, a range that holds the one of kCreated
    // (29,892,538); the send date below has no such bound.
    m.SetCreateDate(FILETIME{static_cast<DWORD>(Number()), static_cast<DWORD>(Pick(0, 40000000))});
    m.SetSendDate(FILETIME{static_cast<DWORD>(Number()), static_cast<DWORD>(Number())});
    for (int list = 0; list < 3; ++list) {
      const int count = Pick(0, list == 0 ? 4 : 2);
      for (int i = 0; i < count; ++i)
        m.AddRecipient(new CMsgRecipient(Text(), Text(), Text(), list, Text(), Text()), list);
    }
  }

 private:
  // Both ends are included, and low must not be above high.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  std::mt19937 rng_;
};

// gtest builds a new fixture for each test, so every test starts with its own clock at kCreated.
class EnvelopeEquivalenceTest : public platform::testing::SandboxTest {
 protected:
  platform::ScopedManualClock clock_{static_cast<std::int64_t>(kCreated)};
};

TEST_F(EnvelopeEquivalenceTest, DirectWriterMatchesTheDomForEveryKindOfText) {
  ForEachTableMessage([](const Message& m, const std::string& what) {
    EXPECT_EQ(Direct(m), ThroughDom(m)) << what;
  });
}

TEST_F(EnvelopeEquivalenceTest, DirectWriterMatchesTheDomForRandomMessages) {
  RandomMessages random(20071105);
  for (int i = 0; i < 3000; ++i) {
    Message m;
    random.Make(m);
    const std::string direct = Direct(m);
    // Stops at the first difference; the index together with the fixed seed is enough to find the
    // message again.
    ASSERT_EQ(direct, ThroughDom(m)) << "message " << i;
  }
}

// Both readers over the same text: the canonical one must take it when `canonical`, and whenever
// it takes a text the DOM reader must read it too, into the same message.
void ExpectSameReading(const std::string& xml, bool canonical, const std::string& what) {
  Message fast;
  // The envelope carries no retry count, so a value other than the default shows what a reader
  // does to it: both readers must treat it alike, and a refusal must leave it at 3.
  fast.SetRetryCount(3);
  Message dom;
  dom.SetRetryCount(3);
  const bool taken = fast.ConstructCanonical(xml);
  // Runs even if the fast reader refused, but its result is looked at only for a text that was
  // taken.
  const HRESULT read = dom.ConstructThroughDom(xml);
  if (canonical) EXPECT_TRUE(taken) << what;
  if (!taken) {
    Message untouched;
    untouched.SetRetryCount(3);
    EXPECT_EQ(fast.State(), untouched.State()) << "a refused text changes nothing: " << what;
    return;
  }
  ASSERT_EQ(read, S_OK) << what;
  EXPECT_EQ(fast.State(), dom.State()) << what;
  // The public entry point must accept the text too, whichever reader it picks.
  Message both;
  EXPECT_EQ(both.Construct(xml), S_OK) << what;
}

TEST_F(EnvelopeEquivalenceTest, CanonicalReaderMatchesTheDomForEveryKindOfText) {
  ForEachTableMessage([](const Message& m, const std::string& what) {
    const std::string xml = Direct(m);
    ExpectSameReading(xml, true, what);
    std::string bare = xml;
    // The two characters are the final CR LF, which the canonical reader takes if present but does
    // not require.
    bare.resize(bare.size() - 2);  // without the last line end
    ExpectSameReading(bare, true, what + " without the last line end");
  });
}

TEST_F(EnvelopeEquivalenceTest, CanonicalReaderMatchesTheDomForRandomMessages) {
  RandomMessages random(19990101);
  for (int i = 0; i < 2000; ++i) {
    Message m;
    random.Make(m);
    ExpectSameReading(Direct(m), true, "message " + std::to_string(i));
  }
}

// Written documents with one byte changed, removed or put in: whatever the canonical reader still
// takes must read as the DOM reads it, and nothing the DOM refuses may be taken.
TEST_F(EnvelopeEquivalenceTest, CanonicalReaderNeverTakesWhatTheDomReadsOtherwise) {
  RandomMessages random(4711);
  // A generator of its own for the changes, so the number of draws made for them does not alter
  // which messages are built.
  std::mt19937 rng(4711);
  auto pick = [&rng](size_t high) { return std::uniform_int_distribution<size_t>(0, high)(rng); };
  static const char kBytes[] = "<>&\"'=/ \t\r\n;#x![]?-09aAzZ\x81\xE9";
  for (int i = 0; i < 300; ++i) {
    Message m;
    random.Make(m);
    const std::string xml = Direct(m);
    for (int j = 0; j < 10; ++j) {
      std::string changed = xml;
      const size_t at = pick(changed.size() - 1);
      // Three bytes in four come from the list of characters that matter to XML. The last index is
      // sizeof minus 2 because sizeof also counts the closing nul.
      const char byte =
          pick(3) == 0 ? static_cast<char>(pick(255)) : kBytes[pick(sizeof kBytes - 2)];
      switch (pick(2)) {
        case 0:
          changed[at] = byte;
          break;
        case 1:
          changed.erase(at, 1);
          break;
        default:
          changed.insert(at, 1, byte);
          break;
      }
      // Not required to be canonical, yet it may be: a changed digit inside a guid still leaves
      // the writer's form. That is why only the agreement of the readers is checked.
      ExpectSameReading(
          changed, false,
          "message " + std::to_string(i) + " change " + std::to_string(j) + ": " + changed);
    }
  }
}

// The fast reader refuses the document; the general one reads it as the DOM reads it.
void ExpectTheDomPath(const std::string& document) {
  Message fast;
  EXPECT_FALSE(fast.ConstructCanonical(document)) << document;
  Message general;
  Message dom;
  // The results are compared with each other and not with S_OK, since some of these documents fail
  // in both readers.
  EXPECT_EQ(general.Construct(document), dom.ConstructThroughDom(document)) << document;
  EXPECT_EQ(general.State(), dom.State()) << document;
}

// Documents the writer never makes: left to the DOM reader, which reads them as it always did.
TEST_F(EnvelopeEquivalenceTest, OtherDocumentsTakeTheDomReader) {
  Message m;
  Fill(m);
  m.SetText("Hi & bye");
  const std::string xml = Direct(m);
  // Changes the first match only. A pattern that is not found is reported and leaves the text
  // canonical, so the refusal check fails for it as well.
  auto replaced = [&xml](const std::string& what, const std::string& with) {
    std::string text = xml;
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
  };
  // The patterns rest on the values set by Fill, such as 12, "G-1" and "acct42", and must change
  // with them. Some documents mean the same as the original: "1&#50;" is 12, but that reference is
  // not one the writer emits. With type 20 over a message element, ReadCanonical alone would
  // succeed, so ConstructCanonical has to refuse the mismatch of type and body.
  const std::string documents[] = {
      replaced("windows-1252", "UTF-8"),
      replaced("?>\r\n", "?>\n"),
      replaced("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n", ""),
      replaced("<header>", "<!-- note --><header>"),
      replaced("<header>", "\r\n  <header>"),
      replaced("high=\"12\" low=\"345678\"", "low=\"345678\" high=\"12\""),
      replaced("high=\"12\"", "high='12'"),
      replaced("high=\"12\"", "high=\"1&#50;\""),
      replaced("high=\"12\"", "high=\"12\" high=\"13\""),
      replaced("high=\"12\"", "high=\"12\" extra=\"1\""),
      replaced("high=\"12\"", "high = \"12\""),
      replaced("globalid=\"G-1\"", "globalid=\"G&#x2D;1\""),
      replaced("globalid=\"G-1\"", "globalid=\"G&apos;1\""),
      replaced("globalid=\"G-1\"", "globalid=\"G\t1\""),
      replaced("globalid=\"G-1\"", "globalid=\"G\r\n1\""),
      replaced("globalid=\"G-1\"", "globalid=\"G>1\""),
      replaced("globalid=\"G-1\"", "globalid=\"G&bogus;1\""),
      replaced("<account", "<unknown/><account"),
      replaced("<account id=\"acct42\"/>", "<account id=\"acct42\"></account>"),
      replaced("<account id=\"acct42\"/>", ""),
      replaced("nMessageType=\"0\"", "nMessageType=\"20\""),
      replaced("<recipients>", "<recipients><cc name=\"x\"/>"),
      replaced("<to name", "<too name"),
      replaced("</envelope>", "</envelope><!-- after -->"),
      replaced("</envelope>", "</envelope>\r\n\r\n"),
      replaced("</envelope>", "</envelope>x"),
      replaced("</envelope>", "</envelop>"),
      replaced("</body>", ""),
      replaced("Hi &amp; bye", std::string("Hi \0 bye", 8)),
      xml.substr(0, xml.size() / 2),
  };
  for (const std::string& document : documents) ExpectTheDomPath(document);

  Message mms;
  Fill(mms);
  mms.SetMessageType(CKrMessage::kMessageTypeMms);
  mms.SetText("mm7 body");
  const std::string mmsXml = Direct(mms);
  // Each row changes its own copy. 17 is the length of nMessageType="20"; a length of 0 makes
  // replace a plain insertion.
  const std::string mmsDocuments[] = {
      std::string(mmsXml).replace(mmsXml.find("nMessageType=\"20\""), 17, "nMessageType=\"0\""),
      std::string(mmsXml).replace(mmsXml.find("<recipients"), 0, "<![CDATA[more]]>"),
      std::string(mmsXml).replace(mmsXml.find("<![CDATA["), 0, " "),
  };
  for (const std::string& document : mmsDocuments) ExpectTheDomPath(document);
}

// A document the XML layer's limits refuse is refused by the canonical reader as well.
TEST_F(EnvelopeEquivalenceTest, CanonicalReaderKeepsTheXmlLimits) {
  Message m;
  Fill(m);
  const std::string xml = Direct(m);
  const platform::xml::Limits saved = platform::xml::DefaultLimits();
  // The first limit is one byte short of the document. The second allows three levels, while a
  // recipient lies on the fourth: envelope, body, recipients, to.
  for (const platform::xml::Limits limits : {platform::xml::Limits{xml.size() - 1, saved.max_depth},
                                             platform::xml::Limits{saved.max_bytes, 3}}) {
    platform::xml::SetDefaultLimits(limits);
    Message fast;
    // EXPECT lets the loop run on; an ASSERT would leave the test before the shared limits are put
    // back.
    EXPECT_FALSE(fast.ConstructCanonical(xml));
    Message general;
    EXPECT_EQ(general.Construct(xml), E_FAIL);
  }
  platform::xml::SetDefaultLimits(saved);
  // The same text is taken again under the saved limits, which shows that the limits alone caused
  // the refusals.
  Message fast;
  EXPECT_TRUE(fast.ConstructCanonical(xml));
}

TEST_F(EnvelopeEquivalenceTest, SavedFileHoldsTheTextAndKeepsItsPermissions) {
  Message m;
  Fill(m);
  m.SetText("caf\xE9 & more\r\nline");
  const std::string path = sandbox_.Path("msg0.xml");
  std::string xml;
  ASSERT_EQ(m.GetXml(xml, path), S_OK);
  EXPECT_EQ(ReadFile(path), ThroughDom(m));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new file is private, as the DOM saved it";

  // Sets a mode unlike that of a new file, so the next save shows whether it keeps the existing
  // one.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Shorter than the first text, so bytes left over from the earlier file would show in the
  // comparison.
  m.SetText("second");
  ASSERT_EQ(m.GetXml(xml, path), S_OK);
  EXPECT_EQ(ReadFile(path), xml);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
