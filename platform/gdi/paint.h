// Window device contexts and the window-drawing helpers (rectangles, edges, focus, icons).
// A window's pixels live in a canvas kept per window, sized to its client area as the window
// surface provider (window_surface.h) reports it; GetDC and BeginPaint draw into that canvas.
#pragma once

#include "platform/gdi/gdi_types.h"

HDC GetDC(HWND window);  // null window: the screen (1x1); null when the surface provider does not
                         // know the window
int ReleaseDC(HWND window, HDC hdc);  // 1 for a DC from GetDC, 0 otherwise
HDC BeginPaint(HWND window,
               LPPAINTSTRUCT paint);  // rcPaint is the update rectangle (or the client area)
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// brush may be a system colour index + 1, as Windows allows.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC hdc, const RECT* rect);
BOOL DrawFocusRect(HDC hdc, const RECT* rect);  // dotted, inverting: drawing it twice removes it
BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge,
              UINT flags);  // BDR_*, BF_RECT parts, BF_MIDDLE, BF_ADJUST, BF_FLAT, BF_MONO, BF_SOFT
HBRUSH GetSysColorBrush(int index);  // a stock brush per system colour, never deleted

// Pictures from files (windows-1252 file names) with LR_LOADFROMFILE, else from the module's
// resources (platform/gdi/resource_pictures.h). Bitmaps: BMP (any depth, kept as DIB sections;
// GetObjectA reports the file's depth; the bits of 24- and 32-bit files are handed out as stored).
// Icons: the directory entry nearest the asked size. LR_DEFAULTSIZE, LR_CREATEDIBSECTION,
// LR_SHARED, LR_LOADMAP3DCOLORS accepted.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
BOOL DestroyIcon(HICON icon);
HICON CreateIconIndirect(PICONINFO info);  // colour alpha is used when present, else the mask
BOOL GetIconInfo(HICON icon,
                 PICONINFO info);  // new 32 bpp colour and 1 bpp mask bitmaps (caller deletes)
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker,
                UINT flags);  // DI_NORMAL/IMAGE/MASK, DI_DEFAULTSIZE; size 0: the icon's own
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);

// State drawing of icons and texts: DSS_NORMAL, or DSS_DISABLED (embossed in the 3-D highlight
// and shadow colours). DST_ICON (lData an HICON), DST_TEXT and DST_PREFIXTEXT (lData the text,
// wData its length or 0). The foreground brush and the callback are not used.
#define DST_COMPLEX 0x0000
#define DST_TEXT 0x0001
#define DST_PREFIXTEXT 0x0002
#define DST_ICON 0x0003
#define DST_BITMAP 0x0004
#define DSS_NORMAL 0x0000
#define DSS_UNION 0x0010
#define DSS_DISABLED 0x0020
#define DSS_MONO 0x0080
using DRAWSTATEPROC = BOOL (*)(HDC hdc, LPARAM data, WPARAM wdata, int cx, int cy);
BOOL DrawStateA(HDC hdc, HBRUSH foreground, DRAWSTATEPROC callback, LPARAM data, WPARAM wdata,
                int x, int y, int cx, int cy, UINT flags);
