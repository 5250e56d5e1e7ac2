/*
 * Holds the process-wide provider that answers message boxes and acts in idle modal loops, and
 * implements the scripted one for tests. A provider that was set comes before the script driver of
 * the environment. ScriptedInteractions installs itself when constructed and puts the former
 * provider back when destroyed, so nested ones must end in reverse order. Its mutex guards the
 * queues, records and counters.
 */
#include "platform/controls/interaction.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/controls/message_box.h"
#include "platform/controls/ui_script_driver.h"

namespace platform {
namespace {

// Atomic so that one thread can swap it while others read it. It does not own the provider, which
// must outlive calls in progress.
std::atomic<InteractionProvider*> g_provider{nullptr};

}  // namespace

void SetInteractionProvider(InteractionProvider* provider) {
  g_provider = provider;
}
InteractionProvider* GetInteractionProvider() {
  if (InteractionProvider* set = g_provider) return set;
  return EnvironmentUiScriptDriver();
}

void RunModalIdleHook(HWND modal_window) {
  if (auto* p = GetInteractionProvider()) p->OnModalIdle(modal_window);
}

std::vector<int> MessageBoxButtons(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OK:
      return {IDOK};
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE:
      return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
  }
  return {};
}

int MessageBoxDefaultButton(UINT style) {
  const auto buttons = MessageBoxButtons(style);
  if (buttons.empty()) return 0;
  // MB_DEFBUTTON2 is 0x100, so n is 1 and MB_YESNO gives IDNO; with MB_DEFBUTTON3, n is 2, past
  // the end, and gives IDYES.
  const size_t n = (style & MB_DEFMASK) >> 8;
  return n < buttons.size() ? buttons[n] : buttons.front();
}

ScriptedInteractions::ScriptedInteractions() : previous_(GetInteractionProvider()) {
  SetInteractionProvider(this);
}

ScriptedInteractions::~ScriptedInteractions() {
  SetInteractionProvider(previous_);
}

void ScriptedInteractions::AnswerNextBox(int answer) {
  std::lock_guard lock(mu_);
  answers_.push_back(answer);
}

void ScriptedInteractions::OnNextIdle(std::function<void(HWND)> action) {
  std::lock_guard lock(mu_);
  idle_actions_.push_back(std::move(action));
}

std::vector<MessageBoxRequest> ScriptedInteractions::Boxes() const {
  std::lock_guard lock(mu_);
  return boxes_;
}

int ScriptedInteractions::Unscripted() const {
  std::lock_guard lock(mu_);
  return unscripted_;
}

int ScriptedInteractions::IdleCalls() const {
  std::lock_guard lock(mu_);
  return idle_calls_;
}

int ScriptedInteractions::AnswerMessageBox(const MessageBoxRequest& box) {
  std::lock_guard lock(mu_);
  boxes_.push_back(box);
  const auto buttons = MessageBoxButtons(box.style);
  if (!answers_.empty()) {
    const int answer = answers_.front();
    // The answer is used up even when it does not fit the box, so later boxes keep their places in
    // the script.
    answers_.pop_front();
    if (std::find(buttons.begin(), buttons.end(), answer) != buttons.end()) return answer;
    std::fprintf(stderr, "ScriptedInteractions: answer %d is not a button of box \"%s\"\n", answer,
                 box.caption.c_str());
  }
  ++unscripted_;
  return MessageBoxDefaultButton(box.style);
}

void ScriptedInteractions::OnModalIdle(HWND modal_window) {
  std::function<void(HWND)> action;
  {
    std::lock_guard lock(mu_);
    ++idle_calls_;
    if (idle_actions_.empty()) return;
    // Taken off the queue before it runs, because the action may itself queue another or answer a
    // box, and both lock this mutex.
    action = std::move(idle_actions_.front());
    idle_actions_.pop_front();
  }
  action(modal_window);  // may open boxes or end the loop; no lock held
}

}  // namespace platform
