/*
 * Keeps menu handles with their ownership, and refreshes a popup's items from update handlers.
 * CreateMenu, CreatePopupMenu and LoadMenu go through Attach, which marks the handle as owned,
 * while FromHandle makes unowned wrappers that last until AfxDeleteMenuTemps runs on the same
 * thread. AfxUpdateMenuPopup gives each command item a CMenuCmdUI, whose overrides write the
 * handler's answer into the menu by position.
 */
#include "platform/framework/afx_menu.h"

#include <memory>
#include <vector>

#include "platform/controls/control_types.h"
#include "platform/framework/afx_wnd.h"
#include "platform/resources/resources.h"

IMPLEMENT_DYNAMIC(CMenu, CObject)

namespace {

std::vector<std::unique_ptr<CMenu>>& MenuTemps() {
  thread_local std::vector<std::unique_ptr<CMenu>> temps;
  return temps;
}

}  // namespace

void AfxDeleteMenuTemps() {
  auto temps = std::move(MenuTemps());
  MenuTemps().clear();
  // Empties each wrapper before it is destroyed, so the menu itself stays with its owner.
  for (auto& m : temps) m->Detach();
}

CMenu::~CMenu() {
  if (owned_) DestroyMenu();
}

CMenu* CMenu::FromHandle(HMENU menu) {
  if (menu == nullptr) return nullptr;
  auto wrapper = std::make_unique<CMenu>();
  wrapper->m_hMenu = menu;
  CMenu* raw = wrapper.get();
  MenuTemps().push_back(std::move(wrapper));
  return raw;
}

BOOL CMenu::Attach(HMENU menu) {
  if (menu == nullptr || m_hMenu != nullptr) return FALSE;
  m_hMenu = menu;
  // Unlike CDC::Attach, this takes the menu over: the destructor destroys it unless Detach comes
  // first.
  owned_ = true;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  m_hMenu = nullptr;
  owned_ = false;
  return menu;
}

BOOL CMenu::CreateMenu() {
  return Attach(::CreateMenu());
}
BOOL CMenu::CreatePopupMenu() {
  return Attach(::CreatePopupMenu());
}
BOOL CMenu::LoadMenu(UINT id) {
  return Attach(::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)));
}

BOOL CMenu::DestroyMenu() {
  if (m_hMenu == nullptr) return FALSE;
  // Destroys the held menu whether or not it is owned, and its sub-menus with it.
  return ::DestroyMenu(Detach());
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  // With no buffer the call just reports the length. "Open" gives 4, so the buffer gets 5 bytes,
  // and the resize below drops the terminator again.
  const int length = ::GetMenuStringA(m_hMenu, item, nullptr, 0, flags);
  std::string buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  const int n =
      ::GetMenuStringA(m_hMenu, item, buffer.data(), static_cast<int>(buffer.size()), flags);
  buffer.resize(n > 0 ? n : 0);
  text = CString(std::move(buffer));
  return n;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}

void CMenuCmdUI::Enable(BOOL on) {
  CCmdUI::Enable(on);
  ::EnableMenuItem(m_hMenu, m_nIndex,
                   MF_BYPOSITION | (on ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
}

void CMenuCmdUI::SetCheck(int check) {
  CCmdUI::SetCheck(check);
  ::CheckMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
}

void CMenuCmdUI::SetRadio(BOOL on) {
  CCmdUI::SetRadio(on);
  // The range is this one item, so setting its bullet does not clear its neighbours; each of them
  // needs its own update.
  if (on) {
    ::CheckMenuRadioItem(m_hMenu, m_nIndex, m_nIndex, m_nIndex, MF_BYPOSITION);
  } else {
    ::CheckMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | MF_UNCHECKED);
  }
}

void CMenuCmdUI::SetText(LPCTSTR text) {
  CCmdUI::SetText(text);
  // ModifyMenu replaces the item's flags along with its text, so the grey and check state is read
  // first and passed back.
  const UINT state =
      ::GetMenuState(m_hMenu, m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  ::ModifyMenuA(m_hMenu, m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text);
}

void AfxUpdateMenuPopup(CCmdTarget* target, HMENU popup, BOOL disable_if_no_handler) {
  // A failed count is -1, and the loop then does not run.
  const int count = ::GetMenuItemCount(popup);
  for (int i = 0; i < count; ++i) {
    const UINT id = ::GetMenuItemID(popup, i);
    // Separators (id 0) and sub-menus (no id) are left as they are.
    if (id == 0 || id == static_cast<UINT>(-1)) continue;
    // A fresh object for each item keeps one item's state from reaching the next.
    CMenuCmdUI ui;
    ui.m_hMenu = popup;
    ui.m_nIndex = static_cast<UINT>(i);
    ui.m_nIndexMax = static_cast<UINT>(count);
    ui.m_nID = id;
    ui.DoUpdate(target, disable_if_no_handler);
  }
}
