/*
 * Turns a test's queued steps and answers into real input and dialog results. UiWindow looks a
 * control up by id and hands it to the ui and input helpers; a missing control is recorded as a
 * failure without stopping the step. UiDriver is the installed interaction provider between its
 * constructor and destructor. Its callbacks for popups, files, addresses and details record the
 * request and then take the oldest queued answer or a default. Only the step at the front of the
 * queue is matched, so steps must be queued in the order their dialogs come to wait.
 */
#include "platform/testing/ui_driver.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/controls/combo_box.h"
#include "platform/controls/decorated_render.h"
#include "platform/controls/dialog.h"
#include "platform/controls/list_view.h"
#include "platform/controls/menu.h"
#include "platform/controls/ui_actions.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::testing {
namespace {

std::string TextOfWindow(HWND hwnd) {
  return ui::Text(hwnd);
}

}  // namespace

// The row travels in wParam, so iItem is not set. The zeroed buffer makes the result empty when
// the control writes nothing, and longer texts are cut to 511 characters.
std::string ListViewCell(HWND list, int row, int column) {
  char text[512] = {};
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
  return text;
}

HWND UiWindow::Control(int id) const {
  HWND c = GetDlgItem(hwnd_, id);
  // EXPECT and not ASSERT, because ASSERT needs a void function: the step goes on and callers have
  // to cope with null.
  EXPECT_TRUE(c) << "no control " << id << " in \"" << TextOfWindow(hwnd_) << "\"";
  return c;
}

void UiWindow::Pump() const {
  ui::Pump(hwnd_);
}

void UiWindow::ClickAt(int id, POINT client) const {
  // Id 0 is the window itself: links and hot areas painted on a dialog.
  if (HWND c = id ? Control(id) : hwnd_) ui::ClickAt(hwnd_, c, client);
}

void UiWindow::Click(int id) const {
  if (HWND c = Control(id)) ui::Click(hwnd_, c);
}

void UiWindow::DoubleClick(int id) const {
  if (HWND c = Control(id)) ui::DoubleClick(hwnd_, c);
}

void UiWindow::RightClick(int id) const {
  if (HWND c = Control(id)) ui::RightClick(hwnd_, c);
}

void UiWindow::ClickRow(int id, int row) const {
  HWND c = Control(id);
  // Reports a missing row only when the control exists, since Control has already reported a
  // missing one.
  if (c && !ui::ClickRow(hwnd_, c, row)) ADD_FAILURE() << "no row " << row << " in control " << id;
}

void UiWindow::Type(int id, const std::string& text) const {
  if (HWND c = Control(id)) ui::Type(hwnd_, c, text);
}

void UiWindow::Key(int vk, unsigned modifiers) const {
  ui::Key(hwnd_, vk, modifiers);
}

void UiWindow::DragSize(UINT edge, int dx, int dy) const {
  EXPECT_TRUE(input::DragSize(hwnd_, edge, dx, dy))
      << "\"" << TextOfWindow(hwnd_) << "\" has no sizing border to drag";
  Pump();
}

std::string UiWindow::Text(int id) const {
  HWND c = Control(id);
  return c ? TextOfWindow(c) : std::string();
}

bool UiWindow::Checked(int id) const {
  HWND c = Control(id);
  return c && ui::Checked(c);
}

bool UiWindow::Enabled(int id) const {
  HWND c = Control(id);
  return c && IsWindowEnabled(c);
}

std::vector<std::string> UiWindow::Items(int id) const {
  HWND c = Control(id);
  return c ? ui::Items(c) : std::vector<std::string>();
}

int UiWindow::Selection(int id) const {
  HWND c = Control(id);
  return c ? ui::Selection(c) : -1;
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

// The initializer reads the old provider before the body replaces it; drivers that overlap must
// therefore end in reverse order.
UiDriver::UiDriver() : previous_(GetInteractionProvider()) {
  SetInteractionProvider(this);
}

UiDriver::~UiDriver() {
  SetInteractionProvider(previous_);
  // A step left over means its dialog never came to wait. Unused answers are not reported.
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
  // Recorded before an answer is looked for, so Popups() also lists the menus that steps drive by
  // keys.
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

void UiDriver::AnswerNextAddress(platform::mapi::AddressDialogAnswer answer) {
  address_answers_.push_back(std::move(answer));
}

void UiDriver::AnswerNextDetails(bool ok) {
  details_answers_.push_back(ok);
}

platform::mapi::AddressDialogAnswer UiDriver::AnswerAddress(
    const platform::mapi::AddressDialogRequest& request) {
  addresses_.push_back(request);
  if (address_answers_.empty()) {
    platform::mapi::AddressDialogAnswer answer;
    answer.chosen = request.current;
    return answer;
  }
  auto answer = std::move(address_answers_.front());
  address_answers_.pop_front();
  return answer;
}

bool UiDriver::AnswerDetails(const platform::mapi::DetailsRequest& request) {
  details_.push_back(request);
  if (details_answers_.empty()) return true;
  const bool ok = details_answers_.front();
  details_answers_.pop_front();
  return ok;
}

// The MAPI default: the first candidate.
int UiDriver::ChooseAmbiguous(const std::string&,
                              const std::vector<platform::mapi::AddressEntry>& candidates) {
  return candidates.empty() ? -1 : 0;
}

void UiDriver::OnDialogShown(HWND dialog, int template_id) {
  shown_.push_back(template_id);
}

// The checks go from any, to template id, to title, and the first that applies decides: a step
// with an id never falls back to its title. A step with id 0 and an empty title matches nothing.
bool UiDriver::Matches(const Step& step, HWND modal) const {
  if (step.any) return true;
  if (step.template_id) return platform::DialogTemplateId(modal) == step.template_id;
  return !step.title.empty() && platform::EqualNoCase1252(TextOfWindow(modal), step.title);
}

void UiDriver::OnModalIdle(HWND modal_window) {
  const std::uint64_t now = GetClock().MonotonicMs();
  if (!steps_.empty() && Matches(steps_.front(), modal_window)) {
    // Taken off the queue before it runs, because a step can open a nested modal loop, such as the
    // box after an OK, and that loop calls this method again; left at the front, the same step
    // could run twice.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    idle_window_ = nullptr;
    UiWindow window(modal_window);
    step.act(window);
    return;
  }
  // The first idle turn of a window only starts the measurement, and so does a change to another
  // window. With the limit of 5000 ms, a window first idle at 1000 is given up at the first turn
  // at or after 6000, or at the 2000000th counted turn if the clock stands still.
  if (idle_window_ != modal_window) {
    idle_window_ = modal_window;
    idle_since_ = now;
    idle_turns_ = 0;
    return;
  }
  // A test that pins the process clock still ends: the turns are bounded as well.
  if (now - idle_since_ < idle_limit_ms_ && ++idle_turns_ < kMaxIdleTurns) return;
  // Forgetting the window gives it a fresh limit if it survives the cancel, so the failure is not
  // repeated on every turn.
  idle_window_ = nullptr;
  ADD_FAILURE() << "a modal loop (\"" << TextOfWindow(modal_window) << "\", template "
                << platform::DialogTemplateId(modal_window)
                << ") stayed idle with no step for it; it is cancelled";
  // Ended directly where a loop can be (a dialog box, the framework's loop): Esc may be taken
  // by a control or refused by the dialog.
  if (!platform::EndModalWindow(modal_window, IDCANCEL)) input::PressKey(VK_ESCAPE);
}

}  // namespace platform::testing
