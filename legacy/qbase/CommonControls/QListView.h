// A thin wrapper of a list-view control's window: inserting rows and setting the texts of their
// sub-items. A failed insertion throws QWinException 7505.
#pragma once

#include "platform/base/types.h"
#include "platform/window/window_types.h"

class QListView {
 public:
  explicit QListView(HWND hwnd = nullptr) : m_hWnd(hwnd) {}

  // Sub-item 0 inserts a row at `item` (the new row's index); a sub-item above 0 sets that
  // column's text of the existing row `item` (1). The image and the indent are set when not
  // negative.
  int InsertItem(int item, int sub_item, const char* text, LPARAM parameter, int image, int indent);

  HWND GetHwnd() const { return m_hWnd; }
  void SetHwnd(HWND hwnd) { m_hWnd = hwnd; }

 private:
  HWND m_hWnd = nullptr;
};
