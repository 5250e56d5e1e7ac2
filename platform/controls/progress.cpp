// The progress bar (see small_controls.h).
#include <algorithm>

#include "platform/controls/control_support.h"
#include "platform/controls/small_controls.h"

namespace platform::controls {
namespace {

// State and painting of one bar. Messages change the range, position, step or colours and
// invalidate the window where the picture depends on them; the drawing itself happens later, in
// WM_PAINT. The position is kept within low_ and high_ by clamping in SetRange and Move.
class Progress {
 public:
  Progress(HWND hwnd, const CREATESTRUCTA&) : hwnd_(hwnd) {}

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case PBM_SETRANGE:
        // The two limits arrive as unsigned words, so this form covers 0 to 65535; negative or
        // larger limits need PBM_SETRANGE32.
        return SetRange(static_cast<WORD>(LOWORD(l)), static_cast<WORD>(HIWORD(l)), true);
      case PBM_SETRANGE32:
        return SetRange(static_cast<int>(w), static_cast<int>(l), false);
      case PBM_GETRANGE:
        if (l) *reinterpret_cast<PBRANGE*>(l) = PBRANGE{low_, high_};
        return w ? low_ : high_;
      case PBM_SETPOS:
        return Move(static_cast<int>(w));
      case PBM_GETPOS:
        return pos_;
      case PBM_DELTAPOS:
        return Move(pos_ + static_cast<int>(w));
      case PBM_SETSTEP: {
        const int old = step_;
        step_ = static_cast<int>(w);
        return old;
      }
      case PBM_STEPIT: {
        // Past the end the bar starts over from the beginning.
        const int old = pos_;
        long long next = static_cast<long long>(pos_) + step_;
        // The overshoot is carried over, counting the step from the end to the beginning as one.
        // With 0 to 100, position 95 and step 10, next is 105 and becomes 0 + (105 - 100 - 1) %
        // 101 = 4.
        if (next > high_) next = low_ + (next - high_ - 1) % (std::max(1, high_ - low_) + 1);
        // A negative step that passes the beginning lands on the end, without carrying the rest: 5
        // with step -10 gives 100.
        if (next < low_) next = high_;
        pos_ = static_cast<int>(next);
        InvalidateRect(hwnd_, nullptr, TRUE);
        return old;
      }
      case PBM_SETBARCOLOR: {
        const COLORREF old = bar_;
        bar_ = static_cast<COLORREF>(l);
        InvalidateRect(hwnd_, nullptr, TRUE);
        return old;
      }
      case PBM_SETBKCOLOR: {
        const COLORREF old = back_;
        back_ = static_cast<COLORREF>(l);
        InvalidateRect(hwnd_, nullptr, TRUE);
        return old;
      }
      case WM_ERASEBKGND:
        // Paint fills the whole client area, so erasing first would only add flicker.
        return 1;
      case WM_PAINT:
        return OnPaint();
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }

 private:
  LRESULT SetRange(int low, int high, bool packed) {
    // Taken before the change, because the message answers with the former range. Each limit is
    // cut to 16 bits here; PBM_GETRANGE gives the full values.
    const LRESULT old = MAKELONG(static_cast<WORD>(low_), static_cast<WORD>(high_));
    if (high < low) std::swap(low, high);
    low_ = low;
    high_ = high;
    // A narrower range can leave the old position outside it, which would make the filled length
    // in Paint negative or longer than the bar.
    pos_ = std::clamp(pos_, low_, high_);
    InvalidateRect(hwnd_, nullptr, TRUE);
    (void)packed;
    return old;
  }
  LRESULT Move(int to) {
    const int old = pos_;
    pos_ = std::clamp(to, low_, high_);
    if (pos_ != old) InvalidateRect(hwnd_, nullptr, TRUE);
    return old;
  }

  LRESULT OnPaint() {
    return PaintWindow(hwnd_, [this](HDC dc) { Paint(dc); });
  }
  void Paint(HDC dc) {
    RECT c{};
    GetClientRect(hwnd_, &c);
    if (back_ == CLR_DEFAULT)
      FillSys(dc, c, COLOR_BTNFACE);
    else
      FillSolid(dc, c, back_);
    RECT frame = c;
    DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT);
    RECT inner{c.left + 2, c.top + 2, c.right - 2, c.bottom - 2};
    const DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE));
    const bool vertical = (style & PBS_VERTICAL) != 0;
    const int length = vertical ? inner.bottom - inner.top : inner.right - inner.left;
    const long long span = std::max(1, high_ - low_);
    // Multiplied in 64 bits and before dividing, to keep precision: position 50 of 0 to 100 over
    // 196 pixels fills 98. When both limits are equal, span is 1 and nothing is filled.
    const int filled = static_cast<int>((static_cast<long long>(pos_) - low_) * length / span);
    const COLORREF colour = bar_ == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : bar_;
    if (style & PBS_SMOOTH) {
      // A vertical bar grows upwards from the bottom edge.
      RECT bar = vertical ? RECT{inner.left, inner.bottom - filled, inner.right, inner.bottom}
                          : RECT{inner.left, inner.top, inner.left + filled, inner.bottom};
      FillSolid(dc, bar, colour);
      return;
    }
    // Classic blocks: two thirds of the bar's thickness wide, two pixels apart.
    const int thickness = vertical ? inner.right - inner.left : inner.bottom - inner.top;
    const int block = std::max(2, thickness * 2 / 3);
    // The last block is cut at the filled length. With thickness 16 a block is 10 pixels and the
    // stride 12, so 50 filled pixels give blocks at 0, 12, 24, 36 and a 2 pixel one at 48.
    for (int at = 0; at < filled; at += block + 2) {
      const int end = std::min(filled, at + block);
      RECT r = vertical ? RECT{inner.left, inner.bottom - end, inner.right, inner.bottom - at}
                        : RECT{inner.left + at, inner.top, inner.left + end, inner.bottom};
      FillSolid(dc, r, colour);
    }
  }

  HWND hwnd_;
  int low_ = 0, high_ = 100, pos_ = 0, step_ = 10;
  COLORREF bar_ = CLR_DEFAULT, back_ = CLR_DEFAULT;
};

}  // namespace

bool RegisterProgressClass() {
  return RegisterControlClass(PROGRESS_CLASSA, &ControlWindowProc<Progress>);
}

}  // namespace platform::controls
