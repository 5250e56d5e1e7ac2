// CCmdTarget: an object with a message map that takes commands and update requests, and CCmdUI,
// the item (menu item, button, pane) whose state an update handler sets.
#pragma once

#include <string>
#include <utility>

#include "platform/framework/afx_msgmap.h"

// Filled instead of calling when a caller only asks whether a handler exists.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget = nullptr;
  const AFX_MSGMAP_ENTRY* entry = nullptr;
};

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  // The command `id` with `code` (CN_COMMAND, CN_UPDATE_COMMAND_UI with a CCmdUI* in `extra`,
  // a control notification, or MAKELONG(WM_NOTIFY code, WM_NOTIFY) with a
  // std::pair<NMHDR*, LRESULT*> in `extra`) through this object's map. With `handler_info` nothing
  // is called: it is filled and TRUE answers that a handler exists. Targets that route further
  // (view, document, frame, app) override this and pass on what they did not take.
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info);

  // The map's own search, without routing (what OnCmdMsg starts with).
  BOOL DispatchCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

// One item whose enabled, checked and text state an update handler sets. The base records the
// state; menu items, tool buttons and panes apply it through the overrides.
class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  // 0 unchecked, 1 checked, 2 indeterminate.
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(LPCTSTR text);
  // Asks `target` for the item's state. An item nobody updates is disabled when
  // `disable_if_no_handler` is set and no command handler exists for it either.
  BOOL DoUpdate(CCmdTarget* target, BOOL disable_if_no_handler);

  UINT m_nID = 0;
  UINT m_nIndex = 0;
  UINT m_nIndexMax = 0;
  HMENU m_hMenu = nullptr;     // the popup holding a menu item
  HMENU m_hSubMenu = nullptr;  // the item's own popup, when it opens one
  void* m_pOther = nullptr;    // a control bar or window the item lives on
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;

  // What the handlers set (for the base and for tests).
  BOOL m_bEnabled = TRUE;
  int m_nCheck = 0;
  BOOL m_bRadio = FALSE;
  bool m_bTextSet = false;
  std::string m_strText;
};
