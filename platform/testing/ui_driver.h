// Test support: drives the UI as a user would. The driver is the interaction provider while it
// lives (it keeps a ScriptedInteractions for message boxes); a test queues steps, and each modal
// loop (dialog, message box, menu) runs the next step whose dialog is the one waiting when its
// queue runs empty. Steps act through real input (mouse clicks at a control, key down, character
// and key up per typed character), so dialog keys, accelerators and notifications all run.
//
// No test hangs: a modal loop that stays idle with no step for it beyond the idle limit (by the
// process clock, and a bound on idle turns for tests that pin the clock) is ended with IDCANCEL
// (a menu with Esc) and the test fails.
// Use it on the thread that runs the UI; one driver at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls/interaction.h"
#include "platform/mapi/address_book_ui.h"
#include "platform/shell/drop_targets.h"
#include "platform/window/input.h"

namespace platform::testing {

// A dialog or window whose controls a step reads and works.
class UiWindow {
 public:
  explicit UiWindow(HWND hwnd) : hwnd_(hwnd) {}
  HWND hwnd() const { return hwnd_; }
  // The control by id (fails the test when it is missing).
  HWND Control(int id) const;

  // Clicks at the control's centre (or a point of its client area; id 0: of this window's own);
  // a double click; a right click. Each reads the input it caused before returning.
  void Click(int id) const;
  void ClickAt(int id, POINT client) const;
  void DoubleClick(int id) const;
  void RightClick(int id) const;
  // A row of a list box, or the item of a combo box (its list opened by a click first).
  void ClickRow(int id, int row) const;
  // Focuses the control by a click, then types each character as its keys.
  void Type(int id, const std::string& text) const;
  void Key(int vk, unsigned modifiers = 0) const;
  // Drags an edge or corner (WMSZ_*) of this window by (dx, dy) pixels as a user's sizing drag
  // does (see platform::input::DragSize); fails the test when the window has no sizing border.
  void DragSize(UINT edge, int dx, int dy) const;

  std::string Text(int id) const;
  bool Checked(int id) const;
  bool Enabled(int id) const;
  // The rows of a list box or combo box, and the selected row (-1 for none).
  std::vector<std::string> Items(int id) const;
  int Selection(int id) const;

  // Drags a data object onto a point of the control's client area (id 0: of this window) as a
  // user's mouse would: the target under it gets enter and over with the key state and the
  // effects the source allows, then the drop (or, for kLeave or a refusal, leave). Answers what
  // the target did; the queued input that followed is read before returning.
  platform::shell::DragOutcome Drag(
      int id, IDataObject* data, POINT client, DWORD key_state = MK_LBUTTON,
      DWORD allowed_effects = DROPEFFECT_COPY | DROPEFFECT_MOVE,
      platform::shell::DragEnd end = platform::shell::DragEnd::kDrop) const;

  // The decorated picture (caption, menu bar, owned popups over it).
  bool Render(const std::string& path) const;

  // Reads queued input through the dialog manager of this window.
  void Pump() const;

 private:
  HWND hwnd_;
};

class UiDriver final : public InteractionProvider, public platform::mapi::AddressBookUi {
 public:
  UiDriver();
  ~UiDriver() override;
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  // Steps for the dialog of a template id, or of a title (compared without case).
  void OnDialog(int template_id, std::function<void(UiWindow&)> step);
  void OnDialogTitled(const std::string& title, std::function<void(UiWindow&)> step);
  // A step for whatever modal loop is idle next (a popup menu's loop gets the menu window).
  void OnNextIdle(std::function<void(UiWindow&)> step);

  void AnswerNextBox(int answer);
  // The next popup menu gets this command (0 dismisses it); unanswered popups run on keys.
  void AnswerNextPopup(UINT command);
  std::vector<MessageBoxRequest> Boxes() const { return boxes_.Boxes(); }
  std::vector<PopupMenuRequest> Popups() const { return popups_; }
  // The next file dialog gets this path (native; relative to its folder), or cancel when empty.
  // Unanswered file dialogs cancel.
  void AnswerNextFileDialog(std::optional<std::string> path);
  // The next MAPI address dialog: OK with these entries, cancel (ok false) or a failure code.
  // Unanswered address dialogs take OK with the entries they were given.
  void AnswerNextAddress(platform::mapi::AddressDialogAnswer answer);
  // The next MAPI details dialog: OK (true) or cancel. Unanswered ones take OK.
  void AnswerNextDetails(bool ok);
  std::vector<platform::mapi::AddressDialogRequest> AddressDialogs() const { return addresses_; }
  std::vector<platform::mapi::DetailsRequest> DetailsDialogs() const { return details_; }
  // Every file dialog offered so far, in order.
  std::vector<FileDialogRequest> FileDialogs() const { return file_dialogs_; }
  // Template ids of the dialogs shown so far, in order.
  const std::vector<int>& DialogsShown() const { return shown_; }
  int StepsLeft() const { return static_cast<int>(steps_.size()); }

  // Opens popup `index` of the window's menu bar (so command update runs) and chooses the
  // command; false when it is not an enabled item there.
  static bool ChooseMenu(HWND frame, int index, UINT command);

  // Process-clock milliseconds a modal loop may stay idle with no step for it.
  void SetIdleLimitMs(std::uint64_t ms) { idle_limit_ms_ = ms; }

  int AnswerMessageBox(const MessageBoxRequest& box) override;
  void OnModalIdle(HWND modal_window) override;
  std::optional<UINT> AnswerPopupMenu(const PopupMenuRequest& menu) override;
  void OnDialogShown(HWND dialog, int template_id) override;
  std::optional<std::string> AnswerFileDialog(const FileDialogRequest& dialog) override;
  platform::mapi::AddressDialogAnswer AnswerAddress(
      const platform::mapi::AddressDialogRequest& request) override;
  bool AnswerDetails(const platform::mapi::DetailsRequest& request) override;
  int ChooseAmbiguous(const std::string& name,
                      const std::vector<platform::mapi::AddressEntry>& candidates) override;

 private:
  struct Step {
    int template_id = 0;  // 0: by title or any
    std::string title;
    bool any = false;
    std::function<void(UiWindow&)> act;
  };
  bool Matches(const Step& step, HWND modal) const;

  ScriptedInteractions boxes_;
  InteractionProvider* previous_ = nullptr;
  std::deque<Step> steps_;
  std::deque<UINT> popup_answers_;
  std::vector<PopupMenuRequest> popups_;
  std::deque<std::optional<std::string>> file_answers_;
  std::vector<FileDialogRequest> file_dialogs_;
  std::vector<int> shown_;
  std::deque<platform::mapi::AddressDialogAnswer> address_answers_;
  std::vector<platform::mapi::AddressDialogRequest> addresses_;
  std::deque<bool> details_answers_;
  std::vector<platform::mapi::DetailsRequest> details_;
  std::uint64_t idle_limit_ms_ = 5000;
  HWND idle_window_ = nullptr;
  std::uint64_t idle_since_ = 0;
  int idle_turns_ = 0;
  static constexpr int kMaxIdleTurns = 2000000;
};

// The text of a list view's cell (column 0: the item's own text); empty past the rows.
std::string ListViewCell(HWND list, int row, int column);

}  // namespace platform::testing
