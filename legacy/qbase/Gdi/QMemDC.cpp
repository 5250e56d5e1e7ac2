/*
 * Loads a bitmap and keeps it selected in a memory context; the context outlives each bitmap, and
 * a reload reuses it.
 */
#include "legacy/qbase/Gdi/QMemDC.h"

#include "legacy/qbase/Exception/QException.h"

QMemDC::QMemDC() : QDC(nullptr, true) {}

QMemDC::~QMemDC() {
  try {
    QMemDC::Free();
  } catch (const QException&) {
  }
}

template <class LoadStep>
bool QMemDC::LoadBitmap(QDC& compatible, LoadStep load) {
  if (m_bitmap) Free();
  if (m_hDC == nullptr) compatible.CreateCompatibleDC(*this);
  m_bitmap = std::make_unique<QBitmap>();
  // A throwing load leaves an empty, unselected QBitmap behind, which the next Free simply drops.
  load(*m_bitmap);
  return SelectObject(*m_bitmap);
}

bool QMemDC::LoadBitmapFile(QDC& compatible, LPCSTR file_name, HINSTANCE instance) {
  return LoadBitmap(compatible, [&](QBitmap& bitmap) { bitmap.LoadFile(file_name, instance); });
}

bool QMemDC::LoadBitmapResource(QDC& compatible, UINT id, HINSTANCE instance) {
  return LoadBitmap(compatible, [&](QBitmap& bitmap) { bitmap.LoadResource(id, instance); });
}

bool QMemDC::Free() {
  if (!m_bitmap) return false;
  // GDI does not delete a bitmap that is still selected, so it is taken out first.
  UnSelectObject(*m_bitmap);
  m_bitmap.reset();
  return true;
}
