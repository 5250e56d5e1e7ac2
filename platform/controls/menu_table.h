// The menus' handle table, shared by the menu calls and the popup menu window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/controls/control_types.h"

namespace platform::menus {

struct MenuItem {
  UINT type = 0;   // MFT_* bits (not MFT_STRING)
  UINT state = 0;  // MFS_* bits
  UINT id = 0;
  HMENU submenu = nullptr;
  std::string text;
  ULONG_PTR data = 0;
};

struct Menu {
  bool popup = false;
  std::vector<MenuItem> items;
};

struct Located {
  std::shared_ptr<Menu> menu;
  size_t index = 0;
};

struct MenuTable {
  std::recursive_mutex mu;
  std::map<std::uint32_t, std::shared_ptr<Menu>> menus;
  std::map<HWND, HMENU> window_menus;
  std::map<HWND, HMENU> system_menus;
  std::uint32_t next = 0x00310000;

  std::shared_ptr<Menu> Find(HMENU menu);
  HMENU Add(bool popup);
  Located Locate(HMENU menu, UINT item, UINT flags);
  void DestroyLocked(HMENU menu);
  static std::uint32_t Value(HMENU menu);
};

MenuTable& Table();
MenuItem ItemFromFlags(UINT flags, UINT_PTR id, LPCSTR text);

}  // namespace platform::menus
