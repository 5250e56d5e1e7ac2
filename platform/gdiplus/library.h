// Inside the GDI+ subset: the start-up count and the table of every object handed out. Each call
// takes the library's lock first (KR_GDIPLUS_READY) and checks every object it is given against
// the table, so a disposed or foreign pointer is refused rather than used.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/gdi/picture.h"
#include "platform/gdiplus/gdiplus_flat.h"

namespace Gdiplus::internal {

// Every image this library hands out is a bitmap over one picture.
struct PictureBitmap final : GpBitmap {
  explicit PictureBitmap(platform::Picture p) : picture(std::move(p)) {}
  platform::Picture picture;
};

struct Library {
  std::mutex mu;
  int startups = 0;
  ULONG_PTR next_token = 1;
  std::map<ULONG_PTR, bool> tokens;
  std::map<GpImage*, std::unique_ptr<GpImage>> images;
  std::map<GpGraphics*, std::unique_ptr<GpGraphics>> graphics;
  std::map<GpPen*, std::unique_ptr<GpPen>> pens;
};
Library& TheLibrary();

// The calls below expect the library's lock held.
GpBitmap* Keep(platform::Picture picture);
bool Known(GpImage* image);
platform::Picture& PictureOf(GpImage* image);  // a known image

}  // namespace Gdiplus::internal

#define KR_GDIPLUS_READY()                                    \
  std::lock_guard kr_gdiplus_lock(internal::TheLibrary().mu); \
  if (internal::TheLibrary().startups == 0) return Gdiplus::GdiplusNotInitialized
