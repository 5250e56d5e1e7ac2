// The engine's dialogs not built yet, as the rest of the engine opens them: the options sheet
// (mode 1) or a message's delivery status (mode 3, argument the envelope text), and the e-mail
// notification settings. They are stand-ins: each call is recorded (dialog, parent, mode,
// argument, thread) and answered by the script in force, or, with no script, by the default
// button with one line on stderr, as message boxes are.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/window/window_types.h"

enum class EngineDialog {
  Options,
  EmailNotification,
};

// Modes of the options sheet.
inline constexpr int kOptionsModeSheet = 1;
inline constexpr int kOptionsModeDeliveryStatus = 3;

struct EngineDialogRequest {
  EngineDialog dialog = EngineDialog::Options;
  HWND parent = nullptr;
  int mode = 0;
  std::string argument;
  DWORD threadId = 0;
};

namespace EngineDialogs {

// The sheet's result; -1 when it cannot be built (an unknown mode).
INT_PTR Options(HWND parent, int mode, const std::string& argument);
INT_PTR EmailNotification(HWND parent);

}  // namespace EngineDialogs

// A script of dialog answers for tests; in force for its lifetime. Each dialog takes its own
// answers in order; a dialog with none left answers IDOK.
class ScriptedEngineDialogs {
 public:
  ScriptedEngineDialogs();
  ~ScriptedEngineDialogs();
  ScriptedEngineDialogs(const ScriptedEngineDialogs&) = delete;
  ScriptedEngineDialogs& operator=(const ScriptedEngineDialogs&) = delete;

  void AnswerNext(EngineDialog dialog, INT_PTR answer);
  // Runs while a dialog is "open", before it answers: what a user or another client does
  // meanwhile (a modal loop serves COM calls). It must not open a dialog itself.
  void WhileOpen(std::function<void(const EngineDialogRequest&)> action);
  std::vector<EngineDialogRequest> Requests() const;
  // Waits until at least `count` requests were recorded; the requests then.
  std::vector<EngineDialogRequest> WaitForRequests(size_t count) const;

  // Records the request and gives its answer (called by the dialogs).
  INT_PTR Answer(const EngineDialogRequest& request);

 private:
  mutable std::mutex m_lock;
  mutable std::condition_variable m_recorded;
  std::map<EngineDialog, std::deque<INT_PTR>> m_answers;
  std::vector<EngineDialogRequest> m_requests;
  std::function<void(const EngineDialogRequest&)> m_whileOpen;
  ScriptedEngineDialogs* m_previous = nullptr;
};
