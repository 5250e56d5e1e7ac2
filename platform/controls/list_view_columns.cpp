// The list view's columns: inserted, changed and sized (to their texts on request) through its
// header control, whose notifications go on to the parent.
#include <algorithm>
#include <string>

#include "platform/controls/control_support.h"
#include "platform/controls/list_view_internal.h"

namespace platform::controls::detail {

// Keeps two parallel lists in step under one index: columns_ holds each column's format, sub-item
// and image, while the header control holds its width, title and display order, which are read
// back from there when needed. Changes go to both sides and end in Invalidate, so the scroll bars
// follow the new widths. In LVS_LIST mode a single list_column_width_ stands in for the column
// widths. Header notifications reach the parent before the list reacts to them itself.
LRESULT ListView::OnInsertColumn(int index, const LVCOLUMNA* in) {
  if (!in || index < 0) return -1;
  // An index past the end appends: with 3 columns, 10 becomes 3.
  index = std::min(index, static_cast<int>(columns_.size()));
  Column c;
  if (in->mask & LVCF_FMT) c.fmt = in->fmt;
  // Without LVCF_SUBITEM the column shows the sub-item of its own index. The number is stored, so
  // later insertions and deletions do not change which texts the column shows.
  c.sub_item = (in->mask & LVCF_SUBITEM) ? in->iSubItem : index;
  if (in->mask & LVCF_IMAGE) c.image = in->iImage;
  HDITEMA h{};
  h.mask = HDI_WIDTH | HDI_FORMAT | HDI_TEXT;
  h.cxy = (in->mask & LVCF_WIDTH) ? in->cx : 0;
  h.fmt = (c.fmt & LVCFMT_JUSTIFYMASK) | HDF_STRING;
  h.pszText = (in->mask & LVCF_TEXT) ? in->pszText : const_cast<char*>("");
  if (in->mask & LVCF_ORDER) {
    h.mask |= HDI_ORDER;
    h.iOrder = in->iOrder;
  }
  const LRESULT at = SendMessageA(header_, HDM_INSERTITEMA, static_cast<WPARAM>(index),
                                  reinterpret_cast<LPARAM>(&h));
  if (at < 0) return -1;
  // Uses the position the header returned, since both lists must agree on every index.
  columns_.insert(columns_.begin() + at, c);
  Invalidate();
  return at;
}

// Removes the column only; the items keep their texts. Deleting column 1 of three moves column 2
// to index 1, where it still shows its old sub-item.
LRESULT ListView::OnDeleteColumn(int index) {
  if (index < 0 || index >= static_cast<int>(columns_.size())) return FALSE;
  SendMessageA(header_, HDM_DELETEITEM, static_cast<WPARAM>(index), 0);
  columns_.erase(columns_.begin() + index);
  Invalidate();
  return TRUE;
}

LRESULT ListView::OnGetColumn(int index, LVCOLUMNA* out) {
  if (!out || index < 0 || index >= static_cast<int>(columns_.size())) return FALSE;
  const Column& c = columns_[static_cast<std::size_t>(index)];
  HDITEMA h{};
  // Text is requested only on demand, because the header writes it straight into the caller's
  // buffer.
  h.mask = HDI_WIDTH | HDI_ORDER | ((out->mask & LVCF_TEXT) ? HDI_TEXT : 0u);
  h.pszText = out->pszText;
  h.cchTextMax = out->cchTextMax;
  SendMessageA(header_, HDM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&h));
  if (out->mask & LVCF_FMT) out->fmt = c.fmt;
  if (out->mask & LVCF_WIDTH) out->cx = h.cxy;
  if (out->mask & LVCF_SUBITEM) out->iSubItem = c.sub_item;
  if (out->mask & LVCF_IMAGE) out->iImage = c.image;
  if (out->mask & LVCF_ORDER) out->iOrder = h.iOrder;
  return TRUE;
}

LRESULT ListView::OnSetColumn(int index, const LVCOLUMNA* in) {
  if (!in || index < 0 || index >= static_cast<int>(columns_.size())) return FALSE;
  Column& c = columns_[static_cast<std::size_t>(index)];
  HDITEMA h{};
  if (in->mask & LVCF_FMT) {
    c.fmt = in->fmt;
    h.mask |= HDI_FORMAT;
    h.fmt = (c.fmt & LVCFMT_JUSTIFYMASK) | HDF_STRING;
  }
  if (in->mask & LVCF_WIDTH) {
    h.mask |= HDI_WIDTH;
    h.cxy = in->cx;
  }
  if (in->mask & LVCF_TEXT) {
    h.mask |= HDI_TEXT;
    h.pszText = in->pszText;
  }
  if (in->mask & LVCF_ORDER) {
    h.mask |= HDI_ORDER;
    h.iOrder = in->iOrder;
  }
  if (in->mask & LVCF_SUBITEM) c.sub_item = in->iSubItem;
  if (in->mask & LVCF_IMAGE) c.image = in->iImage;
  // A change of sub-item or image alone concerns nothing the header holds, so no message is sent.
  if (h.mask)
    SendMessageA(header_, HDM_SETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&h));
  Invalidate();
  return TRUE;
}

LRESULT ListView::OnGetColumnWidth(int index) {
  if (Mode() == LVS_LIST) return list_column_width_;
  if (index < 0 || index >= static_cast<int>(columns_.size())) return 0;
  HDITEMA h{};
  h.mask = HDI_WIDTH;
  SendMessageA(header_, HDM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&h));
  return h.cxy;
}

LRESULT ListView::OnSetColumnWidth(int index, int width) {
  if (Mode() == LVS_LIST) {
    // This also turns away the automatic sizes, which are negative constants.
    if (width <= 0) return FALSE;
    list_column_width_ = width;
    Invalidate();
    return TRUE;
  }
  if (index < 0 || index >= static_cast<int>(columns_.size())) return FALSE;
  if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
    int widest = 0;
    if (width == LVSCW_AUTOSIZE_USEHEADER) {
      char text[kCallbackTextSize] = {};
      HDITEMA h{};
      h.mask = HDI_TEXT;
      h.pszText = text;
      h.cchTextMax = kCallbackTextSize;
      SendMessageA(header_, HDM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&h));
      widest = StringWidth(text) + 12;
      // The column with the last index is stretched to the right edge of the view. With the edge
      // at 400 and the column starting at 250, a title needing 72 pixels still gets 150.
      if (index == static_cast<int>(columns_.size()) - 1) {
        int left = 0;
        for (auto& s : Spans())
          if (s.column == index) left = s.left;
        widest = std::max(widest, static_cast<int>(View().right) - left);
      }
    } else {
      const int sub = columns_[static_cast<std::size_t>(index)].sub_item;
      const int n = std::min(Count(), 1000);  // owner data: the first rows stand for all
      for (int i = 0; i < n; ++i) {
        Shown shown;
        if (!Display(i, sub, LVIF_TEXT, &shown)) return FALSE;
        int w = StringWidth(shown.text) + 12;
        // Sub-item 0 shares its cell with the state box and icon, so the label's offset is added.
        // A text of 80 pixels whose label starts 36 pixels in needs 80 + 12 + 36 = 128.
        if (sub == 0) {
          const Parts p = ItemParts(i, 0);
          w += p.label.left - p.bounds.left;
        }
        widest = std::max(widest, w);
      }
    }
    width = widest;
  }
  HDITEMA h{};
  h.mask = HDI_WIDTH;
  // Other negative widths end as 0.
  h.cxy = std::max(0, width);
  SendMessageA(header_, HDM_SETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&h));
  Invalidate();
  return TRUE;
}

LRESULT ListView::OnHeaderNotify(NMHDR* header) {
  if (!header || header->hwndFrom != header_) return 0;
  HWND self = hwnd_;
  HWND parent = GetParent(hwnd_);
  LRESULT result =
      parent ? SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header))
             : 0;
  // The parent's handler may have destroyed the list, so only locals are used until the saved
  // handle proves it is still there.
  if (!IsWindow(self)) return result;
  if (header->code == HDN_ITEMCHANGEDA || header->code == HDN_ENDDRAG) Invalidate();
  if (header->code == HDN_ITEMCLICKA && !(Style() & LVS_NOSORTHEADER)) {
    const int column = reinterpret_cast<NMHEADERA*>(header)->iItem;
    NMLISTVIEW note{};
    // A column click belongs to no row: iItem is -1 and iSubItem carries the column's index.
    note.iItem = -1;
    note.iSubItem = column;
    Notify(self, LVN_COLUMNCLICK, &note.hdr);
  }
  if (header->code == HDN_DIVIDERDBLCLICKA) {
    OnSetColumnWidth(reinterpret_cast<NMHEADERA*>(header)->iItem, LVSCW_AUTOSIZE);
  }
  return result;
}

}  // namespace platform::controls::detail
