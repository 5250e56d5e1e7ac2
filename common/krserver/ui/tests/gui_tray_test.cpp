// The GUI management window's tray icon, balloons and client-update answer.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clientcore/KrResultRecords.h"
#include "common/krserver/core/CUpdateInfo.h"
#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/CGuiManagement.h"
#include "common/shared/branding/BrandingPictures.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/shell/notify_icon.h"
#include "platform/shell/shell_execute.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

// POSIX leaves it to the program to declare this. It is passed to posix_spawn so that the peer
// runs with the same environment as the test.
extern char** environ;

namespace {

using platform::testing::UiDriver;
using platform::testing::UiWindow;

// Waits for a condition another thread or process brings about; the limit only guards against a
// hang.
bool Eventually(const std::function<bool()>& condition) {
  // A steady clock keeps the limit right when the system time is changed. The condition is tested
  // before the limit, so one that already holds returns true without sleeping.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<platform::shell::TrayIcon> Tray() {
  return platform::shell::ReadTray();
}

int UrlsOpened() {
  int n = 0;
  // The comparison adds 1 for a url entry and 0 for other kinds, so the count covers web pages and
  // not everything the shell was asked to do.
  for (const auto& request : platform::shell::ReadShellRecord()) n += request.kind == "url";
  return n;
}

// In these tests the value is a list of six flags such as "1,1,1,1,1,0"; the last one belongs to
// the update reminder.
std::string Alerts() {
  return KrSettings::ReadString("", KrSettings::GetAddinKey(), "AlertListbox");
}

void SetAlerts(const std::string& text) {
  KrSettings::WriteString(text, KrSettings::GetAddinKey(), "AlertListbox");
}

// Posts one message (a number, or a registered message's name) to the GUI window from another
// process of the user.
void PostFromPeer(const std::string& messageText, WPARAM wParam, LPARAM lParam = 0) {
  const std::string wParamText = std::to_string(wParam);
  const std::string lParamText = std::to_string(lParam);
  // The message goes as text, which lets one helper serve both numbers and names: the peer
  // registers what it can't read as a number. lParam is passed even when it is 0, so the peer gets
  // its longer form with four arguments.
  std::vector<char*> argv = {
      const_cast<char*>(KR_GUI_PEER),         const_cast<char*>("KrGUIManagementWindow"),
      const_cast<char*>(messageText.c_str()), const_cast<char*>(wParamText.c_str()),
      const_cast<char*>(lParamText.c_str()),  nullptr};
  pid_t pid = 0;
  // A failed ASSERT leaves this helper but not the test that called it; the test goes on and is
  // marked as failed.
  ASSERT_EQ(posix_spawn(&pid, KR_GUI_PEER, nullptr, nullptr, argv.data(), environ), 0);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the peer could not post";
}

void PostFromPeer(UINT message, WPARAM wParam) {
  PostFromPeer(std::to_string(message), wParam);
}

// What the shell posts when the user clicks the engine's balloon, sent by another process.
void ClickBalloonFromPeer() {
  // A registered message name gives the same number in each process, so the peer's message matches
  // the callback the icon was added with. wParam carries the icon's id and lParam the event.
  PostFromPeer("KrTrayNotifyMsg", CGuiManagement::kTrayIconId, NIN_BALLOONUSERCLICK);
}

// Mind the order: the address goes into UpdateText2 and the message into UpdateText3. The
// remaining fields stay zero.
void Answer(CUpdateInfo& info, const char* version, const char* message, const char* address) {
  clientcore::KRUPDATE_RESULT record{};
  record.UpdateText1 = const_cast<char*>(version);
  record.UpdateText3 = const_cast<char*>(message);
  record.UpdateText2 = const_cast<char*>(address);
  info.Assign(record);
}

// Gives each test a running GUI window with an empty shell record. Tests act on it by posting
// messages, then either wait with Eventually for a visible change or call Settle when no change is
// expected.
class GuiTrayTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    InstallBrandingPictureLoader();
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0");
    platform::shell::ClearShellRecord();
    // Set before Create, so the GUI thread has its update answer from the moment it starts.
    gui_.SetUpdateInfo(&info_);
    ASSERT_EQ(gui_.Create(), S_OK);
  }
  // Also runs after tests that have stopped the window themselves, so the result is not checked.
  void TearDown() override { gui_.Stop(); }
  HWND Window() const { return gui_.GetSafeHwnd(); }
  // Everything posted to the window before this has been handled once it returns.
  void Settle() {
    // Works because the window handles posted messages in order. Each call asks for a value not
    // used before (600001, then 600002), so an earlier request can't satisfy the wait. The values
    // are high to keep the reminder from going off during a test.
    static UINT elapse = 600000;
    ASSERT_TRUE(gui_.RequestReminderTimer(++elapse));
    ASSERT_TRUE(Eventually([&] { return gui_.GetReminderTimer() == elapse; }));
  }
  bool IconShown() {
    const auto tray = Tray();
    // Demands exactly one icon in the tray, so a duplicate fails this as surely as none at all.
    return tray.size() == 1 && tray[0].window == Window() && tray[0].id == 1;
  }

  // Declared before gui_, which holds a pointer to it, and therefore destroyed after it.
  CUpdateInfo info_;
  CGuiManagement gui_;
};

TEST_F(GuiTrayTest, IconShownAndHiddenByOtherProcesses) {
  PostFromPeer(CGuiManagement::kTrayIconMessage, 1);
  PostFromPeer(CGuiManagement::kTrayIconMessage, 1);
  ASSERT_TRUE(Eventually([&] { return IconShown(); }));
  // IconShown may already be true after the first of the two posts; this makes sure the second has
  // been handled before the icons are counted.
  Settle();
  auto tray = Tray();
  ASSERT_EQ(tray.size(), 1u) << "shown once";
  EXPECT_EQ(tray[0].tip, "MedioraOutlook");
  EXPECT_TRUE(tray[0].has_icon);
  EXPECT_EQ(tray[0].callback_message, RegisterWindowMessageA("KrTrayNotifyMsg"));
  EXPECT_TRUE(gui_.IsTrayIconShown());
  EXPECT_TRUE(platform::shell::RenderTrayToPng(
      platform::testing::ScopedSandbox::ArtefactPath("tray_icon.png")));

  PostFromPeer(CGuiManagement::kTrayIconMessage, 2);
  // Nothing visible follows from wParam 2, so there is no change to wait for. Without this the
  // check could pass before the message was read.
  Settle();
  EXPECT_TRUE(IconShown()) << "wParam 2 does nothing";
  PostFromPeer(CGuiManagement::kTrayIconMessage, 0);
  ASSERT_TRUE(Eventually([&] { return Tray().empty(); }));
  EXPECT_FALSE(gui_.IsTrayIconShown());
  PostFromPeer(CGuiManagement::kTrayIconMessage, 0);
  Settle();
  EXPECT_TRUE(Tray().empty()) << "hiding a hidden icon does nothing";
}

TEST_F(GuiTrayTest, IconAddedAgainAfterABalloonHasItsPictureTipAndCallback) {
  PostMessageA(Window(), CGuiManagement::kTrayIconMessage, 1, 0);
  ASSERT_TRUE(Eventually([&] { return IconShown(); }));
  // Posts the timer's message directly, which brings up the balloon without setting a timer. The
  // timeout of 30000 then shows that it was the reminder: the update balloon uses 29000.
  PostMessageA(Window(), WM_TIMER, CGuiManagement::kReminderTimerId, 0);
  ASSERT_TRUE(Eventually([&] { return !Tray().empty() && Tray()[0].balloon_timeout == 30000; }));
  PostMessageA(Window(), CGuiManagement::kTrayIconMessage, 0, 0);
  ASSERT_TRUE(Eventually([&] { return Tray().empty(); }));
  PostMessageA(Window(), CGuiManagement::kTrayIconMessage, 1, 0);
  ASSERT_TRUE(Eventually([&] { return IconShown(); }));
  // The balloon in between must leave nothing behind that would make the second add incomplete.
  const auto tray = Tray();
  EXPECT_TRUE(tray[0].has_icon);
  EXPECT_EQ(tray[0].tip, "MedioraOutlook");
  EXPECT_EQ(tray[0].callback_message, RegisterWindowMessageA("KrTrayNotifyMsg"));
}

TEST_F(GuiTrayTest, FailedAddLeavesTheIconNotShown) {
  // Someone else holds (window, 1) already: the add fails.
  NOTIFYICONDATAA other{};
  // The other fields stay zero, so this entry has neither picture nor tip. It takes up the pair of
  // window and id, which has to be unique in the tray.
  other.cbSize = sizeof other;
  other.hWnd = Window();
  other.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &other));
  PostFromPeer(CGuiManagement::kTrayIconMessage, 1);
  Settle();
  EXPECT_FALSE(gui_.IsTrayIconShown());
  // Takes away the entry this test added itself; the window doesn't count it as its own icon.
  Shell_NotifyIconA(NIM_DELETE, &other);
}

TEST_F(GuiTrayTest, StopRemovesTheIcon) {
  PostMessageA(Window(), CGuiManagement::kTrayIconMessage, 1, 0);
  ASSERT_TRUE(Eventually([&] { return IconShown(); }));
  // No waiting is needed after this: the icon has to be gone by the time Stop returns.
  EXPECT_TRUE(gui_.Stop());
  EXPECT_TRUE(Tray().empty());
  EXPECT_FALSE(gui_.IsTrayIconShown());
}

TEST_F(GuiTrayTest, ReminderBalloonOnceAndItsClickOpensNothing) {
  PostMessageA(Window(), CGuiManagement::kTrayIconMessage, 1, 0);
  ASSERT_TRUE(Eventually([&] { return IconShown(); }));
  // A real timer this time, so the whole way from request to balloon is covered.
  ASSERT_TRUE(gui_.RequestReminderTimer(10));
  ASSERT_TRUE(Eventually([&] { return !Tray()[0].balloon_text.empty(); }));
  // Read once the balloon is visible. A timer still set here would bring the same balloon again.
  EXPECT_EQ(gui_.GetReminderTimer(), 0u) << "the timer is killed before the balloon shows";
  const auto icon = Tray()[0];
  EXPECT_EQ(icon.balloon_title, "Forgotten that you can send messages to mobile phones?");
  EXPECT_EQ(icon.balloon_text, "Click here to compose a new message...");
  EXPECT_EQ(icon.balloon_timeout, 30000u);
  EXPECT_EQ(icon.balloon_flags, NIIF_INFO);
  EXPECT_TRUE(platform::shell::RenderTrayToPng(
      platform::testing::ScopedSandbox::ArtefactPath("reminder_balloon.png")));
  // The click is made in two ways, through the shell's own helper and as a message from another
  // process; neither may open a page.
  ASSERT_TRUE(platform::shell::ClickBalloon(Window(), 1));
  ClickBalloonFromPeer();
  Settle();
  Settle();  // a click would post the download request, handled by the second round
  EXPECT_TRUE(platform::shell::ReadShellRecord().empty());
}

TEST_F(GuiTrayTest, UpdateBalloonAndItsClickOpensTheDownloadPage) {
  Answer(info_, "4.6.0.10", "Version 4.6.0.10 is out.", "https://dl.example/client");
  PostMessageA(Window(), CGuiManagement::kTrayIconMessage, 1, 0);
  ASSERT_TRUE(Eventually([&] { return IconShown(); }));
  PostMessageA(Window(), WM_TIMER, CGuiManagement::kUpdateBalloonTimerId, 0);
  // 29000 tells this balloon from the reminder's. The click that follows depends on it, since a
  // click on the reminder opens nothing.
  ASSERT_TRUE(Eventually([&] { return Tray()[0].balloon_timeout == 29000; }));
  const auto icon = Tray()[0];
  EXPECT_EQ(icon.balloon_title, "Update available");
  // The text is the message of the answer followed by a fixed sentence, joined with a space.
  EXPECT_EQ(icon.balloon_text, "Version 4.6.0.10 is out. Click here for download page.");
  EXPECT_TRUE(platform::shell::RenderTrayToPng(
      platform::testing::ScopedSandbox::ArtefactPath("update_balloon.png")));
  ClickBalloonFromPeer();
  ASSERT_TRUE(Eventually([] { return UrlsOpened() == 1; }));
  // Handles what is still queued before the record is counted, so that a second opening caused by
  // it would show up.
  Settle();
  const auto record = platform::shell::ReadShellRecord();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0].file, "https://dl.example/client");
  EXPECT_EQ(record[0].show, SW_SHOWNORMAL);
}

// The answer of an update check, asked on this thread as the options object does.
TEST_F(GuiTrayTest, UpdateAnswer) {
  // Not visible; it serves as the owner handle passed in wParam, which the box must then report as
  // its owner.
  HWND owner = CreateWindowExA(0, "Static", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  struct Case {
    const char* offered;
    const char* installed;  // null: no ProductVersion
    const char* alertsBefore;
    int action;  // IDOK or IDCANCEL after flipping the box; 0: no dialog expected
    LPARAM explicitly;
    int urls;
    const char* alertsAfter;
    bool noUpdateBox;
  };
  // The first row starts with the last flag 0, so the box is checked; flipping clears it, OK opens
  // one page and the flag becomes 1. The second does the reverse and cancels: no page, yet the
  // flag is still saved as 0. Build 10 against 5 needs a comparison by number, as text would put
  // "10" first. The last two offer an older build, and just the explicit check says so.
  const std::vector<Case> cases = {
      {"4.6.0.10", "4.6.0.5", "1,1,1,1,1,0", IDOK, 1, 1, "1,1,1,1,1,1", false},
      {"4.6.0.10", "4.6.0.5", "1,1,1,1,1,1", IDCANCEL, 1, 0, "1,1,1,1,1,0", false},
      {"4.6.0.10", nullptr, "1,1,1,1,1,1", IDCANCEL, 0, 0, "1,1,1,1,1,0", false},
      {"4.6.0.1", "4.6.0.5", "1,1,1,1,1,1", 0, 1, 0, "1,1,1,1,1,1", true},
      {"4.6.0.1", "4.6.0.5", "1,1,1,1,1,1", 0, 0, 0, "1,1,1,1,1,1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offered << " / " << (c.installed ? c.installed : "none")
                                    << " action " << c.action);
    platform::shell::ClearShellRecord();
    Answer(info_, c.offered, "Version 4.6.0.10 is out.", "https://dl.example/client");
    // Settings last from one row to the next, so this is written each time; otherwise the third
    // row would still find the second row's version.
    KrSettings::WriteString(c.installed ? c.installed : "", KrSettings::GetAddinKey(),
                            "ProductVersion");
    SetAlerts(c.alertsBefore);
    // New for each row, so the dialogs and boxes counted below belong to that row.
    UiDriver driver;
    if (c.action != 0)
      driver.OnDialog(IDD_UPDATE_REMINDER, [&](UiWindow& w) {
        // The box says the opposite of the flag: it is checked when the last flag is 0.
        EXPECT_EQ(w.Checked(IDC_UPDATE_DONT_SHOW), std::string(c.alertsBefore).back() == '0');
        w.Click(IDC_UPDATE_DONT_SHOW);
        w.Click(c.action);
      });
    // Called directly on the test's thread, so the dialog has been answered and closed when it
    // returns. The result is 1 whether or not anything was shown.
    EXPECT_EQ(gui_.OnClientUpdateNotification(reinterpret_cast<WPARAM>(owner), c.explicitly), 1);
    EXPECT_EQ(UrlsOpened(), c.urls);
    EXPECT_EQ(Alerts(), c.alertsAfter);
    EXPECT_EQ(driver.DialogsShown().size(), c.action != 0 ? 1u : 0u);
    ASSERT_EQ(driver.Boxes().size(), c.noUpdateBox ? 1u : 0u);
    if (c.noUpdateBox) {
      EXPECT_EQ(driver.Boxes()[0].text, "No update available.");
      EXPECT_EQ(driver.Boxes()[0].caption, "MedioraOutlook");
      EXPECT_EQ(driver.Boxes()[0].owner, owner);
      EXPECT_EQ(driver.Boxes()[0].style, static_cast<UINT>(MB_ICONINFORMATION | MB_OK));
    }
  }
  DestroyWindow(owner);
}

TEST_F(GuiTrayTest, DownloadAddressThatIsNoWebAddressIsNotOpened) {
  KrSettings::WriteString("4.6.0.5", KrSettings::GetAddinKey(), "ProductVersion");
  Answer(info_, "4.6.0.10", "New.", "file:///bin/sh");
  UiDriver driver;
  // OK is the button that opens the page in UpdateAnswer, so the empty record below is due to the
  // address and not to a cancel.
  driver.OnDialog(IDD_UPDATE_REMINDER, [&](UiWindow& w) { w.Click(IDOK); });
  gui_.OnClientUpdateNotification(0, 1);
  EXPECT_TRUE(platform::shell::ReadShellRecord().empty());
}

// Two answers arrive in turn while the user looks at one: what is shown and what is opened
// belong to the same answer.
TEST_F(GuiTrayTest, OneAnswerThroughout) {
  KrSettings::WriteString("4.6.0.5", KrSettings::GetAddinKey(), "ProductVersion");
  Answer(info_, "4.6.0.10", "first", "https://dl.example/first");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Even rounds write the second answer and odd ones the first. In both, the message is also the
    // last part of the address, which is what lets the test match the two afterwards.
    for (int i = 0; !done.load(); ++i)
      if (i % 2)
        Answer(info_, "4.6.0.10", "first", "https://dl.example/first");
      else
        Answer(info_, "4.6.0.11", "second", "https://dl.example/second");
  });
  std::string shown;
  UiDriver driver;
  driver.OnDialog(IDD_UPDATE_REMINDER, [&](UiWindow& w) {
    shown = w.Text(IDC_UPDATE_MESSAGE);
    w.Click(IDOK);
  });
  gui_.OnClientUpdateNotification(0, 1);
  // Must come before join, as the writer loops until it sees this.
  done.store(true);
  writer.join();
  const auto record = platform::shell::ReadShellRecord();
  ASSERT_EQ(record.size(), 1u);
  // The message ends at the first carriage return: "first\r..." gives "first", and the page opened
  // must then end in /first. Without a carriage return the whole text is used.
  const std::string which = shown.substr(0, shown.find('\r'));
  EXPECT_EQ(record[0].file, "https://dl.example/" + which) << shown;
}

// Notes the dialogs its thread shows, and answers nothing: a dialog stays open until closed.
class DialogWatcher : public platform::InteractionProvider {
 public:
  // Keeps the provider that was in place so that the destructor can put it back.
  DialogWatcher() : previous_(platform::GetInteractionProvider()) {
    platform::SetInteractionProvider(this);
  }
  ~DialogWatcher() override { platform::SetInteractionProvider(previous_); }
  int AnswerMessageBox(const platform::MessageBoxRequest&) override { return IDCANCEL; }
  // Called on the thread that shows the dialog while the test waits on its own, hence the lock. A
  // later dialog replaces the stored handle.
  void OnDialogShown(HWND dialog, int template_id) override {
    std::lock_guard<std::mutex> guard(lock_);
    shown_ = dialog;
    changed_.notify_all();
  }
  HWND WaitForDialog() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return shown_ != nullptr; });
    return shown_;
  }

 private:
  platform::InteractionProvider* previous_;
  std::mutex lock_;
  std::condition_variable changed_;
  HWND shown_ = nullptr;
};

TEST_F(GuiTrayTest, StopClosesAnUpdateReminderOpenOnTheGuiThread) {
  DialogWatcher watcher;
  KrSettings::WriteString("4.6.0.5", KrSettings::GetAddinKey(), "ProductVersion");
  // A known starting value, so the check at the end can tell that closing the dialog this way
  // saved nothing.
  SetAlerts("1,1,1,1,1,1");
  Answer(info_, "4.6.0.10", "New.", "https://dl.example/client");
  PostMessageA(Window(), CGuiManagement::kClientUpdateMessage, 0, 0);
  // Stop may be called only after the dialog is open; earlier, the test would stop an idle window
  // and prove nothing about dialogs.
  HWND dialog = watcher.WaitForDialog();
  EXPECT_TRUE(gui_.Stop()) << "returns although nobody answered";
  EXPECT_EQ(gui_.GetWorkerThreadId(), 0u);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(Alerts(), "1,1,1,1,1,1");
  EXPECT_TRUE(platform::shell::ReadShellRecord().empty());
}

}  // namespace
