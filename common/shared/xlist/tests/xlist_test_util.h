// Helpers of the list-family tests: cells by row and column in client coordinates, and clicks on
// them.
#pragma once

#include <string>

#include "platform/controls/list_view.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace xlist_test {

inline RECT CellRect(HWND list, int row, int column) {
  RECT rect{};
  rect.top = column;
  rect.left = LVIR_BOUNDS;
  SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  return rect;
}

// Clicks `dx` pixels into the cell, vertically centred.
inline void ClickCell(const platform::testing::UiWindow& w, int id, int row, int column,
                      int dx = 12) {
  const RECT r = CellRect(w.Control(id), row, column);
  w.ClickAt(id, POINT{r.left + dx, (r.top + r.bottom) / 2});
}

}  // namespace xlist_test
