/*
 * Runs CThreadWindow on a worker thread and checks failed set-up, dispatch, stopping, restarting,
 * a shared class name and a broken wait. The helper windows override WindowProc, which runs on the
 * worker, and pass results back to the test thread through promises, futures and atomics. A test
 * fills in a helper's fields before it posts the message whose handler reads them, then waits on a
 * future, on Stop or on the thread handle, so no check depends on a sleep.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/krserver/base/CThreadWindow.h"
#include "platform/base/handles.h"
#include "platform/sync/threads.h"
#include "platform/sync/waits.h"
#include "platform/testing/sandbox.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// Taken from the WM_APP range, so they cannot collide with the system messages that fall through
// to the base class.
constexpr UINT kRecord = WM_APP + 1;
constexpr UINT kBlock = WM_APP + 2;
constexpr UINT kBreakWait = WM_APP + 3;

// A thread window that records where its messages are handled.
class RecordingWindow : public CThreadWindow {
 public:
  explicit RecordingWindow(const char* name = "KrTestThreadWindow") {
    m_windowName = name;
    m_className = name;
  }
  // The worker must have ended before this part of the object is destroyed, because it calls the
  // virtual WindowProc and uses the members below. A test that has already stopped the window
  // loses nothing: a repeated Stop just returns false.
  ~RecordingWindow() override { Stop(); }

  // Posts a message and waits until the worker has handled it; the handler's thread id.
  DWORD RoundTrip() {
    // The promise lives in this stack frame, which done.get() keeps alive until the handler has
    // set the value. pending_ holds a single pointer, so only one round trip may run at a time on
    // a window.
    std::promise<DWORD> handled;
    auto done = handled.get_future();
    pending_ = &handled;
    EXPECT_TRUE(PostMessageA(GetSafeHwnd(), kRecord, 0, 0));
    return done.get();
  }
  HANDLE ThreadHandle() const { return GetThreadHandle(); }

  // Both entered_ and release_ must be set before kBlock is posted, since the worker uses them
  // without a check or a lock.
  std::promise<void>* entered_ = nullptr;
  std::shared_future<void> release_;
  std::atomic<bool> finished_{false};

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case kRecord:
        pending_->set_value(GetCurrentThreadId());
        return 0;
      case kBlock:
        // Reports that the worker is inside the handler before blocking it; finished_ turns true
        // only after the release, so it tells a completed handler from an abandoned one.
        entered_->set_value();
        release_.wait();
        finished_ = true;
        return 0;
      case kBreakWait:
        CloseHandle(GetStopEvent());  // the loop's next wait fails
        return 0;
      default:
        return CThreadWindow::WindowProc(message, wParam, lParam);
    }
  }

 private:
  std::promise<DWORD>* pending_ = nullptr;
};

// Its set-up fails after the window was made.
class FailingWindow : public RecordingWindow {
 public:
  FailingWindow() : RecordingWindow("KrTestFailingWindow") {}
  bool InitializeThread() override {
    // The base set-up runs first so that a window and both events exist; their handles are copied
    // here because the test needs the old values after the failure has cleared them.
    const bool created = CThreadWindow::InitializeThread();
    window_ = GetSafeHwnd();
    stopEvent_ = GetStopEvent();
    readyEvent_ = GetReadyEvent();
    // False whatever the base returned, so Start sees a failed set-up.
    return created && false;
  }
  HWND window_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  HANDLE readyEvent_ = nullptr;
};

class ThreadWindowTest : public platform::testing::SandboxTest {};

TEST_F(ThreadWindowTest, FailedSetUpEndsTheThreadAndLeavesNothing) {
  FailingWindow window;
  EXPECT_EQ(window.Start(), E_FAIL);
  EXPECT_FALSE(window.IsStarted());
  EXPECT_EQ(window.GetLastExitCode(), 1u);
  EXPECT_EQ(window.GetSafeHwnd(), nullptr);
  ASSERT_NE(window.window_, nullptr);
  EXPECT_FALSE(IsWindow(window.window_)) << "the window made before the failure is gone";
  EXPECT_EQ(FindWindowA("KrTestFailingWindow", "KrTestFailingWindow"), nullptr);
  EXPECT_EQ(window.ThreadHandle(), nullptr);
  EXPECT_EQ(platform::LookupHandle(window.stopEvent_), nullptr) << "stop event released";
  EXPECT_EQ(platform::LookupHandle(window.readyEvent_), nullptr) << "ready event released";
  EXPECT_FALSE(window.Stop());
}

TEST_F(ThreadWindowTest, MessagesAreHandledOnTheWorker) {
  RecordingWindow window;
  ASSERT_EQ(window.Start(), S_OK);
  EXPECT_TRUE(window.IsStarted());
  const DWORD worker = window.GetWorkerThreadId();
  EXPECT_NE(worker, 0u);
  EXPECT_NE(worker, GetCurrentThreadId());
  EXPECT_EQ(GetWindowThreadProcessId(window.GetSafeHwnd(), nullptr), worker);
  EXPECT_EQ(window.RoundTrip(), worker);
  // 666 is the control id of a window whose class leaves m_controlId alone; OtherKind below sets
  // 667. GWLP_ID holds a control id because the window is a child, which the next check confirms.
  EXPECT_EQ(GetWindowLongPtrA(window.GetSafeHwnd(), GWLP_ID), 666);
  EXPECT_NE(GetWindowLongA(window.GetSafeHwnd(), GWL_STYLE) & WS_CHILD, 0);
  EXPECT_FALSE(IsWindowVisible(window.GetSafeHwnd()));
  EXPECT_TRUE(window.Stop());
  EXPECT_EQ(window.GetLastExitCode(), 0u);
}

TEST_F(ThreadWindowTest, StopWaitsForABusyHandler) {
  RecordingWindow window;
  ASSERT_EQ(window.Start(), S_OK);
  std::promise<void> entered, stopping;
  std::promise<void> release;
  window.entered_ = &entered;
  window.release_ = release.get_future().share();
  HWND hwnd = window.GetSafeHwnd();
  ASSERT_TRUE(PostMessageA(hwnd, kBlock, 0, 0));
  // Without this wait Stop could end the loop before the message is dispatched, and the test would
  // not meet a busy handler.
  entered.get_future().wait();
  // The handler is let go only once Stop has been called.
  std::thread releaser([&] {
    stopping.get_future().wait();
    release.set_value();
  });
  // Must come before Stop, which blocks this thread: signalled afterwards, the releaser would keep
  // waiting, the handler would stay blocked and Stop would not return.
  stopping.set_value();
  EXPECT_TRUE(window.Stop());
  EXPECT_TRUE(window.finished_) << "Stop returned while the handler still ran";
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(window.GetLastExitCode(), 0u) << "the thread has ended";
  releaser.join();
}

TEST_F(ThreadWindowTest, StartAfterStopMakesANewThreadAndWindow) {
  RecordingWindow window;
  EXPECT_FALSE(window.Stop()) << "not started";
  ASSERT_EQ(window.Start(), S_OK);
  HWND first = window.GetSafeHwnd();
  // The lower-case spelling finds the window too, since class names are compared without regard to
  // case.
  EXPECT_EQ(FindWindowA("krtestthreadwindow", "KrTestThreadWindow"), first);
  EXPECT_TRUE(window.Stop());
  EXPECT_FALSE(window.Stop()) << "twice";
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(FindWindowA("KrTestThreadWindow", "KrTestThreadWindow"), nullptr);

  ASSERT_EQ(window.Start(), S_OK);
  HWND second = window.GetSafeHwnd();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(IsWindow(second));
  EXPECT_EQ(FindWindowA("KrTestThreadWindow", "KrTestThreadWindow"), second);
  EXPECT_EQ(window.RoundTrip(), window.GetWorkerThreadId());
  EXPECT_TRUE(window.Stop());
}

// A second kind of thread window that uses the same class name.
class OtherKind : public CThreadWindow {
 public:
  OtherKind() {
    m_windowName = "KrSharedName";
    m_className = "KrSharedName";
    m_controlId = 667;
  }
  ~OtherKind() override { Stop(); }
  std::atomic<int> handled_{0};

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Counts kRecord so that a message meant for the other window would show up here.
    if (message == kRecord) ++handled_;
    return CThreadWindow::WindowProc(message, wParam, lParam);
  }
};

TEST_F(ThreadWindowTest, TwoKindsShareOneClassRegistration) {
  RecordingWindow first("KrSharedName");
  OtherKind second;
  ASSERT_EQ(first.Start(), S_OK);
  ASSERT_EQ(second.Start(), S_OK) << "a second registration of the name would have failed";
  EXPECT_EQ(GetWindowLongPtrA(second.GetSafeHwnd(), GWLP_ID), 667);
  // Each window's messages reach its own object.
  EXPECT_EQ(first.RoundTrip(), first.GetWorkerThreadId());
  EXPECT_EQ(second.handled_, 0);
  // The second window goes first, while the first still uses the shared class.
  EXPECT_TRUE(second.Stop());
  EXPECT_TRUE(first.Stop());
}

TEST_F(ThreadWindowTest, FailedWaitEndsTheLoop) {
  RecordingWindow window;
  ASSERT_EQ(window.Start(), S_OK);
  HWND hwnd = window.GetSafeHwnd();
  ASSERT_TRUE(PostMessageA(hwnd, kBreakWait, 0, 0));
  EXPECT_EQ(WaitForSingleObject(window.ThreadHandle(), INFINITE), WAIT_OBJECT_0)
      << "the thread ends instead of spinning";
  EXPECT_FALSE(IsWindow(hwnd));
  window.Stop();
  // A loop ended by a failed wait gives the same code as an ordinary stop, unlike the 1 of a
  // failed set-up.
  EXPECT_EQ(window.GetLastExitCode(), 0u);
}

}  // namespace
