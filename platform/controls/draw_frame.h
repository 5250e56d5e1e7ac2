// DrawFrameControl: the classic pictures of push buttons, check boxes, radio buttons, scroll
// arrows, caption buttons and menu marks. The controls, menus and decorated renders draw through
// it, so every place shows the same shapes.
#pragma once

#include "platform/controls/control_types.h"

// DFC_BUTTON (PUSH, CHECK, RADIO, 3STATE), DFC_SCROLL (UP/DOWN/LEFT/RIGHT, COMBOBOX),
// DFC_CAPTION (CLOSE, MIN, MAX, RESTORE, HELP), DFC_MENU (CHECK, BULLET, ARROW); with
// DFCS_PUSHED, DFCS_CHECKED, DFCS_INACTIVE, DFCS_FLAT, DFCS_ADJUSTRECT. Others: FALSE.
BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state);
