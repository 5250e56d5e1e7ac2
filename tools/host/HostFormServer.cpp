/*
 * Hosts a form server process object on the calling thread and sends WM_COPYDATA commands to the
 * form server window it finds by class and title. Start gives the process object a callback that
 * only sets a flag; Pump, Send and Stop end in TakeEnd, which sees the flag, shuts the object down
 * and frees it. WaitPumping is the blocking entry: it waits for input, pumps, then gives the
 * interaction provider its idle turns.
 */
#include "tools/host/HostFormServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "formserver/dialogs/CCheckNames.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/KrFormServerProcess.h"
#include "formserver/frame/KrUtilityWin.h"
#include "formserver/views/mms/CMMSForm.h"
#include "formserver/views/sms/CSMSForm.h"
#include "platform/controls/interaction.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/atl_module.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace krhost {

namespace {

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

HostFormServer::HostFormServer(HWND addinWindow) : m_addinWindow(addinWindow) {
  // COM calls for objects of this thread are served whenever its queue is pumped.
  platform::framework::ServeCallsFromMessageLoops();
}

HostFormServer::~HostFormServer() {
  if (m_process) m_process->Shutdown();
  m_process.reset();
}

bool HostFormServer::Start() {
  if (m_process) {
    Print("formserver: already running");
    return true;
  }
  // Cleared before the new process object exists, so an end flagged for an earlier one cannot take
  // the new one down.
  m_ended = false;
  // The form's items show in the composer frame with the SMS and MMS composers as its views.
  CMainFrame::Install();
  // The composer views ask the user which candidate a typed name means.
  InstallCheckNamesDialog();
  CMainFrame::SetViewClasses(RUNTIME_CLASS(CSMSForm), RUNTIME_CLASS(CMMSForm));
  // The callback does not free the object itself, which would destroy it from within its own call;
  // TakeEnd does that later.
  m_process = std::make_unique<KrFormServerProcess>([this] { m_ended = true; });
  HACCEL table = nullptr;
  // Either failure drops the object again, so IsRunning stays false and Start can be tried anew.
  if (!m_process->InitAccelerator(&table) || !m_process->Initialize()) {
    m_process.reset();
    Print("formserver: the start failed");
    return false;
  }
  Print("formserver: started");
  return true;
}

void HostFormServer::Stop() {
  if (!m_process) {
    Print("formserver: not running");
    return;
  }
  // SendMessageA returns after the window has handled WM_CLOSE, so an end flagged during the call
  // is taken right below; one flagged later is left to the next Pump.
  if (KrUtilityWin* window = m_process->GetUtilityWindow())
    SendMessageA(window->GetHwnd(), WM_CLOSE, 0, 0);
  TakeEnd();
}

void HostFormServer::TakeEnd() {
  if (!m_ended || !m_process) return;
  m_process->Shutdown();
  m_process.reset();
  m_ended = false;
  Print("formserver: ended");
}

LONG_PTR HostFormServer::Send(ULONG_PTR command, const std::string& payload) {
  HWND target = FindWindowA(kKrUtilityWinClass, kKrUtilityWinTitle);
  if (target == nullptr) return -1;
  COPYDATASTRUCT copy{};
  copy.dwData = command;
  copy.cbData = static_cast<DWORD>(payload.size());
  // The payload is lent, not copied: it has to live only until SendMessageA returns.
  copy.lpData = payload.empty() ? nullptr : const_cast<char*>(payload.data());
  const LRESULT result = SendMessageA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(m_addinWindow),
                                      reinterpret_cast<LPARAM>(&copy));
  TakeEnd();
  return result;
}

std::string HostFormServer::StatusPayload(const std::string& id, const std::string& recipients,
                                          const std::string& statuses) {
  std::string out;
  for (const std::string* text : {&id, &recipients, &statuses}) {
    // Each length is four bytes, lowest first: a text of 300 bytes is preceded by 2C 01 00 00. An
    // empty text still gets its four zero bytes.
    const uint32_t length = static_cast<uint32_t>(text->size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
    out += *text;
  }
  return out;
}

void HostFormServer::Dispatch(MSG& msg) {
  if (m_process) {
    m_process->DispatchInProgramOrder(&msg);
    return;
  }
  // Without a process object the steps are made here, and the first one that takes the message
  // ends its way.
  const bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
  if (key && AfxPreTranslateMessage(&msg)) return;
  if (IsDialogMessageA(GetActiveWindow(), &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

bool HostFormServer::Pump() {
  bool hooked = false;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;  // the form server's end is taken below
    if (msg.hwnd == nullptr && m_threadHook && m_threadHook(msg)) {
      hooked = true;
      continue;
    }
    Dispatch(msg);
  }
  TakeEnd();
  return hooked;
}

void HostFormServer::WaitPumping(DWORD milliseconds) {
  // An unbounded wait hands the thread back after this slice while the script wants turns.
  constexpr DWORD kIdleSliceMs = 100;
  constexpr DWORD kScriptWaitMs = 10;
  const auto start = std::chrono::steady_clock::now();
  // The budget is counted from before the wait, so with 100 ms and a message after 70, about 30 ms
  // are left for idle turns.
  const DWORD budget = milliseconds == INFINITE ? kIdleSliceMs : milliseconds;
  MsgWaitForMultipleObjects(0, nullptr, FALSE,
                            m_idleWanted ? std::min(milliseconds, kScriptWaitMs) : milliseconds,
                            QS_ALLINPUT);
  bool hooked = Pump();
  AfxOnQueueEmpty();
  m_idleWanted = false;
  platform::InteractionProvider* provider = platform::GetInteractionProvider();
  // A hooked message returns control before any idle turn, so the caller can react to it first.
  if (provider == nullptr || hooked) return;
  while (provider->OnThreadIdle()) {
    // Set before pumping, so leaving through the hook or the budget keeps the next wait short; it
    // is cleared below only when the provider wants no more turns.
    m_idleWanted = true;
    if (Pump()) return;
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(budget)) return;
  }
  m_idleWanted = false;
}

}  // namespace krhost
