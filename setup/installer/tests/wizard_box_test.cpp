// The wizard's timer against its own message boxes, in process: a box's message loop may run the
// page's timer, so these tests close the mail client's window while a box is open and let a tick
// through before the box is answered, as such a loop would.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "legacy/qbase/Application/QGlobalData.h"
#include "platform/controls/control_types.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/module/library.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "setup/installer/KrExtensionSetup.h"
#include "setup/installer/KrMainWindow.h"
#include "setup/installer/KrOutlookHelpWindow.h"
#include "setup/installer/tests/installer_test_util.h"
#include "tools/host/tests/host_process.h"

namespace {

using installer_test::InstallerTest;
using installer_test::kInstaller;
using installer_test::kLibrary;
using platform::testing::CountLinesContaining;

constexpr auto kLimit = std::chrono::seconds(60);

// Answers each box through the test's function, and keeps what was asked.
class BoxProvider final : public platform::InteractionProvider {
 public:
  std::function<int(const platform::MessageBoxRequest&)> answer;
  std::vector<std::string> asked;
  int AnswerMessageBox(const platform::MessageBoxRequest& box) override {
    asked.push_back(box.text);
    return answer(box);
  }
};

class WizardBoxTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    QGlobalData::SetInstance(GetModuleHandleA(nullptr));
    platform::SetInteractionProvider(&boxes_);
    ASSERT_TRUE(host_.Start(KR_HOST, {"--engine", KR_HOST, "--no-register", "-"}));
    host_.Send("mail-window");
    ASSERT_TRUE(host_.WaitFor("mail-window: up")) << host_.Output();
    office_ = Office();
    setup_ = std::make_unique<KrExtensionSetup>();
    ASSERT_EQ(setup_->Run({kInstaller, "/ACT=install", "/DLL=" + kLibrary, "/DST=" + office_,
                           "/LOC=user", "/WFO=yes"}),
              KrExtensionSetup::kCancelled);
    ASSERT_NE(setup_->GetMainWindow(), nullptr);
    wizard_ = setup_->GetMainWindow()->GetHwnd();
  }
  void TearDown() override {
    setup_.reset();
    platform::SetInteractionProvider(nullptr);
    InstallerTest::TearDown();
  }

  // What a box's own loop would do meanwhile: the mail client's window goes, and the page's
  // timer ticks at least once.
  void CloseMailWindowAndTick() {
    host_.Mark();
    host_.Send("close-mail-window");
    ASSERT_TRUE(host_.WaitFor("close-mail-window: closed")) << host_.Output();
    const auto end = std::chrono::steady_clock::now() + kLimit;
    for (;;) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          ADD_FAILURE() << "the program ended under an open box";
          PostQuitMessage(static_cast<int>(msg.wParam));
          return;
        }
        DispatchMessageA(&msg);
        if (msg.message == WM_TIMER && msg.hwnd == wizard_) return;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "no tick came";
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
  }
  void Click(HWND window, UINT id, WORD code = BN_CLICKED) {
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, code),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, static_cast<int>(id))));
  }
  // The program's loop until its quit message: the quit code (-99 when none came in time).
  int RunLoop() {
    const auto end = std::chrono::steady_clock::now() + kLimit;
    for (;;) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
        DispatchMessageA(&msg);
      }
      if (std::chrono::steady_clock::now() > end) return -99;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
  }
  int Installs() { return CountLinesContaining(LogText(), "| Installing"); }
  int Exceptions() { return CountLinesContaining(LogText(), "Exception"); }

  BoxProvider boxes_;
  hosttest::HostProcess host_;
  std::string office_;
  std::unique_ptr<KrExtensionSetup> setup_;
  HWND wizard_ = nullptr;
};

TEST_F(WizardBoxTest, YesAfterTheMailClientClosedUnderTheCancelBoxEndsWithNothingDone) {
  boxes_.answer = [&](const platform::MessageBoxRequest&) {
    CloseMailWindowAndTick();
    EXPECT_TRUE(IsWindow(wizard_)) << "the tick did nothing while the box was open";
    EXPECT_EQ(Installs(), 0);
    return IDYES;
  };
  Click(wizard_, KrMainWindow::kCancelId);
  EXPECT_EQ(RunLoop(), KrExtensionSetup::kCancelled);
  EXPECT_FALSE(IsWindow(wizard_));
  EXPECT_EQ(Installs(), 0) << LogText();
  EXPECT_EQ(Exceptions(), 0) << LogText();
  EXPECT_EQ(boxes_.asked.size(), 1u);
}

TEST_F(WizardBoxTest, NoAfterTheMailClientClosedUnderTheCancelBoxRunsTheSequenceOnTheNextTick) {
  boxes_.answer = [&](const platform::MessageBoxRequest&) {
    CloseMailWindowAndTick();
    return IDNO;
  };
  Click(wizard_, KrMainWindow::kCancelId);
  EXPECT_TRUE(IsWindow(wizard_));
  EXPECT_EQ(RunLoop(), 0) << LogText();
  EXPECT_EQ(Installs(), 1) << LogText();
  // A tick already queued behind the one that ran the sequence does nothing.
  setup_->GetMainWindow()->OnTimer(KrMainWindow::kTimerId);
  EXPECT_EQ(Installs(), 1) << LogText();
  EXPECT_EQ(Exceptions(), 0) << LogText();
}

TEST_F(WizardBoxTest, MailClientClosedUnderEndsQuestionLeavesTheTroubleshooterUntilTheBoxIsGone) {
  // Help from an accelerator reaches the page through the button.
  Click(GetDlgItem(wizard_, KrMainWindow::kHelpId), KrMainWindow::kHelpId, 1);
  KrOutlookHelpWindow* help = setup_->GetMainWindow()->GetHelpWindow();
  ASSERT_NE(help, nullptr);
  const HWND help_window = help->GetHwnd();
  ASSERT_TRUE(IsWindow(help_window));
  EXPECT_FALSE(IsWindowEnabled(wizard_));
  boxes_.answer = [&](const platform::MessageBoxRequest& box) {
    if (boxes_.asked.size() == 1) {
      EXPECT_EQ(box.style & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
      CloseMailWindowAndTick();
      return IDYES;
    }
    // The error box: the troubleshooter and the page are still there, and stay so under a tick.
    EXPECT_EQ(box.text, "Unable to close Microsoft Outlook.");
    EXPECT_EQ(box.caption, "Error");
    MSG msg;
    const auto end = std::chrono::steady_clock::now() + kLimit;
    bool ticked = false;
    while (!ticked && std::chrono::steady_clock::now() < end) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
        ticked = ticked || (msg.message == WM_TIMER && msg.hwnd == wizard_);
      }
    }
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(IsWindow(help_window));
    EXPECT_EQ(Installs(), 0);
    return IDOK;
  };
  Click(help_window, KrOutlookHelpWindow::kEndId);
  EXPECT_EQ(boxes_.asked.size(), 2u);
  EXPECT_EQ(CountLinesContaining(LogText(), "Unable to find Outlook window"), 1) << LogText();
  EXPECT_TRUE(IsWindow(help_window)) << "the troubleshooter stays after the error";
  EXPECT_EQ(RunLoop(), 0) << LogText();
  EXPECT_FALSE(IsWindow(help_window));
  EXPECT_EQ(Installs(), 1) << LogText();
  EXPECT_EQ(Exceptions(), 0) << LogText();
}

}  // namespace
