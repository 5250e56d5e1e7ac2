/*
 * Paints a header control completely by itself: a flat face, the items in their displayed order,
 * dividers between them and one raised frame around them. WM_PAINT leads through OnPaint, which
 * chooses buffered or direct drawing, to Paint for the whole and PaintItem for a single column.
 * Colours and image size are cached in members and refreshed when the system colours or the image
 * list change, so painting can use them directly.
 */
#include "common/shared/xlist/XHeaderCtrl.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/shared/xlist/MemDC.h"
#include "platform/controls/control_types.h"
#include "platform/controls/image_list.h"
#include "platform/controls/rect.h"

#ifndef ODT_HEADER
#define ODT_HEADER 100  // owner drawing of a header item
#endif

CXHeaderCtrl::CXHeaderCtrl() {
  ReadColours();
}

void CXHeaderCtrl::ReadColours() {
  m_highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  m_shadow = ::GetSysColor(COLOR_BTNSHADOW);
  m_face = ::GetSysColor(COLOR_BTNFACE);
  m_text = ::GetSysColor(COLOR_BTNTEXT);
}

void CXHeaderCtrl::ReadImageSize() {
  m_imageWidth = m_imageHeight = 0;
  HIMAGELIST images =
      m_hWnd != nullptr ? reinterpret_cast<HIMAGELIST>(SendMessage(HDM_GETIMAGELIST)) : nullptr;
  if (images != nullptr) ImageList_GetIconSize(images, &m_imageWidth, &m_imageHeight);
}

// Before a window exists only the size is stored. With a window, the message also passes through
// WindowProc, which reads the size again from the control.
void CXHeaderCtrl::SetImageList(HIMAGELIST images) {
  m_imageWidth = m_imageHeight = 0;
  if (images != nullptr) ImageList_GetIconSize(images, &m_imageWidth, &m_imageHeight);
  if (m_hWnd != nullptr) SendMessage(HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
}

void CXHeaderCtrl::PreSubclassWindow() {
  // A control taken over by subclassing may already have an image list, so its size is read here.
  ReadImageSize();
}

LRESULT CXHeaderCtrl::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return TRUE;  // the painting fills everything itself
    case WM_SYSCOLORCHANGE:
      ReadColours();
      break;
    case HDM_SETIMAGELIST: {
      // However the images come, their size is what the painting lays out with.
      const LRESULT old = CHeaderCtrl::WindowProc(message, wparam, lparam);
      ReadImageSize();
      return old;
    }
    default:
      break;
  }
  return CHeaderCtrl::WindowProc(message, wparam, lparam);
}

void CXHeaderCtrl::OnPaint() {
  CPaintDC paint(this);
  if (m_doubleBuffer) {
    // The buffer is destroyed at the end of this block, which copies it to the paint context while
    // that still exists.
    CMemDC buffer(&paint);
    Paint(buffer);
  } else {
    Paint(paint);
  }
}

void CXHeaderCtrl::Paint(CDC& dc) {
  RECT clip{};
  ::GetClipBox(dc, &clip);
  dc.FillSolidRect(&clip, m_face);
  // The saved state lets RestoreDC at the end remove the font and the text settings chosen in
  // between.
  const int saved = dc.SaveDC();
  if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); font != nullptr)
    dc.SelectObject(reinterpret_cast<HGDIOBJ>(font));
  const int count = GetItemCount();
  std::vector<int> order(static_cast<size_t>(std::max(count, 0)));
  // If the control cannot give its display order, the columns are painted in index order.
  if (count > 0 && !SendMessage(HDM_GETORDERARRAY, static_cast<WPARAM>(count),
                                reinterpret_cast<LPARAM>(order.data())))
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  int width = 0;
  RECT client{};
  GetClientRect(&client);
  for (int n = 0; n < count; ++n) {
    const int index = order[static_cast<size_t>(n)];
    RECT rect{};
    if (!SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect)))
      continue;
    width = std::max<int>(width, rect.right);
    // Last is judged by display position, not by index, so after columns are dragged the rightmost
    // one still goes without a divider.
    PaintItem(dc, index, rect, n == count - 1);
  }
  // One raised frame around the titles together; the rest of the header stays flat.
  if (width > 0) {
    const RECT frame{0, 0, width, client.bottom};
    dc.Draw3dRect(&frame, m_highlight, m_shadow);
  }
  dc.RestoreDC(saved);
}

void CXHeaderCtrl::PaintItem(CDC& dc, int index, RECT rect, bool last) {
  char text[81] = {};
  HDITEMA item{};
  item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT | HDI_BITMAP | HDI_IMAGE | HDI_LPARAM;
  item.pszText = text;
  // The size includes the terminator, so at most 80 characters of a title are shown.
  item.cchTextMax = static_cast<int>(sizeof text);
  if (!GetItem(index, &item)) return;
  if (item.fmt & HDF_OWNERDRAW) {
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_HEADER;
    draw.CtlID = static_cast<UINT>(GetDlgCtrlID());
    draw.itemID = static_cast<UINT>(index);
    draw.itemAction = ODA_DRAWENTIRE;
    draw.hwndItem = m_hWnd;
    draw.hDC = dc;
    draw.rcItem = rect;
    draw.itemData = static_cast<ULONG_PTR>(item.lParam);
    // An owner-drawn item replaces the image, bitmap and text below, but still gets its divider.
    DrawItem(&draw);
  } else {
    // The inner rectangle shrinks as parts are placed: the image takes space at the left, the
    // bitmap at the right, and the text is centred in what remains. A part is skipped once no
    // width is left.
    RECT inner = rect;
    ::InflateRect(&inner, -m_spacing, 0);
    HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessage(HDM_GETIMAGELIST));
    // Image 0 is the column without a check image: nothing is drawn for it.
    if (images != nullptr && item.iImage > 0 && inner.right > inner.left) {
      const int saved = dc.SaveDC();
      ::IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
      // Centred vertically: a 16 pixel image in a 20 pixel item starts 2 pixels down. The clip set
      // above keeps a wide image out of the next column.
      ImageList_Draw(images, item.iImage, dc, inner.left,
                     rect.top + (rect.bottom - rect.top - m_imageHeight) / 2, ILD_TRANSPARENT);
      dc.RestoreDC(saved);
      inner.left += m_imageWidth + m_spacing;
    }
    if ((item.fmt & HDF_BITMAP) && item.hbm != nullptr && inner.right > inner.left) {
      BITMAP info{};
      if (::GetObjectA(item.hbm, sizeof info, &info) != 0) {
        CDC source;
        if (source.CreateCompatibleDC(&dc)) {
          HGDIOBJ old = source.SelectObject(reinterpret_cast<HGDIOBJ>(item.hbm));
          // A bitmap larger than the remaining space is cropped to its top left part, not scaled.
          const int w = std::min<int>(info.bmWidth, inner.right - inner.left);
          const int h = std::min<int>(info.bmHeight, rect.bottom - rect.top);
          dc.BitBlt(inner.right - w, rect.top + (rect.bottom - rect.top - h) / 2, w, h, &source, 0,
                    0, SRCCOPY);
          // The bitmap belongs to the header item, so it is deselected before the temporary
          // context goes.
          source.SelectObject(old);
          inner.right -= w + m_spacing;
        }
      }
    }
    if (text[0] != '\0' && inner.right > inner.left) {
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextColor(m_text);
      ::DrawTextA(dc, text, -1, &inner,
                  DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
  }
  if (last) return;
  // The divider: a shadow line with a highlight beside it, a little short of both edges.
  CPen shadow, light;
  shadow.CreatePen(PS_SOLID, 1, m_shadow);
  light.CreatePen(PS_SOLID, 1, m_highlight);
  CPen* old = dc.SelectObject(&shadow);
  // With a right edge of 100 the shadow is at x 99 and the highlight at 100. LineTo leaves out its
  // end point, so in an item 20 high the lines cover y 2 to 17.
  dc.MoveTo(rect.right - 1, rect.top + 2);
  dc.LineTo(rect.right - 1, rect.bottom - 2);
  dc.SelectObject(&light);
  dc.MoveTo(rect.right, rect.top + 2);
  dc.LineTo(rect.right, rect.bottom - 2);
  // The local pens are deleted when this function returns, so neither may still be selected in the
  // context.
  dc.SelectObject(old);
}
