// CAlphaImageList: three parallel image lists for one set of toolbar images: the images as they
// are, a darkened copy and a grey copy (for disabled buttons). Where the common controls draw
// alpha (version 6 and later) the images are kept at 32 bits with their alpha; elsewhere at 24
// bits with silver (192, 192, 192) as the transparent colour, or at 16 colours without the
// copies when alpha was not asked for. Bitmaps come from the resources of the module this code
// is linked into. Owned by the toolbar or frame that made it, on its window thread.
#pragma once

#include "platform/framework/afx_controls.h"

class CAlphaImageList {
 public:
  enum Kind { kNormal = 0, kDark = 1, kGrey = 2 };

  CAlphaImageList();
  virtual ~CAlphaImageList();
  CAlphaImageList(const CAlphaImageList&) = delete;
  CAlphaImageList& operator=(const CAlphaImageList&) = delete;

  // Empties the lists and makes them anew for images of width x height; false (width and height
  // -1) when a list cannot be made.
  BOOL Create(int width, int height, BOOL use_alpha, int initial_count);
  // Adds a strip of images to every list in use; true only when every addition worked.
  BOOL AddBitmap(HBITMAP bitmap);
  // The bitmap resource `id` of this module as a strip; false before a successful Create or when
  // the resource is missing.
  BOOL LoadBitmap(UINT id);
  // The list of a kind (0 normal, 1 dark, 2 grey); null for any other.
  HIMAGELIST GetImageList(int kind) const;

  int GetColorDepth() const { return m_nColorDepth; }
  int GetImageWidth() const { return m_nWidth; }
  int GetImageHeight() const { return m_nHeight; }

  // The copies' pixel rules, on one channel triple: the grey level of a pixel and a darkened
  // channel.
  static BYTE GreyLevel(BYTE red, BYTE green, BYTE blue);
  static BYTE DarkChannel(BYTE value);

 private:
  void DestroyLists();
  BOOL AddCopy(HIMAGELIST list, const BITMAPINFO& info, const std::vector<BYTE>& pixels,
               bool masked);

  HIMAGELIST m_hNormal = nullptr;
  HIMAGELIST m_hDark = nullptr;
  HIMAGELIST m_hGrey = nullptr;
  int m_nColorDepth = ILC_COLOR4;
  int m_nWidth = -1;
  int m_nHeight = -1;
};
