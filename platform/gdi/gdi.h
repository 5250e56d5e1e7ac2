// Device contexts, drawing objects, shapes and bit-block transfers over cairo image surfaces.
// Every bitmap draws as 32-bit pixels (blue, green, red, reserved in memory order; 24-bit DIB
// sections keep the caller's rows and are brought up to date around each call); drawing is
// exact to the pixel (no antialiasing) except text. Coordinates are logical: device = logical +
// viewport origin - window origin. Handles are small numbers from this area's own table; every
// call may come from any thread (one lock serialises them).
#pragma once

#include <type_traits>

#include "platform/gdi/gdi_types.h"

// Device contexts.
HDC CreateCompatibleDC(
    HDC hdc);            // memory DC holding the 1x1 monochrome default bitmap; hdc may be null
BOOL DeleteDC(HDC hdc);  // memory and printer DCs; deselects (and frees pending deletes)
int SaveDC(HDC hdc);     // pushes objects, colours, modes, position, clip, origins
BOOL RestoreDC(HDC hdc, int saved);     // saved > 0: that level; < 0: relative to the top
int GetDeviceCaps(HDC hdc, int index);  // LOGPIXELSX/Y 96, BITSPIXEL 32, PLANES 1, HORZRES/VERTRES
                                        // screen, TECHNOLOGY, NUMCOLORS -1; printer
                                        // DCs their page (print_dc.h)
DWORD GetObjectType(HGDIOBJ object);

// Objects.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);  // pen, brush, font, bitmap (memory DC), region
                                                // (clip); returns the previous one
BOOL DeleteObject(HGDIOBJ object);  // stock: no-op; selected pen/brush/font: freed when deselected;
                                    // selected bitmap: fails
int GetObjectA(
    HGDIOBJ object, int size,
    LPVOID buffer);  // BITMAP/DIBSECTION, LOGFONTA, LOGBRUSH, LOGPEN; null buffer: size needed
HGDIOBJ GetStockObject(int index);             // brushes 0-5, pens 6-8, fonts 10-14, 16, 17
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);  // OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);  // BS_SOLID, BS_NULL, BS_HATCHED
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HPEN CreatePen(int style, int width,
               COLORREF color);  // PS_SOLID/DASH/DOT/DASHDOT/DASHDOTDOT/NULL/INSIDEFRAME
HPEN CreatePenIndirect(const LOGPEN* pen);

// Attributes.
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);  // TRANSPARENT, OPAQUE
int GetBkMode(HDC hdc);
int SetROP2(HDC hdc, int mode);  // R2_BLACK .. R2_WHITE
int GetROP2(HDC hdc);
int SetStretchBltMode(HDC hdc,
                      int mode);  // all four accepted; stretching samples the nearest pixel
int GetStretchBltMode(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);  // ALTERNATE, WINDING
int GetPolyFillMode(HDC hdc);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetWindowOrgEx(HDC hdc, LPPOINT origin);

// Pixels, lines and shapes (pen outlines, brush interiors, the DC's mix mode).
COLORREF GetPixel(HDC hdc, int x, int y);                  // CLR_INVALID outside the bitmap or clip
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);  // answers the colour set
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old);
BOOL LineTo(HDC hdc, int x, int y);  // the end point is not drawn
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT position);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Polygon(HDC hdc, const POINT* points, int count);

// Bit-block transfers: any ternary raster operation; mono <-> colour conversions as Windows does.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth,
                int sheight, DWORD rop);  // negative sizes mirror
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy,
                    int swidth, int sheight, UINT transparent);
BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth,
                int sheight,
                BLENDFUNCTION blend);  // AC_SRC_OVER, constant and premultiplied source alpha

// Bitmaps.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width,
                               int height);  // depth of the DC's bitmap (1 for a fresh memory DC)
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel,
                     const void* bits);  // 1 or 32 bpp, one plane
HBITMAP CreateDIBSection(
    HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
    DWORD offset);  // BI_RGB 32 bpp, or 24 bpp bottom-up; DIB_RGB_COLORS, no section
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage);  // 32/24 bpp BI_RGB out; null bits fills the header
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage);  // 32/24 bpp BI_RGB in

// Rectangular regions and clipping.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int SelectClipRgn(HDC hdc, HRGN region);  // null removes the clip; rectangular regions only
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int GetClipBox(HDC hdc, LPRECT rect);
int GetRgnBox(HRGN region, LPRECT rect);

// The typed handles (pens, brushes, fonts, bitmaps, regions) go wherever an HGDIOBJ goes, as
// with Windows' own declarations.
template <class H>
concept KrGdiHandle = std::is_same_v<H, HPEN> || std::is_same_v<H, HBRUSH> ||
    std::is_same_v<H, HFONT> || std::is_same_v<H, HBITMAP> || std::is_same_v<H, HRGN>;
template <KrGdiHandle H>
inline HGDIOBJ SelectObject(HDC hdc, H object) {
  return SelectObject(hdc, reinterpret_cast<HGDIOBJ>(object));
}
template <KrGdiHandle H>
inline BOOL DeleteObject(H object) {
  return DeleteObject(reinterpret_cast<HGDIOBJ>(object));
}
template <KrGdiHandle H>
inline int GetObjectA(H object, int size, LPVOID buffer) {
  return GetObjectA(reinterpret_cast<HGDIOBJ>(object), size, buffer);
}
template <class H>
requires KrGdiHandle<H> || std::is_same_v<H, HDC>
inline DWORD GetObjectType(H object) {
  return GetObjectType(reinterpret_cast<HGDIOBJ>(object));
}
