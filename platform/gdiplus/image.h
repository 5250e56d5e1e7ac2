// The C++ face of images and bitmaps, as the system's code calls them: thin owners of a flat
// image that dispose it when they go. A failed construction leaves an object whose
// GetLastStatus() says why; factories and clones hand back owners (std::unique_ptr).
#pragma once

#include <memory>

#include "platform/gdiplus/gdiplus_flat.h"

namespace Gdiplus {

class Graphics;

// Owns one flat image through nativeImage_, which is null after a failed construction. Copying is
// disabled so that the handle is disposed once; Clone() makes a real second image.
class Image {
 public:
  explicit Image(const WCHAR* filename, BOOL /*useEmbeddedColorManagement*/ = FALSE) {
    lastResult_ = GdipLoadImageFromFile(filename, &nativeImage_);
  }
  // Takes over a flat image (null with the status that explains it).
  Image(GpImage* native, Status status) : nativeImage_(native), lastResult_(status) {}
  // Virtual because a Bitmap is handed out and deleted as an Image, for instance by Clone(). A
  // Graphics made on this image stops working once the flat image is disposed here.
  virtual ~Image() {
    if (nativeImage_) GdipDisposeImage(nativeImage_);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  static std::unique_ptr<Image> FromFile(const WCHAR* filename, BOOL embedded = FALSE) {
    return std::make_unique<Image>(filename, embedded);
  }
  // Handle and status go into the new object together, so the caller gets a non-null owner even
  // when decoding fails.
  static std::unique_ptr<Image> FromStream(IStream* stream, BOOL = FALSE) {
    GpImage* native = nullptr;
    Status status = GdipLoadImageFromStream(stream, &native);
    return std::make_unique<Image>(native, status);
  }

  // A copy; every image here is a bitmap, so the copy may be used as one.
  std::unique_ptr<Image> Clone();

  // Returns 0 on failure; GetLastStatus() then holds the reason. GetHeight and GetPixelFormat work
  // the same way.
  UINT GetWidth() {
    UINT width = 0;
    SetStatus(GdipGetImageWidth(nativeImage_, &width));
    return width;
  }
  UINT GetHeight() {
    UINT height = 0;
    SetStatus(GdipGetImageHeight(nativeImage_, &height));
    return height;
  }
  PixelFormat GetPixelFormat() {
    PixelFormat format = 0;
    SetStatus(GdipGetImagePixelFormat(nativeImage_, &format));
    return format;
  }
  // A failure is recorded twice, on this image and on the returned one, which then has a null
  // handle. Either object's GetLastStatus() reports it, and clearing one leaves the other.
  std::unique_ptr<Image> GetThumbnailImage(UINT width, UINT height,
                                           GetThumbnailImageAbort callback = nullptr,
                                           void* data = nullptr) {
    GpImage* native = nullptr;
    Status status =
        SetStatus(GdipGetImageThumbnail(nativeImage_, width, height, &native, callback, data));
    return std::make_unique<Image>(native, status);
  }
  Status Save(const WCHAR* filename, const CLSID* encoder,
              const EncoderParameters* parameters = nullptr) {
    return SetStatus(GdipSaveImageToFile(nativeImage_, filename, encoder, parameters));
  }
  Status Save(IStream* stream, const CLSID* encoder,
              const EncoderParameters* parameters = nullptr) {
    return SetStatus(GdipSaveImageToStream(nativeImage_, stream, encoder, parameters));
  }
  // The last failure since the previous call (Ok when none), then cleared.
  Status GetLastStatus() const {
    Status last = lastResult_;
    lastResult_ = Ok;
    return last;
  }

  // Lends the handle without giving it up: this object still disposes it, so the caller must not
  // dispose it or keep it longer than the image.
  GpImage* native() const { return nativeImage_; }

 protected:
  // For the Bitmap constructors, which start from an empty image and fill in the handle and status
  // in their bodies.
  Image() = default;
  // Keeps a failure until GetLastStatus() is called; a later success does not erase it. Const and
  // a mutable field let const methods report too.
  Status SetStatus(Status status) const {
    if (status != Ok) lastResult_ = status;
    return status;
  }

  GpImage* nativeImage_ = nullptr;
  mutable Status lastResult_ = Ok;
};

// Adds no state of its own. Each constructor receives the handle in a local GpBitmap*, because the
// flat calls want a GpBitmap** and the inherited field is a GpImage*. The assignment to
// nativeImage_ then converts it, and null stays null on failure.
class Bitmap : public Image {
 public:
  explicit Bitmap(const WCHAR* filename, BOOL = FALSE) {
    GpBitmap* native = nullptr;
    lastResult_ = GdipCreateBitmapFromFile(filename, &native);
    nativeImage_ = native;
  }
  explicit Bitmap(IStream* stream, BOOL = FALSE) {
    GpBitmap* native = nullptr;
    lastResult_ = GdipCreateBitmapFromStream(stream, &native);
    nativeImage_ = native;
  }
  // With no pixel memory given, the stride of 0 is only a filler and the new bitmap starts as
  // transparent black.
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB)
      : Bitmap(width, height, 0, format, nullptr) {}
  Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0) {
    GpBitmap* native = nullptr;
    lastResult_ = GdipCreateBitmapFromScan0(width, height, stride, format, scan0, &native);
    nativeImage_ = native;
  }
  Bitmap(HBITMAP hbm, void* palette) {
    GpBitmap* native = nullptr;
    lastResult_ = GdipCreateBitmapFromHBITMAP(hbm, palette, &native);
    nativeImage_ = native;
  }
  Bitmap(HINSTANCE instance, const WCHAR* bitmapName) {
    GpBitmap* native = nullptr;
    lastResult_ = GdipCreateBitmapFromResource(instance, bitmapName, &native);
    nativeImage_ = native;
  }
  // Takes ownership of a handle that a flat call has already made; both Clone forms end here.
  Bitmap(GpBitmap* native, Status status) : Image(native, status) {}

  static std::unique_ptr<Bitmap> FromFile(const WCHAR* filename, BOOL embedded = FALSE) {
    return std::make_unique<Bitmap>(filename, embedded);
  }
  static std::unique_ptr<Bitmap> FromStream(IStream* stream, BOOL embedded = FALSE) {
    return std::make_unique<Bitmap>(stream, embedded);
  }
  static std::unique_ptr<Bitmap> FromHBITMAP(HBITMAP hbm, void* palette) {
    return std::make_unique<Bitmap>(hbm, palette);
  }
  static std::unique_ptr<Bitmap> FromResource(HINSTANCE instance, const WCHAR* bitmapName) {
    return std::make_unique<Bitmap>(instance, bitmapName);
  }

  using Image::Clone;
  // Copies part of the bitmap into a new, independent owner. The downcast is valid because a
  // Bitmap's handle started out as a GpBitmap*. If the call fails, the status goes to both objects
  // and the result holds a null handle.
  std::unique_ptr<Bitmap> Clone(INT x, INT y, INT width, INT height, PixelFormat format) {
    GpBitmap* native = nullptr;
    Status status = SetStatus(GdipCloneBitmapAreaI(x, y, width, height, format,
                                                   static_cast<GpBitmap*>(nativeImage_), &native));
    return std::make_unique<Bitmap>(native, status);
  }
  std::unique_ptr<Bitmap> Clone(const Rect& rect, PixelFormat format) {
    return Clone(rect.X, rect.Y, rect.Width, rect.Height, format);
  }
  // The HBITMAP goes straight to the caller and is not tracked here, so it outlives this Bitmap.
  Status GetHBITMAP(const Color& background, HBITMAP* hbm) {
    return SetStatus(GdipCreateHBITMAPFromBitmap(static_cast<GpBitmap*>(nativeImage_), hbm,
                                                 background.GetValue()));
  }
};

// Defined after Bitmap because it constructs one and needs the complete class. The result is typed
// as Image but really is a Bitmap, so a downcast of the copy succeeds. A failed copy gives a
// Bitmap with a null handle, and the status is recorded on both objects.
inline std::unique_ptr<Image> Image::Clone() {
  GpImage* native = nullptr;
  Status status = SetStatus(GdipCloneImage(nativeImage_, &native));
  return std::make_unique<Bitmap>(static_cast<GpBitmap*>(native), status);
}

}  // namespace Gdiplus
