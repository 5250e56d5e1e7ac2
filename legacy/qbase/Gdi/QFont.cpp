/*
 * Makes or borrows a GDI font and hands it to QGDIObject::Attach, which deletes an owned
 * predecessor. The handle is checked before Attach, so a failure throws and leaves the current
 * font in place. The point-size overload only works out a height and passes it to the other
 * Create.
 */
#include "legacy/qbase/Gdi/QFont.h"

#include <cmath>

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

namespace {

constexpr const char* kFile = ".\\Gdi\\QFont";

// number * numerator / denominator, rounded half away from zero, as MulDiv computes it.
int ScaleRounded(int number, int numerator, int denominator) {
  // The product below is taken in double, so it cannot overflow int; a zero denominator gives -1,
  // as MulDiv does.
  if (denominator == 0) return -1;
  return static_cast<int>(
      std::llround(static_cast<double>(number) * numerator / static_cast<double>(denominator)));
}

}  // namespace

void QFont::Create(const char* face_name, int height, int weight, bool italic, bool underline) {
  HFONT font = CreateFontA(height, 0, 0, 0, weight, italic ? TRUE : FALSE, underline ? TRUE : FALSE,
                           0, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, 0, face_name);
  if (!font) throw QGenException(kFile, "Create", 68, 10501, static_cast<int>(GetLastError()));
  Attach(reinterpret_cast<HGDIOBJ>(font), true);
}

void QFont::Create(const char* face_name, int point_size, HDC dc, int weight, bool italic,
                   bool underline) {
  // A point is 1/72 inch: 10 points at 96 dpi give 960 / 72 = 13.33, so -13. The minus sign asks
  // for character height rather than cell height.
  int height = -ScaleRounded(point_size, GetDeviceCaps(dc, LOGPIXELSY), 72);
  Create(face_name, height, weight, italic, underline);
}

void QFont::CreateFontIndirect(const LOGFONTA& log_font) {
  HFONT font = CreateFontIndirectA(&log_font);
  if (!font)
    throw QGenException(kFile, "CreateFontIndirect", 102, 10501, static_cast<int>(GetLastError()));
  Attach(reinterpret_cast<HGDIOBJ>(font), true);
}

void QFont::CreateStockFont(int index) {
  switch (index) {
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT:
    case DEFAULT_GUI_FONT:
      break;
    default:
      // Refused before any Win32 call, hence the system error code 0.
      throw QGenException(kFile, "CreateStockFont", 118, 15503, 0);
  }
  HGDIOBJ stock = GetStockObject(index);
  if (!stock)
    throw QGenException(kFile, "CreateStockFont", 127, 15502, static_cast<int>(GetLastError()));
  // Stock objects belong to the system: kept, never deleted.
  Attach(stock, false);
}
