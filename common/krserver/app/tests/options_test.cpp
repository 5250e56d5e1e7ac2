// IKrOptions in process: the usage reminder by the date of last use, the one-manager rule, the
// client-update check reaching the caller's window, and the dialogs it opens.
#include <atomic>

#include "common/krserver/app/CKrOptions.h"
#include "common/krserver/app/tests/app_fixture.h"
#include "common/krserver/ui/CGuiManagement.h"
#include "common/krserver/ui/EngineDialogs.h"
#include "platform/module/system_info.h"
#include "platform/window/window.h"

namespace apptest {
namespace {

// "d-m-y h:m" of the local time `days` days ago.
std::string LocalDateDaysAgo(int days) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  FILETIME ft{};
  SystemTimeToFileTime(&now, &ft);
  std::uint64_t ticks = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  ticks -= static_cast<std::uint64_t>(days) * 24 * 3600 * 10000000ULL;
  ft = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME then{};
  FileTimeToSystemTime(&ft, &then);
  return std::to_string(then.wDay) + "-" + std::to_string(then.wMonth) + "-" +
         std::to_string(then.wYear) + " 10:00";
}

class OptionsTest : public PinnedAppTest {
 protected:
  void SetUp() override {
    PinnedAppTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CKrOptions::_CreatorClass::CreateInstance(nullptr, IID_IKrOptions,
                                                        reinterpret_cast<void**>(&options_)),
              S_OK);
  }
  void TearDown() override {
    if (options_ != nullptr) options_->Release();
    PinnedAppTest::TearDown();
  }
  // The engine with its GUI window and cache but no core window (nothing goes to the server).
  void StartWithoutCore() {
    RemoveInstallRoot();
    ASSERT_EQ(Initialize(), KrEngine::kCoreNotStarted);
    ASSERT_NE(CAppContext::Get().GetGuiManagement(), nullptr);
  }
  static size_t CountOf(const std::vector<EngineDialogRequest>& requests, EngineDialog dialog) {
    return static_cast<size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [&](const EngineDialogRequest& r) { return r.dialog == dialog; }));
  }

  IKrOptions* options_ = nullptr;
  ScriptedEngineDialogs dialogs_;
};

struct ReminderRow {
  const char* name;
  int daysAgo;  // -1: no LastUsed
  DWORD timeSpan;
  const char* disable;
  const char* alerts;
  HRESULT expected;
};

void PrintTo(const ReminderRow& row, std::ostream* out) {
  *out << row.name;
}

class UsageReminderTest : public OptionsTest, public ::testing::WithParamInterface<ReminderRow> {};

TEST_P(UsageReminderTest, ShownOnlyWhenTheIdleTimeReachesTheSpan) {
  const ReminderRow& row = GetParam();
  StartWithoutCore();
  const std::string root = KrEngine::kRegistryRoot;
  const std::string lastUsed = row.daysAgo >= 0 ? LocalDateDaysAgo(row.daysAgo) : "";
  coretest::SetString(root, "LastUsed", lastUsed);
  coretest::SetDword(root, "TimeSpan", row.timeSpan);
  coretest::SetString(root, "UsageReminderDisable", row.disable);
  coretest::SetString(root, "AlertListbox", row.alerts);

  EXPECT_EQ(options_->ShowUsageReminder(0, VARIANT_FALSE), row.expected);
  const bool shown = row.expected == S_FALSE;
  EXPECT_EQ(CountOf(dialogs_.Requests(), EngineDialog::UsageReminder), shown ? 1u : 0u);
  if (shown) {
    // The use time is now, so a second call at once shows nothing.
    EXPECT_NE(KrSettings::GetLastUsed(), lastUsed);
    EXPECT_EQ(options_->ShowUsageReminder(0, VARIANT_FALSE), S_OK);
    EXPECT_EQ(CountOf(dialogs_.Requests(), EngineDialog::UsageReminder), 1u);
  } else {
    EXPECT_EQ(KrSettings::GetLastUsed(), lastUsed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UsageReminderTest,
    ::testing::Values(ReminderRow{"NeverUsed", -1, 5, "0", "1,1,1,1,1,1", S_OK},
                      ReminderRow{"SpanZero", 6, 0, "0", "1,1,1,1,1,1", S_OK},
                      ReminderRow{"IdleLongerThanSpan", 6, 5, "0", "1,1,1,1,1,1", S_FALSE},
                      ReminderRow{"IdleExactlySpan", 5, 5, "0", "1,1,1,1,1,1", S_FALSE},
                      ReminderRow{"IdleShorter", 4, 5, "0", "1,1,1,1,1,1", S_OK},
                      ReminderRow{"Disabled", 6, 5, "1", "1,1,1,1,1,1", S_OK},
                      ReminderRow{"AlertOff", 6, 5, "0", "1,1,1,1,0,1", S_OK}),
    [](const ::testing::TestParamInfo<ReminderRow>& info) { return info.param.name; });

TEST_F(OptionsTest, WithTheTrayIconOnXpTheReminderWaitsForTheGuiWindowsTimer) {
  StartWithoutCore();
  CGuiManagement* gui = CAppContext::Get().GetGuiManagement();
  gui->SetTrayIconShownForTests(true);
  const std::string root = KrEngine::kRegistryRoot;
  coretest::SetString(root, "LastUsed", LocalDateDaysAgo(6));
  coretest::SetDword(root, "TimeSpan", 5);
  platform::ReportedWindowsVersion xp;  // 5.1
  platform::SetReportedWindowsVersion(xp);
  EXPECT_EQ(options_->ShowUsageReminder(0, VARIANT_FALSE), S_FALSE);
  // Asked of the GUI thread, which arms it on its own window; nothing is shown now.
  EXPECT_EQ(gui->GetReminderTimer(60000), CKrOptions::kReminderDelayMs);
  EXPECT_TRUE(dialogs_.Requests().empty());

  // Another version shows the reminder at once, tray icon or not.
  coretest::SetString(root, "LastUsed", LocalDateDaysAgo(6));
  platform::ReportedWindowsVersion server2003;
  server2003.minor = 2;
  platform::SetReportedWindowsVersion(server2003);
  EXPECT_EQ(options_->ShowUsageReminder(0, VARIANT_FALSE), S_FALSE);
  EXPECT_EQ(CountOf(dialogs_.Requests(), EngineDialog::UsageReminder), 1u);
}

TEST_F(OptionsTest, UnInitializeArrivingWhileADialogIsOpenRunsWhenItCloses) {
  ASSERT_EQ(Initialize(), S_OK);
  bool engineStayedDuringDialog = false;
  dialogs_.WhileOpen([&](const EngineDialogRequest&) {
    EXPECT_EQ(app_->UnInitialize(), S_OK);
    engineStayedDuringDialog = Core() != nullptr && Cache() != nullptr;
  });
  EXPECT_EQ(options_->ShowAbout(0), E_FAIL);
  EXPECT_TRUE(engineStayedDuringDialog);
  EXPECT_EQ(Core(), nullptr);
  EXPECT_EQ(Cache(), nullptr);
  EXPECT_EQ(CAppContext::Get().GetGuiManagement(), nullptr);
}

TEST_F(OptionsTest, UsageReminderNeedsARunningEngine) {
  coretest::SetString(KrEngine::kRegistryRoot, "LastUsed", LocalDateDaysAgo(9));
  EXPECT_EQ(options_->ShowUsageReminder(0, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(dialogs_.Requests().empty());
}

TEST(IdleDaysTest, CountsWholeDaysFromMidnightOfTheStoredDate) {
  SYSTEMTIME now{};
  now.wYear = 2026;
  now.wMonth = 3;
  now.wDay = 1;
  now.wHour = 0;
  now.wMinute = 5;
  EXPECT_EQ(CKrOptions::IdleDays("22-2-2026 23:59", now), 7);  // across the end of February
  EXPECT_EQ(CKrOptions::IdleDays("1-3-2026 23:00", now), 0);
  EXPECT_EQ(CKrOptions::IdleDays("1-3-2025", now), 365);
  // Missing parts read as 31, 12 and 9999: far in the future.
  EXPECT_LT(CKrOptions::IdleDays("garbage", now), 0);
  EXPECT_LT(CKrOptions::IdleDays("5-13-2020", now), 0);
}

// A window of this thread that counts message 1152.
class AnswerWindow {
 public:
  AnswerWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &AnswerWindow::Proc;
    wc.lpszClassName = "KrEngineUpdateAnswerTest";
    RegisterClassA(&wc);
    m_hwnd = CreateWindowExA(0, wc.lpszClassName, "answer", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr, nullptr);
  }
  ~AnswerWindow() { DestroyWindow(m_hwnd); }
  HWND hwnd() const { return m_hwnd; }
  // Serves this thread's queue until 1152 arrived (or a generous limit passed).
  bool WaitForAnswer() {
    const auto end = std::chrono::steady_clock::now() + coretest::kGiveUp;
    while (s_answers.load() == 0 && std::chrono::steady_clock::now() < end) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    return s_answers.load() > 0;
  }

 private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CKrOptions::kUpdateAnswerMessage) ++s_answers;
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  static inline std::atomic<int> s_answers{0};
  HWND m_hwnd = nullptr;
};

TEST_F(OptionsTest, ForcedClientUpdateIgnoresBothSwitchesAndAnswersTheGivenWindow) {
  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  coretest::SetDword(KrEngine::kRegistryRoot, "UpdateReminderDisable", 1);
  coretest::SetString(KrEngine::kRegistryRoot, "AlertListbox", "1,1,1,1,1,0");
  EXPECT_EQ(options_->ShowClientUpdate(0, VARIANT_FALSE), S_FALSE);
  coretest::SetDword(KrEngine::kRegistryRoot, "UpdateReminderDisable", 0);
  EXPECT_EQ(options_->ShowClientUpdate(0, VARIANT_FALSE), S_OK);
  EXPECT_TRUE(RequestLines("requpdate").empty()) << Requests();

  AnswerWindow answer;
  coretest::SetDword(KrEngine::kRegistryRoot, "UpdateReminderDisable", 1);
  const ULONG handle = static_cast<ULONG>(reinterpret_cast<uintptr_t>(answer.hwnd()));
  EXPECT_EQ(options_->ShowClientUpdate(handle, VARIANT_TRUE), S_FALSE);
  EXPECT_TRUE(answer.WaitForAnswer());
}

TEST_F(OptionsTest, ClientUpdateWithoutTheEngineDoesNothing) {
  EXPECT_EQ(options_->ShowClientUpdate(0, VARIANT_TRUE), E_FAIL);
  EXPECT_EQ(options_->TryClientUpdateResult(0), E_FAIL);
  EXPECT_TRUE(dialogs_.Requests().empty());
}

TEST_F(OptionsTest, AnOpenManagerComesToTheFrontAndNoSecondOneOpens) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "KrEngineManagerTest";
  RegisterClassA(&wc);
  HWND open = CreateWindowExA(0, wc.lpszClassName, "Manage Signatures", WS_OVERLAPPED, 0, 0, 10, 10,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(options_->ShowSignatureManager(0), E_FAIL);
  EXPECT_EQ(CountOf(dialogs_.Requests(), EngineDialog::SignatureManager), 0u);
  EXPECT_EQ(GetForegroundWindow(), open);

  // The template manager has a title of its own, so it opens.
  EXPECT_EQ(options_->ShowTemplateManager(0x4321), E_FAIL);
  const auto requests = dialogs_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].dialog, EngineDialog::TemplateManager);
  EXPECT_EQ(requests[0].parent, reinterpret_cast<HWND>(0x4321));

  DestroyWindow(open);
  EXPECT_EQ(options_->ShowSignatureManager(0), E_FAIL);
  EXPECT_EQ(CountOf(dialogs_.Requests(), EngineDialog::SignatureManager), 1u);
}

TEST_F(OptionsTest, DialogsOpenWithTheCallersWindowAndAnswerEFail) {
  Text envelope(Envelope("E1", MSGSTATUS_SENT));
  EXPECT_EQ(options_->ShowOptions(0x10), E_FAIL);
  EXPECT_EQ(options_->ShowDeliveryStatus(0x11, envelope), E_FAIL);
  EXPECT_EQ(options_->ShowAbout(0x12), E_FAIL);
  EXPECT_EQ(options_->ShowEmailNotifications(0x13), E_FAIL);
  const auto requests = dialogs_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].dialog, EngineDialog::Options);
  EXPECT_EQ(requests[0].mode, kOptionsModeSheet);
  EXPECT_EQ(requests[1].dialog, EngineDialog::Options);
  EXPECT_EQ(requests[1].mode, kOptionsModeDeliveryStatus);
  EXPECT_EQ(requests[1].argument, AnsiFromBstr(static_cast<BSTR>(envelope)));
  EXPECT_EQ(requests[1].parent, reinterpret_cast<HWND>(0x11));
  EXPECT_EQ(requests[2].dialog, EngineDialog::About);
  EXPECT_EQ(requests[3].dialog, EngineDialog::EmailNotification);
  // Every dialog ran on the calling (main) thread.
  for (const auto& r : requests) EXPECT_EQ(r.threadId, GetCurrentThreadId());
}

}  // namespace
}  // namespace apptest
