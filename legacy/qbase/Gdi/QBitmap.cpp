/*
 * Loads a bitmap from a resource or a file; both ways end in Load, which hands the new handle to
 * the object before reading its measurements into m_bitmap.
 */
#include "legacy/qbase/Gdi/QBitmap.h"

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/gdi/paint.h"
#include "platform/module/library.h"

bool QBitmap::Load(LPCSTR name, HINSTANCE instance, bool from_file) {
  HANDLE image =
      LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, from_file ? LR_LOADFROMFILE : LR_DEFAULTCOLOR);
  if (image == nullptr)
    throw QGenException(".\\Gdi\\QBitmap", "Load", 334, 10001, static_cast<int>(GetLastError()));
  SetHandle(reinterpret_cast<HGDIOBJ>(image), true);
  m_bitmap = BITMAP{};
  GetInfo(sizeof m_bitmap, &m_bitmap);
  return true;
}

bool QBitmap::LoadResource(UINT id, HINSTANCE instance) {
  // A resource id travels in the low 16 bits of the name pointer, so 0x10005 becomes 5.
  return Load(MAKEINTRESOURCEA(id & 0xFFFF), instance, false);
}

bool QBitmap::LoadFile(LPCSTR file_name, HINSTANCE instance) {
  return Load(file_name, instance, true);
}
