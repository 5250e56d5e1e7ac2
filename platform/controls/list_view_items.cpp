// The list view's items: their texts, images, indents and parameters, stored or asked of the
// parent (callbacks and owner data), inserted, deleted, sorted and found.
#include <algorithm>
#include <cctype>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/list_view_internal.h"

namespace platform::controls::detail {

namespace {

// Keeps the rows in items_, or for owner data only their number and selection, the contents being
// asked of the parent. Display settles what a sub-item shows, and reading and text searches go
// through it. Since it may call the parent, its callers check afterwards that the window, and
// where they still need it the item, exists. Insertion and deletion keep focus_ and mark_ on the
// same items. The parent hears of an insertion once the item is stored, and of a deletion while
// its parameter can still be read.
bool SameTextNoCase(const std::string& a, const std::string& b, bool prefix) {
  // As a prefix test, "Report" matches "rep"; otherwise the lengths must be equal. The check also
  // keeps a[i] in range below.
  if (prefix ? a.size() < b.size() : a.size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

// Fills the wanted parts that are stored and gathers the rest in ask, for one LVN_GETDISPINFO. The
// index must be valid. For sub-items other than 0, image and indent keep the defaults of Shown.
// The result is false only when the list did not survive the notification.
bool ListView::Display(int i, int sub, UINT want, Shown* out) {
  UINT ask = 0;
  LVITEMA item{};
  if (!OwnerData()) {
    const Item& it = items_[static_cast<std::size_t>(i)];
    const auto s = static_cast<std::size_t>(sub);
    if (want & LVIF_TEXT) {
      // A row may hold fewer texts than there are columns; the missing ones show as empty.
      if (s < it.callback.size() && it.callback[s])
        ask |= LVIF_TEXT;
      else
        out->text = s < it.texts.size() ? it.texts[s] : std::string();
    }
    if (sub == 0 && (want & LVIF_IMAGE)) {
      if (it.image == I_IMAGECALLBACK)
        ask |= LVIF_IMAGE;
      else
        out->image = it.image;
    }
    if (sub == 0 && (want & LVIF_INDENT)) {
      if (it.indent == I_INDENTCALLBACK)
        ask |= LVIF_INDENT;
      else
        out->indent = it.indent;
    }
    // The item's parameter goes along with the question, so the parent can tell which of its
    // records is meant.
    item.lParam = it.lparam;
  } else {
    ask = want & (sub == 0 ? (LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT) : LVIF_TEXT);
  }
  if (!ask) return true;
  std::string buffer(kCallbackTextSize, '\0');
  NMLVDISPINFOA note{};
  note.item = item;
  note.item.mask = ask;
  note.item.iItem = i;
  note.item.iSubItem = sub;
  note.item.pszText = buffer.data();
  note.item.cchTextMax = kCallbackTextSize;
  note.item.iImage = 0;
  bool alive = true;
  // The handler may insert or delete items and so move the contents of items_. Nothing after this
  // call uses the stored item.
  Notify(hwnd_, LVN_GETDISPINFOA, &note.hdr, &alive);
  if (!alive) return false;
  // The handler may point pszText at its own text: read at most cchTextMax characters of it.
  if (ask & LVIF_TEXT)
    out->text = note.item.pszText == LPSTR_TEXTCALLBACKA
                    ? std::string()
                    : BoundedText(note.item.pszText, kCallbackTextSize - 1);
  if (ask & LVIF_IMAGE) out->image = note.item.iImage;
  // A negative indent, such as I_INDENTCALLBACK handed back, counts as none.
  if (ask & LVIF_INDENT) out->indent = std::max(0, note.item.iIndent);
  return true;
}

LRESULT ListView::OnGetItem(LVITEMA* item) {
  if (!item || !Valid(item->iItem) || item->iSubItem < 0) return FALSE;
  const int i = item->iItem;
  HWND self = hwnd_;
  Shown shown;
  // The window is tested before Valid, which reads members of this object.
  if (!Display(i, item->iSubItem, item->mask, &shown) || !IsWindow(self) || !Valid(i)) return FALSE;
  if (item->mask & LVIF_TEXT) CopyText(shown.text, item->pszText, item->cchTextMax);
  if (item->mask & LVIF_IMAGE) item->iImage = shown.image;
  if (item->mask & LVIF_INDENT) item->iIndent = shown.indent;
  if (item->mask & LVIF_PARAM) item->lParam = Param(i);
  if (item->mask & LVIF_STATE) item->state = State(i) & item->stateMask;
  return TRUE;
}

LRESULT ListView::OnSetItem(const LVITEMA* in) {
  if (!in || !Valid(in->iItem) || in->iSubItem < 0) return FALSE;
  const int i = in->iItem;
  // Owner data has nowhere to store contents, but its state can still be set below.
  if (!OwnerData()) {
    Item& it = items_[static_cast<std::size_t>(i)];
    if (in->mask & LVIF_TEXT) SetText(it, in->iSubItem, in->pszText);
    if (in->iSubItem == 0) {
      if (in->mask & LVIF_IMAGE) it.image = in->iImage;
      if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
      if (in->mask & LVIF_PARAM) it.lparam = in->lParam;
    }
  }
  Invalidate();
  // The state comes last because its notifications may end the list. A refusal returns FALSE
  // although the other fields have already been stored.
  if ((in->mask & LVIF_STATE) && in->iSubItem == 0)
    return ChangeState(i, in->state, in->stateMask) ? TRUE : FALSE;
  return TRUE;
}

void ListView::SetText(Item& it, int sub, const char* text) {
  const auto s = static_cast<std::size_t>(sub);
  // Both vectors grow together, so one size check covers them. Setting sub-item 3 on a row with
  // one text makes four entries, with 1 and 2 empty.
  if (it.texts.size() <= s) {
    it.texts.resize(s + 1);
    it.callback.resize(s + 1, false);
  }
  // LPSTR_TEXTCALLBACKA is a marker and not an address that can be read, so it is compared before
  // the text is touched.
  it.callback[s] = text == LPSTR_TEXTCALLBACKA;
  it.texts[s] = it.callback[s] ? std::string() : TextOrEmpty(text);
}

LRESULT ListView::OnInsertItem(const LVITEMA* in) {
  if (!in || in->iItem < 0 || in->iSubItem != 0 || OwnerData()) return -1;
  Item it;
  // Called even when no text is given, so that texts[0] exists in each item; the sorted insertion
  // below reads it without a check.
  SetText(it, 0, (in->mask & LVIF_TEXT) ? in->pszText : nullptr);
  if (in->mask & LVIF_IMAGE) it.image = in->iImage;
  if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
  if (in->mask & LVIF_PARAM) it.lparam = in->lParam;
  UINT state = (in->mask & LVIF_STATE) ? (in->state & in->stateMask) : 0u;
  // With check boxes on, a new item starts unchecked unless the caller chose a state image.
  if (CheckBoxes() && !(state & LVIS_STATEIMAGEMASK)) state |= INDEXTOSTATEIMAGEMASK(1);
  int at = std::min(in->iItem, static_cast<int>(items_.size()));
  // A sorting style overrides the requested index. The new item goes after its equals: in
  // ascending a, c, c, another c lands at 3 and b at 1.
  if (Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
    const bool up = Style() & LVS_SORTASCENDING;
    at = 0;
    while (at < static_cast<int>(items_.size())) {
      const std::string& other = items_[static_cast<std::size_t>(at)].texts[0];
      const int c = CompareNoCase(it.texts[0], other);
      if (up ? c < 0 : c > 0) break;
      ++at;
    }
  }
  items_.insert(items_.begin() + at, std::move(it));
  // Items from the insertion point on have moved down by one: a focus on 3 becomes 4 after
  // inserting at 3. The value -1 is never changed, as the position is at least 0.
  if (focus_ >= at) ++focus_;
  if (mark_ >= at) ++mark_;
  // The state goes through the ordinary change so that focus and single selection hold.
  items_[static_cast<std::size_t>(at)].state = state & ~(LVIS_SELECTED | LVIS_FOCUSED);
  HWND self = hwnd_;
  NMLISTVIEW note{};
  note.iItem = at;
  note.lParam = items_[static_cast<std::size_t>(at)].lparam;
  bool alive = true;
  Notify(self, LVN_INSERTITEM, &note.hdr, &alive);
  if (!alive) return -1;
  // The state image is already stored; only selection and focus still need the change that the
  // parent can refuse.
  if (state & (LVIS_SELECTED | LVIS_FOCUSED)) {
    ChangeState(at, state, LVIS_SELECTED | LVIS_FOCUSED);
    if (!IsWindow(self)) return -1;
  }
  Invalidate();
  return at;
}

// The first differing letter decides, compared in lower case; if there is none, the shorter text
// comes first, so "file" precedes "File1".
int ListView::CompareNoCase(const std::string& a, const std::string& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // tolower is defined only for unsigned char values and EOF, so a negative char must be cast
    // first.
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Adjusts the focus and the mark after item i has gone. With the focus on 5, deleting 2 makes it
// 4, deleting 5 makes it -1, and deleting 7 leaves it.
void ListView::Removed(int i) {
  auto shift = [&](int& v) {
    if (v == i)
      v = -1;
    else if (v > i)
      --v;
  };
  shift(focus_);
  shift(mark_);
}

LRESULT ListView::OnDeleteItem(int i) {
  if (!Valid(i)) return FALSE;
  HWND self = hwnd_;
  NMLISTVIEW note{};
  note.iItem = i;
  note.lParam = Param(i);
  bool alive = true;
  Notify(self, LVN_DELETEITEM, &note.hdr, &alive);
  // The handler may have destroyed the list or deleted items itself, so the index is tested again
  // before erasing.
  if (!alive || !Valid(i)) return FALSE;
  if (OwnerData()) {
    // Selected rows behind the deleted one move up: {1, 4, 6} without row 4 becomes {1, 5}. A
    // second set is built because the keys of a set cannot be changed in place.
    std::set<int> moved;
    for (int s : od_selected_)
      if (s != i) moved.insert(s > i ? s - 1 : s);
    od_selected_ = std::move(moved);
    --count_;
  } else {
    items_.erase(items_.begin() + i);
  }
  Removed(i);
  // Fewer items may leave the first visible line beyond the last possible one. This must follow
  // the removal, as MaxTop depends on the new count.
  top_ = std::clamp(top_, 0, MaxTop());
  Invalidate();
  return TRUE;
}

LRESULT ListView::OnDeleteAll() {
  HWND self = hwnd_;
  NMLISTVIEW note{};
  note.iItem = -1;
  bool alive = true;
  const LRESULT quiet = Notify(self, LVN_DELETEALLITEMS, &note.hdr, &alive);
  if (!alive) return FALSE;
  // A nonzero answer to LVN_DELETEALLITEMS spares the parent the notification for each item.
  // Otherwise the items stay stored until the loop ends, so each parameter can still be read.
  if (!quiet && !OwnerData()) {
    for (int i = 0; i < Count(); ++i) {
      NMLISTVIEW one{};
      one.iItem = i;
      one.lParam = Param(i);
      Notify(self, LVN_DELETEITEM, &one.hdr, &alive);
      if (!alive) return FALSE;
    }
  }
  items_.clear();
  count_ = 0;
  od_selected_.clear();
  focus_ = mark_ = -1;
  top_ = 0;
  Invalidate();
  return TRUE;
}

LRESULT ListView::OnGetItemText(int i, LVITEMA* item) {
  if (!item || !Valid(i) || item->iSubItem < 0) return 0;
  HWND self = hwnd_;
  Shown shown;
  if (!Display(i, item->iSubItem, LVIF_TEXT, &shown) || !IsWindow(self)) return 0;
  return CopyText(shown.text, item->pszText, item->cchTextMax);
}

LRESULT ListView::OnSetItemText(int i, const LVITEMA* in) {
  if (!in || !Valid(i) || in->iSubItem < 0 || OwnerData()) return FALSE;
  SetText(items_[static_cast<std::size_t>(i)], in->iSubItem, in->pszText);
  Invalidate();
  return TRUE;
}

LRESULT ListView::OnSetItemCount(long long count, DWORD flags) {
  if (!OwnerData()) return TRUE;  // a capacity hint for ordinary lists
  // Row indexes are int, so a larger count could not be addressed.
  if (count < 0 || count > INT_MAX) return FALSE;
  count_ = static_cast<int>(count);
  // The set is ordered, so everything from the new count on is cut off at once: with 7 rows, {2,
  // 7, 9} becomes {2}.
  od_selected_.erase(od_selected_.lower_bound(count_), od_selected_.end());
  if (focus_ >= count_) focus_ = -1;
  if (mark_ >= count_) mark_ = -1;
  if (!(flags & LVSICF_NOSCROLL)) top_ = std::clamp(top_, 0, MaxTop());
  if (!(flags & LVSICF_NOINVALIDATEALL)) Invalidate();
  return TRUE;
}

LRESULT ListView::OnSortItems(PFNLVCOMPARE compare, LPARAM data) {
  if (!compare || OwnerData()) return FALSE;
  const int focused = focus_;
  const LPARAM focused_param = Valid(focused) ? Param(focused) : 0;
  // The callback receives the items' parameters, not their indexes. Items it calls equal keep
  // their order.
  std::stable_sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) {
    return compare(a.lparam, b.lparam, data) < 0;
  });
  // The focus follows its item through the state bit that moved with it, and stays -1 when no item
  // has the bit.
  focus_ = -1;
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<std::size_t>(i)].state & LVIS_FOCUSED) focus_ = i;
  (void)focused_param;
  Invalidate();
  return TRUE;
}

LRESULT ListView::OnFindItem(int start, const LVFINDINFOA* find) {
  if (!find) return -1;
  const int n = Count();
  if (OwnerData()) {
    NMLVFINDITEMA note{};
    // The search begins after start, so -1 means from the first row. The parent's answer is
    // accepted only if it is a valid row.
    note.iStart = start + 1;
    note.lvfi = *find;
    bool alive = true;
    const LRESULT found = Notify(hwnd_, LVN_ODFINDITEMA, &note.hdr, &alive);
    return alive && Valid(static_cast<int>(found)) ? found : -1;
  }
  if (n == 0) return -1;
  // A start at or beyond the last item gives n: the first loop then finds nothing and only
  // wrapping can.
  const int first = std::clamp(start + 1, 0, n);
  const std::string wanted = TextOrEmpty(find->psz);
  HWND self = hwnd_;
  auto hit = [&](int i) {
    // A search by parameter takes precedence over the text flags and asks the parent nothing.
    if (find->flags & LVFI_PARAM) return Param(i) == find->lParam;
    if (find->flags & (LVFI_STRING | LVFI_PARTIAL)) {
      Shown shown;
      if (!Display(i, 0, LVIF_TEXT, &shown)) return false;
      return SameTextNoCase(shown.text, wanted, (find->flags & LVFI_PARTIAL) != 0);
    }
    return false;
  };
  // The count and the window are tested at each step, since asking for a callback text may change
  // either.
  for (int i = first; i < Count() && IsWindow(self); ++i)
    if (hit(i)) return i;
  // Wrapping covers what was skipped and tries the starting item last: with 10 items and start 6,
  // the order is 7 to 9, then 0 to 6.
  if (find->flags & LVFI_WRAP)
    for (int i = 0; i < std::min(first, Count()) && IsWindow(self); ++i)
      if (hit(i)) return i;
  return -1;
}

}  // namespace platform::controls::detail
