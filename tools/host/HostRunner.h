// Plays the mail-client stand-in's script against the engine, command by command, on the main
// thread. Between commands, and while a wait command waits, it takes the notices (message 1124)
// that reached the add-in's utility window: a notice from the engine (checked through the window
// broker's sender) makes it read the whole cache again through GetMsgCount and GetMsg and print a
// line for each message whose state changed; a notice from anyone else is reported and ignored.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/krserver/cache/CAddinUtilityWindow.h"
#include "tools/host/EngineClient.h"
#include "tools/host/HostCacheView.h"
#include "tools/host/HostFormServer.h"
#include "tools/host/HostMailWindow.h"
#include "tools/host/HostScript.h"

namespace krhost {

class HostForms;

class HostRunner {
 public:
  HostRunner(EngineClient& engine, const CAddinUtilityWindow& window, std::string sender);
  // With a form server the commands "formserver" and "addin-send" work, and every wait pumps
  // this thread's queue for it.
  void SetFormServer(HostFormServer* formServer) { m_formServer = formServer; }
  // With a profile the commands of a form's mail-client side work, and the form server's
  // requests for a new compose form (message 1124, wParam 5) are taken.
  void SetForms(HostForms* forms) { m_forms = forms; }
  // Run once before the first command that needs the engine (its registration); false stops the
  // run. A script of the mail window's and the form server's commands never calls it.
  void SetRegistration(std::function<bool()> registration) {
    m_registration = std::move(registration);
  }
  // True once the mail window was closed by WM_CLOSE: the run ends with 0.
  bool MailClientEnded() const { return m_mailWindow.EndRequested(); }

  // Runs one command; false when the run cannot go on (the engine cannot be reached, a wait ran
  // out of time, a command needs an SMS and none was handed in).
  bool Run(const HostCommand& command);

  const HostCacheView& View() const { return m_view; }

 private:
  // Takes the notices that arrived since the last call; re-reads the cache when one came from
  // the engine.
  void TakeNotices();
  // Reads the whole cache and prints the changes; false when the engine did not answer.
  bool ReadCache();
  // Writes every message that changed since `before` into its item and passes its statuses to
  // the form server (command 4), printing a line per recipient.
  void WriteBackChanged(const std::map<std::string, HostCacheView::State>& before,
                        const std::vector<std::string>& envelopes);
  // Whether the engine's message of the item with this entry id was last read as final.
  bool ItemFinal(const std::string& entryId) const;
  // Waits, notice by notice, until done() holds; false after `seconds`.
  template <class Done>
  bool WaitUntil(Done done, uint32_t seconds);
  bool NeedLastSms(const char* command) const;
  // Serves this thread's windows until the UI script driving this process has ended; false when
  // there is none, it stopped on an error or it still runs after `seconds`.
  bool WaitUiScript(uint32_t seconds);
  // The commands of the form server's side; true when the command was one of them.
  bool RunFormServerCommand(const HostCommand& command);
  bool RunUi(const HostCommand& command);
  bool RunStatusDialogs(const HostCommand& command, ULONG own);
  // The mail window's commands; true when the command was one of them.
  bool RunMailWindowCommand(const HostCommand& command);

  HostFormServer* m_formServer = nullptr;
  HostForms* m_forms = nullptr;
  HostMailWindow m_mailWindow;
  std::function<bool()> m_registration;
  EngineClient& m_engine;
  const CAddinUtilityWindow& m_window;
  std::string m_sender;
  size_t m_taken = 0;  // notices of the window already taken
  HostCacheView m_view;
  std::string m_lastEntryId;
  std::string m_lastEnvelope;
  unsigned m_balloonSerial = 0;  // the last balloon printed
};

}  // namespace krhost
