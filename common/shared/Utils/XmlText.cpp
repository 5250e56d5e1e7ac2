#include "common/shared/Utils/XmlText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

std::string ReplaceXmlControlChars(std::string text) {
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\r' && u != '\n') c = '?';
  }
  return text;
}

std::string EscapeMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedMarkup(out, text);
  return out;
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Non-zero when one of the eight bytes is `byte`.
inline uint64_t HasByte(uint64_t word, unsigned char byte) {
  const uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighs;
}

std::string_view EntityOf(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return {};
  }
}

}  // namespace

// The runs between markup characters are copied whole. Every line of the session log passes
// here, often a whole message document: eight bytes are looked at in one step, and only a step
// that holds a markup character is looked at byte by byte.
void AppendEscapedMarkup(std::string& out, const std::string& text) {
  const char* const data = text.data();
  const size_t size = text.size();
  size_t from = 0;
  size_t at = 0;
  while (at < size) {
    if (size - at >= 8) {
      uint64_t word;
      std::memcpy(&word, data + at, 8);
      if ((HasByte(word, '&') | HasByte(word, '<') | HasByte(word, '>') | HasByte(word, '"')) ==
          0) {
        at += 8;
        continue;
      }
    }
    const size_t end = std::min(size, at + 8);
    for (; at < end; ++at) {
      const std::string_view entity = EntityOf(data[at]);
      if (entity.empty()) continue;
      out.append(data + from, at - from);
      out += entity;
      from = at + 1;
    }
  }
  out.append(data + from, size - from);
}
