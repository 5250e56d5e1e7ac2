/*
 * Checks window classes, creation and teardown, window longs, texts, geometry, relations, focus
 * and icons through the public window functions. The tests of message order create windows of the
 * recording class, name the messages to watch, act on a window and compare the log from Take()
 * with the expected sequence. Take() also empties the log, so what earlier steps left there can be
 * dropped first. Tests of an error code first store a marker as the last error, which shows
 * whether the call wrote a code of its own. Handlers installed with On() run in place of
 * DefWindowProcA and let a test refuse, adjust or answer a message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/base/errors.h"
#include "platform/sync/thread_ids.h"
#include "platform/testing/sandbox.h"
#include "platform/window/broker.h"
#include "platform/window/tests/recorder.h"

using platform::testing::M;
using platform::testing::MakeWindow;
using platform::testing::Recorder;

namespace {

class WindowTest : public platform::testing::SandboxTest {};

// A procedure with an address of its own, so that the class information can be checked to hand
// back the registered pointer.
LRESULT Plain(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  return DefWindowProcA(hwnd, msg, w, l);
}

TEST_F(WindowTest, ClassesRegisterOnceAndMatchWithoutCase) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Plain;
  wc.cbWndExtra = 8;
  wc.style = CS_DBLCLKS;
  wc.lpszClassName = "Korvanta Test Class";
  const ATOM atom = RegisterClassExA(&wc);
  ASSERT_NE(atom, 0);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(RegisterClassExA(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  WNDCLASSEXA info{};
  info.cbSize = sizeof(info);
  // The lookup ignores case but answers with the atom of the registration, and the name that comes
  // back keeps its registered spelling.
  EXPECT_EQ(GetClassInfoExA(nullptr, "KORVANTA test CLASS", &info), atom);
  EXPECT_EQ(info.lpfnWndProc, &Plain);
  EXPECT_EQ(info.cbWndExtra, 8);
  EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS));
  EXPECT_STREQ(info.lpszClassName, "Korvanta Test Class");

  HWND hwnd = CreateWindowExA(0, "korvanta test class", "x", 0, 0, 0, 1, 1, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  char name[64];
  std::memset(name, 0xbd, sizeof(name));
  // The window was created with the lower-case name, yet reports the 19 characters of the
  // registered one.
  EXPECT_EQ(GetClassNameA(hwnd, name, sizeof(name)), 19);
  EXPECT_STREQ(name, "Korvanta Test Class");
  std::memset(name, 0xbd, sizeof(name));
  // A size of 5 leaves room for 4 characters and the terminator at name[4], so name[5] must still
  // hold the fill byte.
  EXPECT_EQ(GetClassNameA(hwnd, name, 5), 4) << "truncated to the buffer";
  EXPECT_STREQ(name, "Korv");
  EXPECT_EQ(static_cast<unsigned char>(name[5]), 0xbd);

  SetLastError(0xdeadbeef);
  // A class with a live window cannot be removed. Once the window is destroyed the same call
  // succeeds, and creating by that name then fails.
  EXPECT_FALSE(UnregisterClassA("Korvanta Test Class", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_TRUE(UnregisterClassA("Korvanta Test Class", nullptr));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(CreateWindowExA(0, "Korvanta Test Class", "", 0, 0, 0, 1, 1, nullptr, nullptr,
                               nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(WindowTest, CreationSendsNcCreateThenCreateWithTheParameters) {
  auto& r = Recorder::Get();
  r.Watch(WM_NCCREATE);
  r.Watch(WM_CREATE);
  CREATESTRUCTA seen{};
  r.On(WM_CREATE, [&](HWND, UINT, WPARAM, LPARAM l) {
    // The structure is copied because the pointer is good only while the message is being handled.
    // The copied lpszName still works afterwards, since it points to a string literal.
    seen = *reinterpret_cast<CREATESTRUCTA*>(l);
    return LRESULT{0};
  });
  int param = 0;
  HWND hwnd = CreateWindowExA(WS_EX_TOOLWINDOW, Recorder::RecordingClass(), "Main", WS_POPUP, 10,
                              20, 300, 200, nullptr, nullptr, nullptr, &param);
  ASSERT_TRUE(hwnd);
  // The log also shows the order: WM_NCCREATE has to succeed before WM_CREATE is sent.
  EXPECT_EQ(r.Take(), (std::vector<std::string>{M("Main", WM_NCCREATE), M("Main", WM_CREATE)}));
  EXPECT_EQ(seen.lpCreateParams, &param);
  EXPECT_EQ(seen.x, 10);
  EXPECT_EQ(seen.cy, 200);
  EXPECT_EQ(seen.dwExStyle, static_cast<DWORD>(WS_EX_TOOLWINDOW));
  EXPECT_STREQ(seen.lpszName, "Main");
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE), static_cast<LONG>(WS_POPUP));
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_EXSTYLE), static_cast<LONG>(WS_EX_TOOLWINDOW));
  EXPECT_FALSE(IsWindowVisible(hwnd)) << "created hidden";
  char text[16];
  EXPECT_EQ(GetWindowTextA(hwnd, text, sizeof(text)), 4);
  EXPECT_STREQ(text, "Main");
  RECT rc;
  ASSERT_TRUE(GetWindowRect(hwnd, &rc));
  EXPECT_EQ(rc.left, 10);
  // The rectangle holds edges, not sizes: top 20 plus height 200 gives bottom 220.
  EXPECT_EQ(rc.bottom, 220);
}

// The two refusals unwind differently. After a refused WM_NCCREATE the window hears only
// WM_NCDESTROY; after WM_CREATE answers -1 it goes through a full destruction, with WM_DESTROY
// first.
TEST_F(WindowTest, CreationFailsWhenNcCreateOrCreateRefuses) {
  struct Case {
    UINT refusing;
    LRESULT answer;
    std::vector<UINT> expected;
  } cases[] = {
      {WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
      {WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
  };
  auto& r = Recorder::Get();
  for (UINT m : {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}) r.Watch(m);
  for (const auto& c : cases) {
    r.On(c.refusing, [&](HWND, UINT, WPARAM, LPARAM) { return c.answer; });
    EXPECT_EQ(MakeWindow("W"), nullptr) << "refused by " << c.refusing;
    std::vector<std::string> expected;
    for (UINT m : c.expected) expected.push_back(M("W", m));
    EXPECT_EQ(r.Take(), expected) << "refused by " << c.refusing;
    // Without this the WM_NCCREATE refusal would still be in force in the second case, which would
    // then never reach WM_CREATE. The handler also refers to c, which ends with this pass of the
    // loop.
    r.On(c.refusing, nullptr);
  }
}

// The tree is P with children C1 and C2, G below C1, and O owned by P. Owned windows go completely
// before P hears anything; then WM_DESTROY runs from parent to child and WM_NCDESTROY from child
// to parent.
TEST_F(WindowTest, DestroyGoesOwnedFirstThenDestroyDownThenNcDestroyUp) {
  auto& r = Recorder::Get();
  r.Watch(WM_DESTROY);
  r.Watch(WM_NCDESTROY);
  HWND parent = MakeWindow("P");
  HWND c1 = MakeWindow("C1", parent, WS_CHILD, 1);
  MakeWindow("G", c1, WS_CHILD, 3);
  MakeWindow("C2", parent, WS_CHILD, 2);
  // Without WS_CHILD the parent argument names an owner, so O is a top-level window and not part
  // of P's child tree.
  HWND owned = MakeWindow("O", parent, WS_POPUP);
  ASSERT_TRUE(owned);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), parent);
  r.Take();
  EXPECT_TRUE(DestroyWindow(parent));
  // WM_DESTROY visits P, C1, G, C2, and WM_NCDESTROY visits G, C1, C2, P. A parent can therefore
  // still reach its children in WM_DESTROY, and has none left in its own WM_NCDESTROY.
  EXPECT_EQ(r.Take(),
            (std::vector<std::string>{M("O", WM_DESTROY), M("O", WM_NCDESTROY), M("P", WM_DESTROY),
                                      M("C1", WM_DESTROY), M("G", WM_DESTROY), M("C2", WM_DESTROY),
                                      M("G", WM_NCDESTROY), M("C1", WM_NCDESTROY),
                                      M("C2", WM_NCDESTROY), M("P", WM_NCDESTROY)}));
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(c1));
  EXPECT_FALSE(IsWindow(owned));
  SetLastError(0xdeadbeef);
  // The handle is dead after the first call, so a second destruction is an error and not a silent
  // success.
  EXPECT_FALSE(DestroyWindow(parent));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// DestroyWindow marks the whole tree before it sends a message. The child's nested call finds the
// mark and returns TRUE without sending anything, so each message appears once per window.
TEST_F(WindowTest, AChildThatDestroysItselfDuringTheTeardownIsDestroyedOnce) {
  auto& r = Recorder::Get();
  r.Watch(WM_DESTROY);
  r.Watch(WM_NCDESTROY);
  HWND parent = MakeWindow("P");
  HWND child = MakeWindow("C", parent, WS_CHILD, 1);
  r.On(WM_NCDESTROY, [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (hwnd == child) EXPECT_TRUE(DestroyWindow(hwnd));  // already on its way: nothing more
    return DefWindowProcA(hwnd, msg, w, l);
  });
  r.Take();
  EXPECT_TRUE(DestroyWindow(parent));
  EXPECT_EQ(r.Take(), (std::vector<std::string>{M("P", WM_DESTROY), M("C", WM_DESTROY),
                                                M("C", WM_NCDESTROY), M("P", WM_NCDESTROY)}));
  EXPECT_FALSE(IsWindow(child));
  // The class counts its windows right: with none left it can go.
  EXPECT_TRUE(UnregisterClassA(Recorder::RecordingClass(), nullptr));
}

TEST_F(WindowTest, OnlyTheOwningThreadDestroysAWindow) {
  HWND hwnd = MakeWindow("W");
  DWORD error = 0;
  BOOL ok = TRUE;
  // The last error belongs to a thread, so it has to be set and read inside the new one. The join
  // makes both results ready before they are checked.
  std::thread([&] {
    SetLastError(0xdeadbeef);
    ok = DestroyWindow(hwnd);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The refused call must leave the window untouched.
  EXPECT_TRUE(IsWindow(hwnd));
  // WM_CLOSE reaches DefWindowProcA, which destroys the window.
  SendMessageA(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
}

// A window procedure is a plain function pointer and cannot capture anything, so the old procedure
// and the call log are kept in globals.
WNDPROC g_original = nullptr;
std::vector<std::string> g_chain;
LRESULT Subclass(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER + 1) {
    g_chain.push_back("subclass");
    // Changes the parameter on the way in and the result on the way out, so one number shows that
    // both directions passed through here.
    return CallWindowProcA(g_original, hwnd, msg, w + 1, l) * 10;
  }
  return CallWindowProcA(g_original, hwnd, msg, w, l);
}

TEST_F(WindowTest, SubclassingChainsThroughTheOldProcedure) {
  HWND hwnd = MakeWindow("W");
  Recorder::Get().On(WM_USER + 1, [](HWND, UINT, WPARAM w, LPARAM) {
    g_chain.push_back("class");
    return static_cast<LRESULT>(w);
  });
  SetLastError(0xdeadbeef);
  g_original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
  EXPECT_EQ(g_original, &Recorder::Proc);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Subclass));
  // The subclass turns 4 into 5, the class handler returns 5, and the subclass multiplies it by
  // 10: 50.
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 4, 0), 50);
  EXPECT_EQ(g_chain, (std::vector<std::string>{"subclass", "class"}));
  // Undoing the subclass restores the class procedure.
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_original));
  // With the class procedure back in place nothing is added or multiplied, so 4 comes back as 4.
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 4, 0), 4);
}

TEST_F(WindowTest, WindowLongsAndExtraBytes) {
  HWND hwnd = MakeWindow("W", nullptr, WS_POPUP, 0);
  struct Case {
    int index;
    // The style is cast to LONG because styles are read back as sign-extended 32-bit values:
    // WS_POPUP sets the top bit, so the expected LONG_PTR is negative.
    LONG_PTR value;
  } cases[] = {{GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_CAPTION)},
               {GWL_EXSTYLE, WS_EX_TOPMOST},
               {GWLP_ID, 77},
               {GWLP_USERDATA, static_cast<LONG_PTR>(0x123456789abLL)},
               {0, static_cast<LONG_PTR>(0x1122334455667788LL)},
               {8, 5}};
  for (const auto& c : cases) {
    SetWindowLongPtrA(hwnd, c.index, c.value);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, c.index), c.value) << "index " << c.index;
  }
  // Offset 0 holds 0x1122334455667788 with its low bytes first. A 4-byte read there gives
  // 0x55667788, and the other half, 0x11223344, lies at offset 4.
  EXPECT_EQ(GetWindowLongA(hwnd, 0), 0x55667788) << "4 bytes at offset 0";
  EXPECT_EQ(SetWindowLongA(hwnd, 4, 9), 0x11223344);
  // Indexes past the 16 extra bytes fail.
  for (int index : {9, 16, 100}) {
    SetLastError(0xdeadbeef);
    // An 8-byte value has to fit whole: at index 9 it would end at byte 17, one past the 16 that
    // exist. The last index that works is 8.
    EXPECT_EQ(GetWindowLongPtrA(hwnd, index), 0) << index;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << index;
  }
  // Pointer-valued longs need the Ptr forms.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_WNDPROC), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  // A previous value of 0 is told apart from an error by the last error.
  SetLastError(0xdeadbeef);
  // Offset 12 is the upper half of the 8-byte value 5 stored at offset 8, so the previous value
  // really is 0, and the last error must be cleared to say so.
  EXPECT_EQ(SetWindowLongA(hwnd, 12, 1), 0);
  EXPECT_EQ(GetLastError(), 0u);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetWindowLongPtrA(reinterpret_cast<HWND>(0x7777), GWL_STYLE), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// The new style is what WM_STYLECHANGING leaves in the structure, not what the caller passed. Here
// the caller asks for WS_POPUP and WS_CAPTION, and the handler adds WS_SYSMENU.
TEST_F(WindowTest, StyleChangesAreAnnouncedAndMayBeAdjusted) {
  auto& r = Recorder::Get();
  HWND hwnd = MakeWindow("W", nullptr, WS_POPUP);
  r.Watch(WM_STYLECHANGING);
  r.Watch(WM_STYLECHANGED);
  r.On(WM_STYLECHANGING, [](HWND, UINT, WPARAM w, LPARAM l) {
    auto* change = reinterpret_cast<STYLESTRUCT*>(l);
    if (w == static_cast<WPARAM>(GWL_STYLE)) change->styleNew |= WS_SYSMENU;
    return LRESULT{0};
  });
  // The return value is the style before the change, without anything the handler added.
  EXPECT_EQ(SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_CAPTION)),
            static_cast<LONG>(WS_POPUP));
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE), static_cast<LONG>(WS_POPUP | WS_CAPTION | WS_SYSMENU));
  EXPECT_EQ(r.Take(),
            (std::vector<std::string>{M("W", WM_STYLECHANGING), M("W", WM_STYLECHANGED)}));
}

TEST_F(WindowTest, TextsGoThroughMessagesAndFitTheBuffer) {
  HWND hwnd = MakeWindow("first");
  EXPECT_TRUE(SetWindowTextA(hwnd, "Hello world"));
  EXPECT_EQ(GetWindowTextLengthA(hwnd), 11);
  char buf[8];
  std::memset(buf, 0xbd, sizeof(buf));
  // A size of 6 takes 5 characters and puts the terminator at buf[5], so buf[6] must keep its fill
  // byte.
  EXPECT_EQ(GetWindowTextA(hwnd, buf, 6), 5);
  EXPECT_STREQ(buf, "Hello");
  EXPECT_EQ(static_cast<unsigned char>(buf[6]), 0xbd) << "nothing written past the buffer";
  HWND child = MakeWindow("c", hwnd, WS_CHILD, 42);
  // The dialog item functions find the child by its id, 42, and then work on its text; the window
  // does not have to be a dialog.
  EXPECT_TRUE(SetDlgItemTextA(hwnd, 42, "123"));
  EXPECT_EQ(GetDlgItemTextA(hwnd, 42, buf, sizeof(buf)), 3u);
  BOOL ok = FALSE;
  EXPECT_EQ(GetDlgItemInt(hwnd, 42, &ok, FALSE), 123u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(GetDlgItem(hwnd, 42), child);
  EXPECT_EQ(GetDlgCtrlID(child), 42);
  EXPECT_EQ(SendDlgItemMessageA(hwnd, 42, WM_GETTEXTLENGTH, 0, 0), 3);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetDlgItem(hwnd, 43), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
}

// The top window lies at (100, 50) and the child at (10, 20) inside it. With no border or caption
// to add, the child's screen origin is (110, 70), and its client area is as large as the window.
TEST_F(WindowTest, GeometryHasNoNonClientArea) {
  HWND top = MakeWindow("top", nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 50, 400, 300);
  HWND child = MakeWindow("child", top, WS_CHILD | WS_VISIBLE, 1, 10, 20, 50, 40);
  RECT rc;
  ASSERT_TRUE(GetWindowRect(child, &rc));
  EXPECT_EQ(rc.left, 110);
  EXPECT_EQ(rc.top, 70);
  EXPECT_EQ(rc.right, 160);
  EXPECT_EQ(rc.bottom, 110);
  ASSERT_TRUE(GetClientRect(child, &rc));
  EXPECT_EQ(rc.right, 50);
  EXPECT_EQ(rc.bottom, 40);
  POINT pt{1, 2};
  // (1, 2) in the child is (111, 72) on the screen. Taking off the top window's origin (100, 50)
  // leaves (11, 22).
  ClientToScreen(child, &pt);
  EXPECT_EQ(pt.x, 111);
  EXPECT_EQ(pt.y, 72);
  ScreenToClient(top, &pt);
  EXPECT_EQ(pt.x, 11);
  EXPECT_EQ(pt.y, 22);
  POINT pts[1] = {{0, 0}};
  MapWindowPoints(child, top, pts, 1);
  EXPECT_EQ(pts[0].x, 10);
  EXPECT_EQ(pts[0].y, 20);
  // (115, 75) lies in both windows and the child wins. (300, 300) is outside the child but inside
  // the top window, and (5, 5) is outside both, which leaves the desktop.
  EXPECT_EQ(WindowFromPoint(POINT{115, 75}), child);
  EXPECT_EQ(WindowFromPoint(POINT{300, 300}), top);
  EXPECT_EQ(WindowFromPoint(POINT{5, 5}), GetDesktopWindow());
  EXPECT_TRUE(MoveWindow(child, 0, 0, 20, 10, TRUE));
  ASSERT_TRUE(GetWindowRect(child, &rc));
  // The position given to MoveWindow is relative to the parent: 0 inside the top window is 100 on
  // the screen, and the width of 20 ends at 120.
  EXPECT_EQ(rc.left, 100);
  EXPECT_EQ(rc.right, 120);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
}

TEST_F(WindowTest, MoveAndSizeAreReported) {
  auto& r = Recorder::Get();
  HWND hwnd = MakeWindow("W");
  r.Watch(WM_MOVE);
  r.Watch(WM_SIZE);
  // SWP_NOSIZE makes the zero sizes meaningless, so only WM_MOVE may arrive. The next call is the
  // reverse, with SWP_NOMOVE and only WM_SIZE.
  EXPECT_TRUE(SetWindowPos(hwnd, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  EXPECT_EQ(r.Take(), (std::vector<std::string>{M("W", WM_MOVE)}));
  EXPECT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 20, 20, SWP_NOMOVE | SWP_NOZORDER));
  EXPECT_EQ(r.Take(), (std::vector<std::string>{M("W", WM_SIZE)}));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, 0x10000000));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST_F(WindowTest, RelationsFollowCreationOrder) {
  HWND parent = MakeWindow("P");
  HWND a = MakeWindow("A", parent, WS_CHILD, 1);
  HWND b = MakeWindow("B", parent, WS_CHILD, 2);
  HWND grand = MakeWindow("G", b, WS_CHILD, 3);
  HWND msg_only = CreateWindowExA(0, Recorder::RecordingClass(), "M", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, nullptr, nullptr);
  ASSERT_TRUE(msg_only);
  EXPECT_EQ(GetWindow(parent, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetParent(grand), b);
  // For a top-level window GetParent answers null, while GetAncestor with GA_PARENT names the
  // desktop.
  EXPECT_EQ(GetParent(parent), nullptr);
  EXPECT_EQ(GetAncestor(grand, GA_ROOT), parent);
  EXPECT_EQ(GetAncestor(parent, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetAncestor(msg_only, GA_PARENT), HWND_MESSAGE);
  EXPECT_TRUE(IsChild(parent, grand));
  EXPECT_FALSE(IsChild(a, grand));
  std::vector<HWND> seen;
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM l) {
        // The callback is a plain function pointer, so the vector reaches it through the LPARAM.
        // Returning TRUE keeps the enumeration going.
        reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  EXPECT_EQ(seen, (std::vector<HWND>{a, b, grand}));
  // SetParent answers the former parent.
  EXPECT_EQ(SetParent(grand, a), b);
  EXPECT_EQ(GetParent(grand), a);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(grand, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(grand), 0xFFFFFFFFu) << "handles fit in 32 bits";
}

TEST_F(WindowTest, VisibilityEnablingFocusAndActivation) {
  auto& r = Recorder::Get();
  HWND top = MakeWindow("T", nullptr, WS_OVERLAPPEDWINDOW);
  HWND edit = MakeWindow("E", top, WS_CHILD | WS_VISIBLE, 1);
  HWND other = MakeWindow("O", top, WS_CHILD | WS_VISIBLE, 2);
  // The child has WS_VISIBLE itself, but a window counts as visible only if its parents are
  // visible too. Showing the top window is enough to change the answer.
  EXPECT_FALSE(IsWindowVisible(edit)) << "the parent is hidden";
  // ShowWindow returns whether the window was visible before the call, not whether it worked.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(edit));
  EXPECT_TRUE(ShowWindow(top, SW_SHOW)) << "was visible";
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(GetForegroundWindow(), top);
  r.Watch(WM_SETFOCUS);
  r.Watch(WM_KILLFOCUS);
  EXPECT_EQ(SetFocus(edit), nullptr);
  EXPECT_EQ(SetFocus(other), edit);
  EXPECT_EQ(GetFocus(), other);
  // The window that loses the focus is told before the one that gains it. The first SetFocus had
  // no window to take it from, so it logs only one message.
  EXPECT_EQ(r.Take(), (std::vector<std::string>{M("E", WM_SETFOCUS), M("E", WM_KILLFOCUS),
                                                M("O", WM_SETFOCUS)}));
  // EnableWindow returns whether the window was disabled before, so FALSE here is the answer for
  // an enabled one.
  EXPECT_FALSE(EnableWindow(other, FALSE)) << "was enabled";
  EXPECT_FALSE(IsWindowEnabled(other));
  EXPECT_EQ(GetFocus(), nullptr) << "a disabled window loses the focus";
  EXPECT_TRUE(EnableWindow(other, TRUE)) << "was disabled";
  EXPECT_EQ(SetCapture(edit), nullptr);
  EXPECT_EQ(GetCapture(), edit);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(SetCursorPos(12, 34));
  POINT pt{};
  EXPECT_TRUE(GetCursorPos(&pt));
  EXPECT_EQ(pt.x, 12);
  EXPECT_EQ(pt.y, 34);
}

}  // namespace

namespace {

TEST_F(WindowTest, AChildOfTheDesktopIsATopLevelWindowThatKeepsItsStyleAndId) {
  auto& r = Recorder::Get();
  r.Watch(WM_PARENTNOTIFY);
  HWND core = MakeWindow("Core", GetDesktopWindow(), WS_CHILD, 4711);
  ASSERT_TRUE(core) << GetLastError();
  EXPECT_NE(GetWindowLongPtrA(core, GWL_STYLE) & WS_CHILD, 0);
  EXPECT_EQ(GetWindowLongPtrA(core, GWLP_ID), 4711);
  EXPECT_EQ(GetAncestor(core, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetAncestor(core, GA_ROOT), core);
  // The title was set as "Core": titles are matched without case, like class names.
  EXPECT_EQ(FindWindowA(Recorder::RecordingClass(), "core"), core);
  // Its thread's queue receives what is posted to it.
  ASSERT_TRUE(PostMessageA(core, WM_USER + 9, 5, 6));
  MSG msg{};
  // The filter admits only the posted message, so anything else waiting in the queue cannot be
  // picked up in its place.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 9, WM_USER + 9, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, core);
  EXPECT_EQ(msg.wParam, 5u);
  // Children of its own are ordinary children.
  HWND inner = MakeWindow("Inner", core, WS_CHILD, 1);
  EXPECT_EQ(GetParent(inner), core);
  EXPECT_TRUE(DestroyWindow(core));
  EXPECT_FALSE(IsWindow(inner));
  EXPECT_EQ(FindWindowA(Recorder::RecordingClass(), "core"), nullptr);
  // The one entry comes from creating Inner. Inner's end adds none: it goes down as part of Core's
  // tree, and only the window passed to DestroyWindow notifies its parent.
  EXPECT_EQ(r.Take(), (std::vector<std::string>{M("Core", WM_PARENTNOTIFY)}))
      << "only its own child's creation notifies it; nobody is notified about it";

  // A child style without any parent stays an error.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(MakeWindow("Orphan", nullptr, WS_CHILD, 1), nullptr);
  EXPECT_EQ(GetLastError(), 1406u);
}

TEST_F(WindowTest, TheDefaultProcedureKeepsTheBigAndTheSmallIconApart) {
  HWND w = MakeWindow("Icons");
  ASSERT_NE(w, nullptr);
  // The two handles are made-up values: the default procedure only stores them and hands them
  // back, so no real icon is needed.
  const HICON big = reinterpret_cast<HICON>(0x1111);
  const HICON small = reinterpret_cast<HICON>(0x2222);
  EXPECT_EQ(SendMessageA(w, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_EQ(SendMessageA(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
  EXPECT_EQ(SendMessageA(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(w, WM_GETICON, ICON_BIG, 0)), big);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(w, WM_GETICON, ICON_SMALL, 0)), small);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(w, WM_GETICON, ICON_SMALL2, 0)), small);
  // Setting answers the one it replaces.
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(w, WM_SETICON, ICON_BIG, 0)), big);
  EXPECT_EQ(SendMessageA(w, WM_GETICON, ICON_BIG, 0), 0);
  DestroyWindow(w);
}

}  // namespace
