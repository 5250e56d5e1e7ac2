// The dialog base on a template of the start-up probe's script (its file read as a resource
// module), run modally through the dialog manager.
#include "legacy/qbase/Window/QDialogBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "legacy/qbase/Application/QGlobalData.h"
#include "platform/controls/dialog.h"
#include "platform/controls/interaction.h"
#include "platform/module/library.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// The template with this id must exist in the module loaded by the fixture; the missing-template
// test uses 999 instead.
constexpr WORD kProbeDialog = 300;

class RecordingDialog : public QDialogBase {
 public:
  bool HandleMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result, int reserved) override {
    messages.push_back(message);
    // Or-ing keeps a single non-zero value visible to the test, whatever the later messages carry.
    reserved_seen |= reserved != 0;
    // TRUE leaves the initial focus to the dialog manager. Every other message is recorded but
    // reported as unhandled.
    if (message == WM_INITDIALOG) result = TRUE;
    return message == WM_INITDIALOG;
  }
  std::vector<UINT> messages;
  bool reserved_seen = false;
};

class QDialogBaseTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    // Mapped as data, the module supplies its resources without running any of its code. It has to
    // be the global instance before DoModal looks up a template.
    module_ = LoadLibraryExA(QBASE_QAPP_PROBE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr);
    QGlobalData::SetInstance(module_);
  }
  void TearDown() override {
    // The global instance is cleared before the module is freed, so it never names an unmapped
    // module.
    QGlobalData::SetInstance(nullptr);
    FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(QDialogBaseTest, DoModalAnswersTheEndDialogValue) {
  platform::ScriptedInteractions script;
  RecordingDialog dialog;
  LONG_PTR procedure = 0;
  HWND seen = nullptr;
  // DoModal blocks until the dialog ends, so the callback is queued beforehand. It samples the
  // handle and procedure while the dialog is alive, then ends it with 42.
  script.OnNextIdle([&](HWND modal) {
    seen = dialog.GetHwnd();
    procedure = GetWindowLongPtrA(modal, DWLP_DLGPROC);
    dialog.EndDialog(42);
  });
  EXPECT_EQ(dialog.DoModal(MAKEINTRESOURCEA(kProbeDialog), nullptr, 0), 42);
  EXPECT_NE(seen, nullptr) << "the object knew its dialog";
  EXPECT_EQ(procedure, reinterpret_cast<LONG_PTR>(&QDialogBase::DialogProc))
      << "binding the object left the dialog procedure in place";
  ASSERT_FALSE(dialog.messages.empty());
  // A template with a font makes the dialog manager send WM_SETFONT before WM_INITDIALOG, when no
  // object is bound yet.
  EXPECT_EQ(dialog.messages.front(), static_cast<UINT>(WM_INITDIALOG))
      << "nothing before WM_INITDIALOG reached the handler";
  EXPECT_NE(std::find(dialog.messages.begin(), dialog.messages.end(), WM_DESTROY),
            dialog.messages.end());
  EXPECT_EQ(dialog.GetHwnd(), nullptr) << "forgotten at WM_DESTROY";
  EXPECT_FALSE(dialog.reserved_seen);
}

TEST_F(QDialogBaseTest, AMessageBeforeInitDialogGetsZero) {
  HWND plain =
      CreateWindowExA(0, "#32770", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(QDialogBase::DialogProc(plain, WM_SETFONT, 0, 0), 0);
  EXPECT_EQ(GetWindowLongPtrA(plain, DWLP_USER), 0) << "no object was bound";
  DestroyWindow(plain);
}

TEST_F(QDialogBaseTest, AMissingTemplateAnswersMinusOne) {
  RecordingDialog dialog;
  EXPECT_EQ(dialog.DoModal(MAKEINTRESOURCEA(999), nullptr, 0), -1);
  EXPECT_TRUE(dialog.messages.empty());
}

}  // namespace
