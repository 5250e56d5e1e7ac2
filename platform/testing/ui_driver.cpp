#include "platform/testing/ui_driver.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/controls/combo_box.h"
#include "platform/controls/decorated_render.h"
#include "platform/controls/dialog.h"
#include "platform/controls/menu.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::testing {
namespace {

std::string ClassOf(HWND hwnd) {
  char name[64] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

bool IsCombo(HWND hwnd) {
  return platform::EqualNoCase1252(ClassOf(hwnd), WC_COMBOBOXA);
}

POINT ScreenPoint(HWND hwnd, POINT client) {
  ClientToScreen(hwnd, &client);
  return client;
}

POINT Centre(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return ScreenPoint(hwnd, {r.right / 2, r.bottom / 2});
}

std::string TextOfWindow(HWND hwnd) {
  const int n = GetWindowTextLengthA(hwnd);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  s.resize(static_cast<size_t>(GetWindowTextA(hwnd, s.data(), n + 1)));
  return s;
}

}  // namespace

HWND UiWindow::Control(int id) const {
  HWND c = GetDlgItem(hwnd_, id);
  EXPECT_TRUE(c) << "no control " << id << " in \"" << TextOfWindow(hwnd_) << "\"";
  return c;
}

void UiWindow::Pump() const {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (IsWindow(hwnd_) && IsDialogMessageA(hwnd_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void UiWindow::ClickAt(int id, POINT client) const {
  HWND c = Control(id);
  if (!c) return;
  input::Click(input::Button::kLeft, ScreenPoint(c, client));
  Pump();
}

void UiWindow::Click(int id) const {
  HWND c = Control(id);
  if (!c) return;
  input::Click(input::Button::kLeft, Centre(c));
  Pump();
}

void UiWindow::DoubleClick(int id) const {
  HWND c = Control(id);
  if (!c) return;
  input::Click(input::Button::kLeft, Centre(c));
  input::Click(input::Button::kLeft, Centre(c));
  Pump();
}

void UiWindow::RightClick(int id) const {
  HWND c = Control(id);
  if (!c) return;
  input::Click(input::Button::kRight, Centre(c));
  Pump();
}

void UiWindow::ClickRow(int id, int row) const {
  HWND c = Control(id);
  if (!c) return;
  HWND list = c;
  if (IsCombo(c)) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(c, &info);
    if (!SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0)) {
      RECT b = info.rcButton;
      input::Click(input::Button::kLeft,
                   ScreenPoint(c, {(b.left + b.right) / 2, (b.top + b.bottom) / 2}));
      Pump();
    }
    list = info.hwndList;
  }
  SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
  RECT r{};
  if (SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)) ==
      LB_ERR) {
    ADD_FAILURE() << "no row " << row << " in control " << id;
    return;
  }
  input::Click(input::Button::kLeft, ScreenPoint(list, {r.left + 4, (r.top + r.bottom) / 2}));
  Pump();
}

void UiWindow::Type(int id, const std::string& text) const {
  HWND c = Control(id);
  if (!c) return;
  if (IsCombo(c)) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(c, &info);
    c = info.hwndItem;
  }
  input::Click(input::Button::kLeft, Centre(c));
  Pump();
  input::TypeText(text);
  Pump();
}

void UiWindow::Key(int vk, unsigned modifiers) const {
  input::PressKey(vk, modifiers);
  Pump();
}

std::string UiWindow::Text(int id) const {
  HWND c = Control(id);
  return c ? TextOfWindow(c) : std::string();
}

bool UiWindow::Checked(int id) const {
  HWND c = Control(id);
  return c && SendMessageA(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool UiWindow::Enabled(int id) const {
  HWND c = Control(id);
  return c && IsWindowEnabled(c);
}

std::vector<std::string> UiWindow::Items(int id) const {
  std::vector<std::string> items;
  HWND c = Control(id);
  if (!c) return items;
  const bool combo = IsCombo(c);
  const LRESULT count = SendMessageA(c, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT len = SendMessageA(c, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, i, 0);
    std::string s(static_cast<size_t>(std::max<LRESULT>(len, 0)) + 1, '\0');
    SendMessageA(c, combo ? CB_GETLBTEXT : LB_GETTEXT, i, reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(std::max<LRESULT>(len, 0)));
    items.push_back(s);
  }
  return items;
}

int UiWindow::Selection(int id) const {
  HWND c = Control(id);
  if (!c) return -1;
  return static_cast<int>(SendMessageA(c, IsCombo(c) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
}

platform::shell::DragOutcome UiWindow::Drag(int id, IDataObject* data, POINT client,
                                            DWORD key_state, DWORD allowed_effects,
                                            platform::shell::DragEnd end) const {
  const HWND over = id ? Control(id) : hwnd_;
  POINT screen = client;
  ClientToScreen(over, &screen);
  const auto outcome =
      platform::shell::DragDataObject(data, screen, key_state, allowed_effects, end);
  Pump();
  return outcome;
}

bool UiWindow::Render(const std::string& path) const {
  return RenderDecoratedToPng(hwnd_, path);
}

UiDriver::UiDriver() : previous_(GetInteractionProvider()) {
  SetInteractionProvider(this);
}

UiDriver::~UiDriver() {
  SetInteractionProvider(previous_);
  EXPECT_TRUE(steps_.empty()) << steps_.size() << " UI steps never ran";
}

void UiDriver::OnDialog(int template_id, std::function<void(UiWindow&)> step) {
  steps_.push_back({template_id, {}, false, std::move(step)});
}

void UiDriver::OnDialogTitled(const std::string& title, std::function<void(UiWindow&)> step) {
  steps_.push_back({0, title, false, std::move(step)});
}

void UiDriver::OnNextIdle(std::function<void(UiWindow&)> step) {
  steps_.push_back({0, {}, true, std::move(step)});
}

void UiDriver::AnswerNextBox(int answer) {
  boxes_.AnswerNextBox(answer);
}

void UiDriver::AnswerNextPopup(UINT command) {
  popup_answers_.push_back(command);
}

bool UiDriver::ChooseMenu(HWND frame, int index, UINT command) {
  const bool chosen = platform::ChooseFromMenuBar(frame, index, command);
  UiWindow(frame).Pump();
  return chosen;
}

int UiDriver::AnswerMessageBox(const MessageBoxRequest& box) {
  return boxes_.AnswerMessageBox(box);
}

std::optional<UINT> UiDriver::AnswerPopupMenu(const PopupMenuRequest& menu) {
  popups_.push_back(menu);
  if (popup_answers_.empty()) return std::nullopt;
  const UINT answer = popup_answers_.front();
  popup_answers_.pop_front();
  return answer;
}

void UiDriver::AnswerNextFileDialog(std::optional<std::string> path) {
  file_answers_.push_back(std::move(path));
}

std::optional<std::string> UiDriver::AnswerFileDialog(const FileDialogRequest& dialog) {
  file_dialogs_.push_back(dialog);
  if (file_answers_.empty()) return std::nullopt;
  auto answer = std::move(file_answers_.front());
  file_answers_.pop_front();
  return answer;
}

void UiDriver::OnDialogShown(HWND dialog, int template_id) {
  shown_.push_back(template_id);
}

bool UiDriver::Matches(const Step& step, HWND modal) const {
  if (step.any) return true;
  if (step.template_id) return platform::DialogTemplateId(modal) == step.template_id;
  return !step.title.empty() && platform::EqualNoCase1252(TextOfWindow(modal), step.title);
}

void UiDriver::OnModalIdle(HWND modal_window) {
  const std::uint64_t now = GetClock().MonotonicMs();
  if (!steps_.empty() && Matches(steps_.front(), modal_window)) {
    Step step = std::move(steps_.front());
    steps_.pop_front();
    idle_window_ = nullptr;
    UiWindow window(modal_window);
    step.act(window);
    return;
  }
  if (idle_window_ != modal_window) {
    idle_window_ = modal_window;
    idle_since_ = now;
    idle_turns_ = 0;
    return;
  }
  // A test that pins the process clock still ends: the turns are bounded as well.
  if (now - idle_since_ < idle_limit_ms_ && ++idle_turns_ < kMaxIdleTurns) return;
  idle_window_ = nullptr;
  ADD_FAILURE() << "a modal loop (\"" << TextOfWindow(modal_window) << "\", template "
                << platform::DialogTemplateId(modal_window)
                << ") stayed idle with no step for it; it is cancelled";
  if (platform::IsModalDialog(modal_window)) {
    EndDialog(modal_window, IDCANCEL);
  } else {
    input::PressKey(VK_ESCAPE);
  }
}

}  // namespace platform::testing
