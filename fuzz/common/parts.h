// Splits one fuzz input into the several files a reader takes: the parts are separated by lines
// that hold exactly "--8<--", so seeds stay readable text. Missing parts are empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr_fuzz {

inline std::vector<std::string> SplitParts(const std::uint8_t* data, std::size_t size,
                                           std::size_t count) {
  constexpr std::string_view kCut = "\n--8<--\n";
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  while (parts.size() + 1 < count) {
    const std::size_t at = rest.find(kCut);
    if (at == std::string_view::npos) break;
    parts.emplace_back(rest.substr(0, at + 1));  // the part keeps its last line end
    rest.remove_prefix(at + kCut.size());
  }
  parts.emplace_back(rest);
  parts.resize(count);
  return parts;
}

}  // namespace kr_fuzz
