/*
 * Converts between windows-1252 and UTF-8 by way of the base code page functions, adding a decoder
 * that steps through UTF-8 one sequence at a time. Each decoded character becomes a byte, a
 * numeric character reference or '?'.
 */
#include "platform/xml/cp1252.h"

#include <cstdint>

#include "platform/base/codepage.h"

namespace platform::xml::detail {
namespace {

// Decodes one UTF-8 sequence at text[pos]; advances pos. Returns false for a malformed one. A
// malformed sequence costs one '?' as a whole, where the base conversion spends one per byte.
bool Decode(std::string_view text, size_t& pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  int extra = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    ++pos;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return false;
  }
  if (pos + extra >= text.size()) {
    pos = text.size();
    return false;
  }
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    // Stops on the offending byte rather than past it, so that byte is decoded afresh: C3 41 gives
    // '?' and then 'A'.
    if ((b & 0xC0) != 0x80) {
      pos += i;
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos += extra + 1;
  // min rejects overlong forms: C0 80 decodes to 0, below 0x80. pos has already moved, so the
  // caller's loop still advances after a refusal.
  return cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  return platform::Cp1252ToUtf8(text);
}

std::string Utf8ToCp1252(std::string_view utf8, Unmappable mode) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = 0;
    if (!Decode(utf8, pos, cp)) {
      out.push_back('?');
      continue;
    }
    unsigned char b = 0;
    if (platform::UnicodeToCp1252(cp, &b)) {
      out.push_back(static_cast<char>(b));
    } else if (mode == Unmappable::kCharRef) {
      // The number is decimal: U+0416 becomes "&#1046;".
      out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
    } else {
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace platform::xml::detail
