// The X11 display under a private Xvfb with no window manager: windows appear as X windows, the
// pictures on X are the renders' pictures, and X input (xdotool) works the dialogs. Each case runs
// in a process of its own (as CTest runs them): a process connects to its display once.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/controls/button.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/control_types.h"
#include "platform/controls/dialog.h"
#include "platform/controls/file_dialog.h"
#include "platform/controls/menu.h"
#include "platform/display/display.h"
#include "platform/display/testing/tray_manager.h"
#include "platform/display/testing/xvfb.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/window_surface.h"
#include "platform/module/library.h"
#include "platform/shell/notify_icon.h"
#include "platform/testing/sandbox.h"
#include "platform/window/broker.h"
#include "platform/window/display_backend.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "script_child_ids.h"

namespace {

using namespace platform::display::testing;
using platform::WindowImage;

// The search resumes one character after the last hit, not after its end, so overlapping hits
// count too: "aa" is found twice in "aaa". A part that does not occur gives 0.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A top-level window of a class of its own, as an application's main window is.
struct OwnWindow {
  // The window is built wholly from this description on its new thread. The RECT is used as a
  // position and a size: right and bottom go to CreateWindowExA as width and height, so {40, 50,
  // 200, 120} ends at x 240, y 170.
  const char* class_name;
  WNDPROC proc;
  const char* title;
  DWORD style;
  RECT at;              // left, top, width, height
  int background = -1;  // a stock brush, or -1 for none
  UINT class_style = 0;
  bool show = true;
  std::function<void(HWND)> ready;  // on the window's thread, before it shows
};

// Makes the window on a thread of its own and serves its messages until the thread is sent
// WM_QUIT; `window` holds it once it is made.
std::thread RunWindowThread(OwnWindow spec, std::atomic<HWND>* window) {
  // The description is moved into the thread, so the caller's copy may go at once. The pointer to
  // the handle is kept as a plain pointer, so the atomic behind it must outlive the thread.
  return std::thread([spec = std::move(spec), window] {
    WNDCLASSA wc{};
    wc.style = spec.class_style;
    // The class is registered anew on each call and the result is not looked at. A test that opens
    // windows of one class name again and again relies on the name being registered by then, by
    // whichever call did it.
    wc.lpfnWndProc = spec.proc;
    if (spec.background >= 0)
      wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(spec.background));
    wc.lpszClassName = spec.class_name;
    RegisterClassA(&wc);
    HWND hwnd =
        CreateWindowExA(0, spec.class_name, spec.title, spec.style, spec.at.left, spec.at.top,
                        spec.at.right, spec.at.bottom, nullptr, nullptr, nullptr, nullptr);
    // This runs before the window shows and before its handle is handed out. A menu bar set here
    // is therefore part of the first X window, and a waiting test cannot see the window without
    // it.
    if (spec.ready) spec.ready(hwnd);
    // Shown first, handed out second: a test that sees the handle knows that ShowWindow has
    // returned. Whether a picture has reached X is another matter, and the fixtures wait for that
    // separately.
    if (spec.show) ShowWindow(hwnd, SW_SHOW);
    *window = hwnd;
    MSG msg;
    // GetMessageA gives 0 for WM_QUIT and -1 for an error, so the comparison with 0 ends the loop
    // in both cases. TranslateMessage is what makes the character messages that the keyboard tests
    // look for.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    // A window can be destroyed only by the thread that made it, so this belongs after the loop
    // here and not in the test's tear-down.
    DestroyWindow(hwnd);
  });
}

// Ends the message loop of a thread from RunWindowThread and waits for the thread.
void EndWindowThread(std::thread& thread, HWND window) {
  // A skipped set-up has started no thread, and PlacementTest closes in the test as well as in its
  // tear-down. Both come through here with nothing to join.
  if (!thread.joinable()) return;
  // WM_QUIT goes to the thread, not to a window procedure, and the thread is looked up from its
  // window. The handle must therefore have been handed out, and the window must still exist, when
  // this is called.
  PostThreadMessageA(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
  thread.join();
}

// Base of the fixtures: a sandbox and an X server for each test. The server has to run and the
// environment has to be set before the first window is made, because that is when the process
// chooses its display. Members are destroyed in reverse order, so the server goes before the
// sandbox.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from this function only. A derived SetUp that calls it continues on its next
    // line, which is why those ask IsSkipped() and HasFatalFailure() before they start threads.
    if (!XvfbInstalled()) GTEST_SKIP() << kXvfbMissing;
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    // The server has picked its number by now, so the name can be set. It replaces the DISPLAY of
    // the person who runs the tests, and their windows stay off that person's screen.
    setenv("DISPLAY", server_.display().c_str(), 1);
    setenv("KR_DISPLAY", "x11", 1);
  }

  // Puts the program's name in front of the arguments and runs it to its end. When this returns,
  // the tool is done, but the window's thread may not have read the events yet; the tests
  // therefore wait for an effect after each input.
  CommandResult Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return RunWithDisplay(server_.display(), args);
  }

  // The centre of a dialog item on the screen.
  static POINT Centre(HWND dialog, int id) {
    // GetWindowRect answers in screen coordinates, which are also what xdotool's mousemove takes,
    // so the centre needs no conversion.
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  // Moves the pointer, then presses and releases button 1 in one xdotool run. The assertion leaves
  // this helper only: after a failed click the calling test still runs on, to its next wait.
  void ClickAt(POINT p) {
    ASSERT_EQ(Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}).exit_code,
              0);
  }

  // Waits until the X window shows what a render of the window shows (at most 0.5 % of the
  // pixels differ); keeps both pictures under `name` for a person to look at.
  void ExpectScreenMatchesRender(HWND window, const std::string& name) {
    using platform::testing::ScopedSandbox;
    // The reference picture is taken once, the screen picture over and over. Callers must have
    // waited for the state they want to compare, as the dialog test waits for the check mark, or
    // the reference itself would be too old.
    const std::string rendered = ScopedSandbox::ArtefactPath(name + "_render.png");
    // Rendered on the window's own thread: from here its painting could interleave with the
    // thread's own.
    std::promise<bool> done;
    // The work on the other thread refers to this function's locals. Waiting on the future before
    // going on keeps them alive until it has finished with them.
    auto rendered_ok = done.get_future();
    ASSERT_TRUE(platform::wm::RunOnWindowThread(window, [&done, window, &rendered] {
      done.set_value(platform::RenderWindowToPng(window, rendered));
    }));
    ASSERT_TRUE(rendered_ok.get());
    WindowImage render;
    ASSERT_TRUE(LoadImagePng(rendered, &render));
    WindowImage screen;
    // Starts at 1 so that a window which could not be grabbed once is reported as differing by 100
    // %, not as equal.
    double share = 1.0;
    // A menu bar lies above the client area in the X window; the render is the client area.
    const int bar = GetMenu(window) ? platform::MenuBarHeight() : 0;
    const bool matched = WaitFor([&] {
      // Grabbed afresh in each round. The cropping below changes the picture in place, so a
      // picture kept from the last round would lose its top rows again.
      if (!GrabWindow(server_.display(), platform::display::XWindowOf(window), &screen))
        return false;
      // Pictures are stored row by row from the top, so the bar is the first bar times width
      // pixels: a bar of 20 rows in a 240 pixel wide window is 4800 pixels. The check on the
      // height keeps a picture no taller than the bar from being cut to nothing.
      if (bar > 0 && screen.height > bar) {
        screen.pixels.erase(
            screen.pixels.begin(),
            screen.pixels.begin() + static_cast<std::ptrdiff_t>(bar) * screen.width);
        screen.height -= bar;
      }
      // Pictures of different sizes count as wholly different, so a window caught halfway through
      // a resize leads to another round. For a 200x120 window the limit of 0.005 allows 120 of its
      // 24000 pixels.
      share = DifferingShare(screen, render);
      return share <= 0.005;
    });
    // Written before the verdict, so the picture is there for a failed comparison too. It is the
    // last one grabbed, already without the menu bar.
    SaveImagePng(screen, ScopedSandbox::ArtefactPath(name + "_x11.png"));
    EXPECT_TRUE(matched) << name << ": " << share * 100 << " % of the pixels differ ("
                         << screen.width << "x" << screen.height << " against " << render.width
                         << "x" << render.height << ")";
  }

  platform::testing::ScopedSandbox sandbox_;
  Xvfb server_;
};

// ---- The script child's dialog, in this process on a thread of its own -----------------------

struct DialogRun {
  // What the dialog's thread tells the test. The flags and handles are atomics because the test
  // polls them; the name and the check mark are written together under the mutex, so a reader
  // cannot see half an answer.
  std::atomic<HWND> dialog{nullptr};
  std::atomic<INT_PTR> result{0};
  std::atomic<bool> done{false};
  std::mutex mu;
  std::string name;
  bool late = false;
  std::atomic<int> kind_changes{0};
};
// A dialog procedure is a plain function without access to the fixture, so it finds the running
// test's record here. Set before the dialog's thread starts and cleared after that thread has been
// joined.
DialogRun* g_run = nullptr;

// Plays the script child's part: hands out its handle, counts changes of the selection and records
// the answer. Returning FALSE leaves a message to the dialog manager's own handling, on which Tab,
// Return and the close request depend.
INT_PTR ChildProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    // The handle is out before the dialog is shown. Having it is thus no sign that the dialog can
    // take input, and the set-up waits for more than that.
    g_run->dialog = dialog;
    ShowWindow(GetDlgItem(dialog, IDC_HIDDEN), SW_HIDE);
    return TRUE;
  }
  // A WM_COMMAND carries the control's id in the low word and its notification in the high word.
  // Both are compared, so the combo box's other notifications are not counted as a change.
  if (msg == WM_COMMAND && LOWORD(wparam) == IDC_KIND && HIWORD(wparam) == CBN_SELCHANGE)
    ++g_run->kind_changes;
  if (msg == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    // The controls are read before EndDialog, while the dialog and its texts still exist. The
    // inner block gives the mutex back before the dialog ends.
    char text[256] = {};
    GetDlgItemTextA(dialog, IDC_NAME, text, sizeof text);
    {
      std::lock_guard lock(g_run->mu);
      g_run->name = text;
      g_run->late = IsDlgButtonChecked(dialog, IDC_LATE) == BST_CHECKED;
    }
    // The command's id becomes the result of DialogBoxParamA, so the test can tell IDOK from
    // IDCANCEL.
    EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

// Runs the dialog modally on a second thread, since DialogBoxParamA does not return until the
// dialog ends and the test has to send input meanwhile. The test body starts once the dialog has a
// picture on X and the keyboard.
class DialogTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    g_run = &run_;
    thread_ = std::thread([this] {
      // The result is stored before the done flag. A test that has seen the flag can read the
      // result without a further wait.
      run_.result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CHILD), nullptr,
                                    &ChildProc, 0);
      run_.done = true;
    });
    // Four things have to hold: the handle, an X window, a first picture and the X focus. The
    // focus matters most for typing, because the server sends keys to the window that has it and
    // keys sent earlier would go elsewhere.
    ASSERT_TRUE(WaitFor([&] {
      HWND d = run_.dialog;
      return d && platform::display::XWindowOf(d) != 0 && platform::display::PresentCount() > 0 &&
             XFocus(server_.display()) == platform::display::XWindowOf(d);
    }));
    dialog_ = run_.dialog;
  }
  void TearDown() override {
    // Tests that saw the dialog end have joined already, and a skipped one never started the
    // thread. What is left is a dialog still open, which is cancelled through its own procedure.
    if (thread_.joinable()) {
      // A set-up that gave up early (a slow machine) may leave the dialog still on its way: it is
      // cancelled once it is there, or the join would wait for it forever.
      WaitFor([&] { return run_.done || run_.dialog.load() != nullptr; });
      if (!run_.done) PostMessageA(run_.dialog, WM_COMMAND, IDCANCEL, 0);
      thread_.join();
    }
    // Cleared only after the join: until then the dialog procedure may still use the record.
    g_run = nullptr;
  }

  std::string Name() {
    std::lock_guard lock(run_.mu);
    return run_.name;
  }
  // Reads the edit control from the test's thread, as windows-1252 bytes and not as the UTF-8 that
  // xdotool is given. The buffer holds up to 255 characters and the end mark.
  std::string EditText() {
    char text[256] = {};
    GetDlgItemTextA(dialog_, IDC_NAME, text, sizeof text);
    return text;
  }

  DialogRun run_;
  std::thread thread_;
  // Filled at the end of a set-up that succeeded, so test bodies may use it without asking for
  // null.
  HWND dialog_ = nullptr;
};

// Takes the dialog from a click over typed text to Return, comparing the screen with a render at
// each stage. It ends with the values the procedure recorded when the dialog closed.
TEST_F(DialogTest, ClickTypeInTheGermanLayoutAndEnterEndTheDialogWithOk) {
  ExpectScreenMatchesRender(dialog_, "dialog_shown");
  ClickAt(Centre(dialog_, IDC_LATE));
  // The click travels through the server to the dialog's thread, so its effect is awaited before
  // the next picture is taken as the reference.
  ASSERT_TRUE(WaitFor([&] { return IsDlgButtonChecked(dialog_, IDC_LATE) == BST_CHECKED; }));
  ExpectScreenMatchesRender(dialog_, "dialog_checked");

  // The layout is changed on the server before anything is typed, so the characters below are
  // looked up in the German map.
  ASSERT_EQ(RunWithDisplay(server_.display(), {"setxkbmap", "de"}).exit_code, 0);
  // The click left the focus on the check box. One step back takes it to the edit control whose
  // text is read below.
  ASSERT_EQ(Xdo({"key", "shift+Tab"}).exit_code, 0);
  // The euro sign is AltGr+E in this layout and is pressed as such: xdotool types a character it
  // does not find by remapping a spare key for a moment, which races with every client's reading
  // of the keyboard map.
  ASSERT_EQ(Xdo({"type",
                 "Gr\xC3\xBC\xC3\x9F"
                 "e "})
                .exit_code,
            0);
  ASSERT_EQ(Xdo({"key", "ISO_Level3_Shift+e"}).exit_code, 0);
  ASSERT_EQ(Xdo({"type", "5"}).exit_code, 0);
  // The same text as bytes of the code page: eight characters in eight bytes, with one byte each
  // for the two German letters and the euro sign. The splits again keep the e and the 5 out of the
  // escapes before them.
  const std::string expected =
      "Gr\xFC\xDF"
      "e \x80"
      "5";  // windows-1252
  ASSERT_TRUE(WaitFor([&] { return EditText() == expected; })) << EditText();
  ExpectScreenMatchesRender(dialog_, "dialog_typed");

  ASSERT_EQ(Xdo({"key", "Return"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return run_.done.load(); }));
  // Joined here so that the answer is final. The tear-down then finds no thread to join and posts
  // no cancel.
  thread_.join();
  EXPECT_EQ(run_.result, IDOK);
  EXPECT_EQ(Name(), expected);
  // Read without the mutex, which is enough after the join: the thread that wrote it has ended.
  EXPECT_TRUE(run_.late);
}

// Covers two ways from key to text: characters that need Shift, and a character the code page does
// not have.
TEST_F(DialogTest, TheUsLayoutGivesShiftedCharactersAndNothingForCharactersOutsideTheCodePage) {
  ClickAt(Centre(dialog_, IDC_NAME));
  ASSERT_EQ(Xdo({"type", "a@B"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return EditText() == "a@B"; })) << EditText();
  // "ł" has no windows-1252 byte: the key arrives, no character does.
  ASSERT_EQ(Xdo({"type",
                 "\xC5\x82"
                 "c"})
                .exit_code,
            0);
  // Waits for a length and compares afterwards. Had the foreign character left a byte such as a
  // question mark, the text would reach four characters as well, and the comparison would then
  // show what came in its place.
  ASSERT_TRUE(WaitFor([&] { return EditText().size() >= 4; })) << EditText();
  EXPECT_EQ(EditText(), "a@Bc");
}

TEST_F(DialogTest, TheWindowManagersCloseRequestCancelsTheDialog) {
  // A foreign client message is ignored; the close request after it is taken.
  const auto id = platform::display::XWindowOf(dialog_);
  // Right atom in the wrong kind of message. The next line has it the other way round, the right
  // kind with an unknown protocol; the third message has both halves right.
  ASSERT_TRUE(SendClientMessage(server_.display(), id, "_KR_SOMETHING_ELSE", "WM_DELETE_WINDOW"));
  ASSERT_TRUE(SendClientMessage(server_.display(), id, "WM_PROTOCOLS", "_KR_UNKNOWN_PROTOCOL"));
  ASSERT_TRUE(SendClientMessage(server_.display(), id, "WM_PROTOCOLS", "WM_DELETE_WINDOW"));
  ASSERT_TRUE(WaitFor([&] { return run_.done.load(); }));
  thread_.join();
  // The value has come the whole way: the close request became a cancel command, and the dialog
  // procedure ended the dialog with that command's id.
  EXPECT_EQ(run_.result, IDCANCEL);
}

// Drops the list twice: once to choose from it and once to leave it. The count of change
// notifications separates the two, since after leaving it the selection alone would look the same.
TEST_F(DialogTest, ADroppedListTakesAClickOnAnItemAndAClickOutsideClosesItUnchanged) {
  HWND combo = GetDlgItem(dialog_, IDC_KIND);
  for (const char* kind : {"SMS", "MMS", "Fax"})
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kind));
  // A selection set by message sends no CBN_SELCHANGE, so the count is still 0 when the person's
  // click comes.
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  // Opens the list by a click on the combo box and waits until it is dropped, visible and fully
  // drawn on X. The lambda returns a value, so it can use EXPECT but not ASSERT; callers check the
  // handle it returns.
  auto drop = [&]() -> HWND {
    ClickAt(Centre(dialog_, IDC_KIND));
    HWND list = nullptr;
    EXPECT_TRUE(WaitFor([&] {
      list = FindWindowA("ComboLBox", nullptr);
      return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) && list && IsWindowVisible(list) &&
             platform::display::UpToDate(list);
    }));
    return list;
  };
  HWND list = drop();
  ASSERT_TRUE(list);
  ExpectScreenMatchesRender(list, "dropped_list");
  // Row 1 is the second entry, MMS, as rows count from 0. Its rectangle comes in the list's client
  // coordinates and has to be turned into screen coordinates before the pointer can go there.
  RECT item{};
  SendMessageA(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
  POINT p{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
  ClientToScreen(list, &p);
  ClickAt(p);
  ASSERT_TRUE(WaitFor([&] { return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == 0; }));
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
  // One choice, one notification. Setting the selection by message and opening the list added
  // none.
  EXPECT_EQ(run_.kind_changes, 1);

  // Dropped again, a press far away (on the root window, through the grab) closes it unchanged.
  ASSERT_TRUE(drop());
  ClickAt(POINT{900, 700});
  ASSERT_TRUE(WaitFor([&] { return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == 0; }));
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
  // Still 1: the press outside closed the list without reporting a choice.
  EXPECT_EQ(run_.kind_changes, 1);
}

// ---- A plain top-level window on a thread with its own loop -----------------------------------

struct Recorded {
  // Filled on the window's thread and read on the test's, hence the mutex. Both lists grow
  // together, so entry n of one belongs to entry n of the other.
  std::mutex mu;
  std::vector<UINT> messages;
  std::vector<MSG> details;
};
Recorded* g_recorded = nullptr;

// Records the kinds listed here and then handles the message as usual. A kind missing from the
// list can never be found by Got or Only, so a new test on another message has to add it here
// first.
LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_MOVE:
    case WM_SIZE:
    case WM_CLOSE:
    case WM_SYSCOMMAND:
    case WM_ENDSESSION:
    case WM_PAINT:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_SYSKEYDOWN:
    case WM_SYSCHAR:
    case WM_KEYDOWN:
    case WM_CHAR: {
      std::lock_guard lock(g_recorded->mu);
      g_recorded->messages.push_back(msg);
      // Kind and parameters are kept; time and pointer position are left at zero. Tests should
      // look at lParam for a position, not at the point in this record.
      g_recorded->details.push_back(MSG{hwnd, msg, wparam, lparam, 0, {}});
      break;
    }
  }
  // A black block, 50 by 30 pixels, on the white background gives the picture comparisons
  // something to find. BeginPaint also marks the area as painted; without it WM_PAINT would come
  // again without end.
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{10, 10, 60, 40};
    FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(hwnd, &ps);
    return 0;
  }
  // The default handling would destroy the window, and then the tear-down could no longer find the
  // thread through it.
  if (msg == WM_CLOSE) return 0;  // stays open: the test ends it
  // This minimum size is what the moving and sizing test looks for again in the size hints on X.
  if (msg == WM_GETMINMAXINFO) {
    reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{150, 100};
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

class PlainWindowTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Has to be in place before Open is called, since the procedure records messages that arrive
    // while the window is being made.
    g_recorded = &recorded_;
  }
  // Not part of the set-up because the tests differ in the style they need. CS_DBLCLKS is in the
  // class for the pointer test: a class without it gets two plain presses and no WM_LBUTTONDBLCLK.
  void Open(DWORD style) {
    thread_ = RunWindowThread({.class_name = "KrDisplayPlain",
                               .proc = PlainProc,
                               .title = "Plain",
                               .style = style,
                               .at = {40, 50, 200, 120},
                               .background = WHITE_BRUSH,
                               .class_style = CS_DBLCLKS},
                              &window_);
    ASSERT_TRUE(WaitFor([&] {
      HWND w = window_;
      return w && platform::display::XWindowOf(w) != 0 && platform::display::PresentCount() > 0;
    }));
  }
  void TearDown() override {
    // The thread is joined first; the window procedure uses the record until then.
    EndWindowThread(thread_, window_);
    g_recorded = nullptr;
  }
  // The recorded messages of these kinds, in order.
  std::vector<MSG> Only(std::initializer_list<UINT> kinds) {
    std::lock_guard lock(recorded_.mu);
    std::vector<MSG> out;
    for (const MSG& m : recorded_.details)
      if (std::find(kinds.begin(), kinds.end(), m.message) != kinds.end()) out.push_back(m);
    return out;
  }
  // Tells whether a message of this kind has come since the last Forget. Messages from the
  // window's creation count too, so a test that waits for a new one has to call Forget first.
  bool Got(UINT msg) {
    std::lock_guard lock(recorded_.mu);
    for (UINT m : recorded_.messages)
      if (m == msg) return true;
    return false;
  }
  // Clears both lists in one go so they stay in step. It belongs before the input whose messages
  // are awaited: otherwise the WM_SIZE or WM_MOVE of the window's own creation could end a wait at
  // once.
  void Forget() {
    std::lock_guard lock(recorded_.mu);
    recorded_.messages.clear();
    recorded_.details.clear();
  }

  Recorded recorded_;
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
};

// The change starts on the X side, made by xdotool as another client, and the test follows it to
// the window layer's messages and rectangle.
TEST_F(PlainWindowTest, MovingAndSizingTheXWindowMovesAndSizesTheWindow) {
  Open(WS_OVERLAPPEDWINDOW);
  ExpectScreenMatchesRender(window_, "plain_shown");
  Forget();
  const std::string id = std::to_string(platform::display::XWindowOf(window_));
  ASSERT_EQ(Xdo({"windowmove", id, "300", "200"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return Got(WM_MOVE); }));
  RECT r{};
  GetWindowRect(window_, &r);
  // With no window manager there is no frame, and this window has no menu bar, so the X window's
  // corner is the window's corner.
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.top, 200);
  // The window's sizing limits are the window manager's size hints.
  const std::string hints = WindowPropertyText(
      server_.display(), platform::display::XWindowOf(window_), "WM_NORMAL_HINTS");
  // The property is read as decimal numbers with spaces between them. The outer spaces in the
  // pattern keep it from matching inside longer numbers such as 1150 or 1000.
  EXPECT_NE(hints.find(" 150 100 "), std::string::npos) << hints;
  ASSERT_EQ(Xdo({"windowsize", id, "250", "160"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return Got(WM_SIZE); }));
  GetWindowRect(window_, &r);
  EXPECT_EQ(r.right - r.left, 250);
  EXPECT_EQ(r.bottom - r.top, 160);
  ExpectScreenMatchesRender(window_, "plain_resized");
}

// Makes three windows that differ in owner, caption and style, and reads what other X clients can
// learn about them. They live on the test's own thread and no message loop runs, so the calls
// themselves have to bring the properties to X.
TEST_F(DisplayTest, TheXWindowCarriesTheTitleTheClassIconAndTheHints) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.lpszClassName = "KrDisplayHinted";
  RegisterClassA(&wc);
  HWND owner =
      CreateWindowExA(0, "KrDisplayHinted",
                      "Gr\xFC\xDF"
                      "e \x80"
                      "5",
                      WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(owner, SW_SHOW);
  // It has a caption but no WS_SYSMENU, is topmost and has an owner. Each of these three leads to
  // a property checked below.
  HWND popup = CreateWindowExA(WS_EX_TOPMOST, "KrDisplayHinted", "No close", WS_POPUP | WS_CAPTION,
                               30, 30, 120, 60, owner, nullptr, nullptr, nullptr);
  ShowWindow(popup, SW_SHOW);
  HWND menu_like = CreateWindowExA(0, "KrDisplayHinted", "", WS_POPUP | WS_BORDER, 300, 40, 80, 50,
                                   owner, nullptr, nullptr, nullptr);
  // Shown without being activated, as a menu is: it must not take the activation from the popup
  // before it.
  ShowWindow(menu_like, SW_SHOWNA);
  const std::string& x = server_.display();
  const auto owner_id = platform::display::XWindowOf(owner);
  const auto popup_id = platform::display::XWindowOf(popup);
  EXPECT_EQ(WindowPropertyText(x, owner_id, "_NET_WM_NAME"),
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC"
            "5");
  // The icon property starts with its width and height, so only these first two numbers are
  // compared and not the pixels after them.
  EXPECT_EQ(WindowPropertyText(x, owner_id, "_NET_WM_ICON").rfind("32 32 ", 0), 0u);
  EXPECT_EQ(WindowProperty32(x, owner_id, "WM_TRANSIENT_FOR"), 0u);
  // Owned, topmost, no system menu: transient for the owner, above, no close function.
  EXPECT_EQ(WindowProperty32(x, popup_id, "WM_TRANSIENT_FOR"), owner_id);
  // Compares the first two numbers of the property. The space after the second belongs to the
  // pattern, so a longer number that starts with the same digit does not pass.
  EXPECT_EQ(WindowPropertyText(x, popup_id, "_MOTIF_WM_HINTS").substr(0, 4), "3 4 ");
  const std::string above = WindowPropertyText(x, popup_id, "_NET_WM_STATE");
  EXPECT_FALSE(above.empty());
  // No space means a single value, so being above is the one state the window has at this point.
  EXPECT_EQ(above.find(' '), std::string::npos) << above;
  // Disabling the owner makes the owned window modal.
  EnableWindow(owner, FALSE);
  // The property now has two values: a new one in front and the earlier one after it.
  // WindowProperty32 reads the first, so the comparison fixes both the number of states and their
  // order.
  EXPECT_EQ(WindowPropertyText(x, popup_id, "_NET_WM_STATE"),
            std::to_string(WindowProperty32(x, popup_id, "_NET_WM_STATE")) + " " + above);
  EnableWindow(owner, TRUE);
  // A captionless popup is placed by us, at its exact rectangle.
  const auto menu_id = platform::display::XWindowOf(menu_like);
  ASSERT_NE(menu_id, 0u);
  // A compositing manager learns what it is, though no window manager places it.
  EXPECT_EQ(WindowProperty32(x, menu_id, "_NET_WM_WINDOW_TYPE"),
            Atom32(x, "_NET_WM_WINDOW_TYPE_POPUP_MENU"));
  EXPECT_EQ(WindowProperty32(x, popup_id, "_NET_WM_WINDOW_TYPE"),
            Atom32(x, "_NET_WM_WINDOW_TYPE_DIALOG"));
  const CommandResult geometry = Xdo({"getwindowgeometry", std::to_string(menu_id)});
  EXPECT_NE(geometry.output.find("Position: 300,40"), std::string::npos) << geometry.output;
  EXPECT_NE(geometry.output.find("Geometry: 80x50"), std::string::npos) << geometry.output;
  // A zero-sized window stays off X.
  HWND empty = CreateWindowExA(0, "KrDisplayHinted", "Empty", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                               nullptr, nullptr, nullptr, nullptr);
  ShowWindow(empty, SW_SHOW);
  // X does not allow a window without width or height, so the window exists for the window layer
  // but has no X id.
  EXPECT_EQ(platform::display::XWindowOf(empty), 0u);
  DestroyWindow(empty);
  // This takes the popup and the menu-like window along, as a destroyed owner does with the
  // windows it owns.
  DestroyWindow(owner);
}

TEST_F(PlainWindowTest, PointerKeysAndExposuresBecomeTheMessagesAUserWouldCause) {
  Open(WS_OVERLAPPEDWINDOW);
  Forget();
  // Two quick presses: a double click by the window layer's rule, in client coordinates.
  ASSERT_EQ(
      Xdo({"mousemove", "100", "100", "click", "--repeat", "2", "--delay", "30", "1"}).exit_code,
      0);
  const std::initializer_list<UINT> buttons{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
  // Two clicks make four messages: down, up, double-click, up. The second press is therefore entry
  // 2, and it comes as WM_LBUTTONDBLCLK in place of a second WM_LBUTTONDOWN.
  ASSERT_TRUE(WaitFor([&] { return Only(buttons).size() == 4; }));
  const std::vector<MSG> clicks = Only(buttons);
  EXPECT_EQ(clicks[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(clicks[2].message, static_cast<UINT>(WM_LBUTTONDBLCLK));
  // The pointer is at 100,100 on the screen and the window at 40,50, which leaves 60,50 inside the
  // window.
  EXPECT_EQ(clicks[0].lParam, MAKELPARAM(60, 50));
  EXPECT_TRUE(Got(WM_MOUSEMOVE));

  // The wheel (button 5: towards the user) goes to the focus window.
  ASSERT_EQ(Xdo({"click", "5"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return Got(WM_MOUSEWHEEL); }));
  // The distance is a signed number in the high word. Without the cast to SHORT, one notch of -120
  // would read as 65416.
  EXPECT_EQ(static_cast<SHORT>(HIWORD(Only({WM_MOUSEWHEEL}).front().wParam)), -120);

  // Alt makes system keys; the character comes as WM_SYSCHAR.
  ASSERT_EQ(Xdo({"key", "alt+x"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return Got(WM_SYSCHAR); }));
  // The Alt key makes a WM_SYSKEYDOWN of its own before the letter's, so the last one is taken.
  // The key message carries the capital letter as key code, the character message the small letter
  // that was typed.
  EXPECT_EQ(Only({WM_SYSKEYDOWN}).back().wParam, static_cast<WPARAM>('X'));
  EXPECT_EQ(Only({WM_SYSCHAR}).front().wParam, static_cast<WPARAM>('x'));

  // Uncovered, the window shows its last picture again without being asked to paint.
  Forget();
  // The covering window spans 30..150 by 40..120 on the screen. The black block lies at 50..100 by
  // 60..90, so the part that has to come back is more than plain background.
  ASSERT_TRUE(CoverAndUncover(server_.display(), 30, 40, 120, 80));
  WindowImage composed, screen;
  ASSERT_TRUE(platform::ComposeWindowImage(window_, &composed));
  // No tolerance here: the picture sent again is the stored one, so it has to be equal to the last
  // pixel.
  EXPECT_TRUE(WaitFor([&] {
    return GrabWindow(server_.display(), platform::display::XWindowOf(window_), &screen) &&
           DifferingShare(screen, composed) == 0;
  }));
  // Asked after the picture is back, when a repaint that had been needed for it would already have
  // been recorded.
  EXPECT_FALSE(Got(WM_PAINT));
}

TEST_F(PlainWindowTest, TheCaptureGetsAClickOutsideEveryWindowOfOurs) {
  Open(WS_OVERLAPPEDWINDOW);
  HWND hwnd = window_;
  // The capture belongs to a thread, so it has to be taken on the window's own thread and, at the
  // end of the test, released there.
  ASSERT_TRUE(platform::wm::RunOnWindowThread(hwnd, [hwnd] { SetCapture(hwnd); }));
  Forget();
  // Far from the window (at 40,50 200x120), where only the root window is.
  ASSERT_TRUE(WaitFor([&] {
    // The click is part of the condition and is repeated until one arrives, because the first may
    // come before the capture has taken effect on the server. The check below uses the first press
    // recorded, however many followed.
    Xdo({"mousemove", "700", "600", "click", "1"});
    return Got(WM_LBUTTONDOWN);
  }));
  const MSG down = Only({WM_LBUTTONDOWN}).front();
  // Relative to the window although it lies far outside: 660 across and 550 down from its corner.
  EXPECT_EQ(down.lParam, MAKELPARAM(700 - 40, 600 - 50));
  ASSERT_TRUE(platform::wm::RunOnWindowThread(hwnd, [] { ReleaseCapture(); }));
}

// ---- Popup menus worked by a person (no interaction provider) ---------------------------------

constexpr UINT kTrack = WM_APP + 1;
constexpr UINT kFirstItem = 301, kSecondItem = 302;
// Has three kinds of value: -1 while no menu has ended, 0 when one ended without a choice, else
// the id of the chosen item. It is set back to -1 before a menu is opened, and the tests wait for
// it to change.
std::atomic<int> g_chosen{-1};
std::atomic<int> g_commands{0};

// Opens a menu when asked by kTrack. The message has to be posted, not sent: TrackPopupMenu runs a
// loop of its own until the menu closes, and a sender would be stuck for as long.
LRESULT MenuOwnerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kTrack) {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, kFirstItem, "&First");
    AppendMenuA(menu, MF_STRING, kSecondItem, "&Second\tCtrl+S");
    // With TPM_RETURNCMD the choice is the return value and no WM_COMMAND follows, which is why
    // the tests expect the command count to stay 0.
    g_chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD, 300, 300, 0, hwnd, nullptr));
    DestroyMenu(menu);
    return 0;
  }
  if (msg == WM_COMMAND) ++g_commands;
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

class PopupMenuTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    g_chosen = -1;
    g_commands = 0;
    thread_ = RunWindowThread({.class_name = "KrDisplayMenuOwner",
                               .proc = MenuOwnerProc,
                               .title = "Owner",
                               .style = WS_OVERLAPPEDWINDOW,
                               .at = {40, 50, 400, 300},
                               .background = WHITE_BRUSH},
                              &window_);
    // The owner has to be on X with its current picture before a menu is opened over it.
    ASSERT_TRUE(WaitFor([&] {
      HWND w = window_;
      return w && platform::display::UpToDate(w);
    }));
  }
  void TearDown() override { EndWindowThread(thread_, window_); }
  // Opens the popup and waits until X shows it.
  HWND Track() {
    // Set back before the message is posted. The other way round, a quick answer could be
    // overwritten and the test would wait for it in vain.
    g_chosen = -1;
    PostMessageA(window_, kTrack, 0, 0);
    HWND popup = nullptr;
    EXPECT_TRUE(WaitFor([&] {
      popup = FindWindowA(WC_MENUPOPUPA, nullptr);
      return popup && platform::display::UpToDate(popup);
    }));
    return popup;
  }

  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
};

TEST_F(PopupMenuTest, AClickOnAnItemChoosesItAndAClickAwayClosesTheMenuWithNothing) {
  HWND popup = Track();
  ASSERT_TRUE(popup);
  ExpectScreenMatchesRender(popup, "popup_menu");
  RECT r{};
  GetWindowRect(popup, &r);
  // The second row (rows start 3 pixels down, each a text line and 6 pixels high).
  const int row = (r.bottom - r.top - 6) / 2;
  ClickAt(POINT{r.left + 30, r.top + 3 + row + row / 2});
  ASSERT_TRUE(WaitFor([&] { return g_chosen != -1; }));
  EXPECT_EQ(g_chosen, static_cast<int>(kSecondItem));
  // The answer is stored after the menu's loop has returned, so the popup's window must be gone by
  // now.
  EXPECT_FALSE(IsWindow(popup));

  // A press on the root window, far from every window of ours, reaches the loop through the grab.
  ASSERT_TRUE(Track());
  ClickAt(POINT{900, 700});
  ASSERT_TRUE(WaitFor([&] { return g_chosen != -1; }));
  EXPECT_EQ(g_chosen, 0);
  EXPECT_EQ(FindWindowA(WC_MENUPOPUPA, nullptr), nullptr);
  EXPECT_EQ(g_commands, 0);
}

TEST_F(PopupMenuTest, ArrowsEnterMnemonicsAndEscapeReachTheOpenMenu) {
  ASSERT_TRUE(Track());
  // The menu opens with no row selected: the first Down goes to the first item, the second to the
  // second.
  ASSERT_EQ(Xdo({"key", "Down", "Down", "Return"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return g_chosen != -1; }));
  EXPECT_EQ(g_chosen, static_cast<int>(kSecondItem));

  ASSERT_TRUE(Track());
  ASSERT_EQ(Xdo({"key", "s"}).exit_code, 0);  // the mnemonic
  ASSERT_TRUE(WaitFor([&] { return g_chosen != -1; }));
  EXPECT_EQ(g_chosen, static_cast<int>(kSecondItem));

  ASSERT_TRUE(Track());
  ASSERT_EQ(Xdo({"key", "Escape"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return g_chosen != -1; }));
  EXPECT_EQ(g_chosen, 0);
  EXPECT_EQ(g_commands, 0);
}

// Declared here for the tests above its definition. The default owner is given here and cannot be
// given again there.
HWND ShowPlainHere(HWND owner = nullptr);

// Another client holds pointer and keyboard: the menu's own grabs are refused, so only the
// owner's losing the focus can end it, and it does.
TEST_F(PopupMenuTest, WithItsGrabsRefusedTheMenuClosesWhenTheOwnerLosesTheFocus) {
  // A connection of its own, so the server treats it as another client and not as the program
  // under test.
  xcb_connection_t* other = xcb_connect(server_.display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(other));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  auto* pointer = xcb_grab_pointer_reply(
      other,
      xcb_grab_pointer(other, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr);
  auto* keyboard = xcb_grab_keyboard_reply(
      other,
      xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr);
  // A reply comes for a refused grab too, so the status has to be looked at. Only when both grabs
  // are held does the rest of the test prove anything.
  ASSERT_TRUE(pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS);
  ASSERT_TRUE(keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS);
  // xcb hands its replies over as malloc memory, which the caller has to free.
  std::free(pointer);
  std::free(keyboard);
  ASSERT_TRUE(Track());
  // The other client moves the focus away from the owner.
  xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, root, XCB_CURRENT_TIME);
  // xcb keeps requests in a buffer until it waits for a reply or is flushed. The focus request has
  // no reply, so without this line it might not leave.
  xcb_flush(other);
  ASSERT_TRUE(WaitFor([&] { return g_chosen != -1; }));
  EXPECT_EQ(g_chosen, 0);
  EXPECT_EQ(FindWindowA(WC_MENUPOPUPA, nullptr), nullptr);
  xcb_disconnect(other);
}

// ---- The menu bar in the window's X window ------------------------------------------------------

std::atomic<int> g_hello{0};

// Counts the menu command and paints a black block. The block makes it visible in the picture
// where the client area begins.
LRESULT MenuBarProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND && LOWORD(wparam) == ID_SAY_HELLO) ++g_hello;
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{10, 10, 60, 40};
    FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST_F(PopupMenuTest, TheMenuBarShowsAboveTheClientAreaAndWorksByClickAndByAltLetter) {
  // The fixture's own window is open as well, but this test works on a second one. Its thread and
  // handle are locals, so the test ends that thread itself at the bottom.
  g_hello = 0;
  std::atomic<HWND> window{nullptr};
  platform::controls::RegisterStandardControls();
  std::thread thread =
      RunWindowThread({.class_name = "KrDisplayMenuBar",
                       .proc = MenuBarProc,
                       .title = "With a menu",
                       .style = WS_OVERLAPPEDWINDOW,
                       .at = {300, 200, 240, 140},
                       .background = WHITE_BRUSH,
                       .ready =
                           [](HWND hwnd) {
                             HMENU bar = CreateMenu();
                             HMENU say = CreatePopupMenu();
                             AppendMenuA(say, MF_STRING, ID_SAY_HELLO, "&Hello");
                             AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(say), "&Say");
                             AppendMenuA(bar, MF_STRING | MF_GRAYED, 999, "&Later");
                             SetMenu(hwnd, bar);
                           }},
                      &window);
  ASSERT_TRUE(WaitFor([&] { return window.load() && platform::display::UpToDate(window); }));
  HWND hwnd = window;
  const int bar = platform::MenuBarHeight();
  RECT r{};
  GetWindowRect(hwnd, &r);
  // The window's own rectangle stays the client area; the X window adds the bar above it.
  EXPECT_EQ(r.top, 200);
  WindowImage screen;
  // Checks the height and then two points of the client area, both moved down by the bar: 20,20
  // lies in the black block and 200,100 on the white background. They differ only once the client
  // area has been painted below the bar.
  ASSERT_TRUE(WaitFor([&] {
    return GrabWindow(server_.display(), platform::display::XWindowOf(hwnd), &screen) &&
           screen.height == 140 + bar &&
           screen.pixels[static_cast<size_t>(bar + 20) * 240 + 20] !=
               screen.pixels[static_cast<size_t>(bar + 100) * 240 + 200];
  })) << screen.width
      << "x" << screen.height << " with a bar of " << bar;
  SaveImagePng(screen, platform::testing::ScopedSandbox::ArtefactPath("menu_bar_x11.png"));

  // A click on "Say", then on "Hello".
  ClickAt(POINT{r.left + 15, r.top - bar / 2});
  HWND popup = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    popup = FindWindowA(WC_MENUPOPUPA, nullptr);
    return popup && platform::display::UpToDate(popup);
  }));
  RECT pr{};
  GetWindowRect(popup, &pr);
  EXPECT_EQ(pr.top, r.top);  // under the bar
  ClickAt(POINT{pr.left + 30, (pr.top + pr.bottom) / 2});
  ASSERT_TRUE(WaitFor([&] { return g_hello == 1; }));

  // Alt+S, then H.
  ASSERT_TRUE(WaitFor([&] { return FindWindowA(WC_MENUPOPUPA, nullptr) == nullptr; }));
  ASSERT_EQ(Xdo({"key", "alt+s"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] {
    popup = FindWindowA(WC_MENUPOPUPA, nullptr);
    return popup && platform::display::UpToDate(popup);
  }));
  ASSERT_EQ(Xdo({"key", "h"}).exit_code, 0);
  // The count goes from 1 to 2, so the keyboard's command is told apart from the click's.
  ASSERT_TRUE(WaitFor([&] { return g_hello == 2; }));
  EndWindowThread(thread, hwnd);
  EXPECT_EQ(g_hello, 2);
}

// ---- Message boxes a person answers -------------------------------------------------------------

class MessageBoxTest : public DisplayTest {
 protected:
  // A test that gave up early may leave its box open, and the thread is blocked in MessageBoxA
  // until someone answers. Closing the box by its title lets the thread end.
  void TearDown() override {
    if (thread_.joinable()) {
      if (HWND box = FindWindowA("#32770", "Box")) PostMessageA(box, WM_CLOSE, 0, 0);
      thread_.join();
    }
  }
  // Shows a box on a thread of its own and waits until X shows it with the keyboard.
  HWND Show(UINT style, const std::string& text = "Send the message now?") {
    if (thread_.joinable()) thread_.join();
    // Set back before the new thread starts, so an answer of the box before cannot be taken for
    // the new one. -1 is not a value MessageBoxA returns.
    answer_ = -1;
    // Style and text are copied into the thread, because the box uses the text for as long as it
    // is open.
    thread_ = std::thread(
        [this, style, text] { answer_ = MessageBoxA(nullptr, text.c_str(), "Box", style); });
    HWND box = nullptr;
    EXPECT_TRUE(WaitFor([&] {
      box = FindWindowA("#32770", "Box");
      return box && platform::display::UpToDate(box) &&
             XFocus(server_.display()) == platform::display::XWindowOf(box);
    }));
    return box;
  }
  // Waits for the answer and joins, so it can be called once for each Show. The tear-down then
  // finds nothing left to do.
  int Answer() {
    EXPECT_TRUE(WaitFor([&] { return answer_ != -1; }));
    thread_.join();
    return answer_;
  }

  std::thread thread_;
  std::atomic<int> answer_{-1};
};

TEST_F(MessageBoxTest, EnterGivesTheDefaultButtonAClickItsButtonAndEscNothingWithoutCancel) {
  HWND box = Show(MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
  ASSERT_TRUE(box);
  ExpectScreenMatchesRender(box, "message_box_yes_no");
  // The second button is the default here, so Return has to give No although Yes comes first.
  ASSERT_EQ(Xdo({"key", "Return"}).exit_code, 0);
  EXPECT_EQ(Answer(), IDNO);

  box = Show(MB_YESNO | MB_DEFBUTTON2);
  ASSERT_TRUE(box);
  ClickAt(Centre(box, IDYES));
  EXPECT_EQ(Answer(), IDYES);

  // Esc answers nothing without Cancel; Alt+N then picks "&No".
  box = Show(MB_YESNO);
  ASSERT_TRUE(box);
  // Both keys go out without a wait between them, and they arrive in order. Had Escape closed the
  // box, the answer would not be the one Alt+N gives.
  ASSERT_EQ(Xdo({"key", "Escape"}).exit_code, 0);
  ASSERT_EQ(Xdo({"key", "alt+n"}).exit_code, 0);
  EXPECT_EQ(Answer(), IDNO);
}

TEST_F(MessageBoxTest, EscGivesCancelWhereTheSetHasOneAndOkForOkAlone) {
  ASSERT_TRUE(Show(MB_OKCANCEL | MB_ICONEXCLAMATION));
  ASSERT_EQ(Xdo({"key", "Escape"}).exit_code, 0);
  EXPECT_EQ(Answer(), IDCANCEL);
  ASSERT_TRUE(Show(MB_OK | MB_ICONHAND));
  ASSERT_EQ(Xdo({"key", "Escape"}).exit_code, 0);
  // A box with OK alone has nothing to cancel, so Escape counts as its one button.
  EXPECT_EQ(Answer(), IDOK);
}

TEST_F(MessageBoxTest, ATaskModalBoxWithoutOwnerDisablesTheThreadsWindowsWhileItShows) {
  std::atomic<HWND> plain{nullptr};
  std::atomic<bool> enabled_after{false};
  // Window and box have to be on one thread, because MB_TASKMODAL without an owner disables the
  // windows of the calling thread. The fixture's thread and answer are used directly, so Answer()
  // works as after Show.
  thread_ = std::thread([&] {
    HWND hwnd = ShowPlainHere();
    plain = hwnd;
    answer_ = MessageBoxA(nullptr, "Wait for me", "Box", MB_OK | MB_TASKMODAL);
    // Read right after the box has returned, on the same thread. Answer() joins that thread, so
    // the value is there when the test looks at it.
    enabled_after = IsWindowEnabled(hwnd) != FALSE;
    DestroyWindow(hwnd);
  });
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    box = FindWindowA("#32770", "Box");
    return box && platform::display::UpToDate(box);
  }));
  EXPECT_FALSE(IsWindowEnabled(plain));
  ASSERT_EQ(Xdo({"key", "Return"}).exit_code, 0);
  EXPECT_EQ(Answer(), IDOK);
  EXPECT_TRUE(enabled_after);
}

TEST_F(MessageBoxTest, ATextTooLongForTheScreenIsCutAndTheBoxStaysInsideTheWorkArea) {
  std::string text;
  // 400 lines are far more than a screen 768 pixels high can show. The last words mark the end of
  // the text, so it can be checked whether the cut part is still to be had somewhere.
  for (int i = 0; i < 400; ++i) text += "Line " + std::to_string(i) + " of a very long report.\n";
  text += "THE END";
  // Capturing starts before the box is made and ends after it is answered, so a text written at
  // any point in between is caught.
  testing::internal::CaptureStderr();
  HWND box = Show(MB_OK, text);
  ASSERT_TRUE(box);
  RECT r{};
  GetWindowRect(box, &r);
  const RECT work = platform::wm::WorkArea();
  EXPECT_GE(r.top, work.top);
  EXPECT_LE(r.bottom, work.bottom);
  ExpectScreenMatchesRender(box, "message_box_long");
  ASSERT_EQ(Xdo({"key", "Return"}).exit_code, 0);
  EXPECT_EQ(Answer(), IDOK);
  const std::string err = testing::internal::GetCapturedStderr();
  // The end of the text does not fit in the box, but it must be found in full on stderr.
  EXPECT_NE(err.find("THE END"), std::string::npos);
}

// ---- File dialogs a person uses
// -------------------------------------------------------------------

class FileDialogTest : public DisplayTest {
 protected:
  void TearDown() override {
    if (thread_.joinable()) {
      HWND d = nullptr;
      // Asks for done_ first, so the handle stays null when the dialog has already ended and
      // nothing is posted. Otherwise the wait fills in the handle of the dialog that has to be
      // cancelled.
      WaitFor([&] { return done_ || (d = FindWindowA("#32770", "Open")) != nullptr; });
      if (d != nullptr) PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
      thread_.join();
    }
  }
  // Opens the dialog in `folder` on a thread of its own and waits until X shows it.
  HWND Open(const std::string& folder, DWORD flags) {
    // The dialog takes windows-1252 names, while the sandbox's paths are UTF-8. The converted path
    // is kept in the fixture because the structure only points to it while the dialog's thread
    // runs.
    folder_ = platform::Utf8ToCp1252(folder);
    done_ = false;
    thread_ = std::thread([this, flags] {
      OPENFILENAMEA ofn{};
      ofn.lStructSize = sizeof ofn;
      // Pairs of a label and a pattern, each ended by a zero byte, with one more zero at the end
      // of the list. That last one is the literal's own terminator. The index in the next line
      // counts the pairs from 1.
      ofn.lpstrFilter = "Text files\0*.txt\0All files\0*.*\0";
      ofn.nFilterIndex = 1;
      ofn.lpstrFile = file_;
      ofn.nMaxFile = sizeof file_;
      ofn.lpstrInitialDir = folder_.c_str();
      ofn.Flags = flags;
      result_ = GetOpenFileNameA(&ofn);
      // The error belongs to the thread that ran the dialog and to its last dialog, so it is read
      // here and not in the test. The done flag comes last and covers all the values before it.
      error_ = CommDlgExtendedError();
      done_ = true;
    });
    HWND dialog = nullptr;
    EXPECT_TRUE(WaitFor([&] {
      dialog = FindWindowA("#32770", "Open");
      return dialog && platform::display::UpToDate(dialog) &&
             XFocus(server_.display()) == platform::display::XWindowOf(dialog);
    }));
    return dialog;
  }
  // The join makes file_ readable: it is a plain buffer that the dialog's thread writes to, so
  // tests look at it only after this call.
  void Finish() {
    ASSERT_TRUE(WaitFor([&] { return done_.load(); }));
    thread_.join();
  }
  std::string Status(HWND dialog) {
    char text[256] = {};
    GetDlgItemTextA(dialog, 1005, text, sizeof text);
    return text;
  }
  // Double-clicks the list's row that shows `shown`.
  void DoubleClickRow(HWND dialog, const std::string& shown) {
    // Finds the row by its exact text, searching from the start of the list, and double-clicks its
    // middle with two presses 30 ms apart. The text has to be in the form the list shows:
    // windows-1252, and with a slash at the end for a folder.
    HWND list = GetDlgItem(dialog, 1002);
    const LRESULT row = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(shown.c_str()));
    ASSERT_GE(row, 0) << shown;
    RECT item{};
    SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    POINT p{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ClientToScreen(list, &p);
    ASSERT_EQ(Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "--repeat", "2",
                   "--delay", "30", "1"})
                  .exit_code,
              0);
  }

  std::thread thread_;
  std::string folder_;
  char file_[260] = {};
  std::atomic<BOOL> result_{FALSE};
  std::atomic<DWORD> error_{0};
  std::atomic<bool> done_{false};
};

TEST_F(FileDialogTest, ATypedPathIsCheckedAsAnyAnswerAndCancelEndsWithoutAnError) {
  const std::string folder = sandbox_.Path("docs");
  std::filesystem::create_directories(folder);
  platform::testing::WriteFile(folder + "/report.txt", "x");
  HWND dialog = Open(folder, OFN_FILEMUSTEXIST);
  ASSERT_TRUE(dialog);
  ExpectScreenMatchesRender(dialog, "file_dialog");
  // A missing file is refused and the dialog stays.
  ASSERT_EQ(Xdo({"type", folder + "/missing.txt"}).exit_code, 0);
  ASSERT_EQ(Xdo({"key", "Return"}).exit_code, 0);
  EXPECT_TRUE(WaitFor([&] { return Status(dialog) == "There is no such file."; }))
      << Status(dialog);
  EXPECT_FALSE(done_);
  // An existing one, typed whole, is the answer.
  ASSERT_EQ(Xdo({"key", "ctrl+a", "BackSpace"}).exit_code, 0);
  ASSERT_EQ(Xdo({"type", folder + "/report.txt"}).exit_code, 0);
  ASSERT_EQ(Xdo({"key", "Return"}).exit_code, 0);
  Finish();
  EXPECT_TRUE(result_);
  EXPECT_EQ(std::string(file_), folder + "/report.txt");

  dialog = Open(folder, 0);
  ASSERT_TRUE(dialog);
  ClickAt(Centre(dialog, IDCANCEL));
  Finish();
  EXPECT_FALSE(result_);
  // A cancelled dialog and a failed one both return FALSE; an error of 0 says that it was
  // cancelled.
  EXPECT_EQ(error_, 0u);
}

TEST_F(FileDialogTest, ANameOutsideTheCodePageIsListedButCannotBeChosen) {
  const std::string folder = sandbox_.Path("names");
  std::filesystem::create_directories(folder + "/sub");
  platform::testing::WriteFile(folder +
                                   "/Gr\xC3\xBC\xC3\x9F"
                                   "e.txt",
                               "x");
  platform::testing::WriteFile(folder + "/\xE6\x97\xA5\xE6\x9C\xAC.txt", "x");
  HWND dialog = Open(folder, OFN_FILEMUSTEXIST);
  ASSERT_TRUE(dialog);
  ExpectScreenMatchesRender(dialog, "file_dialog_names");
  DoubleClickRow(dialog, "??.txt");
  EXPECT_TRUE(WaitFor([&] { return Status(dialog) == "This name cannot be used here."; }))
      << Status(dialog);
  EXPECT_FALSE(done_);
  // The dialog is still open after the refusal and takes a name that the code page can hold, given
  // here in the form the list shows.
  DoubleClickRow(dialog,
                 "Gr\xFC\xDF"
                 "e.txt");
  Finish();
  EXPECT_TRUE(result_);
  EXPECT_EQ(std::string(file_), platform::Utf8ToCp1252(folder) +
                                    "/Gr\xFC\xDF"
                                    "e.txt");
}

TEST_F(FileDialogTest, AFolderIsEnteredByDoubleClickAndAnUnreadableOneSaysSo) {
  const std::string folder = sandbox_.Path("tree");
  std::filesystem::create_directories(folder + "/inner");
  std::filesystem::create_directories(folder + "/locked");
  platform::testing::WriteFile(folder + "/inner/deep.txt", "x");
  HWND dialog = Open(folder, 0);
  ASSERT_TRUE(dialog);
  DoubleClickRow(dialog, "inner/");
  HWND list = GetDlgItem(dialog, 1002);
  // Asks the list itself, because its content changes on the dialog's thread some time after the
  // double-click.
  auto has = [&](const char* shown) {
    return SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>(shown)) >= 0;
  };
  EXPECT_TRUE(WaitFor([&] { return has("deep.txt"); }));
  // The mode is taken away only after the tree has been built and is given back at the end, so
  // that the sandbox can be cleared. The dialog is left open here; the tear-down cancels it.
  if (geteuid() != 0) {  // root reads every folder
    ::chmod((folder + "/locked").c_str(), 0);
    DoubleClickRow(dialog, "..");
    EXPECT_TRUE(WaitFor([&] { return has("locked/"); }));
    DoubleClickRow(dialog, "locked/");
    EXPECT_TRUE(WaitFor([&] { return Status(dialog) == "This folder cannot be read."; }))
        << Status(dialog);
    ::chmod((folder + "/locked").c_str(), 0700);
  }
}

// ---- The notification-area icon in the X system tray
// ----------------------------------------------

constexpr UINT kTrayCallback = WM_APP + 7;
constexpr UINT kTrayCommand = 401;
// The mouse messages the icon has reported, in order. Written by the owner's thread and read by
// the test, so under the mutex.
struct TrayRecord {
  std::mutex mu;
  std::vector<LPARAM> callbacks;
};
TrayRecord* g_tray = nullptr;

LRESULT TrayOwnerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kTrayCallback) {
    {
      // The lock ends with this block, before the menu opens. TrackPopupMenu does not return while
      // the menu is up, and a lock held that long would stop the test when it reads the callbacks.
      std::lock_guard lock(g_tray->mu);
      g_tray->callbacks.push_back(lparam);
    }
    if (lparam == WM_RBUTTONUP) {  // the engine's way: a popup menu where the pointer is
      POINT at{};
      GetCursorPos(&at);
      HMENU menu = CreatePopupMenu();
      AppendMenuA(menu, MF_STRING, kTrayCommand, "&Open Korvanta");
      g_chosen =
          static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD, at.x, at.y, 0, hwnd, nullptr));
      DestroyMenu(menu);
    }
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// The icon's owner is a hidden window on a thread with its own loop. Tests differ in when a tray
// manager comes, so none is started here.
class TrayTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    g_tray = &record_;
    g_chosen = -1;
    // Hidden, as the engine's own window: only the icon shows.
    thread_ = RunWindowThread({.class_name = "KrDisplayTrayOwner",
                               .proc = TrayOwnerProc,
                               .title = "Tray owner",
                               .style = WS_OVERLAPPEDWINDOW,
                               .at = {0, 0, 100, 100},
                               .show = false},
                              &window_);
    // A hidden window shows no picture, so the handle is all there is to wait for.
    ASSERT_TRUE(WaitFor([&] { return window_.load() != nullptr; }));
  }
  void TearDown() override {
    EndWindowThread(thread_, window_);
    g_tray = nullptr;
  }
  // Adds the icon or changes it, on the owner's thread.
  BOOL Notify(DWORD message, UINT flags, const char* info = "", UINT timeout = 0) {
    // Runs the call on the owner's thread and brings its answer back. The promise is a local that
    // the other thread refers to, which holds because get() waits for the value.
    std::promise<BOOL> done;
    auto answer = done.get_future();
    HWND owner = window_;
    platform::wm::RunOnWindowThread(owner, [&done, owner, message, flags, info, timeout] {
      NOTIFYICONDATAA data{};
      data.cbSize = sizeof data;
      data.hWnd = owner;
      // The same id that Icon() asks for; the two have to be changed together.
      data.uID = 1;
      data.uFlags = flags;
      data.uCallbackMessage = kTrayCallback;
      data.hIcon = LoadIconA(nullptr, IDI_INFORMATION);
      std::strcpy(data.szTip, "Korvanta: 2 messages waiting");
      std::strcpy(data.szInfoTitle, "Message sent");
      // The structure starts as zeros and one byte is left out of the copy, so a text that is too
      // long is cut and still ends with a zero. All fields are filled each time; the flags say
      // which of them count.
      std::strncpy(data.szInfo, info, sizeof data.szInfo - 1);
      data.uTimeout = timeout;
      done.set_value(Shell_NotifyIconA(message, &data));
    });
    return answer.get();
  }
  std::uint32_t Icon() { return platform::display::TrayIconXWindow(window_, 1); }
  std::vector<LPARAM> Callbacks() {
    std::lock_guard lock(record_.mu);
    return record_.callbacks;
  }
  void Forget() {
    std::lock_guard lock(record_.mu);
    record_.callbacks.clear();
  }
  // The centre of the docked icon on the screen (the test manager's strip, first slot).
  POINT IconCentre() {
    // The strip has eight slots of 16 pixels in the lower right corner. On a 1024x768 screen the
    // first slot starts at 896, so its centre is at 904,760.
    const SIZE screen = platform::wm::ScreenSize();
    return POINT{screen.cx - 8 * 16 + 8, screen.cy - 8};
  }

  TrayRecord record_;
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
};

TEST_F(TrayTest, ClicksOnTheDockedIconPostItsCallbackAndTheOwnersPopupMenuWorks) {
  TrayManager manager;
  std::string error;
  ASSERT_TRUE(manager.Start(server_.display(), &error)) << error;
  ASSERT_TRUE(Notify(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP));
  ASSERT_TRUE(WaitFor([&] {
    const auto docked = manager.Docked();
    // Compares the id from both sides: what the display says it docked and what the manager says
    // it received.
    return Icon() != 0 && docked.size() == 1 && docked[0] == Icon();
  }));
  WindowImage icon;
  ASSERT_TRUE(WaitFor([&] {
    // The manager may have the window before it has been drawn. The middle pixel differing from
    // the corner pixel tells that the icon's picture is there.
    return GrabWindow(server_.display(), Icon(), &icon) && icon.width == 16 &&
           icon.pixels[8 * 16 + 8] != icon.pixels[0];  // the picture, not only the background
  }));
  SaveImagePng(icon, platform::testing::ScopedSandbox::ArtefactPath("tray_icon.png"));

  // A message of another kind to the icon's window is ignored; the click after it arrives alone.
  ASSERT_TRUE(SendClientMessage(server_.display(), Icon(), "WM_PROTOCOLS", "WM_DELETE_WINDOW"));
  ClickAt(IconCentre());
  ASSERT_TRUE(WaitFor([&] { return Callbacks().size() >= 2; }));
  // The whole list is compared, so a callback caused by the foreign message would show up as an
  // extra entry.
  EXPECT_EQ(Callbacks(), (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP}));

  // The right button: the owner opens its popup menu, a person chooses from it.
  Forget();
  ASSERT_EQ(Xdo({"mousemove", std::to_string(IconCentre().x), std::to_string(IconCentre().y),
                 "click", "3"})
                .exit_code,
            0);
  HWND popup = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    popup = FindWindowA(WC_MENUPOPUPA, nullptr);
    return popup && platform::display::UpToDate(popup);
  }));
  // The owner opens its menu on the button's release, so both callbacks have been recorded by the
  // time the popup can be seen.
  EXPECT_EQ(Callbacks(), (std::vector<LPARAM>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
  RECT r{};
  GetWindowRect(popup, &r);
  // The menu has a single item, so the middle of the popup is on it.
  ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  ASSERT_TRUE(WaitFor([&] { return g_chosen != -1; }));
  EXPECT_EQ(g_chosen, static_cast<int>(kTrayCommand));
}

TEST_F(TrayTest, WithoutAManagerTheIconStaysHeadlessAndDocksWithEachManagerThatComes) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Notify(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP));
  ASSERT_TRUE(Notify(NIM_MODIFY, NIF_TIP));
  const std::string err = testing::internal::GetCapturedStderr();
  // Two calls without a manager, but one line: the notice must not be repeated with each change of
  // the icon.
  EXPECT_EQ(CountOf(err, "no system tray: notification icon kept headless"), 1u) << err;
  EXPECT_EQ(Icon(), 0u);
  // Without a place on X the icon is still known to the shell layer, and that is what lets it dock
  // later.
  EXPECT_EQ(platform::shell::ReadTray().size(), 1u);

  auto first = std::make_unique<TrayManager>();
  std::string error;
  ASSERT_TRUE(first->Start(server_.display(), &error)) << error;
  ASSERT_TRUE(WaitFor([&] { return Icon() != 0 && first->Docked().size() == 1; }));
  first->Kill();
  // The old X window has to be given up before the next manager starts; otherwise the wait after
  // that could be satisfied by the old id.
  ASSERT_TRUE(WaitFor([&] { return Icon() == 0; }));
  TrayManager second;
  ASSERT_TRUE(second.Start(server_.display(), &error)) << error;
  ASSERT_TRUE(WaitFor([&] { return Icon() != 0 && second.Docked().size() == 1; }));
  EXPECT_EQ(second.Docked()[0], Icon());
}

TEST_F(TrayTest, ABalloonClickedPostsTheBalloonClickAndOneLeftAloneClosesAtItsTimeOut) {
  TrayManager manager;
  std::string error;
  ASSERT_TRUE(manager.Start(server_.display(), &error)) << error;
  ASSERT_TRUE(Notify(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP));
  ASSERT_TRUE(WaitFor([&] { return Icon() != 0; }));
  // Thirty seconds are long enough for the balloon not to close by itself before the click comes.
  ASSERT_TRUE(Notify(NIM_MODIFY, NIF_INFO, "Your message to +47 900 00 001 was delivered.", 30000));
  std::uint32_t balloon = 0;
  WindowImage picture;
  ASSERT_TRUE(WaitFor([&] {
    balloon = platform::display::TrayBalloonXWindow();
    // A width of more than 50 pixels makes sure the picture grabbed is a laid-out balloon and not
    // a first, small window.
    return balloon && GrabWindow(server_.display(), balloon, &picture) && picture.width > 50;
  }));
  SaveImagePng(picture, platform::testing::ScopedSandbox::ArtefactPath("tray_balloon.png"));
  const std::string geometry =
      Xdo({"getwindowgeometry", std::to_string(balloon)}).output;  // "Position: x,y ..."
  const size_t at = geometry.find("Position: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  // The label is ten characters long, and atoi stops at the comma; the second number starts after
  // that comma. From "Position: 700,640" this gives 700 and 640.
  const int x = std::atoi(geometry.c_str() + at + 10);
  const int y = std::atoi(geometry.c_str() + geometry.find(',', at) + 1);
  ClickAt(POINT{x + 10, y + 10});
  ASSERT_TRUE(WaitFor([&] {
    const auto c = Callbacks();
    return std::find(c.begin(), c.end(), NIN_BALLOONUSERCLICK) != c.end();
  }));
  EXPECT_EQ(platform::display::TrayBalloonXWindow(), 0u);

  ASSERT_TRUE(Notify(NIM_MODIFY, NIF_INFO, "Left alone", 1000));
  // First seen, then gone: without this wait the next one would be satisfied before the balloon
  // has appeared.
  ASSERT_TRUE(WaitFor([&] { return platform::display::TrayBalloonXWindow() != 0; }));
  EXPECT_TRUE(WaitFor([&] { return platform::display::TrayBalloonXWindow() == 0; }));
}

// Without a window manager the test plays its part: it sets the state properties a window
// manager sets when the user minimises, restores or maximises the window.
TEST_F(PlainWindowTest, TheWindowManagersMinimisingAndMaximisingBecomeWmSizeOfTheirKind) {
  Open(WS_OVERLAPPEDWINDOW);
  const auto id = platform::display::XWindowOf(window_);
  // The kind of size change is in wParam. 99 stands for no WM_SIZE yet and is none of the kinds
  // compared below.
  auto last_size_kind = [&] {
    const std::vector<MSG> sizes = Only({WM_SIZE});
    return sizes.empty() ? WPARAM{99} : sizes.back().wParam;
  };
  Forget();
  // WM_STATE has two values, the state and an icon window, which is 0 for none. The test sets the
  // state to 3 for minimised here and to 1 for normal further down.
  ASSERT_TRUE(SetWindowProperty32(server_.display(), id, "WM_STATE", "WM_STATE", {3, 0}));
  ASSERT_TRUE(WaitFor([&] { return last_size_kind() == SIZE_MINIMIZED; }));
  EXPECT_TRUE(IsIconic(window_));
  ASSERT_TRUE(SetWindowProperty32(server_.display(), id, "WM_STATE", "WM_STATE", {1, 0}));
  ASSERT_TRUE(WaitFor([&] { return last_size_kind() == SIZE_RESTORED; }));
  EXPECT_FALSE(IsIconic(window_));
  // Both directions are set in one property change, since a window stretched in only one of them
  // is not maximised.
  ASSERT_TRUE(SetWindowProperty32(server_.display(), id, "_NET_WM_STATE", "ATOM",
                                  {Atom32(server_.display(), "_NET_WM_STATE_MAXIMIZED_VERT"),
                                   Atom32(server_.display(), "_NET_WM_STATE_MAXIMIZED_HORZ")}));
  ASSERT_TRUE(WaitFor([&] { return last_size_kind() == SIZE_MAXIMIZED; }));
  EXPECT_TRUE(IsZoomed(window_));
}

TEST_F(PlainWindowTest, TheCloseRequestReachesAWindowWithoutASystemMenuAsWmClose) {
  Open(WS_POPUP | WS_CAPTION);
  ASSERT_TRUE(SendClientMessage(server_.display(), platform::display::XWindowOf(window_),
                                "WM_PROTOCOLS", "WM_DELETE_WINDOW"));
  // The window procedure takes WM_CLOSE and does nothing, so the window is still there for the
  // tear-down.
  ASSERT_TRUE(WaitFor([&] { return Got(WM_CLOSE); }));
}

// ---- A modal dialog over its owner, and a second dialog on another thread ---------------------

struct Modal {
  // Shared by the test and both dialog threads, all of it atomic. Each dialog has a handle and a
  // done flag, and the tear-down needs both to tell a dialog still to come from one that has
  // ended.
  std::atomic<HWND> owner{nullptr};
  std::atomic<HWND> dialog{nullptr};
  std::atomic<HWND> second{nullptr};
  std::atomic<int> owner_clicks{0};
  std::atomic<bool> done{false};
  std::atomic<bool> second_done{false};
};
Modal* g_modal = nullptr;

LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_LBUTTONDOWN) ++g_modal->owner_clicks;
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

INT_PTR ModalChildProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    // Moves the dialog off the owner's upper left corner. The owner covers 20..620 by 20..420, so
    // a click at 40,40 is on the owner and not on the dialog.
    SetWindowPos(dialog, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    g_modal->dialog = dialog;
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

INT_PTR SecondProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    // Puts the second dialog to the lower right, away from the first one, so that neither covers
    // the controls clicked in the other.
    SetWindowPos(dialog, nullptr, 700, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    g_modal->second = dialog;
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

class ModalTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    g_modal = &modal_;
    // The owner is made on the same thread as the dialog. DialogBoxParamA disables it, then serves
    // the messages of both windows until the dialog ends.
    first_ = std::thread([this] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = OwnerProc;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
      wc.lpszClassName = "KrDisplayOwner";
      RegisterClassA(&wc);
      HWND owner = CreateWindowExA(0, "KrDisplayOwner", "Owner", WS_OVERLAPPEDWINDOW, 20, 20, 600,
                                   400, nullptr, nullptr, nullptr, nullptr);
      ShowWindow(owner, SW_SHOW);
      modal_.owner = owner;
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CHILD), owner,
                      &ModalChildProc, 0);
      modal_.done = true;
      DestroyWindow(owner);
    });
    // Waits for the keyboard, as the last thing a new dialog receives, so the tests may type at
    // once.
    ASSERT_TRUE(WaitFor([&] {
      HWND d = modal_.dialog;
      return d && XFocus(server_.display()) == platform::display::XWindowOf(d);
    }));
  }
  void TearDown() override {
    // Each dialog is cancelled once it is there (a test that gave up early may leave one still on
    // its way), or the join would wait for it forever.
    if (second_.joinable()) {
      WaitFor([&] { return modal_.second_done || modal_.second.load() != nullptr; });
      if (!modal_.second_done) PostMessageA(modal_.second, WM_COMMAND, IDCANCEL, 0);
      second_.join();
    }
    if (first_.joinable()) {
      WaitFor([&] { return modal_.done || modal_.dialog.load() != nullptr; });
      if (!modal_.done) PostMessageA(modal_.dialog, WM_COMMAND, IDCANCEL, 0);
      first_.join();
    }
    g_modal = nullptr;
  }

  Modal modal_;
  std::thread first_;
  std::thread second_;
};

TEST_F(ModalTest, AClickOnTheDisabledOwnerGivesTheDialogTheFocus) {
  const auto owner_id = platform::display::XWindowOf(modal_.owner);
  const auto dialog_id = platform::display::XWindowOf(modal_.dialog);
  // Puts the X focus on the owner behind the program's back, as a window manager might. The wait
  // after it makes sure the later change back is caused by the click.
  ASSERT_EQ(Xdo({"windowfocus", std::to_string(owner_id)}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return XFocus(server_.display()) == owner_id; }));
  ClickAt(POINT{40, 40});  // on the owner, beside the dialog
  ASSERT_TRUE(WaitFor([&] { return XFocus(server_.display()) == dialog_id; }));
  // The owner is disabled, so the press must not reach its window procedure even though it gives
  // the dialog the focus.
  EXPECT_EQ(modal_.owner_clicks, 0);
  EXPECT_FALSE(IsWindowEnabled(modal_.owner));
  EXPECT_FALSE(modal_.done);
  // The dialog's remembered control has the keyboard again.
  ASSERT_EQ(Xdo({"type", "q"}).exit_code, 0);
  HWND dialog = modal_.dialog;
  EXPECT_TRUE(WaitFor([&] {
    char text[16] = {};
    GetDlgItemTextA(dialog, IDC_NAME, text, sizeof text);
    return std::string(text) == "q";
  }));
}

TEST_F(ModalTest, ADialogOnASecondThreadGetsItsOwnClicksAndKeys) {
  // The second dialog has no owner and runs its own modal loop, so it neither disables the first
  // nor waits for it.
  second_ = std::thread([this] {
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SECOND), nullptr, &SecondProc,
                    0);
    modal_.second_done = true;
  });
  ASSERT_TRUE(WaitFor([&] {
    HWND d = modal_.second;
    return d && XFocus(server_.display()) == platform::display::XWindowOf(d);
  }));
  HWND second = modal_.second, dialog = modal_.dialog;
  // Input goes to the second dialog, then to the first, without waits in between. If one thread
  // took the other's events, a text would be missing or in the wrong dialog.
  ClickAt(Centre(second, IDC_NOTE));
  ASSERT_EQ(Xdo({"type", "xyz"}).exit_code, 0);
  ClickAt(Centre(dialog, IDC_NAME));
  ASSERT_EQ(Xdo({"type", "abc"}).exit_code, 0);
  ClickAt(Centre(dialog, IDC_LATE));
  auto text = [](HWND d, int id) {
    char buffer[64] = {};
    GetDlgItemTextA(d, id, buffer, sizeof buffer);
    return std::string(buffer);
  };
  ASSERT_TRUE(WaitFor([&] { return IsDlgButtonChecked(dialog, IDC_LATE) == BST_CHECKED; }));
  // Each thread reads its own events: wait for both.
  EXPECT_TRUE(WaitFor([&] { return text(second, IDC_NOTE) == "xyz"; })) << text(second, IDC_NOTE);
  EXPECT_TRUE(WaitFor([&] { return text(dialog, IDC_NAME) == "abc"; })) << text(dialog, IDC_NAME);
  ExpectScreenMatchesRender(second, "second_thread_dialog");
}

// ---- Choosing the display ---------------------------------------------------------------------

HWND ShowPlainHere(HWND owner) {
  // Makes and shows a small window on the calling thread. It runs no message loop, so the caller
  // has to destroy the window on that same thread. A second call finds the class registered
  // already, and that result is ignored.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "KrDisplayHere";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "KrDisplayHere", "Here", WS_OVERLAPPEDWINDOW, 10, 10, 100, 80,
                              owner, nullptr, nullptr, nullptr);
  ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

TEST_F(DisplayTest, HeadlessChosenWithADisplaySetKeepsWindowsOffX) {
  // Overrides the set-up's choice. It works because no window has been made yet and the process
  // has not yet settled on a display.
  setenv("KR_DISPLAY", "headless", 1);
  platform::controls::RegisterStandardControls();
  HWND hwnd = ShowPlainHere();
  EXPECT_FALSE(platform::display::Connected());
  EXPECT_EQ(platform::display::XWindowOf(hwnd), 0u);
  // Asks the server from outside: xdotool's search fails when it finds no window of the class, so
  // this does not rest on the program's own word.
  EXPECT_NE(Xdo({"search", "--class", "korvanta"}).exit_code, 0);
  DestroyWindow(hwnd);
}

TEST_F(DisplayTest, ADisplayThatCannotBeOpenedCostsOneLineAndTheProcessRunsHeadless) {
  // A path where no server listens (a display number could be taken by a parallel test).
  const std::string nowhere = platform::testing::BuildDir() + "/display_test_no_server";
  platform::testing::WriteFile(nowhere, "");
  setenv("DISPLAY", nowhere.c_str(), 1);
  ::testing::internal::CaptureStderr();
  platform::controls::RegisterStandardControls();
  HWND hwnd = ShowPlainHere();
  // A second window, to show that the failed connection is neither tried nor reported anew for
  // each window.
  HWND second = ShowPlainHere();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(platform::display::Connected());
  // Headless means off X only: for the window layer the window is shown as usual.
  EXPECT_TRUE(IsWindowVisible(hwnd));
  size_t lines = 0;
  for (char c : err) lines += c == '\n';
  EXPECT_EQ(lines, 1u) << err;
  EXPECT_NE(err.find("running headless"), std::string::npos) << err;
  DestroyWindow(second);
  DestroyWindow(hwnd);
}

TEST_F(DisplayTest, AWindowOwnedByAnotherProcessIsTransientForItsXWindow) {
  // Forked before this process has made a window, so the child does not inherit a connection to
  // the server. It becomes another program at once and finds the server through the DISPLAY set
  // above.
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execl(KR_UI_SCRIPT_CHILD, KR_UI_SCRIPT_CHILD, static_cast<char*>(nullptr));
    // Reached only when the program could not be started. _exit leaves without running the test
    // program's own exit handlers in the copy.
    _exit(127);
  }
  HWND owner = nullptr;
  // The broker publishes the owner's X window with the owner.
  const bool published = WaitFor([&] {
    owner = FindWindowA(nullptr, "Script child");
    return owner && platform::wm::DisplayIdOf(owner) != 0;
  });
  // All values are gathered before the child is ended, and the assertions come after that. An
  // assertion leaves the test at once, and earlier it would leave the child running.
  HWND owned = published ? ShowPlainHere(owner) : nullptr;
  const std::uint32_t transient =
      owned ? WindowProperty32(server_.display(), platform::display::XWindowOf(owned),
                               "WM_TRANSIENT_FOR")
            : 0;
  const std::uint32_t owner_id = published ? platform::wm::DisplayIdOf(owner) : 0;
  const CommandResult search = Xdo({"search", "--name", "Script child"});
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(published);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_NE(owner_id, 0u);
  EXPECT_EQ(transient, owner_id);
  // The output has to be this one id and a line end, so exactly one X window carries the title.
  EXPECT_EQ(search.output, std::to_string(owner_id) + "\n");
  EXPECT_NE(platform::display::XWindowOf(owned), 0u);
  DestroyWindow(owned);
}

// ---- Losing the server -----------------------------------------------------------------------

TEST_F(DisplayTest, LosingTheServerDuringAModalDialogEndsTheProgramNonZero) {
  // The program's stderr is read through this pipe. It is the one place where it can say why it
  // ended once the server has gone.
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    execl(KR_UI_SCRIPT_CHILD, KR_UI_SCRIPT_CHILD, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent gives up its writing end, so a read can come to the end of the data when the
  // program has ended.
  close(err[1]);
  // The server must not be taken away before the dialog is up, or the program would fail on
  // starting and not in the middle of a modal loop.
  const bool shown = WaitFor([&] {
    return Xdo({"search", "--name", "Script child"}).exit_code == 0;
  });
  server_.Kill();
  int status = 0;
  // Polls without blocking, so a program that hangs costs ten seconds and not the whole test run.
  // It is then killed and collected below.
  const bool ended =
      WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(10));
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::string output;
  // Without blocking, the loop below ends when the pipe is empty, even if some process still holds
  // the writing end open.
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(err[0]);
  ASSERT_TRUE(shown) << output;
  ASSERT_TRUE(ended) << "the program did not end within 10 s";
  // A program that died of a signal has no exit code. The test asks for an orderly end with a code
  // other than zero.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(output.find("display connection lost"), std::string::npos) << output;
}

// ---- Where windows appear ----------------------------------------------------------------------

LRESULT PlacedProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{10, 10, 60, 40};
    FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// Called on the window's thread before it shows. The bar belongs to the window from SetMenu on and
// goes with it, so nothing here destroys it.
void GiveMenuBar(HWND hwnd) {
  HMENU bar = CreateMenu();
  HMENU say = CreatePopupMenu();
  AppendMenuA(say, MF_STRING, ID_SAY_HELLO, "&Hello");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(say), "&Say");
  SetMenu(hwnd, bar);
}

// Opens windows at given places and compares three views of each: the place asked for, the X
// window's place and the window layer's rectangle. It can open several one after another, with
// Close in between.
class PlacementTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    platform::controls::RegisterStandardControls();
  }
  // Opens a window with a menu bar at `at` (left, top, width, height) and waits until X shows it.
  HWND Open(RECT at, bool menu = true) {
    thread_ = RunWindowThread({.class_name = "KrDisplayPlaced",
                               .proc = PlacedProc,
                               .title = "Placed",
                               .style = WS_OVERLAPPEDWINDOW,
                               .at = at,
                               .background = WHITE_BRUSH,
                               .ready = menu ? std::function<void(HWND)>(GiveMenuBar) : nullptr},
                              &window_);
    EXPECT_TRUE(WaitFor([&] {
      HWND w = window_;
      return w && platform::display::UpToDate(w);
    }));
    return window_;
  }
  void Close() {
    EndWindowThread(thread_, window_);
    // Forgets the handle. The next Open waits for this variable to be filled, and an old value
    // would be taken for the new window.
    window_ = nullptr;
  }
  void TearDown() override { Close(); }
  // The X window lies wholly on the 1024x768 screen, and the window's own rectangle is its
  // client area below the menu bar.
  void ExpectWhollyOnScreenAndKnown(HWND hwnd, int bar) {
    // With a bar of 20 rows, an X window at 0,0 that is 160 high has to go with a client rectangle
    // from 20 to 160. The bar is counted once, at the top, and not in the window's own height.
    const XGeometry g = WindowGeometry(server_.display(), platform::display::XWindowOf(hwnd));
    ASSERT_TRUE(g.known);
    EXPECT_TRUE(g.viewable);
    EXPECT_GE(g.x, 0);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.x + g.width, 1024);
    EXPECT_LE(g.y + g.height, 768);
    RECT r{};
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, g.x);
    EXPECT_EQ(r.top, g.y + bar);
    EXPECT_EQ(r.bottom - r.top, g.height - bar);
  }
  void SaveScreen(const std::string& name) {
    WindowImage screen;
    if (GrabWindow(server_.display(), RootWindow(server_.display()), &screen))
      SaveImagePng(screen, platform::testing::ScopedSandbox::ArtefactPath(name));
  }

  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
};

TEST_F(PlacementTest, EveryTopLevelWindowAppearsWhollyOnTheScreenMenuBarIncluded) {
  struct Case {
    RECT at;
    bool menu;
    POINT expected;  // the X window's corner
  };
  const int bar = platform::MenuBarHeight();
  // The third case wants to end at 1140 by 840 and is moved back to 784 across, and up far enough
  // for the client area and the bar. In the last case the client area stays at 300,200 and the X
  // window starts one bar higher.
  const Case cases[] = {
      {{0, 0, 240, 140}, true, {0, 0}},                             // a frame at the default place
      {{-60, -40, 240, 140}, true, {0, 0}},                         // above and left of the screen
      {{900, 700, 240, 140}, true, {1024 - 240, 768 - 140 - bar}},  // below and right of it
      {{0, 0, 240, 140}, false, {0, 0}},               // no bar: nothing to make room for
      {{300, 200, 240, 140}, true, {300, 200 - bar}},  // on the screen: left where it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.left) + "," + std::to_string(c.at.top) +
                 (c.menu ? " with a menu bar" : ""));
    HWND hwnd = Open(c.at, c.menu);
    ASSERT_TRUE(hwnd);
    const int own_bar = c.menu ? bar : 0;
    ExpectWhollyOnScreenAndKnown(hwnd, own_bar);
    const XGeometry g = WindowGeometry(server_.display(), platform::display::XWindowOf(hwnd));
    EXPECT_EQ(g.x, c.expected.x);
    EXPECT_EQ(g.y, c.expected.y);
    // One picture of the whole screen is enough for a person to look at; the other cases save
    // none.
    if (&c == &cases[0]) SaveScreen("placed_at_origin_screen.png");
    Close();
  }
}

// A window whose thread is busy after showing it appears only once its thread has painted it:
// never as an empty X window.
TEST_F(PlacementTest, AWindowAppearsWithItsFirstPictureNotBlank) {
  // Holds the window's thread back between showing the window and its message loop, so WM_PAINT
  // cannot be handled until the test lets it go.
  std::promise<void> go;
  auto started = go.get_future().share();
  std::atomic<bool> shown{false};
  thread_ = std::thread([&] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlacedProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = "KrDisplayBusy";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "KrDisplayBusy", "Busy", WS_OVERLAPPEDWINDOW, 100, 100, 200, 120,
                                nullptr, nullptr, nullptr, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    window_ = hwnd;
    shown = true;
    started.wait();  // busy, as a program that shows its frame and then loads its data
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    DestroyWindow(hwnd);
  });
  ASSERT_TRUE(WaitFor([&] { return shown.load(); }));
  const auto id = platform::display::XWindowOf(window_);
  ASSERT_NE(id, 0u);
  // The X window exists at this point but is not on the screen yet. Its thread is still waiting,
  // so the answer does not depend on timing.
  const XGeometry busy = WindowGeometry(server_.display(), id);
  ASSERT_TRUE(busy.known);
  EXPECT_FALSE(busy.viewable) << "shown before its thread painted it";
  go.set_value();
  ASSERT_TRUE(WaitFor([&] { return platform::display::UpToDate(window_); }));
  EXPECT_TRUE(WindowGeometry(server_.display(), id).viewable);
  ExpectScreenMatchesRender(window_, "busy_shown");
}

// Runs placement tests with a real window manager. The manager is started after the server and
// before the first window, and as a member of the derived class it is also destroyed before the
// server.
class WindowManagerTest : public PlacementTest {
 protected:
  void SetUp() override {
    // Asked before the base set-up, so no server is started for a test that will be skipped.
    if (!WindowManagerInstalled()) GTEST_SKIP() << kWindowManagerMissing;
    PlacementTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(manager_.Start(server_.display(), &error)) << error;
  }
  WindowManager manager_;
};

TEST_F(WindowManagerTest, TheManagerFramesPlacesMovesAndResizesOurWindowsAndTheirDialogs) {
  const int bar = platform::MenuBarHeight();
  HWND frame = Open({0, 0, 320, 200});
  ASSERT_TRUE(frame);
  const std::string& x = server_.display();
  const auto frame_id = platform::display::XWindowOf(frame);
  const auto root = RootWindow(x);
  // A manager frames a window by giving it a new parent, so a parent other than the root is the
  // sign. The frame's measures on the window show that the manager has finished with it.
  ASSERT_TRUE(WaitFor([&] {
    return ParentWindow(x, frame_id) != root &&
           !WindowPropertyText(x, frame_id, "_NET_FRAME_EXTENTS").empty();
  })) << "not framed by the window manager";
  // The window layer follows where the manager put the window (below its title bar).
  ASSERT_TRUE(WaitFor([&] {
    // The manager moves the window in its own time. X is asked and compared with the window layer
    // in each round, until both name the same place.
    const XGeometry g = WindowGeometry(x, frame_id);
    RECT r{};
    GetWindowRect(frame, &r);
    return g.viewable && r.left == g.x && r.top == g.y + bar;
  }));
  ExpectWhollyOnScreenAndKnown(frame, bar);
  EXPECT_EQ(WindowPropertyText(x, frame_id, "WM_HINTS").substr(0, 6), "3 1 1 ");

  // A dialog of the frame: transient for it, framed as well.
  std::atomic<HWND> dialog{nullptr};
  // Made on the frame's thread, so the loop already running there serves the dialog too. The class
  // is the one Open has registered.
  ASSERT_TRUE(platform::wm::RunOnWindowThread(frame, [&dialog, frame] {
    HWND d = CreateWindowExA(0, "KrDisplayPlaced", "A dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                             60, 60, 200, 100, frame, nullptr, nullptr, nullptr);
    ShowWindow(d, SW_SHOW);
    dialog = d;
  }));
  ASSERT_TRUE(WaitFor([&] { return dialog.load() && platform::display::UpToDate(dialog); }));
  const auto dialog_id = platform::display::XWindowOf(dialog);
  EXPECT_EQ(WindowProperty32(x, dialog_id, "WM_TRANSIENT_FOR"), frame_id);
  EXPECT_EQ(WindowProperty32(x, dialog_id, "_NET_WM_WINDOW_TYPE"),
            Atom32(x, "_NET_WM_WINDOW_TYPE_DIALOG"));
  ASSERT_TRUE(WaitFor([&] { return ParentWindow(x, dialog_id) != root; }));
  SaveScreen("window_manager_screen.png");
  // Destroyed on the thread that made it, before the frame is moved, so the pictures and checks
  // that follow concern the frame alone.
  ASSERT_TRUE(platform::wm::RunOnWindowThread(frame, [&dialog] { DestroyWindow(dialog); }));

  // Moved and resized through the manager (as a person drags the frame).
  ASSERT_EQ(Xdo({"windowmove", std::to_string(frame_id), "300", "220"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] {
    const XGeometry g = WindowGeometry(x, frame_id);
    RECT r{};
    GetWindowRect(frame, &r);
    // The manager counts its own frame in when it places the window, so the corner need not be
    // exactly 300. It is enough that the window has clearly moved and that both sides agree on
    // where to.
    return g.x >= 250 && r.left == g.x && r.top == g.y + bar;
  }));
  ASSERT_EQ(Xdo({"windowsize", std::to_string(frame_id), "400", "260"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] {
    RECT r{};
    GetWindowRect(frame, &r);
    // The size set from outside is that of the X window, bar included. The window layer has to
    // take the bar off: 400 wide and 260 less the bar high.
    return r.right - r.left == 400 && r.bottom - r.top == 260 - bar;
  }));
  ExpectWhollyOnScreenAndKnown(frame, bar);
  // The menu bar spans the new width once the resized window is shown.
  WindowImage resized;
  // Compares two points in the middle row of the bar. Column 395 lies in the part gained when the
  // width grew from 320 to 400, and it has to look like the bar's plain background at column 100.
  EXPECT_TRUE(WaitFor([&] {
    return platform::display::UpToDate(frame) && GrabWindow(x, frame_id, &resized) &&
           resized.width == 400 &&
           resized.pixels[static_cast<size_t>(bar / 2) * 400 + 395] ==
               resized.pixels[static_cast<size_t>(bar / 2) * 400 + 100];
  }));
  SaveScreen("window_manager_moved_screen.png");
}

}  // namespace
