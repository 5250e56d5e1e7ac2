/*
 * Redirects drawing into a bitmap the size of the target's clip box and copies it to the target on
 * destruction, so the target must outlive this object.
 */
#include "common/shared/xlist/MemDC.h"

#include "platform/gdi/print_dc.h"

CMemDC::CMemDC(CDC* target) : m_target(target) {
  m_offScreen = target->GetDeviceCaps(TECHNOLOGY) != DT_RASPRINTER;
  ::GetClipBox(target->GetSafeHdc(), &m_clip);
  if (m_offScreen && CreateCompatibleDC(target) &&
      m_bitmap.CreateCompatibleBitmap(target, m_clip.Width(), m_clip.Height())) {
    m_oldBitmap = SelectObject(static_cast<HGDIOBJ>(m_bitmap.GetSafeHandle()));
    ::SetWindowOrgEx(GetSafeHdc(), m_clip.left, m_clip.top, nullptr);
  } else {
    // A printer or a failed bitmap ends here: the target's own handle is borrowed, and drawing
    // goes straight to it.
    if (GetSafeHdc() != nullptr) DeleteDC();
    m_offScreen = false;
    Attach(target->GetSafeHdc());
  }
}

CMemDC::~CMemDC() {
  if (m_offScreen) {
    m_target->BitBlt(m_clip.left, m_clip.top, m_clip.Width(), m_clip.Height(), this, m_clip.left,
                     m_clip.top, SRCCOPY);
    SelectObject(m_oldBitmap);
    DeleteDC();
  } else {
    // Gives the borrowed handle back, so the base destructor does not delete the target's context.
    Detach();
  }
}
