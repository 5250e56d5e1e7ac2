/*
 * Drives CWnd with real windows and messages and checks how objects, handles and message maps stay
 * joined. Most helper windows write what they receive into a log string, so a test can compare
 * which of control, parent and frame was asked, and in what order. The fixture registers the
 * standard controls before each test and records message boxes, which makes reported exceptions
 * readable. Handles are saved before a window goes, because its object may be detached or deleted
 * by then.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/control_types.h"
#include "platform/controls/interaction.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/afx_gdi.h"
#include "platform/testing/sandbox.h"
#include "platform/window/input.h"

namespace {

// Given to the raw Edit children, looked up by SubclassDlgItem and named in the parent's message
// map, so the three must agree.
constexpr UINT kFieldId = 77;
constexpr UINT WM_THROW = WM_APP + 5;

class CLogWnd : public CWnd {
 public:
  std::string log;
  bool throw_on_create = false;
  CWnd* self_seen_at_create = nullptr;

 protected:
  int OnCreate(LPCREATESTRUCTA cs) {
    log += "create;";
    // Looks in the permanent map while CreateEx is still running, which shows that the object is
    // attached before WM_CREATE arrives.
    self_seen_at_create = FromHandlePermanent(m_hWnd);
    if (throw_on_create) AfxThrowFileException(CFileException::accessDenied, 5, "/data/locked.dat");
    return 0;
  }
  void OnDestroy() { log += "destroy;"; }
  void OnParentChange() { log += "parent-change;"; }
  // The parent answers 2 and the field answers 1, so the result of WM_NOTIFY tells who handled it.
  void OnParentClick(NMHDR*, LRESULT* result) {
    log += "parent-click;";
    *result = 2;
  }
  void OnCommandRange(UINT id) { log += "command " + std::to_string(id) + ";"; }
  LRESULT OnThrow(WPARAM, LPARAM) {
    AfxThrowFileException(CFileException::diskFull, 112, "/data/out.dat");
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CLogWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_CONTROL(EN_CHANGE, kFieldId, OnParentChange)
ON_NOTIFY(NM_CLICK, kFieldId, OnParentClick)
ON_COMMAND_RANGE(9001, 9010, OnCommandRange)
ON_MESSAGE(WM_THROW, OnThrow)
END_MESSAGE_MAP()

// A field that takes some notifications itself, and a key or two before anyone else.
class CField : public CWnd {
 public:
  std::string log;
  // FALSE makes OnChange report the notification as handled, so it stops at the field; TRUE lets
  // it go on to the parent.
  BOOL pass_change_on = FALSE;
  bool presubclassed = false;

  // TRUE swallows the key before it is dispatched or offered to the frame's table; other keys
  // return FALSE and continue.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message != WM_KEYDOWN) return FALSE;
    // The high bit of the state means that the key is down.
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (msg->wParam == VK_ESCAPE || (control && msg->wParam == 'X')) {
      log += msg->wParam == VK_ESCAPE ? "esc;" : "ctrl-x;";
      return TRUE;
    }
    return FALSE;
  }

 protected:
  void PreSubclassWindow() override { presubclassed = true; }
  BOOL OnChange() {
    log += "change;";
    return !pass_change_on;
  }
  void OnClick(NMHDR*, LRESULT* result) {
    log += "click;";
    *result = 1;
  }
  DECLARE_MESSAGE_MAP()
};

// With the EX form the handler's return value decides whether the parent is asked too; the plain
// form stops at the control.
BEGIN_MESSAGE_MAP(CField, CWnd)
ON_CONTROL_REFLECT_EX(EN_CHANGE, OnChange)
ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
END_MESSAGE_MAP()

// Counts its deletions: it deletes itself after its window, as frames and views do.
class CSelfDeleting : public CWnd {
 public:
  // The counter belongs to the test and must outlive the object, whose destructor writes to it.
  explicit CSelfDeleting(int* deleted) : deleted_(deleted) {}
  ~CSelfDeleting() override { ++*deleted_; }

 protected:
  // Runs after the window's last message, so nothing may touch the object afterwards. Objects of
  // this class must come from new.
  void PostNcDestroy() override { delete this; }

 private:
  int* deleted_;
};

class WndTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override { platform::controls::RegisterStandardControls(); }
  // Each test gets a new fixture, so the number of recorded boxes starts at zero.
  platform::ScriptedInteractions boxes_;
};

TEST_F(WndTest, CreationAttachesBeforeTheFirstMessage) {
  CLogWnd wnd;
  ASSERT_TRUE(
      wnd.CreateEx(0, nullptr, "Main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr));
  EXPECT_EQ(wnd.log, "create;");
  EXPECT_EQ(wnd.self_seen_at_create, &wnd);
  EXPECT_EQ(CWnd::FromHandle(wnd.m_hWnd), &wnd);
  EXPECT_EQ(wnd.GetWindowText(), "Main");
  // 9004 lies in the mapped range 9001 to 9010 and is logged; 9011 lies just outside and leaves
  // the log unchanged.
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(9004, 0), 0);
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(9011, 0), 0);
  EXPECT_EQ(wnd.log, "create;command 9004;");
  // Saved first, because destroying the window clears m_hWnd.
  const HWND hwnd = wnd.m_hWnd;
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(wnd.log, "create;command 9004;destroy;");
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

// A field with colours of its own for its edit part; its parent colours everything else.
class CColourField : public CWnd {
 public:
  // A member, because the brush handle is used after the handler has returned it.
  CBrush own{RGB(255, 255, 200)};

 protected:
  HBRUSH CtlColor(CDC* dc, UINT kind) {
    // A null brush means that the control declines, and the request then goes to the parent.
    if (kind != CTLCOLOR_EDIT) return nullptr;
    dc->SetTextColor(RGB(200, 0, 0));
    return own;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CColourField, CWnd)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class CColourParent : public CLogWnd {
 public:
  CBrush parents{RGB(0, 0, 255)};
  // Starts at a value that the test never asks for, so an unchanged 99 shows that the parent was
  // not called.
  UINT last_kind = 99;

 protected:
  HBRUSH OnCtlColor(CDC*, CWnd*, UINT kind) {
    last_kind = kind;
    return parents;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CColourParent, CLogWnd)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

TEST_F(WndTest, ColourRequestsGoToTheControlFirst) {
  CColourParent parent;
  ASSERT_TRUE(
      parent.CreateEx(0, nullptr, "Parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
  ASSERT_NE(
      CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, parent.m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kFieldId)), nullptr, nullptr),
      nullptr);
  CColourField field;
  ASSERT_TRUE(field.SubclassDlgItem(kFieldId, &parent));
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  // Sends the request as a painting control does: to the parent, with the device context in wParam
  // and the control's handle in lParam.
  const auto ask = [&](UINT message) {
    return reinterpret_cast<HBRUSH>(parent.SendMessage(message, reinterpret_cast<WPARAM>(dc.m_hDC),
                                                       reinterpret_cast<LPARAM>(field.m_hWnd)));
  };
  EXPECT_EQ(ask(WM_CTLCOLOREDIT), static_cast<HBRUSH>(field.own));
  EXPECT_EQ(GetTextColor(dc), RGB(200, 0, 0));
  EXPECT_EQ(parent.last_kind, 99u);  // the control took it
  EXPECT_EQ(ask(WM_CTLCOLORSTATIC), static_cast<HBRUSH>(parent.parents));
  EXPECT_EQ(parent.last_kind, static_cast<UINT>(CTLCOLOR_STATIC));
  // No idle pass runs in this test, so temporary objects made while handling the messages are
  // dropped by hand.
  CWnd::DeleteTempMap();
}

TEST_F(WndTest, ForeignHandlesGetTemporaryObjectsFreedAtIdle) {
  const HWND foreign = CreateWindowExA(0, "Static", "x", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
  ASSERT_NE(foreign, nullptr);
  // An unknown handle gets a temporary object. Asking again returns the same one, and the
  // permanent map does not list it.
  CWnd* temp = CWnd::FromHandle(foreign);
  EXPECT_EQ(CWnd::FromHandle(foreign), temp);
  EXPECT_EQ(CWnd::FromHandlePermanent(foreign), nullptr);
  EXPECT_EQ(CWnd::TemporaryCount(), 1u);
  CWinThread thread;
  EXPECT_FALSE(thread.OnIdle(0));  // the queue ran empty: temporaries go
  EXPECT_EQ(CWnd::TemporaryCount(), 0u);
  CWnd mine;
  // Attach enters the object in the permanent map, so FromHandle now finds it instead of making a
  // temporary one.
  ASSERT_TRUE(mine.Attach(foreign));
  EXPECT_EQ(CWnd::FromHandle(foreign), &mine);
  // Detach gives the handle back with the window still alive, which is why the test destroys it
  // itself.
  EXPECT_EQ(mine.Detach(), foreign);
  DestroyWindow(foreign);
}

TEST_F(WndTest, ExceptionsStopAtTheWindowProcedure) {
  CLogWnd wnd;
  ASSERT_TRUE(
      wnd.CreateEx(0, nullptr, "Main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr));
  // The exception does not reach the sender: it is shown in a box and the message answers 0.
  EXPECT_EQ(wnd.SendMessage(WM_THROW), 0);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The disk is full while accessing /data/out.dat.");

  CLogWnd failing;
  failing.throw_on_create = true;
  EXPECT_FALSE(
      failing.CreateEx(0, nullptr, "Fails", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr));
  EXPECT_EQ(failing.m_hWnd, nullptr);  // WM_CREATE answered -1: the window is gone and detached
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].text, "Access to /data/locked.dat was denied.");
}

TEST_F(WndTest, WindowDestroyedFromOutsideDeletesItsObjectOnce) {
  int deleted = 0;
  // Never deleted by the test, since the object deletes itself once its window is gone.
  auto* wnd = new CSelfDeleting(&deleted);
  ASSERT_TRUE(
      wnd->CreateEx(0, nullptr, "Goes", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr));
  const HWND hwnd = wnd->m_hWnd;
  ::DestroyWindow(hwnd);  // not through the object
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
}

// A frame whose child (a member, as a toolbar is) closes it from one of the child's own messages:
// the frame and the child go with the frame's window, and nothing calls the child afterwards.
constexpr UINT WM_CLOSE_PARENT = WM_APP + 6;

class CClosingChild : public CWnd {
 protected:
  // Destroying the frame's window deletes the frame and, with it, this member. After that call
  // only the constant may be returned; reading any member would touch freed memory.
  LRESULT OnCloseParent(WPARAM, LPARAM) {
    ::DestroyWindow(::GetParent(m_hWnd));
    return 7;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CClosingChild, CWnd)
ON_MESSAGE(WM_CLOSE_PARENT, OnCloseParent)
END_MESSAGE_MAP()

class CFrameWithChild : public CSelfDeleting {
 public:
  using CSelfDeleting::CSelfDeleting;
  CClosingChild child;
};

TEST_F(WndTest, AMemberClosingItsFrameFromItsOwnMessageIsNotCalledAfterwards) {
  int deleted = 0;
  auto* frame = new CFrameWithChild(&deleted);
  ASSERT_TRUE(
      frame->CreateEx(0, nullptr, "Frame", WS_OVERLAPPEDWINDOW, 0, 0, 80, 80, nullptr, nullptr));
  ASSERT_TRUE(
      frame->child.CreateEx(0, nullptr, "", WS_CHILD, 0, 0, 10, 10, frame->m_hWnd, nullptr));
  const HWND child = frame->child.m_hWnd;
  // Receiving 7 shows that the result still travels back through the window procedure after the
  // object has gone.
  EXPECT_EQ(SendMessageA(child, WM_CLOSE_PARENT, 0, 0), 7);
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(WndTest, ControlsTakeTheirReflectedNotificationsFirst) {
  CLogWnd parent;
  ASSERT_TRUE(
      parent.CreateEx(0, nullptr, "Parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
  ASSERT_NE(
      CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, parent.m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kFieldId)), nullptr, nullptr),
      nullptr);
  // The edit was created without an object; subclassing looks it up by id, attaches this one and
  // calls PreSubclassWindow on the way.
  CField field;
  ASSERT_TRUE(field.SubclassDlgItem(kFieldId, &parent));
  EXPECT_TRUE(field.presubclassed);
  // The subclassed edit still works as an edit.
  field.SetWindowText("typed");
  EXPECT_EQ(field.GetWindowText(), "typed");

  // Setting the text can itself raise EN_CHANGE, so both logs are emptied before the counted
  // notifications.
  parent.log.clear();
  field.log.clear();
  const WPARAM change = MAKEWPARAM(kFieldId, EN_CHANGE);
  parent.SendMessage(WM_COMMAND, change, reinterpret_cast<LPARAM>(field.m_hWnd));
  EXPECT_EQ(field.log, "change;");
  EXPECT_EQ(parent.log, "");
  field.pass_change_on = TRUE;
  parent.SendMessage(WM_COMMAND, change, reinterpret_cast<LPARAM>(field.m_hWnd));
  EXPECT_EQ(field.log, "change;change;");
  EXPECT_EQ(parent.log, "parent-change;");

  NMHDR nm{field.m_hWnd, kFieldId, static_cast<UINT>(NM_CLICK)};
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, kFieldId, reinterpret_cast<LPARAM>(&nm)), 1);
  EXPECT_EQ(field.log, "change;change;click;");
  EXPECT_EQ(parent.log, "parent-change;");  // the plain reflect form keeps it from the parent
  // Removes the object but leaves the window, so the same notification now finds no reflecting
  // control and the parent answers 2.
  EXPECT_EQ(field.UnsubclassWindow(), GetDlgItem(parent.m_hWnd, kFieldId));
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, kFieldId, reinterpret_cast<LPARAM>(&nm)), 2);
  EXPECT_EQ(parent.log, "parent-change;parent-click;");
}

// A frame with an accelerator table in its own pre-translation, at the top of the walk.
class CKeyFrame : public CLogWnd {
 public:
  HACCEL table = nullptr;
  // Without a table, or for messages that are not keys, the frame declines. A match sends
  // WM_COMMAND to the frame and swallows the key.
  BOOL PreTranslateMessage(MSG* msg) override {
    return table != nullptr && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
           TranslateAcceleratorA(m_hWnd, table, msg);
  }
};

TEST_F(WndTest, KeysReachTheFocusedFieldBeforeTheFramesTable) {
  CWinApp app("Key test");
  CKeyFrame frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                             nullptr, nullptr));
  app.m_pMainWnd = &frame;
  // Ctrl+X and Escape are in this table as well, so commands 9001 or 9002 in the log would mean
  // that the frame was asked before the field. Only F5, which the field declines, should arrive,
  // as 9003.
  ACCEL keys[] = {
      {FVIRTKEY | FCONTROL, 'X', 9001}, {FVIRTKEY, VK_ESCAPE, 9002}, {FVIRTKEY, VK_F5, 9003}};
  frame.table = CreateAcceleratorTableA(keys, 3);
  ASSERT_NE(
      CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, frame.m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kFieldId)), nullptr, nullptr),
      nullptr);
  CField field;
  ASSERT_TRUE(field.SubclassDlgItem(kFieldId, &frame));
  SetActiveWindow(frame.m_hWnd);
  // Key messages go to the focused window, so without this the field would not be asked first.
  field.SetFocus();
  frame.log.clear();

  ASSERT_TRUE(platform::input::PressKey(VK_ESCAPE));
  ASSERT_TRUE(platform::input::PressKey('X', platform::input::kControl));
  ASSERT_TRUE(platform::input::PressKey(VK_F5));
  // Only peeks, because PumpMessage takes the message itself and would wait on an empty queue.
  MSG peek;
  while (PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE)) app.PumpMessage();
  EXPECT_EQ(field.log, "esc;ctrl-x;");
  EXPECT_EQ(frame.log, "command 9003;");
  DestroyAcceleratorTable(frame.table);
  // The frame is destroyed before the app, as locals go in reverse order, so the app must not keep
  // pointing to it.
  app.m_pMainWnd = nullptr;
}

// A loop of another library: it asks the framework to pre-translate and to tidy up when idle.
TEST_F(WndTest, ForeignLoopsGetTheSameKeyOrderAndFreeTemporaries) {
  CWinApp app("Foreign loop");
  CKeyFrame frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                             nullptr, nullptr));
  ACCEL keys[] = {{FVIRTKEY | FCONTROL, 'X', 9001}, {FVIRTKEY, VK_F5, 9003}};
  frame.table = CreateAcceleratorTableA(keys, 2);
  ASSERT_NE(
      CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, frame.m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kFieldId)), nullptr, nullptr),
      nullptr);
  CField field;
  ASSERT_TRUE(field.SubclassDlgItem(kFieldId, &frame));
  SetActiveWindow(frame.m_hWnd);
  field.SetFocus();
  frame.log.clear();
  // The desktop window has no object of its own, so this leaves a temporary one for the idle check
  // below.
  CWnd::FromHandle(GetDesktopWindow());

  ASSERT_TRUE(platform::input::PressKey('X', platform::input::kControl));
  ASSERT_TRUE(platform::input::PressKey(VK_F5));
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // TRUE means that the key has been used up; dispatching it as well would handle it twice.
    if (AfxPreTranslateMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // A lower bound, since pre-translation may add temporary objects of its own.
  EXPECT_GE(CWnd::TemporaryCount(), 1u);
  AfxOnQueueEmpty();  // this loop has no idle of its own: without this they would pile up
  EXPECT_EQ(CWnd::TemporaryCount(), 0u);
  EXPECT_EQ(field.log, "ctrl-x;");
  EXPECT_EQ(frame.log, "command 9003;");
  DestroyAcceleratorTable(frame.table);
}

TEST_F(WndTest, BoxesBelongToTheMainWindow) {
  CWinApp app("Owner test");
  EXPECT_EQ(AfxGetApp(), &app);
  CLogWnd frame;
  ASSERT_TRUE(
      frame.CreateEx(0, nullptr, "Frame", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
  // The box takes its owner from this window and its caption from the app's name.
  app.m_pMainWnd = &frame;
  EXPECT_EQ(AfxGetMainWnd(), &frame);
  AfxMessageBox("hello");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].owner, frame.m_hWnd);
  EXPECT_EQ(boxes_.Boxes()[0].caption, "Owner test");
  app.m_pMainWnd = nullptr;
}

}  // namespace
