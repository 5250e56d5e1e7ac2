// Bitmaps: made from files, streams, resources, bitmap handles or pixels; sizes, clones,
// thumbnails and bitmap handles out.
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/com/stream.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdiplus/library.h"

using namespace Gdiplus;
using internal::Keep;
using internal::Known;
using internal::PictureOf;

namespace {

// Depends on the thread's last error, so it has to run straight after the failed load, before
// another call can change that value. Any error other than ERROR_FILE_NOT_FOUND, a missing folder
// included, comes out as UnknownImageFormat.
Status LoadStatus() {
  return GetLastError() == ERROR_FILE_NOT_FOUND ? FileNotFound : UnknownImageFormat;
}

// The stream from its position to its end, or nothing when it cannot be read or holds more than
// any picture may.
Status ReadRest(IStream* stream, std::vector<std::uint8_t>* bytes) {
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    ULONG got = 0;
    if (FAILED(stream->Read(chunk, sizeof(chunk), &got))) return Win32Error;
    // A short read does not end the loop; only a read of zero bytes does, so a stream that
    // delivers its data in pieces is still taken whole.
    if (got == 0) return Ok;
    // Tested before the insert, so the buffer never grows past kMaxBytes. A stream of exactly
    // kMaxBytes is accepted.
    if (bytes->size() + got > platform::Picture::kMaxBytes) return UnknownImageFormat;
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
}

}  // namespace

GpStatus GdipLoadImageFromFile(const WCHAR* file, GpImage** image) {
  KR_GDIPLUS_READY();
  if (!file || !image) return InvalidParameter;
  *image = nullptr;
  auto picture = platform::Picture::LoadFile(platform::Utf16ToCp1252(std::u16string_view(file)));
  if (!picture) return LoadStatus();
  *image = Keep(std::move(*picture));
  return Ok;
}

// Takes no lock of its own: GdipLoadImageFromFile takes it, and a std::mutex locked twice by the
// same thread is undefined behaviour.
GpStatus GdipCreateBitmapFromFile(const WCHAR* file, GpBitmap** bitmap) {
  GpImage* image = nullptr;
  // A null bitmap is passed on as a null image, which leaves the refusal to the called function,
  // after its start-up check.
  GpStatus status = GdipLoadImageFromFile(file, bitmap ? &image : nullptr);
  // On failure image is still null, so the caller's pointer is cleared even when the library is
  // not started. The downcast holds because Keep makes only GpBitmap objects.
  if (bitmap) *bitmap = static_cast<GpBitmap*>(image);
  return status;
}

GpStatus GdipLoadImageFromStream(IStream* stream, GpImage** image) {
  KR_GDIPLUS_READY();
  if (!stream || !image) return InvalidParameter;
  *image = nullptr;
  std::vector<std::uint8_t> bytes;
  if (Status status = ReadRest(stream, &bytes); status != Ok) return status;
  auto picture = platform::Picture::LoadMemory(bytes.data(), bytes.size());
  if (!picture) return UnknownImageFormat;
  *image = Keep(std::move(*picture));
  return Ok;
}

GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap) {
  GpImage* image = nullptr;
  GpStatus status = GdipLoadImageFromStream(stream, bitmap ? &image : nullptr);
  if (bitmap) *bitmap = static_cast<GpBitmap*>(image);
  return status;
}

GpStatus GdipCreateBitmapFromResource(HINSTANCE instance, const WCHAR* name, GpBitmap** bitmap) {
  KR_GDIPLUS_READY();
  if (!instance || !name || !bitmap) return InvalidParameter;
  *bitmap = nullptr;
  HBITMAP hbm = nullptr;
  // A name whose value fits in 16 bits is a resource number such as 286, not an address, and must
  // not be read as text.
  if (IS_INTRESOURCE(name)) {
    hbm = LoadBitmapA(instance, MAKEINTRESOURCEA(reinterpret_cast<ULONG_PTR>(name)));
  } else {
    std::string text = platform::Utf16ToCp1252(std::u16string_view(name));
    hbm = LoadBitmapA(instance, text.c_str());
  }
  if (!hbm) return InvalidParameter;
  auto picture = platform::Picture::FromBitmap(hbm);
  // The handle was loaded here, so it is released here, before the check below can return early
  // and leak it.
  DeleteObject(hbm);
  if (!picture || picture->empty()) return OutOfMemory;
  *bitmap = Keep(std::move(*picture));
  return Ok;
}

GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                   BYTE* scan0, GpBitmap** bitmap) {
  KR_GDIPLUS_READY();
  if (!bitmap || width <= 0 || height <= 0 || format != PixelFormat32bppARGB)
    return InvalidParameter;
  // The product is taken in 64 bits because 100000 x 100000 would overflow an int. The limit is
  // 67,108,864 pixels, or 256 MiB at four bytes each, and passing it also keeps width * 4 in the
  // next check within an int.
  if (static_cast<long long>(width) * height > (1LL << 26)) return ValueOverflow;
  // The stride matters only when there are pixels to read. It may exceed the row, as for padded
  // rows, but a negative one is always refused.
  if (scan0 && stride < width * 4) return InvalidParameter;
  // The zero fill is what a caller without scan0 gets: transparent black.
  std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
  if (scan0) {
    for (INT y = 0; y < height; ++y) {
      const BYTE* row = scan0 + static_cast<ptrdiff_t>(y) * stride;
      for (INT x = 0; x < width; ++x) {
        std::uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        // The source holds blue, green, red, alpha and a Picture red, green, blue, alpha, so the
        // outer two colours swap: 0, 0, 255, 255 becomes 255, 0, 0, 255, opaque red.
        out[0] = row[x * 4 + 2];
        out[1] = row[x * 4 + 1];
        out[2] = row[x * 4 + 0];
        out[3] = row[x * 4 + 3];
      }
    }
  }
  *bitmap = Keep(platform::Picture(width, height, std::move(rgba)));
  return Ok;
}

// The handle stays the caller's to delete, and the second argument is ignored.
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, void*, GpBitmap** bitmap) {
  KR_GDIPLUS_READY();
  if (!hbm || !bitmap) return InvalidParameter;
  auto picture = platform::Picture::FromBitmap(hbm);
  if (!picture || picture->empty()) return InvalidParameter;
  *bitmap = Keep(std::move(*picture));
  return Ok;
}

GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbm, ARGB background) {
  KR_GDIPLUS_READY();
  if (!Known(bitmap) || !hbm) return InvalidParameter;
  const platform::Picture& source = PictureOf(bitmap);
  // Works on a copy, so the image keeps its own transparency.
  std::vector<std::uint8_t> rgba = source.rgba();
  const int back[3] = {static_cast<int>((background >> 16) & 0xff),
                       static_cast<int>((background >> 8) & 0xff),
                       static_cast<int>(background & 0xff)};
  const int back_alpha = static_cast<int>(background >> 24);
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    int a = rgba[i + 3];
    if (a == 255) continue;
    // Each colour is weighted by the pixel's alpha and the background by the rest: colour 200 at
    // alpha 128 over 100 gives (200 * 128 + 100 * 127) / 255 = 150. A background of 0 scales the
    // colours by alpha and leaves the alpha as it was.
    for (int c = 0; c < 3; ++c)
      rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * a + back[c] * (255 - a)) / 255);
    rgba[i + 3] = static_cast<std::uint8_t>(a + back_alpha * (255 - a) / 255);
  }
  *hbm = platform::Picture(source.width(), source.height(), std::move(rgba)).CreateBitmap();
  return *hbm ? Ok : OutOfMemory;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
  KR_GDIPLUS_READY();
  if (!Known(image) || !width) return InvalidParameter;
  *width = static_cast<UINT>(PictureOf(image).width());
  return Ok;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
  KR_GDIPLUS_READY();
  if (!Known(image) || !height) return InvalidParameter;
  *height = static_cast<UINT>(PictureOf(image).height());
  return Ok;
}

GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
  KR_GDIPLUS_READY();
  if (!Known(image) || !format) return InvalidParameter;
  *format = PixelFormat32bppARGB;
  return Ok;
}

// Keep takes its picture by value, so the clone gets its own copy of the pixels and must be
// disposed separately.
GpStatus GdipCloneImage(GpImage* image, GpImage** clone) {
  KR_GDIPLUS_READY();
  if (!Known(image) || !clone) return InvalidParameter;
  *clone = Keep(PictureOf(image));
  return Ok;
}

GpStatus GdipCloneBitmapAreaI(INT x, INT y, INT width, INT height, PixelFormat format,
                              GpBitmap* source, GpBitmap** clone) {
  KR_GDIPLUS_READY();
  if (!Known(source) || !clone || format != PixelFormat32bppARGB) return InvalidParameter;
  const platform::Picture& from = PictureOf(source);
  // Subtracting the size from the source's avoids x + width, which could overflow. With a source
  // 10 wide and an area 4 wide, x may be at most 6; an area wider than the source makes the limit
  // negative and is refused.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > from.width() - width ||
      y > from.height() - height)
    return InvalidParameter;
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(width) * height * 4);
  for (INT row = y; row < y + height; ++row) {
    // Skips the full source rows above, then x pixels: in a source 10 wide, row 3 and x 2 start at
    // byte (30 + 2) * 4 = 128.
    auto start = from.rgba().begin() + (static_cast<ptrdiff_t>(row) * from.width() + x) * 4;
    rgba.insert(rgba.end(), start, start + static_cast<ptrdiff_t>(width) * 4);
  }
  *clone = Keep(platform::Picture(width, height, std::move(rgba)));
  return Ok;
}

// The abort callback and its data are ignored, so a thumbnail cannot be interrupted.
GpStatus GdipGetImageThumbnail(GpImage* image, UINT width, UINT height, GpImage** thumbnail,
                               GetThumbnailImageAbort, void*) {
  KR_GDIPLUS_READY();
  if (!Known(image) || !thumbnail || width == 0 || height == 0) return InvalidParameter;
  auto scaled = PictureOf(image).Scaled(static_cast<int>(width), static_cast<int>(height),
                                        platform::ScaleQuality::kBicubic);
  if (!scaled) return InvalidParameter;
  *thumbnail = Keep(std::move(*scaled));
  return Ok;
}

GpStatus GdipDisposeImage(GpImage* image) {
  KR_GDIPLUS_READY();
  if (!Known(image)) return InvalidParameter;
  // The table owns the object, so erasing the entry destroys it. A second dispose then fails the
  // lookup above.
  internal::TheLibrary().images.erase(image);
  return Ok;
}
