// Fonts and text. Every face maps to the bundled DejaVu Sans (DejaVu Sans Mono for Courier faces)
// with fixed rendering options, so a text measures the same on every machine. Texts are
// windows-1252; they become UTF-8 only where pango sees them.
#pragma once

#include "platform/gdi/gdi_types.h"

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family,
                  LPCSTR face);  // height < 0: character height, > 0: cell height, 0: default;
                                 // width and escapement 0
HFONT CreateFontIndirectA(const LOGFONTA* font);  // as CreateFontA
BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* metrics);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, LPSIZE size);  // cy is tmHeight
BOOL GetTextExtentExPointA(HDC hdc, LPCSTR text, int length, int max_extent, int* fit, int* extents,
                           LPSIZE size);  // fit and per-character extents optional
UINT SetTextAlign(HDC hdc,
                  UINT align);  // TA_LEFT/CENTER/RIGHT, TA_TOP/BOTTOM/BASELINE, TA_UPDATECP
UINT GetTextAlign(HDC hdc);
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length);
BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                 const int* dx);  // ETO_OPAQUE, ETO_CLIPPED; dx gives each character's advance
// DT_LEFT/CENTER/RIGHT, TOP/VCENTER/BOTTOM, SINGLELINE, WORDBREAK, EXPANDTABS, NOCLIP, CALCRECT,
// NOPREFIX, HIDEPREFIX, END/WORD/PATH_ELLIPSIS (all as end ellipsis), EXTERNALLEADING, INTERNAL,
// EDITCONTROL, NOFULLWIDTHCHARBREAK; length -1: up to the terminating zero. Answers the text
// height.
int DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format);

namespace platform::gdi {
// Loads the fonts and builds the text system on a thread of its own (fontconfig's rules and the
// font files cost tens of milliseconds), for a program that will show windows soon: its first
// text then waits only for what is left. Later calls do nothing; the process's end waits for it.
void PrepareTextInBackground();
}  // namespace platform::gdi
