/*
 * Runs push buttons, check boxes, radio buttons, group boxes and owner-drawn buttons from one
 * message handler, telling them apart by the type bits of the window style. Messages change the
 * shared state: check_ for the mark, pushed_ for the pressed look, focused_, and tracking_ and
 * space_down_ for a press in progress by mouse or space bar. Both kinds of press, like BM_CLICK,
 * end in Click, which updates the automatic types and then notifies the parent. Painting reads
 * that state without changing it, and a state change asks for a redraw.
 */
#include "platform/controls/button.h"

#include "platform/controls/draw_frame.h"
#include "platform/controls/rect.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::controls {
namespace {

// The casts to short keep the sign. With the mouse captured the pointer can be left of or above
// the button, where 0xFFFF means -1 and not 65535.
POINT PointOf(LPARAM lparam) {
  return {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

}  // namespace

bool Button::IsPush() const {
  const DWORD t = Type();
  return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_USERBUTTON || t == BS_PUSHBOX;
}
bool Button::IsRadio() const {
  return Type() == BS_RADIOBUTTON || Type() == BS_AUTORADIOBUTTON;
}
bool Button::IsCheck() const {
  const DWORD t = Type();
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}

LRESULT Button::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      // A group box is drawn under the controls it surrounds.
      if (Type() == BS_GROUPBOX)
        SetWindowLongA(hwnd(), GWL_EXSTYLE,
                       GetWindowLongA(hwnd(), GWL_EXSTYLE) | WS_EX_TRANSPARENT);
      return 0;
    case WM_NCHITTEST:
      // The pointer goes to the controls it surrounds and to the dialog beneath, whichever lies
      // above in z-order.
      if (Type() == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case WM_GETDLGCODE:
      return OnDialogCode();
    case BM_GETCHECK:
      return (IsCheck() || IsRadio()) ? check_ : BST_UNCHECKED;
    case BM_SETCHECK:
      OnSetCheck(wparam);
      return 0;
    case BM_GETSTATE:
      return check_ | (pushed_ ? BST_PUSHED : 0) | (focused_ ? BST_FOCUS : 0);
    case BM_SETSTATE:
      OnSetState(wparam != 0);
      return 0;
    case BM_SETSTYLE:
      OnSetStyle(static_cast<DWORD>(wparam), lparam != 0);
      return 0;
    case BM_CLICK:
      // Goes straight to Click, without the pressed look or a change of focus; a disabled button
      // ignores it.
      if (IsWindowEnabled(hwnd())) Click();
      return 0;
    case BM_GETIMAGE:
      return reinterpret_cast<LRESULT>(image_);
    case BM_SETIMAGE: {
      HANDLE old = image_;
      // The previous image goes back to the sender and is not destroyed here, so the sender stays
      // responsible for both handles.
      image_ = reinterpret_cast<HANDLE>(lparam);
      Redraw();
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnButtonDown();
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(lparam);
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp(lparam);
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture in the middle of a press cancels it without a click. OnButtonUp clears
      // tracking_ before it releases the capture, so a normal release does nothing here.
      if (tracking_) {
        tracking_ = false;
        OnSetState(false);
      }
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(wparam);
      return 0;
    case WM_KEYUP:
      OnKeyUp(wparam);
      return 0;
    case WM_SETFOCUS:
      OnFocus(true);
      return 0;
    case WM_KILLFOCUS:
      OnFocus(false);
      return 0;
    case WM_SETTEXT: {
      // The default procedure stores the new text first, so that the redraw shows it.
      const LRESULT r = DefWindowProcA(hwnd(), msg, wparam, lparam);
      Redraw();
      return r;
    }
  }
  return Default(msg, wparam, lparam);
}

// Tells the dialog code how to treat the button. UncheckGroupSiblings also depends on the
// DLGC_RADIOBUTTON answer to recognize radio buttons.
LRESULT Button::OnDialogCode() const {
  switch (Type()) {
    case BS_DEFPUSHBUTTON:
      return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON:
    case BS_USERBUTTON:
    case BS_PUSHBOX:
    case BS_OWNERDRAW:
      return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX:
      return DLGC_STATIC;
  }
  return DLGC_BUTTON;
}

void Button::OnSetCheck(WPARAM state) {
  if (!IsCheck() && !IsRadio()) return;
  int s = static_cast<int>(state) & 3;
  // Types without a third state take indeterminate as checked, and so does the unused value 3,
  // which keeps check_ between 0 and 2.
  if (s == BST_INDETERMINATE && Type() != BS_3STATE && Type() != BS_AUTO3STATE) s = BST_CHECKED;
  if (s == 3) s = BST_CHECKED;
  // A checked radio button is the group's tab stop.
  if (IsRadio()) {
    // This runs before the test for an unchanged state, so the tab stop is put right even when the
    // mark stays as it is.
    const LONG style = GetWindowLongA(hwnd(), GWL_STYLE);
    SetWindowLongA(hwnd(), GWL_STYLE, s ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
  }
  if (s == check_) return;
  check_ = s;
  Redraw();
}

void Button::OnSetState(bool pushed) {
  if (pushed == pushed_) return;
  pushed_ = pushed;
  Redraw();
}

void Button::OnSetStyle(DWORD style, bool redraw) {
  const LONG old = GetWindowLongA(hwnd(), GWL_STYLE);
  // Replaces the low 16 bits, which hold the button styles, and keeps the high ones, where
  // WS_TABSTOP, WS_GROUP and WS_VISIBLE live.
  SetWindowLongA(hwnd(), GWL_STYLE, static_cast<LONG>((old & 0xFFFF0000L) | (style & 0xFFFF)));
  if (redraw) Redraw();
}

void Button::OnButtonDown() {
  if (Type() == BS_GROUPBOX) return;
  SetFocus(hwnd());
  // SetFocus sends messages whose handlers may destroy or disable this button, so both are checked
  // before the capture is taken.
  if (!Alive() || !IsWindowEnabled(hwnd())) return;
  SetCapture(hwnd());
  tracking_ = true;
  OnSetState(true);
}

void Button::OnMouseMove(LPARAM lparam) {
  if (!tracking_) return;
  RECT client;
  GetClientRect(hwnd(), &client);
  // The pressed look follows the pointer out of the button and back in, while tracking goes on
  // until the button is released.
  OnSetState(PtInRect(&client, PointOf(lparam)));
}

void Button::OnButtonUp(LPARAM lparam) {
  if (!tracking_) return;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this window; that handler
  // would otherwise treat the release as a cancelled press.
  tracking_ = false;
  RECT client;
  GetClientRect(hwnd(), &client);
  const bool inside = PtInRect(&client, PointOf(lparam));
  OnSetState(false);
  ReleaseCapture();
  // A release outside the button gives up the click.
  if (inside && Alive()) Click();
}

void Button::OnKeyDown(WPARAM key) {
  // A held key repeats WM_KEYDOWN; space_down_ lets just the first one act.
  if (key != VK_SPACE || Type() == BS_GROUPBOX || space_down_) return;
  space_down_ = true;
  OnSetState(true);
}

void Button::OnKeyUp(WPARAM key) {
  // Without the flag, letting go of a space bar that was pressed in another window would click
  // this button.
  if (key != VK_SPACE || !space_down_) return;
  space_down_ = false;
  OnSetState(false);
  Click();
}

void Button::OnFocus(bool gained) {
  focused_ = gained;
  if (!gained) {
    space_down_ = false;
    // Focus lost during a press with the space bar drops the press, and the later key-up does
    // nothing. A mouse press is left to the capture messages.
    if (pushed_ && !tracking_) pushed_ = false;
  }
  Redraw();
  if (Style() & BS_NOTIFY) Notify(gained ? BN_SETFOCUS : BN_KILLFOCUS);
}

// The mark changes before BN_CLICKED is sent, so a parent that asks for it in its handler gets the
// new state. The types without AUTO keep their mark and leave the change to the parent.
void Button::Click() {
  switch (Type()) {
    case BS_AUTOCHECKBOX:
      OnSetCheck(check_ ? BST_UNCHECKED : BST_CHECKED);
      break;
    case BS_AUTO3STATE:
      // Steps through unchecked, checked and indeterminate: 0, 1, 2, then 0 again.
      OnSetCheck((check_ + 1) % 3);
      break;
    case BS_AUTORADIOBUTTON:
      OnSetCheck(BST_CHECKED);
      UncheckGroupSiblings();
      break;
    case BS_GROUPBOX:
      return;
  }
  Notify(BN_CLICKED);
}

void Button::UncheckGroupSiblings() {
  HWND parent = Parent();
  if (!parent) return;
  // The group runs from the last WS_GROUP sibling at or before this one to the next WS_GROUP.
  HWND start = hwnd();
  // Walks back to the start of the group, or to the first sibling if none has WS_GROUP. With
  // siblings A (WS_GROUP), B, C, D (WS_GROUP) and a click on C, start is A; the second loop clears
  // A and B and stops at D.
  for (HWND w = hwnd(); w; w = GetWindow(w, GW_HWNDPREV)) {
    start = w;
    if (GetWindowLongA(w, GWL_STYLE) & WS_GROUP) break;
  }
  for (HWND w = start; w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w != start && (GetWindowLongA(w, GWL_STYLE) & WS_GROUP)) break;
    if (w == hwnd()) continue;
    // The low style bits mean other things in other window classes, so the window is first asked
    // whether it is a radio button. Clearing a sibling's mark through OnSetCheck also removes its
    // tab stop.
    if ((SendMessageA(w, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) &&
        (GetWindowLongA(w, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
      SendMessageA(w, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

void Button::Paint(HDC hdc) {
  RECT client;
  GetClientRect(hwnd(), &client);
  const bool enabled = IsWindowEnabled(hwnd());
  if (Type() == BS_OWNERDRAW) return PaintOwnerDrawn(hdc, client, ODA_DRAWENTIRE);
  if (Type() == BS_GROUPBOX) return PaintGroup(hdc, client, enabled);
  if (IsCheck() || IsRadio()) {
    // Check boxes and radio buttons with BS_PUSHLIKE fall through and are drawn as push buttons.
    if (!(Style() & BS_PUSHLIKE)) return PaintCheckOrRadio(hdc, client, enabled);
  }
  PaintPush(hdc, client, enabled);
}

void Button::PaintLabel(HDC hdc, RECT area, UINT align, bool enabled) {
  if (image_ && (Style() & (BS_ICON | BS_BITMAP))) {
    int w = 0, h = 0;
    if (Style() & BS_ICON) {
      ICONINFO info{};
      if (GetIconInfo(reinterpret_cast<HICON>(image_), &info)) {
        BITMAP bm{};
        GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
        w = bm.bmWidth;
        h = bm.bmHeight;
        // GetIconInfo hands over new bitmaps that the caller must delete; otherwise each repaint
        // would leak them.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
      }
      const int x = area.left + (area.right - area.left - w) / 2;
      const int y = area.top + (area.bottom - area.top - h) / 2;
      DrawStateA(hdc, nullptr, nullptr, reinterpret_cast<LPARAM>(image_), 0, x, y, w, h,
                 DST_ICON | (enabled ? DSS_NORMAL : DSS_DISABLED));
    } else {
      BITMAP bm{};
      GetObjectA(reinterpret_cast<HBITMAP>(image_), sizeof bm, &bm);
      HDC mem = CreateCompatibleDC(hdc);
      HGDIOBJ old = SelectObject(mem, reinterpret_cast<HBITMAP>(image_));
      const int x = area.left + (area.right - area.left - bm.bmWidth) / 2;
      const int y = area.top + (area.bottom - area.top - bm.bmHeight) / 2;
      BitBlt(hdc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      // The image has to be deselected before the device context goes, since a bitmap can be
      // selected into just one context at a time.
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    return;
  }
  UINT format = align | ((Style() & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE);
  // DT_VCENTER has an effect only together with DT_SINGLELINE, so multi-line labels go without it.
  if (!(Style() & BS_MULTILINE)) format |= DT_VCENTER;
  DrawControlText(hdc, Text(), area, format, enabled);
}

void Button::PaintPush(HDC hdc, const RECT& client, bool enabled) {
  ParentColor(WM_CTLCOLORBTN, hdc);
  SetTextColor(hdc, SysColor(COLOR_BTNTEXT));
  RECT r = client;
  const bool is_default = Type() == BS_DEFPUSHBUTTON;
  if (is_default) {
    FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  UINT state = DFCS_BUTTONPUSH;
  // check_ matters here for the BS_PUSHLIKE types, which stay down while checked.
  if (pushed_ || check_ == BST_CHECKED) state |= DFCS_PUSHED;
  if (Style() & BS_FLAT) state |= DFCS_FLAT;
  DrawFrameControl(hdc, &r, DFC_BUTTON, state);
  RECT label = r;
  InflateRect(&label, -3, -2);
  if (state & DFCS_PUSHED) OffsetRect(&label, 1, 1);
  UINT align = DT_CENTER;
  // BS_CENTER is BS_LEFT and BS_RIGHT combined, so it serves as the mask. With neither bit or
  // both, the label is centred.
  if ((Style() & BS_CENTER) == BS_LEFT)
    align = DT_LEFT;
  else if ((Style() & BS_CENTER) == BS_RIGHT)
    align = DT_RIGHT;
  PaintLabel(hdc, label, align, enabled);
  if (focused_) {
    RECT focus = r;
    InflateRect(&focus, -3, -3);
    DrawFocusRect(hdc, &focus);
  }
}

void Button::PaintCheckOrRadio(HDC hdc, const RECT& client, bool enabled) {
  HBRUSH brush = ParentColor(WM_CTLCOLORSTATIC, hdc);
  // A missing or null brush means that nothing is to be filled, which leaves the background
  // already there visible.
  if (brush && brush != reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH)))
    FillRect(hdc, &client, brush);
  const int box = 13;
  const bool left_text = Style() & BS_LEFTTEXT;
  // In a client area 100 wide with the text on the left, the mark spans 87 to 100 and the label
  // ends at 83. Otherwise the mark spans 0 to 13 and the label starts at 17.
  RECT mark{left_text ? client.right - box : client.left, client.top, 0, client.bottom};
  mark.right = mark.left + box;
  UINT state =
      IsRadio() ? DFCS_BUTTONRADIO
                : ((Type() == BS_3STATE || Type() == BS_AUTO3STATE) && check_ == BST_INDETERMINATE
                       ? DFCS_BUTTON3STATE
                       : DFCS_BUTTONCHECK);
  if (check_) state |= DFCS_CHECKED;
  if (pushed_) state |= DFCS_PUSHED;
  if (!enabled) state |= DFCS_INACTIVE;
  if (Style() & BS_FLAT) state |= DFCS_FLAT;
  DrawFrameControl(hdc, &mark, DFC_BUTTON, state);
  RECT label = client;
  if (left_text)
    label.right = mark.left - 4;
  else
    label.left = mark.right + 4;
  PaintLabel(hdc, label, left_text ? DT_RIGHT : DT_LEFT, enabled);
  if (focused_) {
    RECT focus = label;
    const std::string text = Text();
    RECT measure = label;
    DrawTextA(hdc, text.c_str(), static_cast<int>(text.size()), &measure,
              DT_CALCRECT | DT_SINGLELINE);
    const int h = measure.bottom - measure.top;
    // Centres the focus rectangle on the text height with one pixel to spare above and below: a
    // height of 20 and text of 13 give a top of 2 and a bottom of 17.
    focus.top = client.top + (client.bottom - client.top - h) / 2 - 1;
    focus.bottom = focus.top + h + 2;
    focus.left -= 1;
    focus.right = std::min<LONG>(label.right, label.left + (measure.right - measure.left) + 2);
    DrawFocusRect(hdc, &focus);
  }
}

void Button::PaintGroup(HDC hdc, const RECT& client, bool enabled) {
  HBRUSH brush = ParentColor(WM_CTLCOLORSTATIC, hdc);
  const bool transparent = !brush || brush == reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  if (!transparent) FillRect(hdc, &client, brush);
  const std::string text = Text();
  TEXTMETRICA tm{};
  GetTextMetricsA(hdc, &tm);
  RECT frame = client;
  // The frame starts half a text line down, so that its top edge runs through the middle of the
  // caption.
  frame.top += tm.tmHeight / 2;
  DrawEdge(hdc, &frame, EDGE_ETCHED, BF_RECT);
  if (text.empty()) return;
  RECT label{client.left + 8, client.top, client.right - 8, client.top + tm.tmHeight};
  RECT measure = label;
  DrawTextA(hdc, text.c_str(), static_cast<int>(text.size()), &measure,
            DT_CALCRECT | DT_SINGLELINE);
  label.right = std::min(label.right, measure.right + 2);
  // Widened by two pixels for the fill alone, which erases the frame line behind the caption and a
  // small gap beside it; the text then goes back to its own position.
  label.left -= 2;
  if (!transparent) FillRect(hdc, &label, brush);
  label.left += 2;
  DrawControlText(hdc, text, label, DT_LEFT | DT_SINGLELINE, enabled);
}

void Button::PaintOwnerDrawn(HDC hdc, const RECT& client, UINT action) {
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = static_cast<UINT>(Id());
  dis.itemID = 0;
  dis.itemAction = action;
  dis.itemState = (pushed_ ? ODS_SELECTED : 0) | (focused_ ? ODS_FOCUS : 0) |
                  (IsWindowEnabled(hwnd()) ? 0 : ODS_DISABLED);
  dis.hwndItem = hwnd();
  dis.hDC = hdc;
  dis.rcItem = client;
  ParentColor(WM_CTLCOLORBTN, hdc);
  // SendMessageA returns after the parent has handled the message, so dis can live on the stack.
  // The parent must not keep a pointer to it.
  if (HWND parent = Parent())
    SendMessageA(parent, WM_DRAWITEM, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&dis));
}

}  // namespace platform::controls
