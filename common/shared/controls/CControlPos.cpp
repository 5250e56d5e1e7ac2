/*
 * Applies the change in the parent's client size since the last layout to the current screen
 * rectangle of each kept control, then stores the new size as the base for the next change.
 * AttachParent has to run once the parent has its window and before the first layout; otherwise
 * the sizes start at 0 and that layout counts the whole client area as growth.
 */
#include "common/shared/controls/CControlPos.h"

#include <algorithm>

CControlPos::CControlPos(CWnd* parent) : m_pParent(parent) {}

CControlPos::~CControlPos() {
  RemoveAllControls();
}

void CControlPos::AttachParent(CWnd* parent) {
  m_pParent = parent;
  if (m_pParent == nullptr || m_pParent->m_hWnd == nullptr) return;
  CRect client;
  m_pParent->GetClientRect(&client);
  m_nOriginalWidth = client.Width();
  m_nOriginalHeight = client.Height();
  StoreParentSize();
}

BOOL CControlPos::AddControlWnd(CWnd* control, DWORD flags) {
  return AddControlWnd(control != nullptr ? control->m_hWnd : nullptr, flags);
}

BOOL CControlPos::AddControlWnd(HWND control, DWORD flags) {
  if (control == nullptr || m_pParent == nullptr) return FALSE;
  m_entries.push_back({control, flags});
  return TRUE;
}

BOOL CControlPos::AddControlById(UINT id, DWORD flags) {
  if (m_pParent == nullptr || m_pParent->m_hWnd == nullptr) return FALSE;
  return AddControlWnd(::GetDlgItem(m_pParent->m_hWnd, static_cast<int>(id)), flags);
}

void CControlPos::RemoveAllControls() {
  while (!m_entries.empty()) m_entries.pop_back();
}

void CControlPos::RepositionControls() {
  if (m_pParent == nullptr || m_pParent->m_hWnd == nullptr) return;
  CRect client;
  m_pParent->GetClientRect(&client);
  // Both sizes are raised to the original one before they are subtracted. With an original width
  // of 300, going from 250 to 400 gives 400 - 300 = 100, not 150.
  const int dx =
      std::max(client.Width(), m_nOriginalWidth) - std::max(m_nOldWidth, m_nOriginalWidth);
  const int dy =
      std::max(client.Height(), m_nOriginalHeight) - std::max(m_nOldHeight, m_nOriginalHeight);

  // A control destroyed since it was added has no rectangle to move: it is forgotten.
  std::erase_if(m_entries, [](const Entry& e) { return !::IsWindow(e.control); });
  for (const Entry& entry : m_entries) {
    CRect r;
    if (!::GetWindowRect(entry.control, &r)) continue;
    if (entry.flags & CP_RESIZE_VERTICAL) r.bottom += dy;
    if (entry.flags & CP_RESIZE_HORIZONTAL) r.right += dx;
    if (entry.flags & CP_MOVE_VERTICAL) r.top += dy, r.bottom += dy;
    if (entry.flags & CP_MOVE_HORIZONTAL) r.left += dx, r.right += dx;
    // GetWindowRect answers in screen coordinates, while MoveWindow places a child relative to its
    // parent's client area.
    m_pParent->ScreenToClient(&r);
    ::MoveWindow(entry.control, r.left, r.top, r.Width(), r.Height(), TRUE);
  }
  StoreParentSize();
}

void CControlPos::StoreParentSize() {
  if (m_pParent == nullptr || m_pParent->m_hWnd == nullptr) return;
  CRect client;
  m_pParent->GetClientRect(&client);
  m_nOldWidth = client.Width();
  m_nOldHeight = client.Height();
}
