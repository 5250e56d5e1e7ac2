// A bitmap loaded from a module's resources or from a BMP file; the object owns the handle and
// keeps the bitmap's BITMAP record as the loader reports it. Failing loads throw QGenException
// 10001 and keep the earlier bitmap.
#pragma once

#include "legacy/qbase/Gdi/QGDIObject.h"
#include "legacy/qbase/Window/QPoint.h"
#include "platform/gdi/gdi_types.h"

class QBitmap : public QGDIObject {
 public:
  QBitmap() = default;
  ~QBitmap() override = default;

  // LoadImageA of the name (a file with from_file, else a resource of the instance); the new
  // bitmap replaces (and deletes) the old one. True.
  bool Load(LPCSTR name, HINSTANCE instance, bool from_file);
  // The bitmap resource with the id (its low 16 bits) of the instance.
  bool LoadResource(UINT id, HINSTANCE instance);
  bool LoadFile(LPCSTR file_name, HINSTANCE instance);

  HBITMAP GetHandle() const { return reinterpret_cast<HBITMAP>(QGDIObject::GetHandle()); }
  // (width, height).
  QPoint GetSize() const { return QPoint(m_bitmap.bmWidth, m_bitmap.bmHeight); }
  const BITMAP& GetBitmap() const { return m_bitmap; }

 private:
  BITMAP m_bitmap{};
};
