/*
 * Draws a top-level window inside a frame painted here and saves the result as a PNG. FrameOf
 * works out border, caption and menu bar from the window's style; outer size, screen origin and
 * drawing all rest on it, so they agree with one another. RenderDecoratedToPng first joins the
 * outer rectangles of the window and its owned popups, then makes a canvas that large and draws
 * the window before the popups, so these end up on top. Client pixels go through a temporary PNG
 * that is read back as a bitmap.
 */
#include "platform/controls/decorated_render.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/base/errors.h"
#include "platform/controls/draw_frame.h"
#include "platform/controls/menu.h"
#include "platform/controls/rect.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/text.h"
#include "platform/gdi/window_surface.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform {
namespace {

// Thickness in pixels of the parts drawn around the client area; zero means the part is absent.
// The border counts on both sides, caption and menu once at the top.
struct Frame {
  int border = 0;
  int caption = 0;
  int menu = 0;
};

Frame FrameOf(HWND hwnd) {
  const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
  Frame f;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a window
  // with just one of them gets no caption.
  if ((style & WS_CAPTION) == WS_CAPTION) f.caption = GetSystemMetrics(SM_CYCAPTION);
  if (style & WS_THICKFRAME)
    f.border = GetSystemMetrics(SM_CXFRAME);
  else if (style & (WS_DLGFRAME | WS_CAPTION))
    f.border = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & WS_BORDER)
    f.border = 1;
  // In a child window the menu slot holds the control id, so a nonzero GetMenu there does not mean
  // a menu bar.
  if (GetMenu(hwnd) && !(style & WS_CHILD)) f.menu = MenuBarHeight();
  return f;
}

// The client image of a window, as a bitmap (the caller deletes it).
HBITMAP ClientImage(HWND hwnd) {
  // Process id and window handle in the name keep renders of different windows and processes from
  // overwriting each other.
  const std::filesystem::path temp =
      std::filesystem::temp_directory_path() /
      ("kr-render-" + std::to_string(GetCurrentProcessId()) + "-" +
       std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)) + ".png");
  if (!RenderWindowToPng(hwnd, temp.string())) return nullptr;
  auto picture = Picture::LoadFile(temp.string());
  // The error_code overload does not throw, so a file that cannot be removed does not cost the
  // caller the picture.
  std::error_code ignored;
  std::filesystem::remove(temp, ignored);
  return picture ? picture->CreateBitmap() : nullptr;
}

void DrawCaption(HDC hdc, HWND hwnd, const RECT& bar, bool active) {
  FillRect(hdc, &bar, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  int x = bar.left + 2;
  // The class's small icon is preferred, then its large one, then whatever the window answers to
  // WM_GETICON. Without WS_SYSMENU neither icon nor close box is drawn.
  HICON icon = reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICONSM));
  if (!icon) icon = reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICON));
  if (!icon) icon = reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, 0 /* ICON_SMALL */, 0));
  const int size = bar.bottom - bar.top - 2;
  if (icon && (GetWindowLongA(hwnd, GWL_STYLE) & WS_SYSMENU)) {
    DrawIconEx(hdc, x, bar.top + 1, icon, size, size, 0, nullptr, DI_NORMAL);
    x += size + 3;
  }
  char title[256] = {};
  GetWindowTextA(hwnd, title, sizeof title);
  LOGFONTA lf{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfWeight = 700;
  HFONT bold = CreateFontIndirectA(&lf);
  HGDIOBJ old = SelectObject(hdc, bold);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  // The text stops short of the close box: in a bar 20 high ending at x = 300, size is 18, the
  // text ends at 276 and the box spans 280 to 298.
  RECT text{x, bar.top, bar.right - size - 6, bar.bottom};
  DrawTextA(hdc, title, -1, &text,
            DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(hdc, old);
  DeleteObject(bold);
  if (GetWindowLongA(hwnd, GWL_STYLE) & WS_SYSMENU) {
    RECT close{bar.right - size - 2, bar.top + 2, bar.right - 2, bar.bottom - 2};
    DrawFrameControl(hdc, &close, DFC_CAPTION, DFCS_CAPTIONCLOSE);
  }
}

// Draws the window decorated with its top-left at (x, y) of the DC.
void DrawDecorated(HDC hdc, HWND hwnd, int x, int y) {
  const Frame f = FrameOf(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  // A 200 by 100 client with border 4, caption 20 and no menu gives an outer rectangle of 208 by
  // 128.
  RECT outer{x, y, x + client.right + 2 * f.border,
             y + client.bottom + 2 * f.border + f.caption + f.menu};
  FillRect(hdc, &outer, GetSysColorBrush(COLOR_3DFACE));
  if (f.border >= 2) {
    RECT edge = outer;
    DrawEdge(hdc, &edge, EDGE_RAISED, BF_RECT);
  } else if (f.border == 1) {
    FrameRect(hdc, &outer, GetSysColorBrush(COLOR_WINDOWFRAME));
  }
  const int inner_left = x + f.border;
  int top = y + f.border;
  if (f.caption) {
    RECT bar{inner_left, top, outer.right - f.border, top + f.caption - 1};
    // Being enabled stands for being active here, so an owner disabled by a modal dialog is drawn
    // with the inactive caption colours.
    DrawCaption(hdc, hwnd, bar, IsWindowEnabled(hwnd) != FALSE);
    top += f.caption;
  }
  if (f.menu) {
    RECT bar{inner_left, top, outer.right - f.border, top + f.menu};
    DrawMenuBarInto(hdc, hwnd, bar);
    top += f.menu;
  }
  if (HBITMAP image = ClientImage(hwnd)) {
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, image);
    BitBlt(hdc, inner_left, top, client.right, client.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(image);
  }
}

// The visible windows owned by `owner`, bottom to top.
std::vector<HWND> OwnedPopups(HWND owner) {
  struct Search {
    HWND owner;
    std::vector<HWND> found;
  } search{owner, {}};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        // Only direct ownership counts; a popup owned by another popup is not collected.
        if (GetWindow(w, GW_OWNER) == s->owner && IsWindowVisible(w)) s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  std::reverse(search.found.begin(), search.found.end());  // EnumWindows goes top first
  return search.found;
}

SIZE OuterSize(HWND hwnd) {
  const Frame f = FrameOf(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  return {client.right + 2 * f.border, client.bottom + 2 * f.border + f.caption + f.menu};
}

// The screen position of a window's decorated top-left.
POINT OuterOrigin(HWND hwnd) {
  // The client origin on screen is the known point; the frame is laid out up and to the left of
  // it, the reverse of the offsets in DrawDecorated.
  const Frame f = FrameOf(hwnd);
  POINT p{0, 0};
  ClientToScreen(hwnd, &p);
  return {p.x - f.border, p.y - f.border - f.caption - f.menu};
}

}  // namespace

bool RenderDecoratedToPng(HWND hwnd, const std::string& path) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // The picture covers the window and every owned popup shown over it.
  const POINT origin = OuterOrigin(hwnd);
  const SIZE size = OuterSize(hwnd);
  RECT bounds{origin.x, origin.y, origin.x + size.cx, origin.y + size.cy};
  const auto popups = OwnedPopups(hwnd);
  for (HWND popup : popups) {
    const POINT o = OuterOrigin(popup);
    const SIZE s = OuterSize(popup);
    RECT r{o.x, o.y, o.x + s.cx, o.y + s.cy};
    UnionRect(&bounds, &bounds, &r);
  }
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = bounds.right - bounds.left;
  // The negative height makes the bitmap top-down, with row 0 at the top.
  info.bmiHeader.biHeight = -(bounds.bottom - bounds.top);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP canvas = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, canvas);
  RECT all{0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
  FillRect(dc, &all, GetSysColorBrush(COLOR_APPWORKSPACE));
  // Screen positions become canvas positions by subtracting the joined corner: with the window at
  // x = 100 and a popup at 80, bounds.left is 80 and the window is drawn at 20.
  DrawDecorated(dc, hwnd, origin.x - bounds.left, origin.y - bounds.top);
  for (HWND popup : popups) {
    const POINT o = OuterOrigin(popup);
    DrawDecorated(dc, popup, o.x - bounds.left, o.y - bounds.top);
  }
  // The canvas must still be selected while it is saved; the cleanup below runs whether or not
  // that worked.
  const bool ok = SaveDCToPng(dc, path);
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
  return ok;
}

}  // namespace platform
