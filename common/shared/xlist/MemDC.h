// CMemDC: an off-screen context for a screen context's clip box, copied back when it goes, so a
// control that paints in layers shows no flicker; a printer context is drawn on directly.
#pragma once

#include "platform/framework/afx_gdi.h"

class CMemDC : public CDC {
 public:
  explicit CMemDC(CDC* target);
  ~CMemDC() override;
  CMemDC(const CMemDC&) = delete;
  CMemDC& operator=(const CMemDC&) = delete;

 private:
  CDC* m_target;
  CBitmap m_bitmap;
  HGDIOBJ m_oldBitmap = nullptr;
  CRect m_clip;
  bool m_offScreen = false;
};
