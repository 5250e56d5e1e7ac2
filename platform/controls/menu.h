// Menus: menu bars and popup menus as objects in this area's own handle table, loaded from
// compiled menu resources or built by calls; window menus (SetMenu/GetMenu); accelerator tables
// from resources; and TrackPopupMenu, which first asks the interaction provider with the menu as
// it stands after WM_INITMENUPOPUP, and runs the menu as a "#32768" popup window driven by keys
// (arrows, Enter, Esc, mnemonics) and mouse when nobody answers. Texts keep their "&" and "\t".
// Any thread may call; one lock serialises the table.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/control_types.h"
#include "platform/controls/interaction.h"

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);  // with its sub-menus
BOOL IsMenu(HMENU menu);
// Compiled menu resources of the module (null: the program); null with
// ERROR_RESOURCE_NAME_NOT_FOUND when missing.
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
HMENU LoadMenuIndirectA(const void* menu_template);
// MF_STRING, MF_SEPARATOR, MF_POPUP (id is the sub-menu), MF_GRAYED, MF_DISABLED, MF_CHECKED,
// MF_MENUBARBREAK, MF_MENUBREAK, MF_DEFAULT, MF_HELP; MF_BITMAP and MF_OWNERDRAW keep the item
// without text.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
// Position -1 (or past the end) appends; MF_BYCOMMAND inserts before the item with that command.
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text);
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOA info);
// By position a sub-menu item keeps its sub-menu unless MF_POPUP gives another one (the old one is
// then destroyed); by command the item is replaced.
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);  // keeps a sub-menu
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);  // destroys a sub-menu
// The previous state (MF_GRAYED/MF_DISABLED or MF_CHECKED), or -1 when the item is missing.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
int GetMenuItemCount(HMENU menu);              // -1 for a bad menu
UINT GetMenuItemID(HMENU menu, int position);  // -1 for a sub-menu or a missing item
HMENU GetSubMenu(HMENU menu, int position);
// Copies at most size - 1 characters and a zero; null buffer: the length.
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
// MF_* state bits; for a sub-menu the item count in the high byte; -1 when missing.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// MIIM_STATE, ID, SUBMENU, TYPE, FTYPE, STRING, DATA, CHECKMARKS, BITMAP. A text is copied
// bounded by cch (which receives the length).
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPMENUITEMINFOA info);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOA info);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT by_position);
UINT GetMenuDefaultItem(HMENU menu, UINT by_position, UINT flags);
// The window's menu bar; the window does not own it after a new one is set.
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);  // repaints (the bar shows in decorated renders and on a display)
// A small window menu (Restore, Move, Size, Minimize, Maximize, Close) made on first use.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
// Accelerator resources of the module; null with ERROR_RESOURCE_NAME_NOT_FOUND when missing.
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
// TPM_RETURNCMD answers the command (0 for none); otherwise WM_COMMAND is posted to the owner and
// the answer is nonzero when an item was chosen. An answer that is not an enabled command item
// of the offered menu, or a menu destroyed by WM_INITMENUPOPUP, gives 0 and no command.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* rect);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);

namespace platform {

// The menu as the provider sees it (texts, ids, states, sub-menus).
std::vector<PopupMenuItem> DescribeMenu(HMENU menu);
// Opens popup `index` of a window's menu bar as a user would (WM_INITMENU, then
// WM_INITMENUPOPUP so command update runs) and chooses `command` from it, posting WM_COMMAND.
// False (nothing posted) when the popup is missing or the command is not an enabled item there.
bool ChooseFromMenuBar(HWND hwnd, int index, UINT command);
// Draws a window's menu bar into the rectangle (for decorated renders).
void DrawMenuBarInto(HDC hdc, HWND hwnd, const RECT& bar);
// The height of a menu bar line.
int MenuBarHeight();

}  // namespace platform
