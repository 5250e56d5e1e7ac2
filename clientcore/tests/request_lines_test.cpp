/*
 * Builds request objects from the C records a caller fills in and compares the text they write,
 * byte for byte. A FakeCore supplies the machine id, SPID, auth ids and timer; the constructor
 * takes the record, WriteRequestHeader starts the body and AppendRequestLineOf adds the request's
 * line. The records hold only pointers, and their GUID pointer leads to one global buffer, which
 * has to be filled before a request is built from them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "clientcore/KrAppException.h"
#include "clientcore/KrRequests.h"
#include "clientcore/KrSyncRequests.h"
#include "clientcore/tests/fake_core.h"

namespace clientcore {
namespace {

using testing::FakeCore;

constexpr const char* kGuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
// The core's 32-character unique text followed directly by the auth id of ACC1, with no separator.
// The register lines below carry the unique text alone. It repeats FakeCore's defaults and has to
// change with them.
const std::string kAuth = "fedcba9876543210fedcba9876543210auth-1";

// 36 GUID characters and the terminating null, which is why the records give 37 as the buffer
// size. Being global, it keeps the address stored in the static records valid.
char g_guid_buffer[37];

// Puts the GUID into the shared buffer. Tests that expect kGuid in a request call it before
// building, because the content is read through the pointer at that time.
const char* GuidBuffer() {
  std::snprintf(g_guid_buffer, sizeof g_guid_buffer, "%s", kGuid);
  return g_guid_buffer;
}

// The values are matched to the struct by position, so they must follow its member order. The
// first member is the record's own size.
KRQUERY_ACCOUNT_STATUS Status(KrSlot high, KrSlot low) {
  return {sizeof(KRQUERY_ACCOUNT_STATUS),
          "ACC1",
          "App",
          "en",
          "10.0.0.1",
          high,
          low,
          g_guid_buffer,
          37};
}

// The message text holds a comma, a colon and a percent sign, so the expected line shows all three
// escaped: "Hello%2C world%3A 100%25".
KRSEND_MESSAGE Send(const char* recipients) {
  return {sizeof(KRSEND_MESSAGE), "ACC1",     "App",   "en",    "10.0.0.1",
          "Hello, world: 100%",   recipients, "+4911", "split", "flash",
          g_guid_buffer,          37};
}

// The last text is the optional one and may be a text, empty or null. "t,2" puts a comma in a
// middle field, where an unescaped one would shift all later fields.
KRSEND_REGISTRATION Registration(const char* text8) {
  return {sizeof(KRSEND_REGISTRATION),
          "App",
          "en",
          "10.0.0.1",
          1,
          2,
          "+491701234567",
          "t,2",
          "t3",
          "t4",
          "t5",
          "t6",
          "t7",
          0,
          text8};
}

// One row: a request built from its record and the line it must write.
struct Golden {
  const char* name;
  // A factory rather than a finished request, because each row gets its own core and the request
  // needs that core when it is built.
  std::function<std::unique_ptr<KrRequest>(FakeCore&)> make;
  std::string line;
};

// Holds the exact line for each kind of request, so a change in field order, escaping or number
// format shows up as a difference in one named row.
TEST(RequestLinesTest, GoldenLinePerKeyword) {
  GuidBuffer();
  // The records are static so that the lambdas in the table can use them without a capture. The
  // "<mm7>" data is written raw after a blank line, with its comma and line break unescaped and no
  // closing CR LF.
  static const KRSEND_MMS_MESSAGE mms = {
      sizeof(KRSEND_MMS_MESSAGE), "ACC1",        "App", "en", "10.0.0.1",
      "<mm7>a,b\r\nc</mm7>",      g_guid_buffer, 37};
  // The semicolon in "Text;1" is escaped as %3B, while the comma between the recipients stays,
  // since they form the open-ended tail of the line.
  static const KRADD_SCHEDULED_DETAILS add = {sizeof(KRADD_SCHEDULED_DETAILS),
                                              "ACC1",
                                              "App",
                                              "en",
                                              "10.0.0.1",
                                              "Text;1",
                                              "+4912,+4913",
                                              "+4911",
                                              "concat",
                                              "",
                                              "202612171030",
                                              "999912312359",
                                              3,
                                              g_guid_buffer,
                                              37,
                                              nullptr};
  // High 1 and low 0 make the id 1 * 2^32 + 0 = 4294967296, written first; the 2 behind them
  // becomes the second field.
  static const KRCHANGE_SCHEDULED_DETAILS change = {sizeof(KRCHANGE_SCHEDULED_DETAILS),
                                                    "ACC1",
                                                    "App",
                                                    "en",
                                                    "10.0.0.1",
                                                    "New",
                                                    "+4912",
                                                    "+4911",
                                                    "reject",
                                                    "flash",
                                                    "202612171030",
                                                    "202612181030",
                                                    1,
                                                    0,
                                                    2,
                                                    g_guid_buffer,
                                                    37,
                                                    nullptr};
  // With all 64 bits set the id is written as -1, so the two halves are joined into a signed
  // number.
  static const KRDELETE_SCHEDULED_DETAILS del = {sizeof(KRDELETE_SCHEDULED_DETAILS),
                                                 "ACC1",
                                                 "App",
                                                 "en",
                                                 "10.0.0.1",
                                                 static_cast<KrSlot>(0xffffffffu),
                                                 static_cast<KrSlot>(0xffffffffu),
                                                 1,
                                                 g_guid_buffer,
                                                 37,
                                                 nullptr};
  // An id of zero is written as "0" here, whereas the account status line leaves a zero id out.
  static const KRGET_SCHEDULED_DETAILS get = {sizeof(KRGET_SCHEDULED_DETAILS),
                                              "ACC1",
                                              "App",
                                              "en",
                                              "10.0.0.1",
                                              0,
                                              0,
                                              0,
                                              g_guid_buffer,
                                              37,
                                              nullptr};
  static const KRUPDATE_DETAILS update = {sizeof(KRUPDATE_DETAILS),
                                          "ACC1",
                                          "App",
                                          "en",
                                          "10.0.0.1",
                                          "Brevix",
                                          "2.0.1",
                                          "de",
                                          g_guid_buffer,
                                          37,
                                          nullptr};
  static const KRCAPABILITY_DETAILS capability = {
      sizeof(KRCAPABILITY_DETAILS), "ACC1", "App", "en", "10.0.0.1", g_guid_buffer, 37, nullptr};
  // The null text must still take up its place: the line ends in "d%3A2,,d4", which keeps "d4" in
  // the last field.
  static const KRCHANGE_ACCOUNT_DETAILS account = {sizeof(KRCHANGE_ACCOUNT_DETAILS),
                                                   "ACC1",
                                                   "App",
                                                   "en",
                                                   "10.0.0.1",
                                                   "a@b.example",
                                                   "d:2",
                                                   nullptr,
                                                   "d4"};
  // An empty and a null last text both end the register line after the unique text, without a
  // trailing comma; only "t8" adds a field. The queryregister row uses reg_long and still stops at
  // t7.
  static const KRSEND_REGISTRATION reg_short = Registration("");
  static const KRSEND_REGISTRATION reg_long = Registration("t8");
  static const KRSEND_REGISTRATION reg_null = Registration(nullptr);
  // Three ids for one line: zero writes no id field at all, high 1 with low 0 writes 4294967296,
  // and all bits set writes -1.
  static const KRQUERY_ACCOUNT_STATUS s00 = Status(0, 0), s10 = Status(1, 0),
                                      sff = Status(static_cast<KrSlot>(0xffffffffu),
                                                   static_cast<KrSlot>(0xffffffffu));
  static const KRSEND_MESSAGE send = Send("+4912,+4913");

  // In ordinary text fields comma, colon, semicolon, percent and line feed are written as %2C,
  // %3A, %3B, %25 and %0A, so that they cannot be taken for separators. Unused fields stay as
  // empty places between commas.
  const Golden rows[] = {
      {"status without id",
       [](FakeCore& c) { return std::make_unique<KrRequestAccountStatus>(c, s00); },
       "reqstatus00: ACC1," + kAuth + "\r\n"},
      {"status 2^32", [](FakeCore& c) { return std::make_unique<KrRequestAccountStatus>(c, s10); },
       "reqstatus00: ACC1," + kAuth + ",4294967296\r\n"},
      {"status all bits",
       [](FakeCore& c) { return std::make_unique<KrRequestAccountStatus>(c, sff); },
       "reqstatus00: ACC1," + kAuth + ",-1\r\n"},
      {"send", [](FakeCore& c) { return std::make_unique<KrRequestSendMessage>(c, send); },
       std::string("reqsend00: ") + kGuid + ",ACC1," + kAuth +
           ",,+4911,split,,,flash,,,Hello%2C world%3A 100%25,+4912,+4913\r\n"},
      {"sendmm", [](FakeCore& c) { return std::make_unique<KrRequestSendMMSMessage>(c, mms); },
       std::string("reqsendmm00: ") + kGuid + ",ACC1," + kAuth +
           ",,,,,,,,,,,,\r\n\r\n<mm7>a,b\r\nc</mm7>"},
      {"addscheduled", [](FakeCore& c) { return std::make_unique<KrRequestAddScheduled>(c, add); },
       std::string("reqaddscheduled00: ") + kGuid + ",3,ACC1," + kAuth +
           ",,+4911,concat,202612171030,999912312359,,,,Text%3B1,+4912,+4913\r\n"},
      {"changescheduled",
       [](FakeCore& c) { return std::make_unique<KrRequestChangeScheduled>(c, change); },
       "reqchangescheduled00: 4294967296,2,ACC1," + kAuth +
           ",,+4911,reject,202612171030,202612181030,flash,,,New,+4912\r\n"},
      {"deletescheduled",
       [](FakeCore& c) { return std::make_unique<KrRequestDeleteScheduled>(c, del); },
       "reqdeletescheduled00: -1,1,ACC1," + kAuth + "\r\n"},
      {"getscheduled", [](FakeCore& c) { return std::make_unique<KrRequestGetScheduled>(c, get); },
       "reqgetscheduled00: 0,0,ACC1," + kAuth + "\r\n"},
      {"update", [](FakeCore& c) { return std::make_unique<KrRequestUpdate>(c, update); },
       "requpdate00: ACC1," + kAuth + ",Brevix,2.0.1,de\r\n"},
      {"capability",
       [](FakeCore& c) { return std::make_unique<KrRequestCapability>(c, capability); },
       "reqcapability00: ACC1," + kAuth + "\r\n"},
      {"accountchange",
       [](FakeCore& c) { return std::make_unique<KrRequestChangeAccountDetails>(c, account); },
       "reqaccountchange00: ACC1," + kAuth + ",a@b.example,d%3A2,,d4\r\n"},
      {"queryregister",
       [](FakeCore& c) { return std::make_unique<KrRequestQueryRegister>(c, reg_long); },
       "reqqueryregister00: 1,2,+491701234567,t%2C2,t3,t4,t5,t6,t7\r\n"},
      {"register without text 8",
       [](FakeCore& c) { return std::make_unique<KrRequestRegister>(c, reg_short); },
       "reqregister00: "
       "1,2,+491701234567,t%2C2,t3,t4,t5,t6,t7,fedcba9876543210fedcba9876543210\r\n"},
      {"register with null text 8",
       [](FakeCore& c) { return std::make_unique<KrRequestRegister>(c, reg_null); },
       "reqregister00: "
       "1,2,+491701234567,t%2C2,t3,t4,t5,t6,t7,fedcba9876543210fedcba9876543210\r\n"},
      {"register with text 8",
       [](FakeCore& c) { return std::make_unique<KrRequestRegister>(c, reg_long); },
       "reqregister00: "
       "1,2,+491701234567,t%2C2,t3,t4,t5,t6,t7,fedcba9876543210fedcba9876543210,t8\r\n"},
      {"log",
       [](FakeCore& c) {
         // The line feed in the log text must become %0A, or the entry would break into two lines.
         return std::make_unique<KrRequestErrorLog>(c, "KrApp", "2.0", "main.log\nLogNr: 3, x");
       },
       "reqlog00: KrApp,2.0,main.log%0ALogNr%3A 3%2C x\r\n"},
  };
  for (const Golden& row : rows) {
    // A new core for each row keeps one row's state out of the next. It is declared before the
    // request, so it is destroyed after it.
    FakeCore core;
    auto request = row.make(core);
    // Starting with some text shows that the line is appended and that what stood there before is
    // kept.
    std::string body = "HEAD\r\n";
    ASSERT_TRUE(AppendRequestLineOf(*request, body)) << row.name;
    EXPECT_EQ(body, "HEAD\r\n" + row.line) << row.name;
  }
}

TEST(RequestLinesTest, HeaderLineCarriesTheCoreFacts) {
  FakeCore core;
  core.machine_id = "00a0c9112233";
  // Set before the request is built, because the constructor already needs the SPID, as
  // MissingSpidFailsTheBuild shows.
  core.spid = "SP,1";
  GuidBuffer();
  KRCAPABILITY_DETAILS record = {
      sizeof(KRCAPABILITY_DETAILS), "ACC1", "App:1", "en", "10.0.0.1", g_guid_buffer, 37, nullptr};
  KrRequestCapability request(core, record);
  // Must vanish from the result: WriteRequestHeader replaces the body, while AppendRequestLineOf
  // adds to it. The header therefore has to be written first.
  std::string body = "stale";
  WriteRequestHeader(body, request);
  EXPECT_EQ(body, "reqheader: 00a0c9112233,10.0.0.1,CoreDLL,App%3A1,en,SP%2C1,0\r\n");
}

TEST(RequestLinesTest, NullTextsAreEmptyFields) {
  FakeCore core;
  // A null account is looked up as the empty string. Without this entry the line would fail like
  // that of an account without an auth id.
  core.auth_ids[""] = "anon";
  KRSEND_MESSAGE record = {sizeof(KRSEND_MESSAGE),
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           37};
  KrRequestSendMessage request(core, record);
  std::string body;
  WriteRequestHeader(body, request);
  ASSERT_TRUE(AppendRequestLineOf(request, body));
  // The ten commas after the auth id are the same ten as in a filled send line, so null texts
  // leave the field positions unchanged.
  EXPECT_EQ(body, "reqheader: " + core.machine_id + ",,CoreDLL,,,SP1,0\r\nreqsend00: ,," +
                      core.unique + "anon,,,,,,,,,,\r\n");
}

// Recipients keep their commas and the auth id is not escaped like a text field, but in both CR
// and LF must become %0D and %0A. Otherwise the rest of the value would be read as a request line
// of its own. The colon stays as it is in both.
TEST(RequestLinesTest, RecipientsAndAuthCannotStartAnotherLine) {
  FakeCore core;
  core.auth_ids["ACC1"] = "auth\r\nreqlog00: x";
  GuidBuffer();
  KRSEND_MESSAGE record = Send("+4912\r\nreqsend00: evil\n+4913");
  KrRequestSendMessage request(core, record);
  std::string body;
  ASSERT_TRUE(AppendRequestLineOf(request, body));
  // Exactly one line: only the final CR LF ends it.
  EXPECT_EQ(body.find('\n'), body.size() - 1) << body;
  // Both searches find the first match, so a match at the very end of the body means that there is
  // no earlier line break.
  EXPECT_EQ(body.find('\r'), body.size() - 2) << body;
  EXPECT_NE(body.find(",+4912%0D%0Areqsend00: evil%0A+4913\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("auth%0D%0Areqlog00: x"), std::string::npos) << body;
}

// The request itself can be built; the missing auth id is only noticed when the line is written.
// The exception must leave the body as it was, with no half-written line behind the header.
TEST(RequestLinesTest, AccountWithoutAuthIdWritesNothing) {
  FakeCore core;
  core.auth_ids.clear();
  KRCAPABILITY_DETAILS record = {
      sizeof(KRCAPABILITY_DETAILS), "ACC2", "App", "en", "", g_guid_buffer, 37, nullptr};
  KrRequestCapability request(core, record);
  std::string body = "reqheader: x\r\n";
  EXPECT_THROW(AppendRequestLineOf(request, body), QException);
  EXPECT_EQ(body, "reqheader: x\r\n");
}

// In contrast to a missing auth id, a missing SPID already fails in the constructor, so no request
// object comes into being.
TEST(RequestLinesTest, MissingSpidFailsTheBuild) {
  FakeCore core;
  core.spid.clear();
  KRCAPABILITY_DETAILS record = {
      sizeof(KRCAPABILITY_DETAILS), "ACC1", "App", "en", "", g_guid_buffer, 37, nullptr};
  try {
    KrRequestCapability request(core, record);
    FAIL() << "built without SPID";
  } catch (const QException& e) {
    EXPECT_EQ(ErrorCodeOf(e), kRegValueNotRead);
  }
}

TEST(RequestLinesTest, ObjectsWithoutALineOrOfAnotherClassWriteNothing) {
  FakeCore core;
  KrRequest change_message(core, KrRequestChangeMessageId);
  // Has the type id of a send request but is only the base class. Choosing by the id alone and
  // casting would read message fields that this object does not have.
  KrRequest posing_as_send(core, KrRequestSendMessageId);
  KrRequest unknown(core, 12345);
  for (KrRequest* r : {&change_message, &posing_as_send, &unknown}) {
    std::string body = "x";
    // Nothing to write is reported by the return value, not by an exception, and the body stays
    // untouched.
    EXPECT_FALSE(AppendRequestLineOf(*r, body)) << "type " << r->TypeId;
    EXPECT_EQ(body, "x");
  }
}

// Writing the status line has a side effect: it passes the request's id and account to the timer.
// This happens on every call, so writing the line twice leaves two watermarks.
TEST(RequestLinesTest, StatusLineHandsTheWatermarkToTheTimer) {
  FakeCore core;
  GuidBuffer();
  KRQUERY_ACCOUNT_STATUS record = Status(1, 5);
  KrRequestAccountStatus request(core, record);
  std::string body;
  request.AppendRequestLine(body);
  request.AppendRequestLine(body);
  ASSERT_EQ(core.rerequest.watermarks.size(), 2u);
  EXPECT_EQ(core.rerequest.watermarks[0].high, 1);
  EXPECT_EQ(core.rerequest.watermarks[0].low, 5u);
  EXPECT_EQ(core.rerequest.watermarks[0].account, "ACC1");
  // The timer's own form of the request.
  KrRequestAccountStatus again(core, "ACC1", 0, 7, "en", "", "App", kGuid);
  body.clear();
  again.AppendRequestLine(body);
  EXPECT_EQ(body, "reqstatus00: ACC1," + kAuth + ",7\r\n");
  EXPECT_EQ(again.Guid, kGuid);
}

// The caller may reuse its buffers as soon as the constructor returns, so the request has to hold
// copies. Both sources are overwritten after the build; a stored pointer would show the new text.
TEST(RequestLinesTest, RecordTextsAreCopied) {
  FakeCore core;
  GuidBuffer();
  std::string text = "first";
  KRSEND_MESSAGE record = Send("+4912");
  record.MessageText = text.c_str();
  KrRequestSendMessage request(core, record);
  text.assign("changed after the call");
  std::snprintf(g_guid_buffer, sizeof g_guid_buffer, "%s", "overwritten");
  EXPECT_EQ(request.MessageText, "first");
  EXPECT_EQ(request.Guid, kGuid);
  // Restores the shared GUID, since the buffer is global and would otherwise still hold
  // "overwritten" after this test.
  GuidBuffer();
}

}  // namespace
}  // namespace clientcore
