/*
 * Borrows a window's client-area context with GetDC and gives it back with ReleaseDC, which needs
 * the same window, so m_hWnd is kept beside m_hDC.
 */
#include "legacy/qbase/Gdi/QClientDC.h"

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/gdi/paint.h"

namespace {
constexpr const char* kClientFile = ".\\Gdi\\QClientDC";
}

QClientDC::QClientDC(HWND hwnd) : QDC(nullptr, true), m_hWnd(hwnd) {
  m_hDC = GetDC(hwnd);
  if (m_hDC == nullptr)
    throw QGenException(kClientFile, "QClientDC", 75, 5501, static_cast<int>(GetLastError()));
}

QClientDC::~QClientDC() {
  try {
    // Frees here because the base destructor would use DeleteDC; with m_hDC cleared it has nothing
    // left to do.
    QClientDC::Free();
  } catch (const QException&) {
  }
}

bool QClientDC::Free() {
  if (!m_bOwned || m_hDC == nullptr) return false;
  // A context without a window is the screen's, and is released the same way.
  if (ReleaseDC(m_hWnd, m_hDC) == 0)
    throw QGenException(kClientFile, "Free", 134, 5502, static_cast<int>(GetLastError()));
  m_hDC = nullptr;
  return true;
}
