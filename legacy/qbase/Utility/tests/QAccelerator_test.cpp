// The accelerator table builder and the loop that uses it: the table turns keys into commands,
// unless the loop's pre-translation hook (the focused control's walk) takes the key first.
#include "legacy/qbase/Utility/QAccelerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "legacy/qbase/Synchronization/QThread.h"
#include "platform/testing/sandbox.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/tests/recorder.h"
#include "platform/window/window.h"

namespace {

using platform::testing::MakeWindow;
using platform::testing::Recorder;

TEST(QAccelerator, AddBeyondTheCapacityAndEarlyRegisterChangeNothing) {
  QAccelerator accelerator;
  accelerator.SetSize(2);
  EXPECT_EQ(accelerator.Add(FVIRTKEY | FCONTROL, 'N', 10014), 1);
  HACCEL table = reinterpret_cast<HACCEL>(0xdeadbeef);
  EXPECT_FALSE(accelerator.Register(&table)) << "one entry is still missing";
  EXPECT_EQ(table, reinterpret_cast<HACCEL>(0xdeadbeef));
  EXPECT_EQ(accelerator.GetHandle(), nullptr) << "no table was created";
  EXPECT_EQ(accelerator.Add(FVIRTKEY, VK_ESCAPE, 301), 2);
  EXPECT_EQ(accelerator.Add(FVIRTKEY, VK_F1, 10010), 0) << "full";
  EXPECT_EQ(accelerator.GetCount(), 2);

  ASSERT_TRUE(accelerator.Register(&table));
  EXPECT_EQ(table, accelerator.GetHandle());
  ACCEL entries[3] = {};
  ASSERT_EQ(CopyAcceleratorTableA(table, entries, 3), 2);
  EXPECT_EQ(entries[0].cmd, 10014);
  EXPECT_EQ(entries[1].key, VK_ESCAPE) << "the refused third entry did not replace the second";
}

class AcceleratorLoop : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    Recorder::Get().Watch(WM_KEYDOWN);
    Recorder::Get().On(WM_COMMAND, [this](HWND, UINT, WPARAM wparam, LPARAM) {
      commands_.push_back(LOWORD(wparam));
      return LRESULT{0};
    });
    frame_ = MakeWindow("Frame", nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    control_ = MakeWindow("Control", frame_, WS_CHILD | WS_VISIBLE);
    ASSERT_TRUE(frame_ && control_);
    SetFocus(control_);
    accelerator_.SetSize(2);
    accelerator_.Add(FVIRTKEY | FCONTROL, 'N', 10014);
    accelerator_.Add(FVIRTKEY, VK_ESCAPE, 301);
    HACCEL table = nullptr;
    ASSERT_TRUE(accelerator_.Register(&table));
    loop_.SetAccelTable(table);
    Recorder::Get().Take();
  }
  void TearDown() override {
    Recorder::Get().On(WM_COMMAND, nullptr);
    SandboxTest::TearDown();
  }
  // Presses the key and runs the loop until the quit message behind it.
  void Press(int vk, unsigned modifiers) {
    ASSERT_TRUE(platform::input::PressKey(vk, modifiers));
    PostQuitMessage(0);
    EXPECT_EQ(loop_.Run(), 0);
  }

  HWND frame_ = nullptr;
  HWND control_ = nullptr;
  QAccelerator accelerator_;
  QThread loop_;
  std::vector<int> commands_;
};

TEST_F(AcceleratorLoop, ARegisteredTableTurnsCtrlNIntoItsCommand) {
  Press('N', platform::input::kControl);
  EXPECT_EQ(commands_, std::vector<int>{10014});
}

TEST_F(AcceleratorLoop, AControlThatTakesEscInItsPreTranslationGetsItBeforeTheTable) {
  std::vector<std::string> hooked;
  loop_.SetPreTranslateHook([&](MSG& msg) {
    hooked.push_back(std::to_string(msg.message) + "/" + std::to_string(msg.wParam));
    // The focused control wants Esc (it closes its own list): it gets the key itself.
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_ESCAPE || GetFocus() != control_)
      return false;
    DispatchMessageA(&msg);
    return true;
  });
  Press(VK_ESCAPE, 0);
  EXPECT_TRUE(commands_.empty()) << "the table's Esc command did not run";
  EXPECT_EQ(Recorder::Get().Take(),
            std::vector<std::string>{platform::testing::M("Control", WM_KEYDOWN)});
  EXPECT_EQ(hooked.front(), std::to_string(WM_KEYDOWN) + "/" + std::to_string(VK_ESCAPE));

  // A key the hook leaves goes on to the table.
  Press('N', platform::input::kControl);
  EXPECT_EQ(commands_, std::vector<int>{10014});
}

TEST_F(AcceleratorLoop, TheEmptyQueueCallbackRunsBeforeTheLoopWaits) {
  int calls = 0;
  loop_.SetEmptyQueueCallback([&] {
    // The first empty queue: the callback ends the loop.
    if (++calls == 1) PostQuitMessage(5);
  });
  EXPECT_EQ(loop_.Run(), 5);
  EXPECT_EQ(calls, 1);
}

}  // namespace
