/*
 * Draws a label, picture, filled or framed rectangle or etched line, chosen by the type bits of
 * the window style. Handle receives the messages: it stores pictures in image_, the one piece of
 * state declared here, and reports clicks and enabling through Notify when SS_NOTIFY is set. A new
 * text or picture ends in Redraw; Paint then lays down the background, finishes the simple shapes
 * itself, and leaves pictures to PaintImage and the remaining types to PaintText.
 */
#include "platform/controls/static_control.h"

#include "platform/controls/rect.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/text.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::controls {

LRESULT StaticControl::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: {
      // An icon or bitmap static of a template names its picture resource in its text.
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      // lpszName may be a string or an integer resource id packed into the pointer. IS_INTRESOURCE
      // must be tested before the pointer is read, since an id such as 101 is not an address.
      const bool named = cs->lpszName && (IS_INTRESOURCE(cs->lpszName) || *cs->lpszName);
      if (named && Type() == SS_ICON) image_ = LoadIconA(cs->hInstance, cs->lpszName);
      if (named && Type() == SS_BITMAP) image_ = LoadBitmapA(cs->hInstance, cs->lpszName);
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      // A label that does not notify is not a target: the pointer goes to what lies beneath.
      if (!(Style() & SS_NOTIFY)) return HTTRANSPARENT;
      break;
    case STM_SETICON:
      return reinterpret_cast<LRESULT>(SetImage(reinterpret_cast<HANDLE>(wparam)));
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(image_);
    case STM_SETIMAGE:
      // STM_SETIMAGE carries the handle in lparam, while STM_SETICON has it in wparam. The picture
      // kind in wparam is not looked at: Type() decides later how the handle is drawn.
      return reinterpret_cast<LRESULT>(SetImage(reinterpret_cast<HANDLE>(lparam)));
    case STM_GETIMAGE:
      return reinterpret_cast<LRESULT>(image_);
    case WM_LBUTTONDOWN:
      if (Style() & SS_NOTIFY) Notify(STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (Style() & SS_NOTIFY) Notify(STN_DBLCLK);
      return 0;
    case WM_ENABLE:
      if ((Style() & SS_NOTIFY) && !Notify(wparam ? STN_ENABLE : STN_DISABLE)) return 0;
      Redraw();
      return 0;
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcA(hwnd(), msg, wparam, lparam);
      Redraw();
      return r;
    }
  }
  return Default(msg, wparam, lparam);
}

// Returns the previous handle without destroying it, so a caller that owns it must free it. The
// new handle is not checked against Type().
HANDLE StaticControl::SetImage(HANDLE image) {
  HANDLE old = image_;
  image_ = image;
  Redraw();
  return old;
}

void StaticControl::Paint(HDC hdc) {
  RECT client;
  GetClientRect(hwnd(), &client);
  HBRUSH brush = ParentColor(WM_CTLCOLORSTATIC, hdc);
  const bool transparent = !brush || brush == reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  // The canvas starts empty: frames and lines stand on the parent's background colour.
  if (!transparent) FillRect(hdc, &client, brush);
  if (Style() & SS_SUNKEN) {
    // BF_ADJUST shrinks client by the one-pixel edge, so what is drawn below stays inside the
    // sunken border. A 100 by 20 control goes on with {1, 1, 99, 19}.
    DrawEdge(hdc, &client, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  }
  switch (Type()) {
    case SS_BLACKRECT:
      FillRect(hdc, &client, GetSysColorBrush(COLOR_3DDKSHADOW));
      return;
    case SS_GRAYRECT:
      FillRect(hdc, &client, GetSysColorBrush(COLOR_3DSHADOW));
      return;
    case SS_WHITERECT:
      FillRect(hdc, &client, GetSysColorBrush(COLOR_3DHIGHLIGHT));
      return;
    case SS_BLACKFRAME:
      FrameRect(hdc, &client, GetSysColorBrush(COLOR_3DDKSHADOW));
      return;
    case SS_GRAYFRAME:
      FrameRect(hdc, &client, GetSysColorBrush(COLOR_3DSHADOW));
      return;
    case SS_WHITEFRAME:
      FrameRect(hdc, &client, GetSysColorBrush(COLOR_3DHIGHLIGHT));
      return;
    case SS_ETCHEDHORZ: {
      RECT line{client.left, client.top, client.right, client.top + 2};
      DrawEdge(hdc, &line, EDGE_ETCHED, BF_TOP);
      return;
    }
    case SS_ETCHEDVERT: {
      RECT line{client.left, client.top, client.left + 2, client.bottom};
      DrawEdge(hdc, &line, EDGE_ETCHED, BF_LEFT);
      return;
    }
    case SS_ETCHEDFRAME:
      DrawEdge(hdc, &client, EDGE_ETCHED, BF_RECT);
      return;
    case SS_OWNERDRAW: {
      // The parent paints the item during the SendMessageA below, so dis and hdc need to live no
      // longer than that call.
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_STATIC;
      dis.CtlID = static_cast<UINT>(Id());
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = IsWindowEnabled(hwnd()) ? 0 : ODS_DISABLED;
      dis.hwndItem = hwnd();
      dis.hDC = hdc;
      dis.rcItem = client;
      if (HWND parent = Parent())
        SendMessageA(parent, WM_DRAWITEM, static_cast<WPARAM>(Id()),
                     reinterpret_cast<LPARAM>(&dis));
      return;
    }
  }
  if (Type() == SS_ICON || Type() == SS_BITMAP) return PaintImage(hdc, client);
  PaintText(hdc, client);
}

void StaticControl::PaintText(HDC hdc, const RECT& client) {
  UINT format = DT_EXPANDTABS;
  switch (Type()) {
    case SS_CENTER:
      format |= DT_CENTER | DT_WORDBREAK;
      break;
    case SS_RIGHT:
      format |= DT_RIGHT | DT_WORDBREAK;
      break;
    case SS_SIMPLE:
      format |= DT_LEFT | DT_SINGLELINE;
      break;
    case SS_LEFTNOWORDWRAP:
      format |= DT_LEFT;
      break;
    default:
      format |= DT_LEFT | DT_WORDBREAK;
      break;
  }
  if (Style() & SS_NOPREFIX) format |= DT_NOPREFIX;
  // DT_VCENTER works for single-line text alone, so word wrap is taken out and DT_SINGLELINE put
  // in. An SS_CENTER label then ends with DT_CENTER, DT_SINGLELINE and DT_VCENTER beside
  // DT_EXPANDTABS.
  if (Style() & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  if (Style() & SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
  DrawControlText(hdc, Text(), client, format, IsWindowEnabled(hwnd()));
}

void StaticControl::PaintImage(HDC hdc, const RECT& client) {
  if (!image_) return;
  const bool center = Style() & SS_CENTERIMAGE;
  if (Type() == SS_ICON) {
    ICONINFO info{};
    int w = 32, h = 32;
    // GetIconInfo hands back bitmaps that the caller owns; without the two DeleteObject calls each
    // repaint would leak them. If it fails, the size stays 32 by 32.
    if (GetIconInfo(reinterpret_cast<HICON>(image_), &info)) {
      BITMAP bm{};
      GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
      w = bm.bmWidth;
      h = bm.bmHeight;
      if (info.hbmColor) DeleteObject(info.hbmColor);
      if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    const int x = center ? (client.right - w) / 2 : client.left;
    const int y = center ? (client.bottom - h) / 2 : client.top;
    DrawIconEx(hdc, x, y, reinterpret_cast<HICON>(image_), w, h, 0, nullptr, DI_NORMAL);
    return;
  }
  BITMAP bm{};
  if (!GetObjectA(reinterpret_cast<HBITMAP>(image_), sizeof bm, &bm)) return;
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, reinterpret_cast<HBITMAP>(image_));
  // In a client area 100 wide starting at 0, a centred bitmap of 40 lands at x = 30. A wider one
  // gets a negative x and is cut on both sides.
  const int x = center ? (client.right - bm.bmWidth) / 2 : client.left;
  const int y = center ? (client.bottom - bm.bmHeight) / 2 : client.top;
  BitBlt(hdc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
  // The image must leave the memory DC before that DC is deleted, because a bitmap can be selected
  // into one DC at a time and the next paint selects it again.
  SelectObject(mem, old);
  DeleteDC(mem);
}

}  // namespace platform::controls
