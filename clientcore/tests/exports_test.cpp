// The client core through its exports, end to end: libKrClientCore.so against the msgserver
// process over HTTPS (its self-signed test authority trusted through KR_CA_FILE), replies
// followed through message 1547 on a hidden window of the test thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "clientcore/KrClientCoreApi.h"
#include "clientcore/caller/KrReplyBuffers.h"
#include "platform/base/paths.h"
#include "platform/net/net_settings.h"
#include "platform/registry/registry.h"
#include "platform/sync/time_counters.h"
#include "platform/testing/registry_values.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "tools/msgserver/tests/wire_client.h"

namespace clientcore {
namespace {

constexpr const char* kKey = "KrTest";
constexpr const char* kRoot = "Software\\Korvanta\\KrTest\\2.0";
// A safety net against a hang, not a measure of speed.
constexpr DWORD kGiveUpMs = 60000;

struct Posted {
  int type;
  std::string guid;
};
std::vector<Posted> g_posted;

LRESULT TestWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == 1547) {
    const char* guid = reinterpret_cast<const char*>(lparam);
    g_posted.push_back({static_cast<int>(wparam), guid != nullptr ? guid : ""});
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void SetString(const std::string& key, const char* name, const std::string& value) {
  platform::testing::SetUserString(key, name, value);
}

void SetDword(const std::string& key, const char* name, DWORD value) {
  platform::testing::SetUserDword(key, name, value);
}

std::string LastError(int* number) {
  char text[512];
  std::memset(text, 0x5A, sizeof text);
  int win32 = static_cast<int>(0xdeadbeef);
  *number = KrGetLastError(text, &win32);
  return text;
}

class CoreTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    // Log entries carry the local time; a pinned zone keeps them alike on every machine (and
    // spares the C library re-reading the zone on every entry).
    setenv("TZ", "UTC", 1);
    tzset();
    g_posted.clear();
    data_ = sandbox_.Path("server");
    install_ = sandbox_.Path("install");
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(install_);
    std::filesystem::copy_file(KR_REGISTER_STANDIN, install_ + "/KrRegister.so");
    std::filesystem::copy_file(KR_COUNTRYCODES_LIBRARY, install_ + "/KrCountryCodes.so");
    for (const char* file : {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang"})
      std::filesystem::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + file,
                                 install_ + "/" + file);
    platform::testing::WriteFile(
        data_ + "/accounts.txt",
        "[account ACC1]\n"
        "authid = key-1\n"
        "msisdn = +4790000002\n"
        "originators = Shop\n"
        "username = Jo Doe\n"
        "balance = 50\n"
        "reply_type = sms\n"
        "capabilities = sms, mms, register, schedule, capability, update\n");
    ASSERT_TRUE(
        server_.Start({"--port", "0", "--data", data_, "--tls-selfsign", sandbox_.Path("tls")}));
    ca_file_ = server_.ca_file();
    setenv("KR_CA_FILE", ca_file_.c_str(), 1);
    const std::string root = kRoot;
    SetString(root, "InstallRoot", install_);
    SetString(root + "\\Core", "RemoteHost", "127.0.0.1:" + std::to_string(server_.port()));
    SetString(root + "\\Core", "DocRoot", "/");
    SetString(root + "\\Core", "DocName", "kr");
    SetDword(root + "\\Core", "UrlSecurity", 1);
    SetDword(root + "\\Core", "DPSize", 2);
    SetDword(root + "\\Core", "SPSize", 2);
    SetString(root + "\\Accounts", "SPID", "SP1");
    SetString(root + "\\Accounts\\ACC1", "AuthId", "key-1");

    WNDCLASSA wc{};
    wc.lpfnWndProc = TestWindowProc;
    wc.lpszClassName = "KrCoreTestWindow";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "KrCoreTestWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(window_, nullptr);
  }

  void TearDown() override {
    KrStartShutdown();
    KrShutdown();
    if (window_ != nullptr) DestroyWindow(window_);
    server_.Stop();
  }

  void Init() { ASSERT_EQ(KrInitialize(kKey, window_, nullptr), 1) << Error(); }

  std::string Error() { return caller::LastErrorText(); }

  void Control(const std::string& lines) {
    auto r = msgserver::testing::Post(server_.url() + "/__control", lines, ca_file_);
    ASSERT_EQ(r.status, 200) << r.body;
  }

  // Pumps messages until a 1547 of `type` has arrived; answers its request identifier.
  std::string WaitFor(int type) {
    const DWORD start = GetTickCount();
    for (;;) {
      for (size_t i = 0; i < g_posted.size(); ++i) {
        if (g_posted[i].type == type) {
          const std::string guid = g_posted[i].guid;
          g_posted.erase(g_posted.begin() + static_cast<long>(i));
          return guid;
        }
      }
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      bool found = false;
      for (const Posted& p : g_posted) found = found || p.type == type;
      if (found) continue;
      if (GetTickCount() - start > kGiveUpMs) {
        ADD_FAILURE() << "no message 1547 with type " << type;
        return "";
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
    }
  }

  std::string SendSms(const char* recipients = "+4790000001,+4790000003") {
    KRSEND_MESSAGE m{};
    m.RecordSize = sizeof m;
    m.AccountID = "ACC1";
    m.ApplicationID = "test";
    m.Language = "en";
    m.IPAddress = "127.0.0.1";
    m.MessageText = "Hello";
    m.Recipients = recipients;
    m.Originator = "Shop";
    m.TruncateMode = "split";
    m.GuidBuffer = guid_;
    m.GuidBufferSize = sizeof guid_;
    EXPECT_EQ(KrSendMessage(&m), 1) << Error();
    return guid_;
  }

  struct SendInfo {
    int result;
    KRSEND_INFO_RESULT r;
    std::string label, message;
  };
  SendInfo FetchSendInfo(const std::string& guid,
                         int (*fn)(KRSEND_INFO_RESULT*) = KrGetStatusSendMessageInfo) {
    caller::SendInfoReply reply(guid);
    SendInfo out{};
    out.result = reply.Fetch(fn);
    out.r = reply.record;  // its text pointers die with `reply`: the texts are copied below
    out.label = reply.record.ErrorLabel;
    out.message = reply.record.ErrorMessage;
    return out;
  }

  std::pair<std::string, std::string> FetchError(const std::string& guid) {
    caller::ErrorReply reply(guid);
    EXPECT_EQ(reply.Fetch(), 1) << Error();
    return {reply.record.ErrorLabel, reply.record.ErrorMessage};
  }

  KRQUERY_ACCOUNT_STATUS Query(DWORD low = 0, LONG high = 0) {
    KRQUERY_ACCOUNT_STATUS q{};
    q.RecordSize = sizeof q;
    q.AccountID = "ACC1";
    q.ApplicationID = "test";
    q.Language = "en";
    q.IPAddress = "127.0.0.1";
    q.MsgIdHigh = high;
    q.MsgIdLow = low;
    q.GuidBuffer = guid_;
    q.GuidBufferSize = sizeof guid_;
    return q;
  }

  msgserver::testing::ServerProcess server_;
  std::string data_, install_, ca_file_;
  HWND window_ = nullptr;
  char guid_[40] = {0};
};

TEST_F(CoreTest, SmsIsSentAndFollowedToItsFinalStatuses) {
  Init();
  const std::string guid = SendSms();
  EXPECT_EQ(guid.size(), 36u);
  EXPECT_EQ(WaitFor(KrStatusSendMessageInfoId), guid);
  SendInfo info = FetchSendInfo(guid);
  ASSERT_EQ(info.result, 1) << Error();
  EXPECT_EQ(info.r.IsError, 0) << info.label;
  EXPECT_EQ(info.r.SendCount, 2);
  ASSERT_GT(info.r.MsgIdLow, 0);

  KRQUERY_ACCOUNT_STATUS q =
      Query(static_cast<DWORD>(info.r.MsgIdLow), static_cast<LONG>(info.r.MsgIdHigh));
  ASSERT_EQ(KrQueryAccountStatus(&q), 1) << Error();
  const std::string account_guid = WaitFor(KrStatusAccountInfoId);
  caller::AccountStatusReply account(account_guid, 128);
  ASSERT_EQ(account.Fetch(), 1) << Error();
  EXPECT_STREQ(account.record.AccountID, "ACC1");
  EXPECT_STREQ(account.record.PrepaidBalance, "48");
  for (int i = 0; i < 2; ++i) {
    const std::string status_guid = WaitFor(KrStatusMessageInfoId);
    caller::MessageStatusReply status(status_guid, 64);
    ASSERT_EQ(status.Fetch(), 1) << Error();
    EXPECT_STREQ(status.record.StatusLabel, "Fdelivered");
    EXPECT_EQ(status.record.MsgIdLow, info.r.MsgIdLow);
  }
}

// The test log, set before the start, gets one line per exchange with the server:
// start | end | elapsed ms | request identifier | request type.
TEST_F(CoreTest, TestLogHasALinePerExchange) {
  const std::string path = sandbox_.Path("exchanges.log");
  ASSERT_EQ(KrSetTestLog(path.c_str()), 1);
  Init();
  const std::string guid = SendSms();
  EXPECT_EQ(WaitFor(KrStatusSendMessageInfoId), guid);
  const std::string log = platform::testing::ReadFile(path);
  const std::regex line(
      "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} \\| [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
      "\\| [0-9]+ \\| " +
      guid + " \\| 7");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
  EXPECT_EQ(KrSetTestLog(sandbox_.Path("no/such/folder/x.log").c_str()), 0);
}

TEST_F(CoreTest, PollingFollowsTheHeadLine) {
  Control("poll 1000\n");
  Init();
  const std::string guid = SendSms("+4790000001");
  WaitFor(KrStatusSendMessageInfoId);
  SendInfo info = FetchSendInfo(guid);
  ASSERT_EQ(info.result, 1);
  KRQUERY_ACCOUNT_STATUS q = Query(static_cast<DWORD>(info.r.MsgIdLow), 0);
  ASSERT_EQ(KrQueryAccountStatus(&q), 1);
  const std::string first = WaitFor(KrStatusAccountInfoId);
  // The next account reply comes from the core's own polling, paced by the head line.
  const std::string second = WaitFor(KrStatusAccountInfoId);
  EXPECT_NE(first, second);
  EXPECT_FALSE(second.empty());
}

TEST_F(CoreTest, EveryQueuedKindIsAnswered) {
  Init();
  {
    KRSEND_MMS_MESSAGE m{};
    m.RecordSize = sizeof m;
    m.AccountID = "ACC1";
    m.MMSDocument = "<MM7><Number>+4790000001</Number></MM7>";
    m.GuidBuffer = guid_;
    m.GuidBufferSize = sizeof guid_;
    ASSERT_EQ(KrSendMMSMessage(&m), 1) << Error();
    const std::string g = guid_;
    EXPECT_EQ(WaitFor(KrStatusSendMessageInfoId), g);
    SendInfo info = FetchSendInfo(g);
    EXPECT_EQ(info.result, 1);
    EXPECT_EQ(info.r.IsError, 0) << info.label << " " << info.message;
  }
  LONG high = 0;
  DWORD low = 0;
  {
    KRADD_SCHEDULED_DETAILS s{};
    s.RecordSize = sizeof s;
    s.AccountID = "ACC1";
    s.MessageText = "Later";
    s.Recipients = "+4790000001";
    s.Originator = "Shop";
    s.TruncateMode = "split";
    s.SendTime = "209912312359";
    s.ExpiryTime = "999912312359";
    s.GuidBuffer = guid_;
    s.GuidBufferSize = sizeof guid_;
    ASSERT_EQ(KrAddScheduled(&s), 1) << Error();
    const std::string g = guid_;
    EXPECT_EQ(WaitFor(KrStatusAddScheduledInfoId), g);
    SendInfo info = FetchSendInfo(g, KrAddScheduledStatus);
    ASSERT_EQ(info.result, 1) << Error();
    EXPECT_EQ(info.r.IsError, 0) << info.label << " " << info.message;
    high = static_cast<LONG>(info.r.MsgIdHigh);
    low = static_cast<DWORD>(info.r.MsgIdLow);
  }
  {
    KRCHANGE_SCHEDULED_DETAILS c{};
    c.RecordSize = sizeof c;
    c.AccountID = "ACC1";
    c.MessageText = "Later still";
    c.Recipients = "+4790000001";
    c.Originator = "Shop";
    c.TruncateMode = "split";
    c.SendTime = "209912312359";
    c.ExpiryTime = "999912312359";
    c.MsgIdHigh = high;
    c.MsgIdLow = low;
    c.GuidBuffer = guid_;
    c.GuidBufferSize = sizeof guid_;
    ASSERT_EQ(KrChangeScheduled(&c), 1) << Error();
    const std::string g = guid_;
    EXPECT_EQ(WaitFor(KrStatusChangeScheduledInfoId), g);
    SendInfo info = FetchSendInfo(g, KrChangeScheduledStatus);
    ASSERT_EQ(info.result, 1) << Error();
    EXPECT_EQ(info.r.IsError, 0) << info.label << " " << info.message;
  }
  {
    KRGET_SCHEDULED_DETAILS d{};
    d.RecordSize = sizeof d;
    d.AccountID = "ACC1";
    d.GuidBuffer = guid_;
    d.GuidBufferSize = sizeof guid_;
    ASSERT_EQ(KrGetScheduled(&d), 1) << Error();
    const std::string g = guid_;
    EXPECT_EQ(WaitFor(KrStatusGetScheduledInfoId), g);
    KRSCHEDULED_LIST_RESULT list{};
    list.RecordSize = sizeof list;
    list.GuidBuffer = g.c_str();
    ASSERT_EQ(KrGetScheduledStatus(&list), 1) << Error();
    ASSERT_EQ(list.EntryCount, 1);
    EXPECT_EQ(list.Entries[0].MsgIdLow, static_cast<KrSlot>(low));
    ASSERT_EQ(list.Entries[0].ItemCount, 1);
    EXPECT_STREQ(list.Entries[0].EntryText9, "Later still");
    EXPECT_STREQ(list.Entries[0].EntryText10, "Shop");
    // A record that still holds its list is refused, not overwritten.
    int number = 0;
    EXPECT_EQ(KrGetScheduledStatus(&list), 0);
    LastError(&number);
    EXPECT_EQ(number, kErrListNotFree);
    EXPECT_EQ(KrGetScheduledStatusFreeMem(&list), 1);
    EXPECT_EQ(list.Entries, nullptr);
    EXPECT_EQ(KrGetScheduledStatusFreeMem(&list), 1);
    // A failed fetch hands out no buffers, so nothing is left to free.
    KRSCHEDULED_LIST_RESULT gone{};
    gone.RecordSize = sizeof gone;
    gone.GuidBuffer = g.c_str();
    EXPECT_EQ(KrGetScheduledStatus(&gone), 0);
    LastError(&number);
    EXPECT_EQ(number, kErrGuidNotFound);
    EXPECT_EQ(gone.ErrorLabel, nullptr);
    EXPECT_EQ(gone.ErrorMessage, nullptr);
  }
  {
    KRDELETE_SCHEDULED_DETAILS d{};
    d.RecordSize = sizeof d;
    d.AccountID = "ACC1";
    d.MsgIdHigh = high;
    d.MsgIdLow = low;
    d.GuidBuffer = guid_;
    d.GuidBufferSize = sizeof guid_;
    ASSERT_EQ(KrDeleteScheduled(&d), 1) << Error();
    const std::string g = guid_;
    EXPECT_EQ(WaitFor(KrStatusDeleteScheduledInfoId), g);
    char text[64] = {0}, el[64] = {0}, em[64] = {0}, gb[40];
    std::snprintf(gb, sizeof gb, "%s", g.c_str());
    KRDELETE_SCHEDULED_RESULT r{};
    r.RecordSize = sizeof r;
    r.BufferLength = 64;
    r.DeleteText = text;
    r.ErrorLabel = el;
    r.ErrorMessage = em;
    r.GuidBuffer = gb;
    r.GuidBufferSize = sizeof gb;
    ASSERT_EQ(KrDeleteScheduledStatus(&r), 1) << Error();
    EXPECT_EQ(r.IsError, 0) << el;
    EXPECT_EQ(r.MsgIdLow, static_cast<KrSlot>(low));
  }
  {
    KRCAPABILITY_DETAILS c{};
    c.RecordSize = sizeof c;
    c.AccountID = "ACC1";
    c.GuidBuffer = guid_;
    c.GuidBufferSize = sizeof guid_;
    ASSERT_EQ(KrCapability(&c), 1) << Error();
    const std::string g = guid_;
    EXPECT_EQ(WaitFor(KrStatusCapabilityInfoId), g);
    char el[64] = {0}, em[64] = {0}, gb[40];
    std::snprintf(gb, sizeof gb, "%s", g.c_str());
    KRCAPABILITY_RESULT r{};
    r.RecordSize = sizeof r;
    r.BufferLength = 64;
    r.ErrorLabel = el;
    r.ErrorMessage = em;
    r.GuidBuffer = gb;
    r.GuidBufferSize = sizeof gb;
    ASSERT_EQ(KrCapabilityStatus(&r), 1) << Error();
    EXPECT_EQ(r.Capabilities, 63);
  }
  {
    KRUPDATE_DETAILS u{};
    u.RecordSize = sizeof u;
    u.AccountID = "ACC1";
    u.ProductName = "Korvanta";
    u.ProductVersion = "2.0";
    u.ProductLanguage = "en";
    u.GuidBuffer = guid_;
    u.GuidBufferSize = sizeof guid_;
    ASSERT_EQ(KrUpdate(&u), 1) << Error();
    const std::string g = guid_;
    EXPECT_EQ(WaitFor(KrStatusUpdateInfoId), g);
    char t1[256] = {0}, t2[256] = {0}, t3[256] = {0}, el[64] = {0}, em[64] = {0}, gb[40];
    std::snprintf(gb, sizeof gb, "%s", g.c_str());
    KRUPDATE_RESULT r{};
    r.RecordSize = sizeof r;
    r.BufferLength = 64;
    r.UpdateText1 = t1;
    r.UpdateText2 = t2;
    r.UpdateText3 = t3;
    r.ErrorLabel = el;
    r.ErrorMessage = em;
    r.GuidBuffer = gb;
    r.GuidBufferSize = sizeof gb;
    const int result = KrUpdateStatus(&r);
    ASSERT_GE(result, 1) << Error();
    if (result >= 2) {
      r.BufferLength = result + 1;
      ASSERT_EQ(KrUpdateStatus(&r), 1) << Error();
    }
    EXPECT_EQ(r.IsError, 0) << el;
  }
}

TEST_F(CoreTest, BuffersTooSmallKeepTheReply) {
  Init();
  KRQUERY_ACCOUNT_STATUS q = Query();
  ASSERT_EQ(KrQueryAccountStatus(&q), 1);
  const std::string guid = WaitFor(KrStatusAccountInfoId);
  // Fetched with the wrong export: refused, and the reply is still there.
  SendInfo wrong = FetchSendInfo(guid);
  EXPECT_EQ(wrong.result, 0);
  int number = 0;
  LastError(&number);
  EXPECT_EQ(number, kErrGuidNotFound);

  caller::AccountStatusReply account(guid, 64, 0x7E);
  KRACCOUNT_STATUS_RESULT& a = account.record;
  a.BufferLength = 4;  // "ACC1" needs 5
  const int needed = KrGetAccountStatus(&a);
  EXPECT_GE(needed, 6);  // "Jo Doe"
  EXPECT_EQ(account.Text(0)[0], 0x7E) << "nothing is written when a text does not fit";
  a.BufferLength = needed + 1;
  EXPECT_EQ(KrGetAccountStatus(&a), 1) << Error();
  EXPECT_STREQ(a.UserName, "Jo Doe");
  EXPECT_EQ(KrGetAccountStatus(&a), 0);
  LastError(&number);
  EXPECT_EQ(number, kErrGuidNotFound);
}

TEST_F(CoreTest, ShutdownSendsEverythingQueuedThenPosts99) {
  Init();
  std::vector<std::string> guids;
  for (int i = 0; i < 5; ++i) guids.push_back(SendSms("+4790000001"));
  ASSERT_EQ(KrStartShutdown(), 1);
  int number = 0;
  EXPECT_EQ(KrSendMessage(nullptr), 0);
  LastError(&number);
  EXPECT_EQ(number, kErrNotRunning);
  for (size_t i = 0; i < guids.size(); ++i) {
    const std::string guid = WaitFor(KrStatusSendMessageInfoId);
    EXPECT_EQ(FetchSendInfo(guid).result, 1);
  }
  // The last reply taken: exactly one shutdown notice.
  WaitFor(KrShutdownId);
  EXPECT_EQ(KrShutdown(), 1);
}

// The previous run's error entries (with their thread's earlier lines) are uploaded at start, one
// request per log named in "LogNames"; a name that is not a bare file name is never read.
TEST_F(CoreTest, PreviousRunErrorsAreUploadedAtStart) {
  const std::string folder = platform::PrivateTempDir() + "/Korvanta";
  ASSERT_TRUE(platform::EnsurePrivateDir(folder));
  platform::testing::WriteFile(folder + "/KrClientCoreMain.log",
                               " 4 |12:00:00|7|KrA::B|before\n"
                               " 4 |12:00:00|8|KrA::B|other thread\n"
                               " 1 |12:00:01|7|KrA::B|it broke\n");
  platform::testing::WriteFile(folder + "/KrClientCoreStatus.log", " 4 |12:00:00|7|KrA::B|fine\n");
  platform::testing::WriteFile(sandbox_.Path("outside.log"), " 1 |12:00:00|7|X::Y|secret\n");
  SetString(std::string(kRoot) + "\\Debug", "LogNames",
            "KrClientCoreMain.log;KrClientCoreStatus.log;../../outside.log;" +
                sandbox_.Path("outside.log"));
  Init();
  ASSERT_EQ(KrStartShutdown(), 1);
  WaitFor(KrShutdownId);
  EXPECT_EQ(KrShutdown(), 1);

  std::vector<std::string> uploads;
  for (const auto& e : std::filesystem::directory_iterator(data_ + "/logs"))
    uploads.push_back(platform::testing::ReadFile(e.path().string()));
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0],
            "application: KrTest\nversion: 2.0\n\nKrClientCoreMain.log\n"
            " 4 |12:00:00|7|KrA::B|before\n 1 |12:00:01|7|KrA::B|it broke\n");
}

// A log named in "LogNames" that is missing is created empty and uploads nothing; one that cannot
// be read stops the collection, and the logs stay as the previous run left them.
TEST_F(CoreTest, PreviousLogsThatAreMissingOrUnreadable) {
  const std::string folder = platform::PrivateTempDir() + "/Korvanta";
  ASSERT_TRUE(platform::EnsurePrivateDir(folder));
  const std::string error_entry = " 1 |12:00:01|7|KrA::B|it broke\n";
  const struct {
    const char* names;
    bool make_unreadable;
    size_t uploads;
  } cases[] = {{"KrMissing.log;KrClientCoreMain.log", false, 1},
               {"KrBroken.log;KrClientCoreMain.log", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    g_posted.clear();
    const auto uploaded = [&] {
      size_t n = 0;
      if (std::filesystem::exists(data_ + "/logs")) {
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(data_ + "/logs"))
          ++n;
      }
      return n;
    };
    const size_t before = uploaded();
    std::filesystem::remove(folder + "/KrMissing.log");
    if (c.make_unreadable) std::filesystem::create_directories(folder + "/KrBroken.log");
    platform::testing::WriteFile(folder + "/KrClientCoreMain.log", error_entry);
    SetString(std::string(kRoot) + "\\Debug", "LogNames", c.names);
    Init();
    ASSERT_EQ(KrStartShutdown(), 1);
    WaitFor(KrShutdownId);
    ASSERT_EQ(KrShutdown(), 1);
    EXPECT_EQ(uploaded() - before, c.uploads);
    if (c.make_unreadable) {
      // No log was opened, so the previous run's entries are still there for the next start.
      EXPECT_EQ(platform::testing::ReadFile(folder + "/KrClientCoreMain.log"), error_entry);
    } else {
      ASSERT_TRUE(std::filesystem::exists(folder + "/KrMissing.log"));
      EXPECT_EQ(std::filesystem::file_size(folder + "/KrMissing.log"), 0u);
    }
  }
  std::filesystem::remove_all(folder + "/KrBroken.log");
}

// What the logs hold after a run at LogLevel 3: the life-cycle exports' own lines once each, the
// queues' traces, named pool threads, and an export's exception as its information chain.
TEST_F(CoreTest, LogsHoldTheCoreTraces) {
  SetDword(std::string(kRoot) + "\\Debug", "LogLevel", 3);
  const std::string folder = platform::PrivateTempDir() + "/Korvanta";
  Init();
  // The pool threads carry their names for the system's tools.
  std::string names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    names += platform::testing::ReadFile(task.path().string() + "/comm");
  for (const char* name : {"KrDispatch 0\n", "KrDispatch 1\n", "KrStatus 0\n", "KrStatus 1\n"})
    EXPECT_NE(names.find(name), std::string::npos) << name << names;

  const std::string guid = SendSms("+4790000001");
  EXPECT_EQ(WaitFor(KrStatusSendMessageInfoId), guid);
  EXPECT_EQ(FetchSendInfo(guid).result, 1);
  KRSEND_MMS_MESSAGE mms{};
  mms.RecordSize = sizeof mms;
  mms.AccountID = "ACC1";
  mms.MMSDocument = "<MM7><Number>+4790000001</Number></MM7>";
  mms.GuidBuffer = guid_;
  mms.GuidBufferSize = sizeof guid_;
  ASSERT_EQ(KrSendMMSMessage(&mms), 1) << Error();
  const std::string mms_guid = guid_;
  EXPECT_EQ(WaitFor(KrStatusSendMessageInfoId), mms_guid);
  EXPECT_EQ(FetchSendInfo(mms_guid).result, 1);
  // A request that cannot be built: the settings lack "SPID".
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(kRoot) + "\\Accounts").c_str(), 0,
                          KEY_ALL_ACCESS, &k),
            ERROR_SUCCESS);
  RegDeleteValueA(k, "SPID");
  RegCloseKey(k);
  KRSEND_MESSAGE m{};
  m.RecordSize = sizeof m;
  m.AccountID = "ACC1";
  m.GuidBuffer = guid_;
  m.GuidBufferSize = sizeof guid_;
  EXPECT_EQ(KrSendMessage(&m), 0);
  ASSERT_EQ(KrStartShutdown(), 1);
  WaitFor(KrShutdownId);
  ASSERT_EQ(KrShutdown(), 1);

  const std::string thread = platform::testing::ReadFile(folder + "/Kr thread.log");
  const auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = thread.find(text); at != std::string::npos; at = thread.find(text, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("KrStartShutdown | Enter\n"), 1u) << thread;
  EXPECT_EQ(count("KrStartShutdown | Leave\n"), 1u);
  EXPECT_EQ(count("KrShutdown | Enter\n"), 1u);
  EXPECT_EQ(count("KrShutdown | Leave\n"), 1u);
  EXPECT_EQ(count("KrInitialize | Enter"), 0u);
  EXPECT_EQ(count("Initialize finished. Leaving."), 1u);
  for (const char* line :
       {"KrDispatcher::Start | CreateThread called", "KrClientRequestQueue | Enter Read\n",
        "KrClientRequestQueue | Pop req obj address: 0x", "KrStatusCallbackQueue | Enter Write\n",
        "KrStatusCallbackQueue | Data arrived reading. Size: 1",
        "KrStatusCallbackQueue | Leaving Read.", "KrDispatchThread::Run | Thread Read message.",
        "KrDispatcher::Shutdown | Shutdown compleate", "KrSendMessage | Exception Leave"})
    EXPECT_EQ(count(line) > 0, true) << line;

  // The MMS exchange is dumped whole into the data log, its credentials masked.
  const std::string data = platform::testing::ReadFile(folder + "/KrClientCoreData.log");
  const size_t dump = data.find("KrHttpSender::SendMMS | Start Dumping Data\n");
  ASSERT_NE(dump, std::string::npos) << data;
  EXPECT_NE(data.find("<MM7><Number>+4790000001</Number></MM7>", dump), std::string::npos);
  EXPECT_NE(data.find("KrHttpSender::SendMMS | End Dumping Data\n", dump), std::string::npos);
  EXPECT_EQ(data.find("key-1"), std::string::npos) << data;

  const std::string main = platform::testing::ReadFile(folder + "/KrClientCoreMain.log");
  EXPECT_EQ(main.find("Machine id"), std::string::npos) << main;
  EXPECT_EQ(main.find("Application"), std::string::npos) << main;
  EXPECT_EQ(main.find("STL Exception"), std::string::npos) << main;
  // The chain: the throw site's entry on the entry's own line, then every catch site's entry.
  const std::regex chain(
      R"(-1 \| [^\n]*\| \w*Exception \| \d+ \| \d+ \| [^\n]* \| [^\n]* \| [^\n]* \| \d+\r\n)");
  EXPECT_TRUE(std::regex_search(main, chain)) << main;
}

// An exception logged in one run is uploaded by the next: the error entry with its thread's earlier
// lines, among them the chain's first line (it carries the entry header); the chain's further
// lines have no header and stay behind.
TEST_F(CoreTest, LoggedExceptionIsUploadedAtTheNextStart) {
  SetDword(std::string(kRoot) + "\\Debug", "LogLevel", 3);
  Init();
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(kRoot) + "\\Accounts\\ACC1").c_str(), 0,
                          KEY_ALL_ACCESS, &k),
            ERROR_SUCCESS);
  RegDeleteValueA(k, "AuthId");
  RegCloseKey(k);
  const std::string guid = SendSms("+4790000001");
  EXPECT_EQ(WaitFor(KrStatusErrorId), guid);
  FetchError(guid);
  ASSERT_EQ(KrStartShutdown(), 1);
  WaitFor(KrShutdownId);
  ASSERT_EQ(KrShutdown(), 1);

  SetString(std::string(kRoot) + "\\Debug", "LogNames", "KrClientCoreDispatch.log");
  Init();
  ASSERT_EQ(KrStartShutdown(), 1);
  WaitFor(KrShutdownId);
  ASSERT_EQ(KrShutdown(), 1);
  std::vector<std::string> uploads;
  for (const auto& e : std::filesystem::directory_iterator(data_ + "/logs"))
    uploads.push_back(platform::testing::ReadFile(e.path().string()));
  ASSERT_EQ(uploads.size(), 1u);
  const std::string& upload = uploads[0];
  EXPECT_NE(upload.find("LogNr: 9 | Unknown error while trying to connect to the server, shutting "
                        "down thread2."),
            std::string::npos)
      << upload;
  EXPECT_TRUE(std::regex_search(upload, std::regex(R"((^|\n)-1 \| [^\n]*Exception \| )")))
      << upload;
  // Every uploaded line is an entry of the log: it starts with its level column.
  EXPECT_FALSE(std::regex_search(upload, std::regex(R"(\n\w*Exception \| )"))) << upload;
}

// A 407 asks for proxy credentials: the prompt is shown again only while the user chooses to
// retry; after any other answer one last attempt is made without asking.
TEST_F(CoreTest, ProxyPasswordPromptStopsAfterCancel) {
  const struct {
    int refusals;       // 407 answers before the server accepts
    int retries;        // prompts the user answers with "retry" before cancelling
    int prompts;        // prompts expected
    int attempts;       // requests the server sees
    const char* label;  // error label of the reply, "" when the send went through
  } cases[] = {{1, 0, 1, 2, ""}, {3, 2, 3, 4, ""}, {5, 0, 1, 2, "Server not avail"}};
  Init();
  for (const auto& c : cases) {
    Control("clear\nforget-requests\nnext " + std::to_string(c.refusals) + " send http 407\n");
    int prompts = 0;
    platform::SetInternetErrorDlgHandler([&](const platform::InternetErrorPrompt& p) {
      ++prompts;
      EXPECT_EQ(p.error, static_cast<DWORD>(ERROR_INTERNET_INCORRECT_PASSWORD));
      platform::InternetErrorAnswer a;
      a.result = prompts <= c.retries ? ERROR_INTERNET_FORCE_RETRY : ERROR_CANCELLED;
      return a;
    });
    const std::string guid = SendSms("+4790000001");
    if (*c.label == '\0') {
      EXPECT_EQ(WaitFor(KrStatusSendMessageInfoId), guid);
      EXPECT_EQ(FetchSendInfo(guid).r.IsError, 0);
    } else {
      EXPECT_EQ(WaitFor(KrStatusErrorId), guid);
      EXPECT_EQ(FetchError(guid).first, c.label);
    }
    platform::SetInternetErrorDlgHandler(nullptr);
    EXPECT_EQ(prompts, c.prompts) << c.refusals << " " << c.retries;
    auto r = msgserver::testing::Get(server_.url() + "/__requests", ca_file_);
    int seen = 0;
    for (size_t at = r.body.find("request "); at != std::string::npos;
         at = r.body.find("\nrequest ", at + 1))
      ++seen;
    EXPECT_EQ(seen, c.attempts) << r.body.substr(0, 400);
  }
}

TEST_F(CoreTest, ErrorRepliesCarryTheirLabels) {
  const struct {
    const char* control;
    const char* label;
  } cases[] = {{"next send error NOFUNDS Not enough money\n", "NOFUNDS"},
               {"next send http 500\n", "Server Error"},
               {"next send http 503\n", "Server not avail"},
               {"next send noop\n", "Unsupported operation"},
               {"next send badstatus\n", "Bad server response"}};
  Init();
  for (const auto& c : cases) {
    Control(c.control);
    const std::string guid = SendSms("+4790000001");
    // Server errors come in the send result; transport errors as error replies.
    const DWORD start = GetTickCount();
    std::string label;
    while (label.empty() && GetTickCount() - start < kGiveUpMs) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      for (size_t i = 0; i < g_posted.size(); ++i) {
        if (g_posted[i].guid != guid) continue;
        if (g_posted[i].type == KrStatusErrorId) {
          label = FetchError(guid).first;
        } else if (g_posted[i].type == KrStatusSendMessageInfoId) {
          SendInfo info = FetchSendInfo(guid);
          EXPECT_EQ(info.r.IsError, 1) << c.control;
          label = info.label;
        }
        g_posted.erase(g_posted.begin() + static_cast<long>(i));
        break;
      }
      if (label.empty()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
    }
    EXPECT_EQ(label, c.label) << c.control;
  }
}

// With one dispatch thread, the reply to the first request is announced while the second request
// waits for an answer the server holds back, not only once that exchange has ended.
TEST_F(CoreTest, ReplyIsAnnouncedWhileTheNextRequestWaitsForItsAnswer) {
  SetDword(std::string(kRoot) + "\\Core", "DPSize", 1);
  Init();
  Control("next send error FIRST First reply\nnext send delay 600000\n");
  const std::string first = SendSms("+4790000001");
  const std::string second = SendSms("+4790000001");
  EXPECT_EQ(WaitFor(KrStatusSendMessageInfoId), first);
  EXPECT_EQ(FetchSendInfo(first).label, "FIRST");
  // The held-back request ends with the server.
  server_.Stop();
  EXPECT_EQ(WaitFor(KrStatusErrorId), second);
}

// The window given at initialisation has gone, so no window takes the announcement: the failure
// is logged and the reply stays stored, where the caller that knows its identifier fetches it.
TEST_F(CoreTest, ReplyWhoseAnnouncementFailsStaysForTheFetch) {
  SetDword(std::string(kRoot) + "\\Debug", "LogLevel", 1);
  Init();
  DestroyWindow(window_);
  window_ = nullptr;
  const std::string guid = SendSms("+4790000001");
  const DWORD start = GetTickCount();
  int result = 0;
  while ((result = FetchSendInfo(guid).result) != 1 && GetTickCount() - start < kGiveUpMs)
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  EXPECT_EQ(result, 1) << Error();
  ASSERT_EQ(KrStartShutdown(), 1);
  ASSERT_EQ(KrShutdown(), 1);
  const std::string status =
      platform::testing::ReadFile(platform::PrivateTempDir() + "/Korvanta/KrClientCoreStatus.log");
  EXPECT_NE(status.find("LogNr: 26 | Message 1547 could not be posted"), std::string::npos)
      << status;
  EXPECT_NE(status.find(guid), std::string::npos) << status;
}

TEST_F(CoreTest, RefusedTlsIsServerNotFound) {
  Init();
  // Every attempt of the exchange is refused.
  Control("next 5 any tlsrefused\n");
  const std::string guid = SendSms("+4790000001");
  EXPECT_EQ(WaitFor(KrStatusErrorId), guid);
  auto [label, message] = FetchError(guid);
  EXPECT_EQ(label, "Server not found");
  EXPECT_EQ(message, "Could not connect to server");
  // The dispatch thread goes on.
  const std::string next = SendSms("+4790000001");
  EXPECT_EQ(WaitFor(KrStatusSendMessageInfoId), next);
}

// "UrlSecurity" 2 talks plain HTTP; 0 talks HTTPS and, when the TLS connection is refused, never
// falls back to plain HTTP, then or for the sender's later requests.
TEST_F(CoreTest, UrlSecurityChoosesTheProtocol) {
  const std::string plain_data = sandbox_.Path("plain");
  std::filesystem::create_directories(plain_data);
  std::filesystem::copy_file(data_ + "/accounts.txt", plain_data + "/accounts.txt");
  msgserver::testing::ServerProcess plain;
  ASSERT_TRUE(plain.Start({"--port", "0", "--data", plain_data}));
  ASSERT_EQ(plain.url().rfind("http://", 0), 0u) << plain.url();
  const struct {
    DWORD security;
    bool to_plain;  // the plain server, else the TLS one
    bool refuse_tls;
    bool answered;
  } cases[] = {{2, true, false, true}, {0, false, false, true}, {0, false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("UrlSecurity " + std::to_string(c.security) +
                 (c.to_plain ? " to the plain server" : " to the TLS server") +
                 (c.refuse_tls ? ", TLS refused" : ""));
    g_posted.clear();
    const int port = c.to_plain ? plain.port() : server_.port();
    SetString(std::string(kRoot) + "\\Core", "RemoteHost", "127.0.0.1:" + std::to_string(port));
    SetDword(std::string(kRoot) + "\\Core", "UrlSecurity", c.security);
    SetDword(std::string(kRoot) + "\\Core", "DPSize", 1);  // one sender for every request
    Control("clear\nforget-requests\n");
    ASSERT_EQ(msgserver::testing::Post(plain.url() + "/__control", "forget-requests\n").status,
              200);
    if (c.refuse_tls) Control("next 5 any tlsrefused\n");
    Init();
    const std::string guid = SendSms("+4790000001");
    if (c.answered) {
      EXPECT_EQ(WaitFor(KrStatusSendMessageInfoId), guid);
      EXPECT_EQ(FetchSendInfo(guid).r.IsError, 0);
    } else {
      EXPECT_EQ(WaitFor(KrStatusErrorId), guid);
      EXPECT_EQ(FetchError(guid).first, "Server not found");
      // Nothing reached either server as a service request.
      EXPECT_EQ(msgserver::testing::Get(plain.url() + "/__requests").body, "");
      EXPECT_EQ(msgserver::testing::Get(server_.url() + "/__requests", ca_file_).body, "");
      // The same sender still talks HTTPS: a switch to plain HTTP would fail here.
      const std::string next = SendSms("+4790000001");
      EXPECT_EQ(WaitFor(KrStatusSendMessageInfoId), next);
      EXPECT_EQ(FetchSendInfo(next).r.IsError, 0);
    }
    ASSERT_EQ(KrStartShutdown(), 1);
    WaitFor(KrShutdownId);
    ASSERT_EQ(KrShutdown(), 1);
  }
  plain.Stop();
}

TEST_F(CoreTest, UntrustedCertificateIsAFailure) {
  setenv("KR_CA_FILE", (sandbox_.Path("missing-ca.pem")).c_str(), 1);
  Init();
  const std::string guid = SendSms("+4790000001");
  EXPECT_EQ(WaitFor(KrStatusErrorId), guid);
  EXPECT_EQ(FetchError(guid).first, "Server not found");
}

TEST_F(CoreTest, LifeCycleRefusals) {
  int number = 0;
  KRQUERY_ACCOUNT_STATUS q = Query();
  EXPECT_EQ(KrQueryAccountStatus(&q), 0);
  EXPECT_EQ(LastError(&number), "Dll is not running");
  EXPECT_EQ(number, kErrNotRunning);
  Init();
  q.GuidBufferSize = 36;
  EXPECT_EQ(KrQueryAccountStatus(&q), 0);
  EXPECT_EQ(q.GuidBufferSize, 37);
  LastError(&number);
  EXPECT_EQ(number, kErrGuidSize);
  q.RecordSize = sizeof q - 1;
  EXPECT_EQ(KrQueryAccountStatus(&q), 0);
  LastError(&number);
  EXPECT_EQ(number, kErrRecordSize);
  EXPECT_EQ(KrInitialize(kKey, window_, nullptr), 0);
  LastError(&number);
  EXPECT_EQ(number, kErrAlreadyRunning);
  EXPECT_EQ(KrShutdown(), 0);
  EXPECT_EQ(KrStartShutdown(), 1);
  // Nothing stored: the notice comes at once, and again on a repeated call (which reports that
  // the core is no longer running).
  WaitFor(KrShutdownId);
  EXPECT_EQ(KrStartShutdown(), 0);
  LastError(&number);
  EXPECT_EQ(number, kErrNotRunning);
  WaitFor(KrShutdownId);
  // Not again before KrShutdown.
  EXPECT_EQ(KrInitialize(kKey, window_, nullptr), 0);
  LastError(&number);
  EXPECT_EQ(number, kErrAlreadyRunning);
  EXPECT_EQ(KrShutdown(), 1);
  // And a new start works.
  Init();
}

TEST_F(CoreTest, MissingInstallRootRefusesTheStart) {
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRoot, 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  RegDeleteValueA(k, "InstallRoot");
  RegCloseKey(k);
  // The previous run's log is left as it is for the next start to upload.
  const std::string folder = platform::PrivateTempDir() + "/Korvanta";
  ASSERT_TRUE(platform::EnsurePrivateDir(folder));
  const std::string previous = " 1 |12:00:01|7|KrA::B|it broke\n";
  platform::testing::WriteFile(folder + "/KrClientCoreMain.log", previous);
  SetString(std::string(kRoot) + "\\Debug", "LogNames", "KrClientCoreMain.log");

  EXPECT_EQ(KrInitialize(kKey, window_, nullptr), 0);
  int number = 0;
  LastError(&number);
  EXPECT_EQ(number, kErrInstallRoot);
  KRQUERY_ACCOUNT_STATUS q = Query();
  EXPECT_EQ(KrQueryAccountStatus(&q), 0);
  EXPECT_EQ(platform::testing::ReadFile(folder + "/KrClientCoreMain.log"), previous);
}

TEST_F(CoreTest, AccountChangeIsSynchronous) {
  Init();
  KRCHANGE_ACCOUNT_DETAILS d{};
  d.RecordSize = sizeof d;
  d.AccountID = "ACC1";
  d.UserEmail = "new@example.org";
  std::vector<char> change(1000), label(1000), message(1000);
  KRCHANGE_ACCOUNT_DETAILS_RESULT r{};
  r.RecordSize = sizeof r;
  r.ChangeResult = change.data();
  r.ErrorLabel = label.data();
  r.ErrorMessage = message.data();
  ASSERT_EQ(KrChangeAccountDetails(&d, &r), 1) << Error();
  EXPECT_EQ(r.IsError, 0) << label.data();
  EXPECT_STREQ(change.data(), "OK");
}

// A caller that already knows the request identifier fetches the reply the moment it is stored,
// before its message 1547 has been posted. The status thread must not touch the stored reply
// after handing it over (the sanitizers see the freed reply otherwise).
TEST_F(CoreTest, ReplyFetchedBeforeItsMessageIsPosted) {
  Init();
  for (int i = 0; i < 60; ++i) {
    KRCAPABILITY_DETAILS c{};
    c.RecordSize = sizeof c;
    c.AccountID = "ACC1";
    c.GuidBuffer = guid_;
    c.GuidBufferSize = sizeof guid_;
    ASSERT_EQ(KrCapability(&c), 1) << Error();
    char el[64], em[64], gb[40];
    std::snprintf(gb, sizeof gb, "%s", guid_);
    KRCAPABILITY_RESULT r{};
    r.RecordSize = sizeof r;
    r.BufferLength = sizeof el;
    r.ErrorLabel = el;
    r.ErrorMessage = em;
    r.GuidBuffer = gb;
    r.GuidBufferSize = sizeof gb;
    const DWORD start = GetTickCount();
    int result = 0;
    // Fetch at once and again until the reply is there; the messages are not looked at.
    while ((result = KrCapabilityStatus(&r)) == 0) {
      int number = 0;
      LastError(&number);
      ASSERT_EQ(number, kErrGuidNotFound) << Error();
      ASSERT_LT(GetTickCount() - start, kGiveUpMs) << "no reply for request " << i;
    }
    ASSERT_EQ(result, 1) << Error();
    EXPECT_EQ(r.Capabilities, 63);
  }
  // The messages name replies that are gone: they are taken off the queue unread.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// A scheduled-list reply whose error text is longer than the record's buffer length is still
// handed out (the core sizes those buffers itself), so the storage empties and shutdown is heard.
TEST_F(CoreTest, LongScheduledListErrorIsFetched) {
  Init();
  const std::string text(1500, 'e');
  Control("next getscheduled error LONG_ERROR " + text + "\n");
  KRGET_SCHEDULED_DETAILS d{};
  d.RecordSize = sizeof d;
  d.AccountID = "ACC1";
  d.GuidBuffer = guid_;
  d.GuidBufferSize = sizeof guid_;
  ASSERT_EQ(KrGetScheduled(&d), 1) << Error();
  const std::string g = guid_;
  ASSERT_EQ(WaitFor(KrStatusGetScheduledInfoId), g);
  KRSCHEDULED_LIST_RESULT list{};
  list.RecordSize = sizeof list;
  list.GuidBuffer = g.c_str();
  ASSERT_EQ(KrGetScheduledStatus(&list), 1) << Error();
  EXPECT_EQ(list.IsError, 1);
  EXPECT_STREQ(list.ErrorLabel, "LONG_ERROR");
  EXPECT_EQ(std::string(list.ErrorMessage), text);
  EXPECT_EQ(list.EntryCount, 0);
  EXPECT_EQ(KrGetScheduledStatusFreeMem(&list), 1);
  ASSERT_EQ(KrStartShutdown(), 1);
  WaitFor(KrShutdownId);
  EXPECT_EQ(KrShutdown(), 1);
}

class RegisterTest : public CoreTest {
 protected:
  void Script(const std::string& lines) {
    platform::testing::WriteFile(sandbox_.Path("script.txt"), lines);
    setenv("KR_REGISTER_SCRIPT", sandbox_.Path("script.txt").c_str(), 1);
    setenv("KR_REGISTER_LOG", sandbox_.Path("register.log").c_str(), 1);
  }
  int Run(std::string* account = nullptr, std::string* message = nullptr) {
    char acc[32], msg[40];
    std::memset(acc, 0, sizeof acc);
    std::memset(msg, 0, sizeof msg);
    KRREGISTER_EX r{};
    r.RecordSize = sizeof r;
    r.ApplicationID = "test";
    r.Language = "en";
    r.IPAddress = "127.0.0.1";
    r.AccountID = acc;
    r.RegisterMessage = msg;
    const int result = KrRegisterEx(&r);
    if (account) *account = acc;
    if (message) *message = msg;
    return result;
  }
};

TEST_F(RegisterTest, RegistrationLoopTable) {
  Init();
  const struct {
    const char* script;
    int result;
  } cases[] = {{"", 1}, {"3 0\n", 2}, {"4 0\n", 0}};
  for (const auto& c : cases) {
    Script(c.script);
    EXPECT_EQ(Run(), c.result) << c.script;
  }
}

TEST_F(RegisterTest, ServerRefusalIsReportedToTheLibrary) {
  Init();
  // No number: sent unchanged, refused by the server; the library hears status 4 with the
  // server's label, and the loop goes on to the end of the script.
  Script("1 0 |||||||\n");
  std::string account;
  EXPECT_EQ(Run(&account), 1) << Error();
  EXPECT_EQ(account, "");
  const std::string log = platform::testing::ReadFile(sandbox_.Path("register.log"));
  EXPECT_NE(log.find("status 4 0 |||INVALID_MSISDN|"), std::string::npos) << log;
}

TEST_F(RegisterTest, FatalErrorCarriesTheLibraryText) {
  Init();
  Script("5 0 |||||||||Library broke\n");
  EXPECT_EQ(Run(), 0);
  int number = 0;
  EXPECT_EQ(LastError(&number), "Library broke");
  EXPECT_EQ(number, kErrRequestFailed);
}

TEST_F(RegisterTest, UnconvertibleNumberIsReportedToTheLibrary) {
  Init();
  Script("6 0 12345||||||\n");
  EXPECT_EQ(Run(), 1);
  const std::string log = platform::testing::ReadFile(sandbox_.Path("register.log"));
  EXPECT_NE(log.find("status 4 0 |||MSISDN ERROR|Msisdn Error"), std::string::npos) << log;
}

// A new account end to end: the library asks to register a national number, the core converts it
// through the country library (home country NO), the server creates the account, and the core
// keeps its AuthId and hands the account id back.
TEST_F(RegisterTest, RegistrationCreatesTheAccount) {
  SetString(kRoot, "Country", "NO");
  Init();
  Script("1 0 22334455||||||\n");
  std::string account, message;
  EXPECT_EQ(Run(&account, &message), 1) << Error();
  EXPECT_FALSE(account.empty());
  EXPECT_EQ(message, "Registered");
  const std::string log = platform::testing::ReadFile(sandbox_.Path("register.log"));
  EXPECT_NE(log.find("status 1 "), std::string::npos) << log;

  // The AuthId the server gave is now the account's: an account status for it is answered.
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER,
                          (std::string(kRoot) + "\\Accounts\\" + account).c_str(), 0, KEY_READ, &k),
            ERROR_SUCCESS);
  char auth[64] = {};
  DWORD size = sizeof auth;
  EXPECT_EQ(RegQueryValueExA(k, "AuthId", nullptr, nullptr, reinterpret_cast<BYTE*>(auth), &size),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_NE(std::string(auth), "");
}

// A pending answer: registering reports it with the server's text, validating leaves the
// caller's message alone.
TEST_F(RegisterTest, PendingAnswerByAction) {
  SetString(kRoot, "Country", "NO");
  SetDword(std::string(kRoot) + "\\Debug", "LogLevel", 3);
  Init();
  const std::string thread_log = platform::PrivateTempDir() + "/Korvanta/Kr thread.log";
  const struct {
    const char* script;
    const char* status;
    const char* message;
    const char* trace;  // validating has no answer for a pending registration
  } cases[] = {{"1 0 22334455||||||\n", "status 3 ", "Awaiting confirmation", "iRetType = 1\n"},
               {"2 0 22334455||||||\n", "status 0 ", "", "iRetType = default\n"}};
  for (const auto& c : cases) {
    Control("next register pending\n");
    Script(c.script);
    std::remove(sandbox_.Path("register.log").c_str());
    std::string message;
    EXPECT_EQ(Run(nullptr, &message), 1) << Error();
    EXPECT_EQ(message, c.message) << c.script;
    const std::string log = platform::testing::ReadFile(sandbox_.Path("register.log"));
    EXPECT_NE(log.find("\n" + std::string(c.status)), std::string::npos) << log;
    const std::string trace = platform::testing::ReadFile(thread_log);
    EXPECT_NE(trace.find(std::string("KrRegisterEx | ") + c.trace), std::string::npos) << c.script;
  }
}

TEST_F(RegisterTest, EndlessDialogueIsCut) {
  Init();
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "6 0 ||||||\n";
  Script(lines);
  EXPECT_EQ(Run(), 0);
  int number = 0;
  LastError(&number);
  EXPECT_EQ(number, kErrRegistrationLoop);
}

// The synchronous requests find their answer line whether the server sends its head line first
// or opens the body with the answer itself.
TEST_F(RegisterTest, SynchronousAnswersWithAndWithoutHeadLine) {
  SetString(kRoot, "Country", "NO");
  Init();
  for (const bool head : {true, false}) {
    SCOPED_TRACE(head ? "with the head line" : "without the head line");
    const auto fault = [&](const char* kind) {
      Control(head ? std::string("clear\n") : "next " + std::string(kind) + " nohead\n");
    };
    {
      fault("accountchange");
      KRCHANGE_ACCOUNT_DETAILS d{};
      d.RecordSize = sizeof d;
      d.AccountID = "ACC1";
      d.UserEmail = "new@example.org";
      std::vector<char> change(1000), label(1000), message(1000);
      KRCHANGE_ACCOUNT_DETAILS_RESULT r{};
      r.RecordSize = sizeof r;
      r.ChangeResult = change.data();
      r.ErrorLabel = label.data();
      r.ErrorMessage = message.data();
      EXPECT_EQ(KrChangeAccountDetails(&d, &r), 1) << Error();
      EXPECT_EQ(r.IsError, 0) << label.data() << " " << message.data();
      EXPECT_STREQ(change.data(), "OK");
    }
    {
      fault("register");
      KRSEND_REGISTRATION reg{};
      reg.RecordSize = sizeof reg;
      reg.ApplicationID = "test";
      reg.Language = "en";
      reg.IPAddress = "127.0.0.1";
      reg.RegisterValue1 = 1;
      reg.RegisterText1 = "22334455";
      std::vector<char> t1(1000), t2(1000), auth(1000), account(1000), t3(1000);
      KRREGISTRATION_RESULT r{};
      r.RecordSize = sizeof r;
      r.RegisterResultText1 = t1.data();
      r.RegisterResultText2 = t2.data();
      r.AuthId = auth.data();
      r.AccountID = account.data();
      r.RegisterResultText3 = t3.data();
      EXPECT_EQ(KrRegister(&reg, &r), 1) << Error();
      EXPECT_STREQ(t1.data(), "Registered");
      EXPECT_STRNE(account.data(), "");
      EXPECT_STRNE(auth.data(), "");
    }
    const struct {
      const char* kind;
      const char* script;
      const char* status;
    } loops[] = {{"queryregister", "6 0 22334455||||||\n", "status 6 "},
                 {"register", "1 0 22334455||||||\n", "status 1 "}};
    for (const auto& c : loops) {
      fault(c.kind);
      Script(c.script);
      std::remove(sandbox_.Path("register.log").c_str());
      EXPECT_EQ(Run(), 1) << Error();
      const std::string log = platform::testing::ReadFile(sandbox_.Path("register.log"));
      EXPECT_NE(log.find("\n" + std::string(c.status)), std::string::npos) << c.kind << "\n" << log;
    }
  }
}

}  // namespace
}  // namespace clientcore
