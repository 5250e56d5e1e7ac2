// The file-driven UI driver. A process started with KR_UI_SCRIPT=<file> follows that script (the
// commands are in ui_script.h): whenever no other provider is set, GetInteractionProvider()
// answers this process-wide driver, made when the UI first asks for a provider, so every program
// and library on the window layer honours the script without code of its own. It acts when a
// modal loop (dialog, message box, menu) or a framework thread's message loop is idle, on that
// thread's windows, through real input.
//
// Every action with its result, and every dialog, message box, popup menu and file dialog offered,
// is one line of the transcript (KR_UI_TRANSCRIPT, appended; stderr when unset). Pictures go to
// the artefact folder (KR_ARTEFACTS) under bare file names only. KR_UI_SCRIPT_TIMEOUT_MS sets the
// first wait limit (10000 ms when unset).
//
// Nothing hangs: a wait that finds no window within its limit stops the script with an error
// line, and once the script has stopped or ended, a modal loop left idle for the limit is
// cancelled (IDCANCEL, or Esc for a menu). An error stops the script; boxes then get their
// default buttons, popups and file dialogs no answer. Answer lines (box, popup, file, address,
// details) next in the script are also taken when a box or dialog asks before any turn ran, and
// answers taken stay good after the script's last line.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls/interaction.h"
#include "platform/controls/ui_script.h"
#include "platform/mapi/address_book_ui.h"

namespace platform {

class UiScriptDriver final : public InteractionProvider, public mapi::AddressBookUi {
 public:
  struct Options {
    std::string script_name;      // for the transcript's first line
    std::string transcript_path;  // "" for stderr
    std::string artefact_folder;  // "" refuses renders
    int timeout_ms = 10000;       // the wait limit until a "timeout" command sets another
  };
  // A driver following the script text (parsed at once; a bad line stops it before it starts).
  UiScriptDriver(std::string_view script_text, Options options);
  // A driver that only records, stopped with this error (a script that cannot be read).
  UiScriptDriver(Options options, const std::string& error);
  ~UiScriptDriver() override;
  UiScriptDriver(const UiScriptDriver&) = delete;
  UiScriptDriver& operator=(const UiScriptDriver&) = delete;

  // Whether the script still has commands to run (false once it ended or stopped).
  bool Running() const;
  // Whether it stopped on an error.
  bool Failed() const;

  int AnswerMessageBox(const MessageBoxRequest& box) override;
  void OnModalIdle(HWND modal_window) override;
  std::optional<UINT> AnswerPopupMenu(const PopupMenuRequest& menu) override;
  void OnDialogShown(HWND dialog, int template_id) override;
  std::optional<std::string> AnswerFileDialog(const FileDialogRequest& dialog) override;
  bool OnThreadIdle() override;
  // The MAPI address-book dialogs ("address", "details"); unanswered ones take the defaults (OK
  // with the entries given; the first of several candidates).
  mapi::AddressDialogAnswer AnswerAddress(const mapi::AddressDialogRequest& request) override;
  bool AnswerDetails(const mapi::DetailsRequest& request) override;
  int ChooseAmbiguous(const std::string& name,
                      const std::vector<mapi::AddressEntry>& candidates) override;

 private:
  enum class State { kRunning, kDone, kFailed };
  using TimePoint = std::chrono::steady_clock::time_point;

  // Runs commands while they can run; true when one ran.
  bool Turn(HWND modal_window);
  HWND FindWindowFor(const ui_script::Command& command, HWND modal_window) const;
  // "" when the command worked, else what went wrong.
  std::string Execute(const ui_script::Command& command);
  std::string Render(const std::string& name) const;
  void Stop(int line, const std::string& what);
  void CutIdle(HWND modal_window);
  void TakeLeadingAnswers();
  void OpenTranscript();
  // Appends one line to the transcript (callers hold mu_, or are the constructor).
  void Write(const std::string& line);

  // Turns belong to one thread at a time; the owner's nested loops re-enter.
  std::recursive_mutex turn_mu_;
  mutable std::mutex mu_;  // state, answers and the transcript
  Options options_;
  ui_script::Script script_;
  size_t next_ = 0;
  State state_ = State::kRunning;
  HWND current_ = nullptr;
  int timeout_ms_ = 10000;
  std::optional<TimePoint> wait_deadline_;
  HWND idle_window_ = nullptr;
  TimePoint idle_since_{};
  std::deque<int> box_answers_;
  std::deque<UINT> popup_answers_;
  std::deque<std::optional<std::string>> file_answers_;
  std::deque<ui_script::Command> address_answers_;
  std::deque<bool> details_answers_;
  int transcript_fd_ = -1;
};

// The process's driver when KR_UI_SCRIPT names a script (made on the first call, kept until the
// process ends); null when it is not set.
UiScriptDriver* EnvironmentUiScriptDriver();

}  // namespace platform
