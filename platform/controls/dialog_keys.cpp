// The keyboard of dialogs: IsDialogMessageA (installed into the window manager) and the tab and
// group order.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/controls/dialog.h"
#include "platform/controls/dialog_state.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// The control's own visible and enabled bits (a hidden dialog still has its tab order).
bool Usable(HWND w) {
  const LONG style = GetWindowLongA(w, GWL_STYLE);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

LONG StyleOf(HWND w) {
  return GetWindowLongA(w, GWL_STYLE);
}

std::vector<HWND> Children(HWND dialog) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

// The direct child of the dialog that holds `control` (a combo box's edit counts as its combo).
HWND TopChild(HWND dialog, HWND control) {
  // Climbs parent by parent to the window directly under the dialog. Null gives null, and so does
  // a chain that meets a non-child window first, since such a window is no part of an item of this
  // dialog.
  while (control && GetParent(control) != dialog) {
    if (!(StyleOf(control) & WS_CHILD)) return nullptr;
    control = GetParent(control);
  }
  return control;
}

// The letter after a single "&" in a text (0 for none).
unsigned char Mnemonic(const std::string& text) {
  // The loop ends one character early, so a trailing ampersand gives no letter. A doubled one is a
  // literal ampersand and is skipped whole: "A && &B" gives B.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return platform::UpperCase1252(static_cast<unsigned char>(text[i + 1]));
  }
  return 0;
}

std::string TextOf(HWND w) {
  char buffer[256] = {};
  GetWindowTextA(w, buffer, sizeof buffer);
  return buffer;
}

// A push button's command is sent straight to the dialog and the focus stays where it is. Other
// buttons take the focus first and then get BM_CLICK, so that a check box or radio button changes
// its own state.
void Click(HWND dialog, HWND control) {
  const LRESULT code = SendMessageA(control, WM_GETDLGCODE, 0, 0);
  if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
    return;
  }
  platform::dialogs::FocusControl(dialog, control);
  SendMessageA(control, BM_CLICK, 0, 0);
}

// Alt+letter or a letter nobody types into: the control whose text has that mnemonic. A static
// or group box passes it to the next control that takes the focus.
bool HandleMnemonic(HWND dialog, char ch) {
  const unsigned char wanted = platform::UpperCase1252(static_cast<unsigned char>(ch));
  const auto children = Children(dialog);
  // Searches in Z order from the first child, so of two usable controls with the same letter the
  // earlier one wins.
  for (size_t i = 0; i < children.size(); ++i) {
    HWND c = children[i];
    if (!(StyleOf(c) & WS_VISIBLE)) continue;
    const LRESULT code = SendMessageA(c, WM_GETDLGCODE, 0, 0);
    if (Mnemonic(TextOf(c)) != wanted) continue;
    if (code & DLGC_STATIC) {
      // With SS_NOPREFIX an ampersand is plain text, so the label has no mnemonic.
      if (StyleOf(c) & SS_NOPREFIX) continue;
      for (size_t k = i + 1; k < children.size(); ++k)
        if (Usable(children[k]) && (StyleOf(children[k]) & WS_TABSTOP)) {
          platform::dialogs::FocusControl(dialog, children[k]);
          return true;
        }
      continue;
    }
    if (!IsWindowEnabled(c)) continue;
    if (code & DLGC_BUTTON)
      Click(dialog, c);
    else
      platform::dialogs::FocusControl(dialog, c);
    return true;
  }
  return false;
}

// True means the key is used up, even when nothing moved or the target is disabled; false leaves
// it to be translated and dispatched. `code` is what the window receiving the key answered to
// WM_GETDLGCODE.
bool HandleKeyDown(HWND dialog, MSG* msg, LRESULT code) {
  HWND focus = GetFocus();
  const bool shift = GetKeyState(VK_SHIFT) & 0x8000;
  switch (msg->wParam) {
    case VK_TAB:
      if (code & DLGC_WANTTAB) return false;
      SendMessageA(dialog, WM_NEXTDLGCTL, shift ? 1 : 0, 0);
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      if (code & DLGC_WANTARROWS) return false;
      const bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
      HWND next = GetNextDlgGroupItem(dialog, TopChild(dialog, focus), back);
      if (!next || next == TopChild(dialog, focus)) return true;
      platform::dialogs::FocusControl(dialog, next);
      // The click checks the auto radio button that has just got the focus, so the arrows choose
      // and don't just move.
      if ((SendMessageA(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) &&
          (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
        SendMessageA(next, BM_CLICK, 0, 0);
      return true;
    }
    case VK_RETURN: {
      HWND top = TopChild(dialog, focus);
      if (top &&
          (SendMessageA(top, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) &&
          IsWindowEnabled(top)) {
        Click(dialog, top);
        return true;
      }
      const LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
      // DM_GETDEFID answers the id in the low word and DC_HASDEFID in the high word; without that
      // mark Enter means IDOK.
      const int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
      HWND button = GetDlgItem(dialog, id);
      if (button && !IsWindowEnabled(button)) return true;
      // The command goes out even when no control has this id, with a null lParam, so a dialog
      // without an OK button still hears Enter.
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
      return true;
    }
    case VK_ESCAPE: {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) return true;
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(cancel));
      return true;
    }
  }
  return false;
}

bool IsDialogMessageHandler(HWND dialog, MSG* msg) {
  if (!dialog || !msg || !IsWindow(dialog)) return false;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return false;
  const UINT m = msg->message;
  if (m == WM_KEYDOWN || m == WM_CHAR || m == WM_SYSCHAR) {
    const LRESULT code =
        SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (!(code & DLGC_WANTMESSAGE)) {
      // Returning here skips TranslateMessage, so a key used for navigation doesn't arrive a
      // second time as WM_CHAR.
      if (m == WM_KEYDOWN && HandleKeyDown(dialog, msg, code)) return true;
      if (m == WM_SYSCHAR && HandleMnemonic(dialog, static_cast<char>(msg->wParam))) return true;
      // A bare letter counts as a mnemonic only where the receiving control doesn't take
      // characters; otherwise typing into an edit would press buttons.
      if (m == WM_CHAR && !(code & DLGC_WANTCHARS) && msg->wParam >= 0x20 &&
          HandleMnemonic(dialog, static_cast<char>(msg->wParam)))
        return true;
    }
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  // True tells the caller that the message has been dispatched; dispatching it again would deliver
  // it twice.
  return true;
}

}  // namespace

namespace platform::dialogs {

void InstallDialogKeys() {
  platform::SetDialogMessageHandler(&IsDialogMessageHandler);
}

}  // namespace platform::dialogs

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  auto children = Children(dialog);
  if (children.empty()) return nullptr;
  // Reversing the list lets Shift+Tab use the same forward walk.
  if (previous) std::reverse(children.begin(), children.end());
  const HWND from = TopChild(dialog, control);
  size_t start = 0;
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i] == from) start = i + 1;
  // Starts behind the control and wraps, so the control itself is tried last: from index 3 of 4,
  // start is 4 and the order is 0, 1, 2, 3. An unknown control leaves start at 0.
  for (size_t k = 0; k < children.size(); ++k) {
    HWND c = children[(start + k) % children.size()];
    if (Usable(c) && (StyleOf(c) & WS_TABSTOP)) return c;
  }
  return from;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  const auto children = Children(dialog);
  const HWND from = TopChild(dialog, control);
  size_t at = 0;
  bool found = false;
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i] == from) {
      at = i;
      found = true;
    }
  if (!found) return nullptr;
  // The group: from the last WS_GROUP at or before the control to the next WS_GROUP.
  size_t first = at;
  while (first > 0 && !(StyleOf(children[first]) & WS_GROUP)) --first;
  size_t last = at;
  while (last + 1 < children.size() && !(StyleOf(children[last + 1]) & WS_GROUP)) ++last;
  const size_t n = last - first + 1;
  for (size_t k = 1; k < n; ++k) {
    // Both directions wrap inside the group: with n = 3 and the control at offset 0, going back
    // gives (0 + 3 - 1) % 3 = 2. Adding n first keeps the unsigned value from dropping below 0.
    const size_t offset = previous ? (at - first + n - k) % n : (at - first + k) % n;
    HWND c = children[first + offset];
    if (Usable(c)) return c;
  }
  return from;
}
