/*
 * Runs real threads through the start handshake, suspension, refusal and the default message loop.
 * Small QThread subclasses record what happened on the new thread, and the tests read those
 * records after an event or the thread's end has ordered the accesses. Each started thread is
 * waited for before its object goes out of scope, since the thread uses that object until it ends.
 */
#include "legacy/qbase/Synchronization/QThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "legacy/qbase/Synchronization/QEvent.h"
#include "legacy/qbase/Synchronization/QLastError.h"
#include "platform/sync/waits.h"
#include "platform/window/message.h"

namespace {

// A thread whose body records that it ran and the name it saw.
class RecordingThread : public QThread {
 public:
  RecordingThread() : ran(true, false) {}
  // seenName is a plain string written without a lock, so it may be read only after waiting for
  // ran or for the thread's end.
  int Run() override {
    const char* name = GetThreadName();
    seenName = name ? name : "(none)";
    ran.SetEvent();
    return 42;
  }
  void OnExit() override { exited.store(true); }
  QEvent ran;
  std::string seenName;
  std::atomic<bool> exited{false};
};

TEST(QThreadTest, CreateRunsTheBodyAndEndsWithItsCode) {
  RecordingThread thread;
  ASSERT_TRUE(thread.CreateThread("Dispatch 1"));
  EXPECT_NE(thread.GetHandle(), nullptr);
  EXPECT_EQ(thread.WaitForEnd(), WAIT_OBJECT_0);
  EXPECT_EQ(thread.GetExitCode(), 42u);
  EXPECT_EQ(thread.seenName, "Dispatch 1");
  EXPECT_TRUE(thread.exited.load());
  EXPECT_EQ(thread.GetThreadId(), 0u) << "identifier after the end";
  EXPECT_EQ(QThread::GetThreadName(), nullptr) << "this thread was not started by QThread";
}

TEST(QThreadTest, SuspendedThreadStopsAfterItsHandshakeUntilResumed) {
  RecordingThread thread;
  ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED, "Suspended"));
  EXPECT_NE(thread.GetThreadId(), 0u);
  EXPECT_EQ(thread.ran.Wait(0), WAIT_TIMEOUT) << "the body ran while suspended";
  EXPECT_EQ(thread.GetExitCode(), STILL_ACTIVE);
  // One Resume is enough, because CreateThread leaves the suspend count at 1.
  thread.Resume();
  EXPECT_EQ(thread.ran.Wait(INFINITE), WAIT_OBJECT_0);
  thread.WaitForEnd();
}

// A thread that sets something up in its handshake, or refuses to start.
class StartupThread : public QThread {
 public:
  explicit StartupThread(bool refuse) : refuse_(refuse) {}
  bool Startup(QThreadStart* start) override {
    prepared = 17;
    if (refuse_) {
      start->Abort();
      return false;
    }
    // The base call signals started. An override that returned true without that signal would
    // leave the creator waiting forever.
    return QThread::Startup(start);
  }
  int Run() override {
    ran.store(true);
    return 0;
  }
  int prepared = 0;
  std::atomic<bool> ran{false};

 private:
  bool refuse_;
};

TEST(QThreadTest, CreatorSeesWhatTheHandshakeSetUp) {
  StartupThread thread(false);
  ASSERT_TRUE(thread.CreateThread("Prepared"));
  // Readable before the thread ends, because prepared is written before the started signal that
  // lets CreateThread return.
  EXPECT_EQ(thread.prepared, 17);
  thread.WaitForEnd();
  EXPECT_TRUE(thread.ran.load());
}

TEST(QThreadTest, RefusedStartupFailsWith7003AfterTheThreadEnded) {
  QLastError::Free();
  StartupThread thread(true);
  EXPECT_FALSE(thread.CreateThread("Refused"));
  EXPECT_FALSE(thread.ran.load());
  // CreateThread has already waited for the refused thread and closed its handle, so no WaitForEnd
  // is needed here.
  EXPECT_EQ(thread.GetHandle(), nullptr);
  EXPECT_EQ(thread.GetThreadId(), 0u);
  QLastError record;
  ASSERT_TRUE(QLastError::Get(record));
  EXPECT_EQ(record.GetCode(), 7003u);
  EXPECT_EQ(record.GetText(),
            "Thread terminated in startup. This is an client generated termination.");
  EXPECT_EQ(record.GetMethod(), "QThread::CreateThread");
  EXPECT_EQ(record.GetWin32Error(), 0u);
  QLastError::Free();
}

TEST(QThreadTest, DefaultBodyIsAMessageLoopEndedByQuit) {
  QThread thread;
  ASSERT_TRUE(thread.CreateThread("Loop"));
  // The post can follow at once, because Startup made the message queue before CreateThread
  // returned. WM_QUIT carries 7 in wParam, which Run returns and ThreadProc passes on as the exit
  // code.
  ASSERT_TRUE(PostThreadMessageA(thread.GetThreadId(), WM_QUIT, 7, 0));
  EXPECT_EQ(thread.WaitForEnd(), WAIT_OBJECT_0);
  EXPECT_EQ(thread.GetExitCode(), 7u);
}

TEST(QThreadTest, PriorityIsRecorded) {
  QThread thread;
  // Suspended, so the thread is sure to be alive while its priority is set and read.
  ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED, "Priority"));
  EXPECT_TRUE(thread.SetPriority(THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(thread.GetPriority(), THREAD_PRIORITY_BELOW_NORMAL);
  thread.Resume();
  PostThreadMessageA(thread.GetThreadId(), WM_QUIT, 0, 0);
  thread.WaitForEnd();
}

}  // namespace
