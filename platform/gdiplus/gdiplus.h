// The GDI+ subset: the flat calls (gdiplus_flat.h), the value types (gdiplus_types.h) and the thin
// C++ classes over them (image.h, graphics.h), plus the encoder-list helpers.
#pragma once

#include "platform/gdiplus/gdiplus_flat.h"
#include "platform/gdiplus/gdiplus_types.h"
#include "platform/gdiplus/graphics.h"
#include "platform/gdiplus/image.h"

namespace Gdiplus {

inline Status GetImageEncodersSize(UINT* count, UINT* size) {
  return GdipGetImageEncodersSize(count, size);
}
inline Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
  return GdipGetImageEncoders(count, size, encoders);
}

}  // namespace Gdiplus
