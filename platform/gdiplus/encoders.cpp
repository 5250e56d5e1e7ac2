// The encoder list (JPEG and PNG) and saving an image to a file or a stream.
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/com/stream.h"
#include "platform/gdiplus/library.h"

namespace Gdiplus {

// The save calls compare a parameter's Guid with this one; a parameter with another Guid is
// refused.
const GUID EncoderQuality = {
    0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};

}  // namespace Gdiplus

using namespace Gdiplus;
using internal::Known;
using internal::PictureOf;

namespace {

struct Codec {
  CLSID clsid;
  GUID format;
  std::u16string name, description, extensions, mime;
};

enum class Kind { kJpeg, kPng };

// The order matters: ChooseEncoder takes entry 0 as JPEG and entry 1 as PNG. The list is built at
// the first call and lives until the process ends, so references into it stay valid.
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

// Counts the terminating zero, so "PNG" takes 8 bytes and an empty text still takes 2.
size_t TextBytes(const std::u16string& text) {
  return (text.size() + 1) * sizeof(WCHAR);
}

// The encoder and its quality; JPEG takes one EncoderQuality long 0..100, PNG no parameters.
Status ChooseEncoder(const CLSID* encoder, const EncoderParameters* parameters, Kind* kind,
                     int* quality) {
  if (!encoder) return InvalidParameter;
  if (*encoder == Encoders()[0].clsid) {
    *kind = Kind::kJpeg;
  } else if (*encoder == Encoders()[1].clsid) {
    *kind = Kind::kPng;
  } else {
    return InvalidParameter;
  }
  *quality = 75;
  // Without parameters the quality stays 75. A block with Count 0 passes for PNG too, while a
  // single entry makes PNG fail. If the quality is given more than once, the last value wins.
  if (!parameters) return Ok;
  for (UINT i = 0; i < parameters->Count; ++i) {
    const EncoderParameter& p = parameters->Parameter[i];
    if (*kind != Kind::kJpeg || !(p.Guid == EncoderQuality)) return InvalidParameter;
    if (p.Type != EncoderParameterValueTypeLong || p.NumberOfValues != 1 || !p.Value)
      return InvalidParameter;
    long value = *static_cast<const long*>(p.Value);
    if (value < 0 || value > 100) return InvalidParameter;
    *quality = static_cast<int>(value);
  }
  return Ok;
}

}  // namespace

GpStatus GdipGetImageEncodersSize(UINT* count, UINT* size) {
  KR_GDIPLUS_READY();
  if (!count || !size) return InvalidParameter;
  // One block holds the ImageCodecInfo array followed by the texts. The JPEG entry needs 112 bytes
  // of text and the PNG entry 66, so the answer is two structures plus 178 bytes. The empty text
  // stands for DllName and must be counted here because GdipGetImageEncoders places it.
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
  if (GpStatus status = GdipGetImageEncodersSize(&need_count, &need_size); status != Ok)
    return status;
  KR_GDIPLUS_READY();
  // The count must match exactly, but the buffer may be larger than needed.
  if (!encoders || count != need_count || size < need_size) return InvalidParameter;
  // Texts start right behind the last structure. The place helper copies one text with its zero,
  // moves on by TextBytes and answers where the copy begins. The pointers in the structures
  // therefore lead into the caller's own buffer and are valid only as long as it is.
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
  if (!Known(image) || !file) return InvalidParameter;
  Kind kind;
  int quality;
  if (Status status = ChooseEncoder(encoder, parameters, &kind, &quality); status != Ok)
    return status;
  // The encoder and its parameters have been accepted by now, so a bad request never touches the
  // file.
  const std::string path = platform::Utf16ToCp1252(std::u16string_view(file));
  const platform::Picture& picture = PictureOf(image);
  bool saved = kind == Kind::kJpeg ? picture.SaveJpeg(path, quality) : picture.SavePng(path);
  return saved ? Ok : Win32Error;
}

GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* encoder,
                               const EncoderParameters* parameters) {
  KR_GDIPLUS_READY();
  if (!Known(image) || !stream) return InvalidParameter;
  Kind kind;
  int quality;
  if (Status status = ChooseEncoder(encoder, parameters, &kind, &quality); status != Ok)
    return status;
  const platform::Picture& picture = PictureOf(image);
  // The whole image is encoded in memory first, so a failed encoding writes nothing to the stream.
  auto bytes = kind == Kind::kJpeg ? picture.EncodeJpeg(quality) : picture.EncodePng();
  if (!bytes) return Win32Error;
  size_t done = 0;
  // A stream may take fewer bytes than offered, so the loop goes on from what it reports as
  // written. Parts are capped at 1 GiB to fit a ULONG. A successful write of zero bytes counts as
  // failure, as the loop would otherwise never end. After a failure, parts already written stay in
  // the stream.
  while (done < bytes->size()) {
    const ULONG part = static_cast<ULONG>(std::min<size_t>(bytes->size() - done, 1u << 30));
    ULONG written = 0;
    if (FAILED(stream->Write(bytes->data() + done, part, &written)) || written == 0)
      return Win32Error;
    done += written;
  }
  return Ok;
}
