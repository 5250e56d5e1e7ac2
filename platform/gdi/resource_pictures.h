// Icons, cursors and bitmaps from a module's compiled resources (platform/resources), and the
// stock pictures of the platform, drawn by us. LoadImageA without LR_LOADFROMFILE comes here:
// a null instance means the stock pictures (the IDI_* and IDC_* numbers), any other the module's
// own table. With LR_SHARED (and always for LoadIconA, LoadCursorA and stock pictures) one icon
// is kept per module, name and size, and DestroyIcon leaves it alone.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi_types.h"

#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_HAND MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEA(32515)
#define IDI_ASTERISK MAKEINTRESOURCEA(32516)
#define IDI_WINLOGO MAKEINTRESOURCEA(32517)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_HAND MAKEINTRESOURCEA(32649)

#ifndef MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif

// The large (32 x 32) icon of the group; shared.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// The cursor of the group at 32 x 32; shared. Stock: IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_HAND.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// The bitmap resource as a DIB section at its own size.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);

namespace platform::gdi {

// LoadImageA's resource path (its arguments checked already).
HANDLE LoadResourceImage(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
// LoadImageA's decoding of a whole BMP, ICO or CUR file in memory.
HANDLE ImageFromFileBytes(const std::vector<std::uint8_t>& file, UINT type, int cx, int cy,
                          UINT flags);
// The stock icon or cursor of a number; null when there is none.
HICON StockIcon(WORD id);
HCURSOR StockCursor(WORD id);

}  // namespace platform::gdi
