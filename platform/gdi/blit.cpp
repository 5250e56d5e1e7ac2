// Bit-block transfers: BitBlt and StretchBlt with any ternary raster operation, PatBlt,
// TransparentBlt and AlphaBlend. Stretching samples the nearest source pixel.
#include <algorithm>
#include <cstdlib>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {
namespace {

// Computes destination pixels one at a time from source, pattern and destination values. The
// public calls take the area's lock and resolve their DCs; Map then turns signed logical
// rectangles into positive device rectangles with mirror flags, and ForEachPixel walks the
// drawable part and hands coordinate pairs to a lambda. The lambda mixes the pixel and passes the
// result to Store. BitBlt, StretchBlt and PatBlt share Transfer, while TransparentBlt and
// AlphaBlend have loops of their own over a copied source. BlendPremultiplied takes no lock
// itself, so its caller must hold it.
constexpr std::uint32_t kWhite = 0x00FFFFFF;

// The code is a truth table of eight bits in which source 0 and source 1 entries lie two bits
// apart, so the source matters only if those pairs differ. 0xCC gives 0x33, so it needs a source;
// 0xF0 gives 0xCC & 0x33 = 0, so it does not.
bool UsesSource(std::uint8_t code) {
  return ((code >> 2) ^ code) & 0x33;
}
// Same test for the pattern, whose paired entries lie four bits apart: 0xF0 gives 0x0F and needs
// the brush, 0xCC gives 0 and does not.
bool UsesPattern(std::uint8_t code) {
  return ((code >> 4) ^ code) & 0x0F;
}

struct Mapping {
  RECT dst_bounds;
  int dx, dy, dw, dh;  // device destination rectangle (positive sizes)
  int sx, sy, sw, sh;  // device source rectangle (positive sizes)
  bool mirror_x = false, mirror_y = false;
};

// A negative size counts back from the start and flips the picture along that axis.
void Normalise(int& start, int& size, bool& mirror) {
  // Start 10 with size -4 becomes start 6 with size 4, covering pixels 6 to 9. The flag is toggled
  // rather than set, so negative sizes on both the destination and the source cancel out.
  if (size < 0) {
    start += size;
    size = -size;
    mirror = !mirror;
  }
}

// Normalises signed rectangles; a negative size on one side mirrors the picture.
Mapping Map(Dc& dst, int x, int y, int w, int h, const Dc* src, int sx, int sy, int sw, int sh) {
  Mapping m{};
  m.dst_bounds = dst.Bounds();
  m.dx = dst.Dx(x);
  m.dy = dst.Dy(y);
  m.dw = w;
  m.dh = h;
  Normalise(m.dx, m.dw, m.mirror_x);
  Normalise(m.dy, m.dh, m.mirror_y);
  // Without a source DC there are no origins to apply, and the coordinates index the caller's
  // pixel array directly.
  m.sx = src ? src->Dx(sx) : sx;
  m.sy = src ? src->Dy(sy) : sy;
  m.sw = sw;
  m.sh = sh;
  Normalise(m.sx, m.sw, m.mirror_x);
  Normalise(m.sy, m.sh, m.mirror_y);
  return m;
}

// Calls f(dst x, dst y, src x, src y) for every destination pixel inside the drawable area whose
// source pixel lies inside the source bitmap.
template <class F>
void ForEachPixel(const Mapping& m, int src_width, int src_height, F&& f) {
  // Only the destination pixels inside the drawable area are visited.
  int j0 = std::max(0, m.dst_bounds.top - m.dy), j1 = std::min(m.dh, m.dst_bounds.bottom - m.dy);
  // i and j count from the rectangle's own corner, not from the clip, so clipping leaves the
  // scaling of the remaining pixels unchanged.
  int i0 = std::max(0, m.dst_bounds.left - m.dx), i1 = std::min(m.dw, m.dst_bounds.right - m.dx);
  for (int j = j0; j < j1; ++j) {
    int y = m.dy + j;
    // Samples at the centre of the destination pixel: 2 source rows over 4 destination rows give
    // 0, 0, 1, 1, and 4 rows over 2 give 1 and 3. The 64-bit product avoids overflow, and a
    // destination height of 0 never gets here because the loop is then empty.
    int v = static_cast<int>((static_cast<long long>(j) * 2 + 1) * m.sh / (2LL * m.dh));
    if (m.mirror_y) v = m.sh - 1 - v;
    int syy = m.sy + v;
    // A row outside the source leaves the destination row as it was; nothing is filled in.
    if (syy < 0 || syy >= src_height) continue;
    for (int i = i0; i < i1; ++i) {
      int x = m.dx + i;
      int u = static_cast<int>((static_cast<long long>(i) * 2 + 1) * m.sw / (2LL * m.dw));
      if (m.mirror_x) u = m.sw - 1 - u;
      int sxx = m.sx + u;
      if (sxx < 0 || sxx >= src_width) continue;
      f(x, y, sxx, syy);
    }
  }
}

// The source pixel as the destination sees it: monochrome sources take the destination's
// text colour (black) and background colour (white); colour pixels going to a monochrome
// destination are white where they match the source's background colour.
std::uint32_t SourcePixel(const Dc& dst, const Bitmap& target, const Dc& src, Bitmap& source, int x,
                          int y) {
  std::uint32_t s = source.Row(y)[x];
  if (source.IsMono() && !target.IsMono())
    return PixelFromColor((s & kWhite) ? dst.state.bk_color : dst.state.text_color);
  // Only the low 24 bits are compared, so the reserved byte of a pixel cannot spoil a match with
  // the background colour.
  if (!source.IsMono() && target.IsMono())
    return (s & kWhite) == PixelFromColor(src.state.bk_color) ? kWhite : 0;
  return s;
}

// Takes device coordinates. Hatch gaps get the DC's background colour whatever its background
// mode, and a null brush counts as 0.
std::uint32_t PatternPixel(const Dc& dc, int x, int y) {
  const Brush& brush = *dc.state.brush;
  if (brush.log.lbStyle == BS_NULL) return 0;
  auto c = brush.At(x, y);
  return c ? *c : PixelFromColor(dc.state.bk_color);
}

// On a monochrome target any nonzero colour bit gives white, so 0x000001 is stored as 0xFFFFFF.
// The high byte is ignored for that choice.
void Store(Bitmap& target, int x, int y, std::uint32_t value) {
  if (target.IsMono()) value = (value & kWhite) ? kWhite : 0;
  target.Row(y)[x] = value;
}

BOOL Transfer(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh,
              DWORD rop) {
  // The operation code sits in bits 16 to 23: SRCCOPY, 0x00CC0020, gives 0xCC.
  std::uint8_t code = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
  auto dst = FindDc(hdst);
  if (!dst) return FALSE;
  Bitmap* target = dst->Target();
  if (!target) return FALSE;
  DcRef src;
  Bitmap* source = nullptr;
  // The source handle is looked up only when the operation reads it, so a pattern fill through
  // BitBlt may pass a null source DC.
  if (UsesSource(code)) {
    src = FindDc(hsrc);
    if (!src || !(source = src->Target())) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  // For an operation without a source, the caller's source size is ignored, so a zero there does
  // not end the call as an empty transfer.
  if (!source) {
    sw = w;
    sh = h;
  }
  // Comes after the handle checks, so an empty transfer still fails on an unknown DC.
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return TRUE;
  Mapping m = Map(*dst, x, y, w, h, src.get(), sx, sy, sw, sh);
  // Copy the source first when it is the destination, so overlapping transfers read old pixels.
  Bitmap snapshot;
  // Compares bitmaps rather than DCs, so two DCs that draw on the same bitmap are covered as well.
  if (source == target) {
    snapshot = *source;
    source = &snapshot;
  }
  bool pattern = UsesPattern(code);
  int src_w = source ? source->width : INT32_MAX, src_h = source ? source->height : INT32_MAX;
  ForEachPixel(m, src_w, src_h, [&](int dx, int dy, int sxx, int syy) {
    std::uint32_t s = source ? SourcePixel(*dst, *target, *src, *source, sxx, syy) : 0;
    std::uint32_t p = pattern ? PatternPixel(*dst, dx, dy) : 0;
    // The pattern must be pure black or white before the bits are combined. Red 0xFF0000 XORed
    // with a white pixel would leave 0x00FFFF, which Store turns white; reduced to white first, it
    // gives 0, black.
    if (pattern && target->IsMono()) p = (p & kWhite) ? kWhite : 0;
    std::uint32_t d = target->Row(dy)[dx];
    Store(*target, dx, dy, code == 0xCC ? s : Rop3(code, p, s, d));
  });
  return TRUE;
}

}  // namespace

void BlendPremultiplied(Dc& dc, int x, int y, int width, int height,
                        const std::vector<std::uint32_t>& source, int source_width,
                        int source_height) {
  Bitmap* target = dc.Target();
  if (!target || width <= 0 || height <= 0) return;
  Mapping m = Map(dc, x, y, width, height, nullptr, 0, 0, source_width, source_height);
  ForEachPixel(m, source_width, source_height, [&](int dx, int dy, int sx, int sy) {
    // The array is read top row first, without padding, and must hold source_width * source_height
    // pixels.
    std::uint32_t s = source[static_cast<std::size_t>(sy) * source_width + sx];
    std::uint32_t a = s >> 24;
    if (a == 0) return;
    std::uint32_t d = target->Row(dy)[dx], out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      std::uint32_t sc = (s >> shift) & 0xFF, dc_ = (d >> shift) & 0xFF;
      // Source channels already carry their alpha, so only the destination is weighted; adding 127
      // rounds to the nearest value. With a = 128, sc = 128 and a destination of 255 the sum is
      // 128 + 127 = 255.
      std::uint32_t v = sc + (dc_ * (255 - a) + 127) / 255;
      // A channel larger than its alpha can push the sum over 255; without the cap it would spill
      // into the next channel.
      out |= std::min<std::uint32_t>(v, 255) << shift;
    }
    Store(*target, dx, dy, out);
  });
}

}  // namespace platform::gdi

using namespace platform::gdi;

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  std::lock_guard lock(Lock());
  return Transfer(dst, x, y, width, height, src, sx, sy, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth,
                int sheight, DWORD rop) {
  std::lock_guard lock(Lock());
  return Transfer(dst, x, y, width, height, src, sx, sy, swidth, sheight, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  std::lock_guard lock(Lock());
  // Checked before the DC lookup, so an operation such as SRCCOPY fails as a bad parameter, not as
  // a bad handle.
  if (UsesSource(static_cast<std::uint8_t>((rop >> 16) & 0xFF))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Transfer(hdc, x, y, width, height, nullptr, 0, 0, width, height, rop);
}

BOOL TransparentBlt(HDC hdst, int x, int y, int width, int height, HDC hsrc, int sx, int sy,
                    int swidth, int sheight, UINT transparent) {
  std::lock_guard lock(Lock());
  auto dst = FindDc(hdst);
  auto src = FindDc(hsrc);
  if (!dst || !src || !dst->Target() || !src->Target()) return FALSE;
  if (width <= 0 || height <= 0 || swidth <= 0 || sheight <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Bitmap* target = dst->Target();
  // Copied even when the bitmaps differ, so an overlapping transfer within one bitmap reads the
  // old pixels.
  Bitmap source = *src->Target();
  std::uint32_t key = PixelFromColor(transparent);
  Mapping m = Map(*dst, x, y, width, height, src.get(), sx, sy, swidth, sheight);
  ForEachPixel(m, source.width, source.height, [&](int dx, int dy, int sxx, int syy) {
    std::uint32_t s = SourcePixel(*dst, *target, *src, source, sxx, syy);
    // The key is matched against the stored source pixel, before SourcePixel's mono or colour
    // conversion. A red key, COLORREF 0x0000FF, is compared as 0xFF0000.
    if ((source.Row(syy)[sxx] & kWhite) == key) return;
    Store(*target, dx, dy, s);
  });
  return TRUE;
}

BOOL AlphaBlend(HDC hdst, int x, int y, int width, int height, HDC hsrc, int sx, int sy, int swidth,
                int sheight, BLENDFUNCTION blend) {
  std::lock_guard lock(Lock());
  auto dst = FindDc(hdst);
  auto src = FindDc(hsrc);
  if (!dst || !src || !dst->Target() || !src->Target()) return FALSE;
  if (blend.BlendOp != AC_SRC_OVER || blend.BlendFlags != 0 ||
      (blend.AlphaFormat & ~AC_SRC_ALPHA) != 0) {
    Unsupported("AlphaBlend", "blend function", blend.BlendOp | (blend.AlphaFormat << 8));
    return FALSE;
  }
  // Negative sizes are refused, so nothing is mirrored here; a zero destination size succeeds and
  // draws nothing.
  if (width < 0 || height < 0 || swidth < 0 || sheight < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Bitmap* target = dst->Target();
  Bitmap source = *src->Target();
  std::uint32_t constant = blend.SourceConstantAlpha;
  bool per_pixel = blend.AlphaFormat & AC_SRC_ALPHA;
  Mapping m = Map(*dst, x, y, width, height, src.get(), sx, sy, swidth, sheight);
  ForEachPixel(m, source.width, source.height, [&](int dx, int dy, int sxx, int syy) {
    std::uint32_t s = source.Row(syy)[sxx], d = target->Row(dy)[dx], out = 0;
    // The pixel's alpha is scaled by the constant: 128 with a constant of 128 gives (16384 + 127)
    // / 255 = 64.
    std::uint32_t sa = per_pixel ? ((s >> 24) * constant + 127) / 255 : constant;
    for (int shift = 0; shift < 32; shift += 8) {
      // The colour is scaled by the constant alone, since per-pixel alpha is expected to be
      // multiplied in already. With a constant of 128 and no per-pixel alpha, source 200 over
      // destination 100 gives 100 + 50 = 150.
      std::uint32_t sc = (((s >> shift) & 0xFF) * constant + 127) / 255;
      std::uint32_t dc_ = (d >> shift) & 0xFF;
      std::uint32_t v = sc + (dc_ * (255 - sa) + 127) / 255;
      out |= std::min<std::uint32_t>(v, 255) << shift;
    }
    Store(*target, dx, dy, out);
  });
  return TRUE;
}
