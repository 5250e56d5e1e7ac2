// The list view's mouse and keyboard: clicks that select, check and activate, arrows and page
// keys that move the focus, and type-ahead.
#include <algorithm>
#include <string>

#include "platform/base/clock.h"
#include "platform/controls/control_support.h"
#include "platform/controls/list_view_internal.h"
#include "platform/window/input.h"

namespace platform::controls::detail {

// Turns presses and keys into state changes and notifications to the parent. A press is offered to
// the scroll bars first, then takes the focus, is hit-tested, changes check or selection, and is
// reported as a click and perhaps an activation. Keys work out a target from focus_, while mark_
// is the fixed end of a Shift range. Handlers in the parent may destroy the list during these
// steps, so methods keep a copy of hwnd_ and test it before touching members again.
UINT ListView::KeyFlags() const {
  UINT f = 0;
  // GetKeyState sets the top bit while a key is held, which makes its result negative.
  if (GetKeyState(VK_SHIFT) < 0) f |= LVKF_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) f |= LVKF_CONTROL;
  if (GetKeyState(VK_MENU) < 0) f |= LVKF_ALT;
  return f;
}

void ListView::SendActivate(UINT code, int item, int sub, POINT pt) {
  NMITEMACTIVATE note{};
  note.iItem = item;
  note.iSubItem = sub;
  note.ptAction = pt;
  note.uKeyFlags = KeyFlags();
  // The item may be -1 for a click on empty space; State and Param need a real index, so both
  // fields then stay 0.
  if (Valid(item)) {
    note.uNewState = State(item);
    note.lParam = Param(item);
  }
  Notify(hwnd_, code, &note.hdr);
}

void ListView::ToggleCheck(int i) {
  // The state image's number sits in bits 12 to 15: 1 is unchecked, 2 is checked. A state of
  // 0x2000 gives 2 and is set to 1; other numbers, 0 included, become 2.
  const UINT image = (State(i) & LVIS_STATEIMAGEMASK) >> 12;
  ChangeState(i, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

LRESULT ListView::OnButtonDown(POINT pt, UINT keys, bool double_click) {
  HWND self = hwnd_;
  if (const BarKind bar = BarAt(pt); bar != kNoBar) {
    OnBarPress(bar, pt);
    return 0;
  }
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
  if (!IsWindow(self)) return 0;
  int item = -1, sub = 0;
  const UINT where = HitTest(pt, false, &item, &sub);
  if (item >= 0 && where == LVHT_ONITEMSTATEICON && CheckBoxes()) {
    ToggleCheck(item);
  } else if (item >= 0 && !double_click) {
    if ((keys & MK_CONTROL) && !SingleSelection()) {
      // Ctrl flips the selection of this item alone and gives it the focus either way.
      ChangeState(item, (State(item) & LVIS_SELECTED) ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED,
                  LVIS_SELECTED | LVIS_FOCUSED);
      if (IsWindow(self)) mark_ = item;
    } else if ((keys & MK_SHIFT) && !SingleSelection() && Valid(mark_)) {
      // The range runs from mark_, which is not moved here. With mark_ at 5, Shift-clicking 2
      // selects 2 to 5, and then clicking 8 selects 5 to 8.
      SelectRange(std::min(mark_, item), std::max(mark_, item), item);
    } else {
      SelectOnly(item);
    }
  } else if (item < 0 && !(keys & (MK_CONTROL | MK_SHIFT))) {
    // SelectedItems returns a separate vector, so ChangeState can alter the selection during the
    // loop. A refusal by the parent ends the press before any click is sent.
    for (int s : SelectedItems())
      if (!ChangeState(s, 0, LVIS_SELECTED) || !IsWindow(self)) return 0;
  }
  if (!IsWindow(self)) return 0;
  int sub_hit = 0, ignored = -1;
  // Only the sub-item is taken from this second test; the item stays the one the selection acted
  // on.
  if (Mode() == LVS_REPORT) HitTest(pt, true, &ignored, &sub_hit);
  SendActivate(double_click ? NM_DBLCLK : NM_CLICK, item, sub_hit, pt);
  if (!IsWindow(self)) return 0;
  // The item is checked again because the click's handler may have deleted it.
  if (Valid(item) && where != LVHT_ONITEMSTATEICON &&
      (double_click || (ex_style_ & LVS_EX_ONECLICKACTIVATE)))
    SendActivate(LVN_ITEMACTIVATE, item, sub_hit, pt);
  return 0;
}

// Deselects what lies outside the range first, then selects inside it. The focus bit is in the
// mask for one item only, so the others are not asked to change theirs. A refusal stops the first
// loop but not the second.
void ListView::SelectRange(int first, int last, int focus) {
  HWND self = hwnd_;
  for (int s : SelectedItems())
    if ((s < first || s > last) && (!ChangeState(s, 0, LVIS_SELECTED) || !IsWindow(self))) return;
  for (int i = first; i <= last && IsWindow(self); ++i)
    ChangeState(i, LVIS_SELECTED | (i == focus ? LVIS_FOCUSED : 0u),
                LVIS_SELECTED | (i == focus ? LVIS_FOCUSED : 0u));
}

LRESULT ListView::OnRightButtonDown(POINT pt, UINT) {
  HWND self = hwnd_;
  if (BarAt(pt) != kNoBar) return 0;
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
  if (!IsWindow(self)) return 0;
  int item = -1, sub = 0;
  HitTest(pt, false, &item, &sub);
  // A right click inside a multiple selection leaves it whole; SelectOnly would cut it down to one
  // item.
  if (item >= 0 && !(State(item) & LVIS_SELECTED)) SelectOnly(item);
  if (!IsWindow(self)) return 0;
  int sub_hit = 0, ignored = -1;
  if (Mode() == LVS_REPORT) HitTest(pt, true, &ignored, &sub_hit);
  SendActivate(NM_RCLICK, item, sub_hit, pt);
  return 0;
}

LRESULT ListView::OnKeyDown(int vk) {
  HWND self = hwnd_;
  NMLVKEYDOWN note{};
  note.wVKey = static_cast<WORD>(vk);
  bool alive = true;
  Notify(self, LVN_KEYDOWN, &note.hdr, &alive);
  if (!alive) return 0;
  // A report's rows have nothing beside them: Left and Right scroll its columns instead.
  if (Mode() == LVS_REPORT && (vk == VK_LEFT || vk == VK_RIGHT))
    return OnHScroll(vk == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT, 0);
  if (Count() == 0) return 0;
  const int current = Valid(focus_) ? focus_ : -1;
  int next = current;
  const int vertical = PerLineForDirection(true), horizontal = PerLineForDirection(false);
  switch (vk) {
    case VK_UP:
      next = current < 0 ? 0 : current - vertical;
      break;
    case VK_DOWN:
      next = current < 0 ? 0 : current + vertical;
      break;
    case VK_LEFT:
      if (!horizontal) return 0;
      next = current < 0 ? 0 : current - horizontal;
      break;
    case VK_RIGHT:
      if (!horizontal) return 0;
      next = current < 0 ? 0 : current + horizontal;
      break;
    case VK_HOME:
      next = 0;
      break;
    case VK_END:
      next = Count() - 1;
      break;
    case VK_PRIOR:
      // A page is one item less than fits, so with 20 on a page, item 30 leads to 11. The step is
      // at least 1, or a tiny view would not move at all.
      next = current - std::max(1, CountPerPage() - 1);
      break;
    case VK_NEXT:
      next = current + std::max(1, CountPerPage() - 1);
      break;
    case VK_SPACE:
      if (Valid(current)) {
        if (CheckBoxes())
          ToggleCheck(current);
        else
          ChangeState(current, LVIS_SELECTED, LVIS_SELECTED);
      }
      return 0;
    case VK_RETURN:
      if (Valid(current)) {
        Notify(self, NM_RETURN, nullptr, &alive);
        // The NM_RETURN handler may have removed the item, hence the second check.
        if (alive && Valid(current)) SendActivate(LVN_ITEMACTIVATE, current, 0, POINT{});
      }
      return 0;
    default:
      return 0;
  }
  // Steps past an end stop at the end: in a list of 10, a step of 5 from item 8 gives 13 and lands
  // on 9.
  next = std::clamp(next, 0, Count() - 1);
  if (next == current) return 0;
  // Ctrl moves the focus without touching the selection and takes precedence over Shift.
  if (GetKeyState(VK_CONTROL) < 0 && !SingleSelection())
    ChangeState(next, LVIS_FOCUSED, LVIS_FOCUSED);
  else if (GetKeyState(VK_SHIFT) < 0 && !SingleSelection() && Valid(mark_))
    SelectRange(std::min(mark_, next), std::max(mark_, next), next);
  else
    SelectOnly(next);
  if (IsWindow(self)) EnsureVisible(next);
  return 0;
}

LRESULT ListView::OnChar(char c) {
  // Control characters such as Backspace are left out. The cast keeps characters from 0x80 up,
  // which a signed char would make negative.
  if (static_cast<unsigned char>(c) < ' ' || Count() == 0) return 0;
  const DWORD now = static_cast<DWORD>(GetMessageTime());
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 512
  // ms.
  if (now - last_char_time_ > kTypeAheadMs) search_.clear();
  last_char_time_ = now;
  search_ += c;
  LVFINDINFOA find{};
  find.flags = LVFI_PARTIAL | LVFI_WRAP;
  find.psz = search_.c_str();
  // OnFindItem begins one past this index. With the focus on 4, a first letter searches from 5,
  // moving on to another match, while further letters search from 4, so the current item may keep
  // matching the longer text.
  const int from = Valid(focus_) ? (search_.size() == 1 ? focus_ : focus_ - 1) : -1;
  HWND self = hwnd_;
  const int found = static_cast<int>(OnFindItem(from, &find));
  if (!IsWindow(self) || !Valid(found)) return 0;
  SelectOnly(found);
  if (IsWindow(self)) EnsureVisible(found);
  return 0;
}

}  // namespace platform::controls::detail
