// The engine's clock for scheduled messages: a hidden window ("KrCoreServerSchedWindow", id 667)
// on a thread of its own. Every 20 s (timer 100, re-armed only after a pass has ended, so passes
// never overlap) it runs the cache's deferred deletions, looks whether the core thread has work
// (a due message, one to hand to the server, a change, a wanted server delete) and, when it has,
// posts message 1124 code 0 to the core window. It asks the server for the state of scheduled
// messages whose time has passed, and gives up on one after a fixed number of tries.
//
// One sender: the scheduler itself never makes a request that changes a message; sending,
// scheduling, changing and deleting on the server are the core thread's. Its status requests
// change no message.
//
// Threads: construction, Create, Stop and destruction on the engine's main thread; the timer and
// the handlers on the scheduler thread. The cache and the core window must outlive it. Stop
// returns only once the thread has ended (after a pass in progress has finished).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "common/krserver/base/CThreadWindow.h"
#include "platform/base/errors.h"
#include "platform/base/types.h"

class CMgmtCore;
class CMsgCache;

class CServerScheduler : public CThreadWindow {
 public:
  static constexpr UINT_PTR kTimerId = 100;
  static constexpr UINT kDefaultIntervalMs = 20000;
  static constexpr UINT kControlId = 667;
  static constexpr const char* kWindowName = "KrCoreServerSchedWindow";
  // A due message's state is asked for every third pass while its counter is below this; at
  // this count it is given up (MSGSTATUS_SERVER_SEND_ERROR).
  static constexpr int kStatusRetryLimit = 30;

  // The cache it walks and the core window it asks for runs (whose scheduling requests it uses
  // for status requests). Nothing starts until Create.
  CServerScheduler(CMsgCache& cache, CMgmtCore& core);
  ~CServerScheduler() override;

  // Starts the thread and its window; the first pass follows at once, the next ones every
  // `intervalMs` (0: 20000). S_OK when running, E_FAIL when the window could not be made.
  virtual HRESULT Create(UINT intervalMs = 0);
  // Signals the thread and joins it; false when it was not started.
  bool Stop() override;

  // The interval between passes: 0 before the thread first started.
  UINT GetInterval() const { return m_interval.load(); }
  // The number of passes that have ended (also offline ones); for diagnostics and tests.
  unsigned GetPassCount() const;
  // Waits until `count` passes have ended; false when that did not happen within `timeoutMs`
  // (of the steady clock, whatever the process clock does).
  bool WaitForPasses(unsigned count, DWORD timeoutMs) const;

 protected:
  bool InitializeThread() override;
  // Kills the timer on the scheduler thread (timers belong to their window's thread), then
  // destroys the window.
  void UnInitializeThread() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnTimer(UINT_PTR id);
  LRESULT OnInternalCom(WPARAM wParam, LPARAM lParam);
  // The walks of one pass; each says whether it found work for the core thread.
  bool OnProcessQueuedMessages();
  bool OnProcessPendingMessages();
  void PassEnded();

  CMsgCache& m_cache;
  CMgmtCore& m_core;
  std::atomic<UINT> m_interval{0};
  UINT m_requestedInterval = 0;

  mutable std::mutex m_passLock;
  mutable std::condition_variable m_passEnded;
  unsigned m_passes = 0;
};
