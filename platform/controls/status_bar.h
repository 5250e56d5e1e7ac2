// The status bar "msctls_statusbar32": parts along the bottom of the parent, each with a text
// (a tab splits it into left, centred and right pieces) drawn sunken, flat (SBT_NOBORDERS) or
// raised (SBT_POPOUT); simple mode shows one text over the whole bar. On WM_SIZE it moves itself
// to the bottom of its parent at the parent's width (unless CCS_NOPARENTALIGN or CCS_NORESIZE).
// WM_GETTEXT copies part 0 bounded by the size given; SB_GETTEXTA has no size by contract, so
// callers size their buffer with SB_GETTEXTLENGTHA.
#pragma once

#include "platform/controls/common_controls.h"

#define STATUSCLASSNAMEA "msctls_statusbar32"

#define SBARS_SIZEGRIP 0x0100
#define SBARS_TOOLTIPS 0x0800

#define SBT_OWNERDRAW 0x1000
#define SBT_NOBORDERS 0x0100
#define SBT_POPOUT 0x0200
#define SBT_RTLREADING 0x0400
#define SBT_NOTABPARSING 0x0800
#define SB_SIMPLEID 0x00FF

#define SB_SETTEXTA (WM_USER + 1)
#define SB_GETTEXTA (WM_USER + 2)
#define SB_GETTEXTLENGTHA (WM_USER + 3)
#define SB_SETPARTS (WM_USER + 4)
#define SB_GETPARTS (WM_USER + 6)
#define SB_GETBORDERS (WM_USER + 7)
#define SB_SETMINHEIGHT (WM_USER + 8)
#define SB_SIMPLE (WM_USER + 9)
#define SB_GETRECT (WM_USER + 10)
#define SB_ISSIMPLE (WM_USER + 14)
#define SB_SETICON (WM_USER + 15)
#define SB_GETICON (WM_USER + 20)
#define SB_SETBKCOLOR 0x2001

namespace platform::controls {
bool RegisterStatusBarClass();
}
