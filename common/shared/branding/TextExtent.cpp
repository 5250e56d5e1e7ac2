/*
 * Measures by byte count in the selected font and turns a failed call into zeros.
 */
#include "common/shared/branding/TextExtent.h"

#include "platform/gdi/text.h"

SIZE GetTextExtent(HDC dc, const std::string& text) {
  SIZE size{0, 0};
  if (!GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size))
    return SIZE{0, 0};
  return size;
}
