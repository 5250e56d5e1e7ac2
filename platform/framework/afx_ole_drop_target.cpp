/*
 * Turns the IDropTarget calls made for a registered window into virtual handler calls. Sink
 * receives them, converts the screen point to client coordinates, lends the data object to a
 * COleDataObject on the stack and limits the handler's answer to the effects the source allows.
 * DragEnter keeps a reference to the data because DragOver is not given it; DragLeave and Drop let
 * it go. Register must succeed first, since without m_hWnd no handler is called.
 */
#include "platform/framework/afx_ole_drop_target.h"

#include "platform/shell/drop_targets.h"

IMPLEMENT_DYNAMIC(COleDropTarget, CCmdTarget)

namespace {

// The answer a source can take: what the target chose among the effects allowed.
DROPEFFECT Filter(DROPEFFECT chosen, DWORD allowed) {
  // With only COPY (1) allowed, a choice of MOVE (2) becomes NONE and COPY | LINK (5) becomes
  // COPY. The scroll bit gets through whatever the source allows.
  return chosen & (allowed | DROPEFFECT_SCROLL);
}

}  // namespace

COleDropTarget::COleDropTarget() = default;

COleDropTarget::~COleDropTarget() {
  Revoke();
  ForgetData();
}

BOOL COleDropTarget::Register(CWnd* wnd) {
  if (m_hWnd || !wnd || !wnd->GetSafeHwnd()) return FALSE;
  if (FAILED(RegisterDragDrop(wnd->GetSafeHwnd(), &m_xDropTarget))) return FALSE;
  // Set only after RegisterDragDrop succeeds, so a failed Register can be tried again and leaves
  // Revoke nothing to undo.
  m_hWnd = wnd->GetSafeHwnd();
  return TRUE;
}

void COleDropTarget::Revoke() {
  if (!m_hWnd) return;
  // Only our own registration: the window may be gone, and its handle another's by now.
  if (IDropTarget* current = platform::shell::RegisteredDropTarget(m_hWnd)) {
    const bool ours = current == &m_xDropTarget;
    current->Release();
    if (ours) RevokeDragDrop(m_hWnd);
  }
  m_hWnd = nullptr;
}

LPDROPTARGET COleDropTarget::GetDropTarget() {
  return &m_xDropTarget;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) {
  return DROPEFFECT_NONE;
}
DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) {
  return DROPEFFECT_NONE;
}
BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) {
  return FALSE;
}
DROPEFFECT COleDropTarget::OnDropEx(CWnd*, COleDataObject*, DROPEFFECT, DROPEFFECT, CPoint) {
  // DROPEFFECT_NONE is 0 and so differs from -1: an override can refuse the drop here without
  // OnDrop being asked.
  return static_cast<DROPEFFECT>(-1);
}
void COleDropTarget::OnDragLeave(CWnd*) {}
DROPEFFECT COleDropTarget::OnDragScroll(CWnd*, DWORD, CPoint) {
  return DROPEFFECT_NONE;
}

CPoint COleDropTarget::ClientPoint(POINTL pt) const {
  POINT p{pt.x, pt.y};
  ScreenToClient(m_hWnd, &p);
  return CPoint(p.x, p.y);
}

void COleDropTarget::ForgetData() {
  if (m_lpDataObject) m_lpDataObject->Release();
  m_lpDataObject = nullptr;
}

HRESULT COleDropTarget::Sink::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDropTarget) {
    *ppv = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT COleDropTarget::Sink::DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  COleDropTarget& o = *owner_;
  // The parameter is both input and output: the allowed effects are read before it is overwritten,
  // and the NONE stands if the method returns early.
  const DWORD allowed = *effect;
  *effect = DROPEFFECT_NONE;
  if (!o.m_hWnd || !data) return S_OK;
  o.ForgetData();
  data->AddRef();
  o.m_lpDataObject = data;
  COleDataObject dataobj;
  // FALSE, because the local wrapper's destructor would otherwise release a reference it does not
  // own.
  dataobj.Attach(data, FALSE);
  *effect =
      Filter(o.OnDragEnter(CWnd::FromHandle(o.m_hWnd), &dataobj, keys, o.ClientPoint(pt)), allowed);
  return S_OK;
}

HRESULT COleDropTarget::Sink::DragOver(DWORD keys, POINTL pt, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  COleDropTarget& o = *owner_;
  const DWORD allowed = *effect;
  *effect = DROPEFFECT_NONE;
  if (!o.m_hWnd || !o.m_lpDataObject) return S_OK;
  CWnd* wnd = CWnd::FromHandle(o.m_hWnd);
  const CPoint point = o.ClientPoint(pt);
  DROPEFFECT chosen = o.OnDragScroll(wnd, keys, point);
  if (chosen == DROPEFFECT_NONE) {
    COleDataObject dataobj;
    dataobj.Attach(o.m_lpDataObject, FALSE);
    chosen = o.OnDragOver(wnd, &dataobj, keys, point);
  }
  *effect = Filter(chosen, allowed);
  return S_OK;
}

HRESULT COleDropTarget::Sink::DragLeave() {
  COleDropTarget& o = *owner_;
  if (o.m_hWnd) o.OnDragLeave(CWnd::FromHandle(o.m_hWnd));
  o.ForgetData();
  return S_OK;
}

HRESULT COleDropTarget::Sink::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  COleDropTarget& o = *owner_;
  const DWORD allowed = *effect;
  *effect = DROPEFFECT_NONE;
  if (!o.m_hWnd || !data) {
    o.ForgetData();
    return S_OK;
  }
  CWnd* wnd = CWnd::FromHandle(o.m_hWnd);
  const CPoint point = o.ClientPoint(pt);
  COleDataObject dataobj;
  dataobj.Attach(data, FALSE);
  // The drop is still asked whether it is wanted where the button went up.
  DROPEFFECT chosen = Filter(o.OnDragOver(wnd, &dataobj, keys, point), allowed);
  // OnDropEx runs even when chosen is NONE, and its answer replaces OnDragOver's. OnDrop is called
  // only after -1 and with a non-zero choice; FALSE from it turns the result into NONE.
  const DROPEFFECT ex = o.OnDropEx(wnd, &dataobj, chosen, allowed, point);
  if (ex != static_cast<DROPEFFECT>(-1)) {
    chosen = Filter(ex, allowed);
  } else if (chosen != DROPEFFECT_NONE && !o.OnDrop(wnd, &dataobj, chosen, point)) {
    chosen = DROPEFFECT_NONE;
  }
  *effect = chosen & ~DROPEFFECT_SCROLL;
  o.ForgetData();
  return S_OK;
}
