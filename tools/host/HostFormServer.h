// The form server as the mail-client stand-in hosts it: the form server's process object on the
// stand-in's main thread, started when asked (as the mail client starts the program), and the
// add-in's side of the WM_COPYDATA commands, sent to whichever form server window is up (in this
// process or in a KrFormServer program).
//
// Main thread only. Whatever the main thread waits for, it pumps its queue through Pump or
// WaitPumping, in the program's order: the framework's pre-translation walk, the form server's
// accelerator table, the active window's dialog keys, then translation and dispatch; when the
// queue runs empty the UI script gets its idle turn.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/types.h"
#include "platform/window/window_types.h"

class KrFormServerProcess;

namespace krhost {

class HostFormServer {
 public:
  explicit HostFormServer(HWND addinWindow);
  ~HostFormServer();
  HostFormServer(const HostFormServer&) = delete;
  HostFormServer& operator=(const HostFormServer&) = delete;

  // Starts the process object; prints what happened. False when it did not start.
  bool Start();
  // The orderly end: the utility window is closed, as the installer or the add-in would.
  void Stop();
  bool IsRunning() const { return m_process != nullptr; }

  // WM_COPYDATA from the add-in's window; -1 when no form server window is up.
  LONG_PTR Send(ULONG_PTR command, const std::string& payload);
  // Command 4's payload: three length-prefixed texts.
  static std::string StatusPayload(const std::string& id, const std::string& recipients,
                                   const std::string& statuses);

  // Thread messages (no window) go to this hook first; true when it took the message.
  using ThreadMessageHook = std::function<bool(const MSG& msg)>;
  void SetThreadMessageHook(ThreadMessageHook hook) { m_threadHook = std::move(hook); }

  // Runs every message waiting for this thread; true when the thread message hook took one.
  bool Pump();
  // Waits up to `milliseconds` for a message (pumping all that came), then the idle turns. A
  // running UI script wants turns even while it only waits for a window; it gets them until
  // `milliseconds` have passed (an unbounded wait: a short slice) or the hook took a message, so
  // the caller always gets the thread back to look at what it waits for. The wait after such a
  // turn is short, so the script's turns go on while the caller loops.
  void WaitPumping(DWORD milliseconds);

 private:
  void Dispatch(MSG& msg);
  // Once the utility window has gone, the process object is taken down and the end printed.
  void TakeEnd();

  HWND m_addinWindow;
  ThreadMessageHook m_threadHook;
  std::unique_ptr<KrFormServerProcess> m_process;
  bool m_ended = false;
  bool m_idleWanted = false;  // the UI script asked for more idle turns
};

}  // namespace krhost
