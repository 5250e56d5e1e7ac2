/*
 * Drives controls through synthesised mouse and keyboard input, and reads their state back by
 * messages. The mouse actions work out a client point, by asking the control where a row, tab or
 * button lies or by taking the centre, turn it into a screen point, hand it to platform::input and
 * then call Pump, so that the input is read before they return. The readers send messages straight
 * to the control and pump nothing. Which messages fit is decided afresh from the window's class
 * name, with the list box as the fallback. Nothing is kept between calls.
 */
#include "platform/controls/ui_actions.h"

#include <algorithm>

#include "platform/base/codepage.h"
#include "platform/controls/combo_box.h"
#include "platform/controls/dialog.h"
#include "platform/controls/list_box.h"
#include "platform/controls/list_view.h"
#include "platform/controls/small_controls.h"
#include "platform/controls/toolbar.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::ui {
namespace {

// The buffer starts zeroed, so a failed GetClassNameA gives an empty string, which matches no
// control class.
std::string ClassOf(HWND hwnd) {
  char name[64] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

// Goes by the class name alone: a class registered under a name of its own is not taken for a
// combo box, even if built on one. IsTab and IsListView work the same way.
bool IsCombo(HWND hwnd) {
  return platform::EqualNoCase1252(ClassOf(hwnd), WC_COMBOBOXA);
}

bool IsTab(HWND hwnd) {
  return platform::EqualNoCase1252(ClassOf(hwnd), WC_TABCONTROLA);
}

bool IsListView(HWND hwnd) {
  return platform::EqualNoCase1252(ClassOf(hwnd), WC_LISTVIEWA);
}

POINT ScreenPoint(HWND hwnd, POINT client) {
  ClientToScreen(hwnd, &client);
  return client;
}

// A client rectangle starts at 0,0, so half of right and bottom is the middle: a control of 80 by
// 24 gives the client point 40,12.
POINT Centre(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return ScreenPoint(hwnd, {r.right / 2, r.bottom / 2});
}

// The scroll arrows a tab control shows while its tabs overflow, or null.
HWND TabArrows(HWND tab) {
  for (HWND child = GetWindow(tab, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (IsWindowVisible(child) && platform::EqualNoCase1252(ClassOf(child), UPDOWN_CLASSA))
      return child;
  return nullptr;
}

// As a user does with a tab scrolled out of the row: the arrows until it shows, then a click on
// what shows of it (which scrolls it whole into view). False when there is no such tab.
bool ClickTab(HWND window, HWND tab, int index) {
  const int count = static_cast<int>(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
  if (index < 0 || index >= count) return false;
  RECT r{};
  int left = 0, right = 0;
  // The tab's place is asked again on each turn, because a click on an arrow moves the whole row.
  // The bound of count + 1 turns ends the loop if the arrows never bring the tab into view.
  for (int turn = 0; turn <= count; ++turn) {
    // Pump in the turn before may have run handlers that destroyed the control or removed the tab,
    // hence both tests.
    if (!IsWindow(tab) || !SendMessageA(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(&r)))
      return false;
    RECT client{};
    GetClientRect(tab, &client);
    int row_right = client.right;
    HWND arrows = TabArrows(tab);
    RECT a{};
    // The arrows cover the right end of the row, so a tab can be clicked only up to their left
    // edge.
    if (arrows) {
      GetWindowRect(arrows, &a);
      POINT at{a.left, a.top};
      ScreenToClient(tab, &at);
      row_right = at.x;
    }
    // Clips the tab to the part of the row that shows. In a row ending at 164, a tab from 150 to
    // 230 keeps 150..164, which is 14 pixels and enough to click; a tab from 180 to 260 gives
    // 180..164, less than nothing, so an arrow is clicked.
    left = std::max<int>(r.left, 0);
    right = std::min<int>(r.right, row_right);
    // Enough of it shows to be clicked.
    if (right - left >= std::min<int>(8, r.right - r.left) || !arrows) break;
    // For arrows of 32 by 20 the click lands at x 8, on the left arrow, when the tab starts left
    // of the row, and otherwise at x 24, on the right one.
    const int width = a.right - a.left, height = a.bottom - a.top;
    input::Click(input::Button::kLeft,
                 ScreenPoint(arrows, {r.left < 0 ? width / 4 : width * 3 / 4, height / 2}));
    Pump(window);
  }
  // Nothing of the tab shows, either because there are no arrows to scroll with or because the
  // turns ran out.
  if (right <= left) return false;
  input::Click(input::Button::kLeft,
               ScreenPoint(tab, {(left + right) / 2, (r.top + r.bottom) / 2}));
  Pump(window);
  return true;
}

}  // namespace

// Takes messages for all windows of the calling thread and returns once the queue is empty; it
// does not wait for input still to come.
void Pump(HWND window) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The loop must be left right after posting, or PeekMessageA would fetch the new WM_QUIT and
      // go round forever.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    // As the framework's loops do: the focused control and its parents first, then the dialog
    // keys, then the window.
    if (platform::RunThreadPreTranslate(&msg)) continue;
    // A message handled earlier in this loop may have destroyed the window, so the handle is
    // tested each time.
    if (IsWindow(window) && IsDialogMessageA(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void ClickAt(HWND window, HWND control, POINT client) {
  input::Click(input::Button::kLeft, ScreenPoint(control, client));
  Pump(window);
}

void Click(HWND window, HWND control) {
  input::Click(input::Button::kLeft, Centre(control));
  Pump(window);
}

namespace {

// The first visible toolbar under `parent` (depth first) that has a button for the command.
HWND FindToolbarWith(HWND parent, UINT command) {
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    // This passes over everything beneath the child too, since nothing inside a hidden parent
    // shows.
    if (!IsWindowVisible(child)) continue;
    char name[64] = {};
    GetClassNameA(child, name, sizeof name);
    if (std::string(name) == TOOLBARCLASSNAMEA &&
        SendMessageA(child, TB_COMMANDTOINDEX, command, 0) >= 0)
      return child;
    if (HWND found = FindToolbarWith(child, command)) return found;
  }
  return nullptr;
}

}  // namespace

// The state is asked before the click, because a click on a disabled button does nothing and would
// otherwise be reported as done.
std::string ClickToolbarButton(HWND window, UINT command) {
  const std::string name = "toolbar button " + std::to_string(command);
  HWND bar = FindToolbarWith(window, command);
  if (bar == nullptr) return "no control " + std::to_string(command);
  if (SendMessageA(bar, TB_ISBUTTONHIDDEN, command, 0) != 0) return name + " is hidden";
  if (SendMessageA(bar, TB_ISBUTTONENABLED, command, 0) == 0) return name + " is disabled";
  RECT rect{};
  // TB_GETRECT takes the command id, where TB_GETITEMRECT would need the button's index.
  if (SendMessageA(bar, TB_GETRECT, command, reinterpret_cast<LPARAM>(&rect)) == 0)
    return name + " has no place";
  ClickAt(window, bar, POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
  return {};
}

// Both clicks are sent before any input is read, so no handler of the first can run between them
// and use up the double-click time.
void DoubleClick(HWND window, HWND control) {
  input::Click(input::Button::kLeft, Centre(control));
  input::Click(input::Button::kLeft, Centre(control));
  Pump(window);
}

void RightClick(HWND window, HWND control) {
  input::Click(input::Button::kRight, Centre(control));
  Pump(window);
}

// Tabs and list views have branches of their own; a combo box is reduced to its drop-down list,
// which then goes the way of a plain list box.
bool ClickRow(HWND window, HWND control, int row) {
  if (IsTab(control)) return ClickTab(window, control, row);
  if (IsListView(control)) {
    // A list view row clicked on its text (a click on a check box would toggle it).
    SendMessageA(control, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    RECT r{};
    // LVM_GETITEMRECT reads from left which part of the row is wanted, then overwrites the whole
    // rectangle.
    r.left = LVIR_LABEL;
    if (row < 0 || !SendMessageA(control, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                                 reinterpret_cast<LPARAM>(&r)))
      return false;
    input::Click(input::Button::kLeft, ScreenPoint(control, {r.left + 4, (r.top + r.bottom) / 2}));
    Pump(window);
    return true;
  }
  HWND list = control;
  if (IsCombo(control)) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(control, &info);
    // A click on the button of an open list would close it, so the button is clicked only while
    // the list is shut.
    if (!SendMessageA(control, CB_GETDROPPEDSTATE, 0, 0)) {
      RECT b = info.rcButton;
      input::Click(input::Button::kLeft,
                   ScreenPoint(control, {(b.left + b.right) / 2, (b.top + b.bottom) / 2}));
      Pump(window);
    }
    // The drop-down list is a separate window: the row messages and client coordinates below
    // belong to it, not to the combo box.
    list = info.hwndList;
  }
  // Scrolls before the rectangle is asked for. Near the end of the list a row may not reach the
  // top, so its place still has to be read.
  SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
  RECT r{};
  if (row < 0 || SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(row),
                              reinterpret_cast<LPARAM>(&r)) == LB_ERR)
    return false;
  input::Click(input::Button::kLeft, ScreenPoint(list, {r.left + 4, (r.top + r.bottom) / 2}));
  Pump(window);
  return true;
}

void Type(HWND window, HWND control, const std::string& text) {
  if (IsCombo(control)) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(control, &info);
    if (info.hwndItem) control = info.hwndItem;
  }
  input::Click(input::Button::kLeft, Centre(control));
  // The click has to be read before typing, as the control takes the focus while handling it and
  // keys go to the focused window.
  Pump(window);
  input::TypeText(text);
  Pump(window);
}

void Key(HWND window, int vk, unsigned modifiers) {
  input::PressKey(vk, modifiers);
  Pump(window);
}

std::string Text(HWND hwnd) {
  const int n = GetWindowTextLengthA(hwnd);
  // The reported length can exceed the real one, so the string is cut to the count actually
  // copied. The extra byte is for the closing NUL.
  std::string s(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
  s.resize(static_cast<size_t>(GetWindowTextA(hwnd, s.data(), n + 1)));
  return s;
}

// The third state of a three-state box, BST_INDETERMINATE, counts as not checked.
bool Checked(HWND control) {
  return SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::optional<bool> RowChecked(HWND control, int row) {
  if (!IsListView(control) || row < 0 || row >= SendMessageA(control, LVM_GETITEMCOUNT, 0, 0))
    return std::nullopt;
  const LRESULT style = SendMessageA(control, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  if ((style & LVS_EX_CHECKBOXES) == 0) return std::nullopt;
  const UINT state = static_cast<UINT>(
      SendMessageA(control, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK));
  // The list view keeps the check box as a state image: 1 is unchecked (0x1000) and 2 is checked
  // (0x2000).
  return (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
}

int RowCount(HWND control) {
  UINT message = LB_GETCOUNT;
  if (IsTab(control))
    message = TCM_GETITEMCOUNT;
  else if (IsListView(control))
    message = LVM_GETITEMCOUNT;
  else if (IsCombo(control))
    message = CB_GETCOUNT;
  // An error answer is -1 and comes out as 0 rows.
  const LRESULT count = SendMessageA(control, message, 0, 0);
  return count > 0 ? static_cast<int>(count) : 0;
}

std::vector<std::string> Items(HWND control) {
  std::vector<std::string> items;
  if (IsTab(control) || IsListView(control)) {
    // Tab texts, or the first column of a list view's rows.
    const bool tab = IsTab(control);
    const LRESULT count = SendMessageA(control, tab ? TCM_GETITEMCOUNT : LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      // Tab and list view texts are cut at 511 characters, as the buffer also holds the NUL.
      char text[512] = {};
      if (tab) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(control, TCM_GETITEMA, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&item));
      } else {
        LVITEMA item{};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(control, LVM_GETITEMTEXTA, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&item));
      }
      items.emplace_back(text);
    }
    return items;
  }
  const bool combo = IsCombo(control);
  const LRESULT count = SendMessageA(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT len = SendMessageA(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, i, 0);
    // The length excludes the NUL that the control writes, so one byte is added for the call and
    // cut off afterwards.
    std::string s(static_cast<size_t>(std::max<LRESULT>(len, 0)) + 1, '\0');
    SendMessageA(control, combo ? CB_GETLBTEXT : LB_GETTEXT, i, reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(std::max<LRESULT>(len, 0)));
    items.push_back(s);
  }
  return items;
}

int Selection(HWND control) {
  if (IsTab(control)) return static_cast<int>(SendMessageA(control, TCM_GETCURSEL, 0, 0));
  // The search from -1 starts at the first row, so with several rows selected the topmost is
  // returned.
  if (IsListView(control))
    return static_cast<int>(
        SendMessageA(control, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  return static_cast<int>(
      SendMessageA(control, IsCombo(control) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
}

}  // namespace platform::ui
