// What the installer's child controls (buttons and labels) share: their defaults and their
// creation from a parent, rectangle, identifier, text and styles.
#pragma once

#include "legacy/qbase/Window/QRect.h"
#include "legacy/qbase/Window/QWinBase.h"

// 80 x 23 at 0, 0, text "CA", identifier 0, the application's module and the parent object's
// window; the window class and styles given.
void SetChildControlDefaults(QWinBase& control, const char* window_class, DWORD style);

// The control's defaults, then the parent, rectangle, identifier, text and styles given; creates
// the window (QWinException on failure).
bool CreateChildControl(QWinBase& control, QWinBase* parent, UINT id, const QRect& rect,
                        const char* text, DWORD style, DWORD ex_style);
