#include "setup/installer/QStatic.h"

#include "legacy/qbase/Application/QGlobalData.h"
#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/controls/control_types.h"
#include "platform/gdi/gdi.h"

bool QStatic::HandleMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, bool) {
  return false;
}

void QStatic::SetDefault() {
  CREATESTRUCTA& cs = GetCreateStruct();
  cs.cx = 80;
  cs.cy = 23;
  cs.x = 0;
  cs.y = 0;
  cs.dwExStyle = 0;
  cs.hInstance = QGlobalData::GetInstance();
  cs.hwndParent = GetParent() ? GetParent()->GetHwnd() : nullptr;
  cs.hMenu = nullptr;
  cs.lpCreateParams = nullptr;
  cs.lpszName = "CA";
  cs.lpszClass = "STATIC";
  cs.style = static_cast<LONG>(WS_CHILD | WS_VISIBLE | SS_SIMPLE);
}

bool QStatic::Create(QWinBase* parent, UINT id, const QRect& rect, const char* text, DWORD style,
                     DWORD ex_style) {
  SetDefault();
  CREATESTRUCTA& cs = GetCreateStruct();
  cs.hwndParent = parent ? parent->GetHwnd() : nullptr;
  cs.x = rect.left;
  cs.y = rect.top;
  cs.cx = rect.Width();
  cs.cy = rect.Height();
  cs.hMenu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id));
  cs.lpszName = text;
  cs.style = static_cast<LONG>(style);
  cs.dwExStyle = ex_style;
  return InternalCreate();
}

HBRUSH QStatic::ChangeColor(HDC dc) {
  if (SetBkMode(dc, TRANSPARENT) == 0)
    throw QWinException(".\\QStatic", "ChangeColor", 61, 16501, static_cast<int>(GetLastError()));
  return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}
