/*
 * Implements a header control: a row of column titles that can be resized, clicked and dragged
 * into another order. Window messages enter through one dispatcher, which edits a list of items
 * and a separate list of their indexes in display order; hit testing and painting both derive
 * positions from these two. A mouse gesture runs from button down through moves to button up,
 * keeping its state between messages while the mouse is captured. The parent is notified along the
 * way and can refuse several steps, and its handlers may change or destroy the control, so state
 * is checked again after such calls.
 */
#include "platform/controls/header.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/image_list.h"

namespace platform::controls {
namespace {

constexpr int kDividerSlop = 4;  // pixels either side of a divider that grab it

// Builds an item whose mask names only the width, so passing it to OnSetItem leaves text, format
// and the other fields as they were.
HDITEMA WidthItem(int width) {
  HDITEMA item{};
  item.mask = HDI_WIDTH;
  item.cxy = width;
  return item;
}

// Rule to keep: order_ is a permutation of 0..n-1, where n is items_.size(). Inserting and
// deleting renumber it, and OnSetOrder refuses anything else. The font, image list and bitmap
// handles are only stored, never destroyed here, so they stay the caller's to free.
class Header {
 public:
  Header(HWND hwnd, const CREATESTRUCTA&) : hwnd_(hwnd) {}

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case HDM_GETITEMCOUNT:
        return static_cast<LRESULT>(items_.size());
      case HDM_INSERTITEMA:
        return OnInsert(static_cast<int>(w), reinterpret_cast<const HDITEMA*>(l));
      case HDM_DELETEITEM:
        return OnDelete(static_cast<int>(w));
      case HDM_GETITEMA:
        return OnGetItem(static_cast<int>(w), reinterpret_cast<HDITEMA*>(l));
      case HDM_SETITEMA:
        return OnSetItem(static_cast<int>(w), reinterpret_cast<const HDITEMA*>(l));
      case HDM_LAYOUT:
        return OnLayout(reinterpret_cast<HDLAYOUT*>(l));
      case HDM_HITTEST:
        return OnHitTest(reinterpret_cast<HDHITTESTINFO*>(l));
      case HDM_GETITEMRECT:
        return OnGetItemRect(static_cast<int>(w), reinterpret_cast<RECT*>(l));
      // The previous list goes back to the caller, as this class does not free it.
      case HDM_SETIMAGELIST: {
        auto old = images_;
        images_ = reinterpret_cast<HIMAGELIST>(l);
        Invalidate();
        return reinterpret_cast<LRESULT>(old);
      }
      case HDM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(images_);
      case HDM_ORDERTOINDEX:
        // A position outside the order comes back unchanged instead of as an error.
        return static_cast<int>(w) >= 0 && w < order_.size() ? order_[w] : static_cast<int>(w);
      case HDM_GETORDERARRAY:
        return OnGetOrder(static_cast<int>(w), reinterpret_cast<int*>(l));
      case HDM_SETORDERARRAY:
        return OnSetOrder(static_cast<int>(w), reinterpret_cast<const int*>(l));
      case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(w);
        if (LOWORD(l)) Invalidate();
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
      case WM_LBUTTONDOWN:
        return OnButtonDown(PointFromLParam(l));
      case WM_LBUTTONDBLCLK:
        return OnDoubleClick(PointFromLParam(l));
      case WM_MOUSEMOVE:
        return OnMouseMove(PointFromLParam(l));
      case WM_LBUTTONUP:
        return OnButtonUp(PointFromLParam(l));
      // Losing the capture cancels the gesture without applying anything. This also runs during
      // the control's own ReleaseCapture, which is why OnButtonUp copies the state first.
      case WM_CAPTURECHANGED:
        drag_ = Drag::kNone;
        pressed_ = -1;
        Invalidate();
        return 0;
      // Claims the background as erased, since Paint fills the whole client area itself; erasing
      // here too would only add flicker.
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT:
        return OnPaint();
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }

 private:
  struct Item {
    std::string text;
    int width = 0;
    int fmt = HDF_LEFT | HDF_STRING;
    LPARAM lparam = 0;
    int image = 0;
    HBITMAP bitmap = nullptr;
  };
  // kPress is a button held on an item, kTrack a divider being dragged, kMove an item being
  // carried to a new position. kPress can turn into kMove; kTrack starts directly from the button
  // press.
  enum class Drag { kNone, kPress, kTrack, kMove };

  DWORD Style() const { return static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)); }
  void Invalidate() { InvalidateRect(hwnd_, nullptr, TRUE); }
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(items_.size()); }

  // Item rectangles follow the display order.
  RECT ItemRect(int index) const {
    RECT client{};
    GetClientRect(hwnd_, &client);
    int x = 0;
    for (int i : order_) {
      const int w = items_[static_cast<std::size_t>(i)].width;
      if (i == index) return RECT{x, 0, x + w, client.bottom};
      x += w;
    }
    return RECT{};
  }

  // Copies only the fields the mask names. Order is left to the callers because it lives in
  // order_, not in the item. Negative widths become 0, so that right edges never run backwards in
  // ItemRect.
  void Apply(Item& item, const HDITEMA& in) {
    if (in.mask & HDI_WIDTH) item.width = std::max(0, in.cxy);
    if (in.mask & HDI_TEXT) item.text = TextOrEmpty(in.pszText);
    if (in.mask & HDI_FORMAT) item.fmt = in.fmt;
    if (in.mask & HDI_LPARAM) item.lparam = in.lParam;
    if (in.mask & HDI_IMAGE) item.image = in.iImage;
    if (in.mask & HDI_BITMAP) item.bitmap = in.hbm;
  }

  // An index past the end appends; a negative one fails with -1. Returns the index actually used.
  LRESULT OnInsert(int index, const HDITEMA* in) {
    if (!in || index < 0) return -1;
    index = std::min(index, static_cast<int>(items_.size()));
    Item item;
    Apply(item, *in);
    items_.insert(items_.begin() + index, item);
    // Items at or after the new slot moved up by one, so their entries must follow before the new
    // index goes in, or it would appear twice.
    for (int& o : order_)
      if (o >= index) ++o;
    int position = (in->mask & HDI_ORDER)
                       ? std::clamp(in->iOrder, 0, static_cast<int>(order_.size()))
                       : static_cast<int>(order_.size());
    // Without a requested order, the item goes before the first displayed entry with a higher
    // index. Inserting at 1 into {0, 1, 2} first gives {0, 2, 3}, then {0, 1, 2, 3}. When no entry
    // is higher it goes last.
    if (!(in->mask & HDI_ORDER))
      position = static_cast<int>(
          std::find_if(order_.begin(), order_.end(), [&](int o) { return o > index; }) -
          order_.begin());
    order_.insert(order_.begin() + position, index);
    Invalidate();
    return index;
  }

  // Removes the item's entry from the order, then closes the gap in the numbering: deleting 0 from
  // {2, 0, 1} leaves {2, 1}, which becomes {1, 0}. The erase relies on the index being present in
  // order_, since erasing end() is undefined.
  LRESULT OnDelete(int index) {
    if (!Valid(index)) return FALSE;
    items_.erase(items_.begin() + index);
    order_.erase(std::find(order_.begin(), order_.end(), index));
    for (int& o : order_)
      if (o > index) --o;
    Invalidate();
    return TRUE;
  }

  LRESULT OnGetItem(int index, HDITEMA* out) {
    if (!Valid(index) || !out) return FALSE;
    const Item& item = items_[static_cast<std::size_t>(index)];
    if (out->mask & HDI_WIDTH) out->cxy = item.width;
    if (out->mask & HDI_TEXT) CopyText(item.text, out->pszText, out->cchTextMax);
    if (out->mask & HDI_FORMAT) out->fmt = item.fmt;
    if (out->mask & HDI_LPARAM) out->lParam = item.lparam;
    if (out->mask & HDI_IMAGE) out->iImage = item.image;
    if (out->mask & HDI_BITMAP) out->hbm = item.bitmap;
    // The display position is not stored with the item, so it is found by searching the order.
    if (out->mask & HDI_ORDER)
      out->iOrder =
          static_cast<int>(std::find(order_.begin(), order_.end(), index) - order_.begin());
    return TRUE;
  }

  // Changes an item, telling the parent before (it may refuse) and after.
  LRESULT OnSetItem(int index, const HDITEMA* in) {
    if (!Valid(index) || !in) return FALSE;
    HDITEMA copy = *in;
    NMHEADERA note{};
    note.iItem = index;
    note.pitem = &copy;
    HWND self = hwnd_;
    bool alive = true;
    if (Notify(self, HDN_ITEMCHANGINGA, &note.hdr, &alive) || !alive) return FALSE;
    // The parent's handler may have deleted items during the notification, so the index is tested
    // again before it is used.
    if (!Valid(index)) return FALSE;
    Apply(items_[static_cast<std::size_t>(index)], *in);
    if (in->mask & HDI_ORDER) MoveOrder(index, in->iOrder);
    Invalidate();
    note = NMHEADERA{};
    note.iItem = index;
    note.pitem = &copy;
    // No alive flag is needed here, as nothing touches the object after this call.
    Notify(self, HDN_ITEMCHANGEDA, &note.hdr);
    return TRUE;
  }

  // The position counts in the list after the item has been taken out, and is clamped to it.
  // Moving 0 to position 2 in {0, 1, 2} leaves {1, 2}, then gives {1, 2, 0}.
  void MoveOrder(int index, int position) {
    auto at = std::find(order_.begin(), order_.end(), index);
    if (at == order_.end()) return;
    order_.erase(at);
    position = std::clamp(position, 0, static_cast<int>(order_.size()));
    order_.insert(order_.begin() + position, index);
  }

  // Splits the parent's rectangle: the header takes a strip at the top and prc is shrunk to what
  // remains. With a font height of 13 and top 0, the strip is 19 high and top becomes 19. The
  // window position must be filled in before top is moved. A hidden header takes no height.
  LRESULT OnLayout(HDLAYOUT* layout) {
    if (!layout || !layout->prc || !layout->pwpos) return FALSE;
    int height = MeasureFontHeight(hwnd_, font_) + 6;
    RECT& r = *layout->prc;
    if (Style() & HDS_HIDDEN) height = 0;
    *layout->pwpos = WINDOWPOS{hwnd_, nullptr, r.left, r.top, r.right - r.left, height, 0};
    r.top += height;
    return TRUE;
  }

  LRESULT OnHitTest(HDHITTESTINFO* info) {
    if (!info) return -1;
    info->iItem = -1;
    info->flags = HitTest(info->pt, &info->iItem);
    return info->iItem;
  }

  // Sets the item to -1 unless a divider or an item is hit. Dividers are tried before item bodies,
  // so an edge at 100 claims x from 96 to 104, including pixels inside the neighbour. Searching
  // from the last item lets a zero-width column, whose edge coincides with the one before it, be
  // grabbed and widened again.
  UINT HitTest(POINT p, int* item) const {
    RECT client{};
    GetClientRect(hwnd_, &client);
    *item = -1;
    if (p.y < 0) return HHT_ABOVE;
    if (p.y >= client.bottom) return HHT_BELOW;
    if (p.x < 0) return HHT_TOLEFT;
    // Dividers first: the right edge of each item, the last item in order winning a tie.
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
      RECT r = ItemRect(*it);
      if (std::abs(p.x - r.right) <= kDividerSlop) {
        *item = *it;
        return HHT_ONDIVIDER;
      }
    }
    for (int i : order_) {
      RECT r = ItemRect(i);
      if (p.x >= r.left && p.x < r.right) {
        *item = i;
        return HHT_ONHEADER;
      }
    }
    return HHT_NOWHERE;
  }

  LRESULT OnGetItemRect(int index, RECT* out) {
    if (!Valid(index) || !out) return FALSE;
    *out = ItemRect(index);
    return TRUE;
  }

  // The count must equal the number of items exactly, and the caller's array must have room for
  // that many.
  LRESULT OnGetOrder(int count, int* out) {
    if (!out || count != static_cast<int>(order_.size())) return FALSE;
    std::copy(order_.begin(), order_.end(), out);
    return TRUE;
  }

  LRESULT OnSetOrder(int count, const int* in) {
    if (!in || count != static_cast<int>(order_.size())) return FALSE;
    // Sorting a copy proves the input is a permutation: {2, 0, 1} sorts to {0, 1, 2} and passes,
    // while {0, 0, 2} has 0 at place 1 and is refused with the old order intact.
    std::vector<int> order(in, in + count), sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < count; ++i)
      if (sorted[static_cast<std::size_t>(i)] != i) return FALSE;
    order_ = std::move(order);
    Invalidate();
    return TRUE;
  }

  LRESULT OnButtonDown(POINT p) {
    int item = -1;
    const UINT where = HitTest(p, &item);
    HWND self = hwnd_;
    if (where == HHT_ONDIVIDER) {
      NMHEADERA note{};
      note.iItem = item;
      HDITEMA info = WidthItem(items_[static_cast<std::size_t>(item)].width);
      note.pitem = &info;
      bool alive = true;
      if (Notify(self, HDN_BEGINTRACKA, &note.hdr, &alive) || !alive) return 0;
      if (!Valid(item)) return 0;
      drag_ = Drag::kTrack;
      drag_item_ = item;
      drag_start_ = p;
      // Read after the notification, because the handler may have changed the width. It is the
      // base from which the whole drag is measured.
      drag_width_ = items_[static_cast<std::size_t>(item)].width;
      SetCapture(hwnd_);
      return 0;
    }
    if (where == HHT_ONHEADER) {
      drag_ = Drag::kPress;
      pressed_ = item;
      drag_start_ = p;
      SetCapture(hwnd_);
      Invalidate();
    }
    return 0;
  }

  LRESULT OnMouseMove(POINT p) {
    HWND self = hwnd_;
    if (drag_ == Drag::kTrack && Valid(drag_item_)) {
      // Measured from the starting point, not from the last move, so clamping at 0 loses nothing
      // when the mouse comes back. A width of 100 grabbed at x 100 is 130 at x 130 and 0 at x -20.
      const int width = std::max(0, drag_width_ + p.x - drag_start_.x);
      HDITEMA info = WidthItem(width);
      NMHEADERA note{};
      note.iItem = drag_item_;
      note.pitem = &info;
      // With full drag each move really resizes the item, with the change notifications that
      // OnSetItem sends. Otherwise the parent only hears the proposed width, and the item changes
      // on release.
      if (Style() & HDS_FULLDRAG) {
        HDITEMA change = WidthItem(width);
        OnSetItem(drag_item_, &change);
      } else {
        bool alive = true;
        Notify(self, HDN_TRACKA, &note.hdr, &alive);
        if (!alive) return 0;
        track_width_ = width;
      }
      return 0;
    }
    // A press becomes a move only after enough horizontal travel, so a slightly shaky click
    // remains a click. If the parent refuses, the state stays kPress and a release on the same
    // item still counts as a click.
    if (drag_ == Drag::kPress && (Style() & HDS_DRAGDROP) &&
        std::abs(p.x - drag_start_.x) > GetSystemMetrics(SM_CXDRAG)) {
      NMHEADERA note{};
      note.iItem = pressed_;
      bool alive = true;
      if (Notify(self, HDN_BEGINDRAG, &note.hdr, &alive) || !alive) return 0;
      drag_ = Drag::kMove;
    }
    return 0;
  }

  LRESULT OnButtonUp(POINT p) {
    HWND self = hwnd_;
    // Copied before the capture is released, since WM_CAPTURECHANGED arrives inside ReleaseCapture
    // and resets these members. drag_width_ and drag_start_ are not reset there, so they can still
    // be read below.
    const Drag drag = drag_;
    const int pressed = pressed_, tracked = drag_item_;
    drag_ = Drag::kNone;
    pressed_ = -1;
    if (GetCapture() == hwnd_) ReleaseCapture();
    if (!IsWindow(self)) return 0;
    Invalidate();
    int item = -1;
    const UINT where = HitTest(p, &item);
    if (drag == Drag::kTrack && Valid(tracked)) {
      HDITEMA info = WidthItem(std::max(0, drag_width_ + p.x - drag_start_.x));
      NMHEADERA note{};
      note.iItem = tracked;
      note.pitem = &info;
      bool alive = true;
      Notify(self, HDN_ENDTRACKA, &note.hdr, &alive);
      if (!alive || !Valid(tracked)) return 0;
      // Under full drag the moves have already applied the width.
      if (!(Style() & HDS_FULLDRAG)) OnSetItem(tracked, &info);
      return 0;
    }
    if (drag == Drag::kMove && Valid(pressed)) {
      // Dropping on an item takes over its position: in {0, 1, 2}, item 0 dropped on item 2 gets
      // target 2 and the order becomes {1, 2, 0}. With no item under the point, the target is the
      // last position.
      int target =
          item >= 0
              ? static_cast<int>(std::find(order_.begin(), order_.end(), item) - order_.begin())
              : static_cast<int>(order_.size()) - 1;
      HDITEMA info{};
      info.mask = HDI_ORDER;
      info.iOrder = target;
      NMHEADERA note{};
      note.iItem = pressed;
      note.pitem = &info;
      bool alive = true;
      if (Notify(self, HDN_ENDDRAG, &note.hdr, &alive) || !alive || !Valid(pressed)) return 0;
      MoveOrder(pressed, target);
      Invalidate();
      return 0;
    }
    // A click needs press and release on the same item's body; a release on a divider does not
    // count.
    if (drag == Drag::kPress && where == HHT_ONHEADER && item == pressed) {
      NMHEADERA note{};
      note.iItem = item;
      note.iButton = 0;
      Notify(self, HDN_ITEMCLICKA, &note.hdr);
    }
    return 0;
  }

  LRESULT OnDoubleClick(POINT p) {
    int item = -1;
    const UINT where = HitTest(p, &item);
    NMHEADERA note{};
    note.iItem = item;
    if (where == HHT_ONDIVIDER) {
      Notify(hwnd_, HDN_DIVIDERDBLCLICKA, &note.hdr);
      return 0;
    }
    if (where == HHT_ONHEADER) Notify(hwnd_, HDN_ITEMDBLCLICKA, &note.hdr);
    return 0;
  }

  LRESULT OnPaint() {
    return PaintWindow(hwnd_, [this](HDC dc) { Paint(dc); });
  }

  void Paint(HDC dc) {
    HWND self = hwnd_;
    DcScope scope(dc, font_);
    RECT client{};
    GetClientRect(hwnd_, &client);
    FillSys(dc, client, COLOR_BTNFACE);
    NMCUSTOMDRAW cd{};
    cd.dwDrawStage = CDDS_PREPAINT;
    cd.hdc = dc;
    cd.rc = client;
    bool alive = true;
    const LRESULT global = Notify(self, NM_CUSTOMDRAW, &cd.hdr, &alive);
    if (!alive || (global & CDRF_SKIPDEFAULT)) return;
    // Works on copies of the order and of each item, because the custom-draw handlers called in
    // the loop may change the lists while they are being walked.
    const std::vector<int> order = order_;
    int right = 0;
    for (int index : order) {
      if (!Valid(index)) break;
      RECT r = ItemRect(index);
      // Updated before the parent can skip the item, so the filler after the loop still starts
      // past it.
      right = r.right;
      const Item item = items_[static_cast<std::size_t>(index)];
      if (global & CDRF_NOTIFYITEMDRAW) {
        NMCUSTOMDRAW icd{};
        icd.dwDrawStage = CDDS_ITEMPREPAINT;
        icd.hdc = dc;
        icd.rc = r;
        icd.dwItemSpec = static_cast<DWORD_PTR>(index);
        // The parent sees the item as selected for as long as it is pressed or carried, while
        // PaintItem draws it sunken only in the kPress state.
        icd.uItemState = index == pressed_ ? CDIS_SELECTED : 0;
        icd.lItemlParam = item.lparam;
        const LRESULT answer = Notify(self, NM_CUSTOMDRAW, &icd.hdr, &alive);
        if (!alive) return;
        if (answer & CDRF_SKIPDEFAULT) continue;
      }
      PaintItem(dc, r, item, index == pressed_ && drag_ == Drag::kPress);
    }
    RECT rest{right, 0, client.right, client.bottom};
    if (rest.right > rest.left) DrawEdge(dc, &rest, BDR_RAISEDINNER, BF_RECT);
    if (global & CDRF_NOTIFYPOSTPAINT) {
      cd = NMCUSTOMDRAW{};
      cd.dwDrawStage = CDDS_POSTPAINT;
      cd.hdc = dc;
      cd.rc = client;
      Notify(self, NM_CUSTOMDRAW, &cd.hdr);
    }
  }

  // Image and sort arrow each take room from the text rectangle before the text is drawn. For an
  // item from 0 to 100, text starts as 6 to 94; a 16-pixel image moves the left to 26, and an
  // arrow occupies 84 to 94 and moves the right to 80.
  void PaintItem(HDC dc, RECT r, const Item& item, bool pressed) {
    RECT edge = r;
    if (pressed)
      DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
    else
      DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
    RECT text{r.left + 6, r.top + 1, r.right - 6, r.bottom - 1};
    if (pressed) OffsetRect(&text, 1, 1);
    if ((item.fmt & HDF_IMAGE) && images_) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(images_, &cx, &cy);
      ImageList_Draw(images_, item.image, dc, text.left, r.top + (r.bottom - r.top - cy) / 2,
                     ILD_TRANSPARENT);
      text.left += cx + 4;
    }
    if (item.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
      RECT arrow{text.right - 10, r.top, text.right, r.bottom};
      DrawArrow(dc, arrow, (item.fmt & HDF_SORTUP) ? 0 : 1, GetSysColor(COLOR_BTNSHADOW));
      text.right -= 14;
    }
    // The justification is a small field, not separate flags, so it is masked and compared as a
    // whole.
    UINT align = (item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                 : (item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                              : DT_LEFT;
    // A narrow column may have no room left: at width 12 the margins alone use it up and no text
    // is drawn.
    if (text.right > text.left)
      DrawBoxText(dc, text, item.text, GetSysColor(COLOR_BTNTEXT),
                  align | DT_VCENTER | DT_END_ELLIPSIS);
  }

  HWND hwnd_;
  HFONT font_ = nullptr;
  HIMAGELIST images_ = nullptr;
  std::vector<Item> items_;
  std::vector<int> order_;  // item indexes in display order
  Drag drag_ = Drag::kNone;
  int pressed_ = -1;
  int drag_item_ = -1;
  int drag_width_ = 0;
  int track_width_ = 0;
  POINT drag_start_{};
};

}  // namespace

// Must run before a window of class WC_HEADERA is created.
bool RegisterHeaderClass() {
  return RegisterControlClass(WC_HEADERA, &ControlWindowProc<Header>);
}

}  // namespace platform::controls
