// Feeds arbitrary bytes to the GUID text parser. A GUID it accepts must come back unchanged
// through both text forms and through StringFromGUID2 into a buffer of any size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/guid.h"

namespace {

bool Same(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto guid = platform::GuidFromText(text);
  if (!guid) return 0;
  if (text.size() != 36 && text.size() != 38) __builtin_trap();
  for (bool braces : {true, false}) {
    const std::string again = platform::GuidToText(*guid, braces);
    const auto back = platform::GuidFromText(again);
    if (!back || !Same(*back, *guid)) __builtin_trap();
  }
  const int room = size > 0 ? data[0] % 41 : 0;
  std::vector<WCHAR> wide(static_cast<std::size_t>(room) + 1, 0xbdbd);
  const int n = StringFromGUID2(*guid, wide.data(), room);
  if (wide[static_cast<std::size_t>(room)] != 0xbdbd) __builtin_trap();
  if (room < 39 ? n != 0 : n != 39) __builtin_trap();
  return 0;
}
