// Test support: an image list of one square picture in one colour, easy to find in a rendering.
#pragma once

#include "platform/controls/image_list.h"
#include "platform/gdi/gdi.h"

namespace platform::testing {

inline HIMAGELIST SolidImageList(int size, COLORREF colour) {
  HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR24, 1, 0);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP strip = CreateCompatibleBitmap(screen, size, size);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, strip);
  RECT all{0, 0, size, size};
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  SelectObject(dc, old);
  DeleteDC(dc);
  ImageList_Add(images, strip, nullptr);
  DeleteObject(strip);
  return images;
}

}  // namespace platform::testing
