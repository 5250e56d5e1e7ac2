// Base of the engine's objects that need a hidden window on a thread of their own (the server
// scheduler, the GUI management window, the address book's cache trawler).
//
// Start (on the starting thread) makes the thread, which creates the window and then waits on its
// stop event and its message queue; Start returns once the thread has said whether it is ready.
// Stop signals the stop event and joins the thread, which destroys the window on its way out.
// The object may be started again afterwards.
//
// Two threads touch the object: the starting thread (Start, Stop, the derived classes' public
// operations) and the worker (the loop and every message handler). Other threads talk to it only
// by posting to its window. A derived class that adds state used by its handlers must call Stop
// in its own destructor, before that state goes.
#pragma once

#include <atomic>

#include "common/krserver/base/CHiddenWindowBase.h"
#include "platform/base/errors.h"
#include "platform/base/types.h"

class CThreadWindow : public CHiddenWindowBase {
 public:
  CThreadWindow();
  ~CThreadWindow() override;

  // S_OK when the thread is running with its window; E_FAIL otherwise, with the thread ended and
  // every handle released. Blocks until the thread has set itself up (or failed to).
  virtual HRESULT Start();
  // Runs on the worker before its loop: creates the window. Derived classes call the base first
  // and add their own per-thread set-up; false ends the thread with exit code 1.
  virtual bool InitializeThread();
  // Runs on the worker after its loop (also after a failed InitializeThread): destroys the window.
  virtual void UnInitializeThread();
  // Ends the thread and releases the handles; false when the object was not started. Never
  // returns while the thread still runs (a thread slower than 10 s is logged once).
  virtual bool Stop();

  bool IsStarted() const { return m_started; }
  // The worker's id while started, else 0.
  DWORD GetWorkerThreadId() const { return m_threadId.load(std::memory_order_acquire); }
  // The exit code of the last thread that ended (1 after a failed set-up, 0 after a stop).
  DWORD GetLastExitCode() const { return m_lastExitCode; }

 protected:
  // Worker body; its result is the thread's exit code.
  DWORD ThreadProc();
  HANDLE GetStopEvent() const { return m_stopEvent; }
  HANDLE GetReadyEvent() const { return m_readyEvent; }
  HANDLE GetThreadHandle() const { return m_thread; }

  const char* m_windowName = "";
  const char* m_className = "";
  UINT m_controlId = 666;

 private:
  static DWORD ThreadStart(LPVOID self);
  // Joins the thread (logging once past 10 s), keeps its exit code and closes every handle.
  BOOL ReleaseThread();

  std::atomic<bool> m_windowCreated{false};
  bool m_ready = false;  // written by the worker before it signals the ready event
  bool m_started = false;
  HANDLE m_thread = nullptr;
  HANDLE m_stopEvent = nullptr;
  HANDLE m_readyEvent = nullptr;
  std::atomic<DWORD> m_threadId{0};
  DWORD m_lastExitCode = 0;
};
