// The list view's item state: selection, focus and check boxes, for stored items and for owner
// data (where the list keeps only the selected rows and the focus), each change asked of and told
// to the parent.
#include <algorithm>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/list_view_internal.h"

namespace platform::controls::detail {

// Owner data has no stored state word, so bits other than selected and focused read as zero. For
// stored items the index is not checked here, so it must exist.
UINT ListView::State(int i) const {
  if (OwnerData())
    return (od_selected_.count(i) ? LVIS_SELECTED : 0u) | (focus_ == i ? LVIS_FOCUSED : 0u);
  return items_[static_cast<std::size_t>(i)].state;
}

// Touches just the bits in mask: a focused row given LVIS_SELECTED in both arguments ends up
// focused and selected. True also means nothing had to change; false covers a bad index, a veto
// and a window destroyed by a handler.
bool ListView::ChangeState(int i, UINT state, UINT mask) {
  if (!Valid(i)) return false;
  if (!CheckBoxes() && !images_[LVSIL_STATE]) mask &= ~LVIS_STATEIMAGEMASK;
  // The other rows are cleared first, each with its own notifications, so a veto there leaves row
  // i unselected. Those inner calls pass state 0 and do not enter this block again.
  if (SingleSelection() && (mask & state & LVIS_SELECTED)) {
    for (int other : SelectedItems())
      if (other != i && !ChangeState(other, 0, LVIS_SELECTED)) return false;
    if (!Valid(i)) return false;
  }
  const UINT old_state = State(i);
  const UINT new_state = (old_state & ~mask) | (state & mask);
  if (new_state == old_state) return true;
  HWND self = hwnd_;
  NMLISTVIEW note{};
  note.iItem = i;
  note.uNewState = new_state;
  note.uOldState = old_state;
  note.uChanged = LVIF_STATE;
  note.lParam = Param(i);
  bool alive = true;
  if (Notify(self, LVN_ITEMCHANGING, &note.hdr, &alive) != 0 || !alive) return false;
  // The handler may have deleted rows or changed this one, hence the check here and the fresh
  // State in the merge below.
  if (!Valid(i)) return false;
  const int old_focus = focus_;
  StoreState(i, (State(i) & ~mask) | (state & mask));
  // Stored rows carry their own focus bit while StoreState moves just focus_; without this, two
  // rows would report the focus.
  if ((new_state & LVIS_FOCUSED) && old_focus != i && Valid(old_focus) && !OwnerData()) {
    items_[static_cast<std::size_t>(old_focus)].state &= ~LVIS_FOCUSED;
  }
  InvalidateItem(i);
  note = NMLISTVIEW{};
  note.iItem = i;
  note.uNewState = new_state;
  note.uOldState = old_state;
  note.uChanged = LVIF_STATE;
  note.lParam = Param(i);
  Notify(self, LVN_ITEMCHANGED, &note.hdr, &alive);
  return alive;
}

// Storing the focused row without its focus bit resets focus_ to -1; other rows leave focus_
// alone.
void ListView::StoreState(int i, UINT state) {
  if (state & LVIS_FOCUSED)
    focus_ = i;
  else if (focus_ == i)
    focus_ = -1;
  if (OwnerData()) {
    if (state & LVIS_SELECTED)
      od_selected_.insert(i);
    else
      od_selected_.erase(i);
    return;
  }
  items_[static_cast<std::size_t>(i)].state = state;
}

// The result is an ascending copy, so callers can run ChangeState, which edits the selection,
// while walking it.
std::vector<int> ListView::SelectedItems() const {
  if (OwnerData()) return std::vector<int>(od_selected_.begin(), od_selected_.end());
  std::vector<int> out;
  for (int i = 0; i < static_cast<int>(items_.size()); ++i)
    if (items_[static_cast<std::size_t>(i)].state & LVIS_SELECTED) out.push_back(i);
  return out;
}

// Stops at the first refusal, so some rows may already be deselected by then; mark_ moves just
// when row i was accepted.
void ListView::SelectOnly(int i) {
  HWND self = hwnd_;
  for (int other : SelectedItems())
    if (other != i && (!ChangeState(other, 0, LVIS_SELECTED) || !IsWindow(self))) return;
  if (ChangeState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED)) mark_ = i;
}

LRESULT ListView::OnSetItemState(int i, const LVITEMA* in) {
  if (!in) return FALSE;
  if (i == -1) {
    HWND self = hwnd_;
    bool ok = true;
    if (OwnerData() && !(in->stateMask & in->state & ~LVIS_FOCUSED)) {
      // Clearing: only the items that have the bits.
      for (int s : SelectedItems()) ok = ChangeState(s, in->state, in->stateMask) && ok;
      if (Valid(focus_)) ok = ChangeState(focus_, in->state, in->stateMask) && ok;
      return ok;
    }
    if (OwnerData()) return FALSE;  // selecting every row of an owner-data list is refused
    for (int k = 0; k < Count() && IsWindow(self); ++k)
      ok = ChangeState(k, in->state, in->stateMask) && ok;
    return ok && IsWindow(self);
  }
  return ChangeState(i, in->state, in->stateMask) ? TRUE : FALSE;
}

// The search excludes start itself, so -1 begins at row 0. With a step of -4 from row 5 it tries
// row 1 and then gives up.
LRESULT ListView::OnGetNextItem(int start, UINT flags) {
  const UINT need = flags & (LVNI_SELECTED | LVNI_FOCUSED | LVNI_CUT | LVNI_DROPHILITED);
  auto matches = [&](int i) { return (State(i) & need) == need; };
  int step = 1;
  if (flags & LVNI_ABOVE) step = -PerLineForDirection(true);
  if (flags & LVNI_BELOW) step = PerLineForDirection(true);
  if (flags & LVNI_TOLEFT) step = -PerLineForDirection(false);
  if (flags & LVNI_TORIGHT) step = PerLineForDirection(false);
  if (need == LVNI_FOCUSED && step == 1) return focus_ > start ? focus_ : -1;
  // Walks the selected set instead of asking every row, which matters for long owner-data lists.
  if (OwnerData() && need & LVNI_SELECTED && step == 1) {
    auto it = od_selected_.upper_bound(start);
    for (; it != od_selected_.end(); ++it)
      if (matches(*it)) return *it;
    return -1;
  }
  for (long long i = static_cast<long long>(start) + step; i >= 0 && i < Count(); i += step)
    if (matches(static_cast<int>(i))) return static_cast<int>(i);
  return -1;
}

}  // namespace platform::controls::detail
