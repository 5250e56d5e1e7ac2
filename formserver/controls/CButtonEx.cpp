/*
 * Draws an owner-drawn button and tracks its hover, check, focus and default state.
 * PreSubclassWindow records the style the button came with and switches it to owner draw, after
 * which DrawItem paints background, edge, icon, caption and focus mark. WindowProc and OnClicked
 * keep the state members current and invalidate the button; the painting code only reads hover and
 * check state, while pressed, focused and disabled are taken afresh from each draw request. The
 * parent's pixels for the transparent look are captured once into a memory DC and reused until
 * ClearBackgroundCache drops them.
 */
#include "formserver/controls/CButtonEx.h"

#include <cmath>

#include "platform/controls/dialog.h"
#include "platform/controls/rect.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/sync/time_counters.h"
#include "platform/window/input.h"

#ifndef WM_CANCELMODE
#define WM_CANCELMODE 0x001F  // the window manager never sends it; a caller may
#endif

BEGIN_MESSAGE_MAP(CButtonEx, CButton)
ON_WM_CTLCOLOR_REFLECT()
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
END_MESSAGE_MAP()

CButtonEx::CButtonEx() {
  ResetColors();
}

CButtonEx::~CButtonEx() {
  ClearBackgroundCache();
  FreeResources();
  if (m_ToolTip.m_hWnd != nullptr) m_ToolTip.DestroyWindow();
}

// All three states start from the same system pair. WM_SYSCOLORCHANGE calls this again so that the
// button follows a new colour scheme.
void CButtonEx::ResetColors() {
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE), text = ::GetSysColor(COLOR_BTNTEXT);
  m_crOverBack = m_crNormalBack = m_crFocusBack = face;
  m_crOverText = m_crNormalText = m_crFocusText = text;
}

// Resetting the slot clears the handle, so a second call cannot destroy the same icon twice.
void CButtonEx::FreeResources() {
  for (IconSlot& slot : m_icons) {
    if (slot.icon != nullptr) ::DestroyIcon(slot.icon);
    slot = IconSlot{};
  }
}

void CButtonEx::ClearBackgroundCache() {
  // The bitmap cannot be deleted while it is selected into a DC, so the original one goes back
  // first. A null m_hCacheDC is what tells PaintParentBackground to capture again.
  if (m_hCacheDC != nullptr) {
    if (m_hCacheOld != nullptr) ::SelectObject(m_hCacheDC, m_hCacheOld);
    ::DeleteDC(m_hCacheDC);
  }
  if (m_hCacheBitmap != nullptr) ::DeleteObject(m_hCacheBitmap);
  m_hCacheDC = nullptr;
  m_hCacheBitmap = nullptr;
  m_hCacheOld = nullptr;
}

// ----- set-up -----

void CButtonEx::PreSubclassWindow() {
  CButton::PreSubclassWindow();
  // The style is read before ModifyStyle below overwrites the type bits; afterwards the original
  // type is known only from the members.
  const DWORD style = GetStyle();
  m_nTypeStyle = style & BS_TYPEMASK;
  // A bit test, not a comparison: BS_AUTOCHECKBOX (3) counts as well as BS_CHECKBOX (2), while
  // BS_DEFPUSHBUTTON (1) does not.
  m_bIsCheckBox = (style & BS_CHECKBOX) != 0;
  // Default and owner-draw share the same type bits and cannot both be set, so the default state
  // moves into m_bIsDefault.
  if (m_nTypeStyle == BS_DEFPUSHBUTTON) {
    m_bIsDefault = TRUE;
    m_nTypeStyle = BS_PUSHBUTTON;
  }
  ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
}

DWORD CButtonEx::SetIcons(HICON first, HICON second) {
  // The held icons are destroyed before the new ones are looked at, so a caller must not pass in
  // an icon this button already holds.
  FreeResources();
  if (first == nullptr) {
    Invalidate();
    return 0;
  }
  auto keep = [](IconSlot& slot, HICON icon) {
    // The slot takes the icon before it is read, so the FreeResources call on failure destroys
    // that icon too.
    slot.icon = icon;
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return false;
    // An icon's size is twice its hot spot, which sits in its middle.
    slot.width = static_cast<int>(info.xHotspot * 2);
    slot.height = static_cast<int>(info.yHotspot * 2);
    // GetIconInfo hands out new copies of both bitmaps, which the caller has to delete.
    if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
    return true;
  };
  if (!keep(m_icons[0], first)) {
    FreeResources();
    return 1;
  }
  if (second != nullptr) {
    // BTNEX_GRAY_ICON is a marker and not a real handle, so it is replaced before keep could pass
    // it to GetIconInfo.
    if (second == BTNEX_GRAY_ICON) second = CreateGrayscaleIcon(first);
    if (second == nullptr || !keep(m_icons[1], second)) {
      FreeResources();
      return 1;
    }
  }
  Invalidate();
  return 0;
}

DWORD CButtonEx::SetFlat(BOOL flat, BOOL repaint) {
  m_bIsFlat = flat;
  if (repaint) Invalidate();
  return 0;
}

DWORD CButtonEx::SetFlatFocus(BOOL flat_focus, BOOL repaint) {
  m_bDrawFlatFocus = flat_focus;
  if (repaint) Invalidate();
  return 0;
}

void CButtonEx::SetTransparent(BOOL repaint) {
  m_bDrawTransparent = TRUE;
  ClearBackgroundCache();
  if (repaint) Invalidate();
}

void CButtonEx::SetTooltipText(LPCTSTR text, BOOL activate) {
  if (text == nullptr) return;
  if (m_ToolTip.m_hWnd == nullptr) {
    if (!m_ToolTip.Create(this)) return;
    // The tooltip starts inactive; the last line of this method sets the state the caller asked
    // for, once the text is in place.
    m_ToolTip.Activate(FALSE);
  }
  TOOLINFOA tool{};
  tool.cbSize = sizeof(tool);
  tool.hwnd = m_hWnd;
  // PreTranslateMessage uses the same window and id pair to find this tool when it refreshes the
  // rectangle.
  tool.uId = 1;
  GetClientRect(&tool.rect);
  tool.lpszText = const_cast<LPSTR>(text);
  if (m_ToolTip.GetToolCount() == 0) m_ToolTip.AddTool(&tool);
  m_ToolTip.UpdateTipText(&tool);
  m_ToolTip.Activate(activate);
}

// The caller owns the icon returned; SetIcons puts it in the second slot, which destroys it later.
HICON CButtonEx::CreateGrayscaleIcon(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !::GetIconInfo(icon, &info)) return nullptr;
  HICON grey = nullptr;
  BITMAP colour{};
  if (info.hbmColor != nullptr && ::GetObjectA(info.hbmColor, sizeof(colour), &colour) != 0) {
    const int width = static_cast<int>(info.xHotspot * 2),
              height = static_cast<int>(info.yHotspot * 2);
    HDC source = ::CreateCompatibleDC(nullptr);
    HDC target = ::CreateCompatibleDC(nullptr);
    HBITMAP made = ::CreateBitmap(width, height, colour.bmPlanes, colour.bmBitsPixel, nullptr);
    if (source != nullptr && target != nullptr && made != nullptr) {
      HGDIOBJ old_source = ::SelectObject(source, info.hbmColor);
      HGDIOBJ old_target = ::SelectObject(target, made);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const COLORREF c = ::GetPixel(source, x, y);
          // GetPixel answers CLR_INVALID outside the bitmap, and such a pixel is skipped along
          // with the black ones.
          if (c == CLR_INVALID || c == RGB(0, 0, 0)) continue;
          // Plain weighted brightness, without the square root that CAlphaImageList::GreyLevel
          // applies: (200, 100, 50) gives 124.2, stored as 124.
          const double luminance =
              0.299 * GetRValue(c) + 0.587 * GetGValue(c) + 0.114 * GetBValue(c);
          const BYTE v = static_cast<BYTE>(std::trunc(luminance));
          ::SetPixel(target, x, y, RGB(v, v, v));
        }
      }
      ::SelectObject(source, old_source);
      ::SelectObject(target, old_target);
      // The original mask is reused, so the grey icon has the same outline. CreateIconIndirect
      // copies both bitmaps, which is why they can be deleted below; they are deselected from the
      // DCs first.
      ICONINFO made_info{TRUE, info.xHotspot, info.yHotspot, info.hbmMask, made};
      grey = ::CreateIconIndirect(&made_info);
    }
    if (made != nullptr) ::DeleteObject(made);
    if (source != nullptr) ::DeleteDC(source);
    if (target != nullptr) ::DeleteDC(target);
  }
  if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
  if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
  return grey;
}

// ----- painting -----

void CButtonEx::DrawItem(LPDRAWITEMSTRUCT item) {
  CDC* dc = CDC::FromHandle(item->hDC);
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  // A checked check box is drawn pressed even when the mouse button is up.
  m_bIsPressed = m_bIsCheckBox ? (selected || m_bChecked) : selected;
  m_bIsFocused = (item->itemState & ODS_FOCUS) != 0;
  m_bIsDisabled = (item->itemState & ODS_DISABLED) != 0;
  dc->SetBkMode(TRANSPARENT);

  CRect rect(item->rcItem);
  // The black frame takes the outermost pixel, and shrinking rect puts everything drawn later
  // inside it.
  if (!m_bIsFlat && (m_bIsFocused || m_bIsDefault)) {
    CBrush black(RGB(0, 0, 0));
    dc->FrameRect(&rect, &black);
    rect.DeflateRect(1, 1);
  }
  if (m_bDrawTransparent)
    PaintParentBackground(dc, rect);
  else
    DrawBackground(dc, &rect);

  if (m_bIsPressed) {
    if (!m_bIsFlat) {
      CBrush shadow(::GetSysColor(COLOR_BTNSHADOW));
      dc->FrameRect(&rect, &shadow);
    } else if (m_bDrawBorder) {
      DrawBorder(dc, &rect, TRUE);
    }
  } else if (!m_bIsFlat) {
    RaisedEdge(dc, rect);
  } else if (m_bMouseOnButton && m_bDrawBorder) {
    DrawBorder(dc, &rect, FALSE);
  }

  const CString caption = GetWindowText();
  // DrawIcon moves the left side of this copy past the icon, so the icon has to be drawn before
  // the caption. `rect` itself stays whole for the focus mark.
  CRect caption_rect = rect;
  if (m_icons[0].icon != nullptr)
    DrawIcon(dc, !caption.IsEmpty(), &rect, &caption_rect, m_bIsPressed, m_bIsDisabled);
  if (!caption.IsEmpty()) DrawText(dc, caption, &caption_rect, m_bIsPressed, m_bIsDisabled);

  // The focus mark comes last so that nothing paints over it; on a flat button it also needs
  // m_bDrawFlatFocus.
  if (m_bIsFocused && (!m_bIsFlat || m_bDrawFlatFocus)) {
    CRect focus = rect;
    focus.DeflateRect(3, 3);
    dc->DrawFocusRect(&focus);
  }
}

void CButtonEx::DrawBackground(CDC* dc, CRect* rect) {
  // Hover and pressed share one colour and win over focus, so a focused button under the mouse
  // shows the hover colour.
  const COLORREF colour = (m_bMouseOnButton || m_bIsPressed) ? m_crOverBack
                          : m_bIsFocused                     ? m_crFocusBack
                                                             : m_crNormalBack;
  dc->FillSolidRect(rect, colour);
}

void CButtonEx::DrawBorder(CDC* dc, CRect* rect, BOOL sunken) {
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW), light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  if (sunken)
    dc->Draw3dRect(rect, shadow, light);
  else
    dc->Draw3dRect(rect, light, shadow);
}

// The push button's raised edge: highlight and light on the outer and inner top and left
// lines, dark shadow and shadow on the outer and inner bottom and right lines.
void CButtonEx::RaisedEdge(CDC* dc, const CRect& r) {
  CPen highlight(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  CPen light(PS_SOLID, 1, ::GetSysColor(COLOR_3DLIGHT));
  CPen dark(PS_SOLID, 1, ::GetSysColor(COLOR_3DDKSHADOW));
  CPen shadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  // LineTo leaves out its end point, so lines run one pixel past the last one wanted. For a
  // rectangle from (0, 0) to (10, 10) the top line ends at x = 10 and fills 0 to 9.
  CPen* old = dc->SelectObject(&highlight);
  dc->MoveTo(r.left, r.bottom - 1);
  dc->LineTo(r.left, r.top);
  dc->LineTo(r.right, r.top);
  dc->SelectObject(&light);
  dc->MoveTo(r.left + 1, r.bottom - 2);
  dc->LineTo(r.left + 1, r.top + 1);
  dc->LineTo(r.right - 1, r.top + 1);
  // Drawn after the highlight, so the dark line takes over the bottom left and top right corner
  // pixels.
  dc->SelectObject(&dark);
  dc->MoveTo(r.left, r.bottom - 1);
  dc->LineTo(r.right - 1, r.bottom - 1);
  dc->LineTo(r.right - 1, r.top - 1);
  dc->SelectObject(&shadow);
  dc->MoveTo(r.left + 1, r.bottom - 2);
  dc->LineTo(r.right - 2, r.bottom - 2);
  dc->LineTo(r.right - 2, r.top);
  // The pens are locals, and a pen must not be selected in a DC when it is deleted.
  dc->SelectObject(old);
}

// Places the icon and, when there is a caption, moves the caption's left side past it. With bounds
// starting at 0, a margin of 3 and a 16-pixel icon, the icon covers 3 to 19 and the caption area
// starts at 19.
CRect CButtonEx::PrepareImageRect(BOOL has_caption, const RECT& item, CRect* caption, BOOL pressed,
                                  int width, int height) const {
  const CRect bounds(item);
  CRect image;
  if (has_caption) {
    image.left = bounds.left + m_nImageMarginX;
    caption->left += width + m_nImageMarginX;
  } else {
    image.left = bounds.left + (bounds.Width() - width) / 2;
  }
  image.top = bounds.top + (bounds.Height() - height) / 2;
  image.right = image.left + width;
  image.bottom = image.top + height;
  // Push buttons shift by the pressed offset; check boxes do not, since they stay pressed while
  // checked. DrawText applies the same rule to the caption itself.
  if (pressed && !m_bIsCheckBox) image.OffsetRect(m_ptPressedOffset.x, m_ptPressedOffset.y);
  return image;
}

void CButtonEx::DrawIcon(CDC* dc, BOOL has_caption, RECT* item, CRect* caption, BOOL pressed,
                         BOOL disabled) {
  // The second icon needs an unpressed button. A push button also drops it while hovered, but a
  // check box ignores hover, so there the icon pair shows unchecked against checked.
  const bool second =
      m_icons[1].icon != nullptr && !pressed && (m_bIsCheckBox || !m_bMouseOnButton);
  const IconSlot& slot = m_icons[second ? 1 : 0];
  const CRect image =
      PrepareImageRect(has_caption, *item, caption, pressed, slot.width, slot.height);
  ::DrawStateA(dc->m_hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(slot.icon), 0, image.left,
               image.top, image.Width(), image.Height(),
               DST_ICON | (disabled ? DSS_DISABLED : DSS_NORMAL));
}

void CButtonEx::DrawText(CDC* dc, LPCTSTR caption, RECT* rect, BOOL pressed, BOOL disabled) {
  CRect area(*rect);
  if (pressed && !m_bIsCheckBox) area.OffsetRect(m_ptPressedOffset.x, m_ptPressedOffset.y);
  const CString text(caption);
  CRect measured = area;
  // DT_CALCRECT only measures: it resizes the rectangle to the wrapped text and draws nothing.
  dc->DrawText(text, &measured, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
  // Centres the measured block in the area: text 40 wide in an area 100 wide starts 30 from the
  // left. DT_CENTER alone would centre lines within the block and do nothing vertically.
  measured.OffsetRect(area.left - measured.left + (area.Width() - measured.Width()) / 2,
                      area.top - measured.top + (area.Height() - measured.Height()) / 2);
  // The disabled look is an engraving: a highlight copy one pixel down and right, then the shadow
  // copy over it at the true place. Swapping the two would let the highlight cover the shadow.
  if (disabled) {
    measured.OffsetRect(1, 1);
    dc->SetTextColor(::GetSysColor(COLOR_BTNHIGHLIGHT));
    dc->DrawText(text, &measured, DT_WORDBREAK | DT_CENTER);
    measured.OffsetRect(-1, -1);
    dc->SetTextColor(::GetSysColor(COLOR_BTNSHADOW));
    dc->DrawText(text, &measured, DT_WORDBREAK | DT_CENTER);
    return;
  }
  dc->SetTextColor((m_bMouseOnButton || pressed) ? m_crOverText : m_crNormalText);
  dc->DrawText(text, &measured, DT_WORDBREAK | DT_CENTER);
}

void CButtonEx::PaintParentBackground(CDC* dc, const CRect& rect) {
  HWND parent = ::GetParent(m_hWnd);
  CRect client;
  GetClientRect(&client);
  // The capture happens once and covers the whole client area, so later paints can copy any part
  // of it using the button's own coordinates.
  if (m_hCacheDC == nullptr && parent != nullptr) {
    CRect in_parent;
    // Only the top left corner is converted to parent coordinates below; the size comes from the
    // client rectangle.
    GetWindowRect(&in_parent);
    ::ScreenToClient(parent, reinterpret_cast<POINT*>(&in_parent.left));
    HDC parent_dc = ::GetDC(parent);
    m_hCacheDC = ::CreateCompatibleDC(parent_dc);
    // The bitmap is made from the parent's DC because a fresh memory DC holds a monochrome bitmap,
    // and one compatible with it would have no colours.
    m_hCacheBitmap = ::CreateCompatibleBitmap(parent_dc, client.Width(), client.Height());
    m_hCacheOld = ::SelectObject(m_hCacheDC, m_hCacheBitmap);
    ::BitBlt(m_hCacheDC, 0, 0, client.Width(), client.Height(), parent_dc, in_parent.left,
             in_parent.top, SRCCOPY);
    ::ReleaseDC(parent, parent_dc);
  }
  // Without a parent there is no cache, and the background is left as it is.
  if (m_hCacheDC != nullptr)
    ::BitBlt(dc->m_hDC, rect.left, rect.top, rect.Width(), rect.Height(), m_hCacheDC, rect.left,
             rect.top, SRCCOPY);
}

// ----- messages -----

HBRUSH CButtonEx::CtlColor(CDC*, UINT) {
  // An empty brush keeps the control from filling its background before DrawItem paints it. Stock
  // objects need no deleting.
  return reinterpret_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

BOOL CButtonEx::OnClicked() {
  SetFocus();
  if (m_bIsCheckBox) {
    // An owner-drawn button keeps no check state of its own, so it is flipped here and reported
    // through BM_GETCHECK.
    m_bChecked = !m_bChecked;
    Invalidate();
  }
  return FALSE;  // the parent hears of the click too
}

BOOL CButtonEx::PreTranslateMessage(MSG* msg) {
  if (m_ToolTip.m_hWnd != nullptr) {
    TOOLINFOA tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = m_hWnd;
    tool.uId = 1;
    GetClientRect(&tool.rect);
    // The tool's rectangle is refreshed before each relay, so it follows the button when it is
    // resized.
    m_ToolTip.SendMessage(TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool));
    m_ToolTip.RelayEvent(msg);
  }
  // A double click counts as two clicks.
  if (msg->message == WM_LBUTTONDBLCLK) msg->message = WM_LBUTTONDOWN;
  return CButton::PreTranslateMessage(msg);
}

// Rebuilds a MSG from a window procedure's arguments, with the point turned into screen
// coordinates, so the tooltip sees mouse input that reached the button without a pre-translate
// step. PreTranslateMessage changes only this local copy, which is why WindowProc rewrites double
// clicks itself.
void CButtonEx::RelayAsMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  MSG msg{m_hWnd, message, wparam, lparam, static_cast<DWORD>(::GetTickCount()), {}};
  msg.pt = CPoint(lparam);
  ClientToScreen(&msg.pt);
  PreTranslateMessage(&msg);
}

void CButtonEx::CancelHover() {
  // The repaint is asked for only when a flat button was really hovered, so the many messages that
  // end up here cause no needless drawing.
  if (m_bIsFlat && m_bMouseOnButton) {
    m_bMouseOnButton = FALSE;
    Invalidate();
  }
}

void CButtonEx::OnHoverMove(UINT flags, CPoint point) {
  // A left drag that began elsewhere does not light the button up as it passes over. Buttons that
  // are not flat do not track hover at all.
  if (((flags & MK_LBUTTON) && !m_bMouseOnButton) || !m_bIsFlat) return;
  ClientToScreen(&point);
  // While the mouse is captured during a press, moves arrive from outside the button too, so the
  // window under the point is checked.
  if (::WindowFromPoint(point) == m_hWnd) {
    if (m_bMouseOnButton) return;
    m_bMouseOnButton = TRUE;
    Invalidate();
    // A tracking request is used up by one WM_MOUSELEAVE, so it is made again on each entry.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&track);
  } else if (m_bMouseOnButton) {
    m_bMouseOnButton = FALSE;
    Invalidate();
  }
}

LRESULT CButtonEx::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDBLCLK:
      // The default processing at the end then sees a plain press, so fast clicking presses the
      // button each time.
      message = WM_LBUTTONDOWN;
      [[fallthrough]];
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      RelayAsMessage(message, wparam, lparam);
      break;
    case WM_MOUSEMOVE: {
      RelayAsMessage(message, wparam, lparam);
      const LRESULT result = CButton::WindowProc(message, wparam, lparam);
      // Default processing can run handlers that destroy the window, so it is checked before hover
      // is updated.
      if (::IsWindow(m_hWnd)) OnHoverMove(static_cast<UINT>(wparam), CPoint(lparam));
      return result;
    }
    case WM_MOUSELEAVE:
      CancelHover();
      return 0;
    case WM_KILLFOCUS:
    case WM_CANCELMODE: {
      // Disabling the focused button takes its focus before WM_ENABLE arrives.
      if (message == WM_KILLFOCUS && !IsWindowEnabled()) m_bFocusLostToDisable = TRUE;
      const LRESULT result = CButton::WindowProc(message, wparam, lparam);
      // Hover is cleared after the default processing, which may itself change the button's state.
      CancelHover();
      return result;
    }
    case WM_ACTIVATE: {
      const LRESULT result = CButton::WindowProc(message, wparam, lparam);
      if (LOWORD(wparam) == WA_INACTIVE) CancelHover();
      return result;
    }
    case WM_ENABLE: {
      const LRESULT result = CButton::WindowProc(message, wparam, lparam);
      if (wparam == FALSE) {
        // A disabled button gives its focus on; one without the focus leaves it where it is.
        const bool had_focus = ::GetFocus() == m_hWnd || m_bFocusLostToDisable;
        // The note left by WM_KILLFOCUS is used once, so a later disable without the focus does
        // not move it.
        m_bFocusLostToDisable = FALSE;
        if (had_focus) {
          HWND parent = ::GetParent(m_hWnd);
          // GetNextDlgTabItem can come back to this same button when there is no other tab stop;
          // the focus then goes to the parent.
          HWND next = parent != nullptr ? ::GetNextDlgTabItem(parent, m_hWnd, FALSE) : nullptr;
          ::SetFocus(next != nullptr && next != m_hWnd ? next : parent);
        }
        CancelHover();
      }
      return result;
    }
    // The dialog manager asks this to learn which button is the default. An owner-drawn button
    // does not say so through its style, so both bits are cleared and exactly one is set from
    // m_bIsDefault.
    case WM_GETDLGCODE: {
      const LRESULT code = CButton::WindowProc(message, wparam, lparam);
      return (code & ~(DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) |
             (m_bIsDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    }
    // The dialog manager moves the default look by sending a new button type. The type is noted in
    // m_bIsDefault and replaced with BS_OWNERDRAW before it is passed on; otherwise the button
    // would lose owner draw and DrawItem would no longer be called. Other types leave the default
    // state alone.
    case BM_SETSTYLE: {
      const UINT type = static_cast<UINT>(wparam) & BS_TYPEMASK;
      if (type == BS_DEFPUSHBUTTON)
        m_bIsDefault = TRUE;
      else if (type == BS_PUSHBUTTON)
        m_bIsDefault = FALSE;
      const LRESULT result = CButton::WindowProc(
          message, (wparam & ~static_cast<WPARAM>(BS_TYPEMASK)) | BS_OWNERDRAW, lparam);
      Invalidate();
      return result;
    }
    case BM_GETCHECK:
      return m_bChecked;
    case BM_SETCHECK:
      if (m_bIsCheckBox) {
        // There is no third state: BST_INDETERMINATE is stored as checked, and BM_GETCHECK then
        // answers 1.
        m_bChecked = wparam == BST_CHECKED || wparam == BST_INDETERMINATE;
        Invalidate();
      }
      return 0;
    case WM_SYSCOLORCHANGE: {
      const LRESULT result = CButton::WindowProc(message, wparam, lparam);
      // The captured parent pixels show the old colours, so they are dropped and taken again at
      // the next transparent paint.
      ClearBackgroundCache();
      ResetColors();
      Invalidate();
      return result;
    }
    default:
      break;
  }
  return CButton::WindowProc(message, wparam, lparam);
}
