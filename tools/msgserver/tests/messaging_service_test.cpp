/*
 * Talks to MessagingService through Handle, without a socket: a request line goes in as text, and
 * the reply is taken apart with LineData and SplitAll. The fixture holds the data folder, a clock
 * that moves when a test sets now_, and the status delay, so sending, delivery and scheduled
 * release happen at exact instants. Reopen puts a new service on the same folder, which shows what
 * is kept on disk. Balances and stored messages are read back from the service to confirm what a
 * reply says.
 */
#include "tools/msgserver/messaging_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

#include "platform/testing/sandbox.h"
#include "tools/msgserver/accounts.h"
#include "tools/msgserver/tests/wire_client.h"
#include "tools/msgserver/wire_text.h"

namespace msgserver {
namespace {

using testing::Auth;
using testing::Body;
using testing::LineData;
using testing::Lines;

// Sent as the first field of a send or add request and echoed first in its reply, also when that
// is an error.
const char kGuid[] = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
// 2026-12-17 12:00:00 UTC.
constexpr int64_t kNoon = 1797508800000;

// Tests start from the data the service makes for itself in a new folder, and count on account
// DEMO1 with a balance of 100.
class ServiceTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override { Reopen(); }

  // The old service is destroyed by the assignment, before Open reads the folder. The clock
  // captures this, so a change to now_ counts at once, while a change to delay_ needs another
  // Reopen.
  void Reopen() {
    service_ = std::make_unique<MessagingService>(ServiceOptions{sandbox_.Path("data"), delay_});
    std::string error;
    ASSERT_TRUE(service_->Open(&error)) << error;
    service_->SetClock([this] { return now_; });
  }

  ServiceReply Ask(const std::string& line) { return service_->Handle(Body(line + "\r\n")); }

  // The text is escaped so that a comma in it does not start a new field; the recipients come last
  // and stay unescaped, as their commas separate them. The default originator is DEMO1's own
  // number.
  std::string Send(const std::string& text, const std::string& recipients,
                   const std::string& originator = "+4790000001") {
    return "reqsend00: " + std::string(kGuid) + ",DEMO1," + auth_ + ",," + originator +
           ",concat,,,256,,," + EscapeField(text) + "," + recipients;
  }

  // Asking for the accounts also lets due messages go out, so a balance read after the clock has
  // moved includes their cost. The -999 for a missing account matches no expected balance.
  int64_t Balance() {
    for (const Account& a : service_->Accounts())
      if (a.id == "DEMO1") return a.balance;
    return -999;
  }

  int64_t now_ = kNoon;
  int64_t delay_ = 60000;
  std::string auth_ = Auth("demo-auth-7f3a");
  std::unique_ptr<MessagingService> service_;
};

TEST_F(ServiceTest, AccountStatusCarriesTwentyFields) {
  ServiceReply r = Ask("reqstatus00: DEMO1," + auth_);
  ASSERT_EQ(r.http_status, 200);
  std::vector<std::string> lines = Lines(r.body);
  // The head line and the account record; a message status line would make a third.
  ASSERT_EQ(lines.size(), 2u) << r.body;
  EXPECT_EQ(lines[0], "rsphead00: 5000");
  std::vector<std::string> f = SplitAll(LineData(r.body, "rspaccstatus00"), ",");
  ASSERT_EQ(f.size(), 20u) << r.body;
  EXPECT_EQ(f[0], "DEMO1");
  EXPECT_EQ(f[1], "prepaid");
  EXPECT_EQ(f[3], "+4790000001");
  EXPECT_EQ(f[7], "160");
  EXPECT_EQ(f[8], "100");
  EXPECT_EQ(f[12], "yes");
  EXPECT_EQ(f[15], "no");
  // The client reads the record as malformed when nothing follows field 19.
  EXPECT_EQ(f[19], "sms");
}

// Puts its own accounts file in the folder: an empty reply type is sent as "sms", so the last
// field is not left blank, and "email" passes through.
TEST_F(ServiceTest, AnEmptyReplyTypeInTheAccountsFileStillSendsOne) {
  std::vector<std::string> errors;
  std::vector<Account> accounts = ParseAccounts(
      "[account EMPTY1]\nauthid = e1\nreply_type =\n[account MAIL1]\nauthid = m1\n"
      "reply_type = email\n",
      &errors);
  ASSERT_TRUE(errors.empty()) << errors[0];
  ASSERT_EQ(accounts.size(), 2u);
  service_.reset();  // the data folder stays; the next service reads the file
  {
    // The inner block closes the stream, so the file is complete before Reopen reads it.
    std::ofstream out(sandbox_.Path("data") + "/accounts.txt");
    out << FormatAccounts(accounts);
  }
  Reopen();
  struct Case {
    const char* account;
    const char* auth;
    const char* reply_type;
  } cases[] = {{"EMPTY1", "e1", "sms"}, {"MAIL1", "m1", "email"}};
  for (const Case& c : cases) {
    std::string data = LineData(
        Ask(std::string("reqstatus00: ") + c.account + "," + Auth(c.auth)).body, "rspaccstatus00");
    std::vector<std::string> f = SplitAll(data, ",");
    ASSERT_EQ(f.size(), 20u) << data;
    EXPECT_EQ(f[19], c.reply_type) << c.account;
  }
}

// Two recipients at one part each cost 2 units, so 100 becomes 98. The message id then serves as
// the watermark of the status query, which reports that message and later ones, with one entry per
// recipient joined by semicolons.
TEST_F(ServiceTest, SendDebitsAndStatusesTurnFinal) {
  ServiceReply r = Ask(Send("Hello", "+4711111111,+4722222222"));
  std::vector<std::string> f = SplitAll(LineData(r.body, "rspsend00"), ",");
  ASSERT_EQ(f.size(), 3u) << r.body;
  EXPECT_EQ(f[0], kGuid);
  std::string id = f[1];
  EXPECT_EQ(f[2], "2");
  EXPECT_EQ(Balance(), 98);

  std::string status = "reqstatus00: DEMO1," + auth_ + "," + id;
  EXPECT_EQ(LineData(Ask(status).body, "rspmsgstatus00"),
            id + ",Ppending,Pending,+4711111111;" + id + ",Ppending,Pending,+4722222222");
  // The status turns final as soon as the full delay has passed, not one tick later.
  now_ += delay_;
  EXPECT_EQ(LineData(Ask(status).body, "rspmsgstatus00"),
            id + ",Fdelivered,Delivered,+4711111111;" + id + ",Fdelivered,Delivered,+4722222222");
  // Without a watermark no message statuses are reported.
  EXPECT_EQ(LineData(Ask("reqstatus00: DEMO1," + auth_).body, "rspmsgstatus00"), "<none>");
}

TEST_F(ServiceTest, LongTextCostsOneUnitPerPartAndRecipient) {
  // 161 characters are one too many for a single 160-character message, so there are two parts: 2
  // parts * 1 recipient = 2 units.
  ServiceReply r = Ask(Send(std::string(161, 'x'), "+4711"));
  EXPECT_EQ(SplitAll(LineData(r.body, "rspsend00"), ",")[2], "2");
  EXPECT_EQ(Balance(), 98);
}

// The cases share one account and run in order, so each balance builds on the one before: 100,
// 100, 99, 98. A message refused for its sender or for lack of funds costs nothing; 101 recipients
// need 101 units against a balance of 100, and the message is refused as a whole.
TEST_F(ServiceTest, UnknownSenderAndLowBalanceGiveFinalLabels) {
  struct Case {
    std::string originator;
    int recipients;
    const char* label;
    int64_t balance_after;
  } cases[] = {
      {"+4799999999", 1, "Funknownsender", 100},
      {"Demo", 101, "Finsufficientbalance", 100},
      {"Demo", 1, "Fdelivered", 99},
      // The composers' keyword for the account's own mobile number.
      {"MSISDNORIGINATOR", 1, "Fdelivered", 98},
  };
  // Without a delay the first status query already shows the final label.
  delay_ = 0;
  Reopen();
  for (const Case& c : cases) {
    std::string recipients;
    for (int i = 0; i < c.recipients; ++i) recipients += (i ? ",+47" : "+47") + std::to_string(i);
    ServiceReply r = Ask(Send("x", recipients, c.originator));
    std::string id = SplitAll(LineData(r.body, "rspsend00"), ",")[1];
    std::string statuses =
        LineData(Ask("reqstatus00: DEMO1," + auth_ + "," + id).body, "rspmsgstatus00");
    EXPECT_TRUE(statuses.starts_with(id + "," + c.label + ",")) << c.originator << ": " << statuses;
    EXPECT_EQ(Balance(), c.balance_after) << c.originator;
  }
}

// A failed login is still HTTP 200: the error sits in the reply line that belongs to the request.
// Its first field depends on the request: the account id, the guid, the scheduled message's id, or
// 0. An unknown account gets the same answer as a wrong digest, so a client cannot tell the two
// apart.
TEST_F(ServiceTest, WrongCredentialsGetTheErrorFormOfEachReply) {
  std::string bad = Auth("wrong");
  struct Case {
    std::string line;
    std::string keyword;
    std::string first;
  } cases[] = {
      {"reqstatus00: DEMO1," + bad, "rspaccstatus00", "DEMO1"},
      {"reqstatus00: NOSUCH," + auth_, "rspaccstatus00", "NOSUCH"},
      {"reqsend00: " + std::string(kGuid) + ",DEMO1," + bad + ",,,concat,,,256,,,hi,+4711",
       "rspsend00", kGuid},
      {"reqsendmm00: " + std::string(kGuid) + ",DEMO1," + bad + ",,,,,,,,,,,,\r\n\r\n<x/>",
       "rspsendmm00", kGuid},
      {"reqaddscheduled00: " + std::string(kGuid) + ",0,DEMO1," + bad +
           ",,,concat,202701010000,999912312359,256,,,hi,+4711",
       "rspaddscheduled00", kGuid},
      {"reqchangescheduled00: 5,0,DEMO1," + bad +
           ",,,concat,202701010000,999912312359,256,,,hi,+4711",
       "rspchangescheduled00", "5"},
      {"reqdeletescheduled00: 5,0,DEMO1," + bad, "rspdeletescheduled00", "5"},
      {"reqgetscheduled00: 0,0,DEMO1," + bad, "rspgetscheduled00", "0"},
      {"requpdate00: DEMO1," + bad + ",Client,4.6.0,en", "rspupdate00", "0"},
      {"reqcapability00: DEMO1," + bad, "rspcapability00", "0"},
      {"reqaccountchange00: DEMO1," + bad + ",a@b.c,,,", "rspaccountchange00", "DEMO1"},
      // The digest part must be 32 lower-case hexadecimal digits.
      {"reqstatus00: DEMO1,D41D8CD98F00B204E9800998ECF8427Edemo-auth-7f3a", "rspaccstatus00",
       "DEMO1"},
  };
  for (const Case& c : cases) {
    ServiceReply r = Ask(c.line);
    EXPECT_EQ(r.http_status, 200) << c.line;
    EXPECT_EQ(LineData(r.body, c.keyword), c.first + ",ERROR,AUTH_FAILED,Authentication failed")
        << c.line << "\n"
        << r.body;
  }
  EXPECT_EQ(Balance(), 100);
}

// Follows one message from held to sent to deleted. The change turns two recipients into one, so
// the release costs 1 unit and leaves 99.
TEST_F(ServiceTest, ScheduledMessagesAreHeldChangedListedAndReleased) {
  auto add = "reqaddscheduled00: " + std::string(kGuid) + ",0,DEMO1," + auth_ +
             ",,Demo,concat,202612171300,999912312359,256,,,Later%2C please,+4711,+4722";
  std::vector<std::string> f = SplitAll(LineData(Ask(add).body, "rspaddscheduled00"), ",");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], kGuid);
  std::string id = f[1];
  EXPECT_EQ(Balance(), 100);  // charged when it goes out

  std::string list = "reqgetscheduled00: 0,0,DEMO1," + auth_;
  // The text comes back escaped. At the end of the entry a status, a label and a number follow for
  // each recipient.
  EXPECT_EQ(LineData(Ask(list).body, "rspgetscheduled00"),
            id + ",0,256,202612171300,999912312359,held,,,Later%2C please,Demo,concat,"
                 "Pscheduled,Scheduled,+4711,Pscheduled,Scheduled,+4722");

  std::string change = "reqchangescheduled00: " + id + ",0,DEMO1," + auth_ +
                       ",,Demo,concat,202612171310,999912312359,256,,,Changed,+4733";
  EXPECT_EQ(LineData(Ask(change).body, "rspchangescheduled00"), id + ",1");
  EXPECT_EQ(
      LineData(Ask("reqgetscheduled00: " + id + ",0,DEMO1," + auth_).body, "rspgetscheduled00"),
      id + ",0,256,202612171310,999912312359,held,,,Changed,Demo,concat,"
           "Pscheduled,Scheduled,+4733");

  now_ = kNoon + 70 * 60000;  // 13:10 is past; the status delay counts from the due time
  EXPECT_EQ(Balance(), 99);
  EXPECT_TRUE(LineData(Ask(list).body, "rspgetscheduled00")
                  .ends_with(",sent,,,Changed,Demo,concat,Ppending,Pending,+4733"));
  now_ += delay_;
  EXPECT_TRUE(
      LineData(Ask(list).body, "rspgetscheduled00").ends_with("Fdelivered,Delivered,+4733"));
  // The same change that worked while the message was held is refused once it is sent; deleting it
  // still works.
  EXPECT_EQ(LineData(Ask(change).body, "rspchangescheduled00"),
            id + ",ERROR,ALREADY_SENT,The message has been sent");

  std::string del = "reqdeletescheduled00: " + id + ",0,DEMO1," + auth_;
  EXPECT_EQ(LineData(Ask(del).body, "rspdeletescheduled00"), id + ",deleted");
  EXPECT_EQ(LineData(Ask(list).body, "rspgetscheduled00"), "");
  EXPECT_EQ(
      LineData(Ask("reqdeletescheduled00: 99999,0,DEMO1," + auth_).body, "rspdeletescheduled00"),
      "99999,ERROR,NOT_FOUND,No such scheduled message");
}

TEST_F(ServiceTest, ScheduledListCarriesFlashModeTimesAndNumbersUnescaped) {
  // The client keeps entry fields 3 to 6 and each recipient's number as they come, so a
  // character that escaping would change reaches it unchanged.
  auto add = "reqaddscheduled00: " + std::string(kGuid) + ",0,DEMO1," + auth_ +
             ",,Demo,concat,202612171300,99991231:2359,mode%3A1,,,Hi,tel:+4711";
  std::string id = SplitAll(LineData(Ask(add).body, "rspaddscheduled00"), ",")[1];
  // mode%3A1 is unescaped on the way in and not escaped again on the way out. The expiry time with
  // its colon is accepted, as it is not held to a strict form the way the send time is.
  EXPECT_EQ(LineData(Ask("reqgetscheduled00: 0,0,DEMO1," + auth_).body, "rspgetscheduled00"),
            id + ",0,mode:1,202612171300,99991231:2359,held,,,Hi,Demo,concat,"
                 "Pscheduled,Scheduled,tel:+4711");
}

// These fields go into a list entry without escaping, so a separator or line break in one would
// shift whatever follows it. The escaped forms are caught as well, which means the check runs on
// the unescaped value: 2%2C56 is seen as 2,56.
TEST_F(ServiceTest, ScheduledFieldsThatWouldBreakTheListAreRefused) {
  auto add = "reqaddscheduled00: " + std::string(kGuid) + ",0,DEMO1," + auth_ +
             ",,Demo,concat,202612171300,999912312359,256,,,x,+4711";
  std::string id = SplitAll(LineData(Ask(add).body, "rspaddscheduled00"), ",")[1];
  struct Case {
    const char* expiry;
    const char* flash;
    const char* recipients;
  } cases[] = {
      {"999912312359", "2%2C56", "+4711"},
      {"9999%3B12", "256", "+4711"},
      {"999912312359", "256%0D%0A", "+4711"},
      {"999912312359", "256", "+47;11"},
  };
  for (const Case& c : cases) {
    std::string tail = std::string(",,Demo,concat,202612171300,") + c.expiry + "," + c.flash +
                       ",,,x," + c.recipients;
    EXPECT_EQ(
        LineData(Ask("reqaddscheduled00: " + std::string(kGuid) + ",0,DEMO1," + auth_ + tail).body,
                 "rspaddscheduled00"),
        std::string(kGuid) + ",ERROR,BAD_REQUEST,A field holds a separator")
        << tail;
    EXPECT_EQ(LineData(Ask("reqchangescheduled00: " + id + ",0,DEMO1," + auth_ + tail).body,
                       "rspchangescheduled00"),
              id + ",ERROR,BAD_REQUEST,A field holds a separator")
        << tail;
  }
  // No refused add left a message behind, and no refused change altered the first one's flash
  // mode.
  EXPECT_EQ(service_->Messages().size(), 1u);
  EXPECT_EQ(service_->Messages()[0].flash_mode, "256");
}

// The order of the checks shows in rows with more than one fault. Row 3 has a letter in the time,
// a comma in the flash mode and no recipients, and reports the time; row 4 has a good time and
// reports the missing recipients before the separator. Row 2 has the right length but month 13.
TEST_F(ServiceTest, ScheduledSendTimeAndRecipientsAreCheckedInTurn) {
  auto add = "reqaddscheduled00: " + std::string(kGuid) + ",0,DEMO1," + auth_ +
             ",,Demo,concat,202612171300,999912312359,256,,,x,+4711";
  std::string id = SplitAll(LineData(Ask(add).body, "rspaddscheduled00"), ",")[1];
  struct Case {
    const char* send_time;
    const char* flash;
    const char* recipients;
    const char* error;
  } cases[] = {
      {"2026121713", "256", "+4711", "BAD_SEND_TIME,The send time is not YYYYMMDDHHMM"},
      {"202613171300", "256", "+4711", "BAD_SEND_TIME,The send time is not YYYYMMDDHHMM"},
      {"20261217130x", "2%2C56", "", "BAD_SEND_TIME,The send time is not YYYYMMDDHHMM"},
      {"202612171300", "2%2C56", " , ", "NO_RECIPIENTS,No recipients"},
  };
  for (const Case& c : cases) {
    std::string tail = std::string(",,Demo,concat,") + c.send_time + ",999912312359," + c.flash +
                       ",,,y," + c.recipients;
    EXPECT_EQ(
        LineData(Ask("reqaddscheduled00: " + std::string(kGuid) + ",0,DEMO1," + auth_ + tail).body,
                 "rspaddscheduled00"),
        std::string(kGuid) + ",ERROR," + c.error)
        << tail;
    // The change asks for option 5 and text y where the message holds 0 and x, so a partly applied
    // change would show below.
    EXPECT_EQ(LineData(Ask("reqchangescheduled00: " + id + ",5,DEMO1," + auth_ + tail).body,
                       "rspchangescheduled00"),
              id + ",ERROR," + c.error)
        << tail;
  }
  // Nothing refused was kept or changed.
  ASSERT_EQ(service_->Messages().size(), 1u);
  StoredMessage m = service_->Messages()[0];
  EXPECT_EQ(m.send_time, "202612171300");
  EXPECT_EQ(m.text, "x");
  EXPECT_EQ(m.schedule_option, 0);
  EXPECT_EQ(m.recipients, std::vector<std::string>{"+4711"});
}

TEST_F(ServiceTest, HeldMessagesGoOutInDueOrderAtTheirTimes) {
  // Thirty recipients: 30 units each, so the balance of 100 pays for three.
  std::string recipients;
  for (int i = 10; i < 40; ++i) recipients += (i > 10 ? ",+47" : "+47") + std::to_string(i);
  auto add = [&](const std::string& hhmm) {
    auto line = "reqaddscheduled00: " + std::string(kGuid) + ",0,DEMO1," + auth_ +
                ",,Demo,concat,20261217" + hhmm + ",999912312359,256,,,x," + recipients;
    return std::stoll(SplitAll(LineData(Ask(line).body, "rspaddscheduled00"), ",")[1]);
  };
  // Added out of due order; ids follow the order of adding.
  const int64_t at1340 = add("1340"), at1310 = add("1310"), gone = add("1250"),
                at1330 = add("1330"), at1300 = add("1300"), at1320 = add("1320"),
                moved = add("1305");
  // Removing a held message and moving another must keep every other one's time.
  Ask("reqdeletescheduled00: " + std::to_string(gone) + ",0,DEMO1," + auth_);
  Ask("reqchangescheduled00: " + std::to_string(moved) + ",0,DEMO1," + auth_ +
      ",,Demo,concat,202612171350,999912312359,256,,,x," + recipients);

  // sent_at_ms is 0 while a message is held, so the map contains released messages alone, with
  // time and label in one string for easy comparison.
  auto sent = [&] {
    std::map<int64_t, std::string> out;
    for (const StoredMessage& m : service_->Messages())
      if (m.sent_at_ms != 0) out[m.id] = std::to_string(m.sent_at_ms) + " " + m.final_label;
    return out;
  };
  auto at = [](int minutes_after_noon, const char* label) {
    return std::to_string(kNoon + minutes_after_noon * 60000LL) + " " + label;
  };
  // One millisecond before 13:00 nothing may leave; the next step lands on it.
  now_ = kNoon + 60 * 60000 - 1;
  EXPECT_TRUE(sent().empty());
  now_ += 1;  // 13:00 exactly
  EXPECT_EQ(sent(), (std::map<int64_t, std::string>{{at1300, at(60, "Fdelivered")}}));
  now_ = kNoon + 75 * 60000;
  // The messages of 13:00 and 13:10 have gone: 100 - 2 * 30 = 40.
  EXPECT_EQ(Balance(), 40);
  Reopen();  // what is still held is read back from the file with its time
  // One jump past every send time: they go out earliest first, so the balance pays for 13:20
  // and runs short for the later ones whatever their ids.
  now_ = kNoon + 2 * 3600000;
  // The time stored is the due time, not the moment of the look at 14:00. The 13:20 message takes
  // the balance from 40 to 10, and 10 does not cover the 30 units of 13:30, 13:40 or the one moved
  // to 13:50.
  EXPECT_EQ(sent(), (std::map<int64_t, std::string>{
                        {at1300, at(60, "Fdelivered")},
                        {at1310, at(70, "Fdelivered")},
                        {at1320, at(80, "Fdelivered")},
                        {at1330, at(90, "Finsufficientbalance")},
                        {at1340, at(100, "Finsufficientbalance")},
                        {moved, at(110, "Finsufficientbalance")},
                    }));
  EXPECT_EQ(Balance(), 10);
  // Seven were added and one deleted; messages that ran short of funds are kept.
  EXPECT_EQ(service_->Messages().size(), 6u);
}

TEST_F(ServiceTest, DeletingAHeldMessageRemovesIt) {
  auto add = "reqaddscheduled00: " + std::string(kGuid) + ",0,DEMO1," + auth_ +
             ",,Demo,concat,202701010000,999912312359,256,,,x,+4711";
  std::string id = SplitAll(LineData(Ask(add).body, "rspaddscheduled00"), ",")[1];
  EXPECT_EQ(LineData(Ask("reqdeletescheduled00: " + id + ",0,DEMO1," + auth_).body,
                     "rspdeletescheduled00"),
            id + ",deleted");
  EXPECT_TRUE(service_->Messages().empty());
  // A year later is well past the send time, so a message still held would have been charged by
  // now.
  now_ = kNoon + 365LL * 86400000;
  EXPECT_EQ(Balance(), 100);
}

TEST_F(ServiceTest, CapabilityUpdateAndAccountChange) {
  EXPECT_EQ(LineData(Ask("reqcapability00: DEMO1," + auth_).body, "rspcapability00"),
            "sms,mms,register,schedule,capability,update");
  EXPECT_EQ(
      LineData(Ask("requpdate00: DEMO1," + auth_ + ",MedioraOutlook,4.6.0,en").body, "rspupdate00"),
      "0,4.6.0.1,https%3A//example.org/download/client,A newer client is available.");
  EXPECT_EQ(LineData(Ask("reqaccountchange00: DEMO1," + auth_ + ",new@example.org,,,").body,
                     "rspaccountchange00"),
            "OK");
  EXPECT_EQ(service_->Accounts()[0].user_email, "new@example.org");
}

// Runs the path of a new user: not registered, registered, recognised, then logged in with the
// secret from the reply. The sixth field is that secret, and Auth builds the credential from it as
// it does for DEMO1.
TEST_F(ServiceTest, RegistrationMakesAnAccountThatCanAuthenticate) {
  EXPECT_EQ(LineData(Ask("reqqueryregister00: 1,0,+4712345678,,,,,,").body, "rspqueryregister00"),
            "0,unregistered");
  ServiceReply r = Ask("reqregister00: 1,0,+4712345678,Kari,,,,,,0123456789abcdef0123456789abcdef");
  std::vector<std::string> f = SplitAll(LineData(r.body, "rspregister00"), ",");
  ASSERT_EQ(f.size(), 6u) << r.body;
  EXPECT_EQ(f[0], "0");
  EXPECT_EQ(f[3], "Registered");
  EXPECT_EQ(f[4], "ACC1");
  EXPECT_EQ(f[5].size(), 24u);
  EXPECT_EQ(LineData(Ask("reqqueryregister00: 1,0,+4712345678,,,,,,").body, "rspqueryregister00"),
            "1,registered");
  EXPECT_EQ(
      LineData(Ask("reqcapability00: ACC1," + Auth(f[5])).body, "rspcapability00").substr(0, 3),
      "sms");
  // Registering the same number again gives the same account.
  ServiceReply again =
      Ask("reqregister00: 1,0,+4712345678,,,,,,,0123456789abcdef0123456789abcdef,code");
  // The full line must match, secret included, so repeating a registration does not lock out a
  // client that holds the first one.
  EXPECT_EQ(LineData(again.body, "rspregister00"), LineData(r.body, "rspregister00"));

  // The rule covers one request; the registration after it is judged normally and fails for its
  // empty number.
  ASSERT_TRUE(service_->Control("next register pending", nullptr));
  EXPECT_EQ(LineData(Ask("reqregister00: 1,0,+4700000000,,,,,,,x").body, "rspregister00"),
            "0,PENDING,Awaiting confirmation,1");
  EXPECT_EQ(LineData(Ask("reqregister00: 1,0,,,,,,,,x").body, "rspregister00"),
            "0,ERROR,INVALID_MSISDN,The phone number is missing");
}

// The recipients are counted from the document, as the request line carries none: two Number
// elements give 2 units.
TEST_F(ServiceTest, MmsAndLogUploadsAreStored) {
  std::string doc =
      "<Recipients><To><Number>+4711</Number></To><To><Number>+4722</Number></To></Recipients>";
  // Nothing follows the document.
  ServiceReply r = service_->Handle(Body("reqsendmm00: " + std::string(kGuid) + ",DEMO1," + auth_ +
                                         ",,,,,,,,,,,,\r\n\r\n" + doc));
  std::vector<std::string> f = SplitAll(LineData(r.body, "rspsendmm00"), ",");
  ASSERT_EQ(f.size(), 3u) << r.body;
  EXPECT_EQ(f[2], "2");
  EXPECT_EQ(Balance(), 98);
  EXPECT_EQ(platform::testing::ReadFile(sandbox_.Path("data/mms/" + f[1] + ".mm7")), doc);

  // %0A and %3A are decoded before the text is written. The reply is the number of the upload,
  // which also appears in the file name.
  r = Ask("reqlog00: KrApp,2.0,KrClientCoreMain.log%0ALogNr%3A 3 failed");
  EXPECT_EQ(LineData(r.body, "rsplog00"), "1");
  EXPECT_EQ(platform::testing::ReadFile(sandbox_.Path("data/logs/upload-1.txt")),
            "application: KrApp\nversion: 2.0\n\nKrClientCoreMain.log\nLogNr: 3 failed");
}

TEST_F(ServiceTest, AMessagesFileOutOfIdOrderIsStillFullyRead) {
  // A hand-edited file need not run by id: statuses, changes and releases still find every one.
  StoredMessage sent;
  sent.account = "DEMO1";
  sent.recipients = {"+4711"};
  sent.sent_at_ms = kNoon - 3600000;
  // Both copies take over the account, the recipient and a sending time one hour before noon; the
  // held one then clears that time, since 0 marks it as not sent.
  StoredMessage later = sent, held = sent;
  sent.id = 1005;
  later.id = 1009;
  held.id = 1002;
  held.scheduled = held.listed = true;
  held.sent_at_ms = 0;
  held.send_time = "202612171300";
  held.expiry_time = "999912312359";
  held.units = 1;
  // The running service is closed before its file is replaced.
  service_.reset();
  {
    std::ofstream out(sandbox_.Path("data") + "/messages.txt");
    out << FormatMessages({sent, later, held});
  }
  Reopen();
  // 1003 is no stored id: the watermark is a lower bound, and leaves out 1002 although it stands
  // last in the file.
  std::string status = "reqstatus00: DEMO1," + auth_ + ",1003";
  EXPECT_EQ(LineData(Ask(status).body, "rspmsgstatus00"),
            "1005,Fdelivered,Delivered,+4711;1009,Fdelivered,Delivered,+4711");
  EXPECT_EQ(LineData(Ask("reqchangescheduled00: 1002,0,DEMO1," + auth_ +
                         ",,Demo,concat,202612171310,999912312359,256,,,y,+4722")
                         .body,
                     "rspchangescheduled00"),
            "1002,1");
  now_ = kNoon + 70 * 60000;
  // With a low watermark all three appear, in file order rather than id order. 1002 fell due at
  // this very moment, 13:10, so it is still pending.
  EXPECT_EQ(LineData(Ask("reqstatus00: DEMO1," + auth_ + ",1").body, "rspmsgstatus00"),
            "1005,Fdelivered,Delivered,+4711;1009,Fdelivered,Delivered,+4711;"
            "1002,Ppending,Pending,+4722");
  // 1002 alone is charged; the two marked as sent in the file are not charged again.
  EXPECT_EQ(Balance(), 99);
  // New messages still number above every stored one.
  EXPECT_EQ(SplitAll(LineData(Ask(Send("Hi", "+4711")).body, "rspsend00"), ",")[1], "1010");
}

TEST_F(ServiceTest, StateSurvivesAReopen) {
  std::string id = SplitAll(LineData(Ask(Send("Hi", "+4711")).body, "rspsend00"), ",")[1];
  Reopen();
  EXPECT_EQ(Balance(), 99);
  ASSERT_EQ(service_->Messages().size(), 1u);
  EXPECT_EQ(std::to_string(service_->Messages()[0].id), id);
  std::string next = SplitAll(LineData(Ask(Send("Hi", "+4711")).body, "rspsend00"), ",")[1];
  // Numbering goes on from the stored messages instead of starting over, so an old id is not given
  // out twice.
  EXPECT_EQ(std::stoll(next), std::stoll(id) + 1);
}

// Each script line arms one fault, which the send right after it uses up. The faults in the table
// replace the normal answer, so nothing is charged; those tested after the loop still serve the
// request and change how or when the answer goes out.
TEST_F(ServiceTest, FaultsShapeTheAnswer) {
  struct Case {
    const char* script;
    int http_status;
    bool drop;
    bool bad_status;
    int64_t delay;
    std::string body;
  } cases[] = {
      {"next send http 500", 500, false, false, 0, ""},
      {"next send drop", 200, true, false, 0, ""},
      {"next send noop", 200, false, false, 0, "rsphead00: 5000\r\n"},
      {"next send error E7 Busy, later", 200, false, false, 0,
       "rsphead00: 5000\r\nrspsend00: " + std::string(kGuid) + ",ERROR,E7,Busy%2C later\r\n"},
      {"next any headerror E1 Text", 200, false, false, 0, "rsphead00: 5000,ERROR,E1,Text\r\n"},
      {"next send garbage", 200, false, false, 0,
       "rsphead00: 5000\r\nrspsend00: " + std::string(kGuid) + ",x\r\n"},
  };
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(service_->Control(c.script, &error)) << error;
    ServiceReply r = Ask(Send("x", "+4711"));
    EXPECT_EQ(r.http_status, c.http_status) << c.script;
    EXPECT_EQ(r.drop, c.drop) << c.script;
    EXPECT_EQ(r.body, c.body) << c.script;
  }
  EXPECT_EQ(Balance(), 100);  // a faulted request changes nothing
  ASSERT_TRUE(service_->Control("next send badstatus", nullptr));
  ServiceReply bad = Ask(Send("x", "+4711"));
  EXPECT_TRUE(bad.bad_status_line);
  EXPECT_EQ(Balance(), 99);  // the bad status line was served
  // A delayed request is served only after its wait.
  ASSERT_TRUE(service_->Control("next send delay 20", nullptr));
  const std::string delayed = Body(Send("x", "+4711") + "\r\n");
  // The first call reports the wait and serves nothing; the caller waits and passes the same body
  // again with true, which serves it without a second delay.
  ServiceReply waiting = service_->Handle(delayed);
  EXPECT_EQ(waiting.delay_ms, 20);
  EXPECT_TRUE(waiting.deferred);
  EXPECT_EQ(Balance(), 99);
  ServiceReply served = service_->Handle(delayed, true);
  EXPECT_FALSE(served.deferred);
  EXPECT_NE(served.body.find("rspsend00: "), std::string::npos) << served.body;
  EXPECT_EQ(Balance(), 98);
  // Without the head line the request is still served; its own line opens the body.
  ASSERT_TRUE(service_->Control("next send nohead", nullptr));
  ServiceReply headless = Ask(Send("x", "+4711"));
  EXPECT_TRUE(headless.body.starts_with("rspsend00: " + std::string(kGuid) + ",")) << headless.body;
  EXPECT_EQ(headless.body.find("rsphead00"), std::string::npos) << headless.body;
  EXPECT_EQ(Balance(), 97);
  // Only the request the fault names loses it.
  EXPECT_TRUE(Ask(Send("x", "+4711")).body.starts_with("rsphead00: "));
}

TEST_F(ServiceTest, PollIntervalsCanBeChanged) {
  std::string error;
  ASSERT_TRUE(service_->Control("poll 1000,2000,5000", &error)) << error;
  EXPECT_EQ(Lines(Ask("reqcapability00: DEMO1," + auth_).body)[0], "rsphead00: 1000,2000,5000");
  // A single bad number refuses the whole list, and the reopened service below still has the
  // earlier intervals.
  EXPECT_FALSE(service_->Control("poll 1000,soon", &error));
  Reopen();  // kept in server.txt
  EXPECT_EQ(Lines(Ask("reqcapability00: DEMO1," + auth_).body)[0], "rsphead00: 1000,2000,5000");
}

// Bodies that cannot be understood get HTTP 400, unlike failed logins, which get 200 with an error
// line. The two that spell out their own reqheader line carry a request that is valid elsewhere,
// so the header alone is at fault; the last lacks the empty line that must stand before the
// document.
TEST_F(ServiceTest, MalformedBodiesAreRefused) {
  const std::string bodies[] = {
      "",
      "reqsend00: x\r\n",
      Body("reqnothing00: a,b\r\n"),
      "reqheader: a,b,CoreDLL,d,e,f\r\nreqcapability00: DEMO1," + auth_ + "\r\n",
      "reqheader: a,b,CoreDLL,d,e,f,x\r\nreqcapability00: DEMO1," + auth_ + "\r\n",
      Body("reqstatus00: onlyone\r\n"),
      Body("reqsendmm00: g,DEMO1," + auth_ + ",,,,,,,,,,,,\r\n<doc/>")};
  for (const std::string& b : bodies) EXPECT_EQ(service_->Handle(b).http_status, 400) << b;
}

}  // namespace
}  // namespace msgserver
