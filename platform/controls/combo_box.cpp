/*
 * Runs a combo box as a front for two helper windows: a popup list that holds the items and the
 * current choice and, in the kinds that have one, an edit that holds the text. Handle turns most
 * CB_ messages into LB_ messages through ToList, so the items are not stored here. Keys, clicks
 * and the list's own reports meet in Drop, Close and UserChoose; Drop records the choice in
 * sel_at_drop_, and Close keeps the new one or puts the old one back. Where work remains after a
 * notice, the method stops if Notify returns false.
 */
#include "platform/controls/combo_box.h"

#include <algorithm>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/controls/draw_frame.h"
#include "platform/controls/list_box.h"
#include "platform/controls/rect.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::controls {
namespace {

constexpr int kButtonWidth = 17;

// The halves are cast to short so that positions left of or above the client area stay negative:
// 0xFFFE becomes -2, not 65534.
POINT PointOf(LPARAM lparam) {
  return {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

// Text height of the stock GUI font plus 8. A font 13 high gives 21, and OnCreate then makes the
// edit 21 - 6 = 15 high, with 3 pixels above and below it. The old font goes back into the DC
// before the DC is released.
int FieldHeight(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return tm.tmHeight + 8;
}

}  // namespace

// Fills everything but cbSize, which GetComboBoxInfo has already checked. The item area is what
// the button leaves, shrunk by 2 on each side: in a client area 120 wide the button starts at 101,
// so the item runs from 2 to 99.
void ComboBox::Info(COMBOBOXINFO* info) const {
  GetClientRect(hwnd(), &info->rcItem);
  info->rcButton = ButtonRect();
  info->rcItem.right = info->rcButton.left;
  InflateRect(&info->rcItem, -2, -2);
  info->stateButton = dropped_ ? 0x8 : 0;
  info->hwndCombo = hwnd();
  info->hwndItem = edit_ ? edit_ : hwnd();
  info->hwndList = list_;
}

// List results go back to the caller unchanged, which works because LB_ERR and CB_ERR are both -1.
// Without a list each request fails with CB_ERR.
LRESULT ComboBox::ToList(UINT msg, WPARAM wparam, LPARAM lparam) const {
  return list_ ? SendMessageA(list_, msg, wparam, lparam) : CB_ERR;
}

LRESULT ComboBox::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate(reinterpret_cast<const CREATESTRUCTA*>(lparam));
    case WM_GETDLGCODE:
      return OnDialogCode(reinterpret_cast<const MSG*>(lparam));
    case WM_SETFONT:
      if (edit_) SendMessageA(edit_, WM_SETFONT, wparam, lparam);
      if (list_) SendMessageA(list_, WM_SETFONT, wparam, lparam);
      return Default(msg, wparam, lparam);
    case WM_SETTEXT:
      return OnSetText(reinterpret_cast<const char*>(lparam));
    case WM_GETTEXT:
      return OnGetText(wparam, reinterpret_cast<char*>(lparam));
    case WM_GETTEXTLENGTH:
      return OnGetTextLength();
    case WM_ENABLE:
      if (edit_) EnableWindow(edit_, wparam != 0);
      // A disabled control must not keep an open list that holds the mouse capture, so the list
      // closes and the earlier choice returns.
      if (!wparam && dropped_) Close(false);
      return Default(msg, wparam, lparam);
    case CB_ADDSTRING:
      return ToList(LB_ADDSTRING, 0, lparam);
    case CB_INSERTSTRING:
      return ToList(LB_INSERTSTRING, wparam, lparam);
    case CB_DELETESTRING: {
      const LRESULT r = ToList(LB_DELETESTRING, wparam, lparam);
      Redraw();
      return r;
    }
    case CB_RESETCONTENT:
      ToList(LB_RESETCONTENT, 0, 0);
      if (edit_) SetWindowTextA(edit_, "");
      Redraw();
      return CB_OKAY;
    case CB_GETCOUNT:
      return ToList(LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL:
      return ToList(LB_GETCURSEL, 0, 0);
    case CB_SETCURSEL:
      return OnSetCurSel(wparam);
    case CB_GETLBTEXT:
      return ToList(LB_GETTEXT, wparam, lparam);
    case CB_GETLBTEXTLEN:
      return ToList(LB_GETTEXTLEN, wparam, 0);
    case CB_GETITEMDATA:
      return ToList(LB_GETITEMDATA, wparam, 0);
    case CB_SETITEMDATA:
      return ToList(LB_SETITEMDATA, wparam, lparam);
    case CB_FINDSTRING:
      return ToList(LB_FINDSTRING, wparam, lparam);
    case CB_FINDSTRINGEXACT:
      return ToList(LB_FINDSTRINGEXACT, wparam, lparam);
    case CB_SELECTSTRING: {
      const LRESULT found = ToList(LB_FINDSTRING, wparam, lparam);
      // Goes through OnSetCurSel rather than UserChoose, so the program's own selection sends no
      // CBN_SELCHANGE. When nothing matches, the old choice stays.
      if (found != CB_ERR) OnSetCurSel(static_cast<WPARAM>(found));
      return found;
    }
    case CB_GETITEMHEIGHT:
      // Index -1 asks for the field instead of a list item; FieldHeight less 6 is the height
      // OnCreate gives the edit.
      return static_cast<intptr_t>(wparam) == -1 ? FieldHeight(hwnd()) - 6
                                                 : ToList(LB_GETITEMHEIGHT, 0, 0);
    case CB_SETITEMHEIGHT:
      return static_cast<intptr_t>(wparam) == -1 ? CB_OKAY : ToList(LB_SETITEMHEIGHT, 0, lparam);
    case CB_GETTOPINDEX:
      return ToList(LB_GETTOPINDEX, 0, 0);
    case CB_SETTOPINDEX:
      return ToList(LB_SETTOPINDEX, wparam, 0);
    case CB_LIMITTEXT:
      if (!edit_) return FALSE;
      SendMessageA(edit_, EM_LIMITTEXT, wparam, 0);
      return TRUE;
    case CB_GETEDITSEL:
      return edit_ ? SendMessageA(edit_, EM_GETSEL, wparam, lparam) : CB_ERR;
    case CB_SETEDITSEL:
      if (!edit_) return CB_ERR;
      // Both halves are sign-extended so that -1 keeps its special meaning in EM_SETSEL: an lparam
      // of 0xFFFF0000 becomes start 0, end -1, which selects all the text.
      SendMessageA(edit_, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lparam))),
                   static_cast<LPARAM>(static_cast<short>(HIWORD(lparam))));
      return TRUE;
    case CB_SHOWDROPDOWN:
      if (wparam && !dropped_)
        Drop();
      else if (!wparam && dropped_)
        Close(false);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return dropped_;
    case CB_GETDROPPEDCONTROLRECT:
      if (!lparam) return CB_ERR;
      GetWindowRect(hwnd(), reinterpret_cast<RECT*>(lparam));
      reinterpret_cast<RECT*>(lparam)->bottom =
          reinterpret_cast<RECT*>(lparam)->top + dropped_height_;
      return TRUE;
    case WM_COMMAND:
      OnCommand(wparam, lparam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnButtonDown(PointOf(lparam));
      return 0;
    case WM_KEYDOWN:
      // A false result means the key was not used, and it goes on to Default.
      if (OnKeyDown(wparam, false)) return 0;
      break;
    case WM_SYSKEYDOWN:
      if (OnKeyDown(wparam, true)) return 0;
      break;
    case WM_CHAR:
      OnChar(wparam);
      return 0;
    case WM_SETFOCUS:
      OnFocus(true, reinterpret_cast<HWND>(wparam));
      return 0;
    case WM_KILLFOCUS:
      OnFocus(false, reinterpret_cast<HWND>(wparam));
      return 0;
    case WM_MOUSEWHEEL:
      // With the list closed, the wheel acts as one press of Up or Down per message, whatever the
      // distance, and so sends CBN_SELCHANGE when the choice moves.
      if (!dropped_) OnKeyDown(static_cast<short>(HIWORD(wparam)) > 0 ? VK_UP : VK_DOWN, false);
      return 0;
  }
  return Default(msg, wparam, lparam);
}

// The height given at creation is that of the field and the open list together. It has to be read
// before the window shrinks to the field alone. With a height of 200 and a field of 21, the list
// gets 179.
LRESULT ComboBox::OnCreate(const CREATESTRUCTA* cs) {
  RECT client;
  GetClientRect(hwnd(), &client);
  // At least 20 pixels are kept for the list, even if the window was created no taller than its
  // field.
  dropped_height_ = std::max<int>(client.bottom, FieldHeight(hwnd()) + 20);
  const int field = FieldHeight(hwnd());
  if (Kind() != CBS_SIMPLE)
    SetWindowPos(hwnd(), nullptr, 0, 0, client.right, field,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // LBS_NOTIFY makes the list report to its owner. The sort, owner-draw and has-strings styles are
  // copied because the list does that work for the combo box.
  DWORD list_style =
      WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_COMBOBOX | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
  if (Style() & CBS_SORT) list_style |= LBS_SORT;
  if (Style() & CBS_OWNERDRAWFIXED) list_style |= LBS_OWNERDRAWFIXED;
  if (Style() & CBS_HASSTRINGS) list_style |= LBS_HASSTRINGS;
  list_ = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "ComboLBox", "", list_style, 0, 0,
                          client.right, dropped_height_ - field, hwnd(),
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(kComboListId)), nullptr,
                          hwnd());
  // For a popup, the menu argument of CreateWindowExA means a menu and not a child id, so the id
  // is set here explicitly.
  SetWindowLongPtrA(list_, GWLP_ID, kComboListId);
  if (HasEdit()) {
    // The edit ends where the button begins: in a width of 120 it starts at 3 and is 120 - 17 - 5
    // = 98 wide, so it ends at 101. Notices it sends while being created are dropped by OnCommand,
    // as edit_ is still null.
    edit_ = CreateWindowExA(
        0, WC_EDITA, cs && cs->lpszName ? cs->lpszName : "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
        3, 3, client.right - kButtonWidth - 5, field - 6, hwnd(),
        reinterpret_cast<HMENU>(static_cast<intptr_t>(kComboEditId)), nullptr, nullptr);
  }
  // Returning -1 from WM_CREATE makes the window's creation fail; a combo box cannot work without
  // its list.
  return list_ ? 0 : -1;
}

// While the list is open, Enter and Esc are claimed so that a dialog does not use them for its
// default or cancel button. With the list closed they stay with the dialog. msg may be null when
// the dialog asks in general.
LRESULT ComboBox::OnDialogCode(const MSG* msg) const {
  LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
  if (dropped_ && msg && msg->message == WM_KEYDOWN &&
      (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
    code |= DLGC_WANTMESSAGE;
  return code;
}

// LB_GETTEXT takes no buffer size, so the length is asked first and one byte is added for the
// terminator, then cut off again: "Blue" needs 5 bytes and returns 4. A bad index gives an empty
// string.
std::string ComboBox::ItemText(int index) const {
  const LRESULT len = ToList(LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (len < 0) return {};
  std::string s(static_cast<size_t>(len) + 1, '\0');
  ToList(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(len));
  return s;
}

void ComboBox::UpdateEditText() {
  const int sel = static_cast<int>(ToList(LB_GETCURSEL, 0, 0));
  if (edit_) {
    // Setting the edit's text is no edit by the user: its notices are not passed on.
    const std::string text = sel >= 0 ? ItemText(sel) : std::string();
    // The flag must be set around the whole call: OnCommand reads it when EN_UPDATE and EN_CHANGE
    // arrive during SetWindowTextA. Left set, it would also silence the user's typing.
    SetWindowLongPtrA(hwnd(), GWLP_USERDATA, 1);
    SetWindowTextA(edit_, text.c_str());
    SetWindowLongPtrA(hwnd(), GWLP_USERDATA, 0);
    // With the focus in the edit, the new text is selected so that typing replaces it.
    if (GetFocus() == edit_) SendMessageA(edit_, EM_SETSEL, 0, -1);
  }
  Redraw();
}

LRESULT ComboBox::OnSetCurSel(WPARAM index) {
  const LRESULT r = ToList(LB_SETCURSEL, index, 0);
  // Runs whatever the result, because index -1 clears the choice and yet returns LB_ERR; the edit
  // and the field must still follow.
  UpdateEditText();
  return r;
}

// An edit takes any text. Without one, the text must equal a whole item, which is then selected;
// otherwise the choice stays and CB_ERR is returned. The start index -1 searches from the first
// item.
LRESULT ComboBox::OnSetText(const char* text) {
  if (edit_) return SendMessageA(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  const LRESULT found = ToList(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(text ? text : ""));
  if (found == CB_ERR) return CB_ERR;
  OnSetCurSel(static_cast<WPARAM>(found));
  return TRUE;
}

LRESULT ComboBox::OnGetText(WPARAM size, char* buffer) const {
  if (edit_) return SendMessageA(edit_, WM_GETTEXT, size, reinterpret_cast<LPARAM>(buffer));
  // A size of zero must be caught here, because size - 1 below would wrap to a huge count.
  if (!buffer || size == 0) return 0;
  const int sel = static_cast<int>(ToList(LB_GETCURSEL, 0, 0));
  const std::string text = sel >= 0 ? ItemText(sel) : std::string();
  // The size includes the terminator: "Green" read with size 4 gives "Gre" and returns 3.
  const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<LRESULT>(n);
}

LRESULT ComboBox::OnGetTextLength() const {
  if (edit_) return SendMessageA(edit_, WM_GETTEXTLENGTH, 0, 0);
  const int sel = static_cast<int>(ToList(LB_GETCURSEL, 0, 0));
  return sel >= 0 ? ToList(LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0) : 0;
}

void ComboBox::OnCommand(WPARAM wparam, LPARAM lparam) {
  const HWND from = reinterpret_cast<HWND>(lparam);
  const int code = static_cast<short>(HIWORD(wparam));
  if (from == list_ && list_) {
    if (code == kComboListChosen) {
      const int sel = static_cast<int>(ToList(LB_GETCURSEL, 0, 0));
      // The notice goes out before Close, so the parent sees CBN_SELCHANGE, then CBN_SELENDOK,
      // then CBN_CLOSEUP. Choosing the item that was already current when the list opened sends no
      // CBN_SELCHANGE.
      if (sel != sel_at_drop_) {
        UpdateEditText();
        if (!Notify(CBN_SELCHANGE)) return;
      }
      Close(true);
    } else if (code == kComboListCancelled) {
      Close(false);
    }
    return;
  }
  if (from != edit_ || !edit_) return;
  const bool programmatic = GetWindowLongPtrA(hwnd(), GWLP_USERDATA) != 0;
  switch (code) {
    case EN_UPDATE:
      if (!programmatic) Notify(CBN_EDITUPDATE);
      break;
    case EN_CHANGE:
      if (!programmatic) Notify(CBN_EDITCHANGE);
      break;
    case EN_SETFOCUS:
      OnFocus(true, nullptr);
      break;
    case EN_KILLFOCUS:
      // Passes on where the focus is now, so that OnFocus can ignore a move between the edit and
      // the combo box itself.
      OnFocus(false, GetFocus());
      break;
  }
}

// Measured from the right edge with a margin of 2: a client area of 120 by 21 gives 101,2 to
// 118,19. Painting, hit testing and Info share this rectangle.
RECT ComboBox::ButtonRect() const {
  RECT client;
  GetClientRect(hwnd(), &client);
  return {client.right - kButtonWidth - 2, client.top + 2, client.right - 2, client.bottom - 2};
}

void ComboBox::OnButtonDown(POINT p) {
  if (!IsWindowEnabled(hwnd())) return;
  const RECT button = ButtonRect();
  // Beside an edit just the button opens the list; without one the whole field does.
  if (edit_ && !PtInRect(&button, p)) return;
  const HWND focus = GetFocus();
  if (!focus || (focus != hwnd() && focus != edit_)) {
    SetFocus(edit_ ? edit_ : hwnd());
    // SetFocus runs focus handlers, which may destroy this control, so it is checked before any
    // member is used again.
    if (!Alive()) return;
  }
  if (dropped_)
    Close(true);
  else
    Drop();
}

// Returns true when the key is used up. Movement is clamped to the items: with 20 items, Page Down
// from 15 goes to 19, and from no choice (-1) to 8. Up and Down from no choice go to item 0.
bool ComboBox::OnKeyDown(WPARAM key, bool alt) {
  if (key == VK_F4 || (alt && (key == VK_DOWN || key == VK_UP))) {
    if (dropped_)
      Close(true);
    else
      Drop();
    return true;
  }
  if (alt) return false;
  if (dropped_ && (key == VK_RETURN || key == VK_ESCAPE)) {
    Close(key == VK_RETURN);
    return true;
  }
  const int count = static_cast<int>(ToList(LB_GETCOUNT, 0, 0));
  if (count <= 0) return false;
  const int sel = static_cast<int>(ToList(LB_GETCURSEL, 0, 0));
  int to = sel;
  switch (key) {
    case VK_UP:
      to = sel <= 0 ? 0 : sel - 1;
      break;
    case VK_DOWN:
      to = sel < 0 ? 0 : std::min(sel + 1, count - 1);
      break;
    case VK_HOME:
      // In an edit, Home and End move the caret, so they are left alone.
      if (edit_) return false;
      to = 0;
      break;
    case VK_END:
      if (edit_) return false;
      to = count - 1;
      break;
    case VK_PRIOR:
      to = std::max(0, sel - 8);
      break;
    case VK_NEXT:
      to = std::min(count - 1, std::max(0, sel) + 8);
      break;
    default:
      return false;
  }
  // A key that hits the end of the list is still used up but sends no notice.
  if (to != sel) UserChoose(to);
  return true;
}

void ComboBox::OnChar(WPARAM ch) {
  if (edit_ || ch < 0x20) return;
  const char prefix[2] = {static_cast<char>(ch), 0};
  const int sel = static_cast<int>(ToList(LB_GETCURSEL, 0, 0));
  // The search starts after the current item and wraps round, so repeating a letter steps through
  // its matches: with Apple, Avocado and Blue, pressing "a" on Apple goes to Avocado, and again
  // back to Apple.
  const LRESULT found =
      ToList(LB_FINDSTRING, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(prefix));
  if (found != CB_ERR && found != sel) UserChoose(static_cast<int>(found));
}

void ComboBox::UserChoose(int index) {
  // The choice is stored before the notice, so a handler that asks CB_GETCURSEL gets the new
  // index.
  OnSetCurSel(static_cast<WPARAM>(index));
  Notify(CBN_SELCHANGE);
}

// Treats the combo box and its edit as one holder of the focus: focused_ lets a single
// CBN_SETFOCUS and CBN_KILLFOCUS through, however the focus moves between the two.
void ComboBox::OnFocus(bool gained, HWND other) {
  if (gained) {
    if (edit_ && GetFocus() == hwnd()) {
      SetFocus(edit_);  // the edit's EN_SETFOCUS comes back here
      return;
    }
    if (focused_) return;
    focused_ = true;
    if (edit_) SendMessageA(edit_, EM_SETSEL, 0, -1);
    Redraw();
    Notify(CBN_SETFOCUS);
    return;
  }
  if (other && (other == hwnd() || other == edit_)) return;
  if (!focused_) return;
  focused_ = false;
  // Losing the focus cancels an open list. Close sends notices whose handlers may destroy the
  // control, hence the check that follows.
  if (dropped_) Close(false);
  if (!Alive()) return;
  Redraw();
  Notify(CBN_KILLFOCUS);
}

void ComboBox::Drop() {
  if (dropped_ || !list_) return;
  // Sent before the choice is read and the list shown, so that the parent can still fill or change
  // the list in its handler.
  if (!Notify(CBN_DROPDOWN)) return;
  sel_at_drop_ = static_cast<int>(ToList(LB_GETCURSEL, 0, 0));
  RECT r;
  GetWindowRect(hwnd(), &r);
  // The list hangs from the field's lower edge at the same width, and gets the full height less
  // the field, but at least 20.
  SetWindowPos(list_, HWND_TOPMOST, r.left, r.bottom, r.right - r.left,
               std::max<int>(dropped_height_ - (r.bottom - r.top), 20),
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  dropped_ = true;
  if (sel_at_drop_ >= 0) ToList(LB_SETTOPINDEX, static_cast<WPARAM>(sel_at_drop_), 0);
  // With the capture, the list also receives clicks made outside it.
  SetCapture(list_);
  Redraw();
}

void ComboBox::Close(bool take) {
  if (!dropped_) return;
  // Cleared first, so that a nested Close, such as one from a handler of the notices below,
  // returns at once and does not send them twice.
  dropped_ = false;
  if (GetCapture() == list_) ReleaseCapture();
  ShowWindow(list_, SW_HIDE);
  Redraw();
  if (take) {
    const int sel = static_cast<int>(ToList(LB_GETCURSEL, 0, 0));
    // The edit is rewritten just when the choice has moved; text typed by the user survives
    // opening and closing the list without choosing.
    if (sel != sel_at_drop_) {
      UpdateEditText();
    }
    if (!Notify(CBN_SELENDOK)) return;
  } else {
    const int sel = static_cast<int>(ToList(LB_GETCURSEL, 0, 0));
    if (sel != sel_at_drop_) {
      // sel_at_drop_ may be -1, which clears the choice again.
      ToList(LB_SETCURSEL, static_cast<WPARAM>(sel_at_drop_), 0);
      UpdateEditText();
    }
    if (!Notify(CBN_SELENDCANCEL)) return;
  }
  Notify(CBN_CLOSEUP);
}

void ComboBox::Paint(HDC hdc) {
  RECT client;
  GetClientRect(hwnd(), &client);
  const bool enabled = IsWindowEnabled(hwnd());
  // Asked for before the text colours are set below, because the parent's handler may change
  // colours in the DC.
  HBRUSH brush = ParentColor(edit_ || enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC, hdc);
  FillRect(hdc, &client, enabled ? brush : GetSysColorBrush(COLOR_3DFACE));
  RECT edge = client;
  DrawEdge(hdc, &edge, EDGE_SUNKEN, BF_RECT);
  RECT button = ButtonRect();
  DrawFrameControl(
      hdc, &button, DFC_SCROLL,
      DFCS_SCROLLCOMBOBOX | (dropped_ ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
  // The edit draws its own text, so just the frame and button are needed.
  if (edit_) return;
  RECT field{client.left + 3, client.top + 3, button.left - 1, client.bottom - 3};
  const int sel = static_cast<int>(ToList(LB_GETCURSEL, 0, 0));
  // While the list is open it shows the highlight itself, so the field does not.
  const bool highlight = focused_ && !dropped_ && enabled;
  if (highlight) {
    FillRect(hdc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(hdc, SysColor(COLOR_HIGHLIGHTTEXT));
  } else if (!enabled) {
    SetTextColor(hdc, SysColor(COLOR_GRAYTEXT));
  }
  SetBkMode(hdc, TRANSPARENT);
  if (sel >= 0) {
    const std::string text = ItemText(sel);
    RECT t = field;
    t.left += 2;
    // DT_NOPREFIX draws an "&" in an item as it is instead of underlining the next letter.
    DrawTextA(hdc, text.c_str(), static_cast<int>(text.size()), &t,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  // Drawn last, since DrawFocusRect inverts what is already there and the fill or text would cover
  // it.
  if (highlight) DrawFocusRect(hdc, &field);
}

}  // namespace platform::controls

BOOL GetComboBoxInfo(HWND combo, PCOMBOBOXINFO info) {
  if (!info || info->cbSize != sizeof(COMBOBOXINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char name[16] = {};
  GetClassNameA(combo, name, sizeof name);
  // The class name is checked before the cast, which is valid just for a ComboBox. A name longer
  // than the buffer is cut to 15 characters and so cannot match by accident.
  auto* control =
      platform::EqualNoCase1252(name, WC_COMBOBOXA)
          ? static_cast<platform::controls::ComboBox*>(platform::controls::Control::From(combo))
          : nullptr;
  if (!control) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  control->Info(info);
  return TRUE;
}
