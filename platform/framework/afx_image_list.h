// CImageList over an image list handle; the list is destroyed with the object unless detached.
#pragma once

#include "platform/controls/common_controls.h"
#include "platform/controls/image_list.h"
#include "platform/framework/afx_gdi.h"

// Apart from the methods that attach, create or destroy, calls go straight to the image list API
// with the held handle, so a list must be attached or created first.
class CImageList : public CObject {
  DECLARE_DYNAMIC(CImageList)
 public:
  CImageList() = default;
  ~CImageList() override { DeleteImageList(); }
  // Two copies would hold the same handle and both destroy it.
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  HIMAGELIST m_hImageList = nullptr;
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  operator HIMAGELIST() const { return m_hImageList; }  // NOLINT
  BOOL Attach(HIMAGELIST list);
  HIMAGELIST Detach();
  // Answers FALSE when no list is held, which makes the destructor harmless after Detach.
  BOOL DeleteImageList();

  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  // The strip `bitmap_id` of the module's resources cut into images `cx` wide; `mask` is the
  // colour that stands for transparent (CLR_NONE: none).
  BOOL Create(UINT bitmap_id, int cx, int grow, COLORREF mask);

  // `image` must not be null, while `mask` may be. Returns the index of the first new image, or -1
  // on failure.
  int Add(CBitmap* image, CBitmap* mask) {
    return ImageList_Add(m_hImageList, *image, mask ? static_cast<HBITMAP>(*mask) : nullptr);
  }
  int Add(CBitmap* image, COLORREF mask) { return ImageList_AddMasked(m_hImageList, *image, mask); }
  // Index -1 makes ImageList_ReplaceIcon append the icon instead of replacing one.
  int Add(HICON icon) { return ImageList_ReplaceIcon(m_hImageList, -1, icon); }
  int Replace(int index, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, index, icon); }
  BOOL Replace(int index, CBitmap* image, CBitmap* mask) {
    return ImageList_Replace(m_hImageList, index, *image,
                             mask ? static_cast<HBITMAP>(*mask) : nullptr);
  }
  BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  // The icon is a new one that the caller must free with DestroyIcon.
  HICON ExtractIcon(int index) { return ImageList_GetIcon(m_hImageList, index, ILD_NORMAL); }
  // `dc` must not be null; `at` is the upper left corner of the image.
  BOOL Draw(CDC* dc, int index, POINT at, UINT style) {
    return ImageList_Draw(m_hImageList, index, dc->m_hDC, at.x, at.y, style);
  }
  COLORREF SetBkColor(COLORREF color) { return ImageList_SetBkColor(m_hImageList, color); }
  BOOL GetIconSize(int* cx, int* cy) const { return ImageList_GetIconSize(m_hImageList, cx, cy); }
};
