#include "common/krserver/scheduling/CServerScheduler.h"

#include <chrono>

#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/scheduling/CServerSideScheduling.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// The first pass follows the start at once.
constexpr UINT kFirstTickMs = 1;
// A due message's state is asked for on every third pass.
constexpr int kStatusRequestEvery = 3;

bool HasServerId(const CKrMessage& message) {
  return message.GetMsgIdHigh() != 0 || message.GetMsgIdLow() != 0;
}

}  // namespace

CServerScheduler::CServerScheduler(CMsgCache& cache, CMgmtCore& core)
    : m_cache(cache), m_core(core) {
  m_windowName = kWindowName;
  m_className = kWindowName;
  m_controlId = kControlId;
}

CServerScheduler::~CServerScheduler() {
  Stop();
}

HRESULT CServerScheduler::Create(UINT intervalMs) {
  try {
    m_requestedInterval = intervalMs;
    return Start();
  } catch (...) {
    return E_FAIL;
  }
}

bool CServerScheduler::Stop() {
  if (!IsStarted()) return false;
  // The thread ends after the pass it may be in; its timer goes with its window, on its thread.
  KR_TRACE(4, "CServerScheduler::Stop", "Waiting for the scheduler thread to end");
  return CThreadWindow::Stop();
}

bool CServerScheduler::InitializeThread() {
  try {
    if (!CThreadWindow::InitializeThread()) return false;
    m_interval = m_requestedInterval != 0 ? m_requestedInterval : kDefaultIntervalMs;
    SetTimer(GetSafeHwnd(), kTimerId, kFirstTickMs, nullptr);
    return true;
  } catch (...) {
    return false;
  }
}

void CServerScheduler::UnInitializeThread() {
  if (GetSafeHwnd() != nullptr) KillTimer(GetSafeHwnd(), kTimerId);
  CThreadWindow::UnInitializeThread();
}

unsigned CServerScheduler::GetPassCount() const {
  std::lock_guard<std::mutex> guard(m_passLock);
  return m_passes;
}

bool CServerScheduler::WaitForPasses(unsigned count, DWORD timeoutMs) const {
  std::unique_lock<std::mutex> guard(m_passLock);
  return m_passEnded.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_passes >= count; });
}

void CServerScheduler::PassEnded() {
  std::lock_guard<std::mutex> guard(m_passLock);
  ++m_passes;
  m_passEnded.notify_all();
}

LRESULT CServerScheduler::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wParam));
      break;
    case WM_INTERNAL_COM:
      return OnInternalCom(wParam, lParam);
    default:
      break;
  }
  return CThreadWindow::WindowProc(message, wParam, lParam);
}

LRESULT CServerScheduler::OnInternalCom(WPARAM wParam, LPARAM lParam) {
  KR_TRACE(4, "CServerScheduler::OnInternalCom", "wParam: %lu, lParam: %ld (ignored)",
           static_cast<unsigned long>(wParam), static_cast<long>(lParam));
  return 0;
}

void CServerScheduler::OnTimer(UINT_PTR id) {
  static constexpr const char* kMethod = "CServerScheduler::OnTimer";
  if (id != kTimerId) return;
  const HWND window = GetSafeHwnd();
  // Armed again once this pass has ended, so passes never overlap.
  KillTimer(window, kTimerId);
  KR_TRACE(4, kMethod, "Pass %u begins", GetPassCount() + 1);
  if (!m_core.CheckConnection()) {
    KR_TRACE(4, kMethod, "User's connection to the net is down, bailing out.");
  } else {
    m_cache.ProcessQueuedOperations();
    bool work = OnProcessQueuedMessages();
    work = OnProcessPendingMessages() || work;
    // Everything that changes a message is the core thread's: it is only asked for a run.
    if (work) {
      const HWND core = m_core.GetSafeHwnd();
      if (core == nullptr || !PostMessageA(core, WM_INTERNAL_COM, 0, 0))
        KR_TRACE(1, kMethod, "The core window could not be asked for a run");
    }
  }
  // Armed before the pass counts as ended, so whoever waits for the pass finds the next one due
  // one interval from now.
  SetTimer(window, kTimerId, m_interval.load(), nullptr);
  PassEnded();
}

bool CServerScheduler::OnProcessQueuedMessages() {
  static constexpr const char* kMethod = "CServerScheduler::OnProcessQueuedMessages";
  try {
    CMsgCacheLock lock(m_cache);
    DWORD count = 0;
    m_cache.GetQueuedMsgCount(&count);
    if (count > 0) KR_TRACE(2, kMethod, "%d = GetQueuedMsgCount();", static_cast<int>(count));
    const bool supported = m_core.GetScheduling().IsServerSchedulingSupported();
    bool work = false;
    bool emptySlot = false;
    for (DWORD index = 0; index < count; ++index) {
      CKrMessage* message = nullptr;
      if (FAILED(m_cache.GetQueuedMsg(index, &message)) || message == nullptr) {
        emptySlot = true;
        continue;
      }
      // Only a waiting message can be claimed by the core's run; anything else is not its work
      // (a deleted or failed message stays where it is and is never sent).
      if (message->GetStatus() != MSGSTATUS_PENDING) continue;
      const bool due = message->IsSendTimeReached();
      // Due: sent as an ordinary message. Not due: handed to the server when it can hold it.
      if (due || (supported && !HasServerId(*message))) work = true;
    }
    if (emptySlot) m_cache.CollectQueuedGarbage();
    return work;
  } catch (...) {
    KR_TRACE(5, kMethod, "Ooops");
    return false;
  }
}

bool CServerScheduler::OnProcessPendingMessages() {
  static constexpr const char* kMethod = "CServerScheduler::OnProcessPendingMessages";
  try {
    CMsgCacheLock lock(m_cache);
    DWORD count = 0;
    m_cache.GetPendingMsgCount(&count);
    if (count > 0) KR_TRACE(2, kMethod, "%d = GetPendingMsgCount();", static_cast<int>(count));
    CServerSideScheduling& scheduling = m_core.GetScheduling();
    const bool supported = scheduling.IsServerSchedulingSupported();
    bool work = false;
    bool notify = false;
    for (DWORD index = 0; index < count; ++index) {
      CKrMessage* message = nullptr;
      if (FAILED(m_cache.GetPendingMsg(index, &message)) || message == nullptr) continue;
      const int status = message->GetStatus();
      // A wanted delete of the server's copy, whatever the account offers now.
      if (status == MSGSTATUS_SERVER_RETRY_DELETE) {
        work = true;
        continue;
      }
      // Only the server's copies are followed here; a message the engine sent itself (a
      // scheduled one that was already due) gets its statuses from the core's own polls.
      if (!message->IsServerStatus() && status != MSGSTATUS_SERVER_AWAITMSGID) continue;
      const bool due = message->IsSendTimeReached();
      if (status == MSGSTATUS_CLIENT_CHANGED) {
        KR_TRACE(4, kMethod, "Msg has changed, updating server-side copy of the same...");
        if (supported) work = true;
        continue;
      }
      // In flight: the reply decides.
      if (status == MSGSTATUS_SERVER_AWAITDELSTATUS || status == MSGSTATUS_SERVER_AWAITCHANGESTATUS)
        continue;
      if (due && supported) {
        KR_TRACE(4, kMethod, "Msg has expired, start updating the status...");
        const int retry = message->GetRetryCount();
        if (retry % kStatusRequestEvery == 0) {
          if (retry < kStatusRetryLimit) {
            scheduling.RequestMessageStatus(message->GetMsgIdLow(), message->GetMsgIdHigh());
          } else {
            KR_TRACE(4, kMethod,
                     "Still failure while updating the message with new status, Too many "
                     "retries, stopping now. Retry: %d",
                     retry);
            // It leaves the pending list with the commit below, so this happens once.
            message->SetStatus(MSGSTATUS_SERVER_SEND_ERROR, 0);
          }
          notify = true;
        }
        message->SetRetryCount(retry + 1);
        continue;
      }
      KR_TRACE(4, kMethod, "Status: %s expired: %d serverScheduled: %d Low:%d High:%d Guid: %s",
               GetMsgStatusName(static_cast<DWORD>(status)).c_str(), due ? 1 : 0, supported ? 1 : 0,
               message->GetMsgIdLow(), message->GetMsgIdHigh(), message->GetGuid().c_str());
    }
    if (count > 0) m_cache.CommitChanges(notify ? TRUE : FALSE);
    return work;
  } catch (...) {
    KR_TRACE(5, kMethod, "Ooops");
    return false;
  }
}
