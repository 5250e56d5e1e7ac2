// The field's keys against the SMS composer's accelerator table, in each loop that runs a
// composer: the UI driver's pump, the framework's loop and the utility library's loop with the
// framework's pre-translation installed. The field sees every key first; the tables get only the
// keys it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/shared/controls/CAutoCompleteEdit.h"
#include "common/shared/controls/tests/field_test_util.h"
#include "legacy/qbase/Synchronization/QThread.h"
#include "platform/controls/control_base.h"
#include "platform/controls/ui_actions.h"
#include "platform/framework/afx_app.h"
#include "platform/testing/sandbox.h"
#include "platform/window/input.h"

using namespace kr_field_test;
namespace input = platform::input;

namespace {

enum class Loop { kDriver, kFramework, kUtility };

// Ends its loop once the queue has run empty.
class CQuitOnIdleApp : public CWinApp {
 public:
  CQuitOnIdleApp() : CWinApp("Field keys") {}
  BOOL OnIdle(LONG count) override {
    CWinApp::OnIdle(count);
    PostQuitMessage(0);
    return FALSE;
  }
};

class FieldKeysTest : public FieldFixture, public ::testing::WithParamInterface<Loop> {
 protected:
  void SetUp() override {
    OpenField(0);
    if (HasFatalFailure()) return;
    ASSERT_NE(frame_.tables[0], nullptr);
    app_.m_pMainWnd = &frame_;
  }
  void TearDown() override { app_.m_pMainWnd = nullptr; }

  // Reads the queued input through the loop under test until the queue is empty.
  void Run() override {
    switch (GetParam()) {
      case Loop::kDriver:
        platform::ui::Pump(frame_.m_hWnd);
        break;
      case Loop::kFramework:
        app_.Run();
        break;
      case Loop::kUtility: {
        QThread thread;
        thread.SetPreTranslateHook([](MSG& msg) { return AfxPreTranslateMessage(&msg) != FALSE; });
        thread.SetEmptyQueueCallback([] {
          AfxOnQueueEmpty();
          PostQuitMessage(0);
        });
        thread.Run();
        break;
      }
    }
  }

  CQuitOnIdleApp app_;
};

TEST_P(FieldKeysTest, EscHidesTheSuggestionsFirstAndClosesOnlyTheSecondTime) {
  field_.AddKeyword("Anna Berg");
  Type("an");
  ASSERT_TRUE(Shown());
  Key(VK_ESCAPE);
  EXPECT_FALSE(Shown());
  EXPECT_TRUE(frame_.commands.empty());
  Key(VK_ESCAPE);
  EXPECT_EQ(frame_.commands, (std::vector<UINT>{ID_TEST_CLOSE}));
}

TEST_P(FieldKeysTest, CutAndPasteByKeyboardAreTheFieldsAndReformat) {
  Type("anna;bob");
  ASSERT_EQ(Text(), "anna; bob");
  field_.SetSel(8, 9);
  Key('X', input::kControl);
  EXPECT_EQ(Text(), "anna; bo; ");
  EXPECT_EQ(frame_.Calls(WM_RECIPIENT_VALIDATE).back().text, "bo");

  field_.SetWindowText("a,b");
  field_.SetSel(0, 3);
  Key('X', input::kControl);
  EXPECT_EQ(Text(), "");
  Key('V', input::kControl);
  EXPECT_EQ(Text(), "a,b; ");  // the entry at the caret is formatted
  EXPECT_EQ(frame_.Calls(WM_RECIPIENT_VALIDATE).back().text, "b");
  EXPECT_TRUE(frame_.commands.empty()) << "the frame saw " << frame_.commands.front();
}

TEST_P(FieldKeysTest, CtrlEnterFormatsTheEntryAndStillSends) {
  Type("anna");
  Key(VK_RETURN, input::kControl);
  EXPECT_EQ(Text(), "anna; ");
  EXPECT_EQ(frame_.commands, (std::vector<UINT>{ID_TEST_SEND}));
  Type("bo");
  Key(VK_RETURN);
  EXPECT_EQ(Text(), "anna; bo; ");
  EXPECT_EQ(frame_.commands, (std::vector<UINT>{ID_TEST_SEND}));
}

INSTANTIATE_TEST_SUITE_P(Loops, FieldKeysTest,
                         ::testing::Values(Loop::kDriver, Loop::kFramework, Loop::kUtility),
                         [](const ::testing::TestParamInfo<Loop>& info) {
                           switch (info.param) {
                             case Loop::kDriver:
                               return std::string("Driver");
                             case Loop::kFramework:
                               return std::string("Framework");
                             default:
                               return std::string("Utility");
                           }
                         });

}  // namespace
