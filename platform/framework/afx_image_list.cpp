/*
 * Creates image lists and tracks the one handle a CImageList may hold. The bitmap form of Create
 * loads a strip, sizes a list from it and adds the strip, relying on the other methods for each
 * step.
 */
#include "platform/framework/afx_image_list.h"

IMPLEMENT_DYNAMIC(CImageList, CObject)

BOOL CImageList::Attach(HIMAGELIST list) {
  if (list == nullptr || m_hImageList != nullptr) return FALSE;
  m_hImageList = list;
  return TRUE;
}

HIMAGELIST CImageList::Detach() {
  HIMAGELIST list = m_hImageList;
  m_hImageList = nullptr;
  return list;
}

BOOL CImageList::DeleteImageList() {
  if (m_hImageList == nullptr) return FALSE;
  return ImageList_Destroy(Detach());
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  return Attach(ImageList_Create(cx, cy, flags, initial, grow));
}

BOOL CImageList::Create(UINT bitmap_id, int cx, int grow, COLORREF mask) {
  CBitmap strip;
  if (!strip.LoadBitmap(bitmap_id)) return FALSE;
  BITMAP info{};
  // A `cx` of zero must be turned away before the division below.
  if (strip.GetBitmap(&info) == 0 || cx <= 0) return FALSE;
  const bool masked = mask != CLR_NONE;
  // A strip 64 wide and 16 high with `cx` 16 starts with room for four images, each 16 high.
  if (!Create(cx, info.bmHeight, ILC_COLOR24 | (masked ? ILC_MASK : 0), info.bmWidth / cx, grow))
    return FALSE;
  const int added = masked ? Add(&strip, mask) : Add(&strip, static_cast<CBitmap*>(nullptr));
  if (added < 0) {
    // Empties the wrapper again, so a later Create can attach a new list.
    DeleteImageList();
    return FALSE;
  }
  return TRUE;
}
