/*
 * Drives CGuiManagement from outside: its window comes and goes with Create and Stop, boxes asked
 * for by worker threads turn up on its thread, and messages posted by a separate process are
 * refused. Two further tests put EngineDialogs through its answers with and without a script.
 * BoxWatcher and a debug output sink collect under a mutex what other threads report, and the
 * tests wait on a condition variable until enough has arrived. Tests that watch set up their
 * watchers before Create and call Stop before these go out of scope, so the GUI thread has no dead
 * object to report to.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "common/krserver/ui/CGuiManagement.h"
#include "common/krserver/ui/EngineDialogs.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "platform/base/debug_output.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/sync/thread_ids.h"
#include "platform/testing/sandbox.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// Answers boxes and tells on which thread each was shown.
class BoxWatcher : public platform::InteractionProvider {
 public:
  BoxWatcher() { platform::SetInteractionProvider(this); }
  ~BoxWatcher() override { platform::SetInteractionProvider(nullptr); }
  // Runs on the thread that shows the box, so the id stored here tells who showed it. The answer
  // is IDOK whatever buttons the box has, even for MB_YESNO.
  int AnswerMessageBox(const platform::MessageBoxRequest& box) override {
    std::lock_guard<std::mutex> guard(lock_);
    shown_.push_back({box, GetCurrentThreadId()});
    cv_.notify_all();
    return IDOK;
  }
  // Counts from the watcher's construction, since shown_ is never emptied: a test asks for 1, then
  // 2, then 3. Returns a copy, so the caller can read it without the lock. There is no time limit;
  // a box that never comes leaves the test hanging.
  std::vector<std::pair<platform::MessageBoxRequest, DWORD>> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    cv_.wait(guard, [&] { return shown_.size() >= count; });
    return shown_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<std::pair<platform::MessageBoxRequest, DWORD>> shown_;
};

class GuiManagementTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override { GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0"); }
};

TEST_F(GuiManagementTest, CreateAndStop) {
  CGuiManagement gui;
  EXPECT_FALSE(gui.Stop()) << "not created";
  ASSERT_EQ(gui.Create(), S_OK);
  HWND hwnd = gui.GetSafeHwnd();
  EXPECT_EQ(FindWindowA("KrGUIManagementWindow", "KrGUIManagementWindow"), hwnd);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_ID), 666);
  EXPECT_FALSE(gui.IsTrayIconShown());
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(gui.Stop());
  EXPECT_FALSE(IsWindow(hwnd));
  // Requests made after Stop must report failure to the caller rather than wait for a thread that
  // has ended.
  EXPECT_FALSE(gui.PostBox(nullptr, TRUE, "late", MB_OK)) << "no window, no request";
  EXPECT_FALSE(gui.RequestReminderTimer(10));
  ASSERT_EQ(gui.Create(), S_OK) << "created again";
  EXPECT_TRUE(gui.Stop());
}

TEST_F(GuiManagementTest, BoxOfAWorkerShowsOnTheGuiThread) {
  // Declared before the window object, so it is destroyed after it and can still take a box while
  // the GUI thread runs.
  BoxWatcher watcher;
  CGuiManagement gui;
  ASSERT_EQ(gui.Create(), S_OK);
  auto answer = std::async(std::launch::async, [] {
    return KrMessageBox(nullptr, FALSE, "Server not found", MB_ICONERROR | MB_YESNO);
  });
  EXPECT_EQ(answer.get(), IDOK) << "the worker gets IDOK at once";
  auto shown = watcher.WaitFor(1);
  ASSERT_EQ(shown.size(), 1u);
  // The answer reaches the worker separately from the box, which is why the test waits for the
  // watcher before it looks at the thread.
  EXPECT_EQ(shown[0].second, gui.GetWorkerThreadId());
  EXPECT_EQ(shown[0].first.text, "Server not found");
  EXPECT_EQ(shown[0].first.caption, "MedioraOutlook Error");
  EXPECT_EQ(shown[0].first.style, static_cast<UINT>(MB_ICONERROR | MB_YESNO));

  // The main thread shows its own boxes.
  KrMessageBox(nullptr, TRUE, "main", MB_OK);
  shown = watcher.WaitFor(2);
  EXPECT_EQ(shown[1].second, GetCurrentThreadId());
  EXPECT_EQ(shown[1].first.caption, "MedioraOutlook");
  EXPECT_TRUE(gui.Stop());

  // Once stopped, a worker shows its box itself again.
  std::async(std::launch::async, [] { KrMessageBox(nullptr, TRUE, "after", MB_OK); }).get();
  shown = watcher.WaitFor(3);
  // With the GUI thread gone, the box must not move to the main thread either; get() has already
  // waited for the worker that showed it.
  EXPECT_NE(shown[2].second, GetCurrentThreadId());
}

// Runs the peer program, which posts one message to the window; its process id.
pid_t PostFromAnotherProcess(UINT message, WPARAM wParam) {
  // These strings must live until posix_spawn returns, because argv holds pointers into them.
  const std::string messageText = std::to_string(message);
  const std::string wParamText = std::to_string(wParam);
  std::vector<char*> argv = {
      const_cast<char*>(KR_GUI_PEER), const_cast<char*>("KrGUIManagementWindow"),
      const_cast<char*>(messageText.c_str()), const_cast<char*>(wParamText.c_str()), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, KR_GUI_PEER, nullptr, nullptr, argv.data(), environ), 0);
  int status = -1;
  // Waiting reaps the child and also fixes the order: the peer posts before it exits, so its
  // message is in the queue once this returns. It may not have been handled yet.
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the peer could not post";
  return pid;
}

TEST_F(GuiManagementTest, RequestsOfOtherProcessesAreRefused) {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> refusals;
  // The sink runs on whichever thread writes debug output, hence the lock. Other output is
  // skipped, so the indexes below count refusals alone.
  platform::SetDebugOutputSink([&](const std::string& text) {
    if (text.find("refused") == std::string::npos) return;
    std::lock_guard<std::mutex> guard(lock);
    refusals.push_back(text);
    changed.notify_all();
  });
  ScriptedEngineDialogs dialogs;
  BoxWatcher watcher;
  CGuiManagement gui;
  ASSERT_EQ(gui.Create(), S_OK);
  const pid_t boxes = PostFromAnotherProcess(CGuiManagement::kShowBoxes, 0);
  const pid_t timer = PostFromAnotherProcess(CGuiManagement::kSetReminderTimer, 10);
  {
    std::unique_lock<std::mutex> guard(lock);
    // The first peer has ended before the second starts, so refusals[0] belongs to the box request
    // and refusals[1] to the timer request.
    changed.wait(guard, [&] { return refusals.size() >= 2; });
    EXPECT_NE(refusals[0].find("Request " + std::to_string(CGuiManagement::kShowBoxes) +
                               " from process " + std::to_string(boxes) + " refused"),
              std::string::npos)
        << refusals[0];
    EXPECT_NE(refusals[1].find("Request " + std::to_string(CGuiManagement::kSetReminderTimer) +
                               " from process " + std::to_string(timer) + " refused"),
              std::string::npos)
        << refusals[1];
  }
  // The engine's own request still works after the refused ones.
  ASSERT_TRUE(gui.PostBox(nullptr, TRUE, "own", MB_OK));
  EXPECT_EQ(watcher.WaitFor(1)[0].first.text, "own");
  EXPECT_TRUE(gui.Stop());
  // The sink captures locals of this test by reference and has to be removed before they are
  // destroyed.
  platform::SetDebugOutputSink(nullptr);
}

TEST_F(GuiManagementTest, DialogSeamRecordsAndAnswers) {
  ScriptedEngineDialogs dialogs;
  // Holds for one call: the first Options call gets IDCANCEL, the second falls back to IDOK.
  dialogs.AnswerNext(EngineDialog::Options, IDCANCEL);
  HWND parent = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(EngineDialogs::Options(parent, kOptionsModeDeliveryStatus, "<envelope/>"), IDCANCEL);
  EXPECT_EQ(EngineDialogs::Options(parent, kOptionsModeSheet, ""), IDOK) << "script used up";
  EXPECT_EQ(EngineDialogs::Options(parent, 2, ""), -1) << "no sheet for that mode";
  EXPECT_EQ(EngineDialogs::EmailNotification(parent), IDOK);
  const auto requests = dialogs.Requests();
  // Four calls, three records: the one with mode 2 returns -1 without reaching the script, so
  // EmailNotification is at index 2.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].dialog, EngineDialog::Options);
  EXPECT_EQ(requests[0].parent, parent);
  EXPECT_EQ(requests[0].mode, 3);
  EXPECT_EQ(requests[0].argument, "<envelope/>");
  EXPECT_EQ(requests[2].dialog, EngineDialog::EmailNotification);
}

TEST_F(GuiManagementTest, WithoutAScriptTheDefaultButtonAnswers) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(EngineDialogs::EmailNotification(nullptr), IDOK);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("e-mail notification"), std::string::npos) << err;
  // One newline means the unanswered dialog was reported as a single line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
