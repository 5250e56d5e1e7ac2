// CXHeaderCtrl: the header of the list family, painted by itself over the common header so that a
// column's check image (the header item's image: 1 clear, 2 checked) stands left of a centred
// title. Takes over the list's own header window (SubclassWindow); the header keeps its items,
// clicks and dragging, only the painting is ours. Painting goes through an off-screen context
// when double buffering is on. Lives on its list's thread.
#pragma once

#include "platform/framework/afx_controls.h"
#include "platform/framework/afx_gdi.h"

class CXHeaderCtrl : public CHeaderCtrl {
 public:
  CXHeaderCtrl();
  // Gives the header its images and keeps the size of the first one.
  void SetImageList(HIMAGELIST images);
  int ImageWidth() const { return m_imageWidth; }
  int ImageHeight() const { return m_imageHeight; }
  void SetDoubleBuffer(BOOL on) { m_doubleBuffer = on; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void PreSubclassWindow() override;
  // Items with HDF_OWNERDRAW: drawn by a derived class; the plain header draws nothing there.
  virtual void DrawItem(DRAWITEMSTRUCT* item) {}

 private:
  void ReadColours();
  void ReadImageSize();
  void OnPaint();
  void Paint(CDC& dc);
  void PaintItem(CDC& dc, int index, RECT rect, bool last);

  BOOL m_doubleBuffer = TRUE;
  int m_spacing = 6;
  int m_imageWidth = 0;
  int m_imageHeight = 0;
  COLORREF m_highlight = 0, m_shadow = 0, m_face = 0, m_text = 0;
};
