/*
 * Owns the single library state and counts start-ups, so that objects live until the last matching
 * shutdown. Keep puts a picture into the image table, Known looks a pointer up there, and
 * PictureOf reaches its pixels. These three take no lock, while start-up and shutdown lock for
 * themselves.
 */
#include "platform/gdiplus/library.h"

namespace Gdiplus {

namespace internal {

Library& TheLibrary() {
  static Library library;
  return library;
}

GpBitmap* Keep(platform::Picture picture) {
  auto object = std::make_unique<PictureBitmap>(std::move(picture));
  PictureBitmap* raw = object.get();
  TheLibrary().images.emplace(raw, std::move(object));
  return raw;
}

bool Known(GpImage* image) {
  return image && TheLibrary().images.count(image) != 0;
}

// The cast is unchecked, so Known must have accepted the pointer first.
platform::Picture& PictureOf(GpImage* image) {
  return static_cast<PictureBitmap*>(image)->picture;
}

}  // namespace internal

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  if (input->SuppressBackgroundThread && !output) return InvalidParameter;
  internal::Library& library = internal::TheLibrary();
  std::lock_guard lock(library.mu);
  *token = library.next_token++;
  library.tokens[*token] = true;
  ++library.startups;
  if (output) *output = GdiplusStartupOutput{};
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  internal::Library& library = internal::TheLibrary();
  std::lock_guard lock(library.mu);
  // An unknown or repeated token leaves the count alone, so one user's double shutdown cannot end
  // another's start-up.
  if (library.tokens.erase(token) == 0) return;
  // The last shutdown ends the library: objects still alive are released with it (graphics
  // first, as they may point at images).
  if (--library.startups == 0) {
    library.graphics.clear();
    library.pens.clear();
    library.images.clear();
  }
}

}  // namespace Gdiplus
