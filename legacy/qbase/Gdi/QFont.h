// A font handle: created from a face name and size, from a LOGFONTA, or borrowed from the stock
// fonts. A created font is owned (deleted with the object); a stock font never is.
#pragma once

#include "legacy/qbase/Gdi/QGDIObject.h"
#include "platform/base/types.h"
#include "platform/gdi/gdi_types.h"

class QFont : public QGDIObject {
 public:
  QFont() = default;

  HFONT GetFont() const { return reinterpret_cast<HFONT>(GetHandle()); }

  // `height` in logical units as CreateFontA takes it (negative: character height).
  void Create(const char* face_name, int height, int weight, bool italic, bool underline);
  // A size in points on the given device context.
  void Create(const char* face_name, int point_size, HDC dc, int weight, bool italic,
              bool underline);
  void CreateFontIndirect(const LOGFONTA& font);
  // OEM_FIXED_FONT .. DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT and DEFAULT_GUI_FONT; any other index
  // throws QGenException 15503.
  void CreateStockFont(int index);
};
