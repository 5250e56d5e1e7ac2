/*
 * Hands each enter, over and drop unchanged to the form from SetForm and returns its answer. The
 * form is a plain pointer that is not owned, so it must stay alive while set.
 */
#include "common/shared/controls/CDropTarget.h"

DROPEFFECT CDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD key_state,
                                    CPoint point) {
  return m_pForm != nullptr ? m_pForm->OnDragEnter(wnd, data, key_state, point) : DROPEFFECT_NONE;
}

DROPEFFECT CDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD key_state, CPoint point) {
  return m_pForm != nullptr ? m_pForm->OnDragOver(wnd, data, key_state, point) : DROPEFFECT_NONE;
}

BOOL CDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) {
  return m_pForm != nullptr ? m_pForm->OnDrop(wnd, data, effect, point) : FALSE;
}
