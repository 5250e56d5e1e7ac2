// The sheet of a printer page: paper sizes, resolutions and the printable area, shared by the
// printer catalogue and printer DCs.
#pragma once

#include <optional>

namespace platform::print {

struct PageGeometry {
  int dpi_x = 300, dpi_y = 300;
  int sheet_width = 0, sheet_height = 0;  // the whole sheet in device pixels
  int offset_x = 0, offset_y = 0;         // the printable area's corner on the sheet
  int width = 0, height = 0;              // the printable area in device pixels
};

// Paper sizes the printer DC knows (DMPAPER_LETTER, _LEGAL, _A4, _A5).
bool PaperKnown(int paper);
// Resolutions a printer may have: 72 to 600 dots per inch.
bool ResolutionKnown(int dpi);
// The sheet for a paper size (or a custom size in tenths of a millimetre when both are given),
// an orientation and a resolution; margins are a quarter inch. Empty when a value is out of
// range or the page would be too large to hold.
std::optional<PageGeometry> Geometry(int paper, int custom_width, int custom_length, bool landscape,
                                     int dpi_x, int dpi_y);

}  // namespace platform::print
