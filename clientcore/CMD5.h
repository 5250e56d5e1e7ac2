// MD5 message digest (RFC 1321) of a text, as 32 lower-case hexadecimal digits. The client
// identifies its machine and installation to the server by such digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace clientcore {

class CMD5 {
 public:
  // Digests the bytes of `text` up to its terminating zero; a null text digests nothing and
  // leaves the object without a digest.
  explicit CMD5(const char* text);
  // Digests exactly `size` bytes (zero bytes included).
  CMD5(const void* data, std::size_t size);
  virtual ~CMD5() = default;

  // The 32 lower-case hexadecimal digits, or null when nothing was computed.
  const char* GetDigest() const { return computed_ ? digest_ : nullptr; }

  // Convenience: the digest text of a string.
  static std::string Hex(const std::string& text);

 private:
  void Compute(const unsigned char* data, std::size_t size);

  bool computed_ = false;
  char digest_[33] = {};
};

}  // namespace clientcore
