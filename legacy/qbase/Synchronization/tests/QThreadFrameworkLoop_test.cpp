// A program with both application classes runs the utility library's loop with the framework's
// pre-translation and idle tidy-up installed: a key reaches the focused control first, then the
// frame's table, and the framework's temporary window objects are freed whenever the queue runs
// empty.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "legacy/qbase/Synchronization/QThread.h"
#include "platform/controls/control_base.h"
#include "platform/controls/interaction.h"
#include "platform/framework/afx_app.h"
#include "platform/testing/sandbox.h"
#include "platform/window/input.h"

namespace {

constexpr UINT kFieldId = 77;

class CCommandFrame : public CWnd {
 public:
  std::string log;
  HACCEL table = nullptr;
  BOOL PreTranslateMessage(MSG* msg) override {
    return table != nullptr && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
           TranslateAcceleratorA(m_hWnd, table, msg);
  }

 protected:
  void OnCommandRange(UINT id) { log += "command " + std::to_string(id) + ";"; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCommandFrame, CWnd)
ON_COMMAND_RANGE(9001, 9010, OnCommandRange)
END_MESSAGE_MAP()

// A field that handles Esc and Ctrl+X itself, as the recipient field's suggestion list does.
class CKeyField : public CWnd {
 public:
  std::string log;
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message != WM_KEYDOWN) return FALSE;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (msg->wParam == VK_ESCAPE || (control && msg->wParam == 'X')) {
      log += msg->wParam == VK_ESCAPE ? "esc;" : "ctrl-x;";
      return TRUE;
    }
    return FALSE;
  }
};

// Installs the framework into a utility-library thread as the program's start-up does; `idle`
// runs after the framework's tidy-up each time the queue runs empty.
void InstallFramework(QThread& thread, std::function<void()> idle) {
  thread.SetPreTranslateHook([](MSG& msg) { return AfxPreTranslateMessage(&msg) != FALSE; });
  thread.SetEmptyQueueCallback([idle] {
    AfxOnQueueEmpty();
    idle();
  });
}

class FrameworkUnderTheUtilityLoop : public platform::testing::SandboxTest {
 protected:
  void SetUp() override { platform::controls::RegisterStandardControls(); }
  platform::ScriptedInteractions boxes_;
};

TEST_F(FrameworkUnderTheUtilityLoop, KeysReachTheFieldThenTheFrameAndTemporariesAreFreed) {
  CWinApp app("Utility loop");
  CCommandFrame frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                             nullptr, nullptr));
  app.m_pMainWnd = &frame;
  ACCEL keys[] = {
      {FVIRTKEY | FCONTROL, 'X', 9001}, {FVIRTKEY, VK_ESCAPE, 9002}, {FVIRTKEY, VK_F5, 9003}};
  frame.table = CreateAcceleratorTableA(keys, 3);
  ASSERT_NE(
      CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, frame.m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kFieldId)), nullptr, nullptr),
      nullptr);
  CKeyField field;
  ASSERT_TRUE(field.SubclassDlgItem(kFieldId, &frame));
  SetActiveWindow(frame.m_hWnd);
  field.SetFocus();
  CWnd::FromHandle(GetDesktopWindow());  // a temporary object the idle tidy-up must free
  ASSERT_GE(CWnd::TemporaryCount(), 1u);

  ASSERT_TRUE(platform::input::PressKey(VK_ESCAPE));
  ASSERT_TRUE(platform::input::PressKey('X', platform::input::kControl));
  ASSERT_TRUE(platform::input::PressKey(VK_F5));

  QThread thread;
  size_t temporariesAtIdle = 99;
  InstallFramework(thread, [&] {
    temporariesAtIdle = CWnd::TemporaryCount();
    PostQuitMessage(4);  // the keys have been handled once the queue runs empty
  });
  EXPECT_EQ(thread.Run(), 4);
  EXPECT_EQ(field.log, "esc;ctrl-x;");
  EXPECT_EQ(frame.log, "command 9003;") << "only the key nobody took reaches the frame's table";
  EXPECT_EQ(temporariesAtIdle, 0u);
  DestroyAcceleratorTable(frame.table);
  app.m_pMainWnd = nullptr;
}

}  // namespace
