// The msgserver program as a separate process, over HTTP and HTTPS.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/sandbox.h"
#include "tools/msgserver/http_listener.h"
#include "tools/msgserver/tests/wire_client.h"
#include "tools/msgserver/wire_text.h"

namespace msgserver {
namespace {

using testing::Auth;
using testing::Body;
using testing::Get;
using testing::LineData;
using testing::Post;
using testing::ServerProcess;

// Goes out as the first field of the send data. The server hands it back as the first field of its
// rspsend00 answer, which is how the tests match an answer to its request.
const char kGuid[] = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

class ProcessTest : public platform::testing::SandboxTest {
 protected:
  // Port 0 lets the system choose a free port, so tests take the address from server.url() after
  // Start. With a status delay of 0, a status request sent right after a send already finds the
  // final status. Two servers started through Args within one test share the same data folder; the
  // restart test depends on that.
  std::vector<std::string> Args(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "--port", "0", "--data", sandbox_.Path("data"), "--status-delay-ms", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Builds a complete send body for one recipient, ending in CR LF. The text passes through
  // EscapeField because commas separate the fields of the line. The two sends in the restart test
  // use identical bodies, guid included, and are charged separately.
  std::string SendLine(const std::string& text = "Hello") {
    return Body("reqsend00: " + std::string(kGuid) + ",DEMO1," + auth_ + ",,Demo,concat,,,256,,," +
                EscapeField(text) + ",+4711111111\r\n");
  }
  // An empty watermark leaves out the comma as well, so the line ends after the auth field. The
  // tests that ask about a message pass the id from the send answer here.
  std::string StatusLine(const std::string& watermark = "") {
    return Body("reqstatus00: DEMO1," + auth_ + (watermark.empty() ? "" : "," + watermark) +
                "\r\n");
  }
  // The ASSERT leaves just this helper when it fails; the calling test is marked failed but keeps
  // running. ca_file() is empty for a plain HTTP server, so the same call works for both kinds of
  // server.
  void Control(const ServerProcess& server, const std::string& script) {
    testing::WireResponse r = Post(server.url() + "/__control", script, server.ca_file());
    ASSERT_EQ(r.status, 200) << script << ": " << r.body;
  }

  std::string auth_ = Auth("demo-auth-7f3a");
  std::string path_ = "/kr/service";
};

TEST_F(ProcessTest, SendsOverHttpAndReportsFinalStatuses) {
  ServerProcess server;
  ASSERT_TRUE(server.Start(Args()));
  EXPECT_TRUE(server.url().starts_with("http://127.0.0.1:")) << server.url();
  testing::WireResponse r = Post(server.url() + path_, SendLine());
  ASSERT_EQ(r.curl_code, CURLE_OK);
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
  std::vector<std::string> f = SplitAll(LineData(r.body, "rspsend00"), ",");
  ASSERT_EQ(f.size(), 3u) << r.body;
  EXPECT_EQ(f[0], kGuid);

  r = Post(server.url() + path_, StatusLine(f[1]));
  // Index 8 is the ninth field, the account's balance. It reads 99 after one send to one number,
  // and 98 in the restart test after two.
  EXPECT_EQ(SplitAll(LineData(r.body, "rspaccstatus00"), ",")[8], "99") << r.body;
  EXPECT_EQ(LineData(r.body, "rspmsgstatus00"), f[1] + ",Fdelivered,Delivered,+4711111111");
  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(ProcessTest, RecordsEveryRequestItReceived) {
  ServerProcess server;
  ASSERT_TRUE(server.Start(Args()));
  std::string body = SendLine(std::string(3000, 'y'));  // large enough for "Expect: 100-continue"
  ASSERT_EQ(Post(server.url() + path_, body).status, 200);
  ASSERT_EQ(Get(server.url() + "/other").status, 405);
  testing::WireResponse listed = Get(server.url() + "/__requests");
  std::vector<RecordedRequest> requests;
  ASSERT_TRUE(ParseRequests(listed.body, &requests)) << listed.body;
  // The POST and the refused GET are both recorded, so a 405 answer does not keep a request out of
  // the list. The GET of /__requests that fetched the list is not in it.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, path_);
  EXPECT_EQ(requests[0].body, body);
  // Perform adds this cookie to each POST, so finding it here shows that headers are recorded with
  // their values intact.
  bool cookie = false;
  for (const auto& [name, value] : requests[0].headers)
    cookie = cookie || (name == "Cookie" && value == "JSESSIONID=QwErTyUiOpAsDfGh");
  EXPECT_TRUE(cookie);
  EXPECT_EQ(requests[1].method, "GET");
  // Stop waits for the process to end, so the log below is read when the server can no longer be
  // writing to it.
  EXPECT_EQ(server.Stop(), 0);
  // The same record is on disk.
  std::vector<RecordedRequest> logged;
  ASSERT_TRUE(
      ParseRequests(platform::testing::ReadFile(sandbox_.Path("data/requests.log")), &logged));
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].body, body);
}

TEST_F(ProcessTest, AnswersOverHttpsWithItsTestAuthority) {
  ServerProcess server;
  ASSERT_TRUE(server.Start(Args({"--tls-selfsign", sandbox_.Path("tls")})));
  ASSERT_TRUE(server.url().starts_with("https://127.0.0.1:")) << server.url();
  // Start fills this in from the CA line the server prints. If it were empty, Perform would leave
  // curl on its default authorities and the request below would fail for a less obvious reason.
  ASSERT_FALSE(server.ca_file().empty());
  testing::WireResponse r = Post(server.url() + path_, StatusLine(), server.ca_file());
  ASSERT_EQ(r.curl_code, CURLE_OK);
  EXPECT_EQ(SplitAll(LineData(r.body, "rspaccstatus00"), ",")[0], "DEMO1");
  // The name "localhost" is in the certificate as well.
  std::string local = "https://localhost:" + std::to_string(server.port()) + path_;
  EXPECT_EQ(Post(local, StatusLine(), server.ca_file()).curl_code, CURLE_OK);
  // Without the test authority the certificate is refused.
  EXPECT_EQ(Post(server.url() + path_, StatusLine()).curl_code, CURLE_PEER_FAILED_VERIFICATION);
  // Plain HTTP on the TLS port is not served.
  EXPECT_NE(Post("http://127.0.0.1:" + std::to_string(server.port()) + path_, StatusLine()).status,
            200);
}

TEST_F(ProcessTest, AppliesScriptedFaults) {
  ServerProcess server;
  ASSERT_TRUE(server.Start(Args()));
  // The status_line is compared whole, so "HTTP/1.1 200" for badstatus means a status line without
  // a reason phrase, while the body is still a normal answer. A dropped connection gives no
  // headers, hence the empty status line beside CURLE_GOT_NOTHING. body_part is a std::string
  // because one entry is joined together from kGuid.
  struct Case {
    const char* script;
    int curl_code;
    const char* status_line;
    std::string body_part;
  } cases[] = {
      {"next send http 500", CURLE_OK, "HTTP/1.1 500 Internal Server Error", ""},
      {"next send http 503", CURLE_OK, "HTTP/1.1 503 Service Unavailable", ""},
      {"next send badstatus", CURLE_OK, "HTTP/1.1 200", "rspsend00: "},
      {"next send drop", CURLE_GOT_NOTHING, "", ""},
      {"next send delay 10", CURLE_OK, "HTTP/1.1 200 OK", "rspsend00: "},
      {"next send error E7 Busy", CURLE_OK, "HTTP/1.1 200 OK",
       "rspsend00: " + std::string(kGuid) + ",ERROR,E7,Busy"},
      {"next any noop", CURLE_OK, "HTTP/1.1 200 OK", "rsphead00: 5000\r\n"},
  };
  for (const Case& c : cases) {
    // Each script arms one fault, and the POST that follows uses it up. Keep the two paired: a
    // fault left armed would hit the next case's request instead.
    Control(server, c.script);
    testing::WireResponse r = Post(server.url() + path_, SendLine());
    EXPECT_EQ(r.curl_code, c.curl_code) << c.script;
    EXPECT_EQ(r.status_line, c.status_line) << c.script;
    EXPECT_NE(r.body.find(c.body_part), std::string::npos) << c.script << ": " << r.body;
  }
  // A request after the faults is served normally again.
  EXPECT_EQ(Post(server.url() + path_, SendLine()).status_line, "HTTP/1.1 200 OK");
  // An unknown fault name is refused when the script is posted, not when a later request would
  // have met it.
  EXPECT_EQ(Post(server.url() + "/__control", "next send explode").status, 400);
}

TEST_F(ProcessTest, RefusesTlsOnceWhenTold) {
  ServerProcess server;
  ASSERT_TRUE(server.Start(Args({"--tls-selfsign", sandbox_.Path("tls")})));
  // This control request itself travels over TLS, so it has to complete before the refusal takes
  // effect. Perform uses a new curl handle per call, so the next Post opens its own connection and
  // meets the refusal during its handshake.
  Control(server, "next any tlsrefused");
  testing::WireResponse refused = Post(server.url() + path_, StatusLine(), server.ca_file());
  EXPECT_NE(refused.curl_code, CURLE_OK);
  EXPECT_EQ(Post(server.url() + path_, StatusLine(), server.ca_file()).curl_code, CURLE_OK);
}

TEST_F(ProcessTest, ScriptFileAndClockReleaseScheduledMessages) {
  // The file has to exist before Start, since its path is passed on the command line. It arms one
  // fault for the first capability request; the second request gets the ordinary list.
  platform::testing::WriteFile(sandbox_.Path("faults.txt"),
                               "# first capability fails\nnext capability error E2 Down\n");
  ServerProcess server;
  ASSERT_TRUE(server.Start(Args({"--script", sandbox_.Path("faults.txt")})));
  std::string capability = Body("reqcapability00: DEMO1," + auth_ + "\r\n");
  EXPECT_EQ(LineData(Post(server.url() + path_, capability).body, "rspcapability00"),
            "0,ERROR,E2,Down");
  EXPECT_EQ(LineData(Post(server.url() + path_, capability).body, "rspcapability00"),
            "sms,mms,register,schedule,capability,update");

  // Due in 2099; the clock is moved past it instead of waiting.
  std::string add = Body("reqaddscheduled00: " + std::string(kGuid) + ",0,DEMO1," + auth_ +
                         ",,Demo,concat,209901010000,999912312359,256,,,Later,+4711\r\n");
  // The answer's second field is the id of the scheduled message, which the listing further down
  // must show as its first field.
  std::string id =
      SplitAll(LineData(Post(server.url() + path_, add).body, "rspaddscheduled00"), ",")[1];
  std::string list = Body("reqgetscheduled00: 0,0,DEMO1," + auth_ + "\r\n");
  EXPECT_NE(LineData(Post(server.url() + path_, list).body, "rspgetscheduled00").find(",held,"),
            std::string::npos);
  // Read as seconds, 3000000000 is about 95 years, which carries a clock in the 2020s past January
  // 2099. The number is above 2147483647, so it does not fit a signed 32-bit offset.
  Control(server, "clock +3000000000");
  std::string entry = LineData(Post(server.url() + path_, list).body, "rspgetscheduled00");
  // The state has gone from held to sent and the delivery result is filled in. The entry has 14
  // fields, the same count the HTTPS test below expects for a message that is still held.
  EXPECT_EQ(
      entry,
      id + ",0,256,209901010000,999912312359,sent,,,Later,Demo,concat,Fdelivered,Delivered,+4711");
  EXPECT_NE(Get(server.url() + "/__state").body.find("balance 99"), std::string::npos);
}

TEST_F(ProcessTest, RestartKeepsStateAndBoundsEndTheProcess) {
  {
    // The inner scope ends the first server object before the second starts on the same data
    // folder. Wait sends no signal, so it returns because the request limit was reached.
    ServerProcess server;
    ASSERT_TRUE(server.Start(Args({"--max-requests", "2"})));
    EXPECT_EQ(Post(server.url() + path_, SendLine()).status, 200);
    EXPECT_EQ(Post(server.url() + path_, SendLine()).status, 200);
    EXPECT_EQ(server.Wait(), 0);  // ends by itself after two requests
  }
  ServerProcess again;
  ASSERT_TRUE(again.Start(Args({"--port-file", sandbox_.Path("port")})));
  // The file is read straight after Start, so the server must have written it before printing its
  // listening line.
  EXPECT_EQ(platform::testing::ReadFile(sandbox_.Path("port")),
            std::to_string(again.port()) + "\n");
  testing::WireResponse r = Post(again.url() + path_, StatusLine());
  // 98 reflects the two sends made before the restart, so the balance came from the data folder.
  // Asking for the status costs nothing.
  EXPECT_EQ(SplitAll(LineData(r.body, "rspaccstatus00"), ",")[8], "98") << r.body;
  EXPECT_EQ(again.Stop(), 0);
}

TEST_F(ProcessTest, MemoryModeAnswersASendLikeFileModeAndWritesNoDataFiles) {
  std::vector<std::string> answers[2];
  const std::string folders[2] = {sandbox_.Path("files"), sandbox_.Path("memory")};
  for (int run = 0; run < 2; ++run) {
    // Built by hand instead of with Args because each run needs its own data folder. Sharing one
    // would let the second run see the first one's messages.
    std::vector<std::string> args = {"--port", "0", "--data", folders[run]};
    if (run == 1) args.push_back("--memory");
    ServerProcess server;
    ASSERT_TRUE(server.Start(args));
    testing::WireResponse sent = Post(server.url() + path_, SendLine());
    ASSERT_EQ(sent.status, 200);
    const std::string id = SplitAll(LineData(sent.body, "rspsend00"), ",").at(1);
    testing::WireResponse status = Post(server.url() + path_, StatusLine(id));
    answers[run] = {sent.body, status.body};
    std::vector<RecordedRequest> requests;
    ASSERT_TRUE(ParseRequests(Get(server.url() + "/__requests").body, &requests));
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(server.Stop(), 0);
  }
  // The answers contain message ids, so equality also requires both modes to give the first
  // message in an empty store the same id.
  EXPECT_EQ(answers[1], answers[0]);
  // Shows that file mode really writes under this name, which gives the absence check for memory
  // mode its meaning.
  EXPECT_TRUE(std::filesystem::exists(folders[0] + "/messages.txt"));
  for (const char* file : {"messages.txt", "accounts.txt", "server.txt", "requests.log"})
    EXPECT_FALSE(std::filesystem::exists(folders[1] + "/" + file)) << file;
}

TEST_F(ProcessTest, AnswersEveryRequestKindOverHttps) {
  ServerProcess server;
  ASSERT_TRUE(server.Start(Args({"--tls-selfsign", sandbox_.Path("tls")})));
  std::string g = kGuid;
  // The order of the cases matters: reqgetscheduled00 finds an entry to list because
  // reqaddscheduled00 ran before it. A send to two numbers still answers with 3 fields, and the 6
  // for capability are sms, mms, register, schedule, capability and update.
  struct Case {
    std::string line;
    std::string keyword;
    size_t fields;  // comma-separated fields of the answer's data
  } cases[] = {
      {"reqstatus00: DEMO1," + auth_, "rspaccstatus00", 20},
      {"reqsend00: " + g + ",DEMO1," + auth_ + ",,Demo,split,,,256,,,Hi,+4711,+4722", "rspsend00",
       3},
      {"reqsendmm00: " + g + ",DEMO1," + auth_ + ",,,,,,,,,,,,\r\n\r\n<Number>+4711</Number>",
       "rspsendmm00", 3},
      {"reqaddscheduled00: " + g + ",0,DEMO1," + auth_ +
           ",,Demo,concat,209901010000,999912312359,256,,,Later,+4711",
       "rspaddscheduled00", 3},
      {"reqgetscheduled00: 0,0,DEMO1," + auth_, "rspgetscheduled00", 14},
      {"requpdate00: DEMO1," + auth_ + ",MedioraOutlook,4.6.0,en", "rspupdate00", 4},
      {"reqcapability00: DEMO1," + auth_, "rspcapability00", 6},
      {"reqaccountchange00: DEMO1," + auth_ + ",me@example.org,,,", "rspaccountchange00", 1},
      {"reqqueryregister00: 1,0,+4790000001,,,,,,", "rspqueryregister00", 2},
      {"reqregister00: 1,0,+4790000002,,,,,,,0123456789abcdef0123456789abcdef", "rspregister00", 6},
      {"reqlog00: KrApp,2.0,KrClientCoreMain.log%0Aline", "rsplog00", 1},
  };
  for (const Case& c : cases) {
    // The MMS document ends the body; every other line ends in CR LF.
    std::string body = Body(c.line + (c.keyword == "rspsendmm00" ? "" : "\r\n"));
    testing::WireResponse r = Post(server.url() + path_, body, server.ca_file());
    ASSERT_EQ(r.status, 200) << c.line << ": " << r.body;
    std::vector<std::string> lines = testing::Lines(r.body);
    ASSERT_GE(lines.size(), 2u) << r.body;
    EXPECT_EQ(lines[0], "rsphead00: 5000") << c.line;
    std::string data = LineData(r.body, c.keyword);
    EXPECT_EQ(SplitAll(data, ",").size(), c.fields) << c.line << ": " << data;
    // Errors arrive with HTTP status 200, as the scripted "error E7 Busy" case shows, so the
    // status check above is not enough.
    EXPECT_EQ(data.find("ERROR"), std::string::npos) << data;
  }
  testing::WireResponse state = Get(server.url() + "/__state", server.ca_file());
  // All cases share one server and one account, so 97 is what remains after the whole table.
  // Adding or removing a case that is charged changes this number.
  EXPECT_NE(state.body.find("account DEMO1 balance 97"), std::string::npos) << state.body;
}

TEST_F(ProcessTest, EndsAfterItsTimeBound) {
  ServerProcess server;
  ASSERT_TRUE(server.Start(Args({"--max-seconds", "1"})));
  // No signal is sent here; exit code 0 means the server stopped by itself and counted that as a
  // normal end.
  EXPECT_EQ(server.Wait(), 0);
}

TEST_F(ProcessTest, RefusesBadCommandLines) {
  // The first line lacks --port, the second lacks --data, and the third has a port above 65535.
  const std::vector<std::vector<std::string>> bad = {
      {"--data", sandbox_.Path("d")},
      {"--port", "0"},
      {"--port", "70000", "--data", sandbox_.Path("d")},
      {"--port", "0", "--data", sandbox_.Path("d"), "--tls"},
      {"--port", "0", "--data", sandbox_.Path("d"), "--bogus"},
  };
  for (const auto& args : bad) {
    ServerProcess server;
    // The process exits without printing a listening line, so Start sees the end of its output and
    // returns false. It keeps the pid, which lets Wait collect the exit code. A binary that could
    // not be executed would give 127 rather than 2.
    EXPECT_FALSE(server.Start(args));
    EXPECT_EQ(server.Wait(), 2);
  }
}

}  // namespace
}  // namespace msgserver
