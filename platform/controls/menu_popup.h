// The "#32768" class: one open popup menu drawn as a classic menu (check marks, "&" mnemonics
// underlined, the shortcut after "\t" on the right, greyed items, separators, sub-menu arrows,
// the highlighted item). Its state is the menu and the highlighted row; the menu loop of
// TrackPopupMenu moves the highlight and opens and closes these windows.
#pragma once

#include <vector>

#include "platform/controls/control_base.h"
#include "platform/controls/menu_table.h"

namespace platform::controls {

class MenuPopup final : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam) override;

  struct Row {
    RECT rect;
    bool separator;
  };
  void SetMenu(HMENU menu);
  HMENU menu() const { return menu_; }
  int hot() const { return hot_; }
  void SetHot(int row);
  // The rows of the menu in client coordinates, and the window size they need.
  std::vector<Row> Rows() const;
  SIZE Needed() const;
  int RowAt(POINT client) const;

 private:
  void Paint(HDC hdc) override;
  HMENU menu_ = nullptr;
  int hot_ = -1;
};

// The items of a menu as they stand (a copy).
std::vector<menus::MenuItem> ItemsOfForLoop(HMENU menu);
int TextHeightForMenus();

// Draws one menu text: the part before "\t" at the left with its mnemonic underlined, the part
// after it at the right.
void DrawMenuText(HDC hdc, const std::string& text, RECT rect, bool enabled, COLORREF color);

}  // namespace platform::controls
