/*
 * Window messages enter through WindowProc, which turns presses and Alt+Down into ShowMenu or
 * leaves them to the base button for a normal click. The handlers record what they learn in flags
 * and call Invalidate; DrawItem then paints from those flags and the state bits handed to it. The
 * menu handle lives from construction to destruction, so items can be added before the window
 * exists.
 */
#include "addressbook/CMenuButton.h"

#include <algorithm>

#include "platform/controls/button.h"
#include "platform/controls/draw_frame.h"
#include "platform/controls/rect.h"
#include "platform/gdi/paint.h"
#include "platform/module/library.h"
#include "platform/window/input.h"

CMenuButton::CMenuButton() {
  m_menu.CreatePopupMenu();
  // The themed look is only offered where the system has visual styles.
  m_hTheme = ::LoadLibraryA("UxTheme.dll");
}

CMenuButton::~CMenuButton() {
  if (m_hTheme != nullptr) ::FreeLibrary(m_hTheme);
  m_menu.DestroyMenu();
}

BOOL CMenuButton::AppendMenuItem(UINT command, LPCTSTR text, UINT flags) {
  const BOOL done = m_menu.AppendMenu(flags, command, text);
  if (done) m_bHasItems = TRUE;
  return done;
}

BOOL CMenuButton::RemoveMenuItem(UINT position, UINT flags) {
  return m_menu.RemoveMenu(position, flags);
}

BOOL CMenuButton::ShowMenu() {
  HWND parent = ::GetParent(m_hWnd);
  if (m_bHasItems) {
    // TrackPopupMenu runs its own message loop and returns only when the menu has closed, so the
    // open state must be set first for messages handled meanwhile.
    m_bMenuOpen = TRUE;
    Invalidate();
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    // Without TPM_RETURNCMD the chosen command goes to the owner window given here, the parent, as
    // WM_COMMAND.
    m_menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, window.left, window.bottom,
                          CWnd::FromHandle(parent));
    // The button's window may have been destroyed while the menu loop ran; it is then neither
    // marked nor repainted.
    if (::IsWindow(m_hWnd)) {
      m_bMenuOpen = FALSE;
      Invalidate();
    }
    return TRUE;
  }
  // Posted rather than sent, so ShowMenu returns before the parent acts on it.
  if (m_nDefaultCommand != 0 && parent != nullptr) {
    ::PostMessageA(parent, WM_COMMAND, MAKEWPARAM(m_nDefaultCommand, 0), 0);
    return TRUE;
  }
  return FALSE;
}

bool CMenuButton::InArrowArea(POINT client) const {
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  POINT screen = client;
  ::ClientToScreen(m_hWnd, &screen);
  // Only x counts. With a right edge at 200 the arrow takes 184 to 199; 200 itself is already
  // outside.
  return screen.x >= window.right - kArrowWidth && screen.x < window.right;
}

bool CMenuButton::OnLButtonDown(POINT client) {
  ::SetFocus(m_hWnd);
  // A press while the menu is marked open only clears the mark and is swallowed, so it does not
  // open the menu again.
  if (m_bMenuOpen) {
    m_bMenuOpen = FALSE;
    Invalidate();
    return true;
  }
  const bool plain = !m_bHasItems && m_nDefaultCommand == 0;
  if (plain || (m_bSplit && !InArrowArea(client))) {
    m_bPressed = TRUE;
    return false;
  }
  ShowMenu();
  return true;
}

LRESULT CMenuButton::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case BM_SETSTYLE: {
      // Read before the type bits are replaced below: BS_OWNERDRAW takes their place, so this flag
      // is what remembers the default state.
      m_bDefault = (wparam & BS_DEFPUSHBUTTON) != 0;
      // The button stays owner-drawn whatever style the dialog manager gives it.
      const WPARAM style = (wparam & ~static_cast<WPARAM>(BS_TYPEMASK)) | BS_OWNERDRAW;
      const LRESULT result = CButton::WindowProc(message, style, lparam);
      Invalidate();
      return result;
    }
    // The dialog manager asks this to find the default button. The owner-drawn type cannot tell
    // it, so both bits are cleared and one is set from m_bDefault.
    case WM_GETDLGCODE: {
      const LRESULT code = CButton::WindowProc(message, wparam, lparam);
      return (code & ~(DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) |
             (m_bDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    }
    // The second press of a quick pair arrives as a double click; it is treated, and passed on, as
    // an ordinary press.
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN: {
      const POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      if (OnLButtonDown(point)) return 0;
      return CButton::WindowProc(WM_LBUTTONDOWN, wparam, lparam);
    }
    case WM_LBUTTONUP:
      m_bPressed = FALSE;
      Invalidate();
      break;
    case WM_SYSKEYDOWN:
      if (wparam == VK_DOWN) {
        ShowMenu();
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_SYSCOLORCHANGE: {
      const LRESULT result = CButton::WindowProc(message, wparam, lparam);
      Invalidate();
      return result;
    }
    case WM_MOUSEHOVER:
    case WM_MOUSELEAVE:
      m_bHot = message == WM_MOUSEHOVER;
      Invalidate();
      return 0;
    default:
      break;
  }
  return CButton::WindowProc(message, wparam, lparam);
}

void CMenuButton::DrawArrow(HDC dc, const RECT& face, int offset, bool enabled) const {
  // A downward triangle of four rows (1, 3, 5 and 7 pixels) with its tip at the arrow area's
  // centre.
  const int centre_x = face.right - kArrowWidth / 2 + offset;
  const int tip_y = (face.top + face.bottom) / 2 + 2 + offset;
  HPEN pen = ::CreatePen(PS_SOLID, 1, ::GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  HGDIOBJ old = ::SelectObject(dc, pen);
  // LineTo leaves out its end point, hence the + 1: row 3 runs from centre - 3 to centre + 3,
  // seven pixels.
  for (int row = 0; row < 4; ++row) {
    ::MoveToEx(dc, centre_x - row, tip_y - row, nullptr);
    ::LineTo(dc, centre_x + row + 1, tip_y - row);
  }
  ::SelectObject(dc, old);
  ::DeleteObject(pen);
}

void CMenuButton::DrawItem(LPDRAWITEMSTRUCT item) {
  if (item->CtlType != ODT_BUTTON) return;
  HDC dc = item->hDC;
  const bool pressed = (item->itemState & ODS_SELECTED) != 0;
  const bool focused = (item->itemState & ODS_FOCUS) != 0;
  const bool enabled = (item->itemState & ODS_DISABLED) == 0;
  const int offset = pressed && !m_bFlat ? 1 : 0;
  RECT face = item->rcItem;
  // The saved state brings back the caller's font, text colour and background mode at the end.
  const int saved = ::SaveDC(dc);
  ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));

  // The classic look: this platform offers no visual styles.
  HBRUSH face_brush = ::GetSysColorBrush(COLOR_BTNFACE);
  ::FillRect(dc, &face, face_brush);
  RECT frame = face;
  if (m_bDefault) ::InflateRect(&frame, -1, -1);
  if (pressed && !m_bFlat) {
    HBRUSH shadow = ::GetSysColorBrush(COLOR_BTNSHADOW);
    ::FrameRect(dc, &frame, shadow);
  } else {
    RECT edge = frame;
    ::DrawFrameControl(dc, &edge, DFC_BUTTON, DFCS_BUTTONPUSH);
  }
  if (enabled && (m_bDefault || pressed)) {
    HBRUSH black = reinterpret_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    ::FrameRect(dc, &face, black);
    if (pressed && !m_bFlat) {
      RECT inner = face;
      ::InflateRect(&inner, -1, -1);
      ::FrameRect(dc, &inner, black);
    }
  }
  // For a face 100 wide the text gets 4 to 80: 4 off each side, then the 16 of the arrow.
  RECT content = face;
  ::InflateRect(&content, -4, -4);
  ::OffsetRect(&content, offset, offset);
  content.right -= kArrowWidth;  // the text ends short of the arrow, split or not

  char text[256] = {};
  ::GetWindowTextA(m_hWnd, text, sizeof text);
  ::SetBkMode(dc, TRANSPARENT);
  const UINT format = DT_CENTER | DT_SINGLELINE | DT_VCENTER;
  if (enabled) {
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::DrawTextA(dc, text, -1, &content, format);
  } else {
    // Disabled text is drawn twice, a light copy one pixel down and right under the grey one, for
    // an engraved look.
    RECT emboss = content;
    ::OffsetRect(&emboss, 1, 1);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOW));
    ::DrawTextA(dc, text, -1, &emboss, format);
    ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
    ::DrawTextA(dc, text, -1, &content, format);
  }

  if (m_bSplit) {
    RECT inset = face;
    ::InflateRect(&inset, -2, -2);
    // A dark and a light line side by side form the groove; a face 100 wide puts them at 82 and
    // 83.
    const int x = inset.right - kArrowWidth;
    HPEN shadow = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
    HPEN light = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ old = ::SelectObject(dc, shadow);
    ::MoveToEx(dc, x, inset.top + 1, nullptr);
    ::LineTo(dc, x, inset.bottom - 1);
    ::SelectObject(dc, light);
    ::MoveToEx(dc, x + 1, inset.top + 1, nullptr);
    ::LineTo(dc, x + 1, inset.bottom - 1);
    ::SelectObject(dc, old);
    ::DeleteObject(shadow);
    ::DeleteObject(light);
  }
  DrawArrow(dc, face, offset, enabled);
  if (focused) {
    RECT focus = face;
    ::InflateRect(&focus, -3, -3);
    ::DrawFocusRect(dc, &focus);
  }
  if (m_bFlat && enabled) ::DrawEdge(dc, &face, BDR_SUNKENOUTER, BF_RECT);
  ::RestoreDC(dc, saved);
}
