/*
 * Starts a thread in step with its creator and runs its virtual operations. CreateThread passes
 * ThreadProc a shared QThreadStart and blocks on its started event; Startup signals that event and
 * blocks on continued, which the creator sets once it has applied any suspension. ThreadProc then
 * goes through Run and OnExit, or ends early when Startup returns false. The thread id is atomic
 * because both threads write it.
 */
#include "legacy/qbase/Synchronization/QThread.h"

#include "legacy/qbase/Synchronization/QLastError.h"
#include "platform/sync/events.h"
#include "platform/sync/waits.h"
#include "platform/window/message.h"

namespace {
thread_local const std::string* t_threadName = nullptr;

// Nulling the handle keeps the record's destructor from closing an event again after a failed
// CreateThread has closed it.
void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr) CloseHandle(handle);
  handle = nullptr;
}
}  // namespace

QThreadStart::~QThreadStart() {
  CloseIfOpen(started);
  CloseIfOpen(continued);
}

void QThreadStart::Abort() {
  aborted.store(true);
  SetEvent(started);
}

QThread::~QThread() {
  if (m_threadHandle != nullptr) CloseHandle(m_threadHandle);
}

bool QThread::Startup(QThreadStart* start) {
  // The thread's message queue exists before the creator goes on, so a message posted to the
  // thread right after CreateThread is never lost.
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(start->started);
  // Holds the thread until the creator has decided whether to suspend it, so Run cannot begin
  // first.
  WaitForSingleObject(start->continued, INFINITE);
  return true;
}

bool QThread::CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack_size, DWORD flags,
                           const std::string& name) {
  auto start = std::make_shared<QThreadStart>();
  start->thread = this;
  start->flags = flags;
  start->name = name;
  start->started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  start->continued = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (start->started == nullptr || start->continued == nullptr) {
    // Read before the cleanup, since closing handles may replace the last error.
    const DWORD error = GetLastError();
    CloseIfOpen(start->started);
    CloseIfOpen(start->continued);
    QLastError::Set(7001, "Syncronization events could not be created.", "QThread::CreateThread",
                    error);
    return false;
  }

  // The new thread holds its own reference to the record; it is handed over as a heap copy of
  // the shared pointer and taken back by ThreadProc.
  auto handover = std::make_unique<std::shared_ptr<QThreadStart>>(start);
  unsigned thread_id = 0;
  // Created suspended whatever the flags, so the handle and id are stored before the thread runs;
  // otherwise a short thread could clear its id first and have it overwritten.
  const std::uintptr_t thread =
      _beginthreadex(security, static_cast<unsigned>(stack_size), &QThread::ThreadProc,
                     handover.get(), flags | CREATE_SUSPENDED, &thread_id);
  if (thread == 0 || thread == static_cast<std::uintptr_t>(-1)) {
    const DWORD error = GetLastError();
    CloseIfOpen(start->started);
    CloseIfOpen(start->continued);
    QLastError::Set(7002, "Thread creation failed.", "QThread::CreateThread", error);
    return false;
  }
  handover.release();  // now owned by the new thread
  if (m_threadHandle != nullptr) CloseHandle(m_threadHandle);
  m_threadHandle = reinterpret_cast<HANDLE>(thread);
  m_threadId.store(thread_id);

  ResumeThread(m_threadHandle);
  WaitForSingleObject(start->started, INFINITE);

  if (!start->aborted.load()) {
    // The suspend count goes from 1 at creation to 0 at ResumeThread and back to 1 here, so a
    // single Resume frees the thread.
    if (flags & CREATE_SUSPENDED) SuspendThread(m_threadHandle);
    SetEvent(start->continued);
    return true;
  }
  // Releases a Startup override that waits on continued after aborting; the wait below then lasts
  // until the thread no longer uses this object.
  SetEvent(start->continued);
  WaitForSingleObject(m_threadHandle, INFINITE);
  CloseHandle(m_threadHandle);
  m_threadHandle = nullptr;
  m_threadId.store(0);
  QLastError::Set(7003, "Thread terminated in startup. This is an client generated termination.",
                  "QThread::CreateThread", 0);
  return false;
}

bool QThread::CreateThread(DWORD flags, const std::string& name) {
  return CreateThread(nullptr, 0, flags, name);
}

bool QThread::CreateThread(const std::string& name) {
  return CreateThread(nullptr, 0, 0, name);
}

unsigned QThread::ThreadProc(void* parameter) {
  std::shared_ptr<QThreadStart> start;
  {
    std::unique_ptr<std::shared_ptr<QThreadStart>> handover(
        static_cast<std::shared_ptr<QThreadStart>*>(parameter));
    start = std::move(*handover);
  }
  QThread* self = start->thread;
  // A copy, because the record is released before Run while t_threadName must stay valid through
  // OnExit.
  const std::string name = start->name;
  t_threadName = &name;

  if (!self->Startup(start.get())) {
    // When Startup returned false without calling Abort, the mark is set here before the creator
    // wakes. After Abort the exchange finds true and the signal is skipped.
    if (!start->aborted.exchange(true)) SetEvent(start->started);
    t_threadName = nullptr;
    return static_cast<unsigned>(-2);
  }
  start.reset();
  const int exit_code = self->Run();
  self->OnExit();
  t_threadName = nullptr;
  self->m_threadId.store(0);
  return static_cast<unsigned>(exit_code);
}

DWORD QThread::GetExitCode() const {
  DWORD code = 0;
  GetExitCodeThread(m_threadHandle, &code);
  return code;
}

int QThread::GetPriority() const {
  return GetThreadPriority(m_threadHandle);
}

bool QThread::SetPriority(int priority) {
  return SetThreadPriority(m_threadHandle, priority) != FALSE;
}

DWORD QThread::Resume() {
  return ResumeThread(m_threadHandle);
}

DWORD QThread::Suspend() {
  return SuspendThread(m_threadHandle);
}

DWORD QThread::WaitForEnd() {
  return WaitForSingleObject(m_threadHandle, INFINITE);
}

HWND QThread::SetAccelWindow(HWND window) {
  HWND previous = m_accelWindow;
  m_accelWindow = window;
  return previous;
}

void QThread::Exit(DWORD exit_code) {
  ExitThread(exit_code);
}

void QThread::Sleep(DWORD milliseconds) {
  ::Sleep(milliseconds);
}

const char* QThread::GetThreadName() {
  return t_threadName ? t_threadName->c_str() : nullptr;
}
