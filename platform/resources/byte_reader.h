// A bounded little-endian reader over resource bytes. Every read checks the bounds; the first
// failure marks the reader bad and later reads answer zeros, so decoders check once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::resources {

class ByteReader {
 public:
  ByteReader(const void* data, size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(data == nullptr ? 0 : size) {}

  bool ok() const { return ok_; }
  size_t offset() const { return at_; }
  size_t remaining() const { return ok_ ? size_ - at_ : 0; }
  const std::uint8_t* here() const { return data_ + at_; }

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::int16_t S16() { return static_cast<std::int16_t>(U16()); }
  // Skips to the next multiple of `unit` bytes from the start.
  void Align(size_t unit);
  void Skip(size_t count);
  void Seek(size_t offset);
  // A zero-ended UTF-16 text, converted to windows-1252.
  std::string Text16();
  // `count` UTF-16 code units (no terminator), converted to windows-1252.
  std::string Text16(size_t count);
  void Fail() { ok_ = false; }

 private:
  bool Need(size_t count);

  const std::uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace platform::resources
