/*
 * Turns simulated or display-delivered key and mouse events into posted window messages, updating
 * a process-wide key, button, click and hover record on the way. Each event first picks a target
 * from the calling thread's focus, active or capture window or from the screen point, then changes
 * the record under its mutex, and lastly posts to the thread owning the target. Pointer moves also
 * drive leave and hover tracking, which TrackMouseEvent arms and a thread timer completes. The
 * character tables serve both directions, from character to key and back. Window placement,
 * default cursor and control-colour answers and a simulated border drag work on windows directly
 * and leave that record alone.
 */
#include "platform/window/input.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/window_internal.h"

using namespace platform::wm;

namespace platform::input {
namespace {

// Shared by MouseButton and GetDoubleClickTime, so the time reported to programs is the one
// applied to presses.
constexpr UINT kDoubleClickMs = 500;
constexpr DWORD kDefaultHoverMs = 400;
constexpr int kHoverWidth = 4;  // the pointer may wander this far while resting

// Process-wide input state; the per-thread key state lives in each thread's queue.
struct State {
  // Guards every field below. It is released before any SendMessageA, because a window procedure
  // may call back into TrackMouseEvent or AsyncKeyState, which lock it again.
  std::mutex mu;
  // Bit 0x80 means the key is down; bit 0x01 flips on each fresh press and not on auto-repeat.
  BYTE async_keys[256] = {};
  UINT buttons = 0;       // MK_LBUTTON | MK_RBUTTON | MK_MBUTTON
  bool alt_used = false;  // another key went down while Alt was held
  struct LastClick {
    HWND hwnd = nullptr;
    Button button = Button::kLeft;
    std::uint64_t time = 0;
    POINT pt{};
    // Keeps a third quick press from being another double: presses at 0, 200, 400 and 600 ms come
    // out single, double, single, double.
    bool was_double = false;
    bool valid = false;
  } last_click;
  // Written by UpdateTracking on each pointer move and read by TrackMouseEvent to decide whether
  // the pointer is over the window that asks.
  HWND under = nullptr;  // the window the pointer was last over
  struct Tracking {
    HWND hwnd = nullptr;
    DWORD flags = 0;
    DWORD hover_ms = kDefaultHoverMs;
    POINT hover_pt{};
    // When the current rest began. A move only updates this and hover_pt; the running timer is
    // left alone and HoverTimer works out what is still to wait.
    std::uint64_t hover_since = 0;
    UINT_PTR timer = 0;
    // The thread that set the timer. A thread timer can only be killed from its own thread, so
    // StopHoverTimerLocked compares this first.
    DWORD timer_thread = 0;
  } tracking;
};

State& S() {
  // Allocated once and never destroyed, so threads still running while the process exits do not
  // touch a dead mutex.
  static auto* state = new State;
  return *state;
}

// Atomic because the character lookups read it without taking the state mutex.
std::atomic<Layout> g_layout{Layout::kUnitedStates};

std::uint64_t Now() {
  return GetClock().MonotonicMs();
}

// The caller holds the state mutex. The mask keeps the index inside the 256-entry table.
bool Down(const State& s, int vk) {
  return (s.async_keys[vk & 0xFF] & 0x80) != 0;
}

// Builds the MK_* word that mouse messages carry in wParam. The caller holds the state mutex, and
// must have recorded a button change first for the message to show it.
UINT KeyFlags(State& s) {
  UINT flags = s.buttons;
  if (Down(s, VK_SHIFT)) flags |= MK_SHIFT;
  if (Down(s, VK_CONTROL)) flags |= MK_CONTROL;
  return flags;
}

// Queues a message with the event's own time and pointer position. It fails when no thread of this
// process owns the window. The keyboard paths pass follows_focus as true; the mouse paths leave it
// false.
bool Post(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, POINT pt, bool follows_focus = false) {
  const DWORD thread = OwnerThread(hwnd);
  if (thread == 0) return false;
  PostedMessage p;
  p.msg = MSG{hwnd, msg, wparam, lparam, static_cast<DWORD>(Now()), pt};
  p.sender = ThisThreadSender();
  p.follows_focus = follows_focus;
  return PostToThread(thread, p);
}

// Focus comes before the active window. Both are checked with IsWindow because the queue may still
// name a window that has been destroyed.
HWND KeyTarget() {
  auto& q = MyQueue();
  if (q.focus && IsWindow(q.focus)) return q.focus;
  if (q.active && IsWindow(q.active)) return q.active;
  return nullptr;
}

// The layout's character rides in the key message's scan-code byte, marked by bit 25 (unused by
// Windows), so TranslateMessage finds it with the message it belongs to.
constexpr LPARAM kLayoutCharacterBit = LPARAM{1} << 25;

// Records the key change, then posts the matching key message. The fallback is used only when the
// thread has neither a focus nor an active window, and a character below 0 means the message
// carries none.
bool SendKey(int vk, bool down, HWND fallback = nullptr, int character = -1) {
  // Key 0 and values over 255 are refused before they can index the key table.
  if (vk <= 0 || vk > 255) return false;
  HWND target = KeyTarget();
  if (!target && fallback && IsWindow(fallback)) target = fallback;
  State& s = S();
  bool was_down, alt, control, alt_release_after_use;
  {
    std::lock_guard lock(s.mu);
    was_down = Down(s, vk);
    if (down) {
      // Only a fresh press flips the toggle bit; a repeated key-down leaves it alone.
      if (!was_down) s.async_keys[vk] ^= 0x01;
      s.async_keys[vk] |= 0x80;
    } else {
      s.async_keys[vk] &= static_cast<BYTE>(~0x80);
    }
    // When Alt itself is released its down bit has just been cleared, yet that release must still
    // count as an Alt message, hence the second test.
    alt = Down(s, VK_MENU) || (vk == VK_MENU && !down);
    control = Down(s, VK_CONTROL);
    // Alt's own auto-repeat must not clear the mark, so only a fresh press does. Alt, F, release
    // F, release Alt gives WM_SYSKEYDOWN twice, WM_SYSKEYUP, then WM_KEYUP; Alt pressed and
    // released alone ends in WM_SYSKEYUP.
    if (vk == VK_MENU && down && !was_down)
      s.alt_used = false;
    else if (vk != VK_MENU && down && alt)
      s.alt_used = true;
    alt_release_after_use = vk == VK_MENU && !down && s.alt_used;
  }
  // Tested only after the state is updated, so a key pressed with no window to take it still shows
  // in AsyncKeyState.
  if (target == nullptr) return false;
  // Alt without Ctrl (and F10) makes system keys, as menus expect; releasing Alt after it was
  // used with another key is a plain key-up (no menu opens).
  const bool system = ((alt && !control) || vk == VK_F10) && !alt_release_after_use;
  const UINT msg = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  // Bits of a key message's lParam: repeat count 1, bit 29 for Alt, bit 30 for the key having been
  // down before, bit 31 for a release. A release therefore sets both 30 and 31.
  LPARAM lparam = 1;
  if (alt) lparam |= 1 << 29;
  if (!down || was_down) lparam |= 1 << 30;
  if (!down) lparam |= static_cast<LPARAM>(1u << 31);
  // Character 0xE9 on a fresh press without Alt gives 0x02E90001: the marker bit, the character in
  // bits 16 to 23, and the repeat count.
  if (character >= 0) lparam |= kLayoutCharacterBit | (static_cast<LPARAM>(character & 0xFF) << 16);
  POINT pt{};
  GetCursorPos(&pt);
  return Post(target, msg, static_cast<WPARAM>(vk), static_cast<LPARAM>(static_cast<DWORD>(lparam)),
              pt, true);
}

// The enabled window of this process at a screen point, or null.
HWND MouseTarget(POINT screen, bool* captured, HWND top = nullptr) {
  // Capture belongs to the calling thread's queue and wins without the point or the enabled state
  // being looked at, so a drag goes on outside the window.
  HWND capture = MyQueue().capture;
  *captured = capture != nullptr && IsWindow(capture);
  if (*captured) return capture;
  HWND under = top ? DeepestWindowAt(top, screen) : WindowFromPoint(screen);
  // The desktop and windows that no thread here owns cannot be posted to, so they count as no
  // target.
  if (under == nullptr || under == GetDesktopWindow() || OwnerThread(under) == 0) return nullptr;
  if (!IsWindowEnabled(under)) return nullptr;
  return under;
}

LPARAM ClientPoint(HWND hwnd, POINT screen) {
  POINT pt = screen;
  ScreenToClient(hwnd, &pt);
  // A captured pointer can lie left of or above the window, so each coordinate goes through SHORT
  // to keep its sign in 16 bits: -3 is packed as 0xFFFD.
  return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(pt.x)),
                    static_cast<WORD>(static_cast<SHORT>(pt.y)));
}

// Runs on the thread that set the timer. It either posts WM_MOUSEHOVER once or sets a new timer
// for the time still missing.
void HoverTimer(HWND, UINT, UINT_PTR id, DWORD) {
  State& s = S();
  HWND target = nullptr;
  POINT pt{};
  WPARAM flags = 0;
  {
    std::lock_guard lock(s.mu);
    auto& t = s.tracking;
    // A timer whose id is no longer recorded is stale, for instance because another thread dropped
    // the tracking and could not kill it. It removes itself here.
    if (t.timer != id || !(t.flags & TME_HOVER)) {
      KillTimer(nullptr, id);
      return;
    }
    // With a 400 ms hover time and a move at 300 ms, the timer fires at 400 having rested 100, so
    // a new one is set for 300 ms.
    const std::uint64_t rested = Now() - t.hover_since;
    if (rested < t.hover_ms) {
      // The pointer moved meanwhile: wait for the rest of the hover time from then.
      KillTimer(nullptr, id);
      t.timer = SetTimer(nullptr, 0, static_cast<UINT>(t.hover_ms - rested), HoverTimer);
      return;
    }
    target = t.hwnd;
    pt = t.hover_pt;
    flags = KeyFlags(s);
    // A hover is reported once per request; the window must ask again for another. Leave tracking
    // stays armed.
    t.flags &= ~TME_HOVER;
    t.timer = 0;
  }
  // Timers repeat until killed, so this one must go even though its work is done.
  KillTimer(nullptr, id);
  if (IsWindow(target)) Post(target, WM_MOUSEHOVER, flags, ClientPoint(target, pt), pt);
}

// The caller holds the state mutex. From another thread the id is merely forgotten, and HoverTimer
// kills the timer when it next fires and finds no match.
void StopHoverTimerLocked(State::Tracking& t) {
  if (t.timer != 0 && t.timer_thread == GetCurrentThreadId()) KillTimer(nullptr, t.timer);
  t.timer = 0;
}

// Leave and hover tracking after the pointer moved to `under` at `screen`.
void UpdateTracking(HWND under, POINT screen) {
  State& s = S();
  HWND leave_target = nullptr;
  {
    std::lock_guard lock(s.mu);
    auto& t = s.tracking;
    if (t.hwnd != nullptr && t.flags != 0) {
      // Leaving ends hover tracking too, since the whole record is reset. The window is copied out
      // first because the reset would lose it.
      if (under != t.hwnd) {
        if (t.flags & TME_LEAVE) leave_target = t.hwnd;
        StopHoverTimerLocked(t);
        // Half of kHoverWidth each way: a drift of 2 pixels still counts as resting, 3 starts the
        // wait again.
        t = State::Tracking{};
      } else if (std::abs(screen.x - t.hover_pt.x) > kHoverWidth / 2 ||
                 std::abs(screen.y - t.hover_pt.y) > kHoverWidth / 2) {
        t.hover_pt = screen;
        t.hover_since = Now();
      }
    }
    s.under = under;
  }
  if (leave_target && IsWindow(leave_target)) Post(leave_target, WM_MOUSELEAVE, 0, 0, screen);
}

UINT ButtonMessage(Button button, bool down, bool dbl) {
  switch (button) {
    case Button::kLeft:
      return dbl ? WM_LBUTTONDBLCLK : down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case Button::kRight:
      return dbl ? WM_RBUTTONDBLCLK : down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    default:
      return dbl ? WM_MBUTTONDBLCLK : down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  }
}

UINT ButtonFlag(Button button) {
  return button == Button::kLeft ? MK_LBUTTON : button == Button::kRight ? MK_RBUTTON : MK_MBUTTON;
}

// The virtual-key codes of the mouse buttons, so that AsyncKeyState answers for buttons as well as
// keys.
int ButtonKey(Button button) {
  return button == Button::kLeft ? 0x01 : button == Button::kRight ? 0x02 : 0x04;
}

// The window registry has its own mutex. MouseButton calls this after releasing the state mutex,
// so the two are not held together.
bool HasDoubleClicks(HWND hwnd) {
  std::lock_guard lock(Reg().mu);
  auto w = FindLocked(hwnd);
  return w && w->cls && (w->cls->style & CS_DBLCLKS);
}

// Updates button state even when no window takes the event, so a release over empty desktop does
// not leave the button stuck down.
bool MouseButton(Button button, bool down, POINT screen, HWND top = nullptr) {
  SetCursorPos(screen.x, screen.y);
  bool captured = false;
  HWND target = MouseTarget(screen, &captured, top);
  State& s = S();
  bool dbl = false;
  WPARAM flags = 0;
  {
    std::lock_guard lock(s.mu);
    const int key = ButtonKey(button);
    if (down) {
      s.buttons |= ButtonFlag(button);
      s.async_keys[key] |= 0x80;
    } else {
      s.buttons &= ~ButtonFlag(button);
      s.async_keys[key] &= static_cast<BYTE>(~0x80);
    }
    flags = KeyFlags(s);
    // Only presses that hit a window enter the click record; a press elsewhere leaves the previous
    // one standing.
    if (down && target) {
      const auto now = Now();
      auto& last = s.last_click;
      const int cx = GetSystemMetrics(SM_CXDOUBLECLK), cy = GetSystemMetrics(SM_CYDOUBLECLK);
      // Exactly 500 ms still counts, and the distance is measured from the previous press, up to
      // half the system rectangle each way.
      dbl = last.valid && !last.was_double && last.hwnd == target && last.button == button &&
            now - last.time <= kDoubleClickMs && std::abs(screen.x - last.pt.x) <= cx / 2 &&
            std::abs(screen.y - last.pt.y) <= cy / 2;
      last = State::LastClick{target, button, now, screen, dbl, true};
    }
  }
  if (!target) return false;
  // A class without CS_DBLCLKS gets an ordinary button-down for the second press.
  if (dbl && !HasDoubleClicks(target)) dbl = false;
  // The cursor message is sent, not posted, so the window has handled it before the click is
  // queued. A captured pointer skips it.
  if (!captured && down)
    SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(HTCLIENT, ButtonMessage(button, down, false)));
  return Post(target, ButtonMessage(button, down, dbl), flags, ClientPoint(target, screen), screen);
}

// The US layout's keys for the printable characters other than letters and digits: unshifted,
// then shifted, for each OEM key.
struct OemKey {
  char plain, shifted;
  int vk;
};
// Read by VkKeyScanA from character to key and by CharacterForKey from key to character, so an
// entry changed here changes both.
constexpr OemKey kOemKeys[] = {{';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC},
                               {'-', '_', 0xBD}, {'.', '>', 0xBE}, {'/', '?', 0xBF},
                               {'`', '~', 0xC0}, {'[', '{', 0xDB}, {'\\', '|', 0xDC},
                               {']', '}', 0xDD}, {'\'', '"', 0xDE}};
// The position is the digit: index 0 is ')' on key 0, index 1 is '!' on key 1.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";
// The test layout's key for "<" and ">", reached with AltGr (Ctrl+Alt).
constexpr int kAltGrKey = 0xE2;

}  // namespace

bool KeyDown(int vk) {
  return SendKey(vk, true);
}

bool KeyUp(int vk) {
  return SendKey(vk, false);
}

bool PressKey(int vk, unsigned modifiers) {
  bool ok = true;
  // The call stands before "&& ok" so that it runs even after a failure; otherwise a failed press
  // would skip the releases and leave modifiers down.
  if (modifiers & kControl) ok = KeyDown(VK_CONTROL) && ok;
  if (modifiers & kShift) ok = KeyDown(VK_SHIFT) && ok;
  if (modifiers & kAlt) ok = KeyDown(VK_MENU) && ok;
  ok = KeyDown(vk) && ok;
  ok = KeyUp(vk) && ok;
  if (modifiers & kAlt) ok = KeyUp(VK_MENU) && ok;
  if (modifiers & kShift) ok = KeyUp(VK_SHIFT) && ok;
  if (modifiers & kControl) ok = KeyUp(VK_CONTROL) && ok;
  return ok;
}

// Stops at the first character that cannot be delivered; those before it have already been posted.
bool TypeText(const std::string& text) {
  for (char c : text) {
    const SHORT scan = VkKeyScanA(c);
    if (scan == -1) {
      HWND target = KeyTarget();
      POINT pt{};
      GetCursorPos(&pt);
      if (!target || !Post(target, WM_CHAR, static_cast<unsigned char>(c), 1, pt, true))
        return false;
      continue;
    }
    // The high byte holds the shift state: 'A' scans as 0x141, which is Shift with key 0x41.
    const unsigned shift_state = static_cast<unsigned>(scan >> 8) & 0x7;
    const unsigned modifiers = ((shift_state & 1) ? kShift : 0) |
                               ((shift_state & 2) ? kControl : 0) | ((shift_state & 4) ? kAlt : 0);
    if (!PressKey(scan & 0xFF, modifiers)) return false;
  }
  return true;
}

namespace {
bool MoveMouse(POINT screen, HWND top) {
  SetCursorPos(screen.x, screen.y);
  bool captured = false;
  HWND target = MouseTarget(screen, &captured, top);
  // Leave tracking follows the window under the pointer, whatever has the capture.
  HWND at = top ? DeepestWindowAt(top, screen) : WindowFromPoint(screen);
  // Done before the target test, so a window still gets its leave message when the pointer moves
  // onto a disabled window or off all windows.
  UpdateTracking((at && at != GetDesktopWindow() && OwnerThread(at) != 0) ? at : nullptr, screen);
  if (!target) return false;
  if (!captured)
    SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  WPARAM flags;
  {
    std::lock_guard lock(S().mu);
    flags = KeyFlags(S());
  }
  return Post(target, WM_MOUSEMOVE, flags, ClientPoint(target, screen), screen);
}
}  // namespace

bool MouseMove(POINT screen) {
  return MoveMouse(screen, nullptr);
}

bool DisplayKey(HWND top, int vk, bool down, int character) {
  // A negative character becomes 0, so the marker bit is set on every display key and 0 reads as
  // "the layout gives nothing" rather than "ask the built-in layout".
  return SendKey(vk, down, top, std::max(character, 0));
}

bool DisplayMouseMove(HWND top, POINT screen) {
  return MoveMouse(screen, top);
}

bool DisplayMouseButton(HWND top, Button button, bool down, POINT screen) {
  return MouseButton(button, down, screen, top);
}

bool DisplayMouseWheel(HWND top, int delta, POINT screen) {
  SetCursorPos(screen.x, screen.y);
  // The wheel follows the keyboard focus, not the pointer, and ignores capture.
  HWND target = KeyTarget();
  if (!target) target = top;
  if (!target || !IsWindow(target)) return false;
  WPARAM flags;
  {
    std::lock_guard lock(S().mu);
    flags = KeyFlags(S());
  }
  // The key flags go in the low word and the signed distance in the high word: -120 is packed as
  // 0xFF88. The position below stays in screen coordinates, unlike the other mouse messages.
  const auto wparam = static_cast<WPARAM>(
      MAKEWPARAM(static_cast<WORD>(flags), static_cast<WORD>(static_cast<SHORT>(delta))));
  return Post(target, WM_MOUSEWHEEL, wparam,
              MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(screen.x)),
                         static_cast<WORD>(static_cast<SHORT>(screen.y))),
              screen);
}

bool LayoutCharacter(LPARAM lparam, int* character) {
  if (!(lparam & kLayoutCharacterBit)) return false;
  *character = static_cast<int>((lparam >> 16) & 0xFF);
  return true;
}

bool MouseDown(Button button, POINT screen) {
  return MouseButton(button, true, screen);
}

bool MouseUp(Button button, POINT screen) {
  return MouseButton(button, false, screen);
}

bool Click(Button button, POINT screen) {
  // Both halves run even if the press fails, so the button does not stay down.
  const bool down = MouseDown(button, screen);
  const bool up = MouseUp(button, screen);
  return down && up;
}

void SetLayoutForTesting(Layout layout) {
  g_layout = layout;
}

void ResetForTesting() {
  State& s = S();
  std::lock_guard lock(s.mu);
  // Must come before tracking is cleared, as that would lose the timer's id.
  StopHoverTimerLocked(s.tracking);
  std::fill(std::begin(s.async_keys), std::end(s.async_keys), 0);
  s.buttons = 0;
  s.last_click = {};
  s.tracking = {};
  s.under = nullptr;
}

SHORT AsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  State& s = S();
  std::lock_guard lock(s.mu);
  // Reports only the down bit; the toggle bit is left out.
  return static_cast<SHORT>(Down(s, vk) ? 0x8000 : 0);
}

int CharacterForKey(int vk, bool shift, bool control, bool alt) {
  // Tested before the Ctrl and Alt check below, which would otherwise reject every AltGr
  // combination.
  if (g_layout == Layout::kAltGrAngleBrackets && vk == kAltGrKey && control && alt)
    return shift ? '>' : '<';
  // Letters, digits and space are not in the table and also end in -1.
  if (control || alt) return -1;
  for (const auto& key : kOemKeys) {
    if (key.vk != vk) continue;
    // On this layout "<" and ">" live on their own AltGr key, so Shift with comma or period gives
    // nothing.
    if (g_layout == Layout::kAltGrAngleBrackets && (key.plain == ',' || key.plain == '.') && shift)
      return -1;
    return shift ? key.shifted : key.plain;
  }
  return -1;
}

}  // namespace platform::input

using platform::input::Layout;

SHORT VkKeyScanA(CHAR ch) {
  // Unsigned, so characters from 0x80 up do not turn negative in the range tests; they fall
  // through to -1.
  const auto c = static_cast<unsigned char>(ch);
  const bool altgr = platform::input::g_layout == Layout::kAltGrAngleBrackets;
  if (c >= 'a' && c <= 'z') return static_cast<SHORT>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<SHORT>(0x100 | c);
  if (c >= '0' && c <= '9') return static_cast<SHORT>(c);
  // Compares ten entries only, so the string's terminator never matches and character 0 is not
  // taken for a shifted digit.
  for (int d = 0; d < 10; ++d)
    if (platform::input::kShiftedDigits[d] == ch) return static_cast<SHORT>(0x100 | ('0' + d));
  // Must precede the table, where "<" would be found as Shift+comma (0x1BC). Here it gives 0x6E2,
  // Ctrl+Alt with the extra key, and ">" adds Shift for 0x7E2.
  if (altgr && (ch == '<' || ch == '>'))
    return static_cast<SHORT>((ch == '<' ? 0x600 : 0x700) | platform::input::kAltGrKey);
  for (const auto& key : platform::input::kOemKeys) {
    if (key.plain == ch) return static_cast<SHORT>(key.vk);
    if (key.shifted == ch) return static_cast<SHORT>(0x100 | key.vk);
  }
  // Tab, Enter, Backspace and line feed lie within 1 to 26, so they are picked out before the
  // Ctrl+letter rule below would claim them.
  switch (c) {
    case ' ':
      return VK_SPACE;
    case '\t':
      return VK_TAB;
    case '\r':
      return VK_RETURN;
    case '\n':
      return 0x200 | VK_RETURN;
    case '\b':
      return VK_BACK;
    case 0x1B:
      return VK_ESCAPE;
    default:
      break;
  }
  // Control characters are Ctrl with a letter: 3 becomes 0x243, Ctrl+C.
  if (c >= 1 && c <= 26) return static_cast<SHORT>(0x200 | ('A' + c - 1));
  return -1;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT event) {
  using platform::input::S;
  if (!event || event->cbSize < sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = S();
  // A query is answered before the window is checked, so hwndTrack need not be filled in. With
  // nothing tracked it comes back null.
  if (event->dwFlags & TME_QUERY) {
    std::lock_guard lock(s.mu);
    event->dwFlags = s.tracking.flags;
    event->hwndTrack = s.tracking.flags ? s.tracking.hwnd : nullptr;
    event->dwHoverTime = s.tracking.hover_ms;
    return TRUE;
  }
  if ((event->dwFlags & ~(TME_HOVER | TME_LEAVE | TME_CANCEL)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HWND hwnd = event->hwndTrack;
  // The hover timer is set on the calling thread, so that thread has to own the window.
  if (!IsWindow(hwnd) || OwnerThread(hwnd) != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const DWORD wanted = event->dwFlags & (TME_HOVER | TME_LEAVE);
  bool leave_now = false;
  POINT pt{};
  GetCursorPos(&pt);
  {
    std::lock_guard lock(s.mu);
    auto& t = s.tracking;
    if (event->dwFlags & TME_CANCEL) {
      if (t.hwnd == hwnd) {
        // Cancels only the kinds named in the call; leave tracking can outlast a cancelled hover.
        t.flags &= ~wanted;
        if (!(t.flags & TME_HOVER)) platform::input::StopHoverTimerLocked(t);
        if (t.flags == 0) t = {};
      }
      return TRUE;
    }
    if (s.under != hwnd) {
      // Not over the window: the leave notice is due at once, and nothing is tracked.
      leave_now = (wanted & TME_LEAVE) != 0;
    } else {
      // One window is tracked at a time, so a request for another replaces the old one without a
      // leave message.
      if (t.hwnd != hwnd) {
        platform::input::StopHoverTimerLocked(t);
        t = {};
      }
      t.hwnd = hwnd;
      // Requests add up: asking for hover later keeps an earlier leave request.
      t.flags |= wanted;
      if (wanted & TME_HOVER) {
        t.hover_ms = event->dwHoverTime == HOVER_DEFAULT ? platform::input::kDefaultHoverMs
                                                         : event->dwHoverTime;
        t.hover_pt = pt;
        t.hover_since = platform::input::Now();
        // A timer already running is kept, since HoverTimer measures from the new hover_since and
        // waits out any remainder.
        if (t.timer == 0) {
          t.timer = SetTimer(nullptr, 0, t.hover_ms, platform::input::HoverTimer);
          t.timer_thread = GetCurrentThreadId();
        }
      }
    }
  }
  if (leave_now) platform::input::Post(hwnd, WM_MOUSELEAVE, 0, 0, pt);
  return TRUE;
}

UINT GetDoubleClickTime() {
  return platform::input::kDoubleClickMs;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT rect{};
  {
    std::lock_guard lock(Reg().mu);
    auto w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    rect = w->rect;
  }
  placement->flags = 0;
  placement->showCmd = IsIconic(hwnd)   ? SW_SHOWMINIMIZED
                       : IsZoomed(hwnd) ? SW_SHOWMAXIMIZED
                                        : SW_SHOWNORMAL;
  // Fixed values; SetWindowPlacement does not read these two points back.
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  placement->rcNormalPosition = rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const RECT& r = placement->rcNormalPosition;
  if (!SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    SWP_NOZORDER | SWP_NOACTIVATE))
    return FALSE;
  // ShowWindow's result tells whether the window was visible before, not whether the call worked,
  // so it is not passed on.
  ShowWindow(hwnd, static_cast<int>(placement->showCmd));
  return TRUE;
}

namespace {
// Atomic because it may be set on one thread while windows on another ask for colours.
std::atomic<platform::ControlColorHandler> g_control_color{nullptr};
}  // namespace

namespace platform {
void SetControlColorHandler(ControlColorHandler handler) {
  g_control_color = handler;
}
}  // namespace platform

namespace platform::wm {

LRESULT DefaultSetCursor(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  // A child's parent decides first.
  HWND parent = nullptr;
  HCURSOR cursor = nullptr;
  {
    // Everything needed is copied out under the lock, which ends before the parent is asked: the
    // parent's procedure may come back into this function and take it again.
    std::lock_guard lock(Reg().mu);
    auto w = FindLocked(hwnd);
    if (!w) return FALSE;
    if (w->style & WS_CHILD) parent = w->parent;
    if (w->cls) cursor = w->cls->cursor;
  }
  if (parent && SendMessageA(parent, WM_SETCURSOR, wparam, lparam)) return TRUE;
  if (LOWORD(lparam) == HTCLIENT && cursor) {
    SetCursor(cursor);
    return TRUE;
  }
  return FALSE;
}

LRESULT DefaultControlColor(HWND, UINT msg, WPARAM wparam, LPARAM) {
  // Loaded once, so the handler tested is the handler called even if it is replaced meanwhile.
  auto handler = g_control_color.load();
  return handler ? handler(msg, wparam) : 0;
}

}  // namespace platform::wm

namespace platform::input {

bool DragSize(HWND hwnd, UINT edge, int dx, int dy) {
  if (edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT || !IsWindow(hwnd)) return false;
  const LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
  if (!(style & WS_THICKFRAME)) return false;
  // An edge sets one of these four flags and a corner sets two, so width and height can be worked
  // out separately below.
  const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
  const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
  const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
  const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;

  SendMessageA(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  RECT start{};
  GetWindowRect(hwnd, &start);
  // The limits the window gives its tracking size; the pointer cannot drag past them.
  MINMAXINFO limits{};
  // Starting values only; the window may overwrite them while handling WM_GETMINMAXINFO.
  limits.ptMinTrackSize = {GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
  limits.ptMaxTrackSize = {0x7FFF, 0x7FFF};
  SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  auto clamp_extent = [](LONG extent, LONG low, LONG high) {
    // The upper limit is raised to the lower when a window gives them the wrong way round: 200 and
    // 100 pin the size at 200.
    return std::clamp<LONG>(extent, std::max<LONG>(low, 0), std::max<LONG>(high, low));
  };
  RECT proposed = start;
  if (left || right) {
    // Dragging the left edge right shrinks the window, hence -dx. From 100..300 with dx 150 and a
    // minimum of 120, the width 50 becomes 120 and left becomes 180, while right stays at 300.
    const LONG width = clamp_extent((start.right - start.left) + (right ? dx : -dx),
                                    limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x);
    if (right)
      proposed.right = proposed.left + width;
    else
      proposed.left = proposed.right - width;
  }
  if (top || bottom) {
    const LONG height = clamp_extent((start.bottom - start.top) + (bottom ? dy : -dy),
                                     limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y);
    if (bottom)
      proposed.bottom = proposed.top + height;
    else
      proposed.top = proposed.bottom - height;
  }
  SendMessageA(hwnd, WM_SIZING, edge, reinterpret_cast<LPARAM>(&proposed));
  // Any of the messages sent so far may have destroyed the window, so it is checked here and again
  // before the closing message.
  if (IsWindow(hwnd)) {
    // A child's rectangle is placed in its parent's client area.
    POINT origin{proposed.left, proposed.top};
    if ((style & WS_CHILD) && GetParent(hwnd)) ScreenToClient(GetParent(hwnd), &origin);
    // The rectangle the window returned is not held to the size limits again; only negative
    // extents are raised to 0.
    SetWindowPos(hwnd, nullptr, origin.x, origin.y,
                 std::max<LONG>(proposed.right - proposed.left, 0),
                 std::max<LONG>(proposed.bottom - proposed.top, 0), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (IsWindow(hwnd)) SendMessageA(hwnd, WM_EXITSIZEMOVE, 0, 0);
  return true;
}

}  // namespace platform::input
