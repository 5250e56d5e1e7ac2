/*
 * Fills the creation structure a control carries and then has the control create its window from
 * it. Creation runs the control's own SetDefault first, which brings in the window class, and lays
 * the caller's values over the result.
 */
#include "setup/installer/QChildControl.h"

#include "legacy/qbase/Application/QGlobalData.h"

void SetChildControlDefaults(QWinBase& control, const char* window_class, DWORD style) {
  CREATESTRUCTA& cs = control.GetCreateStruct();
  cs.cx = 80;
  cs.cy = 23;
  cs.x = 0;
  cs.y = 0;
  cs.dwExStyle = 0;
  cs.hInstance = QGlobalData::GetInstance();
  cs.hwndParent = control.GetParent() ? control.GetParent()->GetHwnd() : nullptr;
  cs.hMenu = nullptr;
  cs.lpCreateParams = nullptr;
  cs.lpszName = "CA";
  cs.lpszClass = window_class;
  cs.style = static_cast<LONG>(style);
}

bool CreateChildControl(QWinBase& control, QWinBase* parent, UINT id, const QRect& rect,
                        const char* text, DWORD style, DWORD ex_style) {
  // Has to come first, since it resets the parent, rectangle, text and styles set below.
  control.SetDefault();
  CREATESTRUCTA& cs = control.GetCreateStruct();
  cs.hwndParent = parent ? parent->GetHwnd() : nullptr;
  cs.x = rect.left;
  cs.y = rect.top;
  cs.cx = rect.Width();
  cs.cy = rect.Height();
  cs.hMenu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id));
  cs.lpszName = text;
  cs.style = static_cast<LONG>(style);
  cs.dwExStyle = ex_style;
  return control.InternalCreate();
}
