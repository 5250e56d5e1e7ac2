/*
 * Feeds ready-made HTTP answers to the account-change, registration-query and registration
 * requests and checks which public fields ParseResponse fills. Each case builds a FakeCore, a
 * record and a request, puts the answer straight into ResponseText, parses it and compares. An
 * answer has to pass three stages in order: the HTTP status line, the "rsphead00" line and the
 * request's own "rsp" line. The first stage that fails supplies ErrorLabel and ErrorMessage, even
 * when a good line follows it.
 */
#include <gtest/gtest.h>

#include "clientcore/KrSyncRequests.h"
#include "clientcore/tests/fake_core.h"

namespace clientcore {
namespace {

using testing::CollectingLog;
using testing::FakeCore;

// The blank line at the end closes the HTTP header, so whatever a case appends to this text is the
// body.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
// A head line without the error form. Cases that test a failing head write their own "rsphead00"
// line instead of appending this one.
const std::string kHead = "rsphead00: 5000\r\n";

// The values are positional, so they must follow the declaration order of the record; a field
// added in the middle would shift the ones after it. The first value is the record's own size.
KRCHANGE_ACCOUNT_DETAILS AccountRecord() {
  return {sizeof(KRCHANGE_ACCOUNT_DETAILS), "ACC1", "App", "en", "", "a@b", "", "", ""};
}
KRSEND_REGISTRATION RegistrationRecord() {
  return {
      sizeof(KRSEND_REGISTRATION), "App", "en", "", 1, 0, "+49170", "", "", "", "", "", "", 0, ""};
}

TEST(AccountChangeParseTest, Table) {
  struct Case {
    std::string response;
    int is_error;
    std::string change_result, label, message;
  };
  // A result ends at its first comma and loses its leading blanks: "   DONE,more" gives "DONE". In
  // the error form the fields are split first and unescaped afterwards, so "E%2C1,Bad%3A mail"
  // gives the label "E,1" and the message "Bad: mail"; unescaping first would cut the label at its
  // own comma. An ERROR with nothing behind it counts as a parse error.
  const Case cases[] = {
      {kOk + kHead + "rspaccountchange00: OK\r\n", 0, "OK", "", ""},
      {kOk + kHead + "rspaccountchange00:   DONE,more\r\n", 0, "DONE", "", ""},
      {kOk + kHead + "rspaccountchange00:OK\r\n", 0, "OK", "", ""},
      {kOk + "rsphead00: 5000,ERROR,\r\nrspaccountchange00: OK\r\n", 1, "", "Parse Error",
       "Failed to parse HTTP header"},
      {kOk + kHead + "rspaccountchange00: ACC1,ERROR,E%2C1,Bad%3A mail\r\n", 1, "", "E,1",
       "Bad: mail"},
      {kOk + "rsphead00: 5000,ERROR,AUTH_FAILED,No\r\n", 1, "", "AUTH_FAILED", "No"},
      {kOk + "rsphead00: 1000,2000,5000,ERROR,CLOSED,Later\r\nrspaccountchange00: OK\r\n", 1, "",
       "CLOSED", "Later"},
      {kOk + kHead + "rspaccountchange00: ACC1,ERROR,\r\n", 1, "", "Parse Error",
       "Failed to parse HTTP header"},
      {kOk + kHead, 1, "", "Parse Error", "Failed to parse HTTP header"},
      {kOk + kHead + "rspaccountchange00: \r\n", 1, "", "Parse Error",
       "Failed to parse HTTP header"},
      // A text that ends in ERROR is data, not the error form.
      {kOk + kHead + "rspaccountchange00: NOERROR,x\r\n", 0, "NOERROR", "", ""},
      {"HTTP/1.1 503 Unavailable\r\n\r\n", 1, "", "HTTPERROR", "Http error: 503"},
      {"HTTP/1.1 200\r\n\r\nrspaccountchange00: OK\r\n", 1, "", "HTTPERROR", "Http error: -1"},
      {"", 1, "", "HTTPERROR", "Http error: -1"},
  };
  for (const Case& c : cases) {
    FakeCore core;
    KRCHANGE_ACCOUNT_DETAILS record = AccountRecord();
    KrRequestChangeAccountDetails request(core, record);
    request.ResponseText = c.response;
    // This request returns 1 for failures too, so only IsError tells a good answer from a bad one.
    EXPECT_EQ(request.ParseResponse(), 1) << c.response;
    EXPECT_EQ(request.IsError, c.is_error) << c.response;
    EXPECT_EQ(request.ChangeResult, c.change_result) << c.response;
    EXPECT_EQ(request.ErrorLabel, c.label) << c.response;
    EXPECT_EQ(request.ErrorMessage, c.message) << c.response;
  }
}

TEST(QueryRegisterParseTest, Table) {
  struct Case {
    std::string response;
    int result;
    int query_result;
    std::string query_text, label, message;
  };
  // The leading number is the answer, not a failure: "0,unregistered" parses with success and
  // leaves QueryRegisterResult at 0. Only the error form, a missing line or a bad HTTP status
  // makes ParseResponse return 0.
  const Case cases[] = {
      {kOk + kHead + "rspqueryregister00: 1,registered\r\n", 1, 1, "registered", "", ""},
      {kOk + kHead + "rspqueryregister00: 0,unregistered,extra\r\n", 1, 0, "unregistered", "", ""},
      // Without its line the answer says nothing about the registration: no success.
      {kOk + kHead, 0, 0, "", "Parse Error", "Failed to parse HTTP header"},
      {kOk + kHead + "rspqueryregister00: 0,ERROR,NOPE,Not%2C now\r\n", 0, 0, "", "NOPE",
       "Not, now"},
      {"HTTP/1.1 500 Server Error\r\n\r\n", 0, 0, "", "HTTPERROR", "Http error: 500"},
  };
  for (const Case& c : cases) {
    FakeCore core;
    KRSEND_REGISTRATION record = RegistrationRecord();
    KrRequestQueryRegister request(core, record);
    request.ResponseText = c.response;
    EXPECT_EQ(request.ParseResponse(), c.result) << c.response;
    EXPECT_EQ(request.IsSuccess, c.result) << c.response;
    EXPECT_EQ(request.QueryRegisterResult, c.query_result) << c.response;
    EXPECT_EQ(request.QueryRegisterText, c.query_text) << c.response;
    EXPECT_EQ(request.ErrorLabel, c.label) << c.response;
    EXPECT_EQ(request.ErrorMessage, c.message) << c.response;
  }
}

TEST(RegisterParseTest, Table) {
  struct Case {
    std::string data;  // after "rspregister00: "; "-" for no such line
    // The states as the cases show them: 0 after a failure, 1 for a pending answer, 2 for an
    // answer without account data, 3 when account and auth id came along.
    int result, state, result1, result2;
    std::string text1, text2, text3, account, auth, label;
  };
  // The texts do not land in the order of their numbers: "0,a,b,c" puts "a" into text 2, "b" into
  // text 3 and "c" into text 1. The auth id is the last field and takes the whole rest, commas
  // included. The pending form has its own layout: "5,PENDING,t,7" gives the results 5 and 7 and
  // text 1 "t".
  const Case cases[] = {
      {"0,a,b,c", 1, 2, 0, 0, "c", "a", "b", "", "", ""},
      {"0,a,b,c,ACC,AUTH,with,commas", 1, 3, 0, 0, "c", "a", "b", "ACC", "AUTH,with,commas", ""},
      {"0,OK,,Registered,ACC7,key-7", 1, 3, 0, 0, "Registered", "OK", "", "ACC7", "key-7", ""},
      {"5,PENDING,t,7", 1, 1, 5, 7, "t", "", "", "", "", ""},
      // "PENDING," inside another field is no pending answer.
      {"0,NOTPENDING,x,y", 1, 2, 0, 0, "y", "NOTPENDING", "x", "", "", ""},
      {"0,a,PENDING,c", 1, 2, 0, 0, "c", "a", "PENDING", "", "", ""},
      {"0,ERROR,DUP,Already", 0, 0, 0, 0, "", "", "", "", "", "DUP"},
      {"-", 0, 0, 0, 0, "", "", "", "", "", "Parse Error"},
  };
  for (const Case& c : cases) {
    FakeCore core;
    KRSEND_REGISTRATION record = RegistrationRecord();
    KrRequestRegister request(core, record);
    // "-" drops the whole line rather than sending an empty one, which is how the parse error is
    // reached.
    request.ResponseText = kOk + kHead + (c.data == "-" ? "" : "rspregister00: " + c.data + "\r\n");
    EXPECT_EQ(request.ParseResponse(), c.result) << c.data;
    EXPECT_EQ(request.RegisterState, c.state) << c.data;
    EXPECT_EQ(request.RegisterResult1, c.result1) << c.data;
    EXPECT_EQ(request.RegisterResult2, c.result2) << c.data;
    EXPECT_EQ(request.RegisterResultText1, c.text1) << c.data;
    EXPECT_EQ(request.RegisterResultText2, c.text2) << c.data;
    EXPECT_EQ(request.RegisterResultText3, c.text3) << c.data;
    EXPECT_EQ(request.AccountID, c.account) << c.data;
    EXPECT_EQ(request.AuthId, c.auth) << c.data;
    EXPECT_EQ(request.ErrorLabel, c.label) << c.data;
  }
}

// The head line reports an error while a complete registration line follows. The error must win,
// and the log of that answer must not carry the auth id.
TEST(RegisterParseTest, AnErrorAnswerIsLoggedWithoutTheAuthId) {
  CollectingLog log;
  FakeCore core;
  KRSEND_REGISTRATION record = RegistrationRecord();
  KrRequestRegister request(core, record);
  request.ResponseText = kOk + "rsphead00: 5000,ERROR,E,M\r\n" +
                         "rspregister00: 0,OK,,Registered,ACC7,secret-auth-id-77\r\n";
  EXPECT_EQ(request.ParseResponse(), 0);
  EXPECT_EQ(log.All().find("secret-auth-id-77"), std::string::npos) << log.All();
  // Proves that the error was logged at all; with an empty log the check above would hold for
  // nothing.
  EXPECT_NE(log.All().find("Error: "), std::string::npos) << log.All();
}

}  // namespace
}  // namespace clientcore
