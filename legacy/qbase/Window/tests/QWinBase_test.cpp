/*
 * Drives the window base class through creation, message routing, geometry, styles, wrapped calls
 * and teardown, then tests class registration by itself. A TestWindow shapes its creation in
 * PreCreate, records the messages that the window procedure passes on, and answers those listed in
 * its map. The fixture registers the default class before a test creates windows and destroys the
 * remaining ones afterwards. Failure tests catch QWinException and compare its first entry,
 * including the line numbers, so those numbers are part of the expected behaviour.
 */
#include "legacy/qbase/Window/QWinBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "legacy/qbase/Application/QGlobalData.h"
#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Gdi/QFont.h"
#include "legacy/qbase/Window/QWinClass.h"
#include "platform/base/errors.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/gdi.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// QWinBase creates its windows with this class name unless PreCreate changes it, so the fixture
// has to register exactly this name.
constexpr const char* kDefaultClass = "QMainWindowClassName";
// Messages from WM_APP upwards are private to the application, so the system sends nothing with
// this number by itself.
constexpr UINT kHandledMessage = WM_APP + 1;

// A window class of the library that records what reaches its handler and answers the messages
// a test lists.
class TestWindow : public QWinBase {
 public:
  bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                     bool handled) override {
    // A message that arrives already handled is neither recorded nor answered.
    if (handled) return false;
    // Recording comes before the lookup of an answer, so Seen() also reports messages that are
    // left to the default procedure.
    messages.push_back(message);
    // The handle is sampled inside the message, because checking it after Create would not show
    // when it was set.
    if (message == WM_NCCREATE) handle_at_nccreate = GetHwnd();
    if (message == WM_SETFONT) font_received = wParam;
    // This returns before the map is consulted, so an answer listed for WM_GETMINMAXINFO has no
    // effect.
    if (message == WM_GETMINMAXINFO) return OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
    // The lookup uses find, so an answer of 0 is still an answer; a message not in the map returns
    // false and leaves result untouched.
    auto answer = answers.find(message);
    if (answer == answers.end()) return false;
    result = answer->second;
    return true;
  }
  // The hook edits the creation parameters first, then allow_create decides; false cancels the
  // creation before any window exists.
  bool PreCreate(CREATESTRUCTA& cs) override {
    if (adjust) adjust(cs);
    return allow_create;
  }
  void OnBeforeFirstShow() override { ++before_first_show; }
  void OnAfterFirstShow() override { ++after_first_show; }
  // Both creation callbacks append to the same list, which lets a test check their relative order
  // and not just that they ran.
  void OnPostCreate() override { order.push_back("post-create"); }
  void OnCreate() override { order.push_back("create"); }

  bool Seen(UINT message) const {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  std::vector<UINT> messages;
  std::map<UINT, LRESULT> answers;
  std::vector<std::string> order;
  std::function<void(CREATESTRUCTA&)> adjust;
  bool allow_create = true;
  HWND handle_at_nccreate = nullptr;
  WPARAM font_received = 0;
  int before_first_show = 0;
  int after_first_show = 0;
};

class QWinBaseTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    // The class must be registered with the library's procedure before the first Create, since
    // that procedure is what binds a window to its object.
    window_class_.Create(0, kDefaultClass, nullptr, &QWinBase::WindowProc, nullptr, CS_DBLCLKS);
  }
  void TearDown() override {
    // Windows can outlive the objects that created them, so they are destroyed by handle. Some are
    // already gone, destroyed by the test or along with their owner, hence the IsWindow check.
    // This runs before window_class_ is destroyed, because a class cannot be unregistered while it
    // still has windows.
    for (HWND hwnd : cleanup_)
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  // A visible top-level window of the class at the given place, owned by `owner`.
  std::unique_ptr<TestWindow> MakeWindow(RECT place, HWND owner = nullptr, DWORD style = WS_POPUP) {
    auto window = std::make_unique<TestWindow>();
    // The capture is by value because the function object stays in the window after MakeWindow
    // returns; references to the parameters would dangle.
    window->adjust = [=](CREATESTRUCTA& cs) {
      cs.x = place.left;
      cs.y = place.top;
      // CREATESTRUCT wants a size while the caller gives edges: {10, 20, 110, 70} becomes a 100 by
      // 50 window at 10, 20.
      cs.cx = place.right - place.left;
      cs.cy = place.bottom - place.top;
      cs.style = static_cast<LONG>(style);
      cs.hwndParent = owner;
    };
    // An ASSERT macro returns without a value and would not compile in a function that returns a
    // pointer, so this check is not fatal.
    EXPECT_TRUE(window->Create(false));
    cleanup_.push_back(window->GetHwnd());
    return window;
  }

  QWinClass window_class_;
  std::vector<HWND> cleanup_;
};

std::string WindowText(HWND hwnd) {
  char text[64];
  // The buffer starts with filler bytes, so a returned length that exceeds the text written shows
  // up as a mismatch. Up to 63 characters fit beside the terminator.
  std::memset(text, 0xbd, sizeof text);
  int length = GetWindowTextA(hwnd, text, sizeof text);
  return std::string(text, length > 0 ? length : 0);
}

RECT WindowRect(HWND hwnd) {
  // If the call fails, the edges stay at -1 and the caller's comparisons do not pass by accident
  // on zeros.
  RECT rect{-1, -1, -1, -1};
  EXPECT_TRUE(GetWindowRect(hwnd, &rect));
  return rect;
}

// No adjust function is set here, so the checks see the values QWinBase itself puts into the
// creation structure.
TEST_F(QWinBaseTest, DefaultWindowIsA300By200OverlappedWhiteWindow) {
  TestWindow window;
  ASSERT_TRUE(window.Create(false));
  HWND hwnd = window.GetHwnd();
  ASSERT_NE(hwnd, nullptr);
  cleanup_.push_back(hwnd);
  RECT rect = WindowRect(hwnd);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 300);
  EXPECT_EQ(rect.bottom, 200);
  char name[64] = {};
  GetClassNameA(hwnd, name, sizeof name);
  EXPECT_STREQ(name, kDefaultClass);
  EXPECT_EQ(WindowText(hwnd), "QWINDOW");
  // The style is masked because the system adds bits of its own, such as WS_CLIPSIBLINGS on a
  // top-level window.
  EXPECT_EQ(window.GetStyle() & WS_OVERLAPPEDWINDOW, static_cast<LONG>(WS_OVERLAPPEDWINDOW))
      << std::hex << window.GetStyle();
  EXPECT_EQ(window.GetBkColor(), 0xFFFFFFu);
  // The fields start with values no check expects, so GetObjectA must really have filled them in.
  LOGBRUSH brush{0xdeadbeef, 0xdeadbeef, 0xdeadbeef};
  ASSERT_NE(window.GetBkBrush(), nullptr);
  ASSERT_EQ(GetObjectA(reinterpret_cast<HGDIOBJ>(window.GetBkBrush()), sizeof brush, &brush),
            static_cast<int>(sizeof brush));
  EXPECT_EQ(brush.lbStyle, static_cast<UINT>(BS_SOLID));
  EXPECT_EQ(brush.lbColor, 0xFFFFFFu);
  EXPECT_EQ(window.GetCreateStruct().hInstance, QGlobalData::GetInstance());
  EXPECT_EQ(window.order, (std::vector<std::string>{"post-create", "create"}));
}

TEST_F(QWinBaseTest, WindowProcedureBindsTheObjectAtNcCreateAndRoutesItsMessages) {
  TestWindow window;
  window.answers[kHandledMessage] = 42;
  ASSERT_TRUE(window.Create(false));
  HWND hwnd = window.GetHwnd();
  cleanup_.push_back(hwnd);
  ASSERT_FALSE(window.messages.empty());
  // The object is bound while this message is processed, so it has to be the first one the handler
  // records.
  EXPECT_EQ(window.messages.front(), static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(window.handle_at_nccreate, hwnd);
  EXPECT_TRUE(window.Seen(WM_CREATE));
  // The user data holds the object's address. Comparing it with the address of the derived object
  // works because QWinBase is its first base.
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&window));

  EXPECT_EQ(SendMessageA(hwnd, kHandledMessage, 0, 0), 42);
  // What the handler leaves goes to the default procedure: the text is kept there.
  window.SetWindowText("routed");
  EXPECT_TRUE(window.Seen(WM_SETTEXT));
  EXPECT_EQ(WindowText(hwnd), "routed");

  // Destroying clears the object's handle, so the local copy is needed to ask whether the window
  // itself is gone.
  window.Destroy();
  EXPECT_TRUE(window.Seen(WM_DESTROY));
  EXPECT_EQ(window.GetHwnd(), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  window.Destroy();  // no window: nothing to do
}

// A window that creates a child window of its own while it handles WM_CREATE.
class NestingWindow : public TestWindow {
 public:
  bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                     bool handled) override {
    // The nested window is created in the middle of the parent's own Create call. The check on
    // child limits this to one window, and the child is a plain TestWindow, so it does not nest
    // further.
    if (message == WM_CREATE && !child) {
      child = std::make_unique<TestWindow>();
      // The handle is captured by value, since the function stays in the child after this call has
      // returned.
      child->adjust = [hwnd](CREATESTRUCTA& cs) {
        cs.style = WS_CHILD;
        cs.hwndParent = hwnd;
      };
      child_created = child->Create(this);
    }
    // The parent still records and answers WM_CREATE as usual once the child exists.
    return TestWindow::HandleMessage(hwnd, message, wParam, lParam, result, handled);
  }
  std::unique_ptr<TestWindow> child;
  bool child_created = false;
};

// The parent must be bound and no longer waiting when the child's creation begins; otherwise the
// child's WM_NCCREATE could pick up the wrong object. The two user data checks tell the cases
// apart.
TEST_F(QWinBaseTest, WindowCreatedDuringCreationIsBoundToItsOwnObject) {
  NestingWindow parent;
  ASSERT_TRUE(parent.Create(false));
  cleanup_.push_back(parent.GetHwnd());
  ASSERT_TRUE(parent.child_created);
  HWND child = parent.child->GetHwnd();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(::GetParent(child), parent.GetHwnd());
  EXPECT_EQ(GetWindowLongPtrA(parent.GetHwnd(), GWLP_USERDATA),
            reinterpret_cast<LONG_PTR>(&parent));
  EXPECT_EQ(GetWindowLongPtrA(child, GWLP_USERDATA),
            reinterpret_cast<LONG_PTR>(parent.child.get()));
  EXPECT_EQ(parent.child->messages.front(), static_cast<UINT>(WM_NCCREATE));
  // Nothing is left in the slot afterwards.
  HWND plain = CreateWindowExA(0, kDefaultClass, "plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  cleanup_.push_back(plain);
  EXPECT_EQ(GetWindowLongPtrA(plain, GWLP_USERDATA), 0);
  parent.Destroy();
  EXPECT_EQ(parent.child->GetHwnd(), nullptr);  // the child went with its parent
}

// A window object that deletes itself when its window goes, at a message of the test's choice.
class SelfDeletingWindow : public TestWindow {
 public:
  explicit SelfDeletingWindow(UINT at, bool* deleted) : at_(at), deleted_(deleted) {}
  // The flag belongs to the test, so it can still be read after the object has gone.
  ~SelfDeletingWindow() override { *deleted_ = true; }
  bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                     bool handled) override {
    if (message == at_) {
      // After this the object's members may not be touched, so the method returns at once without
      // calling the base handler. The caller has to respect that too and must not use the object
      // after the handler returns.
      delete this;
      return false;
    }
    return TestWindow::HandleMessage(hwnd, message, wParam, lParam, result, handled);
  }

 private:
  UINT at_;
  bool* deleted_;
};

TEST_F(QWinBaseTest, ObjectMayDeleteItselfWhenItsWindowGoes) {
  // WM_DESTROY comes before WM_NCDESTROY. Deleting at the first means that the second still
  // arrives for a window whose object is gone; deleting at the second covers the last message of
  // all.
  for (UINT at : {static_cast<UINT>(WM_DESTROY), static_cast<UINT>(WM_NCDESTROY)}) {
    SCOPED_TRACE(at);
    bool deleted = false;
    // The object must come from the heap because it deletes itself; nothing else in the test frees
    // it.
    auto* window = new SelfDeletingWindow(at, &deleted);
    ASSERT_TRUE(window->Create(false));
    HWND hwnd = window->GetHwnd();
    ASSERT_TRUE(DestroyWindow(hwnd));  // the sanitizer sees any later use of the object
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(hwnd));
  }
}

TEST_F(QWinBaseTest, WindowOfTheClassWithoutAnObjectGetsTheDefaultProcedure) {
  HWND plain = CreateWindowExA(0, kDefaultClass, "plain", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(plain, nullptr) << GetLastError();
  cleanup_.push_back(plain);
  EXPECT_EQ(GetWindowLongPtrA(plain, GWLP_USERDATA), 0);
  EXPECT_EQ(WindowText(plain), "plain");
  // Setting the text and reading it back shows that an unbound window still gets full default
  // handling, not just a successful creation.
  EXPECT_TRUE(SetWindowTextA(plain, "still plain"));
  EXPECT_EQ(WindowText(plain), "still plain");
  // Before an object is bound, only MDI children get the MDI default.
  EXPECT_EQ(QWinBase::DefaultProcFor(plain), &DefWindowProcA);
  // The extended style alone selects the MDI default here; the window has no MDI client as its
  // parent.
  HWND mdi = CreateWindowExA(WS_EX_MDICHILD, kDefaultClass, "mdi", WS_POPUP, 0, 0, 50, 50, nullptr,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(mdi, nullptr) << GetLastError();
  cleanup_.push_back(mdi);
  EXPECT_EQ(QWinBase::DefaultProcFor(mdi), &DefMDIChildProcA);
}

TEST_F(QWinBaseTest, CancelledCreationMakesNothingAndFreesTheWindowLock) {
  TestWindow window;
  // PreCreate returns false, so Create reports failure by its return value and does not throw.
  window.allow_create = false;
  EXPECT_FALSE(window.Create(false));
  EXPECT_EQ(window.GetHwnd(), nullptr);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_TRUE(window.order.empty());
  // Another thread can create a window, so the lock is not held.
  bool created = false;
  // If the cancelled creation still held the lock, this thread would block and the join below
  // would never return.
  std::thread other([&] {
    TestWindow second;
    created = second.Create(false);
    // A window can be destroyed only by the thread that created it, so this cannot be left to the
    // fixture's TearDown.
    if (created) second.Destroy();
  });
  other.join();
  // The join has already ended the other thread, so the flag can be read without further
  // synchronisation.
  EXPECT_TRUE(created);
  // Nobody is left waiting to be bound: a plain window of the class stays unbound.
  HWND plain = CreateWindowExA(0, kDefaultClass, "plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  cleanup_.push_back(plain);
  EXPECT_EQ(GetWindowLongPtrA(plain, GWLP_USERDATA), 0);
}

TEST_F(QWinBaseTest, FailedCreationLeavesNoHandleAndCanBeRepeated) {
  TestWindow window;
  // The class name is replaced after QWinBase has filled in its defaults, so the failure comes
  // from the system's window creation.
  window.adjust = [](CREATESTRUCTA& cs) { cs.lpszClass = "NoSuchClass"; };
  try {
    window.Create(false);
    FAIL() << "a window of an unknown class was created";
  } catch (const QWinException& e) {
    const QExceptionInfo& info = e.GetFirstInfo();
    EXPECT_EQ(info.GetFile(), ".\\Window\\QWinBase");
    EXPECT_EQ(info.GetMethod(), "InternalCreate");
    EXPECT_EQ(info.GetLine(), 1134);
    EXPECT_EQ(info.GetErrorCode(), 3502);
    EXPECT_NE(info.GetWin32ErrorCode(), 0);
  }
  EXPECT_EQ(window.GetHwnd(), nullptr);
  // Without the adjust function the default class name applies again, and the same object can be
  // created and bound after its failure.
  window.adjust = nullptr;
  ASSERT_TRUE(window.Create(false));
  cleanup_.push_back(window.GetHwnd());
  EXPECT_EQ(GetWindowLongPtrA(window.GetHwnd(), GWLP_USERDATA),
            reinterpret_cast<LONG_PTR>(&window));
}

TEST_F(QWinBaseTest, MdiChildrenAreRefusedLoudly) {
  TestWindow window;
  try {
    // The boolean asks for an MDI child. The refusal is an exception, unlike a creation cancelled
    // in PreCreate, which returns false.
    window.Create(true);
    FAIL() << "an MDI child was created";
  } catch (const QWinException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetLine(), 1130);
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 3503);
    EXPECT_EQ(e.GetFirstInfo().GetWin32ErrorCode(), ERROR_CALL_NOT_IMPLEMENTED);
  }
  // The request is remembered even though no window came of it.
  EXPECT_TRUE(window.IsMdiChild());
  EXPECT_EQ(window.GetCreateStruct().style, 0);
  EXPECT_EQ(window.GetHwnd(), nullptr);
}

// A control of another class taken over after creation: the object goes into the window's user
// data and the library's procedure replaces the control's, which still answers what the object
// leaves.
LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // This answer exists only in the control's own procedure, so receiving 7 proves that a message
  // travelled through the object and back to it.
  if (message == WM_APP + 3) return 7;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

class SubclassedControl : public TestWindow {
 public:
  void OnPostCreate() override {
    // The object is stored before the procedure is replaced, so the first message that reaches
    // WindowProc already finds it.
    SetWindowLongPtrA(GetHwnd(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        GetHwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&QWinBase::WindowProc)));
  }
  bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                     bool handled) override {
    // The object gets the message first, to record it and answer from its map. The rest goes to
    // the replaced procedure, and returning true keeps the default procedure from handling it a
    // second time.
    if (TestWindow::HandleMessage(hwnd, message, wParam, lParam, result, handled)) return true;
    result = CallWindowProcA(previous, hwnd, message, wParam, lParam);
    return true;
  }
  WNDPROC previous = nullptr;
};

TEST_F(QWinBaseTest, SubclassedControlReachesItsObjectAndItsOwnProcedure) {
  WNDCLASSEXA control{};
  control.cbSize = sizeof control;
  control.lpfnWndProc = &ControlProc;
  control.lpszClassName = "TestControl";
  // The control's class has its own procedure and is registered separately from the fixture's
  // class.
  ASSERT_NE(RegisterClassExA(&control), 0);
  auto parent = MakeWindow({0, 0, 200, 100});
  {
    // The inner scope ends the object while the parent and the control's window are still alive,
    // which is the situation checked after it.
    SubclassedControl button;
    button.answers[kHandledMessage] = 5;
    button.adjust = [&](CREATESTRUCTA& cs) {
      cs.lpszClass = "TestControl";
      cs.style = WS_CHILD | WS_VISIBLE;
      cs.hwndParent = parent->GetHwnd();
    };
    ASSERT_TRUE(button.Create(parent.get()));
    HWND hwnd = button.GetHwnd();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(button.Seen(WM_NCCREATE));  // the control's creation never passed the library
    EXPECT_EQ(button.previous, &ControlProc);
    EXPECT_EQ(button.GetParent(), parent.get());
    // The 5 comes from the object's map; the 7 below comes from ControlProc, through the saved
    // previous procedure.
    EXPECT_EQ(SendMessageA(hwnd, kHandledMessage, 0, 0), 5);
    EXPECT_EQ(SendMessageA(hwnd, WM_APP + 3, 0, 0), 7);
    EXPECT_TRUE(button.Seen(WM_APP + 3));
    // The object goes first; its window lives on and no longer reaches it.
  }
  HWND child = GetWindow(parent->GetHwnd(), GW_CHILD);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetWindowLongPtrA(child, GWLP_USERDATA), 0);
  // This message was answered with 5 while the object lived. Now it falls through to default
  // handling, which gives 0.
  EXPECT_EQ(SendMessageA(child, kHandledMessage, 0, 0), 0);
  EXPECT_TRUE(SetWindowTextA(child, "after"));
  EXPECT_EQ(WindowText(child), "after");
}

TEST_F(QWinBaseTest, CenterWindowCentresAndKeepsTheWindowOnScreen) {
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    const char* name;
    RECT owner;  // empty: no owner
    bool owner_visible;
    RECT window;
    POINT expected;
  };
  // The first case has its owner's centre at 500, 350, so a 200 by 100 window goes to 400, 300. In
  // the second, a 400 by 300 window around 100, 50 would start at -100, -100 and is moved to 0, 0.
  // In the last, the window is 290 by 140, which gives the offsets 145 and 70 from the middle of
  // the screen.
  const Case cases[] = {
      {"centred over the owner", {300, 200, 700, 500}, true, {0, 0, 200, 100}, {400, 300}},
      {"clamped to the screen's left and top", {0, 0, 200, 100}, true, {0, 0, 400, 300}, {0, 0}},
      {"clamped to the screen's right and bottom",
       {screen_width - 100, screen_height - 50, screen_width, screen_height},
       true,
       {0, 0, 400, 300},
       {screen_width - 400, screen_height - 300}},
      {"hidden owner: the screen",
       {0, 0, 200, 100},
       false,
       {0, 0, 200, 100},
       {screen_width / 2 - 100, screen_height / 2 - 50}},
      {"no owner: the screen",
       {0, 0, 0, 0},
       true,
       {10, 10, 300, 150},
       {screen_width / 2 - 145, screen_height / 2 - 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND owner = nullptr;
    std::unique_ptr<TestWindow> owner_window;
    // An empty owner rectangle stands for no owner, and the handle then stays null.
    if (c.owner.right > c.owner.left) {
      // The owner's visibility is set through its creation style, so a hidden owner has never been
      // shown at all.
      owner_window =
          MakeWindow(c.owner, nullptr, c.owner_visible ? WS_POPUP | WS_VISIBLE : WS_POPUP);
      owner = owner_window->GetHwnd();
    }
    auto window = MakeWindow(c.window, owner);
    window->CenterWindow();
    RECT rect = WindowRect(window->GetHwnd());
    EXPECT_EQ(rect.left, c.expected.x);
    EXPECT_EQ(rect.top, c.expected.y);
    EXPECT_EQ(rect.right - rect.left, c.window.right - c.window.left);  // size kept
  }
}

TEST_F(QWinBaseTest, CenterWindowOfAChildStaysInItsParent) {
  // A popup without a border has a client area as large as its window, here 400 by 300.
  auto parent = MakeWindow({100, 50, 500, 350}, nullptr, WS_POPUP | WS_VISIBLE);
  struct Case {
    int width;
    int height;
    POINT expected;  // in the parent's client coordinates
  };
  // The first child lands at (400 - 100) / 2 = 150 and (300 - 50) / 2 = 125. The second is larger
  // than the parent and would land at -100, -50, so it is held at 0, 0.
  for (Case c : {Case{100, 50, {150, 125}}, Case{600, 400, {0, 0}}}) {
    SCOPED_TRACE(c.width);
    auto child =
        MakeWindow({5, 5, 5 + c.width, 5 + c.height}, parent->GetHwnd(), WS_CHILD | WS_VISIBLE);
    child->CenterWindow();
    RECT rect = WindowRect(child->GetHwnd());
    // GetWindowRect reports screen coordinates, while the expected point is relative to the
    // parent's client area.
    POINT top_left{rect.left, rect.top};
    ASSERT_TRUE(ScreenToClient(parent->GetHwnd(), &top_left));
    EXPECT_EQ(top_left.x, c.expected.x);
    EXPECT_EQ(top_left.y, c.expected.y);
    child->Destroy();
  }
}

// MakeWindow's default style lacks WS_VISIBLE, so the first ShowWindow really is the first show.
// The return value is the earlier visibility, not success.
TEST_F(QWinBaseTest, FirstShowCallsTheFirstShowOperationsOnce) {
  auto window = MakeWindow({0, 0, 100, 100});
  EXPECT_FALSE(window->ShowWindow(SW_SHOW));  // was hidden
  EXPECT_EQ(window->before_first_show, 1);
  EXPECT_EQ(window->after_first_show, 1);
  EXPECT_TRUE(window->IsWindowVisible());
  EXPECT_TRUE(window->ShowWindow(SW_HIDE));
  // Hiding the window leaves both counters alone.
  EXPECT_EQ(window->before_first_show, 1);
  EXPECT_EQ(window->after_first_show, 1);
}

TEST_F(QWinBaseTest, StyleReadsAndChanges) {
  auto window = MakeWindow({0, 0, 100, 100});
  HWND hwnd = window->GetHwnd();
  // GetWindowLong returns 0 both for a failure and for a style that is 0, so the wrapper has to
  // tell the two apart.
  SetWindowLongA(hwnd, GWL_STYLE, 0);
  EXPECT_EQ(window->GetStyle(), 0);  // a style of 0 is no failure

  // Clearing the record makes the Seen checks below cover only the two calls that change nothing.
  window->messages.clear();
  EXPECT_FALSE(window->ModifyStyle(GWL_STYLE, 0, 0, 0));
  // The style is already 0, so removing WS_BORDER changes nothing. The call returns false and
  // sends no messages, even with SWP_FRAMECHANGED.
  EXPECT_FALSE(window->ModifyStyle(GWL_STYLE, WS_BORDER, 0, SWP_FRAMECHANGED));
  EXPECT_FALSE(window->Seen(WM_STYLECHANGING));
  EXPECT_FALSE(window->Seen(WM_WINDOWPOSCHANGING));

  EXPECT_TRUE(window->ModifyStyle(GWL_STYLE, 0, WS_BORDER | WS_CAPTION, SWP_FRAMECHANGED));
  EXPECT_EQ(window->GetStyle(), static_cast<LONG>(WS_BORDER | WS_CAPTION));
  // WS_CAPTION includes the WS_BORDER bit, so removing it clears both flags and leaves 0.
  EXPECT_TRUE(window->ModifyStyle(GWL_STYLE, WS_CAPTION, 0, 0));
  EXPECT_EQ(window->GetStyle(), 0);
  EXPECT_TRUE(window->ModifyStyle(GWL_EXSTYLE, 0, WS_EX_TOOLWINDOW, 0));
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
}

TEST_F(QWinBaseTest, WrappedCallsOnAGoneWindowThrowTheirCodes) {
  auto window = MakeWindow({0, 0, 100, 100});
  HWND gone = window->GetHwnd();
  DestroyWindow(gone);
  // Destroying the window cleared the object's handle, so the stale one is put back to make the
  // calls fail inside the system and not on a null handle.
  window->SetHwnd(gone);
  RECT rect{};
  POINT point{};
  struct Case {
    const char* method;
    int line;
    int code;
    std::function<void()> call;
    // Most cases expect this error, so only the one that differs names its own.
    int win32_error = ERROR_INVALID_WINDOW_HANDLE;
  };
  // Overloads of a method share its name and code and differ only in the line, which is how each
  // row shows that its own overload threw. A row's line and code must change together with the
  // throwing code.
  const Case cases[] = {
      {"ClientToScreen", 220, 3514, [&] { window->ClientToScreen(&point); }},
      {"ClientToScreen", 228, 3514, [&] { window->ClientToScreen(point); }},
      {"ClientToScreen", 240, 3514, [&] { window->ClientToScreen(&rect); }},
      {"ClientToScreen", 263, 3514, [&] { window->ClientToScreen(rect); }},
      {"ScreenToClient", 657, 3514, [&] { window->ScreenToClient(&point); }},
      {"ScreenToClient", 724, 3514, [&] { window->ScreenToClient(rect); }},
      {"Destroy", 334, 3506, [&] { window->Destroy(); }},
      {"GetClientRect", 389, 3501, [&] { window->GetClientRect(&rect); }},
      {"GetClientRect", 405, 3501, [&] { window->GetClientRect(rect); }},
      {"GetStyle", 434, 3509, [&] { window->GetStyle(); }},
      {"GetWindowRect", 451, 3507, [&] { window->GetWindowRect(&rect); }},
      {"GetWindowRect", 467, 3507, [&] { window->GetWindowRect(rect); }},
      // The window manager reports a timer of a gone window as an invalid parameter.
      {"KillTimer", 550, 3518, [&] { window->KillTimer(1); }, ERROR_INVALID_PARAMETER},
      {"ModifyStyle", 617, 3511, [&] { window->ModifyStyle(GWL_STYLE, 0, WS_BORDER, 0); }},
      {"SetTimer", 861, 3505, [&] { window->SetTimer(1, 100); }},
      {"SetWindowPos", 883, 3516, [&] { window->SetWindowPos(0, 0, 10, 10, 0); }},
      {"SetWindowPos", 891, 3516, [&] { window->SetWindowPos(HWND_TOP, 0, 0, 10, 10, 0); }},
      {"SetWindowPos", 899, 3516, [&] { window->SetWindowPos(QRect(0, 0, 10, 10)); }},
      {"SetWindowText", 916, 3504, [&] { window->SetWindowText("x"); }},
      {"SetWindowTopMost", 931, 3516, [&] { window->SetWindowTopMost(true); }},
      {"UpdateWindow", 1050, 3520, [&] { window->UpdateWindow(); }},
      {"SetFocus", 798, 3519, [&] { window->SetFocus(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.line));
    try {
      c.call();
      // This failure is not fatal, so the remaining rows still run.
      ADD_FAILURE() << "no exception";
    } catch (const QWinException& e) {
      const QExceptionInfo& info = e.GetFirstInfo();
      EXPECT_EQ(info.GetTypeName(), "QWinException");
      EXPECT_EQ(info.GetFile(), ".\\Window\\QWinBase");
      EXPECT_EQ(info.GetMethod(), c.method);
      EXPECT_EQ(info.GetLine(), c.line);
      EXPECT_EQ(info.GetErrorCode(), c.code);
      EXPECT_EQ(info.GetWin32ErrorCode(), c.win32_error)
          << "win32 error " << info.GetWin32ErrorCode();
    }
  }
  // The stale handle is taken out again before the object is destroyed.
  window->SetHwnd(nullptr);
}

TEST_F(QWinBaseTest, CoordinatesConvertBothWays) {
  auto parent = MakeWindow({100, 50, 500, 350}, nullptr, WS_POPUP | WS_VISIBLE);
  auto child = MakeWindow({10, 20, 110, 70}, parent->GetHwnd(), WS_CHILD | WS_VISIBLE);
  POINT point{1, 2};
  // The child's client origin is 100 + 10, 50 + 20 = 110, 70 on the screen, so 1, 2 becomes 111,
  // 72.
  child->ClientToScreen(point);
  EXPECT_EQ(point.x, 111);
  EXPECT_EQ(point.y, 72);
  child->ScreenToClient(&point);
  EXPECT_EQ(point.x, 1);
  EXPECT_EQ(point.y, 2);
  QRect rect(0, 0, 100, 50);
  child->ClientToScreen(rect);
  EXPECT_EQ(rect, QRect(110, 70, 210, 120));
  child->ScreenToClient(&rect);
  EXPECT_EQ(rect, QRect(0, 0, 100, 50));
  QRect client;
  child->GetClientRect(client);
  EXPECT_EQ(client.Size(), QPoint(100, 50));
  // The QRect overload takes edges, not a size: 5, 6, 45, 36 is a 40 by 30 window. For a child the
  // position is relative to the parent, hence 105, 56 on the screen.
  child->SetWindowPos(QRect(5, 6, 45, 36));
  QRect moved;
  child->GetWindowRect(&moved);
  EXPECT_EQ(moved, QRect(105, 56, 145, 86));
}

TEST_F(QWinBaseTest, TrackingLimitsFillOnlyWhatIsSet) {
  TestWindow window;
  MINMAXINFO info{};
  // The two limits start with different values, so a field that is wrongly written, or filled from
  // the other limit, is noticed.
  info.ptMinTrackSize = {-7, -7};
  info.ptMaxTrackSize = {-9, -9};
  // No window is needed, since the method is called directly. With neither limit set it returns
  // false, which leaves the message to the default procedure.
  EXPECT_FALSE(window.OnGetMinMaxInfo(&info));
  window.SetMinMaxTrackSize(QPoint(120, 80), QPoint());
  EXPECT_TRUE(window.OnGetMinMaxInfo(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 120);
  EXPECT_EQ(info.ptMinTrackSize.y, 80);
  EXPECT_EQ(info.ptMaxTrackSize.x, -9);  // 0, 0 leaves it untouched
  EXPECT_EQ(info.ptMaxTrackSize.y, -9);
  // Zero points remove the limits again, so the structure is no longer claimed.
  window.SetMinMaxTrackSize(QPoint(), QPoint());
  EXPECT_FALSE(window.OnGetMinMaxInfo(&info));
}

TEST_F(QWinBaseTest, BackgroundColourReplacesItsBrush) {
  auto window = MakeWindow({0, 0, 100, 100});
  // The window owns its background brush and deletes it when the colour changes, so a handle
  // obtained earlier is valid only until the next SetBkColor.
  HBRUSH white = window->GetBkBrush();
  // A COLORREF keeps red in its lowest byte, so 0x0000FF is red and not blue.
  HBRUSH red = window->SetBkColor(0x0000FF);
  EXPECT_EQ(red, window->GetBkBrush());
  EXPECT_EQ(window->GetBkColor(), 0x0000FFu);
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(white)), 0u);  // the old brush is gone
  LOGBRUSH brush{};
  ASSERT_NE(GetObjectA(reinterpret_cast<HGDIOBJ>(red), sizeof brush, &brush), 0);
  EXPECT_EQ(brush.lbColor, 0x0000FFu);
}

TEST_F(QWinBaseTest, SmallWrappersReachTheWindow) {
  auto window = MakeWindow({0, 0, 100, 100}, nullptr, WS_POPUP | WS_VISIBLE);
  QFont font;
  font.CreateStockFont(DEFAULT_GUI_FONT);
  window->SetFont(font);
  // WM_SETFONT carries the font handle in its WPARAM, which the handler saved.
  EXPECT_EQ(window->font_received, reinterpret_cast<WPARAM>(font.GetHandle()));

  EXPECT_EQ(window->SetTimer(9, 50), 9u);
  window->KillTimer(9);

  EXPECT_TRUE(window->IsWindowEnabled());
  // The result is true when the window was disabled before the call, so disabling an enabled
  // window returns false and enabling it again returns true.
  EXPECT_FALSE(window->EnableWindow(false));  // it was enabled
  EXPECT_FALSE(window->IsWindowEnabled());
  EXPECT_TRUE(window->EnableWindow(true));

  window->answers[kHandledMessage] = 99;
  EXPECT_EQ(window->SendMessage(kHandledMessage, 0, 0), 99);

  // The first focus of the thread: nobody had it before, which is no failure.
  EXPECT_EQ(window->SetFocus(), nullptr);
  EXPECT_EQ(GetFocus(), window->GetHwnd());
  auto second = MakeWindow({0, 0, 10, 10});
  // SetFocus returns the window that had the focus before, here the first one.
  EXPECT_EQ(second->SetFocus(), window->GetHwnd());
  EXPECT_EQ(GetFocus(), second->GetHwnd());

  window->SetWindowTopMost(true);
  EXPECT_EQ(GetWindowLongA(window->GetHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
  window->SetWindowTopMost(false);
  EXPECT_EQ(GetWindowLongA(window->GetHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  window->UpdateWindow();
  window->InvalidateRect(nullptr, true);
}

TEST_F(QWinBaseTest, MessageBoxIsOwnedByTheWindowAndReportsFailures) {
  auto window = MakeWindow({0, 0, 100, 100});
  platform::ScriptedInteractions script;
  // The answer is queued first, because the call that shows the box does not return until the box
  // is answered.
  script.AnswerNextBox(IDNO);
  EXPECT_EQ(window->MessageBox("Really?", "Question", MB_YESNO), IDNO);
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].owner, window->GetHwnd());
  EXPECT_EQ(script.Boxes()[0].text, "Really?");
  EXPECT_EQ(script.Boxes()[0].caption, "Question");
  try {
    window->MessageBox("bad", "bad", 0x0000000Fu);  // no such button set
    FAIL() << "an impossible box was shown";
  } catch (const QWinException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetLine(), 585);
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 3510);
  }
}

TEST(QWinClassTest, RegistersUnregistersAndRefusesADuplicate) {
  // These tests use no fixture, so each one that registers a class sets up its own sandbox.
  platform::testing::ScopedSandbox sandbox;
  {
    QWinClass first;
    // A class background may be a system colour index plus one, cast to a brush handle, in place
    // of a real brush.
    HBRUSH background = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_BTNFACE + 1));
    first.Create(101, "QWinClassTest", nullptr, &QWinBase::WindowProc, background,
                 CS_DBLCLKS | CS_HREDRAW);
    EXPECT_NE(first.GetAtom(), 0);
    EXPECT_EQ(first.GetClassName(), "QWinClassTest");
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetClassInfoExA(nullptr, "QWinClassTest", &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS | CS_HREDRAW));
    EXPECT_EQ(info.lpfnWndProc, &QWinBase::WindowProc);
    EXPECT_EQ(info.hbrBackground, background);
    {
      QWinClass second;
      try {
        // Class names are compared without regard to case, so the lower-case spelling collides
        // with the one already registered.
        second.Create(0, "qwinclasstest", nullptr, &DefWindowProcA, nullptr, 0);
        FAIL() << "registered the same name twice";
      } catch (const QWinException& e) {
        const QExceptionInfo& entry = e.GetFirstInfo();
        EXPECT_EQ(entry.GetFile(), ".\\Window\\QWinClass");
        EXPECT_EQ(entry.GetMethod(), "Register");
        EXPECT_EQ(entry.GetLine(), 147);
        EXPECT_EQ(entry.GetErrorCode(), 1003);
        EXPECT_EQ(entry.GetWin32ErrorCode(), ERROR_CLASS_ALREADY_EXISTS);
      }
    }
    // The refused object did not unregister the first one's class.
    EXPECT_TRUE(GetClassInfoExA(nullptr, "QWinClassTest", &info));
  }
  // The first object's scope has ended, and its destructor must have unregistered the class.
  WNDCLASSEXA info{};
  info.cbSize = sizeof info;
  EXPECT_FALSE(GetClassInfoExA(nullptr, "QWinClassTest", &info));
}

TEST(QWinClassTest, DefaultsBeforeRegistration) {
  // This constructor only fills in the structure. Nothing is registered, so the atom is still 0 at
  // the end.
  QWinClass window_class(7, "Defaults", nullptr, &QWinBase::WindowProc);
  const WNDCLASSEXA& wc = window_class.GetWndClass();
  EXPECT_EQ(wc.cbSize, sizeof(WNDCLASSEXA));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_DBLCLKS));
  EXPECT_EQ(wc.lpfnWndProc, &QWinBase::WindowProc);
  EXPECT_EQ(wc.cbClsExtra, 0);
  EXPECT_EQ(wc.cbWndExtra, 0);
  EXPECT_EQ(wc.hbrBackground, nullptr);
  EXPECT_STREQ(wc.lpszClassName, "Defaults");
  EXPECT_EQ(window_class.GetAtom(), 0);
  // Style() gives access to the stored structure itself, so flags can be added before the class is
  // registered.
  window_class.Style() |= CS_VREDRAW;
  EXPECT_EQ(window_class.GetWndClass().style, static_cast<UINT>(CS_DBLCLKS | CS_VREDRAW));
}

}  // namespace
