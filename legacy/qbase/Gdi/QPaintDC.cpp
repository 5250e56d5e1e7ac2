/*
 * Brackets painting: the constructor calls BeginPaint and Free calls EndPaint with the same
 * m_paint, which is therefore zeroed only afterwards.
 */
#include "legacy/qbase/Gdi/QPaintDC.h"

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/gdi/paint.h"

QPaintDC::QPaintDC(HWND hwnd) : QDC(nullptr, true), m_hWnd(hwnd) {
  m_hDC = BeginPaint(hwnd, &m_paint);
}

QPaintDC::~QPaintDC() {
  QPaintDC::Free();
}

bool QPaintDC::Free() {
  if (!m_bOwned || m_hDC == nullptr) return false;
  if (m_hWnd != nullptr) EndPaint(m_hWnd, &m_paint);
  m_paint = PAINTSTRUCT{};
  m_hDC = nullptr;
  return true;
}
