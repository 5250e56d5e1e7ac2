/*
 * Holds one GDI handle and an ownership flag, without which no deletion happens here; the handle
 * replaced by a selection is only remembered, never deleted.
 */
#include "legacy/qbase/Gdi/QGDIObject.h"

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"

namespace {
constexpr const char* kFile = ".\\Gdi\\QGDIObject";
}

QGDIObject::~QGDIObject() {
  // Calls DeleteObject directly, since Delete may throw.
  if (m_bOwned && m_hObject) DeleteObject(m_hObject);
}

void QGDIObject::SetHandle(HGDIOBJ handle, bool delete_old) {
  if (handle == m_hObject) return;
  // Delete may throw, in which case the new handle is not taken and stays with the caller.
  if (delete_old) Delete();
  m_hObject = handle;
  m_bOwned = true;
}

void QGDIObject::Delete() {
  if (!m_bOwned || !m_hObject) return;
  HGDIOBJ handle = m_hObject;
  // Cleared first, so a failed deletion is not tried again by the destructor.
  m_hObject = nullptr;
  if (!DeleteObject(handle))
    throw QGenException(kFile, "Delete", 56, 6501, static_cast<int>(GetLastError()));
}

int QGDIObject::GetInfo(int size, void* buffer) const {
  if (!m_hObject || size == 0 || !buffer) return 0;
  int written = GetObjectA(m_hObject, size, buffer);
  if (written == 0)
    throw QGenException(kFile, "GetInfo", 105, 6502, static_cast<int>(GetLastError()));
  return written;
}

bool QGDIObject::SetOldObject(HGDIOBJ handle) {
  m_hOldObject = handle;
  m_bOldObject = handle != nullptr;
  return m_bOldObject;
}

void QGDIObject::Attach(HGDIOBJ handle, bool owned) {
  HGDIOBJ old = m_hObject;
  // Read before it is overwritten: an owned font replaced by a stock one must still be deleted.
  bool old_owned = m_bOwned;
  m_hObject = handle;
  m_bOwned = owned;
  // The new handle is kept before the old one goes, so a failed deletion cannot lose it.
  if (old && old_owned && old != handle) DeleteObject(old);
}
