// Bitmaps and icons from files, and icon drawing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/text.h"

namespace platform::gdi {
namespace {

constexpr int kDefaultIconSize = 32;  // the system's large icon size
// 64 MiB, tested before the buffer is allocated; a file of exactly this size still passes.
constexpr std::size_t kMaxFileBytes = 64u << 20;
// The most pixels a picture may have, decoded or scaled: the picture decoder's own cap.
constexpr long long kMaxPixels = 1LL << 26;

// Reads four bytes, low byte first: 36 00 00 00 (hex) is 54. Nothing is checked here, so the
// caller must know that at + 3 lies inside the buffer. The top byte is made unsigned before the
// shift, since 0x80 or more would run into the sign bit of an int.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// The same byte order and the same duty for the caller, with at + 1 as the last byte read.
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The whole file as bytes, or nullopt with the last error set. A file that can't be opened counts
// as not found, whatever the cause.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& name) {
  std::ifstream in(FileName(name), std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  in.seekg(0, std::ios::end);
  auto length = in.tellg();
  // tellg answers -1 on failure, so the sign is tested before the cast makes it a huge size. An
  // empty file passes and is turned away later by the decoders' minimum sizes.
  if (length < 0 || static_cast<std::size_t>(length) > kMaxFileBytes) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  // Measuring left the position at the end, where a read would get nothing.
  in.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  in.read(reinterpret_cast<char*>(bytes.data()), length);
  return bytes;
}

// Straight-alpha BGRA pixels, top-down.
struct Pixels {
  // bgra holds width * height words of the form 0xAARRGGBB, row after row without padding; the
  // loops below index it as y * width + x.
  int width = 0, height = 0;
  std::vector<std::uint32_t> bgra;
};

// Turns the picture's R, G, B, A bytes into words: 10 20 30 FF (hex) becomes 0xFF102030.
Pixels FromPicture(const Picture& p) {
  Pixels out{p.width(), p.height(), {}};
  out.bgra.resize(static_cast<std::size_t>(p.width()) * p.height());
  for (std::size_t i = 0; i < out.bgra.size(); ++i) {
    const std::uint8_t* c = &p.rgba()[i * 4];
    out.bgra[i] = (static_cast<std::uint32_t>(c[3]) << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
  }
  return out;
}

// The inverse of FromPicture, needed to have an icon scaled by Picture.
Picture ToPicture(const Pixels& p) {
  std::vector<std::uint8_t> rgba(p.bgra.size() * 4);
  for (std::size_t i = 0; i < p.bgra.size(); ++i) {
    std::uint32_t v = p.bgra[i];
    rgba[i * 4] = (v >> 16) & 0xFF;
    rgba[i * 4 + 1] = (v >> 8) & 0xFF;
    rgba[i * 4 + 2] = v & 0xFF;
    rgba[i * 4 + 3] = v >> 24;
  }
  return Picture(p.width, p.height, std::move(rgba));
}

// A BMP file: 32-bit files are read here so their alpha bytes stay as stored; others go through
// the picture decoder (their reserved byte becomes 0, as in a DIB). Answers the file's depth.
std::optional<Pixels> DecodeBmp(const std::vector<std::uint8_t>& file, int* depth) {
  // 54 is the 14-byte file header plus the 40-byte info header, so the fixed fields read below, up
  // to byte 33, are inside the file.
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  std::uint32_t bits_at = Le32(file, 10), header = Le32(file, 14);
  // Refuses the older, shorter headers, whose fields lie elsewhere. That the header fits in the
  // file also covers the mask reads below: a header of 52 bytes ends at byte 66, and the last mask
  // ends there too.
  if (header < 40 || 14 + static_cast<std::size_t>(header) > file.size()) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  auto width = static_cast<std::int32_t>(Le32(file, 18));
  auto height = static_cast<std::int32_t>(Le32(file, 22));
  int bpp = Le16(file, 28);
  std::uint32_t compression = Le32(file, 30);
  *depth = bpp;
  // A negative height is valid and means top-down rows. INT32_MIN is ruled out before std::abs
  // sees it, because it has no positive counterpart in an int. The product is formed in 64 bits,
  // so it can't wrap below the cap.
  if (width <= 0 || height == 0 || height == INT32_MIN ||
      static_cast<long long>(width) * std::abs(height) > kMaxPixels) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  // With these masks the layout is the same as plain BI_RGB, so the rows can be copied as they
  // are. Other masks, or masks stored behind a 40-byte header, go to the picture decoder.
  bool standard_masks = compression == BI_BITFIELDS && header >= 52 &&
                        Le32(file, 54) == 0x00FF0000 && Le32(file, 58) == 0x0000FF00 &&
                        Le32(file, 62) == 0x000000FF;
  if (bpp == 32 && (compression == BI_RGB || standard_masks)) {
    int h = std::abs(height);
    std::size_t need = static_cast<std::size_t>(width) * h * 4;
    // The offset is compared first, otherwise the unsigned subtraction could wrap and let a short
    // file pass. A 2 x 2 picture needs 16 bytes from bits_at on.
    if (bits_at > file.size() || file.size() - bits_at < need) {
      SetLastError(ERROR_INVALID_DATA);
      return std::nullopt;
    }
    Pixels out{width, h, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * h)};
    for (int y = 0; y < h; ++y) {
      // Output rows run top-down. In a bottom-up file of 3 rows, output row 0 comes from file row
      // 2. Rows of 32-bit pixels need no padding, so width * 4 is the distance between them.
      int src_row = height > 0 ? h - 1 - y : y;
      std::memcpy(&out.bgra[static_cast<std::size_t>(y) * width],
                  file.data() + bits_at + static_cast<std::size_t>(src_row) * width * 4,
                  static_cast<std::size_t>(width) * 4);
    }
    return out;
  }
  auto picture = Picture::LoadMemory(file.data(), file.size());
  if (!picture) return std::nullopt;
  Pixels out = FromPicture(*picture);
  for (auto& p : out.bgra) p &= 0x00FFFFFF;
  return out;
}

// Source positions are computed in 64 bits: a wide picture times a wide target overflows int.
Pixels ScaleNearest(const Pixels& in, int width, int height) {
  Pixels out{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    const auto row = static_cast<std::size_t>(static_cast<std::int64_t>(y) * in.height / height);
    for (int x = 0; x < width; ++x) {
      const auto column = static_cast<std::size_t>(static_cast<std::int64_t>(x) * in.width / width);
      out.bgra[static_cast<std::size_t>(y) * width + x] = in.bgra[row * in.width + column];
    }
  }
  return out;
}

// The icon directory entry nearest the wanted size (exact size first, then the most colours).
std::optional<Pixels> DecodeIco(const std::vector<std::uint8_t>& file, int want_w, int want_h,
                                DWORD* hot_x, DWORD* hot_y) {
  // The file starts with three 16-bit values: 0, the type (1 for icons, 2 for cursors) and the
  // number of entries.
  if (file.size() < 6 || Le16(file, 0) != 0 || (Le16(file, 2) != 1 && Le16(file, 2) != 2)) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  bool cursor = Le16(file, 2) == 2;
  int count = Le16(file, 4);
  // Once the whole directory of 16-byte entries is known to be in the file, the loop can read any
  // entry without further checks. An empty directory is refused, so best is a real index after the
  // loop.
  if (count == 0 || file.size() < 6 + 16 * static_cast<std::size_t>(count)) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  int best = -1;
  long best_score = 0;
  for (int i = 0; i < count; ++i) {
    std::size_t e = 6 + 16 * static_cast<std::size_t>(i);
    // The size is stored in one byte, where 0 stands for 256.
    int w = file[e] ? file[e] : 256, h = file[e + 1] ? file[e + 1] : 256;
    // Cursor entries keep the hotspot's y where icons keep the depth. One fixed value for them all
    // takes depth out of the choice.
    int bpp = cursor ? 32 : Le16(file, e + 6);
    // Without a wanted size the first entry's size is wanted.
    int tw = want_w ? want_w : (file[6] ? file[6] : 256);
    int th = want_h ? want_h : (file[7] ? file[7] : 256);
    long distance = std::abs(w - tw) + std::abs(h - th);
    // Prefer the exact size, then larger pictures (scaled down) over smaller ones, then depth.
    long score = distance * 1000 + (w < tw ? 500 : 0) - bpp;
    // The lowest score wins, and on a tie the earlier entry stays. Wanting 32 x 32 at 32 bits, a
    // 48 x 48 entry scores 32 * 1000 - 32 = 31968 and a 16 x 16 one 32000 + 500 - 32 = 32468, so
    // the larger is taken. Among exact sizes, 32 bits (-32) beats 8 bits (-8).
    if (best < 0 || score < best_score) {
      best = i;
      best_score = score;
    }
  }
  std::size_t e = 6 + 16 * static_cast<std::size_t>(best);
  std::uint32_t size = Le32(file, e + 8), offset = Le32(file, e + 12);
  // Testing the offset first keeps the subtraction from wrapping. The minimum of 8 bytes covers
  // the signature compare that follows.
  if (offset > file.size() || size > file.size() - offset || size < 8) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  std::optional<Picture> picture;
  static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  // An entry may hold a complete PNG file, which the decoder can take directly. The others hold a
  // bitmap without a file header and need the wrapping below.
  if (std::memcmp(file.data() + offset, kPng, 4) == 0) {
    picture = Picture::LoadMemory(file.data() + offset, size);
  } else {
    // One entry on its own, as a small icon file for the decoder.
    std::vector<std::uint8_t> one(22);
    // The type is 1 for cursors too, so the decoder sees an ordinary icon file with one entry.
    one[2] = 1;
    one[4] = 1;
    // Width, height, colour count, planes and depth are taken over; the size and offset that
    // follow are written anew, because the offset changes.
    std::memcpy(&one[6], &file[e], 8);
    // A cursor's entry has the hotspot in the place of planes and depth, and the file built here
    // claims to be an icon.
    if (cursor) {
      one[10] = 1;  // planes
      one[12] = 32;
      one[13] = 0;
    }
    one[14] = size & 0xFF;
    one[15] = (size >> 8) & 0xFF;
    one[16] = (size >> 16) & 0xFF;
    one[17] = (size >> 24) & 0xFF;
    // The picture follows straight after the 6-byte header and the single 16-byte entry.
    one[18] = 22;
    one.insert(one.end(), file.begin() + offset, file.begin() + offset + size);
    picture = Picture::LoadMemory(one.data(), one.size());
  }
  // The hotspot is written only on success. For a cursor it comes from the entry, in pixels of the
  // picture at its stored size; an icon gets its centre.
  if (!picture) return std::nullopt;
  *hot_x = cursor ? Le16(file, e + 4) : static_cast<DWORD>(picture->width() / 2);
  *hot_y = cursor ? Le16(file, e + 6) : static_cast<DWORD>(picture->height() / 2);
  return FromPicture(*picture);
}

}  // namespace

// Registers a new icon from width * height straight-alpha words, which are copied, so the caller
// keeps its buffer. The hotspot starts at the centre, and callers that know a better one set it
// afterwards. The callers in this file hold Lock().
HICON MakeIcon(int width, int height, const std::uint32_t* straight, bool is_icon) {
  auto icon = std::make_shared<Icon>();
  icon->width = width;
  icon->height = height;
  icon->is_icon = is_icon;
  icon->hot_x = static_cast<DWORD>(width / 2);
  icon->hot_y = static_cast<DWORD>(height / 2);
  icon->premultiplied.resize(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < icon->premultiplied.size(); ++i) {
    std::uint32_t p = straight[i], a = p >> 24;
    // Multiplies a channel by alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255 =
    // 100. Alpha 255 leaves it unchanged and alpha 0 gives 0. The result can't exceed alpha, so it
    // stays in its byte.
    auto pm = [&](int shift) { return ((((p >> shift) & 0xFF) * a + 127) / 255) << shift; };
    icon->premultiplied[i] = (a << 24) | pm(16) | pm(8) | pm(0);
  }
  return ToHandle<HICON>(Register(icon));
}

}  // namespace platform::gdi

using namespace platform::gdi;
using platform::Picture;

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  // Colour mapping of LR_LOADMAP3DCOLORS touches colour tables only; our pictures have none to
  // map in the classic scheme.
  constexpr UINT kAccepted = LR_LOADFROMFILE | LR_DEFAULTSIZE | LR_CREATEDIBSECTION | LR_SHARED |
                             LR_VGACOLOR | LR_LOADMAP3DCOLORS;
  // A flag that isn't handled fails the call instead of being ignored, LR_MONOCHROME and
  // LR_LOADTRANSPARENT among them.
  if (flags & ~kAccepted) {
    std::lock_guard lock(Lock());
    Unsupported("LoadImageA", "flags", flags & ~kAccepted);
    return nullptr;
  }
  // The name has to be tested before ReadFile, where it becomes a std::string, which must not be
  // built from null.
  if (cx < 0 || cy < 0 || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!(flags & LR_LOADFROMFILE))
    return platform::gdi::LoadResourceImage(instance, name, type, cx, cy, flags);
  // Reading runs without the lock; ImageFromFileBytes takes it once the pixels are decoded, so
  // slow files don't hold up other drawing.
  auto file = ReadFile(name);
  if (!file) return nullptr;
  return platform::gdi::ImageFromFileBytes(*file, type, cx, cy, flags);
}

// Decodes first, then scales, then registers under the lock. A size of 0 keeps that side;
// LR_DEFAULTSIZE matters for icons and cursors but has no effect on bitmaps.
HANDLE platform::gdi::ImageFromFileBytes(const std::vector<std::uint8_t>& bytes, UINT type, int cx,
                                         int cy, UINT flags) {
  const std::vector<std::uint8_t>* file = &bytes;
  if (type == IMAGE_BITMAP) {
    int depth = 32;
    auto pixels = DecodeBmp(*file, &depth);
    if (!pixels) return nullptr;
    if ((cx && cx != pixels->width) || (cy && cy != pixels->height)) {
      // Each side is settled by itself, without keeping the proportions: 640 x 480 with cx 320 and
      // cy 0 becomes 320 x 480.
      const int width = cx ? cx : pixels->width, height = cy ? cy : pixels->height;
      // One side asked for and the other kept can make a copy far larger than the file's own.
      if (static_cast<long long>(width) * height > kMaxPixels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      *pixels = ScaleNearest(*pixels, width, height);
    }
    std::lock_guard lock(Lock());
    // 24-bit files keep their own layout, so their bits can be handed out as they are.
    auto b = depth == 24 ? NewPackedBitmap(pixels->width, pixels->height)
                         : NewBitmap(pixels->width, pixels->height, depth);
    b->dib = true;
    b->bottom_up = !b->IsPacked();
    // Row() is addressed as 32-bit pixels whatever the depth, packed bitmaps included, so one copy
    // of width * 4 bytes serves both kinds.
    for (int y = 0; y < b->height; ++y)
      std::memcpy(b->Row(y), &pixels->bgra[static_cast<std::size_t>(y) * b->width],
                  static_cast<std::size_t>(b->width) * 4);
    b->Push();
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(Register(b)));
  }
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
    // A given size wins, then the default size. The 0 that is left lets DecodeIco go by the first
    // entry and skips the scaling below.
    int want_w = cx ? cx : (flags & LR_DEFAULTSIZE) ? kDefaultIconSize : 0;
    int want_h = cy ? cy : (flags & LR_DEFAULTSIZE) ? kDefaultIconSize : 0;
    DWORD hot_x = 0, hot_y = 0;
    auto pixels = DecodeIco(*file, want_w, want_h, &hot_x, &hot_y);
    if (!pixels) return nullptr;
    // The chosen entry is the nearest, not always the right size. Asked for 24 x 24 from a file
    // with 16 and 32, DecodeIco picks 32 (score 16000 against 16500, less depth), and it is scaled
    // down here.
    if ((want_w && want_w != pixels->width) || (want_h && want_h != pixels->height)) {
      auto scaled = ToPicture(*pixels).Scaled(want_w ? want_w : pixels->width,
                                              want_h ? want_h : pixels->height);
      if (!scaled) return nullptr;
      *pixels = FromPicture(*scaled);
      hot_x = static_cast<DWORD>(pixels->width / 2);
      hot_y = static_cast<DWORD>(pixels->height / 2);
    }
    std::lock_guard lock(Lock());
    HICON icon = MakeIcon(pixels->width, pixels->height, pixels->bgra.data(), type == IMAGE_ICON);
    // MakeIcon has put the hotspot at the centre; it is replaced while the lock is still held,
    // before the caller gets the handle.
    auto object = FindAs<Icon>(icon, Kind::kIcon);
    object->hot_x = hot_x;
    object->hot_y = hot_y;
    return icon;
  }
  std::lock_guard lock(Lock());
  Unsupported("LoadImageA", "type", type);
  return nullptr;
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard lock(Lock());
  auto object = FindAs<Icon>(icon, Kind::kIcon);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Shared icons belong to everyone who loaded them: destroying one leaves it in place.
  if (object->shared) return TRUE;
  Unregister(object->handle);
  return TRUE;
}

// Builds two new bitmaps from the icon, which the caller owns and must delete. The colour bitmap
// has straight alpha again and the mask is white where alpha is 0, a pair that CreateIconIndirect
// reads by the same rules.
BOOL GetIconInfo(HICON icon, PICONINFO info) {
  std::lock_guard lock(Lock());
  auto object = FindAs<Icon>(icon, Kind::kIcon);
  if (!object || !info) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto color = NewBitmap(object->width, object->height, 32);
  auto mask = NewBitmap(object->width, object->height, 1);
  for (std::size_t i = 0; i < object->premultiplied.size(); ++i) {
    std::uint32_t p = object->premultiplied[i], a = p >> 24;
    // Undoes the multiplication of MakeIcon as far as rounding allows: 100 at alpha 128 gives
    // (25500 + 64) / 128 = 199, where 200 went in. Alpha 0 is caught before the division, and the
    // cap at 255 keeps the channel out of its neighbour.
    auto un = [&](int shift) {
      std::uint32_t c = (p >> shift) & 0xFF;
      return (a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)) << shift;
    };
    color->pixels[i] = (a << 24) | un(16) | un(8) | un(0);
    mask->pixels[i] = a == 0 ? 0x00FFFFFF : 0;  // white where the icon is transparent
  }
  info->fIcon = object->is_icon ? TRUE : FALSE;
  info->xHotspot = object->hot_x;
  info->yHotspot = object->hot_y;
  info->hbmColor = ToHandle<HBITMAP>(Register(color));
  info->hbmMask = ToHandle<HBITMAP>(Register(mask));
  return TRUE;
}

// Transparency comes from the colour bitmap's alpha if it has any, otherwise from the mask. Both
// bitmaps stay with the caller; the icon gets its own copy of the pixels.
HICON CreateIconIndirect(PICONINFO info) {
  std::lock_guard lock(Lock());
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto color = FindAs<Bitmap>(info->hbmColor, Kind::kBitmap);
  auto mask = FindAs<Bitmap>(info->hbmMask, Kind::kBitmap);
  if (!color || !mask) {
    // Monochrome icons (mask only) are not used by the system.
    if (!color && mask)
      Unsupported("CreateIconIndirect", "monochrome icon", 0);
    else
      SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (color->sync_depth == 0) color->Pull();
  if (mask->sync_depth == 0) mask->Pull();
  int w = color->width, h = color->height;
  // One pixel with a non-zero top byte makes the whole bitmap count as having alpha. Without this
  // test, a 32-bit bitmap whose top bytes are all 0 would give an invisible icon. The break leaves
  // just the inner loop, so the outer condition tests the flag too.
  bool has_alpha = false;
  if (color->bits_per_pixel == 32)
    for (int y = 0; y < h && !has_alpha; ++y)
      for (int x = 0; x < w; ++x)
        if (color->Row(y)[x] >> 24) {
          has_alpha = true;
          break;
        }
  std::vector<std::uint32_t> straight(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t p = color->Row(y)[x];
      std::uint32_t a;
      if (has_alpha) {
        a = p >> 24;
      } else {
        // Any mask colour other than black means transparent. Pixels beyond a smaller mask count
        // as opaque, and the bounds are tested before the mask is read.
        bool transparent = y < mask->height && x < mask->width && (mask->Row(y)[x] & 0xFFFFFF);
        a = transparent ? 0 : 255;
      }
      straight[static_cast<std::size_t>(y) * w + x] = (a << 24) | (p & 0xFFFFFF);
    }
  HICON icon = MakeIcon(w, h, straight.data(), info->fIcon != FALSE);
  if (!info->fIcon) {
    auto object = FindAs<Icon>(icon, Kind::kIcon);
    object->hot_x = info->xHotspot;
    object->hot_y = info->yHotspot;
  }
  return icon;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker,
                UINT flags) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  auto object = FindAs<Icon>(icon, Kind::kIcon);
  if (!dc || !object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // At least one of DI_MASK and DI_IMAGE is required; DI_COMPAT is accepted but changes nothing.
  if (flags & ~static_cast<UINT>(DI_NORMAL | DI_DEFAULTSIZE | DI_COMPAT) || !(flags & DI_NORMAL)) {
    Unsupported("DrawIconEx", "flags", flags);
    return FALSE;
  }
  int w = cx ? cx : (flags & DI_DEFAULTSIZE) ? kDefaultIconSize : object->width;
  int h = cy ? cy : (flags & DI_DEFAULTSIZE) ? kDefaultIconSize : object->height;
  // The brush fills the rectangle first, so the transparent parts of the icon show it instead of
  // what was there.
  if (flicker) {
    RECT r{x, y, x + w, y + h};
    FillRect(hdc, &r, flicker);
  }
  // A copy, because the two special modes below overwrite the pixels and the icon itself must stay
  // as it is.
  std::vector<std::uint32_t> source = object->premultiplied;
  if ((flags & DI_NORMAL) == DI_MASK) {
    // The mask alone: black where the icon is opaque, the destination kept elsewhere.
    for (auto& p : source) p = (p >> 24) ? 0xFF000000u : 0;
  } else if ((flags & DI_NORMAL) == DI_IMAGE) {
    // The image without its mask. The colours are premultiplied, so fully transparent pixels come
    // out as opaque black.
    for (auto& p : source) p |= 0xFF000000u;
  }
  BlendPremultiplied(*dc, x, y, w, h, source, object->width, object->height);
  return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  // Zero sizes without DI_DEFAULTSIZE draw the icon at its own size, not at 32 x 32.
  return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

namespace {

// An icon's shape (its non-transparent pixels) in one colour.
void DrawIconShape(Dc& dc, const Icon& icon, int x, int y, int cx, int cy, COLORREF color) {
  std::vector<std::uint32_t> shape(icon.premultiplied.size());
  // At full alpha the premultiplied and the straight colour are the same, so no multiplication is
  // needed.
  std::uint32_t pixel = PixelFromColor(color) | 0xFF000000u;
  // Alpha is cut at one half: 128 is painted solid and 127 left out, so soft edges turn hard.
  for (std::size_t i = 0; i < shape.size(); ++i)
    shape[i] = (icon.premultiplied[i] >> 24) >= 128 ? pixel : 0;
  BlendPremultiplied(dc, x, y, cx, cy, shape, icon.width, icon.height);
}

}  // namespace

BOOL DrawStateA(HDC hdc, HBRUSH foreground, DRAWSTATEPROC callback, LPARAM data, WPARAM wdata,
                int x, int y, int cx, int cy, UINT flags) {
  // The low four bits are the kind and the bits above them the state, each compared as a whole, so
  // combined states are refused.
  UINT kind = flags & 0x000F, state = flags & 0x7FF0;
  if ((kind != DST_ICON && kind != DST_TEXT && kind != DST_PREFIXTEXT) ||
      (state != DSS_NORMAL && state != DSS_DISABLED)) {
    std::lock_guard lock(Lock());
    Unsupported("DrawStateA", "flags", flags);
    return FALSE;
  }
  bool disabled = state == DSS_DISABLED;
  if (kind == DST_ICON) {
    std::lock_guard lock(Lock());
    auto dc = FindDc(hdc);
    auto icon = FindAs<Icon>(reinterpret_cast<HICON>(data), Kind::kIcon);
    if (!dc || !icon) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    int w = cx ? cx : icon->width, h = cy ? cy : icon->height;
    if (!disabled) {
      BlendPremultiplied(*dc, x, y, w, h, icon->premultiplied, icon->width, icon->height);
    } else {
      // Disabled icons look engraved: a highlight shape one pixel down and to the right, then the
      // shadow shape over it. The order matters, because the two overlap and the shadow has to
      // stay on top.
      DrawIconShape(*dc, *icon, x + 1, y + 1, w, h, SystemColor(COLOR_BTNHIGHLIGHT));
      DrawIconShape(*dc, *icon, x, y, w, h, SystemColor(COLOR_BTNSHADOW));
    }
    return TRUE;
  }
  const char* text = reinterpret_cast<const char*>(data);
  if (!text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A length of 0 means up to the terminating zero; with a length given, the count goes to
  // DrawTextA as it is.
  int length = wdata ? static_cast<int>(wdata) : static_cast<int>(std::strlen(text));
  // Plain text shows "&" as a character; for DST_PREFIXTEXT it marks the next letter for
  // underlining.
  UINT format = DT_SINGLELINE | DT_NOCLIP | (kind == DST_TEXT ? DT_NOPREFIX : 0);
  // With an opaque background the second pass would paint over the highlight of the first.
  int old_mode = SetBkMode(hdc, TRANSPARENT);
  COLORREF old_color = GetTextColor(hdc);
  auto draw = [&](int dx, int dy) {
    // Without a size the box is 0x3FFF (16383) wide or high. The text is aligned left and top, so
    // the far edges don't move it.
    RECT r{x + dx, y + dy, x + dx + (cx ? cx : 0x3FFF), y + dy + (cy ? cy : 0x3FFF)};
    DrawTextA(hdc, text, length, &r, format);
  };
  if (disabled) {
    SetTextColor(hdc, SystemColor(COLOR_BTNHIGHLIGHT));
    draw(1, 1);
    SetTextColor(hdc, SystemColor(COLOR_BTNSHADOW));
  }
  // The only pass for normal text, in the context's own colour; for disabled text the shadow pass
  // on top of the highlight.
  draw(0, 0);
  // Colour and mode belong to the caller's context, so both are put back before returning.
  SetTextColor(hdc, old_color);
  SetBkMode(hdc, old_mode);
  return TRUE;
}
