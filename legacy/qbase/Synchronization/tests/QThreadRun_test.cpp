// QThread's default body routes each message as the form server's loop relies on: the accelerator
// table first (to the accelerator window, else the message's own), then the active window's dialog
// manager, and only then TranslateMessage and DispatchMessageA.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "legacy/qbase/Synchronization/QThread.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "platform/window/tests/recorder.h"
#include "platform/window/window.h"

namespace {

using platform::testing::M;
using platform::testing::MakeWindow;
using platform::testing::Recorder;

constexpr WORD kRefreshCommand = 101;

class QThreadRunTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    for (UINT msg : {WM_KEYDOWN, WM_CHAR, WM_COMMAND}) Recorder::Get().Watch(msg);
    Recorder::Get().On(WM_COMMAND, [this](HWND hwnd, UINT, WPARAM wparam, LPARAM) {
      // The command id and the accelerator mark (HIWORD 1).
      commands_.push_back(Tag(hwnd) + ":" + std::to_string(LOWORD(wparam)) + "/" +
                          std::to_string(HIWORD(wparam)));
      return LRESULT{0};
    });
    main_ = MakeWindow("Main", nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    other_ = MakeWindow("Other", nullptr, WS_OVERLAPPEDWINDOW);
    ASSERT_TRUE(main_ && other_);
    ASSERT_EQ(GetActiveWindow(), main_);
    ACCEL refresh{FVIRTKEY, VK_F5, kRefreshCommand};
    accel_ = CreateAcceleratorTableA(&refresh, 1);
    ASSERT_TRUE(accel_);
    // A dialog manager that claims Tab, as it does to move the focus, and notes what it was asked.
    platform::SetDialogMessageHandler([this](HWND dialog, MSG* msg) {
      asked_.push_back(Tag(dialog) + ":" + std::to_string(msg->wParam));
      return msg->message == WM_KEYDOWN && msg->wParam == VK_TAB;
    });
    Recorder::Get().Take();
  }
  void TearDown() override {
    platform::SetDialogMessageHandler(nullptr);
    Recorder::Get().On(WM_COMMAND, nullptr);
    DestroyAcceleratorTable(accel_);
    SandboxTest::TearDown();
  }
  static std::string Tag(HWND hwnd) {
    char title[32] = "";
    GetWindowTextA(hwnd, title, sizeof(title));
    return title;
  }
  // Posts the key to the window and runs the loop until the quit code behind it.
  void Run(QThread& thread, HWND target, WPARAM key) {
    ASSERT_TRUE(PostMessageA(target, WM_KEYDOWN, key, 0));
    PostQuitMessage(9);
    EXPECT_EQ(thread.Run(), 9);
  }

  HWND main_ = nullptr;
  HWND other_ = nullptr;
  HACCEL accel_ = nullptr;
  std::vector<std::string> asked_;
  std::vector<std::string> commands_;
};

TEST_F(QThreadRunTest, AnAcceleratorBecomesACommandForTheMessagesWindowAndGoesNoFurther) {
  QThread thread;
  thread.SetAccelTable(accel_);
  Run(thread, other_, VK_F5);
  EXPECT_EQ(commands_, (std::vector<std::string>{"Other:101/1"}));
  EXPECT_EQ(Recorder::Get().Take(), (std::vector<std::string>{M("Other", WM_COMMAND)}))
      << "the key itself is not dispatched";
  EXPECT_TRUE(asked_.empty()) << "the dialog manager is not asked about a translated key";
}

TEST_F(QThreadRunTest, TheAcceleratorWindowReceivesTheCommandWhenSet) {
  QThread thread;
  thread.SetAccelTable(accel_);
  EXPECT_EQ(thread.SetAccelWindow(main_), nullptr);
  Run(thread, other_, VK_F5);
  EXPECT_EQ(commands_, (std::vector<std::string>{"Main:101/1"}));
}

TEST_F(QThreadRunTest, KeysGoToTheActiveWindowsDialogManagerBeforeDispatch) {
  QThread thread;
  thread.SetAccelTable(accel_);
  // Claimed by the dialog manager: neither translated nor dispatched.
  Run(thread, other_, VK_TAB);
  EXPECT_EQ(asked_, (std::vector<std::string>{"Main:" + std::to_string(VK_TAB)}))
      << "asked with the active window, not the message's";
  EXPECT_TRUE(Recorder::Get().Take().empty());
  // Not claimed: translated and dispatched, the character after its key.
  asked_.clear();
  Run(thread, other_, 'X');
  EXPECT_EQ(Recorder::Get().Take(),
            (std::vector<std::string>{M("Other", WM_KEYDOWN), M("Other", WM_CHAR)}));
  EXPECT_EQ(asked_, (std::vector<std::string>{"Main:" + std::to_string('X'),
                                              "Main:" + std::to_string('x')}));
  EXPECT_TRUE(commands_.empty());
}

TEST_F(QThreadRunTest, WithoutATableAnAcceleratorKeyIsAnOrdinaryKey) {
  QThread thread;
  Run(thread, other_, VK_F5);
  EXPECT_TRUE(commands_.empty());
  EXPECT_EQ(Recorder::Get().Take(), (std::vector<std::string>{M("Other", WM_KEYDOWN)}));
}

// A provider that acts only when the loop's queue is empty: it posts one message per turn, and
// once it has posted them all, ends the loop.
class PostingProvider final : public platform::InteractionProvider {
 public:
  explicit PostingProvider(HWND target) : target_(target) {}
  int AnswerMessageBox(const platform::MessageBoxRequest&) override { return IDOK; }
  bool OnThreadIdle() override {
    MSG waiting;
    if (PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE)) queue_was_full_ = true;
    ++turns_;
    if (posted_ == 3) {
      PostQuitMessage(4);
      return false;
    }
    PostMessageA(target_, WM_KEYDOWN, VK_F1 + posted_++, 0);
    return true;
  }
  int turns_ = 0;
  int posted_ = 0;
  bool queue_was_full_ = false;

 private:
  HWND target_;
};

TEST_F(QThreadRunTest, AnEmptyQueueGivesTheInteractionProviderItsTurns) {
  QThread thread;
  int empty_calls = 0;
  thread.SetEmptyQueueCallback([&] { ++empty_calls; });
  PostingProvider provider(other_);
  platform::SetInteractionProvider(&provider);
  EXPECT_EQ(thread.Run(), 4);
  platform::SetInteractionProvider(nullptr);
  EXPECT_EQ(provider.turns_, 4);
  EXPECT_FALSE(provider.queue_was_full_) << "a turn comes only while nothing waits";
  EXPECT_EQ(empty_calls, 4) << "the empty-queue callback runs before each turn";
  EXPECT_EQ(Recorder::Get().Take(),
            (std::vector<std::string>{M("Other", WM_KEYDOWN), M("Other", WM_KEYDOWN),
                                      M("Other", WM_KEYDOWN)}));
}

}  // namespace
