/*
 * Gives the shared child control helpers the "STATIC" class and the label styles, and holds the
 * answer a parent returns when a label asks for its colours.
 */
#include "setup/installer/QStatic.h"

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/controls/control_types.h"
#include "platform/gdi/gdi.h"
#include "setup/installer/QChildControl.h"

bool QStatic::HandleMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, bool) {
  return false;
}

void QStatic::SetDefault() {
  SetChildControlDefaults(*this, "STATIC", WS_CHILD | WS_VISIBLE | SS_SIMPLE);
}

bool QStatic::Create(QWinBase* parent, UINT id, const QRect& rect, const char* text, DWORD style,
                     DWORD ex_style) {
  return CreateChildControl(*this, parent, id, rect, text, style, ex_style);
}

HBRUSH QStatic::ChangeColor(HDC dc) {
  if (SetBkMode(dc, TRANSPARENT) == 0)
    throw QWinException(".\\QStatic", "ChangeColor", 61, 16501, static_cast<int>(GetLastError()));
  // A stock object belongs to the system, so nobody has to delete this brush.
  return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}
