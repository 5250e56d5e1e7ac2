// IKrOptions in process: the usage reminder by the date of last use, the one-manager rule, the
// client-update check reaching the caller's window, and the dialogs it opens.
#include <atomic>
#include <chrono>
#include <thread>

#include "common/krserver/app/CKrOptions.h"
#include "common/krserver/app/tests/app_fixture.h"
#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/CGuiManagement.h"
#include "platform/framework/afx_sheet.h"
#include "platform/module/system_info.h"
#include "platform/shell/notify_icon.h"
#include "platform/shell/shell_execute.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/window.h"

namespace apptest {
namespace {

using platform::testing::UiWindow;

// Waits for what another thread brings about; the limit only guards against a hang.
bool Eventually(const std::function<bool()>& condition) {
  // Uses real time from a steady clock, so neither a change of the system time nor the test's own
  // Clock() moves the limit. The condition is tested before the first sleep, and one that already
  // holds returns at once.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Asks the sheet's tab control for its captions, in tab order. SendMessage returns only after the
// control has answered, so the local buffer can be reused for each tab; it holds at most 63
// characters and the terminator.
std::vector<std::string> Tabs(HWND sheet) {
  const HWND tab = GetDlgItem(sheet, AFX_IDC_TAB_CONTROL);
  std::vector<std::string> names;
  const int count = static_cast<int>(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[64] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tab, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
    names.push_back(text);
  }
  return names;
}

// Counts openings since the driver was created, including dialogs that have closed again. Tests
// that open the same template several times therefore expect 1, 2, 3 and so on.
size_t Shown(const platform::testing::UiDriver& driver, int templateId) {
  const auto& shown = driver.DialogsShown();
  return static_cast<size_t>(std::count(shown.begin(), shown.end(), templateId));
}

// Closes the dialog by its close box: nothing is stored.
void CloseBox(UiWindow& w) {
  // Posted, not sent, so the dialog closes from its queue when Pump runs and not inside this call.
  PostMessageA(w.hwnd(), WM_CLOSE, 0, 0);
  w.Pump();
}

// "d-m-y h:m" of the local time `days` days ago.
std::string LocalDateDaysAgo(int days) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  FILETIME ft{};
  SystemTimeToFileTime(&now, &ft);
  // FILETIME counts 100 ns ticks, so a day is 24 * 3600 * 10000000 of them and five days are
  // 4320000000000. The cast to 64 bits comes first because that product does not fit in an int.
  // Subtracting ticks instead of changing wDay lets the conversion back handle month and year
  // ends.
  std::uint64_t ticks = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  ticks -= static_cast<std::uint64_t>(days) * 24 * 3600 * 10000000ULL;
  ft = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME then{};
  FileTimeToSystemTime(&ft, &then);
  // Day and month carry no leading zero, as in 22-2-2026 10:00. The fixed hour does no harm, since
  // idle days are counted from midnight of the stored date.
  return std::to_string(then.wDay) + "-" + std::to_string(then.wMonth) + "-" +
         std::to_string(then.wYear) + " 10:00";
}

// Adds an options object and a dialog driver to the pinned application fixture. The engine is not
// running after SetUp: a test starts it with Initialize() or StartWithoutCore(), or leaves it
// stopped to check that case.
class OptionsTest : public PinnedAppTest {
 protected:
  void SetUp() override {
    PinnedAppTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    ASSERT_EQ(CKrOptions::_CreatorClass::CreateInstance(nullptr, IID_IKrOptions,
                                                        reinterpret_cast<void**>(&options_)),
              S_OK);
  }
  void TearDown() override {
    // The options object is released before the base class takes down what it may still use.
    if (options_ != nullptr) options_->Release();
    PinnedAppTest::TearDown();
  }
  // The engine with its GUI window and cache but no core window (nothing goes to the server).
  void StartWithoutCore() {
    // Without the install root Initialize stops at kCoreNotStarted, yet the GUI management object
    // exists, and that is enough for the reminder tests.
    RemoveInstallRoot();
    ASSERT_EQ(Initialize(), KrEngine::kCoreNotStarted);
    ASSERT_NE(CAppContext::Get().GetGuiManagement(), nullptr);
  }

  // Holds the one reference obtained in SetUp.
  IKrOptions* options_ = nullptr;
  // Handlers must be registered before the call that opens the dialog, because that call returns
  // only once the dialog is closed, and closing it is the handler's job.
  platform::testing::UiDriver ui_;
};

struct ReminderRow {
  const char* name;
  int daysAgo;  // -1: no LastUsed
  // The span in days; 0 means the reminder is not shown however long the idle time is.
  DWORD timeSpan;
  const char* disable;
  // Six on/off flags. The fifth governs the usage reminder: the AlertOff row clears only that one.
  // The sixth is used by the client-update tests further down.
  const char* alerts;
  // S_FALSE means the reminder was due, S_OK that nothing was shown.
  HRESULT expected;
};

// GoogleTest looks for a function of this name when it prints a parameter; without it a failure
// could show the raw bytes of the row.
void PrintTo(const ReminderRow& row, std::ostream* out) {
  *out << row.name;
}

class UsageReminderTest : public OptionsTest, public ::testing::WithParamInterface<ReminderRow> {};

// The limit itself counts as reached: with a span of 5, six and five idle days show the reminder
// and four do not. The settings are written after the engine has started, so they have to be
// picked up at the call.
TEST_P(UsageReminderTest, ShownOnlyWhenTheIdleTimeReachesTheSpan) {
  const ReminderRow& row = GetParam();
  StartWithoutCore();
  const std::string root = KrEngine::kRegistryRoot;
  const std::string lastUsed = row.daysAgo >= 0 ? LocalDateDaysAgo(row.daysAgo) : "";
  coretest::SetString(root, "LastUsed", lastUsed);
  coretest::SetDword(root, "TimeSpan", row.timeSpan);
  coretest::SetString(root, "UsageReminderDisable", row.disable);
  coretest::SetString(root, "AlertListbox", row.alerts);

  const bool shown = row.expected == S_FALSE;
  // The handler is registered only for rows that expect the dialog.
  if (shown) ui_.OnDialog(IDD_USAGE_REMINDER, CloseBox);
  EXPECT_EQ(options_->ShowUsageReminder(0, VARIANT_FALSE), row.expected);
  EXPECT_EQ(Shown(ui_, IDD_USAGE_REMINDER), shown ? 1u : 0u);
  if (shown) {
    // The use time is now, so a second call at once shows nothing.
    EXPECT_NE(KrSettings::GetLastUsed(), lastUsed);
    EXPECT_EQ(options_->ShowUsageReminder(0, VARIANT_FALSE), S_OK);
    EXPECT_EQ(Shown(ui_, IDD_USAGE_REMINDER), 1u);
  } else {
    // A reminder that was not shown must leave LastUsed alone, otherwise asking would itself
    // restart the idle count.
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
  // The request is posted to the GUI window and handled on its thread, so the test has to wait
  // until the icon appears.
  PostMessageA(gui->GetSafeHwnd(), CGuiManagement::kTrayIconMessage, 1, 0);
  ASSERT_TRUE(Eventually([&] { return gui->IsTrayIconShown(); }));
  const std::string root = KrEngine::kRegistryRoot;
  coretest::SetString(root, "LastUsed", LocalDateDaysAgo(6));
  coretest::SetDword(root, "TimeSpan", 5);
  platform::ReportedWindowsVersion xp;  // 5.1
  platform::SetReportedWindowsVersion(xp);
  // The result is S_FALSE although no dialog opened: the reminder was due and has only been put
  // off.
  EXPECT_EQ(options_->ShowUsageReminder(0, VARIANT_FALSE), S_FALSE);
  // Asked of the GUI thread, which arms it on its own window; nothing is shown now.
  EXPECT_EQ(gui->GetReminderTimer(60000), CKrOptions::kReminderDelayMs);
  EXPECT_TRUE(ui_.DialogsShown().empty());
  // 90 s on, the balloon shows instead of the dialog.
  Clock().AdvanceMs(CKrOptions::kReminderDelayMs);
  // The GUI thread reacts to the advanced clock in its own time, so the balloon is awaited. Its
  // timeout of 30000 tells it apart from the plain icon that was there before.
  ASSERT_TRUE(Eventually([] {
    const auto tray = platform::shell::ReadTray();
    return tray.size() == 1 && tray[0].balloon_timeout == 30000;
  }));
  // Read only after the wait has seen exactly one icon, so index 0 exists.
  const auto icon = platform::shell::ReadTray()[0];
  EXPECT_EQ(icon.balloon_title, "Forgotten that you can send messages to mobile phones?");
  EXPECT_EQ(icon.balloon_text, "Click here to compose a new message...");
  EXPECT_TRUE(ui_.DialogsShown().empty());

  // Another version shows the reminder at once, tray icon or not.
  coretest::SetString(root, "LastUsed", LocalDateDaysAgo(6));
  platform::ReportedWindowsVersion server2003;
  // Changes the default 5.1 to 5.2, which is enough to leave the branch that waits for the timer.
  server2003.minor = 2;
  platform::SetReportedWindowsVersion(server2003);
  ui_.OnDialog(IDD_USAGE_REMINDER, CloseBox);
  EXPECT_EQ(options_->ShowUsageReminder(0, VARIANT_FALSE), S_FALSE);
  EXPECT_EQ(Shown(ui_, IDD_USAGE_REMINDER), 1u);
}

TEST_F(OptionsTest, WhenTheIconCouldNotBeAddedTheReminderIsTheDialog) {
  StartWithoutCore();
  CGuiManagement* gui = CAppContext::Get().GetGuiManagement();
  // (window, 1) is taken already, so the icon is not added.
  NOTIFYICONDATAA taken{};
  taken.cbSize = sizeof taken;
  taken.hWnd = gui->GetSafeHwnd();
  taken.uID = 1;
  // The shell identifies an icon by its window and id, so a later NIM_ADD with the same pair
  // fails.
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &taken));
  PostMessageA(gui->GetSafeHwnd(), CGuiManagement::kTrayIconMessage, 1, 0);
  // That the icon stays away cannot be awaited directly. This request is queued behind the icon
  // request, so once the timer reads 600000 the icon request has been dealt with and the check for
  // no icon is not merely too early.
  ASSERT_TRUE(gui->RequestReminderTimer(600000));  // handled after the icon request
  ASSERT_EQ(gui->GetReminderTimer(60000), 600000u);
  EXPECT_FALSE(gui->IsTrayIconShown());
  const std::string root = KrEngine::kRegistryRoot;
  coretest::SetString(root, "LastUsed", LocalDateDaysAgo(6));
  coretest::SetDword(root, "TimeSpan", 5);
  platform::ReportedWindowsVersion xp;
  platform::SetReportedWindowsVersion(xp);
  ui_.OnDialog(IDD_USAGE_REMINDER, CloseBox);
  EXPECT_EQ(options_->ShowUsageReminder(0, VARIANT_FALSE), S_FALSE);
  EXPECT_EQ(Shown(ui_, IDD_USAGE_REMINDER), 1u);
  // The test added this icon itself, so it also takes it out of the tray.
  Shell_NotifyIconA(NIM_DELETE, &taken);
}

TEST_F(OptionsTest, UnInitializeArrivingWhileADialogIsOpenRunsWhenItCloses) {
  ASSERT_EQ(Initialize(), S_OK);
  bool engineStayedDuringDialog = false;
  ui_.OnDialog(IDD_ABOUT, [&](UiWindow& w) {
    // Called from inside the open dialog. It answers S_OK at once, but the core and the cache must
    // still be there, because ShowAbout is still running on the stack.
    EXPECT_EQ(app_->UnInitialize(), S_OK);
    engineStayedDuringDialog = Core() != nullptr && Cache() != nullptr;
    w.Click(IDOK);
  });
  // E_FAIL is what this method returns after an ordinary run too. By the time it returns, the
  // postponed shutdown is complete, as the null pointers below show.
  EXPECT_EQ(options_->ShowAbout(0), E_FAIL);
  EXPECT_TRUE(engineStayedDuringDialog);
  EXPECT_EQ(Core(), nullptr);
  EXPECT_EQ(Cache(), nullptr);
  EXPECT_EQ(CAppContext::Get().GetGuiManagement(), nullptr);
}

TEST_F(OptionsTest, UsageReminderNeedsARunningEngine) {
  coretest::SetString(KrEngine::kRegistryRoot, "LastUsed", LocalDateDaysAgo(9));
  // Nine idle days are not enough by themselves: Initialize was not called, so the answer is S_OK
  // and no dialog opens.
  EXPECT_EQ(options_->ShowUsageReminder(0, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(ui_.DialogsShown().empty());
}

TEST(IdleDaysTest, CountsWholeDaysFromMidnightOfTheStoredDate) {
  // IdleDays takes the current time as an argument, so these cases do not depend on the day the
  // test runs.
  SYSTEMTIME now{};
  now.wYear = 2026;
  now.wMonth = 3;
  now.wDay = 1;
  now.wHour = 0;
  now.wMinute = 5;
  // Only 6 days and 6 minutes have really passed. Counted from midnight of 22 February it is 7
  // days, February 2026 having 28.
  EXPECT_EQ(CKrOptions::IdleDays("22-2-2026 23:59", now), 7);  // across the end of February
  // The stored hour is later than now on the same day, and the count is still 0 and not negative.
  EXPECT_EQ(CKrOptions::IdleDays("1-3-2026 23:00", now), 0);
  // The time part may be missing. No 29 February lies between the two dates, hence 365.
  EXPECT_EQ(CKrOptions::IdleDays("1-3-2025", now), 365);
  // Missing parts read as 31, 12 and 9999: far in the future.
  EXPECT_LT(CKrOptions::IdleDays("garbage", now), 0);
  // Month 13 does not count as a month, so the result is negative even though 2020 lies before the
  // test's 2026.
  EXPECT_LT(CKrOptions::IdleDays("5-13-2020", now), 0);
}

// A window of this thread that counts message 1152.
class AnswerWindow {
 public:
  // Several tests create this window in one process. Registering the class again then fails, which
  // does no harm because CreateWindowExA finds the earlier registration by name.
  AnswerWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &AnswerWindow::Proc;
    wc.lpszClassName = "KrEngineUpdateAnswerTest";
    RegisterClassA(&wc);
    m_hwnd = CreateWindowExA(0, wc.lpszClassName, "answer", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr, nullptr);
  }
  // Windows lets only the creating thread destroy a window, so the object must be created and
  // destroyed on the same thread.
  ~AnswerWindow() { DestroyWindow(m_hwnd); }
  HWND hwnd() const { return m_hwnd; }
  // Serves this thread's queue until 1152 arrived (or a generous limit passed).
  bool WaitForAnswer() {
    const auto end = std::chrono::steady_clock::now() + coretest::kGiveUp;
    while (s_answers.load() == 0 && std::chrono::steady_clock::now() < end) {
      // Sleeps until something reaches the queue, for at most a second, so that the time limit is
      // looked at again even when no message comes. The inner loop then empties the queue, since
      // one wake-up can stand for several messages.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    return s_answers.load() > 0;
  }

 private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CKrOptions::kUpdateAnswerMessage) ++s_answers;
    // Other messages need the default handling, among them those sent while the window is being
    // created.
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  static inline std::atomic<int> s_answers{0};
  HWND m_hwnd = nullptr;
};

TEST_F(OptionsTest, ForcedClientUpdateIgnoresBothSwitchesAndAnswersTheGivenWindow) {
  ASSERT_EQ(Initialize(), S_OK);
  // The connection has to be up before the checks below, so that an empty request list means the
  // switches held the request back.
  ASSERT_TRUE(WaitForTrace("ServerCapability: 0x"));
  coretest::SetDword(KrEngine::kRegistryRoot, "UpdateReminderDisable", 1);
  coretest::SetString(KrEngine::kRegistryRoot, "AlertListbox", "1,1,1,1,1,0");
  // The two switches answer differently: UpdateReminderDisable gives S_FALSE, and a cleared sixth
  // alert flag gives S_OK. The request list confirms that neither call asked the server.
  EXPECT_EQ(options_->ShowClientUpdate(0, VARIANT_FALSE), S_FALSE);
  coretest::SetDword(KrEngine::kRegistryRoot, "UpdateReminderDisable", 0);
  EXPECT_EQ(options_->ShowClientUpdate(0, VARIANT_FALSE), S_OK);
  EXPECT_TRUE(RequestLines("requpdate").empty()) << Requests();

  AnswerWindow answer;
  coretest::SetDword(KrEngine::kRegistryRoot, "UpdateReminderDisable", 1);
  const ULONG handle = static_cast<ULONG>(reinterpret_cast<uintptr_t>(answer.hwnd()));
  // S_FALSE was also the answer of the disabled call above, so the code alone does not show that a
  // check began. The message arriving at the window does.
  EXPECT_EQ(options_->ShowClientUpdate(handle, VARIANT_TRUE), S_FALSE);
  EXPECT_TRUE(answer.WaitForAnswer());
}

// The server offers 4.6.0.10; the answer is shown on the calling thread.
class OfferedUpdateTest : public OptionsTest {
 protected:
  // Builds the text from address_ at the time of the call, so a derived fixture can offer another
  // address by changing the member early enough.
  std::string ServerSettings() override {
    return "update_version = 4.6.0.10\n"
           "update_url = " +
           address_ +
           "\n"
           "update_text = Version 4.6.0.10 is out.\n";
  }
  // Asks the server and waits for its answer at a window of the test.
  void Check() {
    // Every test that wants the offer runs this first. The answer window is gone when Check
    // returns, but the engine keeps the server's answer, which TryClientUpdateResult then shows.
    ASSERT_EQ(Initialize(), S_OK);
    AnswerWindow answer;
    const ULONG handle = static_cast<ULONG>(reinterpret_cast<uintptr_t>(answer.hwnd()));
    ASSERT_EQ(options_->ShowClientUpdate(handle, VARIANT_TRUE), S_FALSE);
    ASSERT_TRUE(answer.WaitForAnswer());
    // Emptied so that later checks see only what the dialog itself opens.
    platform::shell::ClearShellRecord();
  }
  std::string address_ = "https://dl.example/client";
};

TEST_F(OfferedUpdateTest, YesOpensThePageAndNoSwitchesRemindersOff) {
  // The parts are compared as numbers: 10 is newer than 5, although as text "10" sorts before "5".
  coretest::SetString(KrEngine::kRegistryRoot, "ProductVersion", "4.6.0.5");
  // The cleared sixth flag is what makes the check box start out ticked.
  coretest::SetString(KrEngine::kRegistryRoot, "AlertListbox", "1,1,1,1,1,0");
  Check();
  ui_.OnDialog(IDD_UPDATE_REMINDER, [&](UiWindow& w) {
    EXPECT_EQ(w.Text(IDC_UPDATE_MESSAGE),
              "Version 4.6.0.10 is out.\r\nDo you want to go to the update page?");
    EXPECT_TRUE(w.Checked(IDC_UPDATE_DONT_SHOW)) << "reminders are off";
    // Unticks the box, so the sixth flag is expected to be 1 afterwards. OK then opens the
    // address, exactly once.
    w.Click(IDC_UPDATE_DONT_SHOW);
    w.Click(IDOK);
  });
  EXPECT_EQ(options_->TryClientUpdateResult(0), E_FAIL);
  auto record = platform::shell::ReadShellRecord();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0].file, address_);
  EXPECT_EQ(KrSettings::ReadString("", KrSettings::GetAddinKey(), "AlertListbox"), "1,1,1,1,1,1");

  platform::shell::ClearShellRecord();
  // The flag is 1 by now, so the box starts empty and this click ticks it. Cancel opens no page
  // but still stores the box, which returns the flag to 0.
  ui_.OnDialog(IDD_UPDATE_REMINDER, [&](UiWindow& w) {
    w.Click(IDC_UPDATE_DONT_SHOW);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(options_->TryClientUpdateResult(0), E_FAIL);
  EXPECT_TRUE(platform::shell::ReadShellRecord().empty());
  EXPECT_EQ(KrSettings::ReadString("", KrSettings::GetAddinKey(), "AlertListbox"), "1,1,1,1,1,0");
}

TEST_F(OfferedUpdateTest, EmptyInstalledVersionIsOlder) {
  Check();
  ui_.OnDialog(IDD_UPDATE_REMINDER, [&](UiWindow& w) { w.Click(IDCANCEL); });
  // E_FAIL says nothing about whether a dialog was shown, so the count below carries the proof.
  EXPECT_EQ(options_->TryClientUpdateResult(0), E_FAIL);
  EXPECT_EQ(Shown(ui_, IDD_UPDATE_REMINDER), 1u);
}

TEST_F(OfferedUpdateTest, NoNewerVersionSaysSoOverTheGivenWindow) {
  coretest::SetString(KrEngine::kRegistryRoot, "ProductVersion", "4.6.0.11");
  Check();
  HWND caller = CreateWindowExA(0, "Static", "caller", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  EXPECT_EQ(
      options_->TryClientUpdateResult(static_cast<ULONG>(reinterpret_cast<uintptr_t>(caller))),
      E_FAIL);
  // The outcome is a plain message box owned by the caller's window; the update dialog is not used
  // for it.
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text, "No update available.");
  EXPECT_EQ(ui_.Boxes()[0].owner, caller);
  EXPECT_TRUE(ui_.DialogsShown().empty());
  DestroyWindow(caller);
}

class UnsafeUpdateAddressTest : public OfferedUpdateTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp, so that the address is in place whenever the setup asks for
    // ServerSettings().
    address_ = "file:///bin/sh";
    OfferedUpdateTest::SetUp();
  }
};

TEST_F(UnsafeUpdateAddressTest, YesOpensNothing) {
  coretest::SetString(KrEngine::kRegistryRoot, "ProductVersion", "4.6.0.5");
  Check();
  // The same click on OK opened one page for the https address. With a file: address the shell
  // record has to stay empty.
  ui_.OnDialog(IDD_UPDATE_REMINDER, [&](UiWindow& w) { w.Click(IDOK); });
  EXPECT_EQ(options_->TryClientUpdateResult(0), E_FAIL);
  EXPECT_TRUE(platform::shell::ReadShellRecord().empty());
}

TEST_F(OptionsTest, ClientUpdateWithoutTheEngineDoesNothing) {
  EXPECT_EQ(options_->ShowClientUpdate(0, VARIANT_TRUE), E_FAIL);
  EXPECT_EQ(options_->TryClientUpdateResult(0), E_FAIL);
  // Both calls also return E_FAIL after showing a dialog, so the empty list is what proves that
  // nothing opened.
  EXPECT_TRUE(ui_.DialogsShown().empty());
}

TEST_F(OptionsTest, AnOpenManagerComesToTheFrontAndNoSecondOneOpens) {
  HWND caller = CreateWindowExA(0, "Static", "caller", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
  const ULONG callerId = static_cast<ULONG>(reinterpret_cast<uintptr_t>(caller));
  std::string templatesTitle;
  // Both managers use this template, so the handler and the counts below do not tell them apart;
  // the window title does.
  ui_.OnDialog(IDD_SIGNATURE_MANAGER, [&](UiWindow& w) {
    EXPECT_EQ(GetWindow(w.hwnd(), GW_OWNER), caller);
    // A second call while the manager runs (its modal loop serves calls) finds it.
    EXPECT_EQ(options_->ShowSignatureManager(0), E_FAIL);
    // The refused second call must still bring the running manager to the front.
    EXPECT_EQ(GetForegroundWindow(), w.hwnd());
    EXPECT_EQ(Shown(ui_, IDD_SIGNATURE_MANAGER), 1u) << "no second window";
    // The template manager has a title of its own, so it opens.
    ui_.OnDialog(IDD_SIGNATURE_MANAGER, [&](UiWindow& t) {
      char title[64] = {};
      GetWindowTextA(t.hwnd(), title, sizeof title);
      templatesTitle = title;
      t.Click(IDCANCEL);
    });
    EXPECT_EQ(options_->ShowTemplateManager(callerId), E_FAIL);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(options_->ShowSignatureManager(callerId), E_FAIL);
  EXPECT_EQ(templatesTitle, "Manage Templates");
  // One signature manager and one template manager; the repeated call added nothing.
  EXPECT_EQ(Shown(ui_, IDD_SIGNATURE_MANAGER), 2u);

  // Once closed, it opens again; each ran on the calling (main) thread.
  DWORD thread = 0;
  ui_.OnDialog(IDD_SIGNATURE_MANAGER, [&](UiWindow& w) {
    thread = GetWindowThreadProcessId(w.hwnd(), nullptr);
    w.Click(IDCANCEL);
  });
  // The closed manager no longer blocks a new one, so the total rises to 3.
  EXPECT_EQ(options_->ShowSignatureManager(0), E_FAIL);
  EXPECT_EQ(Shown(ui_, IDD_SIGNATURE_MANAGER), 3u);
  EXPECT_EQ(thread, GetCurrentThreadId());
  DestroyWindow(caller);
}

TEST_F(OptionsTest, DialogsOpenWithTheCallersWindowAndAnswerEFail) {
  Text envelope(Envelope("E1", MSGSTATUS_SENT));
  HWND caller = CreateWindowExA(0, "Static", "caller", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
  const ULONG callerId = static_cast<ULONG>(reinterpret_cast<uintptr_t>(caller));
  DWORD sheetThread = 0;
  // Each handler checks the owner or the contents while its dialog is open, then closes it so that
  // the call can return. What is needed afterwards is copied into locals, because the window is
  // gone by then.
  ui_.OnDialogTitled("Options", [&](UiWindow& w) {
    EXPECT_EQ(GetWindow(w.hwnd(), GW_OWNER), caller);
    sheetThread = GetWindowThreadProcessId(w.hwnd(), nullptr);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(options_->ShowOptions(callerId), E_FAIL);
  // The sheet's window belongs to the thread that made the call, so its modal loop runs there too.
  EXPECT_EQ(sheetThread, GetCurrentThreadId());
  std::vector<std::string> statusRows;
  ui_.OnDialog(IDD_MESSAGE_STATUS, [&](UiWindow& w) {
    statusRows = w.Items(IDC_MESSAGE_STATUS_LIST);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(options_->ShowDeliveryStatus(0x11, envelope), E_FAIL);
  // The list has one row per recipient, and this envelope carries a single number.
  EXPECT_EQ(statusRows, std::vector<std::string>{"+4790000001"});
  // Nothing to read: nothing is shown.
  EXPECT_EQ(options_->ShowDeliveryStatus(0x11, nullptr), E_FAIL);
  // Still 1 from the call before, so the null envelope opened no dialog.
  EXPECT_EQ(Shown(ui_, IDD_MESSAGE_STATUS), 1u);
  ui_.OnDialog(IDD_ABOUT, [&](UiWindow& w) {
    EXPECT_EQ(GetWindow(w.hwnd(), GW_OWNER), caller);
    w.Click(IDOK);
  });
  EXPECT_EQ(options_->ShowAbout(callerId), E_FAIL);
  DWORD notificationThread = 0;
  ui_.OnDialog(IDD_EMAIL_NOTIFICATION, [&](UiWindow& w) {
    EXPECT_EQ(GetWindow(w.hwnd(), GW_OWNER), caller);
    notificationThread = GetWindowThreadProcessId(w.hwnd(), nullptr);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(options_->ShowEmailNotifications(callerId), E_FAIL);
  EXPECT_EQ(notificationThread, GetCurrentThreadId());
  DestroyWindow(caller);
}

// A second call while the notification dialog is open brings that one forward; no second opens.
TEST_F(OptionsTest, ASecondNotificationCallRaisesTheOpenDialog) {
  HWND first = nullptr;
  ui_.OnDialog(IDD_EMAIL_NOTIFICATION, [&](UiWindow& w) {
    first = w.hwnd();
    HWND other = CreateWindowExA(0, "Static", "other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
    // Another window takes the foreground first. Otherwise the dialog would already be in front
    // and the check below would pass even if the second call did nothing.
    SetForegroundWindow(other);
    EXPECT_EQ(options_->ShowEmailNotifications(0), E_FAIL);
    EXPECT_EQ(GetForegroundWindow(), first);
    DestroyWindow(other);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(options_->ShowEmailNotifications(0), E_FAIL);
  // The checks above sit inside the handler, so this makes sure that it ran.
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(Shown(ui_, IDD_EMAIL_NOTIFICATION), 1u);
}

TEST_F(OptionsTest, TheSheetOpensBeforeTheEngineIsInitialisedWithoutItsServerButtons) {
  // Starts as true, so the expectation at the end holds only if the handler really read a disabled
  // button.
  bool registerEnabled = true;
  ui_.OnDialogTitled("Options", [&](UiWindow& w) {
    ASSERT_EQ(Tabs(w.hwnd()).at(1), "Account");
    // Selecting the tab brings the account page up, so the search below can find it among the
    // visible windows.
    w.ClickRow(AFX_IDC_TAB_CONTROL, 1);
    HWND page = nullptr;
    // The pages are children of the sheet. Looking for a visible child that contains the register
    // button finds the account page without relying on the order of the windows.
    for (HWND child = GetWindow(w.hwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if (IsWindowVisible(child) && GetDlgItem(child, IDC_ACCOUNT_REGISTER)) page = child;
    ASSERT_NE(page, nullptr);
    registerEnabled = IsWindowEnabled(GetDlgItem(page, IDC_ACCOUNT_REGISTER));
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(options_->ShowOptions(0), E_FAIL);
  EXPECT_FALSE(registerEnabled);
  // Pages of a sheet are recorded by template id like dialogs, so this confirms that the account
  // page was created once.
  EXPECT_EQ(Shown(ui_, IDD_PROP_ACCOUNT), 1u);
}

}  // namespace
}  // namespace apptest
