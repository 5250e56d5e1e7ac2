/*
 * Moves a cursor through the bytes, with Need testing the bounds before a number is read. A
 * failure sticks, so a decoder can run a series of reads and test ok() once afterwards.
 */
#include "platform/resources/byte_reader.h"

#include "platform/base/codepage.h"

namespace platform::resources {

// Comparing with size_ - at_ avoids the overflow that at_ + count could have; the subtraction
// cannot wrap because at_ stays within size_.
bool ByteReader::Need(size_t count) {
  if (!ok_ || count > size_ - at_) {
    ok_ = false;
    return false;
  }
  return true;
}

std::uint8_t ByteReader::U8() {
  if (!Need(1)) return 0;
  return data_[at_++];
}

std::uint16_t ByteReader::U16() {
  if (!Need(2)) return 0;
  std::uint16_t value = static_cast<std::uint16_t>(data_[at_] | (data_[at_ + 1] << 8));
  at_ += 2;
  return value;
}

std::uint32_t ByteReader::U32() {
  if (!Need(4)) return 0;
  std::uint32_t value = data_[at_] | (data_[at_ + 1] << 8) | (data_[at_ + 2] << 16) |
                        (static_cast<std::uint32_t>(data_[at_ + 3]) << 24);
  at_ += 4;
  return value;
}

void ByteReader::Align(size_t unit) {
  // With a unit of 4, offset 6 gives a pad of 2; at offset 8 the outer remainder turns 4 into 0.
  const size_t pad = (unit - at_ % unit) % unit;
  // Padding at the very end of a resource may be missing.
  if (ok_ && pad > size_ - at_) {
    at_ = size_;
    return;
  }
  Skip(pad);
}

void ByteReader::Skip(size_t count) {
  if (Need(count)) at_ += count;
}

void ByteReader::Seek(size_t offset) {
  if (!ok_ || offset > size_) {
    ok_ = false;
    return;
  }
  at_ = offset;
}

std::string ByteReader::Text16() {
  std::u16string text;
  for (;;) {
    const std::uint16_t unit = U16();
    // Running out of bytes before the zero discards the text read so far.
    if (!ok_) return {};
    if (unit == 0) break;
    text.push_back(static_cast<char16_t>(unit));
  }
  return Utf16ToCp1252(text);
}

std::string ByteReader::Text16(size_t count) {
  if (!Need(count * 2)) return {};
  std::u16string text;
  text.reserve(count);
  for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(U16()));
  return Utf16ToCp1252(text);
}

}  // namespace platform::resources
