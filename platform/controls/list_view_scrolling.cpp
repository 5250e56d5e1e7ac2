// The list view's scrolling: a report's rows by lines and its columns by pixels, the scroll
// bars' parts, presses and thumb drags, and the scroll messages.
#include <algorithm>

#include "platform/controls/control_support.h"
#include "platform/controls/list_view_internal.h"
#include "platform/controls/small_controls.h"

namespace platform::controls::detail {

// Moves the view by changing left_, in pixels, and top_, in lines, keeping both between 0 and
// MaxLeft() or MaxTop(). Bar() works out a scroll bar's parts from these positions, and both
// presses and drags read them from there. OnBarPress() turns a press into a scroll code for
// OnHScroll() or OnVScroll(), or starts a drag in drag_, which OnThumbDrag() needs before it can
// follow the pointer.
void ListView::ScrollColumnsTo(int x) {
  const int clamped = std::clamp(x, 0, MaxLeft());
  if (clamped == left_) return;
  left_ = clamped;
  Invalidate();  // puts the header over the columns again
}

void ListView::ScrollLinesTo(int line) {
  const int clamped = std::clamp(line, 0, MaxTop());
  if (clamped == top_) return;
  top_ = clamped;
  Invalidate();
}

ListView::BarParts ListView::Bar(BarKind kind) {
  const RECT client = Client();
  BarParts b{};
  int total = 0, page = 0;
  if (kind == kHorizontalBar) {
    b.whole =
        RECT{0, client.bottom - kScrollBar, client.right - (vbar_ ? kScrollBar : 0), client.bottom};
    b.less = RECT{b.whole.left, b.whole.top, b.whole.left + kScrollBar, b.whole.bottom};
    b.more = RECT{b.whole.right - kScrollBar, b.whole.top, b.whole.right, b.whole.bottom};
    b.track = RECT{b.less.right, b.whole.top, std::max(b.less.right, b.more.left), b.whole.bottom};
    const RECT view = View();
    total = ColumnsWidth();
    page = static_cast<int>(view.right - view.left);
    b.position = left_;
    b.max_position = MaxLeft();
  } else {
    b.whole =
        RECT{client.right - kScrollBar, 0, client.right, client.bottom - (hbar_ ? kScrollBar : 0)};
    b.less = RECT{b.whole.left, b.whole.top, b.whole.right, b.whole.top + kScrollBar};
    b.more = RECT{b.whole.left, b.whole.bottom - kScrollBar, b.whole.right, b.whole.bottom};
    b.track = RECT{b.whole.left, b.less.bottom, b.whole.right, std::max(b.less.bottom, b.more.top)};
    total = Count();
    page = Lines();
    b.position = top_;
    b.max_position = MaxTop();
  }
  const bool across = kind == kHorizontalBar;
  const int length = across ? b.track.right - b.track.left : b.track.bottom - b.track.top;
  // The thumb takes the share of the track that the page takes of the total, at least 8 pixels but
  // no more than the track: 200 pixels with 10 of 50 lines in view give 40.
  const int thumb = std::min(length, std::max(8, static_cast<int>(static_cast<long long>(length) *
                                                                  page / std::max(1, total))));
  // Scales by the room left beside the thumb so that it touches the end exactly at max_position:
  // 160 free pixels at position 20 of 40 give 80.
  const int at = static_cast<int>(
      b.max_position ? static_cast<long long>(length - thumb) * b.position / b.max_position : 0);
  b.thumb = across ? RECT{b.track.left + at, b.track.top, b.track.left + at + thumb, b.track.bottom}
                   : RECT{b.track.left, b.track.top + at, b.track.right, b.track.top + at + thumb};
  return b;
}

ListView::BarKind ListView::BarAt(POINT pt) {
  // Bar() returns rectangles for a hidden bar too, so the flags have to be tested first.
  if (hbar_ && Contains(Bar(kHorizontalBar).whole, pt)) return kHorizontalBar;
  if (vbar_ && Contains(Bar(kVerticalBar).whole, pt)) return kVerticalBar;
  return kNoBar;
}

void ListView::OnBarPress(BarKind kind, POINT pt) {
  const BarParts b = Bar(kind);
  const bool across = kind == kHorizontalBar;
  // The vertical codes serve both directions, because SB_LINEUP and SB_LINELEFT, and the other
  // pairs used here, have equal values.
  auto scroll = [&](WORD code) {
    if (across)
      OnHScroll(code, 0);
    else
      OnVScroll(code, 0);
  };
  if (b.max_position == 0) return;
  if (Contains(b.less, pt)) {
    scroll(SB_LINEUP);
  } else if (Contains(b.more, pt)) {
    scroll(SB_LINEDOWN);
  } else if (Contains(b.thumb, pt)) {
    // Remembers where the pointer and the position were at the press. The capture keeps the mouse
    // messages coming when the pointer leaves the window.
    drag_ = Drag{kind, across ? pt.x : pt.y, b.position};
    SetCapture(hwnd_);
  } else if (across ? pt.x < b.thumb.left : pt.y < b.thumb.top) {
    scroll(SB_PAGEUP);
  } else {
    scroll(SB_PAGEDOWN);
  }
}

void ListView::OnThumbDrag(POINT pt) {
  const BarParts b = Bar(drag_.bar);
  const bool across = drag_.bar == kHorizontalBar;
  // The reverse of the thumb's placing in Bar(): with 160 free pixels and max_position 40, a move
  // of 40 pixels is 10 lines. It is measured from the press, not from the last move, so rounding
  // does not add up. No free room would mean a division by zero.
  const int free = across ? (b.track.right - b.track.left) - (b.thumb.right - b.thumb.left)
                          : (b.track.bottom - b.track.top) - (b.thumb.bottom - b.thumb.top);
  if (free <= 0) return;
  const long long moved = (across ? pt.x : pt.y) - drag_.from;
  const int position =
      std::clamp(drag_.start + static_cast<int>(moved * b.max_position / free), 0, b.max_position);
  // Straight to the position: a long list's lines need more than a scroll message's 16 bits.
  if (across)
    ScrollColumnsTo(position);
  else
    ScrollLinesTo(position);
}

LRESULT ListView::EnsureVisible(int i) {
  if (!Valid(i)) return FALSE;
  const int line = i / PerLine();
  if (line < top_)
    top_ = line;
  else if (line >= top_ + Lines())
    top_ = line - Lines() + 1;
  top_ = std::clamp(top_, 0, MaxTop());
  Invalidate();
  return TRUE;
}

// The distances are pixels, but lines move whole, so the rest is dropped: 40 pixels at 17 to a row
// move 2 lines, and 10 move none. In the list mode lines are columns, so dx moves them.
LRESULT ListView::OnScroll(int dx, int dy) {
  const int h = Mode() == LVS_ICON ? static_cast<int>(spacing_.cy) : RowHeight();
  if (Mode() == LVS_LIST) {
    top_ = std::clamp(top_ + dx / std::max(1, list_column_width_), 0, MaxTop());
  } else {
    top_ = std::clamp(top_ + dy / std::max(1, h), 0, MaxTop());
    left_ = std::clamp(left_ + dx, 0, MaxLeft());
  }
  Invalidate();
  return TRUE;
}

LRESULT ListView::OnVScroll(WORD code, WORD position) {
  int line = top_;
  switch (code) {
    case SB_LINEUP:
      line -= 1;
      break;
    case SB_LINEDOWN:
      line += 1;
      break;
    case SB_PAGEUP:
      line -= Lines();
      break;
    case SB_PAGEDOWN:
      line += Lines();
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      line = position;
      break;
    case SB_TOP:
      line = 0;
      break;
    case SB_BOTTOM:
      line = MaxTop();
      break;
    default:
      return 0;
  }
  // The sums above may run below 0 or past the end; the clamp in here corrects them.
  ScrollLinesTo(line);
  return 0;
}

LRESULT ListView::OnHScroll(WORD code, WORD position) {
  if (Mode() == LVS_LIST) {
    // The list mode's columns are its lines, so the horizontal codes, equal in value to the
    // vertical ones, move top_.
    if (code == SB_LINELEFT || code == SB_LINERIGHT || code == SB_PAGELEFT ||
        code == SB_PAGERIGHT || code == SB_THUMBTRACK || code == SB_THUMBPOSITION ||
        code == SB_LEFT || code == SB_RIGHT)
      return OnVScroll(code, position);
    return 0;
  }
  if (!ScrollsReport()) return 0;
  const RECT view = View();
  const int page = std::max(1, static_cast<int>(view.right - view.left));
  int x = left_;
  switch (code) {
    case SB_LINELEFT:
      x -= kScrollLine;
      break;
    case SB_LINERIGHT:
      x += kScrollLine;
      break;
    case SB_PAGELEFT:
      x -= page;
      break;
    case SB_PAGERIGHT:
      x += page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      x = position;
      break;
    case SB_LEFT:
      x = 0;
      break;
    case SB_RIGHT:
      x = MaxLeft();
      break;
    default:
      return 0;
  }
  ScrollColumnsTo(x);
  return 0;
}

}  // namespace platform::controls::detail
