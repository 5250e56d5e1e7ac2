// The rebar "ReBarWindow32": bands in rows along the top of the parent, each with an optional
// gripper, a text and a child window that the rebar places. Answers the RB_* messages below;
// REBARBANDINFOA.cbSize must be sizeof(REBARBANDINFOA). Sends RBN_HEIGHTCHANGE when its height
// changes (and then takes the new height unless CCS_NORESIZE). RBBS_BREAK starts a new row; the
// last band of a row takes the rest of it.
#pragma once

#include "platform/controls/common_controls.h"

#define REBARCLASSNAMEA "ReBarWindow32"

#define RBS_TOOLTIPS 0x0100
#define RBS_VARHEIGHT 0x0200
#define RBS_BANDBORDERS 0x0400
#define RBS_FIXEDORDER 0x0800
#define RBS_REGISTERDROP 0x1000
#define RBS_AUTOSIZE 0x2000
#define RBS_VERTICALGRIPPER 0x4000
#define RBS_DBLCLKTOGGLE 0x8000

#define RBBS_BREAK 0x00000001u
#define RBBS_FIXEDSIZE 0x00000002u
#define RBBS_CHILDEDGE 0x00000004u
#define RBBS_HIDDEN 0x00000008u
#define RBBS_NOVERT 0x00000010u
#define RBBS_FIXEDBMP 0x00000020u
#define RBBS_VARIABLEHEIGHT 0x00000040u
#define RBBS_GRIPPERALWAYS 0x00000080u
#define RBBS_NOGRIPPER 0x00000100u
#define RBBS_USECHEVRON 0x00000200u
#define RBBS_HIDETITLE 0x00000400u
#define RBBS_TOPALIGN 0x00000800u

#define RBBIM_STYLE 0x00000001u
#define RBBIM_COLORS 0x00000002u
#define RBBIM_TEXT 0x00000004u
#define RBBIM_IMAGE 0x00000008u
#define RBBIM_CHILD 0x00000010u
#define RBBIM_CHILDSIZE 0x00000020u
#define RBBIM_SIZE 0x00000040u
#define RBBIM_BACKGROUND 0x00000080u
#define RBBIM_ID 0x00000100u
#define RBBIM_IDEALSIZE 0x00000200u
#define RBBIM_LPARAM 0x00000400u
#define RBBIM_HEADERSIZE 0x00000800u

#define RB_INSERTBANDA (WM_USER + 1)
#define RB_DELETEBAND (WM_USER + 2)
#define RB_GETBARINFO (WM_USER + 3)
#define RB_SETBARINFO (WM_USER + 4)
#define RB_SETBANDINFOA (WM_USER + 6)
#define RB_SETPARENT (WM_USER + 7)
#define RB_GETRECT (WM_USER + 9)
#define RB_GETBANDCOUNT (WM_USER + 12)
#define RB_GETROWCOUNT (WM_USER + 13)
#define RB_GETROWHEIGHT (WM_USER + 14)
#define RB_IDTOINDEX (WM_USER + 16)
#define RB_GETTOOLTIPS (WM_USER + 17)
#define RB_SETTOOLTIPS (WM_USER + 18)
#define RB_SETBKCOLOR (WM_USER + 19)
#define RB_GETBKCOLOR (WM_USER + 20)
#define RB_GETBARHEIGHT (WM_USER + 27)
#define RB_GETBANDINFOA (WM_USER + 29)
#define RB_SHOWBAND (WM_USER + 35)

#define RBN_FIRST (0u - 831u)
#define RBN_HEIGHTCHANGE (RBN_FIRST - 0)

struct REBARINFO {
  UINT cbSize;
  UINT fMask;
  HIMAGELIST himl;
};

struct REBARBANDINFOA {
  UINT cbSize;
  UINT fMask;
  UINT fStyle;
  COLORREF clrFore;
  COLORREF clrBack;
  LPSTR lpText;
  UINT cch;
  int iImage;
  HWND hwndChild;
  UINT cxMinChild;
  UINT cyMinChild;
  UINT cx;
  HBITMAP hbmBack;
  UINT wID;
  UINT cyChild;
  UINT cyMaxChild;
  UINT cyIntegral;
  UINT cxIdeal;
  LPARAM lParam;
  UINT cxHeader;
};
using LPREBARBANDINFOA = REBARBANDINFOA*;

namespace platform::controls {
bool RegisterRebarClass();
}
