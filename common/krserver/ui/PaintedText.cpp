/*
 * Creates and frees the fonts of the painted dialogs and draws their text and bullets, leaving the
 * device context's pen and brush as it found them.
 */
#include "common/krserver/ui/PaintedText.h"

#include "common/krserver/resources/resource.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/text.h"
#include "platform/module/library.h"

namespace {

constexpr char kFace[] = "Ms Sans Serif";

HFONT MakeFont(int height, int weight, bool underline) {
  return CreateFontA(height, 0, 0, 0, weight, FALSE, underline ? TRUE : FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, kFace);
}

}  // namespace

PaintedFonts::PaintedFonts()
    : bold(MakeFont(12, FW_BOLD, false)),
      plain(MakeFont(6, FW_NORMAL, false)),
      underlined(MakeFont(6, FW_NORMAL, true)) {}

PaintedFonts::~PaintedFonts() {
  for (HFONT font : {bold, plain, underlined})
    if (font) DeleteObject(font);
}

// Loaded once, at the first call. The module is found from this function's own address, so the
// resource is looked up in the binary that holds this code, even if that is a DLL.
HCURSOR HandCursor() {
  static const HCURSOR cursor =
      LoadCursorA(platform::ModuleHandleForAddress(reinterpret_cast<const void*>(&HandCursor)),
                  MAKEINTRESOURCEA(IDC_HAND_CURSOR));
  return cursor;
}

// DrawTextA takes a writable rectangle and may change it with some format bits, so it gets a copy.
void DrawTextIn(HDC dc, const std::string& text, const RECT& rect, UINT extra) {
  RECT box = rect;
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_WORDBREAK | extra);
}

void DrawBulletDot(HDC dc, int x, int y) {
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Ellipse(dc, x, y, x + 5, y + 5);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}
