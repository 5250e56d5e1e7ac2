// What the engine's painted dialogs (usage reminder, welcome, about) share: their three fonts of
// the face "Ms Sans Serif", the hand cursor over links, filled bullet dots and text drawn in a
// rectangle with word wrap.
#pragma once

#include <string>

#include "platform/gdi/gdi.h"

class PaintedFonts {
 public:
  // The plain and underlined fonts ask for a 6-pixel cell, the bold one for 12 at weight 700.
  // The face is a raster face, so both asks come out as its smallest size. Character widths
  // follow the face.
  PaintedFonts();
  ~PaintedFonts();
  PaintedFonts(const PaintedFonts&) = delete;
  PaintedFonts& operator=(const PaintedFonts&) = delete;

  HFONT bold = nullptr;
  HFONT plain = nullptr;
  HFONT underlined = nullptr;
};

// The program's own hand cursor (resource 228); shared, never destroyed.
HCURSOR HandCursor();

// Draws the text in the rectangle with the selected font, word-wrapped (plus `extra` format bits).
void DrawTextIn(HDC dc, const std::string& text, const RECT& rect, UINT extra = 0);
// A filled black circle of 5 by 5 pixels with its top left at (x, y).
void DrawBulletDot(HDC dc, int x, int y);
