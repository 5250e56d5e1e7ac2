// The composer frame's menu: loaded from the kind's resource, every item titled from the text
// table, items that do not fit the form removed, and the SMS Insert Template popup filled.
#include <string>

#include "common/shared/branding/CBranding.h"
#include "common/shared/templates/CTemplateStore.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/resources/resource.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"

namespace {

// One row of menu text, joined to its menu item by command. The suffix stays outside the looked-up
// text, so a translation cannot change the shortcut shown; its leading tab puts the shortcut in
// the menu's right-hand column.
struct ItemText {
  UINT command;
  const char* key;
  const char* fallback;
  const char* suffix;
};

// Rows are applied by command over the whole menu, so their order is free, and a row whose command
// the loaded resource lacks is skipped by Retitle.
constexpr ItemText kCommonItems[] = {
    {ID_FRAME_SEND, "Message.Menu.Send", "Send", "\tCtrl+Enter"},
    {ID_FRAME_DELETE, "Message.Menu.Delete", "Delete", "\tCtrl+D"},
    {ID_FRAME_CLOSE, "Message.Menu.Close", "Close", ""},
    {ID_FRAME_UNDO, "Message.Menu.Undo", "Undo", "\tCtrl+Z"},
    {ID_FRAME_REDO, "Message.Menu.Redo", "Redo", "\tCtrl+Y"},
    {ID_FRAME_CUT, "Message.Menu.Cut", "Cut", "\tCtrl+X"},
    {ID_FRAME_COPY, "Message.Menu.Copy", "Copy", "\tCtrl+C"},
    {ID_FRAME_PASTE, "Message.Menu.Paste", "Paste", "\tCtrl+V"},
    {ID_FRAME_SELECT_ALL, "Message.Menu.SelectAll", "Select All", "\tCtrl+A"},
    {ID_FRAME_ADDRESS_BOOK, "Message.Menu.AddressBook", "Address Book...", "\tCtrl+Shift+B"},
    {ID_FRAME_CHECK_NAMES, "Message.Menu.CheckNames", "Check Names...", "\tCtrl+K"},
    {ID_FRAME_OPTIONS, "Message.Menu.Options", "Options...", ""},
    {ID_FRAME_FORWARD, "Message.Menu.Forward", "&Forward", "\tCtrl+F"},
    {ID_FRAME_HELP, "Message.Menu.Help", "Help", "\tF1"},
    {ID_FRAME_CLIENT_UPDATE, "Message.Menu.ClientUpdate", "Check for Updates", ""},
    {ID_FRAME_ABOUT, "Message.Menu.About", "About <appname>", ""},
};

// Applied after the common rows, for message type 1.
constexpr ItemText kSmsItems[] = {
    {ID_FRAME_EDIT_TEMPLATES, "Message.Menu.EditTemplates", "Edit Templates...", ""},
    {ID_FRAME_EDIT_SIGNATURES, "Message.Menu.EditSignatures", "Edit Signatures...", ""},
    {ID_FRAME_DELIVERY_STATUS, "Message.Menu.DeliveryStatus", "&Delivery Status...", ""},
    {ID_FRAME_SCHEDULE, "Message.Menu.DeliveryOptions", "&Schedule Message", ""},
    {ID_FRAME_REPLY, "Message.Menu.Reply", "&Reply", "\tCtrl+R"},
};

constexpr ItemText kMmsItems[] = {
    {ID_FRAME_SIMPLE_MODE, "Message.Menu.SimpleMode", "Simple Mode", ""},
    {ID_FRAME_ADVANCED_MODE, "Message.Menu.AdvancedMode", "Advanced", ""},
    {ID_FRAME_CC_FIELD, "Message.Menu.CcField", "Cc Field", ""},
    {ID_FRAME_BCC_FIELD, "Message.Menu.BccField", "Bcc Field", ""},
    {ID_FRAME_FROM_FIELD, "Message.Menu.FromField", "From Field", ""},
    {ID_FRAME_IMAGE_OPTIONS, "Message.Menu.ImageOptions", "Image Options...", ""},
};

// Unlike ItemText, a row here also renumbers: the item is found under resource and afterwards
// answers to command. Later code has to look for it under command.
struct MediaItem {
  UINT resource;
  UINT command;
  const char* key;
  const char* fallback;
};

constexpr MediaItem kMediaItems[] = {
    {ID_FRAME_INSERT_IMAGE, 332, "Message.Menu.InsertImage", "Insert Image..."},
    {ID_FRAME_DELETE_IMAGE, 333, "Message.Menu.DeleteImage", "Delete Image..."},
    {ID_FRAME_INSERT_VIDEO, 334, "Message.Menu.InsertVideo", "Insert Video Clip..."},
    {ID_FRAME_DELETE_VIDEO, 335, "Message.Menu.DeleteVideo", "Delete Video Clip..."},
    {ID_FRAME_PLAY_VIDEO, 336, "Message.Menu.PlayVideo", "Play Video Clip..."},
    {ID_FRAME_INSERT_SOUND, 337, "Message.Menu.InsertSound", "Insert Sound..."},
    {ID_FRAME_DELETE_SOUND, 338, "Message.Menu.DeleteSound", "Delete Sound..."},
    {ID_FRAME_PLAY_SOUND, 339, "Message.Menu.PlaySound", "Play Sound..."},
    {ID_FRAME_ADD_PAGE, 1178, "Message.Menu.AddPage", "Add Page"},
    {ID_FRAME_DELETE_PAGE, 1180, "Message.Menu.DelPage", "Delete Page"},
    {ID_FRAME_PAGE_DURATION, 1176, "Message.Menu.PageDuration", "Page Duration"},
};

// Joins the suffix after the lookup, so it is added to a branded text and to the fallback alike.
std::string Text(const char* key, const char* fallback, const char* suffix = "") {
  return GetBranding().GetText(key, fallback) + suffix;
}

// Retitles the item with the command wherever it stands; false when it is not there.
bool Retitle(HMENU menu, UINT command, const std::string& text, UINT newCommand) {
  // A lookup by command also searches the popups below the given menu, so callers can pass the
  // whole menu bar. The result -1 means that no item has the command.
  if (GetMenuState(menu, command, MF_BYCOMMAND) == static_cast<UINT>(-1)) return false;
  return ModifyMenuA(menu, command, MF_BYCOMMAND | MF_STRING, newCommand, text.c_str()) != FALSE;
}

// TRUE makes the number a position and not a command. A failed query counts as no separator, so a
// position past the end gives false.
bool IsSeparator(HMENU popup, int position) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE;
  return GetMenuItemInfoA(popup, static_cast<UINT>(position), TRUE, &info) &&
         (info.fType & MFT_SEPARATOR) != 0;
}

// Looks at this popup's own items and not at nested ones. A position is needed because separators
// are reached by their place beside an item.
int PositionOf(HMENU popup, UINT command) {
  const int count = GetMenuItemCount(popup);
  for (int i = 0; i < count; ++i)
    if (GetSubMenu(popup, i) == nullptr && GetMenuItemID(popup, i) == command) return i;
  return -1;
}

// Removes the item with the command from the popup, and the separator next to it on the given
// side (+1 after, -1 before) when there is one.
void RemoveWithSeparator(HMENU popup, UINT command, int side) {
  const int at = PositionOf(popup, command);
  if (at < 0) return;
  DeleteMenu(popup, static_cast<UINT>(at), MF_BYPOSITION);
  // The deletion has moved later items up by one. With the item at 3 and side +1, the separator
  // that stood at 4 is now at 3; with side -1, the one before is still at 2.
  const int separator = side > 0 ? at : at - 1;
  if (separator >= 0 && separator < GetMenuItemCount(popup) && IsSeparator(popup, separator))
    DeleteMenu(popup, static_cast<UINT>(separator), MF_BYPOSITION);
}

void RemoveCommand(HMENU popup, UINT command) {
  RemoveWithSeparator(popup, command, 0);
}

// Separators at either end of a popup, or two in a row, after removals.
void TidySeparators(HMENU popup) {
  // Each pass deletes at most one separator and then starts again with a new count, since
  // positions have shifted. With S for a separator, S A S S B S becomes A S S B S, then A S B S,
  // then A S B, and a fourth pass finds nothing to do. A popup of separators alone ends up empty.
  for (bool changed = true; changed;) {
    changed = false;
    const int count = GetMenuItemCount(popup);
    for (int i = 0; i < count && !changed; ++i) {
      if (!IsSeparator(popup, i)) continue;
      if (i == 0 || i == count - 1 || IsSeparator(popup, i + 1)) {
        DeleteMenu(popup, static_cast<UINT>(i), MF_BYPOSITION);
        changed = true;
      }
    }
  }
}

}  // namespace

// A nonzero id replaces the window's menu before it is localized; zero localizes the menu already
// there. The steps build on each other: LocalizeMenu finds the Message popup's index, and
// RebuildTemplateMenu needs that index.
void CMainFrame::LoadLocalizedMenu(int menuId) {
  const bool loaded = menuId != 0;
  if (loaded) {
    CMenu fresh;
    // Loading comes before any change, so a resource that cannot be loaded leaves the present menu
    // in place.
    if (!fresh.LoadMenu(static_cast<UINT>(menuId))) return;
    HMENU previous = ::GetMenu(m_hWnd);
    m_menu.DestroyMenu();
    // Detach hands the handle over to m_menu. Without it, the destructor of fresh would destroy
    // the menu at the end of this block while the window uses it.
    m_menu.Attach(fresh.Detach());
    ::SetMenu(m_hWnd, m_menu.GetSafeHmenu());
    if (previous != nullptr && previous != m_menu.GetSafeHmenu()) ::DestroyMenu(previous);
  }
  HMENU menu = ::GetMenu(m_hWnd);
  if (menu == nullptr) return;
  // The form object's type wins; the frame's own copy serves when there is no form.
  const LONG formType = m_pKrFormServer != nullptr ? m_pKrFormServer->GetFormType() : m_nFormType;
  m_nMessageMenuIndex = LocalizeMenu(menu, m_nMessageType, formType, loaded);
  if (m_nMessageType == 1) RebuildTemplateMenu();
  // Windows does not repaint the bar by itself when the menu of an existing window is changed.
  if (m_hWnd != nullptr) ::DrawMenuBar(m_hWnd);
}

// Titles everything first, then removes what the form type, settings and server capability rule
// out. Returns the Message popup's position on the bar, or -1 for a message type other than 1 or
// 4, whose menu stays untouched.
int CMainFrame::LocalizeMenu(HMENU menu, LONG messageType, LONG formType, bool loaded) {
  const bool compose = formType == 1;
  const bool sms = messageType == 1;
  if (!sms && messageType != 4) return -1;

  struct Popup {
    const char* key;
    const char* fallback;
  };
  // Popups are titled by position, so the rows must stand in bar order: Tools at 2, Message at 3
  // and Help at 4, once the View popup is gone.
  static constexpr Popup kSmsPopups[] = {{"Message.Menu.File", "&File"},
                                         {"Message.Menu.Edit", "&Edit"},
                                         {"Message.Menu.Tools", "&Tools"},
                                         {"Message.Menu.Message", "&Message"},
                                         {"Message.Menu.Help", "&Help"}};
  // View and Media stand in front of Tools here, which moves Tools to 4, Message to 5 and Help to
  // 6. The index choices below have to match.
  static constexpr Popup kMmsPopups[] = {
      {"Message.Menu.File", "&File"},   {"Message.Menu.Edit", "&Edit"},
      {"Message.Menu.View", "&View"},   {"Message.Menu.Media", "&Media"},
      {"Message.Menu.Tools", "&Tools"}, {"Message.Menu.Message", "&Message"},
      {"Message.Menu.Help", "&Help"}};
  // The SMS menu has no View popup in use: Next and Previous come by keys.
  if (sms && loaded && GetMenuItemCount(menu) == 6) DeleteMenu(menu, 2, MF_BYPOSITION);
  const Popup* popups = sms ? kSmsPopups : kMmsPopups;
  const int popupCount = sms ? 5 : 7;
  // The second limit covers a bar with fewer entries than the table.
  for (int i = 0; i < popupCount && i < GetMenuItemCount(menu); ++i) {
    HMENU sub = GetSubMenu(menu, i);
    if (sub == nullptr) continue;
    // The popup's own handle is passed back in, so its title changes while its items stay.
    ModifyMenuA(menu, static_cast<UINT>(i), MF_BYPOSITION | MF_POPUP | MF_STRING,
                reinterpret_cast<UINT_PTR>(sub), Text(popups[i].key, popups[i].fallback).c_str());
  }
  const int messageIndex = sms ? 3 : 5;
  HMENU file = GetSubMenu(menu, 0);
  HMENU tools = GetSubMenu(menu, sms ? 2 : 4);
  // GetSubMenu gives null where no popup stands at the position, hence the null tests before these
  // handles are used.
  HMENU message = GetSubMenu(menu, messageIndex);
  HMENU help = GetSubMenu(menu, sms ? 4 : 6);

  for (const ItemText& item : kCommonItems)
    Retitle(menu, item.command, Text(item.key, item.fallback, item.suffix), item.command);
  const ItemText* kindBegin = sms ? std::begin(kSmsItems) : std::begin(kMmsItems);
  const ItemText* kindEnd = sms ? std::end(kSmsItems) : std::end(kMmsItems);
  for (const ItemText* item = kindBegin; item != kindEnd; ++item)
    Retitle(menu, item->command, Text(item->key, item->fallback, item->suffix), item->command);

  if (sms && message != nullptr) {
    const int count = GetMenuItemCount(message);
    for (int i = 0; i < count; ++i) {
      // The popup has no command to find it by, so it is recognised by having a submenu. The title
      // goes to any submenu directly inside Message.
      if (HMENU templates = GetSubMenu(message, i)) {
        ModifyMenuA(message, static_cast<UINT>(i), MF_BYPOSITION | MF_POPUP | MF_STRING,
                    reinterpret_cast<UINT_PTR>(templates),
                    Text("Message.Menu.InsertTemplate", "&Insert Template").c_str());
      }
    }
  }
  if (!sms) {
    for (const MediaItem& item : kMediaItems)
      Retitle(menu, item.resource, Text(item.key, item.fallback), item.command);
  }

  // File: New SMS and New MMS go everywhere; Send stays in compose forms only.
  if (file != nullptr) {
    RemoveWithSeparator(file, ID_FRAME_NEW_SMS, 0);
    RemoveWithSeparator(file, ID_FRAME_NEW_MMS, -1);
    // Takes the separator after Send along with it.
    if (!compose) RemoveWithSeparator(file, ID_FRAME_SEND, +1);
    TidySeparators(file);
  }
  if (!sms) {
    if (HMENU view = GetSubMenu(menu, 2)) {
      RemoveCommand(view, ID_FRAME_NEXT);
      RemoveCommand(view, ID_FRAME_PREVIOUS);
      TidySeparators(view);
    }
    if (!KrSettings::GetMMSEnableVideo()) {
      if (HMENU media = GetSubMenu(menu, 3)) {
        // The numbers are the commands from kMediaItems, so this has to come after the retitling
        // pass that assigns them: ID_FRAME_INSERT_VIDEO has become 334 by now.
        RemoveCommand(media, 334);
        RemoveCommand(media, 335);
        RemoveCommand(media, 336);
        TidySeparators(media);
      }
    }
  }
  if (sms && tools != nullptr && !compose) {
    RemoveWithSeparator(tools, ID_FRAME_CHECK_NAMES, 0);
    TidySeparators(tools);
  }
  if (sms && message != nullptr) {
    // Walks backwards, so a deletion does not shift the positions still to be visited. Deleting
    // the item destroys its popup too, and RebuildTemplateMenu then finds none to fill.
    auto removeTemplates = [message]() {
      for (int i = GetMenuItemCount(message) - 1; i >= 0; --i)
        if (GetSubMenu(message, i) != nullptr)
          DeleteMenu(message, static_cast<UINT>(i), MF_BYPOSITION);
    };
    // A compose form keeps templates and Schedule. Type 0 keeps Forward but loses Reply, type 2
    // keeps both, and any other type passes through here unchanged.
    if (compose) {
      RemoveCommand(message, ID_FRAME_DELIVERY_STATUS);
      RemoveCommand(message, ID_FRAME_REPLY);
      RemoveCommand(message, ID_FRAME_FORWARD);
    } else if (formType == 0) {
      removeTemplates();
      RemoveCommand(message, ID_FRAME_SCHEDULE);
      RemoveCommand(message, ID_FRAME_DELIVERY_STATUS);
      RemoveCommand(message, ID_FRAME_REPLY);
    } else if (formType == 2) {
      removeTemplates();
      RemoveCommand(message, ID_FRAME_SCHEDULE);
      RemoveCommand(message, ID_FRAME_DELIVERY_STATUS);
    }
    // Bit 0x8 keeps Schedule and bit 0x20, tested below, keeps the update check: a capability of
    // 0x28 leaves both, 0x20 alone drops Schedule. If Schedule is already gone, the call does
    // nothing.
    if ((KrSettings::GetServerCapability() & 0x8u) == 0) RemoveCommand(message, ID_FRAME_SCHEDULE);
    TidySeparators(message);
  }
  if (help != nullptr && (KrSettings::GetServerCapability() & 0x20u) == 0) {
    RemoveCommand(help, ID_FRAME_CLIENT_UPDATE);
    TidySeparators(help);
  }
  return messageIndex;
}

// Can be run again at any time after LocalizeMenu has set the index: the popup is emptied before
// it is filled. It returns quietly when the bar, the Message popup or the template popup is
// absent.
void CMainFrame::RebuildTemplateMenu() {
  HMENU menu = ::GetMenu(m_hWnd);
  if (menu == nullptr || m_nMessageMenuIndex < 0) return;
  HMENU message = GetSubMenu(menu, m_nMessageMenuIndex);
  if (message == nullptr) return;
  HMENU templates = nullptr;
  // The first submenu inside Message is taken as the template popup, and the loop stops there.
  for (int i = 0; i < GetMenuItemCount(message) && templates == nullptr; ++i)
    templates = GetSubMenu(message, i);
  if (templates == nullptr) return;
  while (GetMenuItemCount(templates) > 0) DeleteMenu(templates, 0, MF_BYPOSITION);
  // FromHandle gives a temporary wrapper that does not own the popup, so the pointer must not be
  // kept beyond this call.
  CMenu* popup = CMenu::FromHandle(templates);
  // Ten commands are used, one for each store index from 0 to 9. The number follows the index and
  // not the place in the popup: if entry 2 cannot be read, entry 3 still gets
  // ID_FRAME_TEMPLATE_FIRST + 3.
  for (int index = 0; index < 10; ++index)
    AddTemplateMenuItem(index, ID_FRAME_TEMPLATE_FIRST + static_cast<UINT>(index), popup);
}

// Loads the store itself on each call, so no template state is kept in the frame. FALSE means
// nothing was appended; RebuildTemplateMenu ignores it and goes on to the next index.
BOOL CMainFrame::AddTemplateMenuItem(int index, UINT command, CMenu* popup) {
  CTemplateStore store;
  // A load result of zero or less ends the call only if the store is empty as well.
  if (store.Load(CTemplateStore::kTemplates) <= 0 && store.GetCount() == 0) return FALSE;
  if (index >= store.GetCount()) return FALSE;
  CTemplateEntry entry;
  if (!store.GetEntry(index, entry)) return FALSE;
  return popup->AppendMenu(MF_STRING, command, entry.name.c_str());
}
