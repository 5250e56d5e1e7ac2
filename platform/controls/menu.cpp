/*
 * Keeps menus as numbered entries in one table and implements the menu calls on top of it. A call
 * takes the table's lock, turns the handle into a shared Menu, finds the item by position or
 * command, and edits it in place. Sub-menus are entries of their own that a parent item refers to
 * by handle, so destroying a menu has to follow those handles. Resource templates are decoded
 * first and then built into the table. The menus attached to windows are further maps in the same
 * table, holding handles that may have gone stale and are therefore looked up again when read.
 */
#include "platform/controls/menu.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/errors.h"
#include "platform/controls/menu_table.h"
#include "platform/resources/resources.h"
#include "platform/resources/templates.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::menus {

// A function-local static is built on first use, so even calls made during static initialisation
// find a ready table.
MenuTable& Table() {
  static MenuTable table;
  return table;
}

// Gives null for an unknown handle. The shared pointer keeps the menu's items alive for the holder
// even after the entry is erased; the caller must hold the lock.
std::shared_ptr<Menu> MenuTable::Find(HMENU menu) {
  auto it = menus.find(Value(menu));
  return it == menus.end() ? nullptr : it->second;
}

// Handles come from a running counter and not from addresses, so the handle of a destroyed menu is
// not handed out again until the 32-bit counter wraps.
HMENU MenuTable::Add(bool popup) {
  const std::uint32_t value = next++;
  auto m = std::make_shared<Menu>();
  m->popup = popup;
  menus[value] = m;
  return reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(value));
}

std::uint32_t MenuTable::Value(HMENU menu) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(menu));
}

// The item at a position or with a command (searched through sub-menus); the menu holding it.
Located MenuTable::Locate(HMENU menu, UINT item, UINT flags) {
  // An empty menu in the result means not found. Callers must edit through the returned menu,
  // because a search by command may end in a sub-menu.
  auto m = Find(menu);
  if (!m) return {};
  // A position counts within this menu alone and does not descend.
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return {};
    return {m, item};
  }
  // Plain items of this level are tried before any sub-menu, so the outer item wins when a command
  // occurs twice. Separators are passed over; otherwise a search for command 0 would stop at one.
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (!it.submenu && it.id == item && !(it.type & MFT_SEPARATOR)) return {m, i};
  }
  for (auto& it : m->items)
    if (it.submenu) {
      Located found = Locate(it.submenu, item, flags);
      if (found.menu) return found;
    }
  // A sub-menu item found by its handle, as the framework asks.
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].submenu && Value(m->items[i].submenu) == item) return {m, i};
  return {};
}

// The caller holds the lock. The entry is erased before the sub-menus are visited, so a menu that
// contains itself is not found the second time and the recursion ends.
void MenuTable::DestroyLocked(HMENU menu) {
  auto m = Find(menu);
  if (!m) return;
  menus.erase(Value(menu));
  for (auto& item : m->items)
    if (item.submenu) DestroyLocked(item.submenu);
}

// Splits the combined MF_ flags into type and state bits. With MF_POPUP the id argument is a
// sub-menu handle, and the item's own id keeps its default.
MenuItem ItemFromFlags(UINT flags, UINT_PTR id, LPCSTR text) {
  MenuItem item;
  item.type = flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK |
                       MF_HELP | MFT_RADIOCHECK);
  item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT | MF_HILITE);
  if (flags & MF_POPUP)
    item.submenu = reinterpret_cast<HMENU>(id);
  else
    item.id = static_cast<UINT>(id);
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) item.text = text;
  // For bitmap and owner-drawn items the text argument is a value of the application and may not
  // point to characters, so it is stored and not read.
  if (flags & (MF_BITMAP | MF_OWNERDRAW)) item.data = reinterpret_cast<ULONG_PTR>(text);
  return item;
}

}  // namespace platform::menus

using platform::menus::Located;
using platform::menus::MenuItem;
using platform::menus::Table;

namespace {

// The mutex is recursive because DescribeMenu locks again for each sub-menu while its caller still
// holds the lock.
std::unique_lock<std::recursive_mutex> Lock() {
  return std::unique_lock(Table().mu);
}

BOOL BadMenu() {
  SetLastError(ERROR_INVALID_MENU_HANDLE);
  return FALSE;
}

// Builds depth first, and the caller holds the lock. Holding m as a shared pointer keeps it valid
// while the nested calls add more entries to the table.
HMENU Build(const std::vector<platform::resources::MenuItem>& items, bool popup) {
  HMENU menu = Table().Add(popup);
  auto m = Table().Find(menu);
  for (const auto& src : items) {
    MenuItem item;
    item.type = src.flags & (platform::resources::kMenuBarBreak | platform::resources::kMenuBreak |
                             platform::resources::kMenuHelp);
    item.state =
        src.flags & (platform::resources::kMenuGrayed | platform::resources::kMenuInactive |
                     platform::resources::kMenuChecked);
    item.text = src.text;
    if (src.flags & platform::resources::kMenuPopup) {
      item.submenu = Build(src.children, true);
    } else {
      item.id = src.id;
      // Compiled menu resources write a separator as an item with neither id nor text.
      if (src.id == 0 && src.text.empty()) item.type |= MFT_SEPARATOR;
    }
    m->items.push_back(std::move(item));
  }
  return menu;
}

}  // namespace

HMENU CreateMenu() {
  auto lock = Lock();
  return Table().Add(false);
}

HMENU CreatePopupMenu() {
  auto lock = Lock();
  return Table().Add(true);
}

// Takes the whole tree of sub-menus along. Windows that still refer to the menu are not updated;
// GetMenu notices the dead handle instead.
BOOL DestroyMenu(HMENU menu) {
  auto lock = Lock();
  if (!Table().Find(menu)) return BadMenu();
  Table().DestroyLocked(menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  auto lock = Lock();
  return Table().Find(menu) != nullptr;
}

HMENU LoadMenuIndirectA(const void* menu_template) {
  if (!menu_template) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A template in memory gives no size: the decoder stops at the last item.
  auto items = platform::resources::DecodeMenu(menu_template, 1u << 20);
  // The size passed above, 1 << 20 or 1,048,576 bytes, is just an upper bound for the decoder.
  if (!items) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // Decoding is finished before the lock is taken, so other threads are held up just for the
  // building.
  auto lock = Lock();
  return Build(*items, false);
}

HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) {
  DWORD size = 0;
  const void* bytes = platform::resources::FindResourceBytes(reinterpret_cast<HMODULE>(instance),
                                                             RT_MENU, name, &size);
  if (!bytes) return nullptr;
  auto items = platform::resources::DecodeMenu(bytes, size);
  // A resource that exists but does not decode gives the same error as a missing name.
  if (!items) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto lock = Lock();
  return Build(*items, false);
}

// Position -1 becomes the largest UINT, which InsertMenuA clamps to the end of the list.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
  return InsertMenuA(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, id, text);
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  auto lock = Lock();
  auto m = Table().Find(menu);
  if (!m) return BadMenu();
  // The sub-menu handle is checked before anything is changed, so a bad one leaves the menu as it
  // was.
  if ((flags & MF_POPUP) && !Table().Find(reinterpret_cast<HMENU>(id))) return BadMenu();
  MenuItem item = platform::menus::ItemFromFlags(flags, id, text);
  if (flags & MF_BYPOSITION) {
    // With 3 items, position 1 inserts before the second item, while 7 is cut to 3 and appends.
    const size_t at = position >= m->items.size() ? m->items.size() : position;
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return TRUE;
  }
  // The command may be found in a nested sub-menu, and the new item then goes into that sub-menu
  // and not into the menu passed in.
  Located found = Table().Locate(menu, position, flags);
  if (!found.menu) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  found.menu->items.insert(found.menu->items.begin() + static_cast<std::ptrdiff_t>(found.index),
                           std::move(item));
  return TRUE;
}

// Translates the structure into the flags and id form and leaves the insertion to InsertMenuA.
// Fields whose mask bit is missing count as zero.
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOA info) {
  if (!info || info->cbSize != sizeof(MENUITEMINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UINT flags = by_position ? MF_BYPOSITION : MF_BYCOMMAND;
  UINT_PTR id = (info->fMask & MIIM_ID) ? info->wID : 0;
  // One id argument serves both uses, so a sub-menu handle takes the place of any wID given.
  if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu) {
    flags |= MF_POPUP;
    id = reinterpret_cast<UINT_PTR>(info->hSubMenu);
  }
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) flags |= info->fType & ~MFT_STRING;
  if (info->fMask & MIIM_STATE) flags |= info->fState;
  LPCSTR text = (info->fMask & (MIIM_STRING | MIIM_TYPE)) && !(flags & MF_SEPARATOR)
                    ? info->dwTypeData
                    : nullptr;
  if (!InsertMenuA(menu, by_position ? item : item, flags, id, text)) return FALSE;
  if (info->fMask & MIIM_DATA) {
    auto lock = Lock();
    auto m = Table().Find(menu);
    // The new item sits at the asked position (or at the end).
    const size_t at = by_position ? std::min<size_t>(item, m->items.size() - 1) : 0;
    if (by_position) m->items[at].data = info->dwItemData;
  }
  return TRUE;
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  auto lock = Lock();
  if (!Table().Find(menu)) return BadMenu();
  Located found = Table().Locate(menu, position, flags);
  if (!found.menu) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  MenuItem& old = found.menu->items[found.index];
  MenuItem item = platform::menus::ItemFromFlags(flags, id, text);
  item.data = old.data;
  // The id argument is dropped in this case, since an item with a sub-menu has no command of its
  // own.
  if ((flags & MF_BYPOSITION) && old.submenu && !(flags & (MF_POPUP | MF_SEPARATOR))) {
    // Renaming a sub-menu item by position keeps its sub-menu.
    item.submenu = old.submenu;
    item.id = 0;
  } else if (old.submenu && item.submenu != old.submenu) {
    // Handing back the same sub-menu with MF_POPUP does not get here, so it survives the change.
    Table().DestroyLocked(old.submenu);
  }
  old = std::move(item);
  return TRUE;
}

namespace {

// By command this may remove an item from a nested menu. Without destroy the sub-menu stays in the
// table, and its handle remains usable by the caller.
BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
  auto lock = Lock();
  if (!Table().Find(menu)) return BadMenu();
  Located found = Table().Locate(menu, position, flags);
  if (!found.menu) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  // The handle is read before the erase, which destroys the item that holds it.
  HMENU sub = found.menu->items[found.index].submenu;
  found.menu->items.erase(found.menu->items.begin() + static_cast<std::ptrdiff_t>(found.index));
  if (destroy && sub) Table().DestroyLocked(sub);
  return TRUE;
}

}  // namespace

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  return Remove(menu, position, flags, false);
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  return Remove(menu, position, flags, true);
}

// Both bits are replaced together, so MF_ENABLED, which is 0, clears them: a grayed item then
// returns MF_GRAYED and is left enabled.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  auto lock = Lock();
  Located found = Table().Locate(menu, item, flags);
  if (!found.menu) return static_cast<UINT>(-1);
  UINT& state = found.menu->items[found.index].state;
  const UINT previous = state & (MF_GRAYED | MF_DISABLED);
  state = (state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  auto lock = Lock();
  Located found = Table().Locate(menu, item, flags);
  if (!found.menu) return static_cast<DWORD>(-1);
  UINT& state = found.menu->items[found.index].state;
  const UINT previous = state & MF_CHECKED;
  state = (state & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

// The range includes both ends and covers this menu without its sub-menus. With first 100, last
// 102 and check 101, items 100 and 102 lose their mark, 101 gains a bullet, and ids outside the
// range stay as they are.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  auto lock = Lock();
  auto m = Table().Find(menu);
  if (!m) return BadMenu();
  bool done = false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    MenuItem& item = m->items[i];
    const UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : item.id;
    if (key < first || key > last || item.submenu) continue;
    if (key == check) {
      item.state |= MF_CHECKED;
      item.type |= MFT_RADIOCHECK;
      done = true;
    } else {
      item.state &= ~MF_CHECKED;
    }
  }
  // False means no item matched check, although marks in the range have been cleared by then.
  return done;
}

int GetMenuItemCount(HMENU menu) {
  auto lock = Lock();
  auto m = Table().Find(menu);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  return static_cast<int>(m->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
  auto lock = Lock();
  auto m = Table().Find(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size())
    return static_cast<UINT>(-1);
  const MenuItem& item = m->items[static_cast<size_t>(position)];
  return item.submenu ? static_cast<UINT>(-1) : item.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  auto lock = Lock();
  auto m = Table().Find(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  return m->items[static_cast<size_t>(position)].submenu;
}

// A null buffer is handled before size is looked at, so a length query may pass 0. For "&Open"
// with size 5, four characters and the zero are written and 4 is returned.
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
  auto lock = Lock();
  Located found = Table().Locate(menu, item, flags);
  if (!found.menu) return 0;
  const std::string& text = found.menu->items[found.index].text;
  if (!buffer) return static_cast<int>(text.size());
  if (size <= 0) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  auto lock = Lock();
  Located found = Table().Locate(menu, item, flags);
  if (!found.menu) return static_cast<UINT>(-1);
  const MenuItem& it = found.menu->items[found.index];
  UINT state = it.state | (it.type & (MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK | MF_BITMAP |
                                      MF_OWNERDRAW | MF_HELP));
  if (it.submenu) {
    auto sub = Table().Find(it.submenu);
    // A sub-menu with 3 items gives 3 << 8 plus MF_POPUP, 0x310 in all when no other bit is set.
    state |= MF_POPUP | ((sub ? static_cast<UINT>(sub->items.size()) & 0xFF : 0) << 8);
  }
  return state;
}

// Fills just the fields named in fMask and leaves the rest of the caller's structure untouched.
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPMENUITEMINFOA info) {
  if (!info || info->cbSize != sizeof(MENUITEMINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto lock = Lock();
  Located found = Table().Locate(menu, item, by_position ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!found.menu) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  const MenuItem& it = found.menu->items[found.index];
  if (info->fMask & MIIM_STATE) info->fState = it.state;
  // A sub-menu item reports its handle as the id, the same value Locate accepts when searching by
  // command.
  if (info->fMask & MIIM_ID)
    info->wID = it.submenu ? static_cast<UINT>(reinterpret_cast<UINT_PTR>(it.submenu)) : it.id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it.submenu;
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = it.type;
  if (info->fMask & MIIM_DATA) info->dwItemData = it.data;
  // Check-mark and item bitmaps are not stored, so requests for them get null.
  if (info->fMask & MIIM_CHECKMARKS) info->hbmpChecked = info->hbmpUnchecked = nullptr;
  if (info->fMask & MIIM_BITMAP) info->hbmpItem = nullptr;
  if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
    if (info->dwTypeData && info->cch > 0 && !(it.type & MFT_SEPARATOR)) {
      const size_t n = std::min<size_t>(it.text.size(), info->cch - 1);
      std::memcpy(info->dwTypeData, it.text.data(), n);
      info->dwTypeData[n] = '\0';
    }
    // The full length is reported even when the copy was cut: a 5-character text with cch 3 yields
    // two characters, a zero and cch 5. A null dwTypeData thus serves to ask for the length.
    info->cch = static_cast<UINT>(it.text.size());
  }
  return TRUE;
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOA info) {
  if (!info || info->cbSize != sizeof(MENUITEMINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto lock = Lock();
  Located found = Table().Locate(menu, item, by_position ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!found.menu) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  MenuItem& it = found.menu->items[found.index];
  if (info->fMask & MIIM_STATE) it.state = info->fState;
  if (info->fMask & MIIM_ID) it.id = info->wID;
  if (info->fMask & MIIM_SUBMENU) it.submenu = info->hSubMenu;
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) it.type = info->fType & ~MFT_STRING;
  if (info->fMask & MIIM_DATA) it.data = info->dwItemData;
  // The type has been updated above, so this test sees the new one: an item just turned into a
  // separator keeps its old text. A null pointer empties the text.
  if ((info->fMask & (MIIM_STRING | MIIM_TYPE)) && !(it.type & MFT_SEPARATOR))
    it.text = info->dwTypeData ? info->dwTypeData : "";
  return TRUE;
}

// Clears the default mark from the items that do not match, so an unknown item removes the old
// default and returns false. Passing -1 does the same on purpose and returns true. Sub-menus are
// not searched.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT by_position) {
  auto lock = Lock();
  auto m = Table().Find(menu);
  if (!m) return BadMenu();
  bool found = item == static_cast<UINT>(-1);
  for (size_t i = 0; i < m->items.size(); ++i) {
    const bool hit = by_position ? i == item : m->items[i].id == item;
    if (hit) {
      m->items[i].state |= MF_DEFAULT;
      found = true;
    } else {
      m->items[i].state &= ~MF_DEFAULT;
    }
  }
  return found;
}

UINT GetMenuDefaultItem(HMENU menu, UINT by_position, UINT) {
  auto lock = Lock();
  auto m = Table().Find(menu);
  if (!m) return static_cast<UINT>(-1);
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].state & MF_DEFAULT) return by_position ? static_cast<UINT>(i) : m->items[i].id;
  return static_cast<UINT>(-1);
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  // Child windows are refused because their menu slot holds a control id instead of a menu.
  if (!IsWindow(hwnd) || (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto lock = Lock();
  if (menu && !Table().Find(menu)) return BadMenu();
  if (menu)
    Table().window_menus[hwnd] = menu;
  else
    Table().window_menus.erase(hwnd);
  return TRUE;
}

// The map entry can outlive both the window and the menu, so each is checked before the handle is
// given out.
HMENU GetMenu(HWND hwnd) {
  auto lock = Lock();
  auto it = Table().window_menus.find(hwnd);
  if (it == Table().window_menus.end() || !IsWindow(hwnd)) return nullptr;
  return Table().Find(it->second) ? it->second : nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Revert destroys the cached menu and returns null; the next plain call builds a fresh one with
// the standard items.
HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  if (!IsWindow(hwnd)) return nullptr;
  auto lock = Lock();
  auto& slot = Table().system_menus[hwnd];
  if (revert) {
    if (slot) Table().DestroyLocked(slot);
    slot = nullptr;
    return nullptr;
  }
  // The application may have destroyed the cached menu itself, in which case a new one replaces
  // it.
  if (slot && Table().Find(slot)) return slot;
  slot = Table().Add(true);
  auto m = Table().Find(slot);
  // The null text stands for the separator before Close.
  const std::pair<UINT, const char*> items[] = {
      {SC_RESTORE, "&Restore"},    {SC_MOVE, "&Move"},         {SC_SIZE, "&Size"},
      {SC_MINIMIZE, "Mi&nimize"},  {SC_MAXIMIZE, "Ma&ximize"}, {0, nullptr},
      {SC_CLOSE, "&Close\tAlt+F4"}};
  for (auto [id, text] : items)
    m->items.push_back(platform::menus::ItemFromFlags(text ? MF_STRING : MF_SEPARATOR, id, text));
  return slot;
}

HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name) {
  DWORD size = 0;
  const void* bytes = platform::resources::FindResourceBytes(reinterpret_cast<HMODULE>(instance),
                                                             RT_ACCELERATOR, name, &size);
  if (!bytes) return nullptr;
  auto entries = platform::resources::DecodeAccelerators(bytes, size);
  // An empty accelerator table is treated like a missing one.
  if (!entries || entries->empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::vector<ACCEL> table;
  for (const auto& e : *entries) table.push_back({e.flags, e.key, e.command});
  return CreateAcceleratorTableA(table.data(), static_cast<int>(table.size()));
}

namespace platform {

// Copies the whole tree while the lock is held, so the levels belong together. A dead handle gives
// an empty list, and sub-menu items carry id 0.
std::vector<PopupMenuItem> DescribeMenu(HMENU menu) {
  auto lock = Lock();
  std::vector<PopupMenuItem> out;
  auto m = Table().Find(menu);
  if (!m) return out;
  for (const auto& item : m->items) {
    PopupMenuItem p;
    p.text = item.text;
    p.id = item.submenu ? 0 : item.id;
    p.type = item.type;
    p.state = item.state;
    if (item.submenu) {
      p.has_submenu = true;
      p.children = DescribeMenu(item.submenu);
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace platform
