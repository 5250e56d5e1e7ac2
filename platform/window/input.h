// Keyboard and mouse input, as a user at the screen gives it. The UI driver and a display back end
// call platform::input; the window manager turns each event into the messages Windows would send:
// keys to the calling thread's focus window (else its active window), mouse events to the
// calling thread's capture window, else to the window under the point. The key state
// GetKeyState reads follows the messages a thread has read; GetAsyncKeyState follows the events
// at once. Input queued for a window that is destroyed before it is read is dropped.
#pragma once

#include <string>

#include "platform/window/window_types.h"

#define WM_MOUSEHOVER 0x02A1
#define WM_MOUSELEAVE 0x02A3
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define TME_HOVER 0x00000001u
#define TME_LEAVE 0x00000002u
#define TME_QUERY 0x40000000u
#define TME_CANCEL 0x80000000u
#define HOVER_DEFAULT 0xFFFFFFFFu
#define WM_SIZING 0x0214
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
// WM_SIZING's wParam: the edge or corner being dragged.
#define WMSZ_LEFT 1
#define WMSZ_RIGHT 2
#define WMSZ_TOP 3
#define WMSZ_TOPLEFT 4
#define WMSZ_TOPRIGHT 5
#define WMSZ_BOTTOM 6
#define WMSZ_BOTTOMLEFT 7
#define WMSZ_BOTTOMRIGHT 8

struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;

struct WINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};

// Low byte: the virtual key; high byte: 1 Shift, 2 Ctrl, 4 Alt. -1 when no key gives the
// character. The US layout (a test may switch layouts).
SHORT VkKeyScanA(CHAR ch);
// TME_LEAVE (WM_MOUSELEAVE once the pointer leaves the window; at once when it is not over it),
// TME_HOVER (WM_MOUSEHOVER once the pointer rests for the hover time, HOVER_DEFAULT 400 ms, by
// the process clock), TME_CANCEL, TME_QUERY. The window must belong to the calling thread.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT event);
UINT GetDoubleClickTime();  // 500 ms
// showCmd SW_SHOWMINIMIZED / SW_SHOWMAXIMIZED / SW_SHOWNORMAL; rcNormalPosition the window's
// rectangle (screen for top-level windows, the parent's client area for children). length must
// be sizeof(WINDOWPLACEMENT).
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
// Moves the window to rcNormalPosition, then shows it with showCmd.
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);

namespace platform::input {

inline constexpr unsigned kShift = 1;
inline constexpr unsigned kControl = 2;
inline constexpr unsigned kAlt = 4;

enum class Button { kLeft, kRight, kMiddle };
enum class Layout { kUnitedStates, kAltGrAngleBrackets };

// False when there is no window to take the key.
bool KeyDown(int vk);
bool KeyUp(int vk);
// The modifiers (kShift | kControl | kAlt) go down first and up last.
bool PressKey(int vk, unsigned modifiers = 0);
// Each character as its key with the shift state VkKeyScanA gives; characters no key gives
// arrive as WM_CHAR, as an input method would send them.
bool TypeText(const std::string& text);

// Moves the pointer (screen coordinates): WM_SETCURSOR (unless captured), WM_MOUSEMOVE, and
// WM_MOUSELEAVE / hover tracking. False when no enabled window of ours is there.
bool MouseMove(POINT screen);
// A press becomes a double click (WM_xBUTTONDBLCLK) when the window's class has CS_DBLCLKS and
// the previous press of that button on that window was within GetDoubleClickTime() and the
// double-click rectangle (SM_CXDOUBLECLK x SM_CYDOUBLECLK around it).
bool MouseDown(Button button, POINT screen);
bool MouseUp(Button button, POINT screen);
bool Click(Button button, POINT screen);

// A user's drag of an edge or corner (WMSZ_*) of a window with a sizing border (WS_THICKFRAME)
// by (dx, dy) pixels, sent to the window as Windows' sizing loop sends it: WM_ENTERSIZEMOVE, then
// WM_SIZING with the edge and the proposed window rectangle (screen coordinates for a top-level
// window), which the window may change and which keeps at least WM_GETMINMAXINFO's smallest
// tracking size; the rectangle as it comes back is applied (WM_WINDOWPOSCHANGED, WM_SIZE), then
// WM_EXITSIZEMOVE. Only the dragged sides move. False, with nothing sent, for a window that is
// not one, has no sizing border, or an edge outside 1..8.
bool DragSize(HWND hwnd, UINT edge, int dx, int dy);

// A display back end's entry points, called on the thread that owns `top`, the top-level window
// the display gave the event to. Keys go to that thread's focus window (else `top`); `character`
// is what the keyboard's layout gives for the key, in windows-1252 (0: none), and TranslateMessage
// sends it instead of asking the US layout. The pointer's target is found inside `top` unless the
// thread has the capture. The wheel goes to the focus window in steps of WHEEL_DELTA (120).
bool DisplayKey(HWND top, int vk, bool down, int character);
bool DisplayMouseMove(HWND top, POINT screen);
bool DisplayMouseButton(HWND top, Button button, bool down, POINT screen);
bool DisplayMouseWheel(HWND top, int delta, POINT screen);
// A key message's lParam carries the layout's character (see DisplayKey): true and the
// character (0: none), else false.
bool LayoutCharacter(LPARAM lparam, int* character);

// The layout VkKeyScanA and the character translation use.
void SetLayoutForTesting(Layout layout);
// Forgets pressed keys and buttons, the last click and mouse tracking (between tests).
void ResetForTesting();

// GetAsyncKeyState's answer: the key's state as the events left it.
SHORT AsyncKeyState(int vk);

// The character a key gives with the layout (-1 for none); used by TranslateMessage.
int CharacterForKey(int vk, bool shift, bool control, bool alt);

}  // namespace platform::input

namespace platform::wm {
// DefWindowProcA's answers: WM_SETCURSOR (the parent first, then the class cursor in the client
// area) and WM_CTLCOLOR* (through the drawing layer's handler, see SetControlColorHandler).
LRESULT DefaultSetCursor(HWND hwnd, WPARAM wparam, LPARAM lparam);
LRESULT DefaultControlColor(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
}  // namespace platform::wm

namespace platform {
// The drawing layer answers WM_CTLCOLOR* for DefWindowProcA: it sets the DC's colours and gives
// the system-colour brush. Without one the answer is 0.
using ControlColorHandler = LRESULT (*)(UINT msg, WPARAM hdc);
void SetControlColorHandler(ControlColorHandler handler);
}  // namespace platform
