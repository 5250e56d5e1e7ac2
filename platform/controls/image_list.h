// Image lists: numbered images of one size, each with its own transparency (a mask bitmap, a
// mask colour, or the alpha of a 32-bit bitmap). Pixels are kept at 32 bits whatever ILC_COLOR*
// depth is asked, so a 32-bit bitmap keeps its alpha. Unknown handles and bad indexes fail.
#pragma once

#include "platform/controls/common_controls.h"

#define ILC_MASK 0x00000001u
#define ILC_COLOR 0x00000000u
#define ILC_COLORDDB 0x000000FEu
#define ILC_COLOR4 0x00000004u
#define ILC_COLOR8 0x00000008u
#define ILC_COLOR16 0x00000010u
#define ILC_COLOR24 0x00000018u
#define ILC_COLOR32 0x00000020u

#define ILD_NORMAL 0x00000000u
#define ILD_TRANSPARENT 0x00000001u
#define ILD_BLEND25 0x00000002u
#define ILD_FOCUS ILD_BLEND25
#define ILD_BLEND50 0x00000004u
#define ILD_SELECTED ILD_BLEND50
#define ILD_BLEND ILD_BLEND50
#define ILD_MASK 0x00000010u
#define ILD_IMAGE 0x00000020u

// Sizes must be positive; initial and grow are capacity hints (any value >= 0 is accepted).
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Adds each whole image of a strip (width a multiple of cx; any rest is left out); the mask
// bitmap's white pixels are transparent (used only with ILC_MASK). Answers the first new index,
// -1 on failure.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// As ImageList_Add, with pixels of the mask colour transparent.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask_color);
// Replaces image `index` with the icon (scaled to the list's size), or appends it when index is
// -1; answers the index, -1 on failure. The count changes only when appending.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
#define ImageList_AddIcon(list, icon) ImageList_ReplaceIcon((list), -1, (icon))
// Replaces one image from the first image of the bitmap (and mask).
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
// Removes one image, or all with -1.
BOOL ImageList_Remove(HIMAGELIST list, int index);
#define ImageList_RemoveAll(list) ImageList_Remove((list), -1)
// A new icon of the image (the caller destroys it); ILD_NORMAL and ILD_TRANSPARENT only.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
// ILD_NORMAL (on the list's background colour unless CLR_NONE), ILD_TRANSPARENT, ILD_MASK (the
// mask in black and white), ILD_IMAGE (the colours without the mask), ILD_BLEND25/50 (mixed
// with the highlight colour).
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
// dx/dy 0: the image's size (else the part drawn); background CLR_DEFAULT is the list's,
// CLR_NONE transparent; foreground CLR_DEFAULT/CLR_NONE is the highlight colour for blends.
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy,
                      COLORREF background, COLORREF foreground, UINT style);
// Answers the previous colour; CLR_NONE (the initial value) draws transparently.
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
