/*
 * Exercises the process-wide record through real hooks, window classes and cursors of this
 * process. The tests share that record, so the hook tests count on slot 0 being free at their
 * start and leave it free through Uninstall or the hook's destructor. The window class names
 * differ for the same reason.
 */
#include "legacy/qbase/Application/QGlobalData.h"

#include <gtest/gtest.h>

#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Window/QWinBase.h"
#include "legacy/qbase/Window/QWinClass.h"
#include "legacy/qbase/Window/QWindowsHook.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

class CountingHook : public QWindowsHook {
 public:
  bool OnHook(WPARAM, LPARAM) override {
    ++calls;
    return true;
  }
  int calls = 0;
};

TEST(QGlobalDataTest, SecondHookThrows9501AndInstallsNothing) {
  CountingHook first;
  // CreateCallWndProc gives slot 0, and the table takes one hook per slot, so a second hook of
  // this kind must be refused.
  first.CreateCallWndProc(nullptr, GetCurrentThreadId());
  EXPECT_NE(first.GetHook(), nullptr);
  EXPECT_EQ(QGlobalData::GetHookSlot(0), &first);
  {
    // The inner scope ends the refused hook's life before the slot is checked again, which shows
    // that its destructor leaves the first hook's entry alone.
    CountingHook second;
    try {
      second.CreateCallWndProc(nullptr, GetCurrentThreadId());
      FAIL() << "second hook installed";
    } catch (const QGenException& e) {
      EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 9501);
      EXPECT_EQ(e.GetFirstInfo().GetDescription(), "Hook already created.");
      // AddHook passes 108 as a fixed number, so edits to that source do not shift it.
      EXPECT_EQ(e.GetFirstInfo().GetLine(), 108);
    }
    EXPECT_EQ(second.GetHook(), nullptr);
    EXPECT_EQ(second.GetSlot(), -1);
  }
  EXPECT_EQ(QGlobalData::GetHookSlot(0), &first) << "the failed hook freed the first's slot";

  // The installed hook is asked before a window procedure gets a sent message.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "QGlobalDataTestWindow";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "QGlobalDataTestWindow", "", 0, 0, 0, 1, 1, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Creating the window sends messages too and may have raised the count already, so the test
  // compares with the value from here.
  const int before = first.calls;
  SendMessageA(window, WM_USER + 1, 0, 0);
  EXPECT_GT(first.calls, before);
  DestroyWindow(window);

  first.Uninstall();
  EXPECT_EQ(QGlobalData::GetHookSlot(0), nullptr);
  CountingHook third;
  third.CreateCallWndProc(nullptr, GetCurrentThreadId());
  EXPECT_EQ(QGlobalData::GetHookSlot(0), &third);
}

TEST(QGlobalDataTest, InstallingTheSameHookTwiceKeepsItsSlotUntilItIsDestroyed) {
  {
    CountingHook hook;
    hook.CreateCallWndProc(nullptr, GetCurrentThreadId());
    try {
      // The slot is taken by this very hook; the refused call must leave its handle and slot as
      // they were, or its destructor could not find the entry to free.
      hook.CreateCallWndProc(nullptr, GetCurrentThreadId());
      FAIL() << "hook installed twice";
    } catch (const QGenException& e) {
      EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 9501);
    }
    EXPECT_NE(hook.GetHook(), nullptr) << "the installed hook was lost";
    EXPECT_EQ(hook.GetSlot(), 0);
    EXPECT_EQ(QGlobalData::GetHookSlot(0), &hook);
  }
  // The destroyed hook must not stay in the table for the hook procedure to call.
  EXPECT_EQ(QGlobalData::GetHookSlot(0), nullptr);
}

TEST(QGlobalDataTest, RegisterWindowClassKeepsARegisteredClassOfTheLibrarysProcedure) {
  QGlobalData::RegisterWindowClass("QGlobalDataRegisteredClass");
  std::shared_ptr<QWinClass> registered =
      QGlobalData::FindWindowClass("QGlobalDataRegisteredClass");
  ASSERT_NE(registered, nullptr);
  EXPECT_NE(registered->GetAtom(), 0);
  EXPECT_EQ(registered->GetClassName(), "QGlobalDataRegisteredClass");
  EXPECT_EQ(registered->GetWndClass().lpfnWndProc, &QWinBase::WindowProc);
  EXPECT_EQ(registered->Background(), reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(5)));
  EXPECT_EQ(registered->Style(), static_cast<UINT>(CS_DBLCLKS));
  EXPECT_EQ(registered->GetInstance(), QGlobalData::GetInstance());

  HWND window = CreateWindowExA(0, "QGlobalDataRegisteredClass", "", 0, 0, 0, 1, 1, nullptr,
                                nullptr, QGlobalData::GetInstance(), nullptr);
  EXPECT_NE(window, nullptr) << "no window of the registered class";
  if (window) DestroyWindow(window);

  // 16 differs from the default 5, so a registration that ignored the argument would show.
  const HBRUSH own = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(16));
  QGlobalData::RegisterWindowClass("QGlobalDataRegisteredClass2", own);
  registered = QGlobalData::FindWindowClass("QGlobalDataRegisteredClass2");
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->Background(), own);
}

TEST(QGlobalDataTest, NestedWaitCursorRestoresOnlyAtTheLastRelease) {
  HCURSOR wait = reinterpret_cast<HCURSOR>(std::uintptr_t{0x1001});
  HCURSOR arrow = reinterpret_cast<HCURSOR>(std::uintptr_t{0x1002});
  QGlobalData::SetWaitCursor(wait);
  // The cursor in place before the first request is the one that comes back, so it is set to a
  // known value here.
  SetCursor(arrow);
  QGlobalData::ChangeWaitCursor(+1);
  EXPECT_EQ(GetCursor(), wait);
  QGlobalData::ChangeWaitCursor(+1);
  QGlobalData::ChangeWaitCursor(-1);
  EXPECT_EQ(GetCursor(), wait) << "one request still open";
  QGlobalData::ChangeWaitCursor(-1);
  EXPECT_EQ(GetCursor(), arrow);
  // The count goes from 0 to -1 and is put back to 0; the next +1 then makes 1, which saves the
  // arrow again and shows the wait cursor.
  QGlobalData::ChangeWaitCursor(-1);  // one release too many keeps the count at 0
  QGlobalData::ChangeWaitCursor(+1);
  EXPECT_EQ(GetCursor(), wait);
  QGlobalData::ChangeWaitCursor(-1);
  EXPECT_EQ(GetCursor(), arrow);
}

}  // namespace
