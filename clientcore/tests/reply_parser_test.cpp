/*
 * Feeds hand-written HTTP headers and answer bodies to a KrReplyParser and checks what comes out:
 * result objects in a sink, log text, and the waits and watermarks set on a timer. The fixture
 * joins one parser to recording fakes, so a test calls Parse and then reads the fakes. Body lines
 * have the form "keyword: data", while the request's own GUID, account and window are passed in
 * beside the body. The fakes keep what they collect from call to call, so loops empty them before
 * the next body.
 */
#include <gtest/gtest.h>

#include <set>

#include "clientcore/KrAppException.h"
#include "clientcore/KrReplyParser.h"
#include "clientcore/KrResults.h"
#include "clientcore/KrWireText.h"
#include "clientcore/tests/fake_core.h"

namespace clientcore {
namespace {

using testing::CollectingLog;
using testing::CollectingSink;
using testing::RecordingRerequest;

constexpr const char* kGuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
// Well formed but not the request's GUID, so that a foreign identifier can be tested apart from a
// malformed one.
constexpr const char* kOther = "11111111-2222-3333-4444-555555555555";
// The reason phrase "OK" matters: HttpStatusErrors shows that a status line ending after the
// number is rejected.
const std::string kOk = "HTTP/1.1 200 OK\r\nServer: msg\r\n";
// An arbitrary non-null value that the tests only compare, so a window that was kept can be told
// from nullptr.
const HWND kWindow = reinterpret_cast<HWND>(0x4711);

class ReplyParserTest : public ::testing::Test {
 protected:
  // Fixes every argument but body and header; the expected GUID, account and window in the tests
  // are the ones given here.
  void Parse(const std::string& body, const std::string& header = kOk) {
    parser_.Parse(header, body, kGuid, "ACC1", "10.0.0.1", "en", "App", kWindow);
  }
  // Not handed to the parser, yet the parser's lines are found in it, so logging takes another
  // route than the constructor.
  CollectingLog log_;
  CollectingSink sink_;
  RecordingRerequest timer_;
  // Declared last because it takes the sink and the timer: members are built in declaration order
  // and destroyed in reverse, so both outlive the parser.
  KrReplyParser parser_{sink_, &timer_};
};

TEST_F(ReplyParserTest, SendAnswerResetsTheTimerToTheBaseInterval) {
  timer_.head_count = 0;
  // 4294967297 is 2^32 + 1, so the message id must split into high 1 and low 1; an id cut to 32
  // bits would lose the high half.
  Parse(std::string("rsphead00: 5000\r\nrspsend00: ") + kGuid + ",4294967297,1\r\n");
  ASSERT_EQ(sink_.objects.size(), 1u);
  auto* send = sink_.As<KrStatusSendMessageInfo>(0);
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->Guid, kGuid);
  EXPECT_EQ(send->IsError, 0);
  EXPECT_EQ(send->SendCount, 1);
  EXPECT_EQ(timer_.base_wait, 5000);
  EXPECT_EQ(timer_.head_count, 0);
  EXPECT_EQ(timer_.wait, 5000);
  ASSERT_EQ(timer_.watermarks.size(), 1u);
  EXPECT_EQ(timer_.watermarks[0].high, 1);
  EXPECT_EQ(timer_.watermarks[0].low, 1u);
  // The body names no account, so this value can only come from the argument to Parse.
  EXPECT_EQ(timer_.watermarks[0].account, "ACC1");
}

// The same list is parsed five times and the wait moves on by one entry per answer, then stays on
// the last: 1000, 2000, 5000, 5000, 5000. The position therefore has to survive between Parse
// calls.
TEST_F(ReplyParserTest, HeadIntervalsStepThroughTheList) {
  const int expected[] = {1000, 2000, 5000, 5000, 5000};
  for (int want : expected) {
    // The capability line is there because an answer holding only a head line throws.
    Parse("rsphead00: 1000,2000,5000\r\nrspcapability00: sms\r\n");
    EXPECT_EQ(timer_.wait, want);
  }
  // The base is the first entry of the list and does not move with the steps.
  EXPECT_EQ(timer_.base_wait, 1000);
  // A single interval is also the base.
  Parse("rsphead00: 7000\r\nrspcapability00: sms\r\n");
  EXPECT_EQ(timer_.base_wait, 7000);
  // Five answers have already advanced the position, yet a one-entry list still gives its only
  // value.
  EXPECT_EQ(timer_.wait, 7000);
}

// An answer must hold at least one operation line. The head line and plain lines such as
// Content-Type or Date do not count as one, while an unrecognised "rsp" keyword does and is merely
// logged. No row may leave an object in the sink.
TEST_F(ReplyParserTest, AnswersWithoutAnOperationLine) {
  struct Case {
    std::string body;
    bool throws;
  };
  const Case cases[] = {
      {"rsphead00: 5000\r\n", true},
      {"Content-Type: text/plain\r\nDate: today\r\nrsphead00: 5000\r\n", true},
      {"", true},
      {"no separator at all", true},
      {"rsphead00: 5000\r\nrspsend00: ", true},  // the last keyword has nothing after it
      {"rspwhatever00: x\r\n", false},           // an unknown line counts as an operation
      {"rspchange00: x\r\n", false},
      {"rspaccountchange00: OK\r\n", false},
  };
  for (const Case& c : cases) {
    sink_.objects.clear();
    if (c.throws) {
      // EXPECT_THROW would check only the exception's type; catching it by hand lets the error
      // code be compared too.
      try {
        Parse(c.body);
        ADD_FAILURE() << "no exception for [" << c.body << "]";
      } catch (const QException& e) {
        EXPECT_EQ(ErrorCodeOf(e), kNoOperationLine) << c.body;
      }
    } else {
      EXPECT_NO_THROW(Parse(c.body)) << c.body;
    }
    EXPECT_TRUE(sink_.objects.empty()) << c.body;
  }
  // The log shows the keyword without its two digits and colon: "rspwhatever00: x" becomes
  // "rspwhatever x". The log is not cleared between rows, so one look after the loop covers them.
  EXPECT_NE(log_.All().find("LogNr: 14 | Body keyword unknown\n\tKeyword: rspwhatever x"),
            std::string::npos)
      << log_.All();
  EXPECT_NE(log_.All().find("Keyword: rspaccountchange OK"), std::string::npos);
}

// These keywords are shorter than the two-digit suffix, one of them empty, so cutting the suffix
// must not run past the start. They still count as operation lines, hence no exception, but give
// no object.
TEST_F(ReplyParserTest, ShortKeywordsAreUnknown) {
  for (const char* body : {"x: data\r\n", ": data\r\n", "a: b: c\r\n"}) {
    sink_.objects.clear();
    EXPECT_NO_THROW(Parse(body)) << body;
    EXPECT_TRUE(sink_.objects.empty()) << body;
  }
}

// Status records are not the answer to one request, so each gets a fresh GUID instead of the
// caller's. The two account records are identical text and must still arrive as two objects.
TEST_F(ReplyParserTest, AccountRecordsGetNewGuidsEach) {
  std::string rec = "ACC1,prepaid,,,,,,160,1,1,1,m,yes,yes,yes,yes,,,,sms";
  Parse("rsphead00: 5000\r\nrspaccstatus00: " + rec + ";" + rec + "\r\n" +
        "rspmsgstatus00: 1001,Fdelivered,Delivered,+4912;1002,Ppending,Pending,+4913\r\n");
  ASSERT_EQ(sink_.objects.size(), 4u);
  std::set<std::string> guids;
  for (auto& o : sink_.objects) {
    EXPECT_TRUE(IsRequestGuidText(o->Guid)) << o->Guid;
    EXPECT_NE(o->Guid, kGuid);
    guids.insert(o->Guid);
  }
  // The set drops duplicates, so four entries prove four different GUIDs.
  EXPECT_EQ(guids.size(), 4u);
  EXPECT_NE(sink_.As<KrStatusAccountInfo>(0), nullptr);
  EXPECT_NE(sink_.As<KrStatusAccountInfo>(1), nullptr);
  ASSERT_NE(sink_.As<KrStatusMessageInfo>(3), nullptr);
  EXPECT_EQ(sink_.As<KrStatusMessageInfo>(3)->MsgIdLow, 1002u);
}

// An ERROR field after the interval turns the whole answer into one error object, and the send
// line behind it yields nothing. The message must be split at commas first and decoded afterwards:
// decoding "Text%2C more" first would cut it to "Text".
TEST_F(ReplyParserTest, HeadLineErrorEndsTheAnswer) {
  Parse(std::string("rsphead00: 5000,ERROR,E1,Text%2C more\r\nrspsend00: ") + kGuid + ",1,1\r\n");
  ASSERT_EQ(sink_.objects.size(), 1u);
  auto* error = sink_.As<KrStatusError>(0);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->Guid, kGuid);
  EXPECT_EQ(error->ErrorLabel, "E1");
  EXPECT_EQ(error->ErrorMessage, "Text, more");
  EXPECT_EQ(error->TypeId, KrStatusErrorId);
}

TEST_F(ReplyParserTest, HttpStatusErrors) {
  struct Case {
    std::string header;
    std::string label, message;
  };
  const Case cases[] = {
      {"HTTP/1.1 200\r\n", "Bad server response", "Bad HTTP header."},
      {"", "Bad server response", "Bad HTTP header."},
      {"HTTP/1.1 500 Internal Server Error\r\n", "Server Error", "Server Error"},
      {"HTTP/1.1 503 Service Unavailable\r\n", "Server not avail", "Server not avail"},
      {"HTTP/1.1 404 Not Found\r\n", "Server not avail", "Server not avail"}};
  for (const Case& c : cases) {
    sink_.objects.clear();
    // The body is a valid send answer, so a single error object shows that the body gives no
    // result once the status line has failed.
    Parse(std::string("rsphead00: 5000\r\nrspsend00: ") + kGuid + ",1,1\r\n", c.header);
    ASSERT_EQ(sink_.objects.size(), 1u) << c.header;
    auto* error = sink_.As<KrStatusError>(0);
    ASSERT_NE(error, nullptr) << c.header;
    EXPECT_EQ(error->Guid, kGuid);
    // Parse was given kWindow, but an HTTP status error carries no window, unlike an error made
    // through CreateError.
    EXPECT_EQ(error->NotifyWindow, nullptr);
    EXPECT_EQ(error->ErrorLabel, c.label) << c.header;
    EXPECT_EQ(error->ErrorMessage, c.message) << c.header;
  }
}

// The GUID must match in full but without regard to case. A trailing character or enclosing braces
// count as a mismatch, which marks the result as a parse error and leaves the watermark alone.
TEST_F(ReplyParserTest, SendResultMustNameItsOwnRequest) {
  struct Case {
    std::string guid;
    bool ok;
  };
  const Case cases[] = {{kGuid, true},
                        {"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", true},
                        {kOther, false},
                        {"not-a-guid", false},
                        {std::string(kGuid) + "X", false},
                        {"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", false}};
  for (const Case& c : cases) {
    sink_.objects.clear();
    timer_.watermarks.clear();
    Parse("rsphead00: 5000\r\nrspsend00: " + c.guid + ",1001,1\r\n");
    ASSERT_EQ(sink_.objects.size(), 1u) << c.guid;
    auto* send = sink_.As<KrStatusSendMessageInfo>(0);
    ASSERT_NE(send, nullptr);
    // Whatever the server named, the caller finds the result under its own request identifier.
    EXPECT_EQ(send->Guid, kGuid) << c.guid;
    EXPECT_EQ(send->IsError, c.ok ? 0 : 1) << c.guid;
    EXPECT_EQ(send->ErrorLabel, c.ok ? "" : "Parse Error") << c.guid;
    EXPECT_EQ(timer_.watermarks.size(), c.ok ? 1u : 0u) << c.guid;
  }
}

// A result of this request whose count is missing is a parse error for the caller, but the message
// went out under its id, so its statuses are still followed.
TEST_F(ReplyParserTest, SendResultWithABrokenFieldStillMovesTheWatermark) {
  Parse("rsphead00: 5000\r\nrspsend00: " + std::string(kGuid) + ",1001\r\n");
  ASSERT_EQ(sink_.objects.size(), 1u);
  auto* send = sink_.As<KrStatusSendMessageInfo>(0);
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->IsError, 1);
  ASSERT_EQ(timer_.watermarks.size(), 1u);
  EXPECT_EQ(timer_.watermarks[0].low, 1001u);
}

TEST_F(ReplyParserTest, OneResultPerRequest) {
  const std::string g = kGuid;
  // A second result arrives in three ways here: records joined by a semicolon, a repeated line, or
  // a head error after a result. The empty getscheduled lines count too. Which of the two results
  // survives is not checked.
  const std::string bodies[] = {
      "rsphead00: 5000\r\nrspaddscheduled00: " + g + ",1001,1;" + g + ",1002,1\r\n",
      "rsphead00: 5000\r\nrspchangescheduled00: 1001,1;1002,1\r\n",
      "rsphead00: 5000\r\nrspdeletescheduled00: 1001,deleted;1002,deleted\r\n",
      "rsphead00: 5000\r\nrspupdate00: 0,a,b,c;0,d,e,f\r\n",
      "rsphead00: 5000\r\nrspcapability00: sms;mms\r\n",
      "rsphead00: 5000\r\nrspsend00: " + g + ",1,1;" + g + ",2,1\r\n",
      "rsphead00: 5000\r\nrspsend00: " + g + ",1,1\r\nrspsend00: " + g + ",2,1\r\n",
      "rsphead00: 5000\r\nrspgetscheduled00: \r\nrspgetscheduled00: \r\n",
      "rspcapability00: sms\r\nrsphead00: 5000,ERROR,E,M\r\n",
  };
  for (const std::string& body : bodies) {
    sink_.objects.clear();
    Parse(body);
    ASSERT_EQ(sink_.objects.size(), 1u) << body;
    EXPECT_EQ(sink_.objects[0]->Guid, kGuid) << body;
  }
  // Searched once after the loop, so this shows that the message was logged, not that every body
  // caused it.
  EXPECT_NE(log_.All().find("Further result for one request ignored"), std::string::npos);
}

TEST_F(ReplyParserTest, ScheduledResultsKeepTheRequestWindow) {
  // Fourteen fields with +4912 as the last, which gives one entry with one recipient.
  Parse("rsphead00: 5000\r\nrspgetscheduled00: 1001,1,,a,b,c,,,t,o,m,L,T,+4912\r\n");
  ASSERT_EQ(sink_.objects.size(), 1u);
  auto* list = sink_.As<KrStatusGetScheduledInfo>(0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->NotifyWindow, kWindow);
  EXPECT_EQ(list->Guid, kGuid);
  ASSERT_EQ(list->Entries.size(), 1u);
  EXPECT_EQ(list->Entries[0].Recipients.size(), 1u);
}

// A record that cannot be read is not dropped: the sink still gets an object of the matching
// class, with the failure in its label and the raw input in the log.
TEST_F(ReplyParserTest, MalformedRecordsAreDeliveredWithTheirParseError) {
  Parse("rsphead00: 5000\r\nrspmsgstatus00: x\r\nrspaddscheduled00: X\r\n");
  ASSERT_EQ(sink_.objects.size(), 2u);
  EXPECT_EQ(sink_.As<KrStatusMessageInfo>(0)->ErrorLabel, "Parse Error");
  EXPECT_EQ(sink_.As<KrStatusAddScheduledInfo>(1)->ErrorLabel, "Parse Error");
  EXPECT_NE(log_.All().find("LogNr: 18 | Parsing failed\n\tInputData: x"), std::string::npos);
}

TEST_F(ReplyParserTest, TruncatedAnswers) {
  // The last line without its CR LF is still read; a line cut inside a record is a parse error.
  Parse(std::string("rsphead00: 5000\r\nrspsend00: ") + kGuid + ",1001,1");
  ASSERT_EQ(sink_.objects.size(), 1u);
  EXPECT_EQ(sink_.As<KrStatusSendMessageInfo>(0)->IsError, 0);
  sink_.objects.clear();
  // Cut inside the message id, so the count field is missing.
  Parse(std::string("rsphead00: 5000\r\nrspsend00: ") + kGuid + ",10");
  ASSERT_EQ(sink_.objects.size(), 1u);
  EXPECT_EQ(sink_.As<KrStatusSendMessageInfo>(0)->IsError, 1);
  sink_.objects.clear();
  // Only a shortened head line is left, which is an answer without an operation line.
  EXPECT_THROW(Parse("rsphead00: 50"), QException);
  EXPECT_TRUE(sink_.objects.empty());
}

TEST_F(ReplyParserTest, OversizedAnswers) {
  // A long answer is read in one pass: many lines, a huge record, a huge interval list.
  std::string many = "rsphead00: 5000\r\n";
  // None of these 20000 lines may leave an object, so the capability result stays the only one.
  for (int i = 0; i < 20000; ++i) many += "rspspmsg00: " + std::to_string(i) + "\r\n";
  many += "rspcapability00: sms\r\n";
  Parse(many);
  ASSERT_EQ(sink_.objects.size(), 1u);

  sink_.objects.clear();
  std::string huge = "rsphead00: 5000\r\nrspupdate00: 0," + std::string(4 << 20, 'x') + "\r\n";
  Parse(huge);
  ASSERT_EQ(sink_.objects.size(), 1u);
  EXPECT_EQ(sink_.As<KrStatusUpdateInfo>(0)->UpdateText1.size(), size_t{4} << 20);

  sink_.objects.clear();
  std::string intervals = "rsphead00: ";
  for (int i = 0; i < 100000; ++i) intervals += "1000,";
  // The last number does not fit in a 32-bit int and must not spoil the parse; the wait comes from
  // the entries of 1000 before it.
  Parse(intervals + "99999999999999\r\nrspcapability00: sms\r\n");
  EXPECT_EQ(timer_.wait, 1000);
}

TEST_F(ReplyParserTest, CreateErrorKeepsTheWindow) {
  parser_.CreateError(kGuid, "Server not found", "Could not connect to server", kWindow);
  ASSERT_EQ(sink_.objects.size(), 1u);
  auto* error = sink_.As<KrStatusError>(0);
  EXPECT_EQ(error->NotifyWindow, kWindow);
  EXPECT_EQ(error->ErrorLabel, "Server not found");
  EXPECT_NE(log_.All().find(std::string("GUID: ") + kGuid + "\nServer not found\nCould not"),
            std::string::npos);
}

// The fixture always supplies a timer, so this test builds its own parser. The body holds both an
// interval and a sent message id, the two things that would otherwise reach the timer.
TEST(ReplyParserNoTimerTest, WorksWithoutATimer) {
  CollectingSink sink;
  KrReplyParser parser(sink, nullptr);
  parser.Parse(kOk, std::string("rsphead00: 5000\r\nrspsend00: ") + kGuid + ",1,1\r\n", kGuid, "",
               "", "", "", nullptr);
  EXPECT_EQ(sink.objects.size(), 1u);
}

}  // namespace
}  // namespace clientcore
