/*
 * Implements flat GDI+ calls over platform::Picture, with one table that owns the images handed
 * out. GdiplusStartup has to come first; calls on images or the encoder list answer
 * GdiplusNotInitialized until then. A call takes the state's mutex, checks its image pointer
 * against the table, and then reads the picture or adds a new one through Keep. An image lives
 * until GdipDisposeImage or until the last GdiplusShutdown. One mutex guards the counters, the
 * tokens and the images, so calls from several threads run one after another.
 */
#include "platform/gdiplus/gdiplus.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/gdi/picture.h"

namespace Gdiplus {

// GdipSaveImageToFile accepts only parameters that carry this Guid.
const GUID EncoderQuality = {
    0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};

namespace {

// Every image this library hands out is a bitmap over one picture.
struct PictureBitmap final : GpBitmap {
  explicit PictureBitmap(platform::Picture p) : picture(std::move(p)) {}
  platform::Picture picture;
};

struct Codec {
  CLSID clsid;
  GUID format;
  std::u16string name, description, extensions, mime;
};

// GdipSaveImageToFile picks the format by position, entry 0 for JPEG and entry 1 for PNG, so the
// order must not change.
const std::vector<Codec>& Encoders() {
  static const std::vector<Codec> codecs = {
      {{0x557cf401, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}},
       {0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}},
       u"JPEG encoder",
       u"JPEG",
       u"*.JPG;*.JPEG;*.JPE;*.JFIF",
       u"image/jpeg"},
      {{0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}},
       {0xb96b3caf, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}},
       u"PNG encoder",
       u"PNG",
       u"*.PNG",
       u"image/png"},
  };
  return codecs;
}

// Start-ups and the objects made since; every object is checked against this table, so a stale or
// foreign pointer is refused rather than used.
struct State {
  std::mutex mu;
  int startups = 0;
  ULONG_PTR next_token = 1;
  std::map<ULONG_PTR, bool> tokens;
  std::map<GpImage*, std::unique_ptr<GpImage>> images;
};
// Built at first use, so the state is ready even for a call made while other static objects are
// still being set up.
State& S() {
  static State state;
  return state;
}

// Hands the object to the table and answers the bare pointer that callers use as their handle. The
// pointer is read before the move, which leaves the unique_ptr empty. The caller must hold the
// mutex.
PictureBitmap* Keep(std::unique_ptr<PictureBitmap> object) {
  PictureBitmap* raw = object.get();
  S().images.emplace(raw, std::move(object));
  return raw;
}

// Looks up the pointer's value without dereferencing it, so a stale pointer can be tested. The
// caller must hold the mutex.
bool Known(GpImage* image) {
  return image && S().images.count(image) != 0;
}
// The cast relies on Keep being the only way into the table, which makes every entry a
// PictureBitmap. Check the pointer with Known first.
const platform::Picture& PictureOf(GpImage* image) {
  return static_cast<PictureBitmap*>(image)->picture;
}

std::string PathOf(const WCHAR* file) {
  return platform::Utf16ToCp1252(std::u16string_view(file));
}

// Includes the terminating zero: "image/png" takes 10 units, or 20 bytes.
size_t TextBytes(const std::u16string& text) {
  return (text.size() + 1) * sizeof(WCHAR);
}

}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  if (input->SuppressBackgroundThread && !output) return InvalidParameter;
  // The arguments are checked before the lock, so a refused start-up uses up no token and leaves
  // the count alone. Tokens count up from 1 and are not handed out again after a shutdown.
  std::lock_guard lock(S().mu);
  *token = S().next_token++;
  S().tokens[*token] = true;
  ++S().startups;
  if (output) *output = GdiplusStartupOutput{};
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  std::lock_guard lock(S().mu);
  // An unknown token, or one already shut down, changes nothing. With tokens 1 and 2 out, shutting
  // down 1 twice lowers the count only once, and the images stay until 2 is shut down.
  if (S().tokens.erase(token) == 0) return;
  // The last shutdown ends the library: objects still alive are released with it.
  if (--S().startups == 0) S().images.clear();
}

}  // namespace Gdiplus

using namespace Gdiplus;

// Declares a lock in the calling function's own scope, so the mutex is held until that function
// returns. The mutex is not recursive: a function must not call another one that uses this macro
// after using it itself.
#define KR_GDIPLUS_READY()               \
  std::lock_guard lock(Gdiplus::S().mu); \
  if (Gdiplus::S().startups == 0) return GdiplusNotInitialized

GpStatus GdipLoadImageFromFile(const WCHAR* file, GpImage** image) {
  KR_GDIPLUS_READY();
  if (!file || !image) return InvalidParameter;
  *image = nullptr;
  auto picture = platform::Picture::LoadFile(PathOf(file));
  // The last error has to be read right after the load, before another call can replace it.
  // Failures other than a missing file are all reported as UnknownImageFormat.
  if (!picture) return GetLastError() == ERROR_FILE_NOT_FOUND ? FileNotFound : UnknownImageFormat;
  *image = Keep(std::make_unique<PictureBitmap>(std::move(*picture)));
  return Ok;
}

GpStatus GdipCreateBitmapFromFile(const WCHAR* file, GpBitmap** bitmap) {
  GpImage* image = nullptr;
  // Takes no lock here, because the load takes it. A null bitmap is passed on as a null image, so
  // the load refuses it with its usual checks. On failure image is still null, and so is the
  // caller's bitmap.
  GpStatus status = GdipLoadImageFromFile(file, bitmap ? &image : nullptr);
  if (bitmap) *bitmap = static_cast<GpBitmap*>(image);
  return status;
}

GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                   BYTE* scan0, GpBitmap** bitmap) {
  KR_GDIPLUS_READY();
  if (!bitmap || width <= 0 || height <= 0 || format != PixelFormat32bppARGB)
    return InvalidParameter;
  // Also refuses a negative stride, so rows given here run from top to bottom. Without scan0 the
  // stride is not looked at.
  if (scan0 && stride < width * 4) return InvalidParameter;
  // Starts as transparent black, which is the result when no pixels are given.
  std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
  if (scan0) {
    for (INT y = 0; y < height; ++y) {
      // Steps by stride, so padding at the end of a row is skipped. In memory the source holds
      // blue, green, red, alpha, while the picture wants red first: bytes 00 80 FF FF become FF 80
      // 00 FF. The pixels are copied, so the caller's buffer is not needed afterwards.
      const BYTE* row = scan0 + static_cast<ptrdiff_t>(y) * stride;
      for (INT x = 0; x < width; ++x) {
        std::uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        out[0] = row[x * 4 + 2];
        out[1] = row[x * 4 + 1];
        out[2] = row[x * 4 + 0];
        out[3] = row[x * 4 + 3];
      }
    }
  }
  *bitmap =
      Keep(std::make_unique<PictureBitmap>(platform::Picture(width, height, std::move(rgba))));
  return Ok;
}

GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, void* palette, GpBitmap** bitmap) {
  KR_GDIPLUS_READY();
  if (!hbm || !bitmap) return InvalidParameter;
  auto picture = platform::Picture::FromBitmap(hbm);
  if (!picture || picture->empty()) return InvalidParameter;
  *bitmap = Keep(std::make_unique<PictureBitmap>(std::move(*picture)));
  return Ok;
}

GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbm, ARGB background) {
  KR_GDIPLUS_READY();
  if (!Known(bitmap) || !hbm) return InvalidParameter;
  const platform::Picture& source = PictureOf(bitmap);
  // Works on a copy, so the image keeps its own alpha.
  std::vector<std::uint8_t> rgba = source.rgba();
  const int back[3] = {static_cast<int>((background >> 16) & 0xff),
                       static_cast<int>((background >> 8) & 0xff),
                       static_cast<int>(background & 0xff)};
  const int back_alpha = static_cast<int>(background >> 24);
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    // Mixes the background in by what the pixel lets through. Red 200 at alpha 128 over an opaque
    // background of 100 gives (200*128 + 100*127) / 255 = 150 and alpha 255. With background 0 the
    // red becomes 100 and the alpha stays 128. Opaque pixels need no work.
    int a = rgba[i + 3];
    if (a == 255) continue;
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

GpStatus GdipCloneImage(GpImage* image, GpImage** clone) {
  KR_GDIPLUS_READY();
  // The clone is an entry of its own in the table: it survives the disposal of the original and
  // has to be disposed separately.
  if (!Known(image) || !clone) return InvalidParameter;
  *clone = Keep(std::make_unique<PictureBitmap>(PictureOf(image)));
  return Ok;
}

GpStatus GdipGetImageThumbnail(GpImage* image, UINT width, UINT height, GpImage** thumbnail, void*,
                               void*) {
  KR_GDIPLUS_READY();
  if (!Known(image) || !thumbnail || width == 0 || height == 0) return InvalidParameter;
  // The requested size is passed on as it is, without fitting it to the image's proportions. The
  // result is a separate image that the caller disposes.
  auto scaled = PictureOf(image).Scaled(static_cast<int>(width), static_cast<int>(height));
  if (!scaled) return InvalidParameter;
  *thumbnail = Keep(std::make_unique<PictureBitmap>(std::move(*scaled)));
  return Ok;
}

GpStatus GdipDisposeImage(GpImage* image) {
  KR_GDIPLUS_READY();
  if (!Known(image)) return InvalidParameter;
  // Erasing the entry destroys the image. The pointer is then unknown, so disposing it again at
  // once answers InvalidParameter.
  S().images.erase(image);
  return Ok;
}

GpStatus GdipGetImageEncodersSize(UINT* count, UINT* size) {
  KR_GDIPLUS_READY();
  if (!count || !size) return InvalidParameter;
  // This sum must cover exactly what GdipGetImageEncoders writes: per encoder one structure and
  // five texts, the empty one included.
  size_t bytes = 0;
  for (const auto& codec : Encoders()) {
    bytes += sizeof(ImageCodecInfo) + TextBytes(codec.name) + TextBytes(codec.description) +
             TextBytes(codec.extensions) + TextBytes(codec.mime) + TextBytes(u"");
  }
  *count = static_cast<UINT>(Encoders().size());
  *size = static_cast<UINT>(bytes);
  return Ok;
}

GpStatus GdipGetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
  UINT need_count = 0, need_size = 0;
  // Must run before the macro below, since the size call locks the same mutex and gives it back on
  // return.
  if (GpStatus status = GdipGetImageEncodersSize(&need_count, &need_size); status != Ok)
    return status;
  KR_GDIPLUS_READY();
  if (!encoders || count != need_count || size < need_size) return InvalidParameter;
  // The array comes first and the texts are packed behind it, in the order of the place calls. A
  // caller has to keep the whole buffer while it uses the text pointers, and frees it as one
  // block.
  auto* texts = reinterpret_cast<BYTE*>(encoders + count);
  auto place = [&texts](const std::u16string& text) {
    const WCHAR* at = reinterpret_cast<const WCHAR*>(texts);
    std::memcpy(texts, text.c_str(), TextBytes(text));
    texts += TextBytes(text);
    return at;
  };
  for (UINT i = 0; i < count; ++i) {
    const Codec& codec = Encoders()[i];
    ImageCodecInfo& info = encoders[i];
    info = ImageCodecInfo{};
    info.Clsid = codec.clsid;
    info.FormatID = codec.format;
    info.CodecName = place(codec.name);
    info.DllName = place(u"");
    info.FormatDescription = place(codec.description);
    info.FilenameExtension = place(codec.extensions);
    info.MimeType = place(codec.mime);
    info.Flags = 0x00010007;  // encoder, decoder, supports bitmaps, built in
    info.Version = 1;
  }
  return Ok;
}

GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* file, const CLSID* encoder,
                             const EncoderParameters* parameters) {
  KR_GDIPLUS_READY();
  if (!Known(image) || !file || !encoder) return InvalidParameter;
  const auto& codecs = Encoders();
  int quality = 75;
  if (parameters) {
    // Parameters are checked before the encoder is looked at, so a bad one is refused whichever
    // format is asked for. A repeated quality overrides the earlier one.
    for (UINT i = 0; i < parameters->Count; ++i) {
      const EncoderParameter& p = parameters->Parameter[i];
      if (!(p.Guid == EncoderQuality)) return InvalidParameter;
      if (p.Type != EncoderParameterValueTypeLong || p.NumberOfValues != 1 || !p.Value)
        return InvalidParameter;
      long value = *static_cast<const long*>(p.Value);
      if (value < 0 || value > 100) return InvalidParameter;
      quality = static_cast<int>(value);
    }
  }
  std::string path = PathOf(file);
  if (*encoder == codecs[0].clsid)
    return PictureOf(image).SaveJpeg(path, quality) ? Ok : Win32Error;
  if (*encoder == codecs[1].clsid) {
    // PNG has no quality setting here, so even a valid one is refused, while an empty parameter
    // block is accepted.
    if (parameters && parameters->Count > 0) return InvalidParameter;
    return PictureOf(image).SavePng(path) ? Ok : Win32Error;
  }
  return InvalidParameter;
}
