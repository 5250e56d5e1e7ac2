// The flat GDI+ calls the system makes, over platform::Picture (so pictures are decoded only as
// BMP, GIF, JPEG, PNG or ICO, within the picture limits) and cairo. Every object lives in the
// library's table: a stale or foreign pointer answers InvalidParameter, never a crash. Every call
// before start-up or after the last shutdown answers GdiplusNotInitialized, and the last shutdown
// releases the objects still alive. Any thread may call; one lock serialises the calls.
#pragma once

#include "platform/gdiplus/gdiplus_types.h"

struct IStream;

#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif

// Opaque to callers: a bitmap is an image, as the calls take it.
struct GpImage {
  virtual ~GpImage() = default;
};
struct GpBitmap : GpImage {};
struct GpGraphics {
  virtual ~GpGraphics() = default;
};
struct GpPen {
  virtual ~GpPen() = default;
};

namespace Gdiplus {
// A start-up is counted per token; version 1 only.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);
}  // namespace Gdiplus

using Gdiplus::GpStatus;

// ---- images ----
GpStatus GdipLoadImageFromFile(const WCHAR* file, GpImage** image);
GpStatus GdipCreateBitmapFromFile(const WCHAR* file, GpBitmap** bitmap);
// The stream's bytes from its position to its end, decoded at once (the stream is not kept).
GpStatus GdipLoadImageFromStream(IStream* stream, GpImage** image);
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap);
// A bitmap resource of the module (an id made with MAKEINTRESOURCEW, or a name).
GpStatus GdipCreateBitmapFromResource(HINSTANCE instance, const WCHAR* name, GpBitmap** bitmap);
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
// Always PixelFormat32bppARGB: every picture is held that way.
GpStatus GdipGetImagePixelFormat(GpImage* image, Gdiplus::PixelFormat* format);
GpStatus GdipCloneImage(GpImage* image, GpImage** clone);
// A part of the bitmap (inside it) as a new bitmap; PixelFormat32bppARGB only.
GpStatus GdipCloneBitmapAreaI(INT x, INT y, INT width, INT height, Gdiplus::PixelFormat format,
                              GpBitmap* source, GpBitmap** clone);
// The picture scaled to width by height with the bicubic filter; callback and data are ignored.
GpStatus GdipGetImageThumbnail(GpImage* image, UINT width, UINT height, GpImage** thumbnail,
                               Gdiplus::GetThumbnailImageAbort callback, void* data);
GpStatus GdipDisposeImage(GpImage* image);

// ---- encoders ----
GpStatus GdipGetImageEncodersSize(UINT* count, UINT* size);
// `size` bytes at `encoders`: the records, then the texts they point to.
GpStatus GdipGetImageEncoders(UINT count, UINT size, Gdiplus::ImageCodecInfo* encoders);
// JPEG (with an optional EncoderQuality 0..100, default 75) or PNG, by encoder class id.
GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* file, const CLSID* encoder,
                             const Gdiplus::EncoderParameters* parameters);
// As to a file, written at the stream's position; a stream that takes fewer bytes gives
// Win32Error.
GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* encoder,
                               const Gdiplus::EncoderParameters* parameters);

// ---- graphics ----
// Drawing on an image changes its pixels; drawing on a device context goes through the DC's
// coordinates and clip. A graphics whose image was disposed, or whose DC was deleted, answers
// InvalidParameter. Coordinates are pixels; REAL ones are rounded to whole pixels.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, Gdiplus::SmoothingMode mode);
GpStatus GdipGetSmoothingMode(GpGraphics* graphics, Gdiplus::SmoothingMode* mode);
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, Gdiplus::InterpolationMode mode);
GpStatus GdipGetInterpolationMode(GpGraphics* graphics, Gdiplus::InterpolationMode* mode);
// Every pixel within reach becomes the colour (on a DC, its alpha is dropped).
GpStatus GdipGraphicsClear(GpGraphics* graphics, Gdiplus::ARGB color);
// The image at its own size with its corner at (x, y), laid over what is there.
GpStatus GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y);
GpStatus GdipDrawImage(GpGraphics* graphics, GpImage* image, Gdiplus::REAL x, Gdiplus::REAL y);
// The image scaled into the rectangle by the interpolation mode. An empty rectangle draws
// nothing; a negative size (mirroring) is not supported: NotImplemented.
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                            INT height);
GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, Gdiplus::REAL x, Gdiplus::REAL y,
                           Gdiplus::REAL width, Gdiplus::REAL height);
// The outline of (x, y, width, height): with a one-pixel pen the columns x and x + width and the
// rows y and y + height; smoothed edges when the smoothing mode asks.
GpStatus GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height);
GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, Gdiplus::REAL x, Gdiplus::REAL y,
                           Gdiplus::REAL width, Gdiplus::REAL height);

// ---- pens ----
// A solid pen; width in pixels (UnitWorld or UnitPixel), below 1 drawn one pixel wide.
GpStatus GdipCreatePen1(Gdiplus::ARGB color, Gdiplus::REAL width, Gdiplus::GpUnit unit,
                        GpPen** pen);
GpStatus GdipDeletePen(GpPen* pen);
