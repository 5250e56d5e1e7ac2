// Pictures for the system's own needs: BMP, GIF (first frame), JPEG, PNG and ICO from a file or
// memory, scaling, JPEG and PNG encoding, and conversion to and from bitmaps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace platform {

// How Picture::Scaled resamples: kSmooth is bilinear; kBicubic is a cubic filter widened by the
// shrink factor, so every source pixel counts when a picture shrinks (slower, sharper and without
// the moire of plain bilinear shrinking).
enum class ScaleQuality { kSmooth, kBicubic };

// Straight (not premultiplied) RGBA pixels, rows top to bottom, 4 bytes a pixel.
class Picture {
 public:
  // Encoded pictures larger than this are refused before decoding.
  static constexpr std::size_t kMaxBytes = 64u << 20;

  Picture() = default;
  Picture(int width, int height, std::vector<std::uint8_t> rgba);

  // A file name in windows-1252. Empty on failure, with the last error set. Only BMP, GIF, JPEG,
  // PNG and ICO are decoded, chosen by their first bytes; anything else is ERROR_INVALID_DATA.
  static std::optional<Picture> LoadFile(const std::string& path);
  static std::optional<Picture> LoadMemory(const void* data, std::size_t size);
  // The picture shrunk to fit a box (its proportions kept, never enlarged; a box side of 0 or
  // less: its own size), with its own size in *fullWidth x *fullHeight. A JPEG is decoded at a
  // reduced scale, far cheaper than decoding it whole and scaling.
  static std::optional<Picture> LoadMemoryFitted(const void* data, std::size_t size, int maxWidth,
                                                 int maxHeight, int* fullWidth, int* fullHeight);
  // A copy of a bitmap's pixels (alpha 255 unless the bitmap is a 32-bit DIB with alpha).
  static std::optional<Picture> FromBitmap(HBITMAP bitmap);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  // The same pixels for drawing in place; the size never changes through it.
  std::uint8_t* pixels() { return rgba_.data(); }
  // The format the picture was decoded from ("bmp", "gif", "jpeg", "png", "ico"), else "".
  const std::string& format() const { return format_; }

  // Scaling to a new size; sizes below 1, or above the picture limits, are refused.
  std::optional<Picture> Scaled(int width, int height,
                                ScaleQuality quality = ScaleQuality::kSmooth) const;
  // JPEG of quality 0..100 (alpha is dropped onto white); PNG keeps alpha.
  std::optional<std::vector<std::uint8_t>> EncodeJpeg(int quality) const;
  std::optional<std::vector<std::uint8_t>> EncodePng() const;
  bool SaveJpeg(const std::string& path, int quality) const;
  bool SavePng(const std::string& path) const;
  // A new 32 bpp DIB section with premultiplied alpha (the caller deletes it).
  HBITMAP CreateBitmap() const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> rgba_;
  std::string format_;
  friend struct PictureAccess;
};

}  // namespace platform
