// The list view's painting: the visible items with their state boxes, icons and labels, the
// grid lines and the scroll bars, with the parent's custom drawing at each stage.
#include <algorithm>
#include <string>
#include <utility>

#include "platform/controls/control_support.h"
#include "platform/controls/draw_frame.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_view_internal.h"

namespace platform::controls::detail {

// Draws the list from back to front: background, scroll bars, visible items, then a report's grid.
// Paint() asks the parent how to proceed and hands its answer to PaintItem(), which in turn asks
// for the item and, in a report, for each cell, before PaintLabel() draws the text. A parent may
// delete items or destroy the window while it answers, so the window and the item index are tested
// again after such calls, before members are used.
void ListView::PaintBar(HDC dc, BarKind kind) {
  const BarParts b = Bar(kind);
  const bool across = kind == kHorizontalBar;
  FillRect(dc, &b.whole, GetSysColorBrush(COLOR_SCROLLBAR));
  // A bar with nowhere to go, or in a disabled window, gets greyed arrows and no thumb.
  const UINT inactive = b.max_position > 0 && IsWindowEnabled(hwnd_) ? 0u : DFCS_INACTIVE;
  RECT less = b.less, more = b.more;
  DrawFrameControl(dc, &less, DFC_SCROLL, (across ? DFCS_SCROLLLEFT : DFCS_SCROLLUP) | inactive);
  DrawFrameControl(dc, &more, DFC_SCROLL, (across ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN) | inactive);
  if (inactive) return;
  RECT thumb = b.thumb;
  DrawFrameControl(dc, &thumb, DFC_BUTTON, DFCS_BUTTONPUSH);
}

LRESULT ListView::OnPaint() {
  return PaintWindow(hwnd_, [this](HDC dc) {
    if (redraw_) Paint(dc);
  });
}

// Takes one line more than fits, for the line cut off at the bottom: top_ at 2, 4 items to a line
// and 3 lines give 8 to 23, cut to the last item. An empty list gives 0 to -1, so a loop over it
// does not run.
std::pair<int, int> ListView::VisibleRange() {
  const int per = PerLine();
  const long long first = static_cast<long long>(top_) * per;
  long long last = first + static_cast<long long>(Lines() + 1) * per - 1;
  last = std::min<long long>(last, Count() - 1);
  return {static_cast<int>(first), static_cast<int>(last)};
}

void ListView::Paint(HDC dc) {
  // Kept in a local because the list may be gone after a notification, and hwnd_ could then no
  // longer be read.
  HWND self = hwnd_;
  DcScope scope(dc, font_);
  const RECT client = Client();
  const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
  FillSolid(dc, client, enabled ? bk_color_ : GetSysColor(COLOR_BTNFACE));
  NMLVCUSTOMDRAW cd{};
  cd.nmcd.dwDrawStage = CDDS_PREPAINT;
  cd.nmcd.hdc = dc;
  cd.nmcd.rc = client;
  cd.clrText = text_color_;
  cd.clrTextBk = text_bk_color_;
  bool alive = true;
  const LRESULT global = Notify(self, NM_CUSTOMDRAW, &cd.nmcd.hdr, &alive);
  if (!alive) return;
  // The bars come before the CDRF_SKIPDEFAULT test, so a parent that draws the whole content
  // itself still gets them.
  if (hbar_) PaintBar(dc, kHorizontalBar);
  if (vbar_) PaintBar(dc, kVerticalBar);
  if (hbar_ && vbar_) {
    const RECT corner{client.right - kScrollBar, client.bottom - kScrollBar, client.right,
                      client.bottom};
    FillSolid(dc, corner, GetSysColor(COLOR_BTNFACE));
  }
  if (global & CDRF_SKIPDEFAULT) return;
  // Rows are painted inside the rows' area only: the scroll bars stay clear of them.
  const RECT view = View();
  const int clip = SaveDC(dc);
  IntersectClipRect(dc, view.left, 0, view.right, view.bottom);
  auto [first, last] = VisibleRange();
  for (int i = first; i <= last; ++i) {
    if (!Valid(i)) break;
    PaintItem(dc, i, global);
    if (!IsWindow(self)) return;
  }
  if (Mode() == LVS_REPORT && (ex_style_ & LVS_EX_GRIDLINES)) PaintGrid(dc);
  RestoreDC(dc, clip);
  if (global & CDRF_NOTIFYPOSTPAINT) {
    // Starts from a cleared structure so that what the parent changed in the first stage does not
    // come back in this one.
    cd = NMLVCUSTOMDRAW{};
    cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = client;
    Notify(self, NM_CUSTOMDRAW, &cd.nmcd.hdr);
  }
}

void ListView::PaintGrid(HDC dc) {
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
  HGDIOBJ old = SelectObject(dc, pen);
  const RECT view = View();
  const int h = RowHeight();
  // Each line lies on the last pixel of its row: a header of 20 and rows of 17 give 36, 53 and so
  // on, past the last item to the bottom of the view.
  for (int y = header_height_ + h - 1; y < view.bottom; y += h) {
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, ColumnsWidth() - left_, y);
  }
  for (auto& s : Spans()) {
    MoveToEx(dc, s.right - 1, header_height_, nullptr);
    LineTo(dc, s.right - 1, view.bottom);
  }
  // The pen has to be out of the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void ListView::PaintItem(HDC dc, int i, LRESULT global) {
  HWND self = hwnd_;
  Shown first;
  if (!Display(i, 0, LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT, &first) || !Valid(i)) return;
  const UINT state = State(i);
  const Parts parts = ItemParts(i, first.indent);
  const bool focused = GetFocus() == hwnd_;
  // Without the focus a selection shows only under LVS_SHOWSELALWAYS, though the parent is still
  // told CDIS_SELECTED below.
  const bool selected = (state & LVIS_SELECTED) && (focused || (Style() & LVS_SHOWSELALWAYS));
  NMLVCUSTOMDRAW cd{};
  cd.nmcd.hdc = dc;
  cd.nmcd.rc = parts.bounds;
  cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
  cd.nmcd.uItemState = ((state & LVIS_SELECTED) ? CDIS_SELECTED : 0u) |
                       ((state & LVIS_FOCUSED) && focused ? CDIS_FOCUS : 0u);
  cd.nmcd.lItemlParam = Param(i);
  const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
  cd.clrText = enabled ? text_color_ : GetSysColor(COLOR_GRAYTEXT);
  cd.clrTextBk = enabled ? text_bk_color_ : GetSysColor(COLOR_BTNFACE);
  LRESULT item_answer = 0;
  const int saved = SaveDC(dc);
  if (global & CDRF_NOTIFYITEMDRAW) {
    cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    bool alive = true;
    item_answer = Notify(self, NM_CUSTOMDRAW, &cd.nmcd.hdr, &alive);
    if (!alive) return;
    if (item_answer & CDRF_SKIPDEFAULT) {
      RestoreDC(dc, saved);
      return;
    }
    // The parent may have selected a font without reporting it; only CDRF_NEWFONT lets its choice
    // stand for the text.
    if (!(item_answer & CDRF_NEWFONT)) SelectObject(dc, ControlFont(font_));
    if (!Valid(i)) return;
  }
  // Read after the notification, because the parent changes an item's colours by writing to cd.
  const COLORREF item_text = cd.clrText, item_back = cd.clrTextBk;
  COLORREF sel_back = focused ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE);
  COLORREF sel_text = focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
  const bool full_row = (ex_style_ & LVS_EX_FULLROWSELECT) != 0;

  // State box and icon belong to the first column: in a report they are part of sub-item 0,
  // so a handler that draws that sub-item itself draws them too (or leaves them out).
  auto paint_state_and_icon = [&] {
    if (HasStateColumn()) {
      // The state image is a number from 1 in bits 12 to 15, and 0 means none, so image 2 is entry
      // 1 of the list. If there is no such picture to draw, a check box is drawn, ticked for 2
      // alone.
      const UINT image = (state & LVIS_STATEIMAGEMASK) >> 12;
      if (images_[LVSIL_STATE] && image > 0)
        ImageList_Draw(images_[LVSIL_STATE], static_cast<int>(image) - 1, dc, parts.state.left,
                       parts.state.top, ILD_TRANSPARENT);
      else if (CheckBoxes())
        DrawCheckBox(dc,
                     RECT{parts.state.left + 2, parts.state.top + 2, parts.state.right - 1,
                          parts.state.bottom - 1},
                     image == 2);
    }
    HIMAGELIST icons = images_[Mode() == LVS_ICON ? LVSIL_NORMAL : LVSIL_SMALL];
    if (icons && first.image >= 0)
      ImageList_Draw(icons, first.image, dc, parts.icon.left, parts.icon.top,
                     selected && focused ? ILD_SELECTED : ILD_TRANSPARENT);
  };

  if (Mode() != LVS_REPORT) {
    paint_state_and_icon();
    PaintLabel(dc, parts.label, first.text, selected, selected ? sel_text : item_text,
               selected ? sel_back : item_back, Mode() == LVS_ICON ? DT_CENTER : DT_LEFT);
  } else {
    for (auto& span : Spans()) {
      const Column& column = columns_[static_cast<std::size_t>(span.column)];
      const int sub = column.sub_item;
      RECT cell{span.left, parts.bounds.top, span.right, parts.bounds.bottom};
      // The text of sub-item 0 starts after the state box and icon, but never beyond the column's
      // right edge.
      if (sub == 0) cell.left = std::min(parts.label.left, cell.right);
      // Tested before Display(), so no text is fetched for a column of no width.
      if (span.right <= span.left) continue;
      Shown shown;
      if (sub == 0)
        shown = first;
      else if (!Display(i, sub, LVIF_TEXT, &shown) || !IsWindow(self) || !Valid(i))
        return;
      COLORREF text = item_text, back = item_back;
      if (item_answer & CDRF_NOTIFYSUBITEMDRAW) {
        // Each cell gets its own copy with the item's colours, so a change the parent makes for
        // one cell does not run on into the next.
        NMLVCUSTOMDRAW scd = cd;
        scd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
        scd.iSubItem = sub;
        // Sub-item 0 is handed over whole, state box and icon included.
        scd.nmcd.rc = sub == 0 ? RECT{span.left, cell.top, span.right, cell.bottom} : cell;
        scd.clrText = item_text;
        scd.clrTextBk = item_back;
        bool alive = true;
        const LRESULT answer = Notify(self, NM_CUSTOMDRAW, &scd.nmcd.hdr, &alive);
        if (!alive || !Valid(i)) return;
        if (answer & CDRF_SKIPDEFAULT) continue;
        text = scd.clrText;
        back = scd.clrTextBk;
      }
      if (sub == 0) paint_state_and_icon();
      const bool highlight = selected && (sub == 0 || full_row);
      const UINT align = (column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? DT_RIGHT
                         : (column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER
                                                                              : DT_LEFT;
      PaintLabel(dc, cell, shown.text, highlight, highlight ? sel_text : text,
                 highlight ? sel_back : back, align, sub == 0 && !full_row);
    }
  }
  if ((state & LVIS_FOCUSED) && focused) {
    RECT box = full_row || Mode() != LVS_REPORT ? parts.bounds : parts.label;
    // The focus box therefore surrounds the whole row only in a full-row report, and the label
    // everywhere else.
    if (Mode() != LVS_REPORT) box = parts.label;
    DrawFocusRect(dc, &box);
  }
  if (item_answer & CDRF_NOTIFYPOSTPAINT) {
    cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
    Notify(self, NM_CUSTOMDRAW, &cd.nmcd.hdr);
  }
  if (IsWindow(self)) RestoreDC(dc, saved);
}

void ListView::PaintLabel(HDC dc, RECT cell, const std::string& text, bool highlight,
                          COLORREF colour, COLORREF back, UINT align, bool fit_text) {
  RECT fill = cell;
  // The 8 is the 4 pixel margin on both sides of the text: 30 pixels of text in a cell starting at
  // 10 are highlighted from 10 to 48.
  if (fit_text && highlight)
    fill.right = std::min(cell.right, static_cast<LONG>(cell.left + TextWidth(dc, text) + 8));
  // Paint() has already laid down bk_color_, so an unselected cell is filled only when it has a
  // real colour that differs from it, and never in a disabled window.
  if (highlight ||
      (back != CLR_NONE && back != CLR_DEFAULT && back != bk_color_ && IsWindowEnabled(hwnd_)))
    FillSolid(dc, fill, back);
  RECT inner{cell.left + 4, cell.top, cell.right - 4, cell.bottom};
  // A cell of 8 pixels or less has no room between the margins and gets no text.
  if (inner.right > inner.left)
    DrawBoxText(dc, inner, text, colour, align | DT_VCENTER | DT_END_ELLIPSIS);
}

}  // namespace platform::controls::detail
