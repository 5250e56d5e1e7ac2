/*
 * Finds and calls the handler for a command, notification or update request by searching message
 * maps from the most derived class to its bases. DispatchCmdMsg decodes the request, searches,
 * then either reports the match or calls it. CCmdUI::DoUpdate uses both modes: it first sends
 * itself to a target as an update request and, if nobody answers, asks whether the command has a
 * handler at all.
 */
#include "platform/framework/afx_cmd_target.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code,
                                            UINT id) {
  for (; map != nullptr; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    // An entry with a null pfn ends the table, so each table must finish with one. The first match
    // wins, letting a derived class's entry hide its base's.
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e != nullptr && e->pfn != nullptr; ++e) {
      const UINT entry_message = e->pRegistered ? *e->pRegistered : e->nMessage;
      // An unregistered registered-message variable (0) matches nothing.
      if (entry_message == 0 || entry_message != message) continue;
      if (e->nCode != code) continue;
      // Only commands and notifications carry an id; both ends of the range are included.
      if ((message == WM_COMMAND || message == WM_NOTIFY) && (id < e->nID || id > e->nLastID))
        continue;
      return e;
    }
  }
  return nullptr;
}

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // Just the terminator and no base map, so a search that climbs this far stops here.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
  return GetThisMessageMap();
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  return DispatchCmdMsg(id, code, extra, handler_info);
}

BOOL CCmdTarget::DispatchCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  // Notifications (WM_NOTIFY) arrive as MAKELONG(code, WM_NOTIFY) with their NMHDR and result
  // slot in `extra`; update requests as CN_UPDATE_COMMAND_UI; commands with their 16-bit code.
  const UINT raw = static_cast<UINT>(code);
  // The whole value is compared before its high word is read as a message number.
  const bool update = raw == CN_UPDATE_COMMAND_UI;
  const bool notify = !update && HIWORD(raw) == WM_NOTIFY;
  // A notification code of -2 packed with WM_NOTIFY leaves 0xFFFE here, so negative codes are
  // compared in 16-bit form.
  const UINT entry_code = update ? raw : LOWORD(raw);
  const AFX_MSGMAP_ENTRY* e =
      AfxFindMessageEntry(GetMessageMap(), notify ? WM_NOTIFY : WM_COMMAND, entry_code, id);
  if (e == nullptr) return FALSE;
  if (handler_info != nullptr) {
    handler_info->pTarget = this;
    handler_info->entry = e;
    return TRUE;
  }
  AFX_MSGCALL call;
  call.message = notify ? WM_NOTIFY : WM_COMMAND;
  call.id = id;
  if (update) {
    call.cmd_ui = static_cast<CCmdUI*>(extra);
    // Cleared before the call, so an update counts as handled unless this handler sets it again.
    call.cmd_ui->m_bContinueRouting = FALSE;
    e->pfn(this, call);
    // A handler may ask for the item to go on to the next target.
    return !call.cmd_ui->m_bContinueRouting;
  }
  if (notify) {
    auto* args = static_cast<std::pair<NMHDR*, LRESULT*>*>(extra);
    call.nmhdr = args->first;
    call.result = args->second;
  }
  // The handler's own answer decides whether the command was taken; FALSE leaves it open to
  // further routing.
  return e->pfn(this, call);
}

void CCmdUI::Enable(BOOL on) {
  m_bEnabled = on;
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  m_nCheck = check;
}

void CCmdUI::SetRadio(BOOL on) {
  m_bRadio = on;
  m_nCheck = on ? 1 : 0;
}

void CCmdUI::SetText(LPCTSTR text) {
  m_bTextSet = true;
  m_strText = text ? text : "";
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disable_if_no_handler) {
  if (target == nullptr) return FALSE;
  // Reset so that an Enable from an earlier update isn't mistaken for one made during this call.
  m_bEnableChanged = FALSE;
  const BOOL handled =
      target->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
  if (!handled && disable_if_no_handler && !m_bEnableChanged) {
    // Nobody updates the item: it is usable only when some target would run its command.
    AFX_CMDHANDLERINFO info;
    // Passing `info` makes this a question only; without it the target would run the command.
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, nullptr, &info));
  }
  return handled;
}
