// The core window against the real client core and the msgserver process over HTTPS: a sandbox
// root seeded with the product's settings, the message cache, the add-in's window stand-in (every
// cache commit reaches it, which is what the tests wait on), the GUI thread that shows boxes, and
// the trace caught line by line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/krserver/cache/CAddinUtilityWindow.h"
#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/core/CUpdateInfo.h"
#include "common/krserver/ui/CGuiManagement.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/debug_output.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/net/net_settings.h"
#include "platform/registry/registry.h"
#include "platform/sync/manual_clock.h"
#include "platform/sync/thread_ids.h"
#include "platform/testing/registry_values.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "tools/msgserver/tests/wire_client.h"

namespace coretest {

// A safety net against a hang, not a measure of speed.
constexpr auto kGiveUp = std::chrono::seconds(60);

// Answers every box and says on which thread it was shown.
class BoxWatcher : public platform::InteractionProvider {
 public:
  // The text and thread are copied when the box is answered, so a test can check both long after
  // the box is gone.
  struct Shown {
    std::string text;
    DWORD thread;
  };
  // The watcher registers itself for the whole process and its destructor clears the slot, so two
  // must not live at once.
  BoxWatcher() { platform::SetInteractionProvider(this); }
  ~BoxWatcher() override { platform::SetInteractionProvider(nullptr); }
  int AnswerMessageBox(const platform::MessageBoxRequest& box) override {
    // Runs on whichever thread shows the box, while the test thread may be waiting on the same
    // list. IDOK goes back at once, so no box holds its caller up.
    std::lock_guard<std::mutex> guard(lock_);
    shown_.push_back({box.text, GetCurrentThreadId()});
    cv_.notify_all();
    return IDOK;
  }
  std::vector<Shown> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    // A time-out is not reported: the list is returned as it stands, so the caller has to check
    // its size.
    cv_.wait_for(guard, kGiveUp, [&] { return shown_.size() >= count; });
    return shown_;
  }
  std::vector<Shown> WaitForText(const std::string& text) {
    std::unique_lock<std::mutex> guard(lock_);
    cv_.wait_for(guard, kGiveUp, [&] {
      // The text must match exactly. The whole list is returned, not just the match, so a test can
      // also see that no other box came.
      return std::any_of(shown_.begin(), shown_.end(),
                         [&](const Shown& box) { return box.text == text; });
    });
    return shown_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Shown> shown_;
};

// What a test reads of a cached message.
struct Snapshot {
  // These defaults are what Read returns for an absent message. The -1 keeps a missing message
  // apart from one whose status is 0.
  bool found = false;
  int status = -1;
  int code = 0;
  std::string resultText;
  std::string guid;
  int high = 0;
  int low = 0;
  std::string labels;
  bool queued = false;
  bool pending = false;
  int fileNumber = -1;
};

inline void SetString(const std::string& key, const char* name, const std::string& value) {
  platform::testing::SetUserString(key, name, value);
}

inline void SetDword(const std::string& key, const char* name, DWORD value) {
  platform::testing::SetUserDword(key, name, value);
}

class CoreTest : public platform::testing::SandboxTest {
 protected:
  static constexpr const char* kRoot = "Software\\Korvanta\\OutlookAddin\\2.0";

  void SetUp() override {
    // Installed before anything starts, so the trace holds the start-up lines too. The sink is
    // called on the tracing thread, hence the lock. A test that sets its own sink replaces this
    // one, and trace_ stops growing from then on.
    platform::SetDebugOutputSink([this](const std::string& text) {
      std::lock_guard<std::mutex> guard(traceLock_);
      trace_.push_back(text);
      traceCv_.notify_all();
    });
    // The probe reads online_ at each call, so flipping the flag in a test takes effect at the
    // next measurement, not at once.
    platform::SetNetworkStateProbe([this] {
      platform::NetworkState state;
      state.lan = online_.load();
      return state;
    });
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0");
    data_ = sandbox_.Path("server");
    install_ = sandbox_.Path("install");
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(install_);
    std::filesystem::copy_file(KR_REGISTER_STANDIN, install_ + "/KrRegister.so");
    std::filesystem::copy_file(KR_COUNTRYCODES_LIBRARY, install_ + "/KrCountryCodes.so");
    for (const char* file : {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang"})
      std::filesystem::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + file,
                                 install_ + "/" + file);
    // The data files have to be in place before the server process is started on this folder.
    platform::testing::WriteFile(data_ + "/accounts.txt", Accounts());
    if (const std::string settings = ServerSettings(); !settings.empty())
      platform::testing::WriteFile(data_ + "/server.txt", settings);
    // Port 0 lets the system pick a free port, so the address and the certificate file can be used
    // only after this call. If the assertion fails, SetUp returns here and gtest still runs
    // TearDown, with addin_, cache_ and core_ empty.
    ASSERT_TRUE(
        server_.Start({"--port", "0", "--data", data_, "--tls-selfsign", sandbox_.Path("tls")}));
    setenv("KR_CA_FILE", server_.ca_file().c_str(), 1);
    const std::string root = kRoot;
    SetString(root, "InstallRoot", install_);
    SetString(root + "\\Core", "RemoteHost", "127.0.0.1:" + std::to_string(server_.port()));
    SetString(root + "\\Core", "DocRoot", "/");
    SetString(root + "\\Core", "DocName", "kr");
    SetDword(root + "\\Core", "UrlSecurity", 1);
    SetDword(root + "\\Core", "DPSize", 2);
    SetDword(root + "\\Core", "SPSize", 2);
    SetString(root + "\\Accounts", "SPID", "SP1");
    SetString(root, "DefaultAccount", "ACC1");
    SetString(root + "\\Accounts\\ACC1", "AuthId", "key-1");
    SetDword(root, "TruncationMode", 1);

    // The window and the GUI thread stand before the cache is made. The core is left to StartCore,
    // so that a test can still change settings, as the time-out test does with TransferTimeout.
    addin_ = std::make_unique<CAddinUtilityWindow>();
    ASSERT_EQ(addin_->Start(), S_OK);
    ASSERT_EQ(gui_.Create(), S_OK);
    cache_ = std::make_unique<CMsgCache>();
  }

  void TearDown() override {
    // The core goes first because it works on a reference to the cache. The sink is cleared near
    // the end so that lines traced during the shut-down are still caught, and before the fixture
    // it points to is gone.
    core_.reset();
    cache_.reset();
    gui_.Stop();
    if (addin_) addin_->Stop();
    server_.Stop();
    platform::SetNetworkStateProbe(nullptr);
    platform::SetDebugOutputSink(nullptr);
    // With the variable set to "1" the trace is printed for failed tests only; with "all" it is
    // printed for passed ones too.
    const char* dump = getenv("KR_CORE_TEST_TRACE");
    if (dump != nullptr && (HasFailure() || std::string(dump) == "all")) {
      std::lock_guard<std::mutex> guard(traceLock_);
      for (const std::string& line : trace_) std::printf("%s", line.c_str());
    }
  }

  // The server's "server.txt" (the offered client update among others); empty: its defaults.
  virtual std::string ServerSettings() { return {}; }

  virtual std::string Accounts() {
    // The account name and authid repeat what SetUp writes to the registry, and the number is the
    // sender that Envelope sets. Change them together.
    return "[account ACC1]\n"
           "authid = key-1\n"
           "msisdn = +4790000000\n"
           "originators = +4790000000\n"
           "username = Jo Doe\n"
           "email = jo@example.org\n"
           "balance = 50\n"
           "group = g1\n"
           "reply_type = sms\n"
           "capabilities = sms, mms, schedule, capability, update\n";
  }

  void StartCore(const std::string& appName = "OutlookAddin") {
    // The core gets the cache by reference, so cache_ must outlive it. A failed assertion here
    // leaves only this helper; the test body goes on.
    core_ = std::make_unique<CMgmtCore>(*cache_, update_, appName, "4.6.0");
    ASSERT_TRUE(core_->IsInitialized());
  }

  // --- Messages ---
  static std::string Envelope(const std::string& entryId, const std::vector<std::string>& to,
                              int type = CKrMessage::kMessageTypeSms, int mode = 0,
                              const std::string& text = "Hello from the core") {
    CKrMessage m;
    m.SetEntryId(entryId);
    m.SetText(text);
    m.SetSenderMsisdn("+4790000000");
    m.SetMessageType(type);
    m.Mode(&mode);
    for (const std::string& number : to)
      m.AddRecipient(new CMsgRecipient("Ann", number, number, 0, "", ""), 0);
    m.SetStatus(MSGSTATUS_PENDING, 1);
    return m.GetXmlText();
  }
  void Add(const std::string& entryId, const std::vector<std::string>& to = {"+4790000001"},
           int type = CKrMessage::kMessageTypeSms, int mode = 0) {
    ASSERT_EQ(cache_->AddMessage(Envelope(entryId, to, type, mode), TRUE), S_OK);
  }
  // Posting returns before the run has begun, so a test has to wait for the outcome. StartCore
  // must have been called, since core_ is dereferenced.
  void Kick() { ASSERT_TRUE(PostMessageA(core_->GetSafeHwnd(), WM_INTERNAL_COM, 0, 0)); }

  Snapshot Read(const std::string& entryId) {
    Snapshot s;
    // Held until the return, so that the pointer stays usable and all the fields describe the same
    // moment.
    CMsgCacheLock lock(*cache_);
    CKrMessage* m = nullptr;
    if (cache_->FindMessage(entryId, EID_SELF, &m) != S_OK || m == nullptr) return s;
    s.found = true;
    s.status = m->GetStatus();
    s.code = m->GetLastErrorCode();
    s.resultText = m->GetLastErrorText();
    s.guid = m->GetGuid();
    s.high = m->GetMsgIdHigh();
    s.low = m->GetMsgIdLow();
    s.labels = m->GetRecipientStatusLabels(',');
    s.fileNumber = cache_->GetFileNumber(m);
    DWORD count = 0;
    cache_->GetQueuedMsgCount(&count);
    // Membership is decided by comparing pointers: the message counts as queued only if the list
    // hands out the very object found above. The pending list below is checked the same way.
    for (DWORD i = 0; i < count; ++i) {
      CKrMessage* q = nullptr;
      if (cache_->GetQueuedMsg(i, &q) == S_OK && q == m) s.queued = true;
    }
    cache_->GetPendingMsgCount(&count);
    for (DWORD i = 0; i < count; ++i) {
      CKrMessage* p = nullptr;
      if (cache_->GetPendingMsg(i, &p) == S_OK && p == m) s.pending = true;
    }
    return s;
  }

  // The message's status as the cache holds it, read without handing the message out (a lookup
  // would make it due for writing and hide a change that never reached the file). -1 when absent.
  int PeekStatus(const std::string& entryId) {
    DWORD count = 0;
    cache_->GetMsgCount(&count);
    for (DWORD i = 0; i < count; ++i) {
      std::string xml;
      // Each entry is parsed from its own XML text, so the cached object is not touched. An index
      // that can't be read is skipped, not treated as the end.
      if (cache_->GetMsgXml(i, &xml) != S_OK) continue;
      const CKrMessage m(xml);
      if (m.GetEntryId() == entryId) return m.GetStatus();
    }
    return -1;
  }
  // What a restart would find: a fresh cache loaded from the folder. The status after the load's
  // repairs, -1 when the message is not on disk.
  static int StatusAfterRestart(const std::string& entryId) {
    // A separate instance, so a change that so far exists only in the running cache does not show
    // up here.
    CMsgCache fresh;
    fresh.Serialize(0);
    CMsgCacheLock lock(fresh);
    CKrMessage* m = nullptr;
    if (fresh.FindMessage(entryId, EID_SELF, &m) != S_OK || m == nullptr) return -1;
    return m->GetStatus();
  }

  // Waits, commit by commit, until the predicate holds.
  bool WaitUntil(const std::function<bool()>& predicate) {
    const auto end = std::chrono::steady_clock::now() + kGiveUp;
    for (;;) {
      // The count is taken before the predicate runs. With 4 commits seen, a fifth that lands
      // during the check already satisfies the wait for 5; counted afterwards, it would be missed
      // and the loop would sit out the wait.
      const size_t seen = addin_->GetReceived().size();
      if (predicate()) return true;
      // Tested after the predicate, so a last wait is still followed by one more check. The total
      // can therefore exceed kGiveUp by one wait.
      if (std::chrono::steady_clock::now() > end) return false;
      // The bounded wait also lets a predicate about something other than a commit be tried again.
      addin_->WaitForReceived(seen + 1, 5000);
    }
  }
  bool WaitForStatus(const std::string& entryId, int status) {
    // Compares for equality at the moments it looks, so a status that is passed through quickly
    // can be missed. Wait for one that lasts.
    return WaitUntil([&] { return Read(entryId).status == status; });
  }

  // --- Trace ---
  bool Traced(const std::string& part) {
    // Looks once at what has been traced so far and does not wait.
    std::lock_guard<std::mutex> guard(traceLock_);
    return std::any_of(trace_.begin(), trace_.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }
  bool WaitForTrace(const std::string& part) {
    std::unique_lock<std::mutex> guard(traceLock_);
    // A line traced before the call satisfies this too, so it can't tell a repeat from the first
    // occurrence.
    return traceCv_.wait_for(guard, kGiveUp, [&] {
      return std::any_of(trace_.begin(), trace_.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
      });
    });
  }
  // Waits until a line holding `then` follows the first line holding `first`.
  bool WaitForTraceAfter(const std::string& first, const std::string& then) {
    std::unique_lock<std::mutex> guard(traceLock_);
    return traceCv_.wait_for(guard, kGiveUp, [&] {
      const auto has = [](const std::string& part) {
        // The lambda refers to the caller's string instead of copying it, which holds because both
        // strings outlive the wait.
        return [&part](const std::string& line) { return line.find(part) != std::string::npos; };
      };
      const auto at = std::find_if(trace_.begin(), trace_.end(), has(first));
      // The search starts one past the first match, so a single line holding both parts does not
      // count. The end test must come first, as there is nothing to step past when `first` is
      // absent.
      return at != trace_.end() && std::any_of(at + 1, trace_.end(), has(then));
    });
  }
  size_t TraceCount(const std::string& part) {
    std::lock_guard<std::mutex> guard(traceLock_);
    return static_cast<size_t>(std::count_if(
        trace_.begin(), trace_.end(),
        [&](const std::string& line) { return line.find(part) != std::string::npos; }));
  }

  // --- The server ---
  void Control(const std::string& lines) {
    auto r = msgserver::testing::Post(server_.url() + "/__control", lines, server_.ca_file());
    ASSERT_EQ(r.status, 200) << r.body;
  }
  std::string Requests() {
    return msgserver::testing::Get(server_.url() + "/__requests", server_.ca_file()).body;
  }
  std::string State() {
    return msgserver::testing::Get(server_.url() + "/__state", server_.ca_file()).body;
  }
  static size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Advances by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++count;
    return count;
  }
  // The request lines of one kind ("reqsend00:"), in the order received.
  std::vector<std::string> RequestLines(const std::string& keyword) {
    std::vector<std::string> lines;
    const std::string all = Requests();
    for (size_t at = all.find(keyword); at != std::string::npos; at = all.find(keyword, at + 1)) {
      // Whatever precedes the keyword on its line is dropped, and a last line without a line break
      // is taken to the end of the text.
      const size_t end = all.find_first_of("\r\n", at);
      lines.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return lines;
  }

  // Every box asked before this call, once each has reached the GUI thread (the GUI thread
  // shows them in the order they were handed over, so a marker handed over now comes last).
  std::vector<BoxWatcher::Shown> BoxesSoFar() {
    // The join makes sure the call with the marker has returned before the wait begins.
    std::thread([] { KrMessageBox(nullptr, FALSE, "marker", MB_OK); }).join();
    std::vector<BoxWatcher::Shown> shown = boxes_.WaitForText("marker");
    // Cuts from the first marker on. The watcher never forgets a box, so a second call in the same
    // test would stop at the old marker; call this once per test.
    shown.erase(std::find_if(shown.begin(), shown.end(),
                             [](const BoxWatcher::Shown& box) { return box.text == "marker"; }),
                shown.end());
    return shown;
  }

  msgserver::testing::ServerProcess server_;
  std::string data_, install_;
  std::atomic<bool> online_{true};
  // Declared before gui_ and so destroyed after it, which keeps the provider registered for as
  // long as the GUI object exists.
  BoxWatcher boxes_;
  CGuiManagement gui_;
  std::unique_ptr<CAddinUtilityWindow> addin_;
  std::unique_ptr<CMsgCache> cache_;
  CUpdateInfo update_;
  std::unique_ptr<CMgmtCore> core_;

  // Declared after core_, so these would be destroyed before it; TearDown has to end the core and
  // clear the sink first.
  std::mutex traceLock_;
  std::condition_variable traceCv_;
  std::vector<std::string> trace_;
};

// The same with the process clock pinned to a minute ago for the whole test: set before any of
// the fixture's threads starts, given back after the last has ended.
class PinnedClockTest : public CoreTest {
 protected:
  void SetUp() override {
    using namespace std::chrono;
    const auto now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // The clock counts in units of 100 ns: microseconds times 10, less 600000000 units, which is
    // 60 seconds.
    clock_.emplace(platform::kUnixEpochFileTimeTicks + now * 10 - 600000000LL);
    CoreTest::SetUp();
  }
  void TearDown() override {
    CoreTest::TearDown();
    clock_.reset();
  }
  // The first star opens the optional, the second the scoped holder. Valid only between SetUp and
  // TearDown. The waits above use steady_clock, so they still run in real time.
  platform::ManualClock& Clock() { return **clock_; }

  std::optional<platform::ScopedManualClock> clock_;
};

}  // namespace coretest
