// The flat GDI+ calls the system makes, over platform::Picture (so pictures are decoded only as
// BMP, GIF, JPEG, PNG or ICO, within the picture limits). Supported: start-up and shutdown
// (version 1), bitmaps from a file, from an HBITMAP or new 32-bit ARGB ones, sizes, clone,
// thumbnail, HBITMAP out, the encoder list (JPEG, PNG) and saving to a file with EncoderQuality.
// Every call before start-up or after the last shutdown answers GdiplusNotInitialized; an unknown
// object answers InvalidParameter.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace Gdiplus {

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
};
using GpStatus = Status;
using ARGB = std::uint32_t;
using PixelFormat = INT;

constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;

struct GdiplusStartupInput {
  std::uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
  void* NotificationHook = nullptr;
  void* NotificationUnhook = nullptr;
};

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

constexpr ULONG EncoderParameterValueTypeLong = 4;
struct EncoderParameter {
  GUID Guid;
  ULONG NumberOfValues;
  ULONG Type;
  void* Value;
};
struct EncoderParameters {
  UINT Count;
  EncoderParameter Parameter[1];
};
// The JPEG quality parameter (one long, 0..100).
extern const GUID EncoderQuality;

// A start-up is counted per token; version 1 only.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

}  // namespace Gdiplus

// Opaque to callers: a bitmap is an image, as the calls take it.
struct GpImage {
  virtual ~GpImage() = default;
};
struct GpBitmap : GpImage {};

using Gdiplus::GpStatus;

GpStatus GdipLoadImageFromFile(const WCHAR* file, GpImage** image);
GpStatus GdipCreateBitmapFromFile(const WCHAR* file, GpBitmap** bitmap);
// A new bitmap; only PixelFormat32bppARGB. scan0 null: cleared to transparent black; else rows of
// `stride` bytes in B, G, R, A order.
GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, Gdiplus::PixelFormat format,
                                   BYTE* scan0, GpBitmap** bitmap);
// palette: ignored (only null is meaningful for the bitmaps the system passes).
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, void* palette, GpBitmap** bitmap);
// A new DIB section (the caller deletes it), translucent pixels laid over `background`.
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbm, Gdiplus::ARGB background);
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
GpStatus GdipCloneImage(GpImage* image, GpImage** clone);
// The picture scaled to width by height (smooth); callback and data are ignored.
GpStatus GdipGetImageThumbnail(GpImage* image, UINT width, UINT height, GpImage** thumbnail,
                               void* callback, void* data);
GpStatus GdipDisposeImage(GpImage* image);
GpStatus GdipGetImageEncodersSize(UINT* count, UINT* size);
// `size` bytes at `encoders`: the records, then the texts they point to.
GpStatus GdipGetImageEncoders(UINT count, UINT size, Gdiplus::ImageCodecInfo* encoders);
// JPEG (with an optional EncoderQuality 0..100, default 75) or PNG, by encoder class id.
GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* file, const CLSID* encoder,
                             const Gdiplus::EncoderParameters* parameters);
