// CAlphaToolBar: the composer frame's toolbar: flat, list-style and transparent, its buttons and
// sizes from a toolbar resource, its images from the bitmap resource of the same id through a
// CAlphaImageList (the normal list for the buttons, the grey list for disabled ones). Display
// texts are never given. Owned by its frame, on the frame's window thread.
#pragma once

#include "formserver/controls/CAlphaImageList.h"
#include "platform/framework/afx_frame.h"

class CAlphaToolBar : public CToolBar {
 public:
  CAlphaToolBar();
  ~CAlphaToolBar() override;

  // The bar as a visible child of `parent` with the id.
  BOOL Create(CWnd* parent, UINT id);
  // Buttons and sizes from the toolbar resource `id` of this module; unless `skip_images`, the
  // images from its bitmap resource. The lists go to the toolbar when everything worked.
  BOOL LoadToolBar(UINT id, BOOL use_alpha, BOOL skip_images);

  CAlphaImageList& GetAlphaImageList() { return m_imageList; }

 protected:
  void OnGetDispInfo(NMHDR* header, LRESULT* result);

  CAlphaImageList m_imageList;

  DECLARE_MESSAGE_MAP()
};
