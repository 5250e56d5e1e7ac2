/*
 * Plays a UI script against the program's own windows from inside its message loops and logs each
 * step to a transcript. The idle hooks call Turn, which runs commands from next_ onwards: waits
 * are polled and set current_, and Execute carries out the rest on that window. Answers for boxes,
 * menus, and file and address dialogs go into queues, which the Answer methods empty when the
 * program asks. mu_ guards the state, the position and the queues, and must be free when Execute
 * runs; turn_mu_ lets one thread at a time take a turn. Once the script is done or has failed,
 * CutIdle cancels modal windows that stay idle.
 */
#include "platform/controls/ui_script_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/controls/decorated_render.h"
#include "platform/controls/dialog.h"
#include "platform/controls/menu.h"
#include "platform/controls/message_box.h"
#include "platform/controls/ui_actions.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform {
namespace {

using ui_script::Command;
using ui_script::Op;
using ui_script::Quote;

// How long an idle turn with nothing to do waits for a message before the loop asks again.
constexpr DWORD kNapMs = 10;

// Returns early when new input arrives, so a message is not held up for the full nap. The message
// stays in the queue for the caller's loop.
void Nap() {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, kNapMs, QS_ALLINPUT);
}

// A window that is already destroyed gives thread id 0, which matches no thread, so the answer is
// false for it too.
bool OwnedHere(HWND hwnd) {
  return GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId();
}

// Gives, for example, "Options" (template 102); a window with template id 0 gets its quoted title
// alone.
std::string Describe(HWND hwnd) {
  std::string s = Quote(ui::Text(hwnd));
  if (const int id = DialogTemplateId(hwnd)) s += " (template " + std::to_string(id) + ")";
  return s;
}

// Visible dialogs below a window (property pages, child dialogs), in z order.
std::vector<HWND> DialogChildren(HWND parent) {
  std::vector<HWND> found;
  // EnumChildWindows also walks the children of children, so a page nested deeper than one level
  // is found. The callback can't capture anything, hence the vector passed through LPARAM.
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM param) -> BOOL {
        if (DialogTemplateId(child) != 0 && IsWindowVisible(child))
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Recurses into submenus, which show their items in brackets instead of a command id. Example:
// "Open" 100, -, "More" ["Copy" 101 disabled].
std::string PopupItems(const std::vector<PopupMenuItem>& items) {
  std::string s;
  for (const auto& item : items) {
    if (!s.empty()) s += ", ";
    if (item.type & MFT_SEPARATOR) {
      s += "-";
      continue;
    }
    s += Quote(item.text);
    if (item.IsPopup()) {
      s += " [" + PopupItems(item.children) + "]";
    } else {
      s += " " + std::to_string(item.id);
      if (item.state & MFS_DISABLED) s += " disabled";
      if (item.state & MFS_CHECKED) s += " checked";
    }
  }
  return s;
}

}  // namespace

// timeout_ms_ is read from options_, not from the parameter, which has been moved from by then; so
// options_ has to be declared before timeout_ms_. A script that does not parse still leaves a
// usable driver in the failed state: the Answer methods then give their defaults.
UiScriptDriver::UiScriptDriver(std::string_view script_text, Options options)
    : options_(std::move(options)), timeout_ms_(options_.timeout_ms) {
  OpenTranscript();
  ui_script::ParseError error;
  if (!ui_script::Parse(script_text, &script_, &error)) {
    Write("script " + Quote(options_.script_name, true));
    Stop(error.line, "error: " + error.message);
    return;
  }
  Write("script " + Quote(options_.script_name, true) + " (" +
        std::to_string(script_.commands.size()) + " commands)");
}

UiScriptDriver::UiScriptDriver(Options options, const std::string& error)
    : options_(std::move(options)), timeout_ms_(options_.timeout_ms) {
  OpenTranscript();
  Write("script " + Quote(options_.script_name, true));
  Stop(0, "error: " + error);
}

void UiScriptDriver::OpenTranscript() {
  if (options_.transcript_path.empty()) return;
  // O_APPEND keeps what earlier runs wrote and puts each write at the current end of the file.
  // O_NOFOLLOW makes the open fail when the path itself is a symbolic link. After a failed open
  // the descriptor stays negative, which sends the lines to stderr in Write.
  transcript_fd_ = ::open(options_.transcript_path.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (transcript_fd_ < 0)
    std::fprintf(stderr, "ui script: cannot open the transcript %s: %s\n",
                 options_.transcript_path.c_str(), std::strerror(errno));
}

UiScriptDriver::~UiScriptDriver() {
  if (transcript_fd_ >= 0) ::close(transcript_fd_);
}

bool UiScriptDriver::Running() const {
  std::lock_guard lock(mu_);
  return state_ == State::kRunning;
}

bool UiScriptDriver::Failed() const {
  std::lock_guard lock(mu_);
  return state_ == State::kFailed;
}

void UiScriptDriver::Write(const std::string& line) {
  const std::string text = line + "\n";
  if (transcript_fd_ < 0) {
    std::fprintf(stderr, "ui script: %s", text.c_str());
    return;
  }
  size_t done = 0;
  // write may take only part of the line, so the loop goes on from `done`, and a call interrupted
  // by a signal is repeated. After another error the rest of the line is dropped: a broken
  // transcript does not stop the script.
  while (done < text.size()) {
    const ssize_t n = ::write(transcript_fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Called with mu_ held.
void UiScriptDriver::Stop(int line, const std::string& what) {
  // Failure is final for the script: Turn runs nothing more and the answers still queued are
  // ignored. The constructors call this without the lock, when no other thread can know the object
  // yet.
  state_ = State::kFailed;
  if (line > 0) {
    Write("line " + std::to_string(line) + ": " + what);
    Write("script stopped at line " + std::to_string(line));
  } else {
    Write(what);
    Write("script stopped");
  }
}

int UiScriptDriver::AnswerMessageBox(const MessageBoxRequest& box) {
  std::lock_guard lock(mu_);
  // Has to come before the queue is looked at. With "click 5" followed by "box yes", the click is
  // still running when the box opens, so the "box" line has not been reached by Turn and is taken
  // here.
  TakeLeadingAnswers();
  const auto buttons = MessageBoxButtons(box.style);
  const int fallback = MessageBoxDefaultButton(box.style);
  std::string how = "default";
  int answer = fallback;
  // Tests for failure, not for running: answers queued by the last lines of the script still count
  // after it is done.
  if (state_ != State::kFailed && !box_answers_.empty()) {
    const int scripted = box_answers_.front();
    // The answer is used up even when it does not fit, so later answers keep to their own boxes.
    // Example: "box yes" for a box with only OK is removed, and the box gets its default button.
    box_answers_.pop_front();
    if (std::find(buttons.begin(), buttons.end(), scripted) != buttons.end()) {
      answer = scripted;
      how = "scripted";
    } else {
      how = "default; " + ui_script::BoxAnswerName(scripted) + " is no button of it";
    }
  }
  Write("box " + Quote(box.caption) + " " + Quote(box.text) + " -> " +
        ui_script::BoxAnswerName(answer) + " (" + how + ")");
  return answer;
}

std::optional<UINT> UiScriptDriver::AnswerPopupMenu(const PopupMenuRequest& menu) {
  std::lock_guard lock(mu_);
  TakeLeadingAnswers();
  // Three outcomes: no value when the script has no answer, 0 to dismiss the menu, and otherwise
  // the command id.
  std::optional<UINT> answer;
  if (state_ != State::kFailed && !popup_answers_.empty()) {
    answer = popup_answers_.front();
    popup_answers_.pop_front();
  }
  Write("popup [" + PopupItems(menu.items) + "] -> " +
        (answer ? (*answer ? std::to_string(*answer) + " (scripted)" : "dismissed (scripted)")
                : std::string("no answer")));
  return answer;
}

std::optional<std::string> UiScriptDriver::AnswerFileDialog(const FileDialogRequest& dialog) {
  std::lock_guard lock(mu_);
  TakeLeadingAnswers();
  std::optional<std::string> answer;
  // A scripted cancel is an empty optional, just like having no answer at all; this flag keeps the
  // two apart in the transcript.
  bool scripted = false;
  if (state_ != State::kFailed && !file_answers_.empty()) {
    answer = file_answers_.front();
    file_answers_.pop_front();
    scripted = true;
  }
  std::string filters;
  for (const auto& [description, patterns] : dialog.filters) {
    if (!filters.empty()) filters += ", ";
    filters += Quote(description) + " " + Quote(patterns);
  }
  Write(std::string("file dialog ") + (dialog.save ? "save " : "open ") + Quote(dialog.title) +
        " folder " + Quote(dialog.folder) + " filters [" + filters + "] -> " +
        (answer ? Quote(*answer, true) : std::string("cancel")) +
        (scripted ? " (scripted)" : " (no answer)"));
  return answer;
}

void UiScriptDriver::OnDialogShown(HWND dialog, int template_id) {
  std::lock_guard lock(mu_);
  // Template id 0 stands for a dialog without a template number, logged as "(memory)".
  Write("dialog " + (template_id ? std::to_string(template_id) : std::string("(memory)")) + " " +
        Quote(ui::Text(dialog)) + " shown");
}

void UiScriptDriver::OnModalIdle(HWND modal_window) {
  // The turn stays locked while a command runs, and that command may open a dialog whose loop
  // comes back here on the same thread. The mutex must therefore let its owner lock it again.
  // Trying instead of waiting keeps this thread's messages flowing.
  std::unique_lock turn(turn_mu_, std::try_to_lock);
  if (!turn.owns_lock()) {
    // Another thread is taking its turn; this loop waits for its own messages meanwhile.
    Nap();
    return;
  }
  // After progress the loop gets control back at once, to handle what the command caused. The idle
  // clock and the nap are only for turns that did nothing.
  if (Turn(modal_window)) return;
  CutIdle(modal_window);
  Nap();
}

namespace {

// Compares byte by byte with the C locale's tolower. In the plain "C" locale only A to Z are
// folded, so accented windows-1252 letters must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string EntryNames(const std::vector<mapi::AddressEntry>& entries) {
  std::string names;
  for (const auto& e : entries) {
    if (!names.empty()) names += ", ";
    names += std::to_string(e.recipient_type) + ":" + Quote(e.display_name);
  }
  return names;
}

}  // namespace

mapi::AddressDialogAnswer UiScriptDriver::AnswerAddress(const mapi::AddressDialogRequest& request) {
  std::lock_guard lock(mu_);
  TakeLeadingAnswers();
  mapi::AddressDialogAnswer answer;
  // Starts from the entries the program passed in, so the default and "address ok" need no further
  // work.
  answer.chosen = request.current;
  std::string how = "default";
  if (state_ != State::kFailed && !address_answers_.empty()) {
    const Command c = address_answers_.front();
    address_answers_.pop_front();
    how = "scripted";
    switch (c.address) {
      case ui_script::AddressAnswer::kAsGiven:
        break;
      case ui_script::AddressAnswer::kCancel:
        answer.ok = false;
        answer.chosen.clear();
        break;
      case ui_script::AddressAnswer::kFail:
        answer.ok = false;
        answer.chosen.clear();
        // Cut to 32 bits first, since unsigned long can be wider than an HRESULT.
        answer.failure = static_cast<HRESULT>(static_cast<std::uint32_t>(c.failure));
        break;
      case ui_script::AddressAnswer::kPick: {
        std::vector<mapi::AddressEntry> chosen;
        std::string missing;
        for (const auto& [well, name] : c.picks) {
          const mapi::AddressEntry* found = nullptr;
          // The address book is searched before the entries already chosen, and the first match
          // wins when a name occurs twice.
          for (const auto* list : {&request.available, &request.current}) {
            for (const auto& e : *list) {
              if (SameName(e.display_name, name)) {
                found = &e;
                break;
              }
            }
            if (found) break;
          }
          if (!found) {
            missing = name;
            break;
          }
          chosen.push_back(*found);
          // Changes the copy only; the well named in the script replaces the entry's own recipient
          // type.
          chosen.back().recipient_type = well;
        }
        // One unknown name voids the whole pick: `answer` still holds the entries as given, and
        // names found before it are not used. The dialog line is logged before Stop so that the
        // transcript shows what the program got.
        if (!missing.empty()) {
          Write("address " + Quote(request.caption) + " [" + EntryNames(request.current) +
                "] -> ok as given (default)");
          Stop(c.line,
               c.source + " -> error: no entry named " + Quote(missing) + " in the address book");
          return answer;
        }
        answer.chosen = std::move(chosen);
        break;
      }
    }
  }
  std::string result;
  // Failure is tested before `ok`, because a failing answer has ok set to false as well and would
  // be logged as a cancel. The code needs 11 bytes with its terminator, so 16 are enough.
  if (answer.failure != S_OK) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X",
                  static_cast<unsigned>(static_cast<std::uint32_t>(answer.failure)));
    result = std::string("fail ") + code;
  } else if (!answer.ok) {
    result = "cancel";
  } else {
    result = "ok [" + EntryNames(answer.chosen) + "]";
  }
  Write("address " + Quote(request.caption) + " [" + EntryNames(request.current) + "] -> " +
        result + " (" + how + ")");
  return answer;
}

bool UiScriptDriver::AnswerDetails(const mapi::DetailsRequest& request) {
  std::lock_guard lock(mu_);
  TakeLeadingAnswers();
  bool ok = true;
  std::string how = "default";
  if (state_ != State::kFailed && !details_answers_.empty()) {
    ok = details_answers_.front();
    details_answers_.pop_front();
    how = "scripted";
  }
  Write("details " + Quote(request.entry.display_name) + " -> " + (ok ? "ok" : "cancel") + " (" +
        how + ")");
  return ok;
}

// As MAPI without a dialog: the first candidate.
int UiScriptDriver::ChooseAmbiguous(const std::string& name,
                                    const std::vector<mapi::AddressEntry>& candidates) {
  std::lock_guard lock(mu_);
  // Takes nothing from the script; the choice is only logged. The result is an index into the
  // candidates, or -1 if there are none.
  Write("ambiguous " + Quote(name) + " -> " + (candidates.empty() ? "none" : "the first"));
  return candidates.empty() ? -1 : 0;
}

// A program may ask before its loops ever idle (a box or an address dialog first thing): the
// answer lines next in the script are taken then. Callers hold mu_.
void UiScriptDriver::TakeLeadingAnswers() {
  // Stops at the first command that is not an answer or a timeout, so script order is kept. For
  // "box ok", "file cancel", "click 3" it takes two lines and leaves the click to Turn.
  while (state_ == State::kRunning && next_ < script_.commands.size()) {
    const Command& c = script_.commands[next_];
    switch (c.op) {
      case Op::kTimeout:
        timeout_ms_ = c.id;
        break;
      case Op::kBox:
        box_answers_.push_back(c.id);
        break;
      case Op::kPopup:
        popup_answers_.push_back(static_cast<UINT>(c.id));
        break;
      case Op::kFile:
      case Op::kFileCancel:
        file_answers_.push_back(c.op == Op::kFile ? std::optional<std::string>(c.text)
                                                  : std::nullopt);
        break;
      case Op::kAddress:
        address_answers_.push_back(c);
        break;
      case Op::kDetails:
        details_answers_.push_back(c.flag);
        break;
      default:
        return;
    }
    // `c` stays valid after this step, because it refers to an element of the command list, which
    // does not change here.
    ++next_;
    Write("line " + std::to_string(c.line) + ": " + c.source + " -> ok");
    if (next_ >= script_.commands.size()) {
      state_ = State::kDone;
      Write("script done");
    }
  }
}

bool UiScriptDriver::OnThreadIdle() {
  // When another thread has the turn, this one reports nothing to do instead of waiting for it.
  std::unique_lock turn(turn_mu_, std::try_to_lock);
  if (!turn.owns_lock()) return false;
  if (Turn(nullptr)) return true;
  // Once the script has ended, false is returned without a nap. While it runs, true is returned
  // even without progress, so that a pending wait is looked at again.
  if (!Running()) return false;
  Nap();
  return true;
}

void UiScriptDriver::CutIdle(HWND modal_window) {
  const auto now = std::chrono::steady_clock::now();
  // The clock starts when a modal window is first seen idle and starts anew when another one takes
  // its place. Without a modal window there is nothing to cancel.
  if (modal_window == nullptr || idle_window_ != modal_window) {
    idle_window_ = modal_window;
    idle_since_ = now;
    return;
  }
  {
    std::lock_guard lock(mu_);
    // The clock is not reset here, so time spent in a script's wait counts. If a 10000 ms wait
    // fails in a window that was idle throughout, that window can be cancelled almost at once.
    if (state_ == State::kRunning) return;  // a running script's waits have their own limit
    if (now - idle_since_ < std::chrono::milliseconds(timeout_ms_)) return;
    Write("idle " + Describe(modal_window) + " cancelled after " + std::to_string(timeout_ms_) +
          " ms");
  }
  // Forgotten before the attempt: if the window stays open, it gets another full timeout before
  // the next try.
  idle_window_ = nullptr;
  // Ended directly where a loop can be (a dialog box, the framework's loop): Esc may be taken
  // by a control or refused by the dialog.
  if (!EndModalWindow(modal_window, IDCANCEL)) input::PressKey(VK_ESCAPE);
}

HWND UiScriptDriver::FindWindowFor(const Command& command, HWND modal_window) const {
  // Checked anew for each candidate, since the modal window handed in has passed none of these
  // tests. A template id must be equal; a title is compared without regard to case.
  auto matches = [&](HWND hwnd) {
    if (!IsWindow(hwnd) || !OwnedHere(hwnd) || !IsWindowVisible(hwnd)) return false;
    if (command.op == Op::kWaitDialog) return DialogTemplateId(hwnd) == command.id;
    return EqualNoCase1252(ui::Text(hwnd), command.text);
  };
  // The modal window first, then the thread's other enabled top-level windows; each with the
  // dialogs inside it (pages of a sheet).
  std::vector<HWND> tops;
  if (modal_window) tops.push_back(modal_window);
  // A modal dialog's owner is normally disabled, so the enabled test keeps windows behind it out.
  // The modal window may be listed twice, which does no harm because the first match is returned.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) -> BOOL {
        if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd))
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tops));
  for (HWND top : tops) {
    if (matches(top)) return top;
    for (HWND child : DialogChildren(top))
      if (matches(child)) return child;
  }
  return nullptr;
}

// Returns whether at least one command was completed. It never blocks for a wait: an unmet one
// returns to the loop, which handles messages and calls again.
bool UiScriptDriver::Turn(HWND modal_window) {
  bool progressed = false;
  for (;;) {
    Command command;
    {
      std::lock_guard lock(mu_);
      if (state_ != State::kRunning) return progressed;
      if (next_ >= script_.commands.size()) {
        state_ = State::kDone;
        Write("script done");
        return progressed;
      }
      command = script_.commands[next_];
      if (command.op == Op::kWaitDialog || command.op == Op::kWaitTitle) {
        const auto now = std::chrono::steady_clock::now();
        // The search comes before the deadline test, so a window that appears late still counts if
        // this look finds it. The deadline is set at the first failed look: with 10000 ms, looks
        // go on for about ten seconds.
        HWND found = FindWindowFor(command, modal_window);
        if (!found) {
          if (!wait_deadline_) wait_deadline_ = now + std::chrono::milliseconds(timeout_ms_);
          if (now >= *wait_deadline_) {
            wait_deadline_.reset();
            Stop(command.line, command.source + " -> error: no such window within " +
                                   std::to_string(timeout_ms_) + " ms");
          }
          return progressed;
        }
        wait_deadline_.reset();
        // Stays set until the next successful wait, even if the window is destroyed meanwhile;
        // Execute checks for that.
        current_ = found;
        ++next_;
        progressed = true;
        Write("line " + std::to_string(command.line) + ": " + command.source + " -> ok " +
              Describe(found));
        // A wait changes nothing in the program, so the next command may run in the same turn.
        continue;
      }
      if (command.op == Op::kWaitRows) {
        const auto now = std::chrono::steady_clock::now();
        // A window or control that is gone counts as 0 rows, so it ends in the timeout error and
        // not in an immediate one.
        HWND list = current_ && IsWindow(current_) ? GetDlgItem(current_, command.id) : nullptr;
        const int rows = list ? ui::RowCount(list) : 0;
        if (rows < command.value) {
          if (!wait_deadline_) wait_deadline_ = now + std::chrono::milliseconds(timeout_ms_);
          if (now >= *wait_deadline_) {
            wait_deadline_.reset();
            Stop(command.line, command.source + " -> error: " + std::to_string(rows) +
                                   " rows after " + std::to_string(timeout_ms_) + " ms");
          }
          return progressed;
        }
        wait_deadline_.reset();
        ++next_;
        progressed = true;
        Write("line " + std::to_string(command.line) + ": " + command.source + " -> ok");
        continue;
      }
      // Moved on before the command runs. If "click 5" opens a dialog, that dialog's loop takes
      // its turn inside the click and must find the following "wait dialog", not the click again.
      ++next_;
    }
    // Acting may run nested loops that take their own turns (a click that opens a dialog).
    const std::string error = Execute(command);
    progressed = true;
    // An action restarts the idle clock, so a window is not cancelled for time that passed before
    // it.
    idle_window_ = nullptr;
    std::lock_guard lock(mu_);
    if (!error.empty()) {
      // A turn nested in this command may already have ended the script; its result then stands
      // and this error is not logged.
      if (state_ == State::kRunning) Stop(command.line, command.source + " -> error: " + error);
      return progressed;
    }
    // Written after the command returns, so the lines of nested turns come first: the "ok" of a
    // click that opened a dialog can follow the lines played in that dialog.
    Write("line " + std::to_string(command.line) + ": " + command.source + " -> ok");
    if (state_ == State::kRunning && next_ >= script_.commands.size()) {
      // The last action may have ended the program's last loop: no turn may follow.
      state_ = State::kDone;
      Write("script done");
      return progressed;
    }
    // One action per turn for what a user does to a window: the program handles its results
    // (a modal loop that ends, the handler after it) before the next command looks.
    if (command.op != Op::kTimeout && command.op != Op::kBox && command.op != Op::kPopup &&
        command.op != Op::kFile && command.op != Op::kFileCancel && command.op != Op::kAddress &&
        command.op != Op::kDetails)
      return progressed;
  }
}

// Returns an empty string on success, else the error text for the transcript. The answer commands
// come first because they need no window and so work before any wait; they lock mu_ themselves.
std::string UiScriptDriver::Execute(const Command& c) {
  switch (c.op) {
    case Op::kTimeout: {
      std::lock_guard lock(mu_);
      timeout_ms_ = c.id;
      return {};
    }
    case Op::kBox: {
      std::lock_guard lock(mu_);
      box_answers_.push_back(c.id);
      return {};
    }
    case Op::kPopup: {
      std::lock_guard lock(mu_);
      popup_answers_.push_back(static_cast<UINT>(c.id));
      return {};
    }
    case Op::kFile:
    case Op::kFileCancel: {
      std::lock_guard lock(mu_);
      file_answers_.push_back(c.op == Op::kFile ? std::optional<std::string>(c.text)
                                                : std::nullopt);
      return {};
    }
    case Op::kAddress: {
      std::lock_guard lock(mu_);
      address_answers_.push_back(c);
      return {};
    }
    case Op::kDetails: {
      std::lock_guard lock(mu_);
      details_answers_.push_back(c.flag);
      return {};
    }
    default:
      break;
  }

  // Kept in a local variable, since a wait in a nested turn may point current_ at another window
  // while this command is still running.
  const HWND window = current_;
  if (!window || !IsWindow(window)) return "the window is gone (wait for the next one)";
  if (!OwnedHere(window)) return "the window belongs to another thread";
  // Gives null exactly when it has set the error. The "expect" commands use this one, so they can
  // also check disabled controls.
  auto control = [&](std::string* error) -> HWND {
    HWND h = GetDlgItem(window, c.id);
    if (!h) {
      *error = "no control " + std::to_string(c.id);
    } else if (!IsWindowVisible(h)) {
      *error = "control " + std::to_string(c.id) + " is hidden";
      h = nullptr;
    }
    return h;
  };
  // For commands that act: a disabled control is an error here, as a user could not operate it
  // either.
  auto usable = [&](std::string* error) -> HWND {
    HWND h = control(error);
    if (h && !IsWindowEnabled(h)) {
      *error = "control " + std::to_string(c.id) + " is disabled";
      return nullptr;
    }
    return h;
  };
  std::string error;
  switch (c.op) {
    case Op::kClick:
    case Op::kDoubleClick:
    case Op::kRightClick: {
      // A command without a control of its own may be a toolbar button (a frame's Send).
      if (c.op == Op::kClick && c.id > 0 && !GetDlgItem(window, c.id))
        return ui::ClickToolbarButton(window, static_cast<UINT>(c.id));
      // A control that exists but is hidden or disabled fails here; only an id with no control at
      // all goes to the toolbar.
      HWND h = usable(&error);
      if (!h) return error;
      if (c.op == Op::kClick) ui::Click(window, h);
      if (c.op == Op::kDoubleClick) ui::DoubleClick(window, h);
      if (c.op == Op::kRightClick) ui::RightClick(window, h);
      return {};
    }
    case Op::kClickAt:
      ui::ClickAt(window, window, POINT{c.id, c.value});
      return {};
    case Op::kResize:
      // The numbers carry the drag distance here: `id` is dx and `value` is dy.
      if (!input::DragSize(window, static_cast<UINT>(c.edge), c.id, c.value))
        return "the window has no sizing border";
      ui::Pump(window);
      return {};
    case Op::kType: {
      HWND h = usable(&error);
      if (!h) return error;
      ui::Type(window, h, c.text);
      return {};
    }
    case Op::kKey:
      ui::Key(window, c.id, static_cast<unsigned>(c.value));
      return {};
    case Op::kCheck: {
      HWND h = usable(&error);
      if (!h) return error;
      // Clicks only when the state differs, so "check 7 on" leaves a checked box alone. The second
      // look catches a box that ignored the click, and is skipped if the click destroyed the
      // control.
      if (ui::Checked(h) != c.flag) ui::Click(window, h);
      if (IsWindow(h) && ui::Checked(h) != c.flag)
        return std::string("control ") + std::to_string(c.id) + " is still " +
               (c.flag ? "unchecked" : "checked");
      return {};
    }
    case Op::kSelectRow:
    case Op::kSelectText: {
      HWND h = usable(&error);
      if (!h) return error;
      int row = c.value;
      if (c.op == Op::kSelectText) {
        const auto items = ui::Items(h);
        // The whole text must match, including case; with equal rows the first is taken. Rows
        // count from 0, so a match on the third item gives row 2.
        const auto it = std::find(items.begin(), items.end(), c.text);
        if (it == items.end())
          return "no row " + Quote(c.text) + " in control " + std::to_string(c.id);
        row = static_cast<int>(it - items.begin());
      }
      if (!ui::ClickRow(window, h, row))
        return "no row " + std::to_string(row) + " in control " + std::to_string(c.id);
      // A click can close the dialog, and then there is no selection left to compare.
      if (IsWindow(h) && ui::Selection(h) != row)
        return "row " + std::to_string(row) + " of control " + std::to_string(c.id) +
               " is not selected";
      return {};
    }
    case Op::kMenu:
      if (!ChooseFromMenuBar(window, c.id, static_cast<UINT>(c.value)))
        return "command " + std::to_string(c.value) + " is no enabled item of menu " +
               std::to_string(c.id);
      ui::Pump(window);
      return {};
    case Op::kExpectText: {
      HWND h = control(&error);
      if (!h) return error;
      const std::string text = ui::Text(h);
      if (text != c.text) return "the text is " + Quote(text);
      return {};
    }
    case Op::kExpectChecked: {
      HWND h = control(&error);
      if (!h) return error;
      if (ui::Checked(h) != c.flag) return ui::Checked(h) ? "it is checked" : "it is unchecked";
      return {};
    }
    case Op::kExpectRowText: {
      HWND h = control(&error);
      if (!h) return error;
      const auto items = ui::Items(h);
      if (c.value >= static_cast<int>(items.size()))
        return "no row " + std::to_string(c.value) + " in control " + std::to_string(c.id);
      const std::string& text = items[static_cast<size_t>(c.value)];
      if (text != c.text) return "the row's text is " + Quote(text);
      return {};
    }
    case Op::kExpectRowChecked: {
      HWND h = control(&error);
      if (!h) return error;
      const std::optional<bool> checked = ui::RowChecked(h, c.value);
      if (!checked)
        return "row " + std::to_string(c.value) + " of control " + std::to_string(c.id) +
               " has no check box";
      if (*checked != c.flag) return *checked ? "the row is checked" : "the row is unchecked";
      return {};
    }
    case Op::kExpectTitle: {
      const std::string title = ui::Text(window);
      if (title != c.text) return "the title is " + Quote(title);
      return {};
    }
    case Op::kRender:
      return Render(c.text);
    case Op::kClose:
      // Sent, not posted: the window has dealt with WM_CLOSE before the remaining messages are
      // pumped and the line is logged.
      SendMessageA(window, WM_CLOSE, 0, 0);
      ui::Pump(window);
      return {};
    default:
      // Only the wait commands are left for this branch, and Turn completes those itself.
      return "not a window command";
  }
}

std::string UiScriptDriver::Render(const std::string& name) const {
  if (!ui_script::IsBareFileName(name)) return "not a bare file name";
  if (options_.artefact_folder.empty()) return "no artefact folder (KR_ARTEFACTS is not set)";
  std::error_code ec;
  // An error is not looked at here; if the folder is missing, writing the picture fails below and
  // reports it.
  std::filesystem::create_directories(options_.artefact_folder, ec);
  const std::string path = options_.artefact_folder + "/" + name;
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link is refused even when it points to a regular
  // file. A name that does not exist yet passes.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return "the artefact " + Quote(name, true) + " exists and is no plain file";
  if (!RenderDecoratedToPng(current_, path))
    return "the picture " + Quote(name, true) + " could not be written";
  return {};
}

UiScriptDriver* EnvironmentUiScriptDriver() {
  // Built once, on the first call; later changes to the environment have no effect. An unset or
  // empty KR_UI_SCRIPT gives null, on every call.
  static UiScriptDriver* const driver = []() -> UiScriptDriver* {
    const char* script = std::getenv("KR_UI_SCRIPT");
    if (script == nullptr || *script == '\0') return nullptr;
    UiScriptDriver::Options options;
    options.script_name = script;
    if (const char* t = std::getenv("KR_UI_TRANSCRIPT")) options.transcript_path = t;
    if (const char* a = std::getenv("KR_ARTEFACTS")) options.artefact_folder = a;
    if (const char* t = std::getenv("KR_UI_SCRIPT_TIMEOUT_MS")) {
      const long ms = std::strtol(t, nullptr, 10);
      // Other values leave the default in place: "abc" reads as 0 and is ignored, while "500ms"
      // reads as 500.
      if (ms >= 1 && ms <= 600000) options.timeout_ms = static_cast<int>(ms);
    }
    static std::optional<UiScriptDriver> storage;
    std::string text;
    std::string error;
    if (FILE* f = std::fopen(script, "rb")) {
      char buffer[8192];
      size_t n;
      // Stops only after the limit has been passed, so an oversized script arrives longer than the
      // limit and not cut to fit it. At most one buffer is added: 1048576 + 8192 = 1056768 bytes.
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 &&
             text.size() <= ui_script::kMaxScriptBytes)
        text.append(buffer, n);
      // The error text is made before fclose, which may change errno.
      if (std::ferror(f)) error = "cannot read the script: " + std::string(std::strerror(errno));
      std::fclose(f);
    } else {
      error = "cannot open the script: " + std::string(std::strerror(errno));
    }
    if (error.empty()) {
      storage.emplace(text, std::move(options));
    } else {
      // A script that can't be read still yields a driver, so the failure reaches the transcript
      // and the program does not run as if no script had been asked for.
      storage.emplace(std::move(options), error);
    }
    return &*storage;
  }();
  return driver;
}

}  // namespace platform
