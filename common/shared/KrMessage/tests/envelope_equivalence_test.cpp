// The direct envelope writer against the DOM writer it replaced: the same bytes for every message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/shared/KrMessage/CKrMessage.h"
#include "platform/base/filetime.h"
#include "platform/sync/manual_clock.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;

constexpr std::uint64_t kCreated = 0x01C81FBA'6A1D2E00ull;

// Reaches every field the envelope carries, including those without a setter.
class Message : public CKrMessage {
 public:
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

const char* const kTextFields[] = {"guid",      "entryid",    "parententryid", "globalid",
                                   "account",   "statustext", "statuslabel",   "msgstatus",
                                   "errortext", "sender",     "text"};

// One value of every kind of character the writer must treat as the DOM did.
const std::vector<std::string>& SpecialValues() {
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

void Fill(Message& m) {
  m.SetGuid("6B29FC40-CA47-1067-B31D-00DD010662DA");
  m.SetMsgId(12, 345678);
  m.SetEntryId("00000000AB12");
  m.SetParentEntryId("00000000CD34");
  m.SetGlobalId("G-1");
  m.SetAccountId("acct42");
  m.SetSenderMsisdn("+4790000000");
  m.SetCreateDate(platform::FileTimeFromTicks(kCreated));
  m.SetSendDate(platform::FileTimeFromTicks(kCreated - 10000000));
  m.SetStatus(MSGSTATUS_PENDING, 0);
  m.AddRecipient(new CMsgRecipient("Ann", "90000001", "+4790000001", 0, "", ""), 0);
  m.AddRecipient(new CMsgRecipient("Bob", "90000002", "+4790000002", 1, "Sent", "F"), 1);
  m.AddRecipient(new CMsgRecipient("Cy", "90000003", "+4790000003", 2, "", "S"), 2);
}

std::string Direct(const CKrMessage& m) {
  std::string xml;
  EXPECT_EQ(m.GetXml(xml), S_OK);
  return xml;
}

std::string ThroughDom(const CKrMessage& m) {
  std::string xml;
  EXPECT_EQ(m.GetXmlThroughDomForTesting(xml), S_OK);
  return xml;
}

// Every message the tables make, one at a time.
void ForEachTableMessage(const std::function<void(const Message&, const std::string&)>& check) {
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
        for (int part = 0; part < 5; ++part) {
          Message m;
          Fill(m);
          m.SetMessageType(type);
          std::string texts[5] = {"Di", "900", "+47900", "", ""};
          texts[part] = values[v];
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
  explicit RandomMessages(unsigned seed) : rng_(seed) {}

  std::string Text() {
    static const char* const kPieces[] = {
        "&",    "<",    ">",    "\"",        "'",  "\\",           "\r\n",   "\n",
        "\r",   "\t",   "]]>",  "<![CDATA[", "]]", "&lt;![CDATA[", "]]&gt;", "\xE9",
        "\x80", "\x81", "\x9D", "\x01",      "a",  "Zz 9",         " "};
    const int length = Pick(0, Pick(0, 1) ? 6 : 40);
    std::string text;
    for (int i = 0; i < length; ++i) {
      if (Pick(0, 3) == 0)
        text += static_cast<char>(Pick(0, 255));
      else
        text += kPieces[Pick(0, static_cast<int>(std::size(kPieces)) - 1)];
    }
    return text;
  }
  int Number() {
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
    m.SetMessageType(Pick(0, 2) == 0 ? CKrMessage::kMessageTypeMms
                                     : (Pick(0, 5) ? CKrMessage::kMessageTypeSms : Number()));
    for (const char* field : kTextFields) m.Text(field) = Text();
    m.Numbers(Number(), Number(), Number(), Number(), Number(), Number(), Number(), Number());
    m.SetCreateDate(FILETIME{static_cast<DWORD>(Number()), static_cast<DWORD>(Pick(0, 40000000))});
    m.SetSendDate(FILETIME{static_cast<DWORD>(Number()), static_cast<DWORD>(Number())});
    for (int list = 0; list < 3; ++list) {
      const int count = Pick(0, list == 0 ? 4 : 2);
      for (int i = 0; i < count; ++i)
        m.AddRecipient(new CMsgRecipient(Text(), Text(), Text(), list, Text(), Text()), list);
    }
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  std::mt19937 rng_;
};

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
    ASSERT_EQ(direct, ThroughDom(m)) << "message " << i;
  }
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

  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  m.SetText("second");
  ASSERT_EQ(m.GetXml(xml, path), S_OK);
  EXPECT_EQ(ReadFile(path), xml);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
