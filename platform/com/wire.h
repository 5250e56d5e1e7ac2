// Frame encoding for the local-server transport (internal): little-endian integers, texts as
// 16-bit units with a count. Readers check every length against the frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/base/types.h"

namespace platform::com::detail {

// Appends values as the raw bytes they have in memory, so T must be trivially copyable. PutUnits
// stores the count in characters, not bytes: a text of two units takes 4 + 4 = 8 bytes.
class WireWriter {
 public:
  template <class T>
  void Put(T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    data_.append(raw, sizeof(T));
  }
  void PutGuid(const GUID& g) { Put(g); }
  void PutUnits(const char16_t* text, std::uint32_t count) {
    Put(count);
    data_.append(reinterpret_cast<const char*>(text), count * sizeof(char16_t));
  }
  std::string& data() { return data_; }

 private:
  std::string data_;
};

// Keeps a reference to the string, which must outlive the reader. The first short read clears ok_
// for good and later reads return zero or empty values, so a caller can read a group of fields and
// test ok() once.
class WireReader {
 public:
  explicit WireReader(const std::string& data, std::size_t pos = 0) : data_(data), pos_(pos) {}
  template <class T>
  T Get() {
    T value{};
    if (!ok_ || data_.size() - pos_ < sizeof(T)) {
      ok_ = false;
      return value;
    }
    std::memcpy(&value, data_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return value;
  }
  GUID GetGuid() { return Get<GUID>(); }
  std::u16string GetUnits() {
    const auto count = Get<std::uint32_t>();
    // Dividing the remaining bytes avoids multiplying an unchecked count, which could overflow. It
    // also runs before the allocation, so a huge count reserves no memory.
    if (!ok_ || (data_.size() - pos_) / sizeof(char16_t) < count) {
      ok_ = false;
      return {};
    }
    std::u16string text(count, u'\0');
    std::memcpy(text.data(), data_.data() + pos_, count * sizeof(char16_t));
    pos_ += count * sizeof(char16_t);
    return text;
  }
  bool ok() const { return ok_; }

 private:
  const std::string& data_;
  std::size_t pos_;
  bool ok_ = true;
};

}  // namespace platform::com::detail
