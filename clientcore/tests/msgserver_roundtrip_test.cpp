// The request lines of every kind posted to the loopback messaging server (in process), and its
// answers read back with the client's parsers.
#include <gtest/gtest.h>

#include <memory>

#include "clientcore/KrAppException.h"
#include "clientcore/KrClientIdentity.h"
#include "clientcore/KrCoreServices.h"
#include "clientcore/KrRegistry.h"
#include "clientcore/KrReplyParser.h"
#include "clientcore/KrRequests.h"
#include "clientcore/KrResults.h"
#include "clientcore/KrSyncRequests.h"
#include "clientcore/tests/fake_core.h"
#include "clientcore/tests/service_fixture.h"
#include "platform/base/guid.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"
#include "tools/msgserver/messaging_service.h"

namespace clientcore {
namespace {

using testing::CollectingSink;
using testing::RecordingRerequest;

// A made-up handle, used to see that the window named in a request comes back in its result.
const HWND kWindow = reinterpret_cast<HWND>(0x77);

// Hands the text of a request straight to the service and its answer to the client's parsers, so
// no connection or dispatch thread takes part. Queued is the path for requests whose results
// arrive in the sink, Synchronous the one for requests that parse the answer into their own
// fields. Both go through Exchange.
class RoundTripTest : public testing::ServiceClientTest {
 protected:
  void SetUp() override {
    // The authid must equal the one the client's registry holds for ACC1, or the server refuses
    // the account's lines.
    OpenService(
        "[account ACC1]\n"
        "authid = key-1\n"
        "msisdn = +4790000002\n"
        "originators = Shop\n"
        "group = g1\n"
        "username = Jo Doe\n"
        "email = jo@example.org\n"
        "balance = 50\n"
        "reply_originator = +4790000002\n"
        "text_originator = Shop\n"
        "reply_email_sender_domain = example.org\n"
        "reply_type = sms\n");
  }

  // Posts header and line; answers the raw status line and body.
  void Exchange(KrRequest& request, std::string* header, std::string* body) {
    std::string text;
    WriteRequestHeader(text, request);
    // A failed ASSERT leaves only this helper, so the caller would go on with an empty header and
    // body.
    ASSERT_TRUE(AppendRequestLineOf(request, text));
    // The service answers with a number and a body, so the HTTP header is made up here: 200
    // becomes "HTTP/1.1 200 OK". The same OK follows an error number such as 500. With
    // bad_status_line set the word is dropped, which is what the client then has to recognise as a
    // broken status line.
    msgserver::ServiceReply reply = service_->Handle(text);
    *header = "HTTP/1.1 " + std::to_string(reply.http_status) +
              (reply.bad_status_line ? "" : " OK") + "\r\nContent-Type: text/plain\r\n\r\n";
    *body = reply.body;
  }

  // A queued request: its answer goes through the reply parser, as the dispatch thread does.
  void Queued(KrRequest& request, const std::string& account) {
    std::string header, body;
    Exchange(request, &header, &body);
    try {
      // The Guid, account and window travel beside the answer, so that the result can be matched
      // to the request it belongs to.
      parser_.Parse(header, body, request.Guid, account, request.IPAddress, request.Language,
                    request.ApplicationID, request.NotifyWindow);
    } catch (const QException& e) {
      // An answer without an operation line makes the parser throw instead of creating a result.
      // This one code is turned into an error object, so that the request still gets its answer;
      // another code fails the test.
      ASSERT_EQ(ErrorCodeOf(e), kNoOperationLine);
      parser_.CreateError(request.Guid, "Unsupported operation",
                          "The header included no operation response", request.NotifyWindow);
    }
  }

  // A synchronous request: the raw answer (headers less their last character, then the body).
  template <typename T>
  int Synchronous(T& request) {
    std::string header, body;
    Exchange(request, &header, &body);
    // The header ends in CR LF CR LF, so CR LF CR is what stands between the headers and the body
    // here.
    request.ResponseText = header.substr(0, header.size() - 1) + body;
    return request.ParseResponse();
  }

  // Returns the single result in the sink, or null if it has another type. The checks do not stop
  // the test, so callers test the pointer themselves. The sink gathers results across requests and
  // owns them: it has to be cleared before the next exchange, and pointers obtained earlier are
  // dead after that.
  template <typename T>
  T* Only() {
    EXPECT_EQ(sink_.objects.size(), 1u);
    T* result = sink_.As<T>(0);
    EXPECT_NE(result, nullptr);
    return result;
  }
};

TEST_F(RoundTripTest, AccountStatusAndSendAndMessageStatus) {
  KRQUERY_ACCOUNT_STATUS status = {sizeof status, "ACC1", "App", "en", "10.0.0.1", 0, 0,
                                   NewGuid(),     37};
  KrRequestAccountStatus account(core_, status);
  Queued(account, "ACC1");
  auto* info = Only<KrStatusAccountInfo>();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->IsError, 0) << info->ErrorLabel;
  EXPECT_EQ(info->AccountID, "ACC1");
  EXPECT_EQ(info->UserName, "Jo Doe");
  EXPECT_EQ(info->PrepaidBalance, "50");
  EXPECT_EQ(info->ReplyType, "sms");
  // Parsing an answer also sets the timer's wait, besides delivering a result to the sink.
  EXPECT_EQ(timer_.wait, 5000);

  sink_.objects.clear();
  // The text holds a comma and a colon, which a request line also uses to separate its parts, and
  // a percent sign. The comparison with the stored message at the end shows that they survive the
  // trip.
  KRSEND_MESSAGE send = {sizeof send,
                         "ACC1",
                         "App",
                         "en",
                         "10.0.0.1",
                         "Hello, you: 100%",
                         "+4711111111,+4722222222",
                         "+4790000002",
                         "concat",
                         "",
                         NewGuid(),
                         37};
  KrRequestSendMessage message(core_, send);
  Queued(message, "ACC1");
  auto* sent = Only<KrStatusSendMessageInfo>();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->IsError, 0) << sent->ErrorLabel << " " << sent->ErrorMessage;
  EXPECT_EQ(sent->Guid, message.Guid);
  // Counts recipients, not messages: one text to two numbers gives 2.
  EXPECT_EQ(sent->SendCount, 2);
  ASSERT_FALSE(timer_.watermarks.empty());
  DWORD id = sent->MsgIdLow;
  // The answer to a send also moves the timer's watermark, here to the id just assigned.
  EXPECT_EQ(timer_.watermarks.back().low, id);

  sink_.objects.clear();
  // Asks for the status again, this time with the id of the sent message in the low half of the
  // watermark. Three objects come back, and those at index 1 and 2 are message statuses, one for
  // each recipient, which share the message id.
  KRQUERY_ACCOUNT_STATUS watch = {
      sizeof watch, "ACC1", "App", "en", "10.0.0.1", 0, static_cast<KrSlot>(id), NewGuid(), 37};
  KrRequestAccountStatus again(core_, watch);
  Queued(again, "ACC1");
  ASSERT_EQ(sink_.objects.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    auto* m = sink_.As<KrStatusMessageInfo>(i);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->IsError, 0) << m->ErrorLabel;
    EXPECT_EQ(m->MsgIdLow, id);
    EXPECT_EQ(m->StatusLabel, "Fdelivered");
  }
  // The statuses follow the order in which the recipients were given.
  EXPECT_EQ(sink_.As<KrStatusMessageInfo>(1)->RecipientStatuses, "+4711111111");
  // The server stored the text as the client wrote it.
  auto messages = service_->Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().text, "Hello, you: 100%");
}

TEST_F(RoundTripTest, Mms) {
  // The record has no recipient field. The number stands only inside the document, so a SendCount
  // of 1 means that the server found it there.
  KRSEND_MMS_MESSAGE mms = {sizeof mms, "ACC1", "App",
                            "en",       "",     "<mm7><Number>+4711111111</Number></mm7>",
                            NewGuid(),  37};
  KrRequestSendMMSMessage request(core_, mms);
  Queued(request, "ACC1");
  auto* sent = Only<KrStatusSendMessageInfo>();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->IsError, 0) << sent->ErrorLabel << " " << sent->ErrorMessage;
  EXPECT_EQ(sent->Guid, request.Guid);
  EXPECT_EQ(sent->SendCount, 1);
}

TEST_F(RoundTripTest, ScheduledMessages) {
  // Takes one scheduled message through its life: add, list, change, delete. The steps depend on
  // each other, because the later ones need the id that the add returned. The times lie far in the
  // future, so the entry does not fall due during the test.
  KRADD_SCHEDULED_DETAILS add = {sizeof add,
                                 "ACC1",
                                 "App",
                                 "en",
                                 "",
                                 "Later; maybe",
                                 "+4711111111,+4722222222",
                                 "Shop",
                                 "split",
                                 "",
                                 "209912311200",
                                 "999912312359",
                                 1,
                                 NewGuid(),
                                 37,
                                 kWindow};
  KrRequestAddScheduled added(core_, add);
  Queued(added, "ACC1");
  auto* a = Only<KrStatusAddScheduledInfo>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->IsError, 0) << a->ErrorLabel << " " << a->ErrorMessage;
  EXPECT_EQ(a->Guid, added.Guid);
  EXPECT_EQ(a->NotifyWindow, kWindow);
  // Both halves of the id are saved before the sink is cleared, since clearing destroys the object
  // that a points to.
  LONG high = a->MsgIdHigh;
  DWORD low = a->MsgIdLow;
  EXPECT_NE(low, 0u);

  sink_.objects.clear();
  // No id is named here, and the answer lists the one entry that the account has.
  KRGET_SCHEDULED_DETAILS get = {sizeof get, "ACC1", "App",     "en", "",     0,
                                 0,          0,      NewGuid(), 37,   kWindow};
  KrRequestGetScheduled listed(core_, get);
  Queued(listed, "ACC1");
  auto* list = Only<KrStatusGetScheduledInfo>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->IsError, 0) << list->ErrorLabel;
  ASSERT_EQ(list->Entries.size(), 1u);
  const KrScheduledEntry& e = list->Entries[0];
  EXPECT_EQ(e.MsgIdLow, low);
  EXPECT_EQ(e.EntryValue2, 1);
  EXPECT_EQ(e.EntryText4, "209912311200");
  // The semicolon in the text must not split the entry into further parts.
  EXPECT_EQ(e.EntryText9, "Later; maybe");
  EXPECT_EQ(e.EntryText10, "Shop");
  EXPECT_EQ(e.EntryText11, "split");
  ASSERT_EQ(e.Recipients.size(), 2u);
  // Recipients form a list of their own in the order given, so index 1 is the second number.
  EXPECT_EQ(e.Recipients[1].RecipientItem3, "+4722222222");

  sink_.objects.clear();
  // A change sends the full entry again together with its id, not just what differs: here a new
  // text, one recipient fewer and a later start.
  KRCHANGE_SCHEDULED_DETAILS change = {sizeof change,
                                       "ACC1",
                                       "App",
                                       "en",
                                       "",
                                       "Changed",
                                       "+4711111111",
                                       "Shop",
                                       "split",
                                       "",
                                       "209912311300",
                                       "999912312359",
                                       high,
                                       static_cast<KrSlot>(low),
                                       1,
                                       NewGuid(),
                                       37,
                                       kWindow};
  KrRequestChangeScheduled changed(core_, change);
  Queued(changed, "ACC1");
  auto* c = Only<KrStatusChangeScheduledInfo>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->IsError, 0) << c->ErrorLabel << " " << c->ErrorMessage;
  EXPECT_EQ(c->MsgIdLow, low);

  sink_.objects.clear();
  // The change left the id as it was, so the same two halves still name the entry.
  KRDELETE_SCHEDULED_DETAILS del = {
      sizeof del, "ACC1",    "App", "en",   "", high, static_cast<KrSlot>(low),
      1,          NewGuid(), 37,    kWindow};
  KrRequestDeleteScheduled deleted(core_, del);
  Queued(deleted, "ACC1");
  auto* d = Only<KrStatusDeleteScheduledInfo>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->IsError, 0) << d->ErrorLabel << " " << d->ErrorMessage;
  EXPECT_EQ(d->MsgIdLow, low);
  EXPECT_EQ(d->DeleteText, "deleted");
}

TEST_F(RoundTripTest, UpdateCapabilityAndLog) {
  KRUPDATE_DETAILS update = {sizeof update, "ACC1", "App",     "en", "",     "Brevix",
                             "2.0",         "en",   NewGuid(), 37,   nullptr};
  KrRequestUpdate u(core_, update);
  Queued(u, "ACC1");
  auto* ui = Only<KrStatusUpdateInfo>();
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->IsError, 0);
  // The three texts are the version on offer, where to get it, and a notice in words.
  EXPECT_EQ(ui->UpdateText1, "4.6.0.1");
  EXPECT_EQ(ui->UpdateText2, "https://example.org/download/client");
  EXPECT_EQ(ui->UpdateText3, "A newer client is available.");

  sink_.objects.clear();
  KRCAPABILITY_DETAILS cap = {sizeof cap, "ACC1", "App", "en", "", NewGuid(), 37, nullptr};
  KrRequestCapability cr(core_, cap);
  Queued(cr, "ACC1");
  auto* ci = Only<KrStatusCapabilityInfo>();
  ASSERT_NE(ci, nullptr);
  EXPECT_EQ(ci->Capabilities, 63);

  // The log upload's answer carries no result the client reads.
  sink_.objects.clear();
  // The comma inside the log text could be taken for a field separator; the stored upload read
  // below shows that it arrives whole.
  KrRequestErrorLog log(core_, "KrTest", "2.0", "KrClientCoreMain.log\nLogNr: 9 | x, y");
  std::string header, body;
  Exchange(log, &header, &body);
  EXPECT_NE(body.find("rsplog00: "), std::string::npos) << body;
  // There is no request waiting for this answer, so Guid and window are empty. Unlike an answer
  // without an operation line, it must pass the parser without an exception, yet leave nothing in
  // the sink.
  EXPECT_NO_THROW(parser_.Parse(header, body, "", "", "", "", "", nullptr));
  EXPECT_TRUE(sink_.objects.empty());
  EXPECT_NE(
      platform::testing::ReadFile(sandbox_.Path("data/logs/upload-1.txt")).find("LogNr: 9 | x, y"),
      std::string::npos);
}

TEST_F(RoundTripTest, SynchronousRequests) {
  KRCHANGE_ACCOUNT_DETAILS change = {sizeof change,     "ACC1", "App", "en", "",
                                     "new@example.org", "",     "",    ""};
  KrRequestChangeAccountDetails ch(core_, change);
  // The outcome is read from the request's own fields, not from the sink. A return of 1 is
  // expected for each answer that carries no error.
  EXPECT_EQ(Synchronous(ch), 1);
  EXPECT_EQ(ch.IsError, 0) << ch.ErrorLabel;
  EXPECT_EQ(ch.ChangeResult, "OK");

  // This number is the msisdn of ACC1, so the query finds it. The one in the next record belongs
  // to no account and gives 0, which is a valid answer and not an error: the call still returns 1.
  KRSEND_REGISTRATION known = {sizeof known, "App", "en", "", 1, 0, "+4790000002", "", "",
                               "",           "",    "",   "", 0, ""};
  KrRequestQueryRegister q(core_, known);
  EXPECT_EQ(Synchronous(q), 1);
  EXPECT_EQ(q.QueryRegisterResult, 1);
  EXPECT_EQ(q.QueryRegisterText, "registered");

  KRSEND_REGISTRATION fresh = {sizeof fresh, "App", "en", "",  1,   0, "+4790000099", "a",
                               "b",          "c",   "d",  "e", "f", 0, "extra"};
  KrRequestQueryRegister q2(core_, fresh);
  EXPECT_EQ(Synchronous(q2), 1);
  EXPECT_EQ(q2.QueryRegisterResult, 0);

  KrRequestRegister reg(core_, fresh);
  // The steps that follow need the new account's id and AuthId, so the test stops here if the
  // registration fails.
  ASSERT_EQ(Synchronous(reg), 1) << reg.ErrorLabel;
  EXPECT_EQ(reg.RegisterState, 3);
  EXPECT_EQ(reg.RegisterResultText1, "Registered");
  ASSERT_FALSE(reg.AccountID.empty());
  ASSERT_FALSE(reg.AuthId.empty());
  // The server must have been given this very string, because later account auths consist of it
  // and the AuthId.
  EXPECT_EQ(reg.UniqueString, identity_.GetUniqueString());
  // The new account's AuthId authenticates its lines from now on.
  registry_.SetAuthId(reg.AccountID, reg.AuthId);
  KRCAPABILITY_DETAILS cap = {sizeof cap, reg.AccountID.c_str(), "App", "en", "", NewGuid(), 37,
                              nullptr};
  KrRequestCapability cr(core_, cap);
  Queued(cr, reg.AccountID);
  auto* ci = Only<KrStatusCapabilityInfo>();
  ASSERT_NE(ci, nullptr);
  EXPECT_EQ(ci->IsError, 0) << ci->ErrorLabel;

  std::string error;
  // Changes how the server answers the next registration. The record is the same as before, but
  // the state is now 1 with a text asking to wait, where the completed registration gave 3.
  ASSERT_TRUE(service_->Control("next register pending", &error)) << error;
  KrRequestRegister pending(core_, fresh);
  EXPECT_EQ(Synchronous(pending), 1);
  EXPECT_EQ(pending.RegisterState, 1);
  EXPECT_EQ(pending.RegisterResultText1, "Awaiting confirmation");
  EXPECT_EQ(pending.RegisterResult2, 1);
}

TEST_F(RoundTripTest, ServerFaultsReachTheCaller) {
  struct Case {
    const char* control;
    std::string label;
  };
  // Labels the server sends, E7 and HEAD1, reach the caller unchanged. The other labels come from
  // the client's side: garbage fails in the parser, noop has no operation line and takes the
  // CreateError branch of Queued, badstatus lacks the word after the number, and the two HTTP
  // errors each have a label of their own.
  const Case cases[] = {
      {"next send error E7 Busy, try later", "E7"},   {"next send headerror HEAD1 Closed", "HEAD1"},
      {"next send garbage", "Parse Error"},           {"next send noop", "Unsupported operation"},
      {"next send badstatus", "Bad server response"}, {"next send http 500", "Server Error"},
      {"next send http 503", "Server not avail"},
  };
  for (const Case& c : cases) {
    sink_.objects.clear();
    std::string error;
    ASSERT_TRUE(service_->Control(c.control, &error)) << error;
    KRSEND_MESSAGE send = {sizeof send,   "ACC1",        "App",    "en", "",        "Hi",
                           "+4711111111", "+4790000002", "concat", "",   NewGuid(), 37};
    KrRequestSendMessage message(core_, send);
    Queued(message, "ACC1");
    // Whatever goes wrong, the request ends with exactly one object that carries its Guid, so a
    // caller is neither left waiting nor told twice.
    ASSERT_EQ(sink_.objects.size(), 1u) << c.control;
    KrRequest* r = sink_.objects[0].get();
    EXPECT_EQ(r->Guid, message.Guid) << c.control;
    std::string label;
    // The label may arrive in a general error or in the usual send result, so both are tried. With
    // another type it stays empty and the comparison fails.
    if (auto* e = dynamic_cast<KrStatusError*>(r))
      label = e->ErrorLabel;
    else if (auto* s = dynamic_cast<KrStatusSendMessageInfo*>(r))
      label = s->ErrorLabel;
    EXPECT_EQ(label, c.label) << c.control;
  }
}

TEST_F(RoundTripTest, WrongAuthIdIsRefusedByTheServer) {
  // Only the client's copy changes and the server keeps key-1. The refusal is therefore the
  // server's, and it arrives as an ordinary capability result with IsError set, not as an
  // exception.
  registry_.SetAuthId("ACC1", "not-the-key");
  KRCAPABILITY_DETAILS cap = {sizeof cap, "ACC1", "App", "en", "", NewGuid(), 37, nullptr};
  KrRequestCapability cr(core_, cap);
  Queued(cr, "ACC1");
  auto* ci = Only<KrStatusCapabilityInfo>();
  ASSERT_NE(ci, nullptr);
  EXPECT_EQ(ci->IsError, 1);
  EXPECT_EQ(ci->ErrorLabel, "AUTH_FAILED");
  EXPECT_EQ(ci->ErrorMessage, "Authentication failed");
}

}  // namespace
}  // namespace clientcore
