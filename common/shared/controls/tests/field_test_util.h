// Test support for the recipient field: a frame that is the field's parent (it records the
// field's messages and answers them as a composer would) and translates the SMS composer's
// accelerator table and the application's, as the composer frame does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/shared/controls/CAutoCompleteEdit.h"
#include "common/shared/controls/tests/field_test_ids.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/menu.h"
#include "platform/controls/rich_edit.h"
#include "platform/controls/ui_actions.h"
#include "platform/framework/afx_base.h"
#include "platform/testing/sandbox.h"
#include "platform/window/input.h"

namespace kr_field_test {

constexpr int kFieldId = 1001;
constexpr int kOtherId = 1002;

struct Call {
  UINT message;
  WPARAM id;
  std::string text;
  bool operator==(const Call&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << "{0x" << std::hex << c.message << std::dec << ", " << c.id << ", \"" << c.text
            << "\"}";
}

class CTestFrame : public CWnd {
 public:
  std::vector<Call> calls;
  std::vector<UINT> commands;
  // The composer's answers: VALIDATE (by default: not resolved), DELKEYWORD (by default 1).
  std::function<LRESULT(const std::string&)> on_validate;
  std::function<LRESULT(const std::string&)> on_delkeyword;
  HACCEL tables[2] = {nullptr, nullptr};

  ~CTestFrame() override {
    for (HACCEL t : tables)
      if (t != nullptr) DestroyAcceleratorTable(t);
  }

  void LoadTables() {
    tables[0] = LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_TEST_SMS_FRAME));
    tables[1] = LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_TEST_APP_KEYS));
  }

  // The frame's accelerators (and dialog keys) come after the walk has offered the key to the
  // focused control.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    for (HACCEL t : tables)
      if (t != nullptr && TranslateAcceleratorA(m_hWnd, t, msg)) return TRUE;
    // Then the dialog keys, as a composer's form view takes them.
    return IsDialogMessageA(m_hWnd, msg);
  }

  std::vector<Call> Calls(UINT message) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.message == message) out.push_back(c);
    return out;
  }

 protected:
  // Menu and accelerator commands; the controls' notifications are not the frame's commands.
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override {
    if (lparam != 0) return CWnd::OnCommand(wparam, lparam);
    commands.push_back(LOWORD(wparam));
    return TRUE;
  }
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message >= WM_RECIPIENT_DETAILS && message <= WM_RECIPIENT_KILLFOCUS) {
      const bool has_text = message == WM_RECIPIENT_DETAILS || message == WM_RECIPIENT_VALIDATE ||
                            message == WM_RECIPIENT_DELKEYWORD;
      const std::string text = has_text && lparam ? reinterpret_cast<const char*>(lparam) : "";
      calls.push_back({message, wparam, text});
      if (message == WM_RECIPIENT_VALIDATE) return on_validate ? on_validate(text) : 0;
      if (message == WM_RECIPIENT_DELKEYWORD) return on_delkeyword ? on_delkeyword(text) : 1;
      return 1;
    }
    return CWnd::WindowProc(message, wparam, lparam);
  }
};

// The frame with the field at 10, 10 (300 x 24), active and the field focused. Keys typed or
// pressed are read through Run, the loop under test (by default the UI driver's pump).
class FieldFixture : public platform::testing::SandboxTest {
 protected:
  // The field gets these styles besides WS_CHILD | WS_VISIBLE.
  void OpenField(DWORD field_style) {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    platform::input::ResetForTesting();
    ASSERT_TRUE(frame_.CreateEx(0, nullptr, "Composer", WS_POPUP | WS_VISIBLE, 100, 100, 420, 200,
                                nullptr, nullptr));
    frame_.LoadTables();
    HWND raw = ::CreateWindowExA(
        0, RICHEDIT_CLASSA, "", WS_CHILD | WS_VISIBLE | field_style, 10, 10, 300, 24, frame_.m_hWnd,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kFieldId)), nullptr, nullptr);
    ASSERT_TRUE(field_.SubclassWindow(raw));
    ::SetActiveWindow(frame_.m_hWnd);
    field_.SetFocus();
  }

  virtual void Run() { platform::ui::Pump(frame_.m_hWnd); }
  void Type(const std::string& text) {
    ASSERT_TRUE(platform::input::TypeText(text));
    Run();
  }
  void Key(int vk, unsigned modifiers = 0) {
    ASSERT_TRUE(platform::input::PressKey(vk, modifiers));
    Run();
  }
  std::string Text() const { return std::string(field_.GetWindowText()); }
  HWND List() { return field_.GetSuggestionList().m_hWnd; }
  bool Shown() { return ::IsWindowVisible(List()) != FALSE; }

  CTestFrame frame_;
  CAutoCompleteEdit field_;
};

}  // namespace kr_field_test
