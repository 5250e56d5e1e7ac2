// Test support for the recipient field: a frame that is the field's parent (it records the
// field's messages and answers them as a composer would) and translates the SMS composer's
// accelerator table and the application's, as the composer frame does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/shared/controls/CAutoCompleteEdit.h"
#include "common/shared/controls/tests/field_test_ids.h"
#include "platform/controls/menu.h"
#include "platform/framework/afx_base.h"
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

}  // namespace kr_field_test
