// The interaction provider: whoever answers message boxes and acts when a modal loop is idle.
// Nothing is ever shown on screen. Tests install a ScriptedInteractions; with no provider a
// message box answers its default button and writes one line to stderr, and modal loops' idle
// hook does nothing. A process started with KR_UI_SCRIPT has a script driver as its provider
// whenever no other is set. The provider is process-wide; calls may come from any thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/window_types.h"

namespace platform {

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT style = 0;
};

// One item of a popup menu as it stands when the menu is offered.
struct PopupMenuItem {
  std::string text;                     // with its "&" and "\t" as set
  UINT id = 0;                          // 0 for popups and separators
  UINT type = 0;                        // MFT_* bits
  UINT state = 0;                       // MFS_* bits
  std::vector<PopupMenuItem> children;  // of a sub-menu
  bool IsPopup() const { return !children.empty() || has_submenu; }
  bool has_submenu = false;
};

struct PopupMenuRequest {
  HWND owner = nullptr;
  HMENU menu = nullptr;
  POINT point{};
  UINT flags = 0;  // TPM_*
  std::vector<PopupMenuItem> items;
};

// A common file dialog as it is offered. Texts are windows-1252, as the caller gave them.
struct FileDialogRequest {
  HWND owner = nullptr;
  bool save = false;
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;  // (description, patterns)
  int filter_index = 0;                                      // 1-based, as the caller gave it
  std::string folder;                                        // the folder the dialog starts in
  std::string file;                                          // the initial file name
  DWORD flags = 0;                                           // OFN_*
};

class InteractionProvider {
 public:
  virtual ~InteractionProvider() = default;
  // Answers with the id of one of the box's buttons (IDOK ...).
  virtual int AnswerMessageBox(const MessageBoxRequest& box) = 0;
  // Called by a modal loop (dialog, message box, menu) each time its queue runs empty.
  virtual void OnModalIdle(HWND modal_window) {}
  // A popup menu about to be tracked: the command chosen, 0 to dismiss it, or no answer (the
  // menu then runs as a window driven by keys and mouse).
  virtual std::optional<UINT> AnswerPopupMenu(const PopupMenuRequest& menu) { return std::nullopt; }
  // A dialog has been created and initialised (template id 0 for a template in memory).
  virtual void OnDialogShown(HWND dialog, int template_id) {}
  // A file dialog: the chosen path (native UTF-8; relative paths are taken in the dialog's
  // folder), or no answer to cancel.
  virtual std::optional<std::string> AnswerFileDialog(const FileDialogRequest& dialog) {
    return std::nullopt;
  }
  // Called by a thread's main message loop when its queue is empty: true to be called again
  // before the loop waits for a message (the provider still has work for this thread).
  virtual bool OnThreadIdle() { return false; }
};

// Puts a provider in force (null: none). The caller keeps ownership.
void SetInteractionProvider(InteractionProvider* provider);
// The provider in force; with none set, the UI script driver of a process started with
// KR_UI_SCRIPT (ui_script_driver.h), else null.
InteractionProvider* GetInteractionProvider();
// For modal loops: tells the provider in force that the loop of `modal_window` is idle.
void RunModalIdleHook(HWND modal_window);

// The buttons of a style's button set, in order (empty for an unknown set).
std::vector<int> MessageBoxButtons(UINT style);
// The button MB_DEFBUTTONn selects (the first when n is past the last button).
int MessageBoxDefaultButton(UINT style);

// A scripted provider for tests; installs itself for its lifetime. Boxes take the scripted
// answers in order; a box with no answer left (or an answer that is not one of its buttons)
// gets its default button and is counted in Unscripted().
class ScriptedInteractions final : public InteractionProvider {
 public:
  ScriptedInteractions();
  ~ScriptedInteractions() override;
  ScriptedInteractions(const ScriptedInteractions&) = delete;
  ScriptedInteractions& operator=(const ScriptedInteractions&) = delete;

  void AnswerNextBox(int answer);
  // Queues an action for the next idle moment of a modal loop (one action per idle call).
  void OnNextIdle(std::function<void(HWND)> action);
  std::vector<MessageBoxRequest> Boxes() const;
  int Unscripted() const;
  int IdleCalls() const;

  int AnswerMessageBox(const MessageBoxRequest& box) override;
  void OnModalIdle(HWND modal_window) override;

 private:
  mutable std::mutex mu_;
  std::deque<int> answers_;
  std::deque<std::function<void(HWND)>> idle_actions_;
  std::vector<MessageBoxRequest> boxes_;
  int unscripted_ = 0;
  int idle_calls_ = 0;
  InteractionProvider* previous_ = nullptr;
};

}  // namespace platform
