// The main road across real processes: this test seeds a sandbox root with regtool and runs
// msgserver over HTTPS; kr_host, driven line by line, publishes the add-in's window and creates the
// engine over COM, which starts KrServer with "-Embedding".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/krserver/cache/CMsgCache.h"
#include "platform/base/special_folders.h"
#include "platform/display/testing/tray_manager.h"
#include "platform/display/testing/xvfb.h"
#include "platform/shell/notify_icon.h"
#include "platform/shell/shell_execute.h"
#include "platform/sync/processes.h"
#include "platform/sync/toolhelp.h"
#include "platform/sync/waits.h"
#include "platform/testing/sandbox.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "tools/host/tests/host_process.h"
#include "tools/msgserver/tests/wire_client.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::WriteFile;

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Whether a process runs under this test's root (KR_ROOT in its environment): engines of tests
// running beside this one are not this test's to end.
bool SharesOurRoot(DWORD pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string entry;
  std::string root;
  while (std::getline(in, entry, '\0'))
    if (entry.rfind("KR_ROOT=", 0) == 0) root = entry.substr(8);
  const char* ours = std::getenv("KR_ROOT");
  return root == (ours != nullptr ? ours : "");
}

// Runs a program to its end; answers its exit code (or -1).
int RunProgram(const std::string& commandLine) {
  std::string line = commandLine;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(code);
}

class HostRoad : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    data_ = sandbox_.Path("server");
    install_ = sandbox_.Path("install");
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(install_);
    std::filesystem::copy_file(KR_REGISTER_STANDIN, install_ + "/KrRegister.so");
    std::filesystem::copy_file(KR_COUNTRYCODES_LIBRARY, install_ + "/KrCountryCodes.so");
    for (const char* file : {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang"})
      std::filesystem::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + file,
                                 install_ + "/" + file);
    WriteFile(data_ + "/accounts.txt",
              "[account ACC1]\n"
              "authid = key-1\n"
              "msisdn = +4790000000\n"
              "originators = +4790000000\n"
              "username = Jo Doe\n"
              "email = jo@example.org\n"
              "balance = 50\n"
              "group = g1\n"
              "reply_type = sms\n"
              "capabilities = sms, mms, schedule, capability, update\n");
    ASSERT_TRUE(StartServer("0"));
    setenv("KR_CA_FILE", server_.ca_file().c_str(), 1);
    port_ = server_.port();
    const std::string key = "HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0";
    const std::string reg = sandbox_.Path("seed.reg");
    WriteFile(reg, "REGEDIT4\n\n[" + key +
                       "]\n"
                       "\"InstallRoot\"=\"" +
                       install_ +
                       "\"\n"
                       "\"DefaultAccount\"=\"ACC1\"\n"
                       "\"TruncationMode\"=dword:00000001\n\n[" +
                       key +
                       "\\Core]\n"
                       "\"RemoteHost\"=\"127.0.0.1:" +
                       std::to_string(port_) +
                       "\"\n"
                       "\"DocRoot\"=\"/\"\n"
                       "\"DocName\"=\"kr\"\n"
                       "\"UrlSecurity\"=dword:00000001\n"
                       "\"DPSize\"=dword:00000002\n"
                       "\"SPSize\"=dword:00000002\n\n[" +
                       key +
                       "\\Accounts]\n"
                       "\"SPID\"=\"SP1\"\n\n[" +
                       key +
                       "\\Accounts\\ACC1]\n"
                       "\"AuthId\"=\"key-1\"\n");
    ASSERT_EQ(RunProgram(std::string(KR_REGTOOL) + " import " + reg), 0);
  }

  // kr_host reading its commands from stdin, with an engine whose dialogs `script` answers; the
  // engine inherits the script through the environment.
  bool StartWithEngineScript(const std::string& script, const std::string& transcript) {
    setenv("KR_UI_SCRIPT", script.c_str(), 1);
    setenv("KR_UI_TRANSCRIPT", transcript.c_str(), 1);
    const bool started = host_.Start(
        KR_HOST, {"--engine", KR_SERVER, "--engine-script", "--sender", "+4790000000", "-"});
    unsetenv("KR_UI_SCRIPT");
    unsetenv("KR_UI_TRANSCRIPT");
    return started;
  }

  void TearDown() override {
    // An engine a failed test left behind belongs to this sandbox only.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
      if (std::string(entry.szExeFile) != "KrServer" || !SharesOurRoot(entry.th32ProcessID))
        continue;
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
      if (process == nullptr) continue;
      TerminateProcess(process, 137);
      WaitForSingleObject(process, INFINITE);
      CloseHandle(process);
    }
    CloseHandle(snapshot);
    if (HasFailure()) {
      std::printf("kr_host printed:\n%s", host_.Output().c_str());
      // The service requests msgserver received, one line each.
      const std::string requests = Requests();
      for (size_t at = requests.find("\nreq"); at != std::string::npos;
           at = requests.find("\nreq", at + 1)) {
        const std::string line =
            requests.substr(at + 1, requests.find_first_of("\r\n", at + 1) - at - 1);
        if (line.rfind("request ", 0) != 0 && line.rfind("reqheader:", 0) != 0)
          std::printf("msgserver got: %s\n", line.c_str());
      }
    }
    server_.Stop();
  }

  bool StartServer(const std::string& port) {
    return server_.Start({"--port", port, "--data", data_, "--tls-selfsign", sandbox_.Path("tls"),
                          "--status-delay-ms", "300"});
  }
  bool StartHost() {
    return host_.Start(KR_HOST, {"--engine", KR_SERVER, "--sender", "+4790000000", "-"});
  }
  // The host (and the engine it starts) on this X display; this process stays off it.
  bool StartHostOnDisplay(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("KR_DISPLAY", "x11", 1);
    const bool started = StartHost();
    unsetenv("KR_DISPLAY");
    unsetenv("DISPLAY");
    return started;
  }
  // The install root's data files and the settings the composer reads, as the demo lays them out.
  void PrepareFormRoad() {
    for (const char* file : {"firststart.cfg", "about.cfg", "zu.lang", "mm7_template.mm7"})
      std::filesystem::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + file,
                                 install_ + "/" + file);
    const std::string key = "HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0";
    const std::string reg = sandbox_.Path("form.reg");
    WriteFile(reg,
              "REGEDIT4\n\n[" + key + "]\n\"PreferredAB\"=dword:00000001\n\"Country\"=\"NO\"\n");
    ASSERT_EQ(RunProgram(std::string(KR_REGTOOL) + " import " + reg), 0);
  }
  // kr_host on an X display with the demo's script for composing by hand (no UI script: a
  // person, here xdotool, works the composer).
  bool StartManualRoad(const std::string& display) {
    const std::string script = sandbox_.Path("manual-script.txt");
    WriteFile(script,
              "compose sms\n"
              "wait-submitted 600\n"
              "open 0\n"
              "wait-item-final 240\n"
              "form render " +
                  sandbox_.Path("read_form.png") +
                  "\n"
                  "wait-sink OnShutdown 600\n"
                  "uninit\n"
                  "release\n");
    setenv("DISPLAY", display.c_str(), 1);
    setenv("KR_DISPLAY", "x11", 1);
    const bool started = host_.Start(KR_HOST, {"--engine", KR_SERVER, "--sender", "+4790000000",
                                               "--profile", KR_STANDARD_PROFILE, script});
    unsetenv("KR_DISPLAY");
    unsetenv("DISPLAY");
    return started;
  }
  // Sends a line and waits for the line that says it ended.
  bool Step(const std::string& line, const std::string& answer) {
    host_.Send(line);
    return host_.WaitFor(answer);
  }
  void Control(const std::string& lines) {
    auto reply = msgserver::testing::Post(server_.url() + "/__control", lines, server_.ca_file());
    ASSERT_EQ(reply.status, 200) << reply.body;
  }
  std::string Requests() {
    return msgserver::testing::Get(server_.url() + "/__requests", server_.ca_file()).body;
  }
  // Waits until msgserver has received a request of this kind ("reqsend00:").
  bool WaitForRequest(const std::string& kind) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Requests().find(kind) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  size_t StoredMessages() {
    const std::string state =
        msgserver::testing::Get(server_.url() + "/__state", server_.ca_file()).body;
    return CountOf(state, "\nmessage ");
  }
  // The lines kr_host printed for cache changes.
  std::vector<std::string> MessageLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : host_.Lines())
      if (line.rfind("message ", 0) == 0) lines.push_back(line);
    return lines;
  }
  void EndOrderly() {
    EXPECT_TRUE(Step("uninit", "UnInitialize: S_OK"));
    EXPECT_TRUE(Step("release", "released the engine"));
    EXPECT_EQ(host_.Finish(), 0);
  }

  msgserver::testing::ServerProcess server_;
  hosttest::HostProcess host_;
  std::string data_, install_;
  int port_ = 0;
};

TEST_F(HostRoad, OneSmsToThreeRecipientsEndsSentWithEveryLabelFinal) {
  ASSERT_TRUE(StartHost());
  ASSERT_TRUE(Step("sms +4790000001,+4790000002,+4790000003 Hello from the host", "AddMsg: S_OK"));
  ASSERT_TRUE(Step("wait-final 90", "every message is final"));
  const std::vector<std::string> lines = MessageLines();
  ASSERT_FALSE(lines.empty());
  const std::string& last = lines.back();
  EXPECT_NE(last.find("status 1 MSGSTATUS_SENT final:"), std::string::npos) << last;
  for (const char* number : {"+4790000001 F", "+4790000002 F", "+4790000003 F"})
    EXPECT_NE(last.find(number), std::string::npos) << number << " in " << last;
  EndOrderly();
  EXPECT_EQ(CountOf(Requests(), "reqsend00:"), 1u);
}

// The road a user sees: kr_host opens a new SMS in the form server it hosts, the demo's UI script
// types three recipients and a text and clicks Send; the form server hands the item's envelope to
// the engine, and kr_host writes every notice of the engine into the item until it is final; the
// item opened again as a read form shows its Delivery Status.
TEST_F(HostRoad, SmsComposedInTheFormServerIsFollowedIntoItsItem) {
  ASSERT_NO_FATAL_FAILURE(PrepareFormRoad());
  const std::string pictures = sandbox_.Path("pictures");
  // A script file: the UI script's waits run inside kr_host's own waits, command by command.
  const std::string script = sandbox_.Path("form-script.txt");
  WriteFile(script,
            "compose sms\n"
            "wait-submitted 240\n"
            "wait-item-final 240\n"
            "item-show\n"
            "open 0\n"
            "wait-ui-script 120\n"
            "form shutdown 1\n"
            "uninit\n"
            "release\n");
  setenv("KR_UI_SCRIPT", KR_COMPOSE_SCRIPT, 1);
  setenv("KR_ARTEFACTS", pictures.c_str(), 1);
  setenv("KR_UI_TRANSCRIPT", sandbox_.Path("transcript.txt").c_str(), 1);
  const bool started = host_.Start(KR_HOST, {"--engine", KR_SERVER, "--sender", "+4790000000",
                                             "--profile", KR_STANDARD_PROFILE, script});
  unsetenv("KR_UI_SCRIPT");
  unsetenv("KR_ARTEFACTS");
  unsetenv("KR_UI_TRANSCRIPT");
  ASSERT_TRUE(started);
  ASSERT_TRUE(host_.WaitFor("frame: \"New SMS\""));
  ASSERT_TRUE(host_.WaitFor("submitted: ")) << ReadFile(sandbox_.Path("transcript.txt"));
  ASSERT_TRUE(host_.WaitFor(" is final"));
  ASSERT_TRUE(host_.WaitFor("item: statuses"));
  // The read form's Delivery Status is opened, pictured and closed before the form is shut.
  ASSERT_TRUE(host_.WaitFor("ui script: done")) << ReadFile(sandbox_.Path("transcript.txt"));
  ASSERT_TRUE(host_.WaitFor("released the engine"));
  EXPECT_EQ(host_.Finish(), 0);
  // One line per recipient at each notice; the last ones final.
  std::vector<std::string> finals;
  std::string comment, statuses;
  for (const std::string& line : host_.Lines()) {
    if (line.rfind("item ", 0) == 0 && line.ends_with(" final")) finals.push_back(line);
    if (line.rfind("item: comment ", 0) == 0) comment = line;
    if (line.rfind("item: statuses ", 0) == 0) statuses = line;
  }
  ASSERT_GE(finals.size(), 3u);
  for (const char* number : {"+4790000001: F", "+4790000002: F", "+4790000003: F"})
    EXPECT_TRUE(std::any_of(finals.begin(), finals.end(), [&](const std::string& line) {
      return line.find(number) != std::string::npos;
    })) << number;
  EXPECT_NE(comment.find("comment \"Sent\""), std::string::npos) << comment;
  EXPECT_NE(comment.find("0x8100 1"), std::string::npos) << comment;
  // Three entries in each list: two separators each, every label final.
  EXPECT_EQ(CountOf(statuses, ";"), 4u) << statuses;
  EXPECT_EQ(CountOf(statuses, "Fdelivered"), 3u) << statuses;
  EXPECT_EQ(CountOf(Requests(), "reqsend00:"), 1u);
  for (const char* picture : {"compose_empty.png", "compose_filled.png", "delivery_status.png"})
    EXPECT_TRUE(std::filesystem::exists(pictures + "/" + picture)) << picture;
  const std::string transcript = ReadFile(sandbox_.Path("transcript.txt"));
  EXPECT_NE(transcript.find("wait dialog 221 -> ok"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("script done"), std::string::npos) << transcript;
}

// The MMS road: kr_host opens a new MMS, the demo's MMS script gives it a subject, a picture and
// two pages and sends it; once every recipient is final the item opens again as a read form with
// its subject, first page and picture, and Forward makes a new MMS that carries them.
TEST_F(HostRoad, MmsComposedInTheFormServerOpensAgainWithItsPagesAndPicture) {
  for (const char* file : {"firststart.cfg", "about.cfg", "zu.lang", "mm7_template.mm7"})
    std::filesystem::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + file, install_ + "/" + file);
  std::filesystem::create_directories(install_ + "/Bitmaps");
  std::filesystem::copy_file(std::string(KR_PICTURES_DIR) + "/Bitmaps/About.bmp",
                             install_ + "/Bitmaps/About.bmp");
  const std::string key = "HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0";
  const std::string folders =
      "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell "
      "Folders";
  const std::string reg = sandbox_.Path("mms.reg");
  // Several pages need the advanced mode, a setting of the account.
  WriteFile(reg, "REGEDIT4\n\n[" + key +
                     "]\n\"PreferredAB\"=dword:00000001\n\"Country\"=\"NO\"\n\n[" + key +
                     "\\Accounts\\ACC1]\n\"MMSEnableAdvanced\"=dword:00000001\n\n[" + folders +
                     "]\n\"My Pictures\"=\"" + install_ + "/Bitmaps\"\n");
  ASSERT_EQ(RunProgram(std::string(KR_REGTOOL) + " import " + reg), 0);
  const std::string pictures = sandbox_.Path("pictures");
  const std::string script = sandbox_.Path("mms-script.txt");
  WriteFile(script,
            "compose mms\n"
            "wait-submitted 240\n"
            "wait-item-final 240\n"
            "item-show\n"
            "open 0\n"
            "wait-ui-script 120\n"
            "form render " +
                pictures +
                "/mms_read_form.png\n"
                "form shutdown 1\n"
                "uninit\n"
                "release\n");
  setenv("KR_UI_SCRIPT", KR_COMPOSE_MMS_SCRIPT, 1);
  setenv("KR_ARTEFACTS", pictures.c_str(), 1);
  setenv("KR_UI_TRANSCRIPT", sandbox_.Path("transcript.txt").c_str(), 1);
  const bool started = host_.Start(KR_HOST, {"--engine", KR_SERVER, "--sender", "+4790000000",
                                             "--profile", KR_STANDARD_PROFILE, script});
  unsetenv("KR_UI_SCRIPT");
  unsetenv("KR_ARTEFACTS");
  unsetenv("KR_UI_TRANSCRIPT");
  ASSERT_TRUE(started);
  ASSERT_TRUE(host_.WaitFor("frame: \"New MMS\""));
  ASSERT_TRUE(host_.WaitFor("submitted: ")) << ReadFile(sandbox_.Path("transcript.txt"));
  ASSERT_TRUE(host_.WaitFor(" is final"));
  ASSERT_TRUE(host_.WaitFor("item: statuses"));
  ASSERT_TRUE(host_.WaitFor("ui script: done")) << ReadFile(sandbox_.Path("transcript.txt"));
  ASSERT_TRUE(host_.WaitFor("released the engine"));
  EXPECT_EQ(host_.Finish(), 0);
  std::string comment;
  for (const std::string& line : host_.Lines())
    if (line.rfind("item: comment ", 0) == 0) comment = line;
  EXPECT_NE(comment.find("comment \"Sent\""), std::string::npos) << comment;
  EXPECT_NE(comment.find("body \"Holiday pictures\""), std::string::npos) << comment;
  EXPECT_NE(comment.find("0x8048 4"), std::string::npos) << comment;
  EXPECT_EQ(CountOf(Requests(), "reqsendmm00:"), 1u);
  // The read form and the forward each show the subject and the first page's text.
  const std::string transcript = ReadFile(sandbox_.Path("transcript.txt"));
  EXPECT_EQ(CountOf(transcript, "expect 1098 \"Holiday pictures\" -> ok"), 2u) << transcript;
  EXPECT_EQ(CountOf(transcript, "expect 1144 \"Page one: the view from the hotel\" -> ok"), 2u)
      << transcript;
  EXPECT_NE(transcript.find("script done"), std::string::npos) << transcript;
  for (const char* picture :
       {"mms_compose_filled.png", "mms_read.png", "mms_forward.png", "mms_read_form.png"})
    EXPECT_TRUE(std::filesystem::exists(pictures + "/" + picture)) << picture;
}

TEST_F(HostRoad, AddedWhileTheServerIsDownIsSentOnceAfterTheRestart) {
  server_.Stop();
  ASSERT_TRUE(StartHost());
  ASSERT_TRUE(Step("sms +4790000001 Hello while down", "AddMsg: S_OK"));
  ASSERT_TRUE(Step("uninit", "UnInitialize: S_OK"));
  ASSERT_TRUE(Step("release", "released the engine"));
  ASSERT_TRUE(StartServer(std::to_string(port_)));
  // The next use creates the engine again, which loads what the last one saved.
  ASSERT_TRUE(Step("commit", "CommitTransaction:"));
  ASSERT_TRUE(Step("wait-final 90", "every message is final"));
  EXPECT_NE(MessageLines().back().find("status 1 MSGSTATUS_SENT final"), std::string::npos)
      << MessageLines().back();
  EndOrderly();
  EXPECT_EQ(StoredMessages(), 1u);
  EXPECT_EQ(CountOf(Requests(), "reqsend00:"), 1u);
}

TEST_F(HostRoad, UncommittedSmsOutlivesAKilledEngineAndIsSentOnce) {
  ASSERT_TRUE(StartHost());
  // The engine's scheduler makes its first pass as the engine starts and sends every queued
  // message that is due, committed or not. A first message gone all the way means that pass is
  // over (the next is 20 s away), so the uncommitted one is added and the engine killed between
  // two passes.
  ASSERT_TRUE(Step("sms +4790000009 Before the uncommitted one", "AddMsg: S_OK"));
  ASSERT_TRUE(Step("wait-final 90", "every message is final"));
  ASSERT_TRUE(Step("sms +4790000001 Hello nocommit", "AddMsg: S_OK"));
  ASSERT_TRUE(Step("kill-engine", "killed 1 engine process(es)"));
  ASSERT_TRUE(Step("commit", "CommitTransaction:"));
  ASSERT_TRUE(Step("wait-final 90", "every message is final"));
  EXPECT_NE(MessageLines().back().find("status 1 MSGSTATUS_SENT final"), std::string::npos)
      << MessageLines().back();
  EndOrderly();
  EXPECT_EQ(StoredMessages(), 2u);
  EXPECT_EQ(CountOf(Requests(), "reqsend00:"), 2u);
}

TEST_F(HostRoad, EngineKilledWhileTheSendIsHeldReportsMayHaveBeenSentAndSendsNothingAgain) {
  // The server holds the send until it stops: the kill always meets the send in flight.
  Control("next send delay 600000\n");
  ASSERT_TRUE(StartHost());
  ASSERT_TRUE(Step("sms +4790000001 Hello held", "AddMsg: S_OK"));
  ASSERT_TRUE(Step("wait-status 4 60", "the last SMS reached status 4"));
  // Claimed is not yet sent: the kill comes once the server holds the request.
  ASSERT_TRUE(WaitForRequest("reqsend00:"));
  ASSERT_TRUE(Step("kill-engine", "killed 1 engine process(es)"));
  ASSERT_TRUE(Step("wait-final 60", "every message is final"));
  const std::string last = MessageLines().back();
  EXPECT_NE(last.find("MSGSTATUS_ERROR"), std::string::npos) << last;
  EXPECT_NE(last.find("may have been sent"), std::string::npos) << last;
  ASSERT_TRUE(Step("commit", "CommitTransaction:"));
  EndOrderly();
  EXPECT_EQ(CountOf(Requests(), "reqsend00:"), 1u);
}

TEST_F(HostRoad, ScheduledSmsGoesToTheServerAndEndsOnceItsTimeHasPassed) {
  ASSERT_TRUE(StartHost());
  // A first SMS sent to its end: by then the engine knows that the account may schedule.
  ASSERT_TRUE(Step("sms +4790000002 Now", "AddMsg: S_OK"));
  ASSERT_TRUE(Step("wait-final 90", "every message is final"));
  ASSERT_TRUE(Step("sms +4790000001 Later at +60", "AddMsg: S_OK"));
  ASSERT_TRUE(Step("wait-status 7 60", "the last SMS reached status 7"));
  Control("clock +120\n");
  ASSERT_TRUE(Step("notify 0", "NotifyCore: S_OK"));
  // Sent by the server, then deleted there, which ends the engine's copy.
  ASSERT_TRUE(Step("wait-status 10 90", "the last SMS reached status 10"));
  const std::string last = MessageLines().back();
  EXPECT_NE(last.find("status 10 MSGSTATUS_SERVER_DELETED final"), std::string::npos) << last;
  EndOrderly();
  const std::string requests = Requests();
  const size_t added = requests.find("reqaddscheduled00:");
  ASSERT_NE(added, std::string::npos);
  EXPECT_NE(requests.find("reqgetscheduled00:", added), std::string::npos);
  EXPECT_EQ(CountOf(requests, "reqsend00:"), 1u);
}

TEST_F(HostRoad, HeldSmsCanBeFoundChangedAndRemovedAndIsNeverSent) {
  ASSERT_TRUE(StartHost());
  // The engine's scheduler makes its first pass as the engine starts and sends every queued
  // message that is due, committed or not; the next pass is 20 s away. So the held message is
  // added once a first message has gone all the way, well between two passes.
  ASSERT_TRUE(Step("sms +4790000009 Before the held one", "AddMsg: S_OK"));
  ASSERT_TRUE(Step("wait-final 60", "every message is final"));
  ASSERT_TRUE(Step("sms +4790000001 First words nocommit", "AddMsg: S_OK"));
  ASSERT_TRUE(Step("isidle", "IsIdle:"));
  EXPECT_NE(host_.Lines().back().find("(busy)"), std::string::npos) << host_.Lines().back();
  ASSERT_TRUE(Step("find", "FindMsg:"));
  EXPECT_NE(host_.Lines().back().find("FindMsg: S_OK -> message "), std::string::npos)
      << host_.Lines().back();
  ASSERT_TRUE(Step("modify", "ModifyMsg:"));
  EXPECT_NE(host_.Lines().back().find("ModifyMsg: S_OK (no envelope returned)"), std::string::npos)
      << "unchanged: " << host_.Lines().back();
  ASSERT_TRUE(Step("modify Second words", "ModifyMsg:"));
  EXPECT_NE(host_.Lines().back().find("ModifyMsg: S_OK -> message "), std::string::npos)
      << host_.Lines().back();
  ASSERT_TRUE(Step("remove 0x04", "RemoveMsg:"));
  EXPECT_NE(host_.Lines().back().find("RemoveMsg: S_OK -> message "), std::string::npos)
      << host_.Lines().back();
  EXPECT_NE(host_.Lines().back().find("status 100 MSGSTATUS_DELETED final"), std::string::npos)
      << "kept in the cache, marked deleted: " << host_.Lines().back();
  ASSERT_TRUE(Step("query-account", "QueryAccountStatus: S_OK"));
  ASSERT_TRUE(Step("commit", "CommitTransaction: S_OK"));
  ASSERT_TRUE(Step("wait-final 60", "every message is final"));
  EndOrderly();
  const std::string requests = Requests();
  EXPECT_EQ(CountOf(requests, "reqsend00:"), 1u) << "a removed message is never sent";
  EXPECT_EQ(requests.find("First words"), std::string::npos) << requests;
}
}  // namespace

// The engine's tray icon and client-update answer, driven through kr_host; the engine follows a
// UI script of its own and answers the update reminder with Yes.
TEST_F(HostRoad, UpdateReminderAndTrayIconThroughTheHost) {
  server_.Stop();
  WriteFile(data_ + "/server.txt",
            "update_version = 4.6.0.10\n"
            "update_url = https://dl.example/client\n"
            "update_text = Version 4.6.0.10 is out.\n");
  ASSERT_TRUE(StartServer(std::to_string(port_)));
  const std::string reg = sandbox_.Path("version.reg");
  WriteFile(reg,
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0]\n"
            "\"ProductVersion\"=\"4.6.0.5\"\n");
  ASSERT_EQ(RunProgram(std::string(KR_REGTOOL) + " import " + reg), 0);
  const std::string script = sandbox_.Path("engine.uiscript");
  const std::string transcript = sandbox_.Path("engine.transcript");
  WriteFile(script, "timeout 60000\nwait dialog 215\nexpect 1254 unchecked\nclick 1\n");
  ASSERT_TRUE(StartWithEngineScript(script, transcript));

  ASSERT_TRUE(Step("tray show", "tray show: posted"));
  ASSERT_TRUE(Step("client-update force", "ShowClientUpdate:"));
  const auto opened = [] {
    for (const auto& request : platform::shell::ReadShellRecord())
      if (request.kind == "url" && request.file == "https://dl.example/client") return true;
    return false;
  };
  for (int i = 0; i < 60000 && !opened(); ++i) usleep(1000);
  EXPECT_TRUE(opened()) << ReadFile(transcript);
  EXPECT_NE(ReadFile(transcript).find("script done"), std::string::npos) << ReadFile(transcript);
  const auto tray = platform::shell::ReadTray();
  ASSERT_EQ(tray.size(), 1u);
  EXPECT_EQ(tray[0].window, FindWindowA("KrGUIManagementWindow", "KrGUIManagementWindow"));
  ASSERT_TRUE(Step("tray hide", "tray hide: posted"));
  EndOrderly();
  EXPECT_TRUE(platform::shell::ReadTray().empty());
}

// The managers run in the engine's process over the host's window: a signature added there
// reaches the user's file; the template manager left with Cancel writes nothing.
TEST_F(HostRoad, SignatureAndTemplateManagersThroughTheHost) {
  const std::string script = sandbox_.Path("engine.uiscript");
  const std::string transcript = sandbox_.Path("engine.transcript");
  WriteFile(script,
            "timeout 60000\n"
            "wait dialog 222\n"
            "expect title \"Manage Signatures\"\n"
            "click 209\n"
            "wait dialog 225\n"
            "type 218 \"Work\"\n"
            "type 214 \"Regards,\\nJo\"\n"
            "click 1\n"
            "wait dialog 222\n"
            "select 1110 0\n"
            "expect 221 \"Regards,\\x0d\\nJo\"\n"
            "click 1\n"
            "wait dialog 222\n"
            "expect title \"Manage Templates\"\n"
            "click 2\n");
  ASSERT_TRUE(StartWithEngineScript(script, transcript));
  ASSERT_TRUE(Step("signatures", "ShowSignatureManager: MAPI_E_CALL_FAILED"))
      << ReadFile(transcript);
  ASSERT_TRUE(Step("templates", "ShowTemplateManager: MAPI_E_CALL_FAILED")) << ReadFile(transcript);
  EXPECT_NE(ReadFile(transcript).find("script done"), std::string::npos) << ReadFile(transcript);
  char appData[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
  const std::string signatures = ReadFile(std::string(appData) + "/OutlookAddin/Signature.xml");
  EXPECT_NE(signatures.find("Work"), std::string::npos) << signatures;
  // Lines end in LF in the file.
  EXPECT_NE(signatures.find("Regards,&#10;Jo]]"), std::string::npos) << signatures;
  EXPECT_FALSE(std::filesystem::exists(std::string(appData) + "/OutlookAddin/Template.xml"))
      << "Cancel writes nothing";
  EndOrderly();
}

// The notification dialog and a final SMS's delivery status, opened through kr_host over its
// window; the engine's own UI script closes each.
TEST_F(HostRoad, NotificationDialogAndDeliveryStatusThroughTheHost) {
  const std::string script = sandbox_.Path("engine.uiscript");
  const std::string transcript = sandbox_.Path("engine.transcript");
  const std::string envelopeFile = sandbox_.Path("envelope.xml");
  WriteFile(script,
            "timeout 60000\n"
            "wait dialog 1105\nexpect title \"Notification Options\"\nclick 2\n"
            "wait dialog 221\nexpect title \"Delivery Status\"\nclick 2\n");
  ASSERT_TRUE(StartWithEngineScript(script, transcript));
  ASSERT_TRUE(Step("email-notifications", "ShowEmailNotifications:"));
  EXPECT_NE(host_.Lines().back().find("(0x80004005)"), std::string::npos) << host_.Lines().back();
  ASSERT_TRUE(Step("sms +4790000001 Status please", "AddMsg: S_OK"));
  ASSERT_TRUE(Step("wait-final 60", "every message is final"));
  ASSERT_TRUE(Step("delivery-status", "ShowDeliveryStatus:"));
  const std::vector<std::string> lines = host_.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("GetMsgByGuid: S_OK") != std::string::npos;
  }));
  // An envelope that can't be read shows nothing (the script has no step left for it).
  WriteFile(envelopeFile, "not an envelope");
  ASSERT_TRUE(Step("delivery-status-file " + envelopeFile, "ShowDeliveryStatus:"));
  EndOrderly();
  const std::string done = ReadFile(transcript);
  EXPECT_NE(done.find("script done"), std::string::npos) << done;
}

namespace {

// The engine's processes under a display that goes away: kr_host and KrServer both end (their
// windows hear WM_ENDSESSION, their threads WM_QUIT) instead of running on without a screen.
bool EngineRuns() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32First(snapshot, &entry); more && !found;
       more = Process32Next(snapshot, &entry))
    found = std::string(entry.szExeFile) == "KrServer";
  CloseHandle(snapshot);
  return found;
}

// On a desktop with a system tray the road ends as headless: the same statuses, the same exit
// code, and the engine's icon docked meanwhile.
TEST_F(HostRoad, UnderADisplayWithATrayTheRoadEndsAsHeadless) {
  using namespace platform::display::testing;
  if (!XvfbInstalled()) GTEST_SKIP() << kXvfbMissing;
  Xvfb x;
  std::string error;
  ASSERT_TRUE(x.Start(&error)) << error;
  TrayManager tray;
  ASSERT_TRUE(tray.Start(x.display(), &error)) << error;
  ASSERT_TRUE(StartHostOnDisplay(x.display()));
  ASSERT_TRUE(Step("tray show", "tray show: posted"));
  ASSERT_TRUE(Step("sms +4790000001,+4790000002 Hello on a screen", "AddMsg: S_OK"));
  ASSERT_TRUE(Step("wait-final 90", "every message is final"));
  const std::vector<std::string> lines = MessageLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("status 1 MSGSTATUS_SENT final:"), std::string::npos) << lines.back();
  EXPECT_TRUE(WaitFor([&] { return !tray.Docked().empty(); }));
  EndOrderly();
}

TEST_F(HostRoad, LosingTheDisplayEndsTheHostAndTheEngine) {
  using namespace platform::display::testing;
  if (!XvfbInstalled()) GTEST_SKIP() << kXvfbMissing;
  Xvfb x;
  std::string error;
  ASSERT_TRUE(x.Start(&error)) << error;
  ASSERT_TRUE(StartHostOnDisplay(x.display()));
  ASSERT_TRUE(Step("sms +4790000001 Hello on a screen", "AddMsg: S_OK"));
  ASSERT_TRUE(EngineRuns());
  x.Kill();
  // The bound a person would wait at most, not a timing the test relies on.
  EXPECT_TRUE(host_.EndsWithin(10000));
  EXPECT_TRUE(
      platform::display::testing::WaitFor([] { return !EngineRuns(); }, std::chrono::seconds(10)));
  EXPECT_NE(host_.Finish(), 0);
}

// Composing by hand on a display: the composer waits for a person, who types the recipients and
// a text and clicks Send; the read form opens at once, the statuses come in, and the person
// closes it. xdotool plays the person.
class ManualRoad : public HostRoad {
 protected:
  // Where a person clicks in the composer's X window (its menu bar included): the message text,
  // and Send, the toolbar's first button.
  static constexpr int kTextFieldX = 280, kTextFieldY = 290;
  static constexpr int kSendButtonX = 30, kSendButtonY = 37;

  void SetUp() override {
    using namespace platform::display::testing;
    if (!XvfbInstalled()) GTEST_SKIP() << kXvfbMissing;
    HostRoad::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(x_.Start(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(PrepareFormRoad());
    ASSERT_TRUE(StartManualRoad(x_.display()));
  }
  platform::display::testing::CommandResult Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return platform::display::testing::RunWithDisplay(x_.display(), args);
  }
  // The X window titled `title`, once it shows (0 when it did not).
  std::uint32_t Shown(const std::string& title) {
    std::uint32_t id = 0;
    platform::display::testing::WaitFor(
        [&] {
          const auto found = Xdo({"search", "--onlyvisible", "--name", "^" + title + "$"});
          id = found.exit_code == 0 ? static_cast<std::uint32_t>(std::stoul(found.output)) : 0;
          return id != 0;
        },
        std::chrono::seconds(120));
    return id;
  }
  // A click at a point of a window's X window.
  void ClickIn(std::uint32_t window, int x, int y) {
    const auto g = platform::display::testing::WindowGeometry(x_.display(), window);
    ASSERT_TRUE(g.known);
    ASSERT_EQ(Xdo({"mousemove", std::to_string(g.x + x), std::to_string(g.y + y), "click", "1"})
                  .exit_code,
              0);
  }
  // What a close button of a window manager sends.
  void CloseByItsFrame(std::uint32_t window) {
    ASSERT_TRUE(platform::display::testing::SendClientMessage(x_.display(), window, "WM_PROTOCOLS",
                                                              "WM_DELETE_WINDOW"));
  }
  platform::display::testing::Xvfb x_;
};

TEST_F(ManualRoad, APersonTypesAndSendsAndTheRunEndsOnceTheReadFormIsClosed) {
  ASSERT_TRUE(host_.WaitFor("frame: \"New SMS\""));
  const std::uint32_t composer = Shown("New SMS");
  ASSERT_NE(composer, 0u);
  // The recipient field has the keyboard when the composer opens; the text field is below it.
  ASSERT_EQ(Xdo({"type", "--delay", "20", "+4790000001; +4790000002"}).exit_code, 0);
  ClickIn(composer, kTextFieldX, kTextFieldY);
  ASSERT_EQ(Xdo({"type", "--delay", "20", "Typed by hand"}).exit_code, 0);
  ClickIn(composer, kSendButtonX, kSendButtonY);
  ASSERT_TRUE(host_.WaitFor("submitted: "));
  const std::uint32_t read_form = Shown("Sent SMS");
  ASSERT_NE(read_form, 0u);
  ASSERT_TRUE(host_.WaitFor(" is final"));
  ASSERT_TRUE(host_.WaitFor("form render: written"));
  CloseByItsFrame(read_form);
  ASSERT_TRUE(host_.WaitFor("released the engine"));
  EXPECT_EQ(host_.Finish(), 0);
  const std::string requests = Requests();
  EXPECT_EQ(CountOf(requests, "reqsend00:"), 1u);
  EXPECT_NE(requests.find("Typed by hand"), std::string::npos);
  EXPECT_NE(requests.find("4790000002"), std::string::npos);
  std::filesystem::copy_file(sandbox_.Path("read_form.png"),
                             platform::testing::ScopedSandbox::ArtefactPath("manual_read_form.png"),
                             std::filesystem::copy_options::overwrite_existing);
}

TEST_F(ManualRoad, ClosingTheComposerWithoutSendEndsTheRunNonZeroAndSendsNothing) {
  ASSERT_TRUE(host_.WaitFor("frame: \"New SMS\""));
  const std::uint32_t composer = Shown("New SMS");
  ASSERT_NE(composer, 0u);
  CloseByItsFrame(composer);
  ASSERT_TRUE(host_.WaitFor("closed without Send"));
  EXPECT_NE(host_.Finish(), 0);
  EXPECT_EQ(CountOf(Requests(), "reqsend00:"), 0u);
}

}  // namespace
