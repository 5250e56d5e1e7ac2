// What every control of this area shares: the tie between a window and its control object, the
// notifications to the parent (and the check that the control survived them), bounded copies of
// texts to callers, and the classic drawing pieces (3-D frames, texts in the control's font).
#pragma once

#include <memory>
#include <string>

#include "platform/controls/common_controls.h"
#include "platform/controls/rect.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::controls {

// Registers a control class whose window extra bytes hold the control object. `Control` is built
// on WM_NCCREATE from (HWND, const CREATESTRUCTA&), answers every message through
// `LRESULT Dispatch(UINT, WPARAM, LPARAM)` and is destroyed after WM_NCDESTROY.
template <class Control>
LRESULT ControlWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<Control*>(GetWindowLongPtrA(hwnd, 0));
  if (msg == WM_NCCREATE && !self) {
    auto made = std::make_unique<Control>(hwnd, *reinterpret_cast<CREATESTRUCTA*>(lparam));
    SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(made.release()));
    return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
  if (!self) return DefWindowProcA(hwnd, msg, wparam, lparam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, 0, 0);
    std::unique_ptr<Control> gone(self);
    return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
  return self->Dispatch(msg, wparam, lparam);
}
bool RegisterControlClass(const char* name, WNDPROC proc, UINT class_style = CS_DBLCLKS,
                          int background = -1);

// Sends WM_NOTIFY to the parent with the header filled in; `alive` (optional) tells whether the
// control window still exists afterwards (a handler may destroy it).
LRESULT Notify(HWND control, UINT code, NMHDR* header, bool* alive = nullptr);
// Sends WM_COMMAND (id, code) to the parent.
void NotifyCommand(HWND control, WORD code);

// Copies a text into a caller buffer of `size` characters, cut to fit and terminated; answers
// the characters copied. Nothing is written when the buffer is null or its size is not positive.
int CopyText(const std::string& text, char* buffer, int size);
// A text from a caller pointer bounded by `limit` characters (no terminator needed within it).
std::string BoundedText(const char* text, int limit);
// A text from a caller pointer, or "" for null.
inline std::string TextOrEmpty(const char* text) {
  return text ? std::string(text) : std::string();
}

// The font a control draws with (WM_SETFONT), or the default GUI font.
HFONT ControlFont(HFONT font);
int FontHeight(HDC dc);
int TextWidth(HDC dc, const std::string& text);
void FillSolid(HDC dc, const RECT& rect, COLORREF color);
void FillSys(HDC dc, const RECT& rect, int color_index);
// A 3-D edge (raised or sunken) around a rectangle.
void Frame3d(HDC dc, RECT rect, bool sunken, bool thick = false);
// A one-line text at (x, y) in the colour, transparent background.
void DrawLine(HDC dc, int x, int y, const std::string& text, COLORREF color);
// A text cut to a rectangle (DT_* flags plus DT_SINGLELINE | DT_NOPREFIX), transparent.
void DrawBoxText(HDC dc, RECT rect, const std::string& text, COLORREF color, UINT flags);
// An embossed (disabled) one-line text.
void DrawDisabledText(HDC dc, RECT rect, const std::string& text, UINT flags);
// A small filled triangle pointing in a direction (0 up, 1 down, 2 left, 3 right).
void DrawArrow(HDC dc, const RECT& box, int direction, COLORREF color);
// A check box square, ticked or not.
void DrawCheckBox(HDC dc, const RECT& box, bool checked);

inline bool Contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
inline POINT PointFromLParam(LPARAM l) {
  return POINT{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
}

// Saves and restores the DC around a control's drawing and selects its font.
class DcScope {
 public:
  DcScope(HDC dc, HFONT font) : dc_(dc), saved_(SaveDC(dc)) {
    SelectObject(dc, ControlFont(font));
    SetBkMode(dc, TRANSPARENT);
  }
  ~DcScope() { RestoreDC(dc_, saved_); }
  DcScope(const DcScope&) = delete;
  DcScope& operator=(const DcScope&) = delete;

 private:
  HDC dc_;
  int saved_;
};

// Answers WM_PAINT: hands the DC of the update region to `paint` between BeginPaint and EndPaint.
template <class Paint>
LRESULT PaintWindow(HWND hwnd, Paint&& paint) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  paint(dc);
  EndPaint(hwnd, &ps);
  return 0;
}

// Runs `measure(dc)` on the window's DC with the control's font selected (outside painting, for
// layout) and answers what it answers; the DC is restored and released afterwards.
template <class Measure>
auto MeasureWith(HWND hwnd, HFONT font, Measure&& measure) {
  struct Released {
    HWND hwnd;
    HDC dc;
    ~Released() { ReleaseDC(hwnd, dc); }
  } released{hwnd, GetDC(hwnd)};
  DcScope scope(released.dc, font);
  return measure(released.dc);
}
// The width of a one-line text, and the height of a line, in the control's font.
int MeasureTextWidth(HWND hwnd, HFONT font, const std::string& text);
int MeasureFontHeight(HWND hwnd, HFONT font);

}  // namespace platform::controls
