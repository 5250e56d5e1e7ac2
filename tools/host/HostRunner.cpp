/*
 * Carries out script commands one at a time against the engine, the form server, the forms and the
 * mail window, and prints what came of them. Run first tries the commands that need no engine,
 * then performs a pending registration, obtains the engine's application object and leaves the
 * rest to its switch or to RunUi. Engine notices go through TakeNotices to ReadCache, which
 * updates the view that the status waits test and writes changed messages back to their items. A
 * false answer from Run means that the run cannot go on.
 */
#include "tools/host/HostRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "common/krserver/cache/CMsgCache.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "platform/com/oleauto.h"
#include "platform/controls/ui_script_driver.h"
#include "platform/shell/notify_icon.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "tools/host/HostEnvelope.h"
#include "tools/host/forms/HostForms.h"

namespace krhost {

namespace {

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// "S_OK", else the code's name with its value (E_FAIL and MAPI_E_CALL_FAILED share one).
std::string Result(const char* method, HRESULT hr) {
  char value[16];
  std::snprintf(value, sizeof value, "0x%08X", static_cast<unsigned>(hr));
  const std::string name = GetKrErrorName(hr);
  // A code without a name comes back as its hex text already, so the value is not added a second
  // time.
  const bool bare = hr == S_OK || name.rfind("0x", 0) == 0;
  return std::string(method) + ": " + (bare ? name : name + " (" + value + ")");
}

// The state of an envelope handed back by the engine, for the line after the call.
std::string Returned(const CComBSTR& envelope) {
  if (envelope.m_str == nullptr) return " (no envelope returned)";
  HostCacheView::State state;
  if (!HostCacheView::StateOf(envelope.ToAnsi(), &state))
    return " (an envelope that does not parse)";
  return " -> " + HostCacheView::Describe(state);
}

}  // namespace

HostRunner::HostRunner(EngineClient& engine, const CAddinUtilityWindow& window, std::string sender)
    : m_engine(engine), m_window(window), m_sender(std::move(sender)) {}

// Handles the notices that came since the last call, with m_taken marking the place reached.
// Several engine notices in one pass cause a single cache read, which is enough because a read
// fetches the whole cache.
void HostRunner::TakeNotices() {
  const std::vector<CAddinUtilityWindow::Received> received = m_window.GetReceived();
  bool fromEngine = false;
  for (; m_taken < received.size(); ++m_taken) {
    const CAddinUtilityWindow::Received& notice = received[m_taken];
    if (notice.message != WM_INTERNAL_COM) continue;
    if (m_engine.IsEngine(notice.sender)) {
      fromEngine = true;
      continue;
    }
    // What does not come from the engine is offered to the forms as an open request, and printed
    // as ignored only when they decline it or there are none.
    if (m_forms != nullptr && m_forms->TakeOpenRequest(notice.wParam, notice.lParam, notice.sender))
      continue;
    Print("ignored message 1124 from process " + std::to_string(notice.sender.process_id) +
          " of user " + std::to_string(notice.sender.user_id) + ": not the engine");
  }
  // After UnInitialize the engine has no cache to read until it is initialised again.
  if (fromEngine && m_engine.IsConnected() && m_engine.IsInitialized()) ReadCache();
}

// When the application object or the count cannot be had, the view keeps its earlier states and
// the answer is false. A single message that cannot be fetched does not fail the read.
bool HostRunner::ReadCache() {
  ICKrApplication* app = m_engine.App();
  if (app == nullptr) return false;
  ULONG count = 0;
  HRESULT hr = app->GetMsgCount(&count);
  if (hr != S_OK) {
    Print(Result("GetMsgCount", hr));
    return false;
  }
  std::vector<std::string> envelopes;
  for (ULONG index = 0; index < count; ++index) {
    CComBSTR envelope;
    hr = app->GetMsg(index, &envelope);
    // The cache may shrink between the two calls; what is left is still read.
    if (hr != S_OK) continue;
    envelopes.push_back(envelope.ToAnsi());
  }
  // A copy, because Update replaces the map that Messages() refers to, and WriteBackChanged needs
  // the states from before.
  const std::map<std::string, HostCacheView::State> before = m_view.Messages();
  for (const std::string& line : m_view.Update(envelopes)) Print(line);
  if (m_forms != nullptr) WriteBackChanged(before, envelopes);
  return true;
}

// Works on the envelopes rather than on the view's states, since WriteBack takes the whole
// envelope. One that does not parse or has no entry id names no item and is passed over.
void HostRunner::WriteBackChanged(const std::map<std::string, HostCacheView::State>& before,
                                  const std::vector<std::string>& envelopes) {
  for (const std::string& envelope : envelopes) {
    HostCacheView::State state;
    if (!HostCacheView::StateOf(envelope, &state) || state.entryId.empty()) continue;
    const auto was = before.find(state.entryId);
    // An unchanged state stops here, so reading the same cache again neither writes to an item nor
    // sends anything to the form server.
    if (was != before.end() && was->second == state) continue;
    // The add-in's part: the item shows the new statuses, and open forms of it hear them.
    HostForms::StatusUpdate update;
    if (!m_forms->WriteBack(envelope, &update)) continue;
    for (const std::string& line : update.lines) Print(line);
    // To whichever form server is up (hosted here or the program); none up, nobody to tell.
    if (m_formServer != nullptr)
      m_formServer->Send(
          4, HostFormServer::StatusPayload(update.guid, update.recipients, update.statuses));
  }
}

// Searches by the entry id inside the state, not by the map key, which can be a GUID or carry a
// place suffix. An item that is not in the view counts as not final, so a wait for it goes on.
bool HostRunner::ItemFinal(const std::string& entryId) const {
  for (const auto& [key, state] : m_view.Messages())
    if (state.entryId == entryId) return state.final;
  return false;
}

template <class Done>
bool HostRunner::WaitUntil(Done done, uint32_t seconds) {
  // The deadline uses the steady clock, so a change of the system time does not move it. The
  // condition is tested before the clock is looked at: even with 0 seconds it gets one test.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // Counted before TakeNotices, so a notice that arrives while the cache is being read makes the
    // list longer than this count. The wait for seen + 1 is then already met, and the notice is
    // handled in the next round instead of being slept through.
    const size_t seen = m_window.GetReceived().size();
    TakeNotices();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    // The cast drops fractions: 0.4 ms left becomes 0. Adding 1 to it in the waits below keeps the
    // last stretch from turning into a busy loop. The form server wait is also capped at 20 ms,
    // because what done() looks at, such as the end of a UI script, may change without an engine
    // notice.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    if (m_formServer != nullptr) {
      // The form server on this thread needs its messages while the notices are awaited.
      m_formServer->WaitPumping(static_cast<DWORD>(std::min<long long>(left + 1, 20)));
      continue;
    }
    m_window.WaitForReceived(seen + 1, static_cast<DWORD>(left + 1));
  }
}

// The engine's options object, created over COM like the add-in does for each dialog.
static CComPtr<IKrOptions> EngineOptions() {
  CComPtr<IKrOptions> options;
  // CLSCTX_LOCAL_SERVER asks for an object in a separate process. The failure is printed here, so
  // callers only test the pointer and return.
  const HRESULT hr = options.CoCreateInstance("KrServer.KrOptions", nullptr, CLSCTX_LOCAL_SERVER);
  if (FAILED(hr)) Print(Result("CoCreateInstance(KrServer.KrOptions)", hr));
  return options;
}

static HWND EngineGuiWindow() {
  return FindWindowA("KrGUIManagementWindow", "KrGUIManagementWindow");
}

// The engine's icon record (window, id 1); false when it is not in the notification area.
static bool EngineIcon(platform::shell::TrayIcon* icon) {
  const HWND gui = EngineGuiWindow();
  for (const auto& each : platform::shell::ReadTray())
    if (each.window == gui && each.id == 1) {
      *icon = each;
      return true;
    }
  return false;
}

// The notification dialog and the delivery status; false when the run cannot go on.
bool HostRunner::RunStatusDialogs(const HostCommand& command, ULONG own) {
  // Stays empty for EmailNotifications, which takes no envelope; the two delivery status commands
  // fill it from a file or from the engine.
  std::string envelope;
  if (command.kind == CommandKind::DeliveryStatusFile) {
    // Opened as binary, so the bytes go on without any line end translation.
    std::ifstream in(command.texts.at(0), std::ios::binary);
    if (!in) {
      Print("kr_host: cannot read " + command.texts.at(0));
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    envelope = text.str();
  } else if (command.kind == CommandKind::DeliveryStatus) {
    // The envelope as the engine holds it now, found by the GUID it gave the last SMS.
    if (!NeedLastSms("delivery-status") || !ReadCache()) return false;
    // The view was refreshed by the ReadCache just above. m_lastEnvelope would not do here: it is
    // the text as it was handed in, not as the engine has since changed it.
    const auto& messages = m_view.Messages();
    const auto found = messages.find(m_lastEntryId);
    if (found == messages.end() || found->second.guid.empty()) {
      Print("kr_host: the engine holds no GUID for the last SMS");
      return false;
    }
    CComBSTR held;
    const HRESULT hr = m_engine.App()->GetMsgByGuid(CComBSTR(found->second.guid.c_str()), &held);
    Print(Result("GetMsgByGuid", hr));
    if (hr != S_OK) return false;
    envelope = platform::com::AnsiFromBstr(held);
  }
  CComPtr<IKrOptions> options = EngineOptions();
  if (!options) return false;
  // An error code from the dialog call is printed and the run goes on; only missing input or a
  // missing options object ends it.
  if (command.kind == CommandKind::EmailNotifications)
    Print(Result("ShowEmailNotifications", options->ShowEmailNotifications(own)));
  else
    Print(
        Result("ShowDeliveryStatus", options->ShowDeliveryStatus(own, CComBSTR(envelope.c_str()))));
  return true;
}

// The engine user interface's commands; false when the run cannot go on.
bool HostRunner::RunUi(const HostCommand& command) {
  const ULONG own = static_cast<ULONG>(reinterpret_cast<uintptr_t>(m_window.GetSafeHwnd()));
  switch (command.kind) {
    // The HRESULT of Register, like those of the options calls below, is printed but does not stop
    // the run.
    case CommandKind::Register:
      Print(Result("Register",
                   m_engine.App()->Register(command.value ? VARIANT_TRUE : VARIANT_FALSE)));
      return true;
    case CommandKind::About:
    case CommandKind::Options:
    case CommandKind::Signatures:
    case CommandKind::Templates:
    case CommandKind::UsageReminder:
    case CommandKind::ClientUpdate:
    case CommandKind::TryUpdate: {
      CComPtr<IKrOptions> options = EngineOptions();
      if (!options) return false;
      if (command.kind == CommandKind::About)
        Print(Result("ShowAbout", options->ShowAbout(own)));
      else if (command.kind == CommandKind::Options)
        Print(Result("ShowOptions", options->ShowOptions(own)));
      else if (command.kind == CommandKind::Signatures)
        Print(Result("ShowSignatureManager", options->ShowSignatureManager(own)));
      else if (command.kind == CommandKind::Templates)
        Print(Result("ShowTemplateManager", options->ShowTemplateManager(own)));
      else if (command.kind == CommandKind::UsageReminder)
        Print(Result("ShowUsageReminder", options->ShowUsageReminder(own, VARIANT_FALSE)));
      else if (command.kind == CommandKind::ClientUpdate)
        Print(Result("ShowClientUpdate",
                     options->ShowClientUpdate(0, command.value ? VARIANT_TRUE : VARIANT_FALSE)));
      else
        Print(Result("TryClientUpdateResult", options->TryClientUpdateResult(own)));
      return true;
    }
    case CommandKind::EmailNotifications:
    case CommandKind::DeliveryStatus:
    case CommandKind::DeliveryStatusFile:
      return RunStatusDialogs(command, own);
    case CommandKind::Tray: {
      const HWND gui = EngineGuiWindow();
      // Posted rather than sent, so the run does not wait for the engine to act; success means
      // only that the message was queued.
      const bool posted = gui != nullptr && PostMessageA(gui, 1224, command.value, 0) != FALSE;
      Print(std::string("tray ") + (command.value ? "show" : "hide") +
            (posted ? ": posted" : ": no engine window"));
      return posted;
    }
    case CommandKind::ClickBalloon: {
      const bool clicked = platform::shell::ClickBalloon(EngineGuiWindow(), 1);
      Print(clicked ? "clicked the balloon" : "kr_host: no balloon to click");
      return clicked;
    }
    case CommandKind::WaitBalloon: {
      // A balloon counts only when its serial is above the last one reported. After serial 3 was
      // printed, the next wait needs 4 or more, so one balloon never satisfies two waits, while a
      // newer one that came up before this command still counts.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(command.seconds);
      platform::shell::TrayIcon icon;
      // The tray store tells nobody; it is looked at again until the time is up.
      while (!(EngineIcon(&icon) && icon.balloon_serial > m_balloonSerial &&
               !icon.balloon_text.empty())) {
        if (std::chrono::steady_clock::now() >= end) {
          Print("kr_host: no new balloon within " + std::to_string(command.seconds) + " s");
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      m_balloonSerial = icon.balloon_serial;
      Print("balloon \"" + icon.balloon_title + "\": \"" + icon.balloon_text + "\"");
      return true;
    }
    case CommandKind::WaitDialog: {
      // The engine's dialogs run in its own process: seen only as published windows.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(command.seconds);
      // One loop covers two phases under a single deadline: until a dialog window is found, then
      // until none is found. With 10 seconds, a dialog that opens after 7 has 3 left to close. The
      // flag also chooses the word in the timeout message.
      bool seen = false;
      for (;;) {
        const bool open = FindWindowA("#32770", nullptr) != nullptr;
        if (open) seen = true;
        if (seen && !open) break;
        if (std::chrono::steady_clock::now() >= end) {
          Print(std::string("kr_host: no dialog ") + (seen ? "closed" : "opened") + " within " +
                std::to_string(command.seconds) + " s");
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      Print("a dialog opened and closed");
      return true;
    }
    default:
      return true;
  }
}

// m_lastEnvelope is set only after the engine accepted an SMS, so an AddMsg that failed does not
// satisfy this check, and after an earlier success that earlier SMS stays the target.
bool HostRunner::NeedLastSms(const char* command) const {
  if (!m_lastEnvelope.empty()) return true;
  Print(std::string("kr_host: ") + command + " needs an SMS handed in before it");
  return false;
}

// The answer tells whether the command was one of these two, not whether it worked: a failed start
// or an absent window is printed, and the run goes on.
bool HostRunner::RunFormServerCommand(const HostCommand& command) {
  if (command.kind != CommandKind::FormServer && command.kind != CommandKind::AddinSend)
    return false;
  if (m_formServer == nullptr) {
    Print("kr_host: no form server side in this run");
    return true;
  }
  if (command.kind == CommandKind::FormServer) {
    if (command.start) {
      m_formServer->Start();
    } else {
      m_formServer->Stop();
    }
    return true;
  }
  // Only command 4 has a payload, and it needs three entries in texts; other commands are sent
  // with an empty block.
  const std::string payload =
      command.value == 4
          ? HostFormServer::StatusPayload(command.texts[0], command.texts[1], command.texts[2])
          : std::string();
  const LONG_PTR result = m_formServer->Send(command.value, payload);
  if (result == -1) {
    Print("addin-send " + std::to_string(command.value) + ": no form server window");
  } else {
    Print("addin-send " + std::to_string(command.value) + ": " + std::to_string(result));
  }
  return true;
}

// As with the form server commands, true means that the command was handled here. A window that
// could not be created is printed by Create and does not end the run.
bool HostRunner::RunMailWindowCommand(const HostCommand& command) {
  switch (command.kind) {
    case CommandKind::MailWindow:
      m_mailWindow.Create(command.ignoreClose);
      return true;
    case CommandKind::CloseMailWindow:
      m_mailWindow.Close();
      return true;
    case CommandKind::Serve: {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(command.seconds);
      for (;;) {
        // Looked at before the clock, so a window closed by WM_CLOSE ends the serving early and
        // without the closing line below.
        if (m_mailWindow.EndRequested()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        // Short slices bring the loop back to the end request and the deadline at least about
        // every 50 ms; the added 1 makes up for the fraction lost in the cast. This loop does not
        // call TakeNotices, so engine notices wait for a later command.
        const DWORD slice = static_cast<DWORD>(std::min<long long>(left + 1, 50));
        if (m_formServer != nullptr) {
          m_formServer->WaitPumping(slice);
        } else {
          // With no form server to pump the queue, the loop does it itself; otherwise the mail
          // window would never get a WM_CLOSE sent from another process.
          MsgWaitForMultipleObjects(0, nullptr, FALSE, slice, QS_ALLINPUT);
          MSG msg;
          while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
      }
      Print("serve: " + std::to_string(command.seconds) + " s served");
      return true;
    }
    default:
      return false;
  }
}

bool HostRunner::WaitUiScript(uint32_t seconds) {
  // The driver acts only while this thread serves its windows, so the wait pumps them.
  auto* driver = dynamic_cast<platform::UiScriptDriver*>(platform::GetInteractionProvider());
  if (driver == nullptr) {
    Print("wait-ui-script: no UI script drives this process (KR_UI_SCRIPT)");
    return false;
  }
  if (m_formServer == nullptr) {
    Print("wait-ui-script: no form server side in this run");
    return false;
  }
  // The form server wait inside WaitUntil is what gives the driver its turns, hence the check
  // above.
  if (!WaitUntil([driver] { return !driver->Running(); }, seconds)) {
    Print("kr_host: the UI script still runs after " + std::to_string(seconds) + " s");
    return false;
  }
  // Running() turning false says only that the script has stopped, so success and error are told
  // apart afterwards.
  if (driver->Failed()) {
    Print("ui script: stopped on an error (its transcript tells where)");
    return false;
  }
  Print("ui script: done");
  return true;
}

bool HostRunner::Run(const HostCommand& command) {
  // These commands return before the registration and before m_engine.App(), so a script can use
  // them without an engine.
  if (RunFormServerCommand(command)) return true;
  // The UI script needs no engine: it acts on this process's own windows.
  if (command.kind == CommandKind::WaitUiScript) return WaitUiScript(command.seconds);
  if (command.kind == CommandKind::Forms) {
    TakeNotices();
    if (m_forms == nullptr) {
      Print(command.texts[0] + ": no profile (kr_host --profile FIXTURE)");
      return false;
    }
    // The mail client lets go of the form it held, and starts the form server again for an item
    // of its class once that last form has ended it: no form opens on a server that is going.
    if (command.texts[0] == "open" && m_formServer != nullptr) {
      m_forms->ReleaseForm();
      // Pumping takes an end that the release has set off, so the IsRunning test below speaks of
      // the server as it is after the release. Without it, a server about to end would still count
      // as running.
      m_formServer->Pump();
      if (!m_formServer->IsRunning() && !m_formServer->Start()) return false;
    }
    const bool ok = m_forms->Run(command.texts);
    // A form's end may have ended the form server on this thread: its end is taken now.
    if (m_formServer != nullptr) m_formServer->Pump();
    TakeNotices();
    return ok;
  }
  if (RunMailWindowCommand(command)) return true;
  if (m_registration) {
    // Moved out and cleared before the call, so the registration runs once even when it fails. The
    // explicit null is needed because a moved-from function object may still test as set.
    const auto registration = std::move(m_registration);
    m_registration = nullptr;
    if (!registration()) return false;
  }
  TakeNotices();
  // Release and KillEngine act on the engine as it stands, so they come before App() is asked for
  // one.
  if (command.kind == CommandKind::Release) {
    m_engine.Release();
    Print("released the engine");
    return true;
  }
  if (command.kind == CommandKind::KillEngine) {
    Print("killed " + std::to_string(m_engine.Kill()) + " engine process(es)");
    return true;
  }
  ICKrApplication* app = m_engine.App();
  if (app == nullptr) return false;
  // Whatever the engine said while it started (the cache it loaded) comes first.
  TakeNotices();

  HRESULT hr = S_OK;
  switch (command.kind) {
    case CommandKind::Sms: {
      const std::string entryId = NewEntryId();
      const std::string envelope = BuildSmsEnvelope(command, entryId, m_sender);
      hr = app->AddMsg(CComBSTR(envelope.c_str()), command.commit ? VARIANT_TRUE : VARIANT_FALSE);
      Print(Result("AddMsg", hr) + " entry " + entryId);
      // Only an accepted SMS becomes the target of the later modify, remove, find and wait-status
      // commands. A refused one is printed and the run goes on.
      if (hr == S_OK) {
        m_lastEntryId = entryId;
        m_lastEnvelope = envelope;
        // A person watching the run learns why nothing happens for a while.
        if (command.scheduled)
          Print("the SMS is due in " + std::to_string(command.delaySeconds) +
                " s: the engine holds it until then");
      }
      break;
    }
    case CommandKind::Commit:
      Print(Result("CommitTransaction", app->CommitTransaction()));
      break;
    case CommandKind::Modify: {
      if (!NeedLastSms("modify")) return false;
      // An empty text hands in the last envelope unchanged. Otherwise only the text is replaced,
      // so the ids by which the engine finds the message stay the same.
      const std::string envelope =
          command.text.empty() ? m_lastEnvelope : WithText(m_lastEnvelope, command.text);
      CComBSTR changed;
      hr = app->ModifyMsg(CComBSTR(envelope.c_str()), EID_SELF | EID_TRY_MSGID, &changed);
      Print(Result("ModifyMsg", hr) + Returned(changed));
      // Kept in step with what the engine accepted, so a following modify, remove or find starts
      // from the new text. After a failure the former envelope remains.
      if (hr == S_OK) m_lastEnvelope = envelope;
      break;
    }
    case CommandKind::Remove: {
      if (!NeedLastSms("remove")) return false;
      CComBSTR removed;
      // m_lastEnvelope is kept after the removal, so a following find asks about the same message.
      hr = app->RemoveMsg(CComBSTR(m_lastEnvelope.c_str()), command.value, &removed);
      Print(Result("RemoveMsg", hr) + Returned(removed));
      break;
    }
    case CommandKind::Find: {
      if (!NeedLastSms("find")) return false;
      CComBSTR found;
      hr = app->FindMsg(CComBSTR(m_lastEnvelope.c_str()), &found);
      Print(Result("FindMsg", hr) + Returned(found));
      break;
    }
    case CommandKind::Notify:
      Print(Result("NotifyCore", app->NotifyCore(command.value)));
      break;
    case CommandKind::QueryAccount:
      Print(Result("QueryAccountStatus", app->QueryAccountStatus()));
      break;
    case CommandKind::IsIdle:
      hr = app->IsIdle();
      // S_FALSE is a success code too, so busy can be told from idle only by comparing the value,
      // not with FAILED.
      Print(Result("IsIdle", hr) + (hr == S_OK ? " (idle)" : hr == S_FALSE ? " (busy)" : ""));
      break;
    case CommandKind::WaitFinal:
      // WaitUntil reads the cache only after an engine notice. This read up front lets the wait
      // end at once when the messages are final already and nothing more will be announced.
      if (!ReadCache()) return false;
      if (!WaitUntil([this] { return m_view.AllFinal(); }, command.seconds)) {
        Print("kr_host: not every message reached a final status within " +
              std::to_string(command.seconds) + " s");
        return false;
      }
      Print("every message is final");
      break;
    case CommandKind::WaitStatus: {
      if (!NeedLastSms("wait-status")) return false;
      if (!ReadCache()) return false;
      const int wanted = static_cast<int>(command.value);
      // Tests for the exact status at the latest read. A message that is not in the view gives -1,
      // which keeps the wait going for any other wanted value.
      if (!WaitUntil([&] { return m_view.StatusOf(m_lastEntryId) == wanted; }, command.seconds)) {
        Print("kr_host: the last SMS did not reach status " + std::to_string(wanted) + " within " +
              std::to_string(command.seconds) + " s");
        return false;
      }
      Print("the last SMS reached status " + std::to_string(wanted));
      break;
    }
    case CommandKind::Compose: {
      // As the add-in: the engine is up (above), then the form server, then the form.
      if (m_forms == nullptr || m_formServer == nullptr) {
        Print("compose: no profile (kr_host --profile FIXTURE)");
        return false;
      }
      // A form server that already runs is used as it is; Start is called only when there is none,
      // and its failure ends the command before a form is opened.
      if (!m_formServer->IsRunning() && !m_formServer->Start()) return false;
      const bool opened = m_forms->Compose(static_cast<LONG>(command.value));
      TakeNotices();
      return opened;
    }
    case CommandKind::WaitSubmitted: {
      if (m_forms == nullptr) return false;
      // The composer ends with Send (submitted, then shut down) or with Close (shut down only).
      const std::string first =
          m_forms->WaitSinkAny({"OnSubmitted", "OnShutdown"}, command.seconds);
      // Exactly one of the two flags can be set here. If the first event was neither of the two
      // names, both stay false and the command fails without the line about closing.
      const bool closed = first == "OnShutdown";
      // The second wait gets the full time again: with 30 seconds, OnSubmitted may take up to 30
      // and OnShutdown another 30 after it.
      const bool submitted =
          first == "OnSubmitted" && m_forms->WaitSink("OnShutdown", command.seconds);
      // Pumped and read before the outcome is printed, so an ended form server and new cache
      // states are reported first, also when nothing was submitted.
      if (m_formServer != nullptr) m_formServer->Pump();
      TakeNotices();
      if (closed) Print("kr_host: the composer was closed without Send: nothing was sent");
      if (!submitted) return false;
      Print("submitted: " + m_forms->CurrentGuid());
      return true;
    }
    case CommandKind::WaitItemFinal: {
      if (m_forms == nullptr) return false;
      // The engine's envelope names its item by the item's entry id.
      const std::string entryId = m_forms->CurrentEntryId();
      // Both ids are needed: the entry id finds the item among the cached states, and the GUID
      // names it in the printed lines.
      if (m_forms->CurrentGuid().empty() || entryId.empty()) {
        Print("kr_host: wait-item-final needs a submitted item");
        return false;
      }
      if (!ReadCache()) return false;
      if (!WaitUntil([&] { return ItemFinal(entryId); }, command.seconds)) {
        Print("kr_host: the item " + m_forms->CurrentGuid() +
              " did not reach a final status within " + std::to_string(command.seconds) + " s");
        return false;
      }
      Print("the item " + m_forms->CurrentGuid() + " is final");
      break;
    }
    case CommandKind::Uninit:
      hr = app->UnInitialize();
      // Marked only on success, since TakeNotices asks IsInitialized before it reads the cache;
      // after a failed call notices go on being read.
      if (hr == S_OK) m_engine.SetUninitialized();
      Print(Result("UnInitialize", hr));
      break;
    case CommandKind::Release:
    case CommandKind::KillEngine:
    case CommandKind::FormServer:
    case CommandKind::AddinSend:
    case CommandKind::MailWindow:
    case CommandKind::CloseMailWindow:
    case CommandKind::Serve:
      break;
    // RunUi uses m_engine.App() without testing it, which relies on the null check made above
    // before this switch.
    default:
      return RunUi(command);
  }
  return true;
}

}  // namespace krhost
