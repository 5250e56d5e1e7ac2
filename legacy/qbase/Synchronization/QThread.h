// A thread whose life is a set of virtual operations: a start handshake the creator waits for
// (Startup), the body (Run; by default a message loop, so the thread can own windows) and an exit
// hook (OnExit). Startup, Run and OnExit run on the new thread and must not let an exception out.
// The object must outlive its thread: owners wait for the handle before destroying it.
// CreateThread returns only after the new thread has passed Startup.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/types.h"
#include "platform/sync/threads.h"
#include "platform/window/window_types.h"

class QThread;

// The record handed to a new thread. Both events are manual-reset and start unsignalled; the
// record is shared by creator and thread and closes them when both are done with it.
struct QThreadStart {
  QThreadStart() = default;
  QThreadStart(const QThreadStart&) = delete;
  QThreadStart& operator=(const QThreadStart&) = delete;
  ~QThreadStart();

  // A Startup override that refuses to start calls this and then returns false: the aborted mark
  // is set before the creator wakes, so the creator always sees it.
  void Abort();

  QThread* thread = nullptr;
  DWORD flags = 0;
  HANDLE started = nullptr;
  HANDLE continued = nullptr;
  std::atomic<bool> aborted{false};
  std::string name;
};

class QThread {
 public:
  QThread() = default;
  QThread(const QThread&) = delete;
  QThread& operator=(const QThread&) = delete;
  // Closes the handle; neither stops nor waits for the thread.
  virtual ~QThread();

  // The message loop: GetMessageA until WM_QUIT (its wParam is the exit code) or -1. A key
  // message goes to the pre-translation hook first, then to the accelerator table, then to the
  // active window's dialog manager, and is translated and dispatched only when none took it;
  // every other message skips the hook. Before the loop waits on an empty queue it calls the
  // empty-queue callback, then gives the interaction provider (a UI script) its idle turns until a
  // message arrives or it has nothing more to do.
  virtual int Run();
  // Creates the thread's message queue, signals the started event, waits for the continue
  // event; true.
  virtual bool Startup(QThreadStart* start);
  virtual void OnExit() {}

  // Starts the thread and waits for its handshake. Never throws: false with QLastError 7001
  // (events), 7002 (thread creation) or 7003 (Startup refused). With CREATE_SUSPENDED in the
  // flags the thread stops right after its handshake until Resume.
  bool CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack_size, DWORD flags,
                    const std::string& name);
  bool CreateThread(DWORD flags, const std::string& name);
  bool CreateThread(const std::string& name);

  HANDLE GetHandle() const { return m_threadHandle; }
  // 0 before the start and again once the thread has ended.
  DWORD GetThreadId() const { return m_threadId.load(); }
  DWORD GetExitCode() const;
  int GetPriority() const;
  bool SetPriority(int priority);
  DWORD Resume();
  DWORD Suspend();
  DWORD WaitForEnd();
  HWND SetAccelWindow(HWND window);
  void SetAccelTable(HACCEL table) { m_accelTable = table; }
  // True from the hook: the key was handled (the focused control and its parents saw it) and
  // goes no further. An empty hook (the default) keeps the accelerator table first.
  using PreTranslateHook = std::function<bool(MSG& msg)>;
  void SetPreTranslateHook(PreTranslateHook hook) { m_preTranslate = std::move(hook); }
  // Called on the loop's thread whenever the queue is found empty; none by default.
  using EmptyQueueCallback = std::function<void()>;
  void SetEmptyQueueCallback(EmptyQueueCallback callback) { m_emptyQueue = std::move(callback); }

  [[noreturn]] static void Exit(DWORD exit_code);
  static void Sleep(DWORD milliseconds);
  // The calling thread's name, or null for a thread not started by QThread.
  static const char* GetThreadName();

 protected:
  MSG m_msg{};
  HACCEL m_accelTable = nullptr;

 private:
  static unsigned ThreadProc(void* parameter);

  std::atomic<DWORD> m_threadId{0};
  HANDLE m_threadHandle = nullptr;
  HWND m_accelWindow = nullptr;
  PreTranslateHook m_preTranslate;
  EmptyQueueCallback m_emptyQueue;
};
