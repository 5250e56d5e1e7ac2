// The rich edit "RichEdit20A": text (windows-1252, paragraphs ended by a single CR) with a
// character format per character (bold, italic, underline, strike-out, colour or the automatic
// colour, CFE_LINK drawn underlined, size and face), a typing format for what is typed next,
// multi-level undo and redo (typing grouped), a text limit that holds for typing, paste and
// replace, read-only mode, plain-text mode, and the clipboard (CF_TEXT). Answers the standard
// edit messages it shares with the edit control (selection, lines, EM_REPLACESEL with its
// undoable flag, modify flag, rectangles, EM_POSFROMCHAR/EM_CHARFROMPOS with POINTL) and the
// rich edit messages below. EN_CHANGE (WM_COMMAND), EN_REQUESTRESIZE (REQRESIZE: the rectangle
// the whole text needs), EN_SELCHANGE and EN_LINK (WM_NOTIFY) are sent only when the event mask
// asks for them. RTF streaming and embedded objects are not supported: EM_STREAMIN, EM_STREAMOUT
// and EM_PASTESPECIAL fail and log. CHARFORMATA/CHARFORMAT2A.cbSize must be our sizeof.
// EM_GETSELTEXT and EM_GETTEXTRANGE have no buffer size by contract: callers size the buffer by
// EM_EXGETSEL (the selection's length plus one).
#pragma once

#include "platform/controls/common_controls.h"
#include "platform/controls/control_types.h"
#include "platform/shell/ole_types.h"  // POINTL

#define RICHEDIT_CLASSA "RichEdit20A"
#define RICHEDIT_CLASS RICHEDIT_CLASSA

#ifndef EM_SETRECT
#define EM_SETRECT 0x00B3
#define EM_SETRECTNP 0x00B4
#endif
#define EM_CANPASTE (WM_USER + 50)
#define EM_EXGETSEL (WM_USER + 52)
#define EM_EXLIMITTEXT (WM_USER + 53)
#define EM_EXLINEFROMCHAR (WM_USER + 54)
#define EM_EXSETSEL (WM_USER + 55)
#define EM_FINDTEXT (WM_USER + 56)
#define EM_GETCHARFORMAT (WM_USER + 58)
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_GETSELTEXT (WM_USER + 62)
#define EM_HIDESELECTION (WM_USER + 63)
#define EM_PASTESPECIAL (WM_USER + 64)
#define EM_REQUESTRESIZE (WM_USER + 65)
#define EM_SETBKGNDCOLOR (WM_USER + 67)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EM_SETTARGETDEVICE (WM_USER + 72)
#define EM_STREAMIN (WM_USER + 73)
#define EM_STREAMOUT (WM_USER + 74)
#define EM_GETTEXTRANGE (WM_USER + 75)
#define EM_SETOPTIONS (WM_USER + 77)
#define EM_GETOPTIONS (WM_USER + 78)
#define EM_SETUNDOLIMIT (WM_USER + 82)
#define EM_REDO (WM_USER + 84)
#define EM_CANREDO (WM_USER + 85)
#define EM_GETUNDONAME (WM_USER + 86)
#define EM_GETREDONAME (WM_USER + 87)
#define EM_STOPGROUPTYPING (WM_USER + 88)
#define EM_SETTEXTMODE (WM_USER + 89)
#define EM_GETTEXTMODE (WM_USER + 90)
#define EM_AUTOURLDETECT (WM_USER + 91)

#define ENM_NONE 0x00000000u
#define ENM_CHANGE 0x00000001u
#define ENM_UPDATE 0x00000002u
#define ENM_SCROLL 0x00000004u
#define ENM_KEYEVENTS 0x00010000u
#define ENM_MOUSEEVENTS 0x00020000u
#define ENM_REQUESTRESIZE 0x00040000u
#define ENM_SELCHANGE 0x00080000u
#define ENM_LINK 0x04000000u

#define EN_MSGFILTER 0x0700
#define EN_REQUESTRESIZE 0x0701
#define EN_SELCHANGE 0x0702
#define EN_LINK 0x070B

#define CFM_BOLD 0x00000001u
#define CFM_ITALIC 0x00000002u
#define CFM_UNDERLINE 0x00000004u
#define CFM_STRIKEOUT 0x00000008u
#define CFM_PROTECTED 0x00000010u
#define CFM_LINK 0x00000020u
#define CFM_SIZE 0x80000000u
#define CFM_COLOR 0x40000000u
#define CFM_FACE 0x20000000u
#define CFM_OFFSET 0x10000000u
#define CFM_CHARSET 0x08000000u
#define CFM_BACKCOLOR 0x04000000u
#define CFM_WEIGHT 0x00400000u
#define CFE_BOLD 0x00000001u
#define CFE_ITALIC 0x00000002u
#define CFE_UNDERLINE 0x00000004u
#define CFE_STRIKEOUT 0x00000008u
#define CFE_PROTECTED 0x00000010u
#define CFE_LINK 0x00000020u
#define CFE_AUTOCOLOR 0x40000000u
#define CFE_AUTOBACKCOLOR 0x04000000u

#define SCF_DEFAULT 0x0000u
#define SCF_SELECTION 0x0001u
#define SCF_WORD 0x0002u
#define SCF_ALL 0x0004u

#define TM_PLAINTEXT 1
#define TM_RICHTEXT 2
#define TM_SINGLELEVELUNDO 4
#define TM_MULTILEVELUNDO 8
#define TM_SINGLECODEPAGE 16
#define TM_MULTICODEPAGE 32

#define UID_UNKNOWN 0
#define UID_TYPING 1
#define UID_DELETE 2
#define UID_PASTE 5
#define UID_CUT 6

#define FR_DOWN 0x00000001u
#define FR_WHOLEWORD 0x00000002u
#define FR_MATCHCASE 0x00000004u

#define SEL_EMPTY 0x0000
#define SEL_TEXT 0x0001

struct CHARRANGE {
  LONG cpMin;
  LONG cpMax;
};
struct CHARFORMATA {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;  // twips
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  char szFaceName[LF_FACESIZE];
};
struct CHARFORMAT2A {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  char szFaceName[LF_FACESIZE];
  WORD wWeight;
  SHORT sSpacing;
  COLORREF crBackColor;
  DWORD lcid;
  DWORD dwCookie;
  SHORT sStyle;
  WORD wKerning;
  BYTE bUnderlineType;
  BYTE bAnimation;
  BYTE bRevAuthor;
  BYTE bUnderlineColor;
};
using CHARFORMAT = CHARFORMATA;
using CHARFORMAT2 = CHARFORMAT2A;
struct REQRESIZE {
  NMHDR nmhdr;
  RECT rc;
};
struct SELCHANGE {
  NMHDR nmhdr;
  CHARRANGE chrg;
  WORD seltyp;
};
struct ENLINK {
  NMHDR nmhdr;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  CHARRANGE chrg;
};
struct TEXTRANGEA {
  CHARRANGE chrg;
  LPSTR lpstrText;
};
struct FINDTEXTA {
  CHARRANGE chrg;
  LPCSTR lpstrText;
};
using EDITSTREAMCALLBACK = DWORD (*)(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done);
struct EDITSTREAM {
  DWORD_PTR dwCookie;
  DWORD dwError;
  EDITSTREAMCALLBACK pfnCallback;
};

namespace platform::controls {
bool RegisterRichEditClass();
}
