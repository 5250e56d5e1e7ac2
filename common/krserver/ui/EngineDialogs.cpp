/*
 * Hands each dialog call to the ScriptedEngineDialogs in force, or answers it with the default
 * button when there is none. Scripts form a chain through g_script and m_previous: the newest
 * answers, and its destructor puts the one before it back, so scripts must be destroyed in reverse
 * order of construction. g_scriptLock guards the chain, while each script's m_lock guards its own
 * answers, requests and action.
 */
#include "common/krserver/ui/EngineDialogs.h"

#include <cstdio>

#include "platform/controls/message_box.h"
#include "platform/sync/thread_ids.h"

namespace {

std::mutex g_scriptLock;
ScriptedEngineDialogs* g_script = nullptr;

const char* NameOf(EngineDialog dialog) {
  switch (dialog) {
    case EngineDialog::Options:
      return "options";
    case EngineDialog::EmailNotification:
      return "e-mail notification";
  }
  return "dialog";
}

// g_scriptLock stays held while the script answers, so the script can't be destroyed midway. It
// isn't recursive, which is why an action run during a dialog must not open another one or create
// or destroy a script.
INT_PTR Ask(EngineDialog dialog, HWND parent, int mode = 0, const std::string& argument = {}) {
  EngineDialogRequest request{dialog, parent, mode, argument, GetCurrentThreadId()};
  {
    std::lock_guard<std::mutex> guard(g_scriptLock);
    if (g_script != nullptr) return g_script->Answer(request);
  }
  std::fprintf(stderr, "[dialog] %s (mode %d): nobody answers, default button\n", NameOf(dialog),
               mode);
  return IDOK;
}

}  // namespace

namespace EngineDialogs {

INT_PTR Options(HWND parent, int mode, const std::string& argument) {
  if (mode != kOptionsModeSheet && mode != kOptionsModeDeliveryStatus) return -1;
  return Ask(EngineDialog::Options, parent, mode, argument);
}
INT_PTR EmailNotification(HWND parent) {
  return Ask(EngineDialog::EmailNotification, parent);
}

}  // namespace EngineDialogs

ScriptedEngineDialogs::ScriptedEngineDialogs() {
  std::lock_guard<std::mutex> guard(g_scriptLock);
  m_previous = g_script;
  g_script = this;
}

ScriptedEngineDialogs::~ScriptedEngineDialogs() {
  std::lock_guard<std::mutex> guard(g_scriptLock);
  g_script = m_previous;
}

void ScriptedEngineDialogs::AnswerNext(EngineDialog dialog, INT_PTR answer) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_answers[dialog].push_back(answer);
}

std::vector<EngineDialogRequest> ScriptedEngineDialogs::Requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

std::vector<EngineDialogRequest> ScriptedEngineDialogs::WaitForRequests(size_t count) const {
  std::unique_lock<std::mutex> guard(m_lock);
  m_recorded.wait(guard, [&] { return m_requests.size() >= count; });
  return m_requests;
}

void ScriptedEngineDialogs::WhileOpen(std::function<void(const EngineDialogRequest&)> action) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_whileOpen = std::move(action);
}

// The action is copied and run without m_lock, so it may queue the answer for this very dialog.
// The request is recorded only afterwards, so WaitForRequests returns once the action has
// finished.
INT_PTR ScriptedEngineDialogs::Answer(const EngineDialogRequest& request) {
  std::function<void(const EngineDialogRequest&)> whileOpen;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    whileOpen = m_whileOpen;
  }
  if (whileOpen) whileOpen(request);
  std::lock_guard<std::mutex> guard(m_lock);
  m_requests.push_back(request);
  m_recorded.notify_all();
  auto& answers = m_answers[request.dialog];
  if (answers.empty()) return IDOK;
  const INT_PTR answer = answers.front();
  answers.pop_front();
  return answer;
}
