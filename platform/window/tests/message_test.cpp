/*
 * Checks Win32 message handling with real threads and windows: posting, sending, painting, timers,
 * waits, hooks and key translation. Handlers and watched messages are set on the shared Recorder,
 * and windows come from MakeWindow on the thread that is to own them. Where time matters, a
 * ScopedManualClock stands in for real time and a helper thread moves it on, but only after
 * WaitUntilBlockedWaiters shows that the thread under test is waiting. Promises order the other
 * steps between threads, and joining a thread is what makes the plain locals it wrote readable.
 * The order of these steps carries the meaning of the tests, so moving one can make a test hang or
 * pass for the wrong reason.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/errors.h"
#include "platform/sync/events.h"
#include "platform/sync/manual_clock.h"
#include "platform/sync/thread_ids.h"
#include "platform/sync/wait_core.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "platform/window/tests/recorder.h"

using platform::testing::M;
using platform::testing::MakeWindow;
using platform::testing::Recorder;

namespace {

class MessageTest : public platform::testing::SandboxTest {};

// A thread with a window that does not read its queue until told to; then it handles what is
// waiting there and ends.
class SilentThread {
 public:
  // The window is made on the new thread because a window belongs to the thread that creates it.
  // The constructor blocks until the handle arrives, so window() is valid as soon as the object
  // exists.
  SilentThread() {
    std::promise<HWND> made;
    thread_ = std::thread([&] {
      made.set_value(MakeWindow("W"));
      // Until the release this thread makes no message call, so whatever others send or post to
      // its window stays queued.
      release_.get_future().wait();
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    });
    window_ = made.get_future().get();
  }
  // A std::thread that is still joinable at destruction ends the program, so a test that leaves
  // early also needs the release and the join.
  ~SilentThread() { ReadQueue(); }
  HWND window() const { return window_; }
  void ReadQueue() {
    // Makes a second call harmless: tests call this themselves and the destructor calls it again,
    // and setting the promise twice would throw.
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
  HWND window_ = nullptr;
};

// Reads every message waiting now; answers "tag:message" for each, in order.
std::vector<std::string> Drain(HWND filter = nullptr, UINT min = 0, UINT max = 0) {
  std::vector<std::string> out;
  MSG msg;
  // PeekMessageA does not block, so the loop ends as soon as nothing waiting matches the filter.
  // Messages outside the filter stay queued for a later call.
  while (PeekMessageA(&msg, filter, min, max, PM_REMOVE)) {
    char title[32] = "";
    // The title tells windows apart in the expected lists. A thread message has no window and is
    // listed as "thread".
    if (msg.hwnd) GetWindowTextA(msg.hwnd, title, sizeof(title));
    out.push_back(M(msg.hwnd ? title : "thread", msg.message));
    // Removing WM_PAINT from the queue does not clear the update region. Without this dispatch the
    // same window would ask for painting again and the loop would not end.
    if (msg.message == WM_PAINT) DispatchMessageA(&msg);  // validates
  }
  return out;
}

TEST_F(MessageTest, PostedMessagesComeInOrderThroughFilters) {
  HWND a = MakeWindow("A");
  HWND b = MakeWindow("B");
  HWND child = MakeWindow("C", b, WS_CHILD, 1);
  // The queue becomes A+1, C+2, thread+3, B+4, A+5. The filtered reads below take pieces out of
  // the middle and the end, and A+1 must still be there for the last, unfiltered read.
  ASSERT_TRUE(PostMessageA(a, WM_USER + 1, 0, 0));
  ASSERT_TRUE(PostMessageA(child, WM_USER + 2, 0, 0));
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 3, 0, 0));
  ASSERT_TRUE(PostMessageA(b, WM_USER + 4, 0, 0));
  ASSERT_TRUE(PostMessageA(a, WM_USER + 5, 0, 0));
  MSG msg{};
  // PM_NOREMOVE leaves the message where it is.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  // A window filter takes the window and its children.
  EXPECT_EQ(Drain(b), (std::vector<std::string>{M("C", WM_USER + 2), M("B", WM_USER + 4)}));
  // (HWND)-1 takes thread messages only.
  EXPECT_EQ(Drain(reinterpret_cast<HWND>(-1)),
            (std::vector<std::string>{M("thread", WM_USER + 3)}));
  // Both ends of the range count. A+1 is older but lies below the range, so it is skipped and not
  // lost.
  EXPECT_EQ(Drain(nullptr, WM_USER + 5, WM_USER + 9),
            (std::vector<std::string>{M("A", WM_USER + 5)}));
  EXPECT_EQ(Drain(), (std::vector<std::string>{M("A", WM_USER + 1)}));
  // A marker value set before the call: the check after it can pass only if the call itself set
  // the error. The other tests do the same.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x4444), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  SetLastError(0xdeadbeef);
  // GetMessageA has three outcomes: above zero for a message, 0 for WM_QUIT and -1 for an error. A
  // loop that only tests for nonzero would run on after this one.
  EXPECT_EQ(GetMessageA(&msg, reinterpret_cast<HWND>(0x4444), 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(PostMessageA(b, WM_COPYDATA, 0, 0)) << "pointers cannot be posted";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
}

TEST_F(MessageTest, DroppedPostedMessagesGoAndTheOthersKeepTheirOrder) {
  HWND a = MakeWindow("A");
  HWND b = MakeWindow("B");
  // A gets wParams 0 to 5. The selection matches 1, 3 and 5, hence the count of 3, and 0, 2 and 4
  // are left in that order.
  for (WPARAM w = 0; w < 6; ++w) ASSERT_TRUE(PostMessageA(a, WM_USER + 1, w, 0));
  ASSERT_TRUE(PostMessageA(b, WM_USER + 1, 1, 0));
  // This message and B's have an odd wParam too, so only the window argument keeps them from being
  // dropped.
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 1, 1, 0));
  // Odd wParams of A's go; B's and the thread's, which the selection would take, stay.
  EXPECT_EQ(platform::DropPostedMessages(
                a, [](const MSG& m) { return m.message == WM_USER + 1 && (m.wParam & 1) != 0; }),
            3u);
  std::vector<std::string> left;
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    left.push_back(std::to_string(msg.hwnd == a   ? 1
                                  : msg.hwnd == b ? 2
                                                  : 0) +
                   ":" + std::to_string(msg.wParam));
  EXPECT_EQ(left, (std::vector<std::string>{"1:0", "1:2", "1:4", "2:1", "0:1"}));
  // The loop above emptied the queue, so even a selection that takes everything finds nothing to
  // drop.
  EXPECT_EQ(platform::DropPostedMessages(a, [](const MSG&) { return true; }), 0u);
}

TEST_F(MessageTest, QuitComesAfterPostedAndPaintAndTimersComeLast) {
  platform::ScopedManualClock clock;
  HWND a = MakeWindow("A", nullptr, WS_POPUP | WS_VISIBLE);  // visible: needs paint
  SetTimer(a, 1, 10, nullptr);
  // The timer is due before the message is posted, and the window needed painting earlier still.
  // The order read below therefore comes from the kind of message and not from its age.
  clock->AdvanceMs(10);
  PostMessageA(a, WM_USER, 0, 0);
  EXPECT_EQ(Drain(),
            (std::vector<std::string>{M("A", WM_USER), M("A", WM_PAINT), M("A", WM_TIMER)}));
  EXPECT_TRUE(Drain().empty()) << "painted and the timer is not due again yet";
  // The quit is requested before the post, yet the posted message must be read first and WM_QUIT
  // only once the queue holds no posted message.
  PostQuitMessage(7);
  PostMessageA(a, WM_USER + 1, 0, 0);
  MSG msg;
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  // WM_QUIT carries the exit code given to PostQuitMessage in wParam.
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(MessageTest, PaintIsPendingStateUntilValidated) {
  auto& r = Recorder::Get();
  HWND w = MakeWindow("W", nullptr, WS_POPUP);
  HWND hidden_child = MakeWindow("H", w, WS_CHILD, 1);
  EXPECT_TRUE(InvalidateRect(w, nullptr, TRUE));
  EXPECT_TRUE(Drain().empty()) << "a hidden window is not painted";
  ShowWindow(w, SW_SHOWNA);
  RECT update{};
  // No second InvalidateRect is needed after showing the window: there is an update region by now,
  // and it reaches the right edge at 100.
  EXPECT_TRUE(GetUpdateRect(w, &update, FALSE));
  EXPECT_EQ(update.right, 100);
  EXPECT_FALSE(GetUpdateRect(hidden_child, nullptr, FALSE));
  r.Watch(WM_PAINT);
  // UpdateWindow calls the window procedure directly, so the recorder sees WM_PAINT although no
  // message was read. The drain after it shows that nothing is left pending.
  EXPECT_TRUE(UpdateWindow(w));  // paints at once
  EXPECT_EQ(r.Take(), (std::vector<std::string>{M("W", WM_PAINT)}));
  EXPECT_TRUE(Drain().empty());
  InvalidateRect(w, nullptr, FALSE);
  // Validating takes back the need to paint. No WM_PAINT had been stored by InvalidateRect, so
  // none turns up afterwards.
  ValidateRect(w, nullptr);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(MessageTest, SentMessagesAreServedBeforePostedOnes) {
  auto& r = Recorder::Get();
  r.Watch(WM_USER + 1);
  r.Watch(WM_USER + 2);
  // The sender passes its own thread id as wParam. The handler answers 99 only if GetMessageSender
  // names that same thread, so the answer checks the sender record as well.
  r.On(WM_USER + 2, [](HWND, UINT, WPARAM w, LPARAM) {
    platform::MessageSender sender;
    EXPECT_TRUE(platform::GetMessageSender(&sender));
    EXPECT_TRUE(InSendMessage());
    return static_cast<LRESULT>(sender.thread_id == w ? 99 : -1);
  });
  HWND a = MakeWindow("A");
  LRESULT answer = 0;
  std::thread sender([&] {
    PostMessageA(a, WM_USER + 1, 0, 0);
    // Blocks until the main thread serves the send, which is why the post comes first: it is
    // already queued when the send arrives.
    answer = SendMessageA(a, WM_USER + 2, GetCurrentThreadId(), 0);
  });
  // Wait until the sent message is queued, then read: it is served first.
  ASSERT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE),
            WAIT_OBJECT_0);
  MSG msg;
  // The sent message is handled inside this call and is not returned. What comes back in msg is
  // the posted one, which the dispatch below delivers second.
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  DispatchMessageA(&msg);
  sender.join();
  EXPECT_EQ(answer, 99);
  EXPECT_EQ(r.Take(), (std::vector<std::string>{M("A", WM_USER + 2), M("A", WM_USER + 1)}));
  // The state belongs to the handling of a sent message and must be gone once that is over.
  EXPECT_FALSE(InSendMessage());
}

TEST_F(MessageTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  auto& r = Recorder::Get();
  HWND a = MakeWindow("A");
  std::promise<HWND> made;
  // Handlers on the main thread read this while the worker may be running, so it is atomic. The
  // worker stores it before it hands out the handle and before it sends.
  std::atomic<HWND> b_hwnd{nullptr};
  // Each window answers WM_USER+1 by asking the other window first (WM_USER+2).
  r.On(WM_USER + 1, [&](HWND self, UINT, WPARAM, LPARAM) {
    HWND other = self == a ? b_hwnd.load() : a;
    // This nested send can reach a thread that is itself blocked in SendMessageA. It works only
    // because a waiting sender goes on serving messages sent to it. The other window answers 10
    // and this adds 1, so both outer sends give 11.
    return SendMessageA(other, WM_USER + 2, 0, 0) + 1;
  });
  r.On(WM_USER + 2, [](HWND, UINT, WPARAM, LPARAM) { return LRESULT{10}; });
  std::atomic<LRESULT> from_b{0};
  const DWORD main_thread = GetCurrentThreadId();
  std::thread worker([&] {
    HWND b = MakeWindow("B");
    b_hwnd = b;
    made.set_value(b);
    from_b = SendMessageA(a, WM_USER + 1, 0, 0);  // crosses the main thread's send
    // Posted only after from_b has its value, so reading this message tells the main thread that
    // the worker's send is complete.
    PostThreadMessageA(main_thread, WM_USER + 9, 0, 0);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  });
  HWND b = made.get_future().get();
  EXPECT_EQ(SendMessageA(b, WM_USER + 1, 0, 0), 11);
  // The worker's send may still be queued for us: serve it until the worker says it is done.
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0 && msg.message != WM_USER + 9) DispatchMessageA(&msg);
  // Ends the worker's loop, since GetMessageA returns 0 for WM_QUIT. Without it the join would
  // wait forever.
  PostThreadMessageA(GetWindowThreadProcessId(b, nullptr), WM_QUIT, 0, 0);
  worker.join();
  EXPECT_EQ(from_b.load(), 11);
}

TEST_F(MessageTest, SendToADeadWindowOrAnEndedThreadAnswersZero) {
  HWND dead = MakeWindow("D");
  DestroyWindow(dead);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(SendMessageA(dead, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  HWND orphan = nullptr;
  // The join comes first, so the owning thread has ended before its window is tested and sent to.
  std::thread([&] { orphan = MakeWindow("O"); }).join();
  EXPECT_FALSE(IsWindow(orphan)) << "a thread's windows end with it";
  EXPECT_EQ(SendMessageA(orphan, WM_USER, 0, 0), 0);
}

TEST_F(MessageTest, SendMessageTimeoutGivesUpOnAThreadThatDoesNotRead) {
  platform::ScopedManualClock clock;
  SilentThread worker;
  HWND w = worker.window();
  DWORD_PTR result = 0xdeadbeef;
  SetLastError(0xdeadbeef);
  // Time-outs follow the process clock: it moves on once the sender waits.
  std::thread advancer([&] {
    // The sender must be waiting before the clock moves. If the clock moved first, the 20 ms would
    // be counted from the later time, nothing would advance it again, and the send would not
    // return.
    platform::WaitUntilBlockedWaiters(1);
    clock->AdvanceMs(20);
  });
  EXPECT_EQ(SendMessageTimeoutA(w, WM_USER, 0, 0, SMTO_NORMAL, 20, &result), 0);
  advancer.join();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  // A failed send also clears the result, so the marker put there before the call is gone.
  EXPECT_EQ(result, 0u);
  // Five seconds without reading make the thread hung: SMTO_ABORTIFHUNG fails at once.
  clock->AdvanceMs(6000);
  SetLastError(0xdeadbeef);
  // With INFINITE no time-out can end this call, and the worker still does not read. It returns
  // only because the thread counts as hung.
  EXPECT_EQ(SendMessageTimeoutA(w, WM_USER, 0, 0, SMTO_ABORTIFHUNG, INFINITE, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  worker.ReadQueue();
}

TEST_F(MessageTest, CopyDataOfATimedOutSendOutlivesTheSendersBuffer) {
  platform::ScopedManualClock clock;
  auto& r = Recorder::Get();
  std::string received = "<none>";
  ULONG_PTR received_tag = 0;
  // Runs on the worker's thread, inside ReadQueue. That call joins the thread, so the captured
  // locals can be read after it without a lock.
  r.On(WM_COPYDATA, [&](HWND, UINT, WPARAM, LPARAM l) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
    received_tag = cds->dwData;
    // The data is bounded by cbData and needs no ending zero, so the length is passed along.
    received.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    return LRESULT{1};
  });
  SilentThread worker;
  HWND w = worker.window();
  {
    // The record and the text are on the heap so that leaving this block really frees them while
    // the message is still queued.
    auto text = std::make_unique<std::string>("copied before the sender gave up");
    auto cds = std::make_unique<COPYDATASTRUCT>(
        COPYDATASTRUCT{0x5150, static_cast<DWORD>(text->size()), text->data()});
    std::thread advancer([&] {
      platform::WaitUntilBlockedWaiters(1);
      clock->AdvanceMs(20);
    });
    DWORD_PTR result = 0xdeadbeef;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(SendMessageTimeoutA(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(cds.get()),
                                  SMTO_NORMAL, 20, &result),
              0);
    advancer.join();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    // The sender's record and data are gone before the receiver looks (AddressSanitizer
    // reports any read of them).
  }
  // Only now does the receiver look at the message. The text and the tag can be right only if both
  // were copied while the sender was still in its call.
  worker.ReadQueue();
  EXPECT_EQ(received, "copied before the sender gave up");
  EXPECT_EQ(received_tag, 0x5150u);
}

TEST_F(MessageTest, TimedOutSendOfAPointerIsTakenBack) {
  platform::ScopedManualClock clock;
  auto& r = Recorder::Get();
  int settext_seen = 0;
  r.On(WM_SETTEXT, [&](HWND, UINT, WPARAM, LPARAM) {
    ++settext_seen;
    return LRESULT{1};
  });
  SilentThread worker;
  HWND w = worker.window();
  {
    // The text is freed at the end of this block, while the receiver has yet to read its queue.
    auto text = std::make_unique<std::string>("gone before the receiver looks");
    std::thread advancer([&] {
      platform::WaitUntilBlockedWaiters(1);
      clock->AdvanceMs(20);
    });
    DWORD_PTR result = 0xdeadbeef;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(SendMessageTimeoutA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text->c_str()),
                                  SMTO_NORMAL, 20, &result),
              0);
    advancer.join();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  }
  // Unlike WM_COPYDATA, this message carries a bare pointer and must not be delivered after its
  // sender gave up. The worker now reads its queue and the handler's count has to stay at 0.
  worker.ReadQueue();
  EXPECT_EQ(settext_seen, 0) << "the receiver read a pointer its sender had freed";
}

TEST_F(MessageTest, ATimedOutSendOfAPointerThatIsBeingHandledWaitsForItsAnswer) {
  platform::ScopedManualClock clock;
  auto& r = Recorder::Get();
  std::promise<void> started;
  std::promise<void> release;
  std::string seen;
  r.On(WM_SETTEXT, [&](HWND, UINT, WPARAM, LPARAM l) {
    started.set_value();
    // Holds the handler in the middle of its work until the advancer has moved the clock past the
    // sender's time-out.
    release.get_future().wait();
    seen = reinterpret_cast<const char*>(l);  // the sender's memory: still alive
    return LRESULT{1};
  });
  std::promise<HWND> made;
  std::thread worker([&] {
    made.set_value(MakeWindow("W"));
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  });
  HWND w = made.get_future().get();
  std::thread advancer([&] {
    // The handler must have started before the clock moves. A message still waiting in the queue
    // would be taken back at the time-out, which is the case of the test before this one.
    started.get_future().wait();
    platform::WaitUntilBlockedWaiters(1);
    clock->AdvanceMs(20);  // the time-out passes while the receiver is at work
    release.set_value();
  });
  auto text = std::make_unique<std::string>("read while the sender waits");
  DWORD_PTR result = 0xdeadbeef;
  // The 20 ms run out during the call, yet it returns 1 with the handler's answer: once the
  // handler is using the pointer, the sender stays so that the memory remains valid.
  EXPECT_EQ(SendMessageTimeoutA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text->c_str()),
                                SMTO_NORMAL, 20, &result),
            1);
  EXPECT_EQ(result, 1u);
  // Freeing the text is allowed from here on, as the handler has already copied it into seen and
  // answered.
  text.reset();
  advancer.join();
  EXPECT_EQ(seen, "read while the sender waits");
  PostThreadMessageA(GetWindowThreadProcessId(w, nullptr), WM_QUIT, 0, 0);
  worker.join();
}

TEST_F(MessageTest, AWindowFilteredReadEndsWhenItsWindowIsDestroyed) {
  HWND w = MakeWindow("W");
  std::thread closer([&] {
    // Closing the window only after the reader blocks makes this a test of waking a waiting
    // GetMessageA. Otherwise the call might just be refused for a bad handle at its start.
    platform::WaitUntilBlockedWaiters(1);
    SendMessageA(w, WM_CLOSE, 0, 0);  // the default handling destroys the window
  });
  MSG msg{};
  SetLastError(0xdeadbeef);
  // The reader itself serves the WM_CLOSE while it waits. With its filter window gone no message
  // could ever match, so the call ends with an error.
  EXPECT_EQ(GetMessageA(&msg, w, 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  closer.join();
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(MessageTest, SmtoErrorOnExitReportsASendItsThreadNeverHandled) {
  // The same scenario runs twice, and only the flag decides whether the unanswered send counts as
  // a success with result 0 or as a failure.
  for (const UINT flags : {0u, static_cast<UINT>(SMTO_ERRORONEXIT)}) {
    std::promise<HWND> made;
    std::promise<void> end;
    std::thread worker([&] {
      made.set_value(MakeWindow("W"));
      end.get_future().wait();  // ends without reading its queue
    });
    HWND w = made.get_future().get();
    std::thread ender([&] {
      // The worker may end only once the send is waiting. Ending it earlier would destroy the
      // window first, and the send would fail at its start with either flag.
      platform::WaitUntilBlockedWaiters(1);
      end.set_value();
    });
    DWORD_PTR result = 0xdeadbeef;
    SetLastError(0xdeadbeef);
    const LRESULT sent = SendMessageTimeoutA(w, WM_USER, 0, 0, flags, INFINITE, &result);
    worker.join();
    ender.join();
    if (flags == 0) {
      EXPECT_EQ(sent, 1);  // answered with 0 for the thread that went away
      EXPECT_EQ(result, 0u);
    } else {
      EXPECT_EQ(sent, 0);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    }
  }
}

TEST_F(MessageTest, WmQuitComesWhateverTheFilterRange) {
  PostQuitMessage(3);
  MSG msg{};
  // WM_QUIT lies below WM_USER and so outside the range asked for, but it is returned all the
  // same.
  EXPECT_EQ(GetMessageA(&msg, nullptr, WM_USER, WM_USER + 10), 0);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
}

// A due timer the filter excludes must not turn the wait into a spin: the reader blocks until a
// matching message arrives (a spinning reader never counts as blocked, and this test would hang).
TEST_F(MessageTest, ADueTimerOutsideTheFilterLetsTheReaderBlock) {
  platform::ScopedManualClock clock;
  HWND w = MakeWindow("W");
  ASSERT_NE(SetTimer(w, 1, 10, nullptr), 0u);
  clock->AdvanceMs(20);  // due, but outside the filter below
  std::thread poster([&] {
    // Returns only when the reader is really blocked, so the post below happens after the due
    // timer has failed to end the wait.
    platform::WaitUntilBlockedWaiters(1);
    PostMessageA(w, WM_USER + 1, 7, 0);
  });
  MSG msg{};
  EXPECT_GT(GetMessageA(&msg, nullptr, WM_USER, WM_USER + 10), 0);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  poster.join();
  KillTimer(w, 1);
}

TEST_F(MessageTest, CopyDataToAnotherThreadNeedsItsData) {
  SilentThread worker;
  HWND w = worker.window();
  // The record claims 8 bytes but has no data to copy from.
  COPYDATASTRUCT broken{1, 8, nullptr};
  DWORD_PTR result = 0xdeadbeef;
  SetLastError(0xdeadbeef);
  // The worker is not reading and the time-out is INFINITE, so the call can return only by
  // refusing the record before it waits for an answer.
  EXPECT_EQ(SendMessageTimeoutA(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&broken), SMTO_NORMAL,
                                INFINITE, &result),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(result, 0u);
  worker.ReadQueue();
}

TEST_F(MessageTest, ReplyMessageAnswersTheSenderEarly) {
  auto& r = Recorder::Get();
  std::promise<void> replied;
  std::promise<void> finish;
  r.On(WM_USER, [&](HWND, UINT, WPARAM, LPARAM) {
    // Before the reply the state is ISMEX_SEND alone, without the flag for a message already
    // replied to.
    EXPECT_EQ(InSendMessageEx(nullptr), static_cast<DWORD>(ISMEX_SEND));
    EXPECT_TRUE(ReplyMessage(42));
    EXPECT_FALSE(ReplyMessage(43)) << "only once";
    replied.set_value();
    // The main thread sets finish only after its SendMessageA has returned. If ReplyMessage did
    // not release the sender, both threads would wait for each other here.
    finish.get_future().wait();  // the sender already has its answer
    // The sender was given 42 by ReplyMessage, so this return value goes nowhere.
    return LRESULT{7};
  });
  std::promise<HWND> made;
  std::thread worker([&] {
    made.set_value(MakeWindow("W"));
    MSG msg;
    GetMessageA(&msg, nullptr, 0, 0);  // serves the send, then gets the quit
  });
  HWND w = made.get_future().get();
  EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 42);
  replied.get_future().wait();
  finish.set_value();
  PostThreadMessageA(GetWindowThreadProcessId(w, nullptr), WM_QUIT, 0, 0);
  worker.join();
}

void CALLBACK_TimerProc(HWND, UINT, UINT_PTR id, DWORD);
// Global because a timer procedure is a plain function pointer and cannot capture a test's locals.
std::vector<UINT_PTR> g_timer_calls;
void CALLBACK_TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  g_timer_calls.push_back(id);
}

TEST_F(MessageTest, TimersFireInDueOrderFromTheClock) {
  platform::ScopedManualClock clock;
  HWND w = MakeWindow("W");
  EXPECT_EQ(SetTimer(w, 1, 50, nullptr), 1u);
  EXPECT_EQ(SetTimer(w, 2, 30, nullptr), 2u);
  // Without a window the id passed in is not used. The call chooses one and returns it, and the
  // messages of this timer carry that id.
  const UINT_PTR thread_timer = SetTimer(nullptr, 0, 40, CALLBACK_TimerProc);
  ASSERT_NE(thread_timer, 0u);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "nothing due yet";
  // At 60 ms all three are due, since 30, 40 and 50. They are read in that order and not in the
  // order they were set.
  clock->AdvanceMs(60);
  std::vector<UINT_PTR> order;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ASSERT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    order.push_back(msg.wParam);
    // Dispatching is what calls the timer procedure. The two window timers have none, so only the
    // thread timer's id is recorded.
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(order, (std::vector<UINT_PTR>{2, thread_timer, 1}));
  EXPECT_EQ(g_timer_calls, (std::vector<UINT_PTR>{thread_timer}));
  // Each is due again one period after it was read.
  clock->AdvanceMs(30);
  // All were read at 60, so they are next due at 90, 100 and 110. The clock now stands at 90,
  // which brings timer 2 alone.
  order.clear();
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) order.push_back(msg.wParam);
  EXPECT_EQ(order, (std::vector<UINT_PTR>{2}));
  EXPECT_TRUE(KillTimer(w, 2));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(KillTimer(w, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The clock goes to 190. The thread timer has been due since 100 and could have fired at 140 and
  // 180 too, but missed periods are not made up: each timer gives one message.
  clock->AdvanceMs(100);
  order.clear();
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) order.push_back(msg.wParam);
  EXPECT_EQ(order, (std::vector<UINT_PTR>{thread_timer, 1}));
}

TEST_F(MessageTest, AWaitingThreadWakesWhenTheClockReachesItsTimer) {
  platform::ScopedManualClock clock;
  std::promise<void> ready;
  UINT got = 0;
  std::thread worker([&] {
    HWND w = MakeWindow("W");
    SetTimer(w, 5, 1000, nullptr);
    // Signalled only after SetTimer, so the period is counted from before the clock moves. Whether
    // the worker is already waiting by then does not matter: it is either woken or finds the timer
    // due.
    ready.set_value();
    MSG msg;
    GetMessageA(&msg, nullptr, 0, 0);
    got = msg.message;
  });
  ready.get_future().wait();
  clock->AdvanceMs(1000);
  worker.join();
  EXPECT_EQ(got, static_cast<UINT>(WM_TIMER));
}

class TestEvent : public platform::Waitable {
 public:
  const char* Kind() const override { return "test event"; }
  bool IsSignaledLocked() const override { return signaled; }
  // Guarded by platform::WaitMutex. Whoever sets it must hold that lock and call NotifyWaiters, or
  // a thread already waiting may not look again.
  bool signaled = false;
};

TEST_F(MessageTest, MsgWaitWakesOnObjectsAndOnNewInput) {
  auto event = std::make_shared<TestEvent>();
  HANDLE h = platform::RegisterHandle(event);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &h, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  const DWORD me = GetCurrentThreadId();
  std::thread([me] { PostThreadMessageA(me, WM_USER, 0, 0); }).join();
  // With one handle, WAIT_OBJECT_0 is the event and WAIT_OBJECT_0 + 1 means input. The message is
  // never read in this test, so it stays in the queue through the calls below.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
  // The high word tells what is in the queue now. Asking also marks that input as seen, which the
  // next wait depends on.
  EXPECT_EQ(HIWORD(GetQueueStatus(QS_POSTMESSAGE)), QS_POSTMESSAGE);
  // Seen input is not new any more, unless MWMO_INPUTAVAILABLE asks for input already there.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &h, FALSE, 0, QS_POSTMESSAGE), WAIT_TIMEOUT);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &h, 0, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE),
            WAIT_OBJECT_0 + 1);
  std::thread([&] {
    // The change and the notice are made under one lock, so a waiter cannot check the old state
    // and then miss the wake-up.
    std::lock_guard lock(platform::WaitMutex());
    event->signaled = true;
    platform::NotifyWaiters();
  }).join();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_POSTMESSAGE), WAIT_OBJECT_0);
  HANDLE bad = reinterpret_cast<HANDLE>(0x7777);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &bad, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(h);
}

// A message loop's wait looks at its own queue and its objects only, and wakes for each of them
// whichever comes last: here the input is there first and the event arrives later, so the
// "all" wait ends only on the event's change.
TEST_F(MessageTest, AWaitForAllWakesWhenItsObjectComesAfterTheInput) {
  // Manual reset and not signalled, so the wait for all begins with neither of its two conditions
  // met.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::promise<DWORD> waiter_id;
  auto done = std::async(std::launch::async, [&] {
    MSG msg;
    // A thread gets its message queue with its first message call. Posting to a thread that has
    // none fails, so this must come before the id is handed out.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    waiter_id.set_value(GetCurrentThreadId());
    return MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_POSTMESSAGE,
                                       MWMO_WAITALL | MWMO_INPUTAVAILABLE);
  });
  const DWORD waiter = waiter_id.get_future().get();
  platform::WaitUntilBlockedWaiters(1);
  ASSERT_TRUE(PostThreadMessageA(waiter, WM_USER, 0, 0));
  platform::WaitUntilBlockedWaiters(1);  // input alone does not end it
  // A wait of zero seconds only asks whether the result is there. It must not be, because the
  // event has not been set.
  EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(done.get(), WAIT_OBJECT_0);
  CloseHandle(event);
}

// Hook procedures are plain functions without a context argument, so the log and the handles they
// pass to CallNextHookEx are globals.
std::vector<std::string> g_hooked;
HHOOK g_first = nullptr;
HHOOK g_second = nullptr;
LRESULT FirstHook(int code, WPARAM w, LPARAM l) {
  auto* cwp = reinterpret_cast<CWPSTRUCT*>(l);
  g_hooked.push_back("first:" + std::to_string(cwp->message) + ":" + std::to_string(w));
  // Passing the call on is what lets the older hook run. Without it only the newest would be
  // logged.
  return CallNextHookEx(g_first, code, w, l);
}
LRESULT SecondHook(int code, WPARAM w, LPARAM l) {
  g_hooked.push_back("second:" + std::to_string(reinterpret_cast<CWPSTRUCT*>(l)->message));
  return CallNextHookEx(g_second, code, w, l);
}

TEST_F(MessageTest, CallWndProcHooksSeeSentMessagesNewestFirst) {
  HWND w = MakeWindow("W");
  // The names follow the order of calling, not of installing: the hook installed last runs first.
  // This one is bound to the current thread, while the other is given thread id 0 and is not tied
  // to one thread.
  g_second = SetWindowsHookExA(WH_CALLWNDPROC, SecondHook, nullptr, GetCurrentThreadId());
  g_first = SetWindowsHookExA(WH_CALLWNDPROC, FirstHook, nullptr, 0);
  ASSERT_TRUE(g_first && g_second);
  SendMessageA(w, WM_USER + 7, 0, 0);
  PostMessageA(w, WM_USER + 8, 0, 0);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);  // not hooked
  // 1031 is WM_USER + 7, that is 1024 + 7. The 1 after it is the hook's wParam, which is nonzero
  // when the current thread sent the message.
  EXPECT_EQ(g_hooked, (std::vector<std::string>{"first:1031:1", "second:1031"}));
  EXPECT_TRUE(UnhookWindowsHookEx(g_first));
  EXPECT_TRUE(UnhookWindowsHookEx(g_second));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(UnhookWindowsHookEx(g_second));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
  SendMessageA(w, WM_USER + 7, 0, 0);
  // The size is still 2, so the send after the unhooking reached neither hook.
  EXPECT_EQ(g_hooked.size(), 2u);
}

TEST_F(MessageTest, AcceleratorsAndKeyTranslation) {
  auto& r = Recorder::Get();
  std::vector<WPARAM> commands;
  r.On(WM_COMMAND, [&](HWND, UINT, WPARAM w, LPARAM) {
    commands.push_back(w);
    return LRESULT{0};
  });
  HWND w = MakeWindow("W");
  // The first two entries match virtual keys and the first also needs Ctrl. The last has no
  // FVIRTKEY and so matches a character from WM_CHAR.
  ACCEL table[] = {{FVIRTKEY | FCONTROL, 'S', 100}, {FVIRTKEY, VK_F5, 101}, {0, 'x', 102}};
  HACCEL accel = CreateAcceleratorTableA(table, 3);
  ASSERT_TRUE(accel);
  // Posts the key and reads it back instead of building a MSG by hand, because the key state that
  // GetKeyState and the accelerators use changes when a key message is read.
  auto feed = [&](UINT message, WPARAM key) {
    PostMessageA(w, message, key, 0);
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    return TranslateAcceleratorA(w, accel, &msg);
  };
  EXPECT_EQ(feed(WM_KEYDOWN, 'S'), 0) << "Ctrl is not down";
  EXPECT_EQ(feed(WM_KEYDOWN, VK_F5), 1);
  EXPECT_EQ(feed(WM_KEYDOWN, VK_CONTROL), 0);
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  EXPECT_EQ(feed(WM_KEYDOWN, 'S'), 1);
  // Modifiers must match exactly: Ctrl is still held from the line above, so the plain F5 entry no
  // longer applies.
  EXPECT_EQ(feed(WM_KEYDOWN, VK_F5), 0) << "F5 without Ctrl only";
  EXPECT_EQ(feed(WM_KEYUP, VK_CONTROL), 0);
  EXPECT_EQ(feed(WM_CHAR, 'x'), 1);
  // The high word 1 marks a command that came from an accelerator, and the low word is the id from
  // the table.
  EXPECT_EQ(commands,
            (std::vector<WPARAM>{MAKEWPARAM(101, 1), MAKEWPARAM(100, 1), MAKEWPARAM(102, 1)}));
  // TranslateMessage puts the character of a key at the head of the queue.
  PostMessageA(w, WM_USER, 0, 0);
  // This key is passed straight to TranslateMessage and not queued. Shift is not down, so 'A'
  // becomes the character 'a', which must be read before the WM_USER that was posted earlier.
  MSG key{w, WM_KEYDOWN, 'A', 0, 0, {}};
  EXPECT_TRUE(TranslateMessage(&key));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('a'));
  EXPECT_TRUE(DestroyAcceleratorTable(accel));
  EXPECT_FALSE(DestroyAcceleratorTable(accel));
}

TEST_F(MessageTest, RegisteredMessagesAreStableAndCaseBlind) {
  const UINT a = RegisterWindowMessageA("KrTrayNotifyMsg");
  // Registered messages are numbered from 0xC000 to 0xFFFF, above the WM_USER and WM_APP ranges,
  // so they cannot clash with a program's own constants.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageA("krtraynotifymsg"), a);
  const UINT b = RegisterWindowMessageA("Another");
  EXPECT_NE(b, a);
  EXPECT_GE(b, 0xC000u);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(MessageTest, DialogMessagesGoToTheInstalledHandler) {
  HWND w = MakeWindow("W");
  MSG msg{w, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  EXPECT_FALSE(IsDialogMessageA(w, &msg)) << "no dialog manager";
  platform::SetDialogMessageHandler([&](HWND d, MSG* m) { return d == w && m->wParam == VK_TAB; });
  EXPECT_TRUE(IsDialogMessageA(w, &msg));
  // The handler refers to the local w, so it has to be removed before the test returns. This also
  // brings back the state without a dialog manager that the first check relies on.
  platform::SetDialogMessageHandler(nullptr);
}

}  // namespace
