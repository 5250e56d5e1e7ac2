/*
 * Draws the classic control pictures with GDI in the system colours. DrawFrameControl chooses a
 * helper by type and state: Push gives the button face, and arrows or caption marks are then laid
 * on it line by line, while check boxes and radio buttons draw their own frames. The helpers work
 * from a copy of the rectangle, so the caller's own changes only for a push button with
 * DFCS_ADJUSTRECT. Pens and brushes that were selected are put back, so the device context keeps
 * its objects between calls.
 */
#include "platform/controls/draw_frame.h"

#include "platform/controls/rect.h"

#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/window/window.h"

namespace {

// The brushes of GetSysColorBrush belong to the system and must not be deleted, unlike the pens
// created below.
void Fill(HDC hdc, const RECT& r, int color) {
  FillRect(hdc, &r, GetSysColorBrush(color));
}

// LineTo leaves out its end point, so x1 or y1 lies one past the last pixel and callers add 1
// where they need it. The old pen goes back before DeleteObject, because a pen must not be deleted
// while it is selected.
void Line(HDC hdc, int x0, int y0, int x1, int y1, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(hdc, pen);
  MoveToEx(hdc, x0, y0, nullptr);
  LineTo(hdc, x1, y1);
  SelectObject(hdc, old);
  DeleteObject(pen);
}

// A solid triangle pointing in a direction, centred in the rectangle.
void Arrow(HDC hdc, const RECT& r, int direction, COLORREF color) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  // The number of rows, at least 2: a 16 by 16 box gives 4, which are 1, 3, 5 and 7 pixels long.
  const int size = std::max(2, std::min(w, h) / 4);
  const int cx = r.left + w / 2, cy = r.top + h / 2;
  for (int i = 0; i < size; ++i) {
    switch (direction) {
      case 0:  // up
        Line(hdc, cx - i, cy - size / 2 + i, cx + i + 1, cy - size / 2 + i, color);
        break;
      case 1:  // down
        Line(hdc, cx - (size - 1 - i), cy - size / 2 + i, cx + (size - 1 - i) + 1,
             cy - size / 2 + i, color);
        break;
      case 2:  // left
        Line(hdc, cx - size / 2 + i, cy - i, cx - size / 2 + i, cy + i + 1, color);
        break;
      default:  // right
        Line(hdc, cx - size / 2 + i, cy - (size - 1 - i), cx - size / 2 + i,
             cy + (size - 1 - i) + 1, color);
        break;
    }
  }
}

// A check mark of 3 pixels' stroke, scaled to the box.
void CheckMark(HDC hdc, const RECT& r, COLORREF color) {
  const int w = r.right - r.left;
  // The mark takes 7 by 7 pixels, centred: in a box 9 wide it starts 1 pixel in.
  const int x = r.left + (w - 7) / 2, y = r.top + (r.bottom - r.top - 7) / 2;
  for (int i = 0; i < 3; ++i) {
    // Three copies of a short falling and a longer rising stroke, each one pixel lower, give the
    // thickness.
    Line(hdc, x, y + 2 + i, x + 3, y + 5 + i, color);
    Line(hdc, x + 2, y + 4 + i, x + 7, y - 1 + i, color);
  }
}

void Push(HDC hdc, RECT r, UINT state) {
  if (state & DFCS_FLAT) {
    Fill(hdc, r, COLOR_3DFACE);
    FrameRect(hdc, &r, GetSysColorBrush(COLOR_3DSHADOW));
    return;
  }
  // A pushed or checked button trades the raised edge for two thin frames, one inside the other;
  // the face fills only what they leave.
  if (state & (DFCS_PUSHED | DFCS_CHECKED)) {
    FrameRect(hdc, &r, GetSysColorBrush(COLOR_3DDKSHADOW));
    RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    FrameRect(hdc, &in, GetSysColorBrush(COLOR_3DSHADOW));
    RECT face{in.left + 1, in.top + 1, in.right - 1, in.bottom - 1};
    Fill(hdc, face, COLOR_3DFACE);
    return;
  }
  Fill(hdc, r, COLOR_3DFACE);
  DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT);
}

void Check(HDC hdc, RECT r, UINT state) {
  // At most 13 pixels, at the left edge and centred vertically: in a row 20 high the box starts
  // (20 - 13) / 2 = 3 down. The rest of the rectangle stays undrawn.
  const int size = std::min({r.right - r.left, r.bottom - r.top, 13});
  RECT box{r.left, r.top + (r.bottom - r.top - size) / 2, 0, 0};
  box.right = box.left + size;
  box.bottom = box.top + size;
  const bool inactive = state & DFCS_INACTIVE;
  const bool pushed = state & DFCS_PUSHED;
  RECT inner = box;
  if (state & DFCS_FLAT) {
    FrameRect(hdc, &inner, GetSysColorBrush(COLOR_3DSHADOW));
    inner = {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
  } else {
    // BF_ADJUST shrinks `inner` past the edge, so the fill below doesn't cover it; the flat branch
    // does the same by hand.
    DrawEdge(hdc, &inner, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  }
  const bool three = (state & 0xFF) == DFCS_BUTTON3STATE;
  // A checked three-state box gets the button face colour and a grey mark, which sets it apart
  // from a plain check.
  Fill(hdc, inner,
       (pushed || inactive || (three && (state & DFCS_CHECKED))) ? COLOR_3DFACE : COLOR_WINDOW);
  if (state & DFCS_CHECKED)
    CheckMark(hdc, inner, GetSysColor(inactive || three ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
}

void Radio(HDC hdc, RECT r, UINT state) {
  const int size = std::min({r.right - r.left, r.bottom - r.top, 12});
  const int x = r.left, y = r.top + (r.bottom - r.top - size) / 2;
  const bool inactive = state & DFCS_INACTIVE;
  HBRUSH face = GetSysColorBrush((inactive || (state & DFCS_PUSHED)) ? COLOR_3DFACE : COLOR_WINDOW);
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW));
  HGDIOBJ old_pen = SelectObject(hdc, shadow);
  HGDIOBJ old_brush = SelectObject(hdc, face);
  Ellipse(hdc, x, y, x + size, y + size);
  SelectObject(hdc, old_pen);
  SelectObject(hdc, old_brush);
  DeleteObject(shadow);
  if (state & DFCS_CHECKED) {
    HBRUSH dot = GetSysColorBrush(inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
    HGDIOBJ ob = SelectObject(hdc, dot);
    HGDIOBJ op = SelectObject(hdc, GetStockObject(NULL_PEN));
    const int d = size / 3;
    // With NULL_PEN GDI draws the figure one pixel smaller at the right and bottom, hence the + 1.
    // For size 12, d is 4 and the dot's rectangle runs from 4 to 9.
    Ellipse(hdc, x + d, y + d, x + size - d + 1, y + size - d + 1);
    SelectObject(hdc, ob);
    SelectObject(hdc, op);
  }
}

void Caption(HDC hdc, RECT r, UINT state) {
  Push(hdc, r, state);
  const COLORREF ink = GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  // A pushed button moves its mark one pixel right and down to look pressed.
  const int off = (state & DFCS_PUSHED) ? 1 : 0;
  const int w = r.right - r.left, h = r.bottom - r.top;
  // A 16 by 14 button gives 14 / 2 - 1 = 6; the floor of 3 keeps a mark visible in tiny ones.
  const int s = std::max(3, std::min(w, h) / 2 - 1);
  const int x = r.left + (w - s) / 2 + off, y = r.top + (h - s) / 2 + off;
  switch (state & 0xFF) {
    case DFCS_CAPTIONCLOSE:
      for (int i = 0; i < s; ++i) {
        Line(hdc, x + i, y + i, x + i + 2, y + i, ink);
        Line(hdc, x + s - 1 - i, y + i, x + s + 1 - i, y + i, ink);
      }
      break;
    case DFCS_CAPTIONMIN:
      Line(hdc, x, y + s - 2, x + s, y + s - 2, ink);
      Line(hdc, x, y + s - 1, x + s, y + s - 1, ink);
      break;
    case DFCS_CAPTIONMAX: {
      RECT box{x, y, x + s, y + s};
      FrameRect(hdc, &box, GetSysColorBrush(COLOR_BTNTEXT));
      Line(hdc, x, y + 1, x + s, y + 1, ink);
      break;
    }
    default: {
      RECT box{x, y + 2, x + s - 2, y + s};
      FrameRect(hdc, &box, GetSysColorBrush(COLOR_BTNTEXT));
      RECT back{x + 2, y, x + s, y + s - 2};
      FrameRect(hdc, &back, GetSysColorBrush(COLOR_BTNTEXT));
      break;
    }
  }
}

}  // namespace

BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state) {
  if (!hdc || !rect) return FALSE;
  RECT r = *rect;
  switch (type) {
    case DFC_BUTTON:
      if (state & DFCS_BUTTONPUSH) {
        Push(hdc, r, state);
        if (state & DFCS_ADJUSTRECT) InflateRect(rect, -2, -2);
      } else if (state & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE)) {
        Radio(hdc, r, state);
      } else {
        Check(hdc, r, state);
      }
      return TRUE;
    case DFC_SCROLL: {
      Push(hdc, r, state);
      const UINT part = state & 0xFF;
      const int off = (state & DFCS_PUSHED) ? 1 : 0;
      RECT a{r.left + off, r.top + off, r.right + off, r.bottom + off};
      const COLORREF ink = GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
      if (part == DFCS_SCROLLCOMBOBOX || part == DFCS_SCROLLDOWN)
        Arrow(hdc, a, 1, ink);
      else if (part == DFCS_SCROLLUP)
        Arrow(hdc, a, 0, ink);
      else if (part == DFCS_SCROLLLEFT)
        Arrow(hdc, a, 2, ink);
      else if (part == DFCS_SCROLLRIGHT)
        Arrow(hdc, a, 3, ink);
      else
        return FALSE;
      return TRUE;
    }
    case DFC_CAPTION:
      Caption(hdc, r, state);
      return TRUE;
    case DFC_MENU: {
      const COLORREF ink = GetSysColor(COLOR_MENUTEXT);
      switch (state & 0xFF) {
        case DFCS_MENUCHECK:
          CheckMark(hdc, r, ink);
          return TRUE;
        case DFCS_MENUBULLET: {
          HGDIOBJ ob = SelectObject(hdc, GetSysColorBrush(COLOR_MENUTEXT));
          HGDIOBJ op = SelectObject(hdc, GetStockObject(NULL_PEN));
          const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
          Ellipse(hdc, cx - 3, cy - 3, cx + 4, cy + 4);
          SelectObject(hdc, ob);
          SelectObject(hdc, op);
          return TRUE;
        }
        default:
          Arrow(hdc, r, 3, ink);
          return TRUE;
      }
    }
  }
  return FALSE;
}
