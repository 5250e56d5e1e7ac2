/*
 * Runs a hidden window on a worker thread and keeps start and stop in step with it. Start creates
 * two events and the thread, then blocks until ThreadProc reports through m_ready and the ready
 * event. The worker alternates between waiting and dispatching until the stop event is set or the
 * wait fails. A failed Start and Stop share ReleaseThread, which joins the thread before closing
 * its handles.
 */
#include "common/krserver/base/CThreadWindow.h"

#include "common/shared/trace/WriteTrace.h"
#include "platform/sync/events.h"
#include "platform/sync/threads.h"
#include "platform/sync/waits.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

constexpr DWORD kStopWaitMs = 10000;
constexpr DWORD kWakeMask = QS_ALLINPUT | QS_ALLPOSTMESSAGE;

void CloseIfOpen(HANDLE& handle, BOOL& result) {
  if (handle != nullptr) {
    result = CloseHandle(handle);
    handle = nullptr;
  }
}

}  // namespace

CThreadWindow::CThreadWindow() = default;

CThreadWindow::~CThreadWindow() {
  // Virtual calls in a destructor do not reach derived classes, so this runs the base Stop.
  Stop();
}

HRESULT CThreadWindow::Start() {
  if (m_started) return S_OK;
  try {
    m_ready = false;
    m_windowCreated = false;
    m_stopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_readyEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (m_stopEvent != nullptr && m_readyEvent != nullptr) {
      DWORD threadId = 0;
      m_thread = CreateThread(nullptr, 0, &CThreadWindow::ThreadStart, this, 0, &threadId);
      if (m_thread != nullptr) {
        m_threadId = threadId;
        // The wait needs no limit because ThreadProc signals this event whether the set-up
        // succeeded or failed. The signal also makes the worker's write to m_ready visible here.
        WaitForSingleObject(m_readyEvent, INFINITE);
      }
    }
    if (m_thread != nullptr && m_ready) {
      m_started = true;
      return S_OK;
    }
  } catch (...) {
  }
  // Nothing may stay behind a failed start: the thread has ended or is ending on its own.
  ReleaseThread();
  return E_FAIL;
}

DWORD CThreadWindow::ThreadStart(LPVOID self) {
  return static_cast<CThreadWindow*>(self)->ThreadProc();
}

DWORD CThreadWindow::ThreadProc() {
  bool ready = false;
  try {
    ready = InitializeThread();
  } catch (...) {
    ready = false;
  }
  if (!ready) {
    UnInitializeThread();
    m_ready = false;
    SetEvent(m_readyEvent);
    return 1;
  }
  m_ready = true;
  SetEvent(m_readyEvent);

  const HANDLE stop = m_stopEvent;
  for (;;) {
    const DWORD wait = MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, kWakeMask);
    // With one handle, WAIT_OBJECT_0 is the stop event and the next value means that messages are
    // waiting.
    if (wait == WAIT_OBJECT_0) break;
    if (wait == WAIT_OBJECT_0 + 1) {
      MSG msg;
      // The queue is emptied because the wait does not wake again for messages already seen. The
      // handle is read anew each time, since a handler may destroy the window, and a null handle
      // would make PeekMessageA take messages of the whole thread.
      while (GetSafeHwnd() != nullptr && PeekMessageA(&msg, GetSafeHwnd(), 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      continue;
    }
    if (wait == WAIT_FAILED) {
      // Waiting again would fail again at once: end as a stop does.
      auto record = KR_TRACE_RECORD(7, "CThreadWindow::ThreadProc");
      WriteTrace(&record, "Wait failed (error %lu); the thread ends",
                 static_cast<unsigned long>(GetLastError()));
      break;
    }
  }
  UnInitializeThread();
  return 0;
}

bool CThreadWindow::InitializeThread() {
  const bool created =
      CreateHiddenWindow(m_className, m_windowName, WS_CHILD, GetDesktopWindow(), m_controlId);
  if (!created && GetSafeHwnd() != nullptr) DestroyHiddenWindow();
  m_windowCreated = created;
  return created;
}

void CThreadWindow::UnInitializeThread() {
  if (GetSafeHwnd() != nullptr) DestroyHiddenWindow();
  m_windowCreated = false;
}

bool CThreadWindow::Stop() {
  if (!m_started) return false;
  SetEvent(m_stopEvent);
  const BOOL closed = ReleaseThread();
  m_started = false;
  return closed != FALSE;
}

BOOL CThreadWindow::ReleaseThread() {
  BOOL result = TRUE;
  if (m_thread != nullptr) {
    // Must not run on the worker itself, which would then wait for its own end.
    if (WaitForSingleObject(m_thread, kStopWaitMs) == WAIT_TIMEOUT) {
      // Its handles must not go while it may still wait on them: keep waiting.
      auto record = KR_TRACE_RECORD(2, "CThreadWindow::Stop");
      WriteTrace(&record, "Thread %lu has not ended after %lu ms; still waiting",
                 static_cast<unsigned long>(m_threadId.load()),
                 static_cast<unsigned long>(kStopWaitMs));
      WaitForSingleObject(m_thread, INFINITE);
    }
    DWORD code = 0;
    if (GetExitCodeThread(m_thread, &code)) m_lastExitCode = code;
  }
  CloseIfOpen(m_thread, result);
  CloseIfOpen(m_stopEvent, result);
  CloseIfOpen(m_readyEvent, result);
  m_threadId = 0;
  m_windowCreated = false;
  return result;
}
